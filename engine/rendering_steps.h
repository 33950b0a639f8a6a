// Building blocks of the rendering driver: the distance-step table and the
// layer mask of one step. Exposed so they can be checked on their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace velum {

constexpr int kMaxDistanceSteps = 512;
constexpr int kMaxHiddenReach = 250;  // pixels a far step is continued behind a nearer one

struct DistanceStep {
    int lo = 0, hi = 0;  // distance values lo <= d < hi; empty when hi <= lo
    double centre = 0.0;
    double diameter = 1.0;
};

struct DistanceSteps {
    int count = 0;  // steps, empty ones included
    int coarse = 0, fine = 0;
    int nearLo = 0, nearHi = 0;
    double maxDiameter = 1.0;  // largest diameter of a non-empty step
    DistanceStep step[kMaxDistanceSteps];
};

// Cuts the distance values 0..255 that occur into steps: `fine` values wide
// within ten fine steps of the focus, `coarse` elsewhere, each trimmed to end at
// a value that occurs. precision below 0 counts as 0; the caller refuses
// precisions above 260.
void build_distance_steps(const bool occurs[256], int precision, double onFocusDistance,
                          double bokehAmount, DistanceSteps& out);

// The single step [0, 256) used without a distance layer.
void single_distance_step(double bokehAmount, DistanceSteps& out);

// Depth-ordered edges: a step's distance on the scale where larger is nearer.
double step_nearness(const DistanceStep& s, bool blackNear);
// For each distance value: -1 unless its step lies fully in front of step k
// (nearer by more than hideFull), else how far that step's blur reaches
// (stepReach[j] of its step j, at most kMaxHiddenReach). Returns the largest.
int front_reach(const DistanceSteps& steps, const int* stepReach, int k, bool blackNear, double hideFull,
                int16_t reach[256]);

// Layer mask of a step, region V x O, in place. On entry mask holds 255 at lit
// pixels and 0 elsewhere; afterwards 255 wherever a lit pixel p of the same row
// has p - half <= x <= p + half + 1, grown by half rows up and down.
// rowActive[y] is raised by the number of cells the vertical growth marked in
// row y; colNear (V entries) is scratch.
void grow_layer_mask(uint8_t* mask, int V, int O, int half, int32_t* rowActive, int* colNear);

// Replaces every value by the truncated mean of the values of its 3 x 3
// neighbourhood that lie inside the region (so 2 x 2 at a corner, a plain
// 1 x 3 mean in a one-column region, the value itself in a 1 x 1 region).
// temp holds V x O bytes; colSum holds V ints.
void box_average_mask(uint8_t* mask, int V, int O, uint8_t* temp, int* colSum);

}  // namespace velum

// ---------------------------------------------------------------- parallel forms

namespace velum {

class ThreadPool;

// The distance values (bit v of four 64-bit words) that occur in each of O rows
// of V values, rows stride bytes apart; sets gets 4 words per row.
void row_value_sets(ThreadPool& pool, const uint8_t* dist, std::size_t stride, int V, int O,
                    uint64_t* sets);
// True when a row's set holds a value v with lo <= v < hi.
bool row_holds(const uint64_t* set, int lo, int hi);

// One region row of a step's input. source points at the row's first pixel
// (planes samples per pixel, 8- or 16-bit as given), dist at its distance values
// or null (every pixel is a member). Members get coverage, R, G, B (coverage is
// the leading sample for 4 planes, else full; 16-bit samples are held to 32768),
// other pixels four zeros; maskRow gets 255 where the coverage is above 0, else
// 0. Returns the number of members.
int32_t step_input_row(const uint8_t* source8, const uint16_t* source16, int planes,
                       const uint8_t* dist, int lo, int hi, int V, uint8_t* in8, uint16_t* in16,
                       uint8_t* maskRow);

// grow_layer_mask with the rows and columns spread over the pool; the same
// result and the same rowActive increments. colNear holds V ints.
void grow_layer_mask(ThreadPool& pool, uint8_t* mask, int V, int O, int half, int32_t* rowActive,
                     int* colNear);
// Its two halves, for callers that fuse the rows into a job of their own:
// the growth along one row (nothing to count: the row pass only widens the
// runs the step input already counted as lit), then along the columns of
// rows [0, O), every row grown first.
void grow_mask_row(uint8_t* row, int V, int half);
void grow_mask_columns(ThreadPool& pool, uint8_t* mask, int V, int O, int half, int32_t* rowActive,
                       int* colNear);

// The background hidden behind nearer objects, for one far step of
// depth-ordered edges: where a row (then a column) of the step's members meets
// pixels that lie fully in front of the step, the members are mirrored across
// that outline as far as the nearer pixels' blur reaches, fading into their
// own colour, so that the nearer object's blurred,
// partly transparent edge shows a plausible background instead of its own
// colour. A continuous surface has no such outline and gets nothing.
struct HiddenFill {
    const uint8_t* dist = nullptr;  // region distance values, `stride` bytes per row
    std::size_t stride = 0;
    int lo = 0, hi = 0;              // the step's members: lo <= d < hi
    // 256 entries: -1 where value v does not lie fully in front of the step,
    // else how far (0 to kMaxHiddenReach pixels) the blur of v's own step
    // reaches into it, and so how far behind it the step is continued.
    const int16_t* reach = nullptr;
    // The source at the region's first row (8- or 16-bit, `ownPlanes` samples
    // per pixel, R, G, B last, `ownRow` samples per row): the nearer pixels' own colour.
    const uint8_t* own8 = nullptr;
    const uint16_t* own16 = nullptr;
    std::size_t ownRow = 0;
    int ownPlanes = 3;
};
// Rows [0, O) of the step's input (in8 or in16, 4 values per pixel) get the
// mirrored pixels; mask gets 255 at each new lit pixel and rowActive counts them.
void fill_hidden_background(ThreadPool& pool, const HiddenFill& f, int V, int O, uint8_t* in8, uint16_t* in16,
                            uint8_t* mask, int32_t* rowActive);
// Its two halves: the sweeps along row y alone (they read only row y of the
// step input; returns the pixels lit, for rowActive[y]), then the column
// sweeps, once every row's are done.
int32_t fill_hidden_row(const HiddenFill& f, int V, int y, uint8_t* in8, uint16_t* in16, uint8_t* mask);
void fill_hidden_columns(ThreadPool& pool, const HiddenFill& f, int V, int O, uint8_t* in8, uint16_t* in16,
                         uint8_t* mask, int32_t* rowActive);

// box_average_mask over the pool; colSums holds V ints per pool thread.
void box_average_mask(ThreadPool& pool, uint8_t* mask, int V, int O, uint8_t* temp, int* colSums);
// The same averages written to out (V x O bytes) instead, mask untouched.
void box_average_mask_into(ThreadPool& pool, const uint8_t* mask, int V, int O, uint8_t* out, int* colSums);
// Its items, for a job of the caller's own: box_average_items(O) of them, each
// a few rows, colSum V ints of the thread that runs it.
int box_average_items(int O);
void box_average_item(const uint8_t* mask, int V, int O, int item, uint8_t* out, int* colSum);

// The final conversion of one light value: the integer part of
// toneFromLight(x, depth16, a, 1) * gain + 0.5 held to 0..full, exactly as that
// long double expression gives it. It looks x up among the lights where the
// result steps up (found once with the expression itself: 255 of them for 8-bit
// output, 32768 for 16-bit, the latter spread over the pool when one is given);
// a light on a step or beside one is handed to the expression. Should the steps
// not be had (no memory, or a curve that is not rising), the curve is evaluated
// in double precision instead, a light too close to a rounding edge again
// handed to the expression. The constructor primes toneFromLight's parameter
// cache, so several threads may call sample() at once afterwards.
class ToneSampler {
public:
    ToneSampler(bool depth16, double a, int full, float gain, ThreadPool* pool = nullptr);
    ~ToneSampler();
    ToneSampler(const ToneSampler&) = delete;
    ToneSampler& operator=(const ToneSampler&) = delete;
    int sample(float x) const;
    // The long double expression itself (the reference).
    int exact(float x) const;
    // The curve in double precision, handing lights near a rounding edge to
    // the expression: what sample() gives when it has no steps.
    int from_double(float x) const;
    // True when sample() looks its lights up among the steps.
    bool stepped() const { return stepped_; }

private:
    // The smallest positive float pattern whose result is at least k (full >= k >= 1),
    // or the pattern of infinity when no finite light reaches k.
    uint32_t step_bits(int k, uint32_t guess) const;
    static constexpr uint32_t kInfinityBits = 0x7f800000u;
    uint32_t guess_bits(int k) const;
    void build_steps8();
    bool build_steps16(ThreadPool* pool);

    bool depth16_;
    double a_;
    int full_;
    float gain_;
    double base_, spread_, scale_;
    bool stepped_ = false;
    // stepBits[k - 1] = the pattern of the smallest light whose result is at
    // least k; stepBits[full] = infinity. 8-bit output uses the array inside,
    // 16-bit output a heap table of its own.
    uint32_t stepBits8_[256] = {};
    uint32_t* stepBits16_ = nullptr;
    const uint32_t* stepBits_ = nullptr;
    // Where the count starts for each bucket of float patterns: 8-bit output,
    // the top 15 bits of the pattern; 16-bit output, (pattern - bucketFrom_) >> bucketShift_.
    uint8_t below8_[32768] = {};
    uint16_t* below16_ = nullptr;
    uint32_t bucketFrom_ = 0;
    int bucketShift_ = 0;
    int buckets_ = 0;
};

// Inline: the output of a camera-size render calls it for every sample.
inline int ToneSampler::sample(float x) const {
    if (x == 0.0f) return 0;
    if (!stepped_) return from_double(x);
    const uint32_t u = std::bit_cast<uint32_t>(x);
    if (u >= kInfinityBits) return exact(x);  // below 0, infinite or NaN
    int k;
    if (depth16_) {
        if (u < bucketFrom_) {
            k = 0;
        } else {
            const uint32_t b = (u - bucketFrom_) >> bucketShift_;
            k = b < static_cast<uint32_t>(buckets_) ? below16_[b] : below16_[buckets_ - 1];
        }
    } else {
        k = below8_[u >> 16];
    }
    // Mostly no step or one lies between the bucket's start and the light:
    // two steps without a branch, the loop for the rest (it ends at the
    // infinite step).
    k += stepBits_[k] <= u ? 1 : 0;
    k += stepBits_[k] <= u ? 1 : 0;
    while (stepBits_[k] <= u) ++k;
    // On a step or a float beside one the expression decides.
    if ((k > 0 && u - stepBits_[k - 1] <= 1) || stepBits_[k] - u <= 1) return exact(x);
    return k;
}

}  // namespace velum
