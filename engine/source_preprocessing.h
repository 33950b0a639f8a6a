// pre_process_RGB is a member of QVEngine (engine/qv_engine.h). It turns the pass
// input (src8 or src16, 4 channels per pixel: coverage, R, G, B) into Src_Data_sh:
// 16-bit words, channel 0 = trunc(alphaScale * c0 + 0.5), colours copied, and every
// pixel with c0 = 0 or in a row whose rowActive entry is 0 all zero. 8-bit samples
// are widened, not rescaled. Fails with 17 when Src_Data_sh is still held, 16 when
// it cannot be allocated; the input buffers are never changed.
#pragma once

#include "engine/qv_engine.h"
#include "engine/thread_pool.h"

namespace velum {

// e.pre_process_RGB(), with the calling thread doing side() while the pool's
// workers (e.pool) fill the working copy; side runs only once the copy is had,
// so on failure nothing has run. side may allocate but must not use the pool
// nor change the pass input.
int pre_process_RGB_beside(QVEngine& e, PoolTask side);

// Whether pre_process_RGB writes row y of the working copy: every row without
// a row list, else the rows within a gather's reach of an active row (the
// others are never read).
bool working_row_written(const QVEngine& e, int y);

template <class S>
int pre_process_RGB_beside(QVEngine& e, S&& side) {
    using Sn = std::remove_reference_t<S>;
    return pre_process_RGB_beside(
        e, PoolTask{const_cast<void*>(static_cast<const void*>(&side)), [](void* o) { (*static_cast<Sn*>(o))(); }});
}

}  // namespace velum
