// run_pix_loop: the per-pixel loop of a layer pass.
//
// Gathers every destination pixel the pass reaches (rowActive, mask) through the
// pass's kernel, scales by the mask byte and adds into outBuf / normBuf. A pass of
// diameter 1 copies each pixel's light where it stands instead.
#include <cstddef>
#include <cstdint>

#include "engine/qv_engine.h"
#include "engine/response_curves.h"
#include "engine/scatter_kernels.h"

namespace velum {

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1/255 in single precision

}  // namespace

int QVEngine::run_pix_loop() {
    if (progressProc) progressProc(0, 100);

    const bool deep = src16 != nullptr;
    const GatherKernel kernel = gather_kernel_for(*this);

    // Edge cells of the pattern, shared by every row; without them (core not flat,
    // no memory) the kernels update row by row, with the same results.
    struct Edges {
        EdgeTable t;
        bool ok = false;
        ~Edges() { release_edge_table(t); }
    } edges;
    if (diameter > 1.0) edges.ok = build_edge_table(*this, edges.t);

    for (int y = 0; y < height; ++y) {
        curY = y;
        if (rowActive && rowActive[y] == 0) continue;

        const int percent = static_cast<int>(static_cast<double>(y) * 100.0 / height);
        if (percent > 0 && percent < 100 && progressProc && progressProc(percent, 100) != 0) {
            status = 1;
            return 1;
        }

        const uint16_t* src = Src_Data_sh + static_cast<std::ptrdiff_t>(y) * srcStride;
        float* out = outBuf + static_cast<std::ptrdiff_t>(y) * outStride;
        const uint8_t* mrow = mask ? mask + static_cast<std::ptrdiff_t>(y) * maskStride : nullptr;
        float* norm = normBuf + static_cast<std::ptrdiff_t>(y) * width;

        if (diameter <= 1.0) {
            const float mid = deep ? photon16(static_cast<uint16_t>(midTone), curveHardness, brightness, toneScale)
                                   : photon8(static_cast<unsigned>(midTone), curveHardness, brightness, toneScale);
            for (int x = 0; x < width; ++x) {
                curX = x;
                if (mrow && mrow[x] == 0) continue;
                const uint16_t* px = src + 4L * x;
                if (px[0] == 0) continue;
                float* o = out + 4L * x;
                for (int k = 0; k < 4; ++k)
                    o[k] += deep ? photon16(px[k], curveHardness, brightness, toneScale)
                                 : photon8(px[k] & 0xffu, curveHardness, brightness, toneScale);
                norm[x] += mid;
            }
            continue;
        }

        // The running sums belong to this row alone.
        GatherState state;
        if (edges.ok) state.edges = &edges.t;
        bool first = true;
        for (int x = 0; x < width; ++x) {
            curX = x;
            const int m = mrow ? mrow[x] : 255;
            if (m == 0) {
                first = true;
                continue;
            }
            float r[5];
            (this->*kernel)(state, first, r);
            if (m < 255) {
                const float s = static_cast<float>(m) * kByteToUnit;
                for (float& v : r) v *= s;
            }
            float* o = out + 4L * x;
            o[0] += r[0];
            o[1] += r[1];
            o[2] += r[2];
            o[3] += r[3];
            norm[x] += r[4];
            if (coreNotFlat == 0) first = false;
        }
    }
    return 1;
}

}  // namespace velum
