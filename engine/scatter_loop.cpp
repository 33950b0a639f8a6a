// run_pix_loop: the per-pixel loop of a layer pass.
//
// Gathers every destination pixel the pass reaches (rowActive, mask) through the
// pass's kernel, scales by the mask byte and adds into outBuf / normBuf (or, with
// depth-ordered edges, composites over them). A pass of diameter 1 copies each
// pixel's light where it stands instead.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/depth_compositing.h"
#include "engine/qv_engine.h"
#include "engine/response_curves.h"
#include "engine/scatter_kernels.h"
#include "engine/thread_pool.h"

namespace velum {

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1/255 in single precision

// Edge cells of the pattern, shared by every row; without them (core not flat,
// no memory) the kernels update row by row, with the same results.
struct PassEdges {
    EdgeTable table;
    bool ok = false;
    explicit PassEdges(const QVEngine& e) {
        if (e.diameter > 1.0) ok = build_edge_table(e, table);
    }
    ~PassEdges() { release_edge_table(table); }
    PassEdges(const PassEdges&) = delete;
    PassEdges& operator=(const PassEdges&) = delete;
};

// One pass's walk over its destination rows. A row's pixels [x0, x1) read the
// pass's buffers and write only that row of outBuf and normBuf (and depthBuf);
// its running sums and first-pixel flag are carried from one call to the next.
class PixelWalk {
public:
    explicit PixelWalk(QVEngine& e) : e_(e), deep_(e.src16 != nullptr), kernel_(gather_kernel_at_for(e)), edges_(e) {
        prepare_copy_curve();
        prepare_depth();
    }

    bool copies() const { return curve_ != nullptr; }
    bool active(int y) const {
        if (e_.accRows >= 0 && (y < e_.accTop || y - e_.accTop >= e_.accRows)) return false;
        return !e_.rowActive || e_.rowActive[y] != 0;
    }
    GatherState fresh_state() const {
        GatherState state;
        if (edges_.ok) state.edges = &edges_.table;
        return state;
    }
    void walk(int y, int x0, int x1, GatherState& state, bool& first) const {
        if (curve_)
            copy_row(y, x0, x1);
        else
            gather_row(y, x0, x1, state, first);
    }
    void row(int y) const {
        GatherState state = fresh_state();
        bool first = true;
        walk(y, 0, e_.width, state, first);
    }

private:
    // The copy pass reads the tone curve through its whole table, filled here on
    // the calling thread, so that rows can run on several threads at once.
    void prepare_copy_curve() {
        if (e_.diameter > 1.0) return;
        curve_ = deep_ ? photon16_table(e_.curveHardness, e_.brightness, e_.toneScale)
                       : photon8_table(e_.curveHardness, e_.brightness, e_.toneScale);
        mid_ = curve_[deep_ ? static_cast<uint16_t>(e_.midTone) : (static_cast<unsigned>(e_.midTone) & 0xffu)];
    }
    void prepare_depth() {
        if (!e_.depthBuf) return;
        over_.nearness = e_.passNearness;
        over_.hideFrom = e_.hideFrom;
        over_.hideRamp = e_.hideFull > e_.hideFrom ? 1.0f / (e_.hideFull - e_.hideFrom) : 1.0e30f;
        over_.invRef = e_.refWeight > 0.0f ? 1.0f / e_.refWeight : 0.0f;
    }

    struct Row {
        const uint16_t* src;
        float* out;
        const uint8_t* mask;
        float* norm;
        float* depth;
    };
    Row row_at(int y) const {
        const std::ptrdiff_t yy = y;
        // The accumulators may hold a band of the rows only.
        const std::ptrdiff_t acc = e_.accRows >= 0 ? yy - e_.accTop : yy;
        return Row{e_.Src_Data_sh + yy * e_.srcStride, e_.outBuf + acc * e_.outStride,
                   e_.mask ? e_.mask + yy * e_.maskStride : nullptr, e_.normBuf + acc * e_.width,
                   e_.depthBuf ? e_.depthBuf + acc * e_.width : nullptr};
    }

    void copy_row(int y, int x0, int x1) const {
        const Row r = row_at(y);
        for (int x = x0; x < x1; ++x) {
            if (r.mask && r.mask[x] == 0) continue;
            const uint16_t* px = r.src + 4L * x;
            if (px[0] == 0) continue;
            float* o = r.out + 4L * x;
            if (r.depth) {
                float light[5];
                for (int k = 0; k < 4; ++k) light[k] = curve_[deep_ ? px[k] : (px[k] & 0xffu)];
                light[4] = mid_;
                over_.apply(light, o, r.norm[x], r.depth[x]);
                continue;
            }
            for (int k = 0; k < 4; ++k) o[k] += curve_[deep_ ? px[k] : (px[k] & 0xffu)];
            r.norm[x] += mid_;
        }
    }

    void gather_row(int y, int x0, int x1, GatherState& state, bool& first) const {
        const Row r = row_at(y);
        for (int x = x0; x < x1; ++x) {
            const int m = r.mask ? r.mask[x] : 255;
            if (m == 0) {
                first = true;
                continue;
            }
            float light[5];
            (e_.*kernel_)(x, y, state, first, light);
            if (m < 255) {
                const float s = static_cast<float>(m) * kByteToUnit;
                for (float& v : light) v *= s;
            }
            float* o = r.out + 4L * x;
            if (r.depth) {
                over_.apply(light, o, r.norm[x], r.depth[x]);
            } else {
                o[0] += light[0];
                o[1] += light[1];
                o[2] += light[2];
                o[3] += light[3];
                r.norm[x] += light[4];
            }
            if (e_.coreNotFlat == 0) first = false;
        }
    }

    QVEngine& e_;
    const bool deep_;
    const GatherKernelAt kernel_;
    PassEdges edges_;
    const float* curve_ = nullptr;
    float mid_ = 0.0f;
    DepthOver over_;
};

// Without a pool: row by row on the calling thread, asking progressProc
// between rows.
void walk_serial(QVEngine& e, const PixelWalk& pass) {
    for (int y = 0; y < e.height; ++y) {
        e.curY = y;
        if (!pass.active(y)) continue;
        const int percent = static_cast<int>(static_cast<double>(y) * 100.0 / e.height);
        if (percent > 0 && percent < 100 && e.progressProc && e.progressProc(percent, 100) != 0) {
            e.status = 1;
            return;
        }
        pass.row(y);
    }
}

// Rows over the pool, a band of neighbouring rows per item. A band is walked
// in tiles of kTileColumns columns, every row of the band through the tile
// before the next tile: neighbouring rows gather nearly the same source
// pixels, so they are read from the cache instead of from memory. Each row
// still sees its pixels left to right with its own sums, as on its own.
// Workers only count the rows they finish; the calling thread turns the count
// into progress and asks progressProc whether to stop, so the host is only
// ever called from the thread that called the engine.
void walk_pooled(QVEngine& e, const PixelWalk& pass) {
    constexpr int kBandRows = 8;
    constexpr int kTileColumns = 64;
    const int height = e.height, width = e.width;
    // Bands no larger than keeps sixteen of them per thread, so narrow steps
    // still spread over every thread.
    int active = 0;
    for (int y = 0; y < height; ++y) active += pass.active(y) ? 1 : 0;
    const int bandRows = std::clamp(active / (16 * e.pool->size()), 1, kBandRows);
    std::atomic<int> rowsDone{0};
    auto band = [&](int item, int) {
        const int y0 = item * bandRows, y1 = std::min(height, y0 + bandRows);
        if (pass.copies()) {
            for (int y = y0; y < y1; ++y)
                if (pass.active(y)) pass.row(y);
        } else {
            GatherState state[kBandRows];
            bool first[kBandRows];
            for (int r = 0; r < kBandRows; ++r) {
                state[r] = pass.fresh_state();
                first[r] = true;
            }
            for (int x0 = 0; x0 < width; x0 += kTileColumns) {
                const int x1 = std::min(width, x0 + kTileColumns);
                for (int y = y0; y < y1; ++y)
                    if (pass.active(y)) pass.walk(y, x0, x1, state[y - y0], first[y - y0]);
            }
        }
        rowsDone.fetch_add(y1 - y0, std::memory_order_relaxed);
    };
    int reported = 0;
    bool cancelled = false;
    auto poll = [&]() -> bool {
        if (!e.progressProc) return false;
        const int percent = static_cast<int>(static_cast<double>(rowsDone.load()) * 100.0 / height);
        if (percent <= reported || percent >= 100) return false;
        reported = percent;
        if (e.progressProc(percent, 100) != 0) cancelled = true;
        return cancelled;
    };
    e.pool->for_each(chunk_count(height, bandRows), band, poll);
    if (cancelled) e.status = 1;
}

}  // namespace

int QVEngine::run_pix_loop() {
    if (progressProc) progressProc(0, 100);
    const PixelWalk pass(*this);
    if (pool)
        walk_pooled(*this, pass);
    else
        walk_serial(*this, pass);
    return 1;
}

}  // namespace velum
