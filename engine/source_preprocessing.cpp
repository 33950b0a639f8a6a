// pre_process_RGB: the step input scaled into the working copy Src_Data_sh.
#include "engine/source_preprocessing.h"

#include <algorithm>
#include <cstddef>

#include "engine/allocation.h"
#include "engine/thread_pool.h"

namespace velum {

namespace {

template <class Sample>
void convert_row(const Sample* in, uint16_t* out, int width, float alphaScale) {
    // A float times a 16-bit integer, plus a half, is exact in double: the
    // same value the long double form gives, without the x87 unit.
    const double scale = alphaScale;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned c0 = in[0];
        if (c0 == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        out[0] = static_cast<uint16_t>(static_cast<long>(scale * c0 + 0.5));
        out[1] = in[1];
        out[2] = in[2];
        out[3] = in[3];
    }
}

// A gather reads source rows at most half a pattern above and below its own
// row (the copy pass of diameter 1 only its own): rows farther from every
// active row are never read, so they are left unwritten.
int row_reach(const QVEngine& e) { return e.diameter > 1.0 ? e.pattern_size(e.diameter) / 2 + 1 : 0; }

bool row_needed(const int32_t* rowActive, int height, int reach, int y) {
    if (!rowActive) return true;
    const int lo = std::max(y - reach, 0), hi = std::min(y + reach, height - 1);
    for (int k = lo; k <= hi; ++k)
        if (rowActive[k] != 0) return true;
    return false;
}

// Takes the working copy: the lent one when it is large enough, else a fresh one.
bool take_working_copy(QVEngine& e) {
    if (!e.src16) e.srcStride = e.width * 4;
    if (e.Src_Data_sh) {
        e.fail(17, "Src_Data_sh is not NULL before allocation at pre_process_RGB()");
        return false;
    }
    const std::size_t words = static_cast<std::size_t>(e.srcStride) * static_cast<std::size_t>(e.height);
    e.Src_Data_sh = e.lentWork && e.lentWords >= words ? e.lentWork : e.allocate_working_copy(words);
    return e.Src_Data_sh != nullptr;
}

// The rows of the working copy, read from what the pass holds when it is made.
class RowConversion {
public:
    explicit RowConversion(const QVEngine& e)
        : out_(e.Src_Data_sh), stride_(e.srcStride), width_(e.width), height_(e.height), src8_(e.src8),
          src8Row_(e.src8RowBytes), src16_(e.src16), scale_(e.alphaScale), rowActive_(e.rowActive),
          reach_(row_reach(e)) {
        // Rows are handed out across bands of at least 2 MB of the copy, so
        // threads touching its pages for the first time mostly do so under
        // different page tables instead of queueing for one lock.
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4 * sizeof(uint16_t);
        bandRows_ = static_cast<int>(std::clamp<std::size_t>((std::size_t{2} << 20) / std::max<std::size_t>(rowBytes, 1),
                                                             1, static_cast<std::size_t>(std::max(height_, 1))));
        bands_ = chunk_count(height_, bandRows_);
    }
    int items() const { return bands_ * bandRows_; }
    void operator()(int item, int) const {
        const int y = (item % bands_) * bandRows_ + item / bands_;
        if (y < height_) row(y);
    }

private:
    void row(int y) const {
        uint16_t* out = out_ + static_cast<std::size_t>(y) * stride_;
        if (rowActive_ && rowActive_[y] == 0) {
            if (row_needed(rowActive_, height_, reach_, y)) std::fill(out, out + static_cast<std::size_t>(width_) * 4, uint16_t{0});
            return;
        }
        if (src16_)
            convert_row(src16_ + static_cast<std::size_t>(y) * stride_, out, width_, scale_);
        else
            convert_row(src8_ + static_cast<std::size_t>(y) * src8Row_, out, width_, scale_);
    }

    uint16_t* out_;
    int stride_, width_, height_;
    const uint8_t* src8_;
    int src8Row_;
    const uint16_t* src16_;
    float scale_;
    const int32_t* rowActive_;
    int reach_;
    int bandRows_ = 1, bands_ = 0;
};

}  // namespace

uint16_t* QVEngine::allocate_working_copy(std::size_t words) {
    uint16_t* p = try_alloc<uint16_t>(words);
    if (!p) fail(16, "Can not allocate Src_Data_sh at pre_process_RGB() (not enough memory)");
    return p;
}

bool working_row_written(const QVEngine& e, int y) { return row_needed(e.rowActive, e.height, row_reach(e), y); }

int QVEngine::pre_process_RGB() { return pre_process_RGB_beside(*this, PoolTask{}); }

int pre_process_RGB_beside(QVEngine& e, PoolTask side) {
    if (!take_working_copy(e)) return 0;
    const RowConversion rows(e);
    // The driver's items go first in the same job, so that the working copy
    // is what the caches hold last when the gather starts reading it.
    const int driver = e.driverCall ? e.driverItems : 0;
    auto item = [&](int i, int worker) {
        if (i < driver)
            e.driverCall(e.driverObject, i, worker);
        else
            rows(i - driver, worker);
    };
    const int items = driver + rows.items();
    if (e.pool) {
        e.pool->for_each_beside(items, item, side);
    } else {
        side();
        for (int i = 0; i < items; ++i) item(i, 0);
    }
    return 1;
}

}  // namespace velum
