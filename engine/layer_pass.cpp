// The layer pass: one distance step from preprocessed input to the accumulators.
//
// Order: preprocess (and meanwhile pack the shape, bound its rows, prepare the
// pattern), build the photon tables, the lights where they apply, scatter,
// last cancel check. Every buffer the pass allocated is released on every
// exit, so leak_check() is 0 afterwards whatever the outcome.
#include "engine/qv_engine.h"
#include "engine/response_curves.h"
#include "engine/source_lights.h"
#include "engine/source_preprocessing.h"

namespace velum {

void QVEngine::layer_pass(double hardness_, double brightness_, int16_t quality_) {
    hardness = hardness_;
    brightness = brightness_;
    quality = quality_;
    status = 0;
    midTone = static_cast<int16_t>((toneLevels - 1) / 2);

    // The pattern needs nothing of the working copy: the calling thread makes
    // it while the workers fill the copy. Nothing is allocated yet when
    // preprocessing fails; a leftover buffer it refused to overwrite stays with
    // its owner.
    bool packed = false, prepared = false;
    auto make_pattern = [&] {
        pack_pattern_alpha();
        packed = Pattern && patternRowFirst && patternRowLast;
        if (!packed) return;
        pattern_bounds();
        prepared = prepare_pattern() != 0;
    };
    if (!pre_process_RGB_beside(*this, make_pattern)) return;
    if (!packed || !prepared) {
        release_pass_buffers();
        release_slots();
        return;
    }
    // A pass without blur makes no pattern: it has no levels (the level table of an
    // earlier pass would only build a photon table nobody reads), but the driver
    // still needs the reference weight, also when this is the first pass ever.
    const bool noPattern = diameter == 1.0;
    if (noPattern) levelCount = 0;
    if (!make_photon(hardness, brightness)) {
        release_all();
        return;
    }
    if (noPattern)
        refWeight = src16 ? photon16(static_cast<uint16_t>(midTone), hardness, brightness, 1.0)
                          : photon8(static_cast<unsigned>(midTone), hardness, brightness, 1.0);

    make_source_lights(*this);
    run_pix_loop();
    if (progressProc && progressProc(0, 100) != 0) status = 1;
    release_all();
}

}  // namespace velum
