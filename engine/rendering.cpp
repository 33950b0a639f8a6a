// The rendering driver: one render as a fixed sequence of stages (check the
// job, find the region, cut the distance steps, load the shape, plan the
// bands, take the buffers, then for each band of output rows: take its rows,
// run one layer pass per step, write its rows of the target), each of which
// either hands on to the next or ends the render with its result. Everything
// the whole image decides (the steps, their discs, the margin) is found once.
#include "engine/rendering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/qv_engine.h"
#include "engine/rendering_steps.h"
#include "engine/response_curves.h"
#include "engine/thread_pool.h"

namespace velum {

// ---------------------------------------------------------------- progress hooks

namespace {

int silent_progress(int, int) { return 0; }

ProgressHooks g_hooks{silent_progress, silent_progress};

// The layer pass reports its own 0..100; the engine hook is given the whole
// render's count. One render runs at a time, so the running one's mapping
// lives here for the engine's plain callback to reach.
struct PassProgress {
    int (*report)(int done, int total) = silent_progress;
    double scale = 1.0;
    double base = 0.0;
};
PassProgress g_passProgress;

int mapped_pass_progress(int done, int total) {
    return g_passProgress.report(static_cast<int>(done * g_passProgress.scale + g_passProgress.base), total);
}

}  // namespace

void set_progress_hooks(const ProgressHooks& hooks) {
    g_hooks.host_progress = hooks.host_progress ? hooks.host_progress : silent_progress;
    g_hooks.engine_progress = hooks.engine_progress ? hooks.engine_progress : silent_progress;
}

const ProgressHooks& progress_hooks() { return g_hooks; }

// ---------------------------------------------------------------- the renderer

int shape_need(double bokehAmount) {
    // Stored settings come back unchecked: keep the ceiling within int range.
    double a = std::isnan(bokehAmount) ? 0.0 : std::clamp(bokehAmount, -1.0e7, 1.0e7);
    int need = static_cast<int>(std::ceil(a + 1.0));
    if (need % 2 == 0) ++need;
    return need;
}

bool shape_carries_light(const VelumAE& ae) {
    if (!ae.shapePixels) return false;
    const std::size_t bytes = static_cast<std::size_t>(ae.shapeInfo.height) * ae.shapeRowBytes;
    const uint8_t* p = ae.shapePixels;
    return std::any_of(p, p + bytes, [](uint8_t b) { return b != 0; });
}

bool shape_is_grey(const VelumAE& ae) {
    if (!ae.shapePixels) return false;
    for (int y = 0; y < ae.shapeInfo.height; ++y) {
        const uint8_t* p = ae.shapePixels + static_cast<std::size_t>(y) * ae.shapeRowBytes;
        for (int x = 0; x < ae.shapeInfo.width; ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

void VelumAE::release() {
    shapePixels.reset();
    outBuf.reset();
    normBuf.reset();
    depthBuf.reset();
    inBuf8.reset();
    inBuf16.reset();
    maskBuf.reset();
    workCopy.reset();
    lights.reset();
    localDistance.reset();
}

VelumAE& renderer() {
    static VelumAE r;
    return r;
}

namespace {

// Integer part of a value that may lie far outside int range.
int int_part(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

void set_message(MessageHolder& m, const char* text) { std::snprintf(m.text, sizeof m.text, "%s", text); }

bool finite_all(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

constexpr char kBadInput[] = "[QV8.0] Invalid image or settings for rendering";
// A stage's result when the render goes on to the next stage.
constexpr int kGoOn = -1;
// Chosen bands: this many margins tall, so that the rows read twice stay a
// small share of the work, and at least this many pixels, so that every band
// keeps the threads busy.
constexpr int kMarginsPerBand = 8;
constexpr std::size_t kMinBandPixels = std::size_t{2} << 20;

// One call of the driver: the job, the stages and what they pass on.
class RenderRun {
public:
    RenderRun(VelumAE& ae, const RenderJob& job, MessageHolder& message, RenderStats& timing)
        : ae_(ae), job_(job), set_(job.settings), message_(message), eng_(engine()), timing_(timing) {}
    // The engine keeps neither this render's threads, depth buffer, working
    // copy, accumulator rows nor progress mapping.
    ~RenderRun() {
        eng_.pool = nullptr;
        eng_.set_depth(nullptr, 0.0f, 0.0f, 0.0f);
        eng_.lend_working_copy(nullptr, 0);
        eng_.lend_lights(nullptr, 0);
        eng_.set_accumulator_rows(0, -1);
        g_passProgress = PassProgress{};
        release_buffers();
    }
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

    int execute() {
        using Stage = int (RenderRun::*)();
        static constexpr Stage kStages[] = {
            &RenderRun::check_job,
            &RenderRun::host_allows,
            &RenderRun::find_region,
            &RenderRun::cut_distance_steps,
            &RenderRun::host_allows,
            &RenderRun::take_shape,
            &RenderRun::plan_bands,
            &RenderRun::take_buffers,
            &RenderRun::find_row_sets,
            &RenderRun::render_bands,
        };
        for (Stage stage : kStages) {
            const int result = (this->*stage)();
            if (result != kGoOn) return result;
        }
        return 0;
    }

private:
    int check_job();
    int host_allows();
    int find_region();
    int cut_distance_steps();
    int copy_distance();
    void distance_values(bool occurs[256]);
    void start_pool();
    void release_buffers();
    int take_shape();
    bool lights_pay() const;
    int plan_bands();
    int band_margin();
    int take_buffers();
    int find_row_sets();
    int render_bands();
    int take_band(int out0, int out1);
    void clear_accumulators();
    void box_item(int item, int worker);
    int run_steps();
    void member_rows(const DistanceStep& st, int& first, int& last) const;
    int hidden_reach(int k, int16_t frontReach[256]);
    void fill_step_input(const DistanceStep& st, int b0, int rows, const int16_t* frontReach, int hiddenReach,
                         bool growRows, int half, bool allLit);
    uint8_t* prepare_step(const DistanceStep& st, int k, int half);
    bool reaches_output() const;
    int run_pass(const DistanceStep& st, uint8_t* stepMask);
    int write_target();

    int out_of_memory(const char* text) {
        set_message(message_, text);
        return 3;
    }
    int engine_refused_working_copy() {
        char text[sizeof message_.text];
        std::snprintf(text, sizeof text, "[QV8.0Eng] %s", eng_.message);
        return out_of_memory(text);
    }

    VelumAE& ae_;
    const RenderJob& job_;
    const RenderSettings& set_;
    MessageHolder& message_;
    QVEngine& eng_;
    RenderStats& timing_;
    Stopwatch clock_;

    bool is16_ = false;
    bool useLayer_ = false;
    bool ordered_ = false;  // depth-ordered compositing of several steps
    // The region: the asked rectangle grown by half the largest disc, V x
    // regionRows_ pixels from (rLeft_, rTop_) of the source.
    int rTop_ = 0, rLeft_ = 0, V_ = 0, regionRows_ = 0;
    DistanceSteps steps_;

    // The bands: output rows per band, and the rows a band reads beyond its
    // own above and below, which every neighbourhood of its output needs.
    int bandRows_ = 0, margin_ = 0, bands_ = 0;
    bool lights_ = false;  // the passes get room for their lights
    int maxInRows_ = 0, maxOutRows_ = 0;
    // The band at work: O_ region rows from region row bandTop_ are its input
    // (the passes' image), outRows_ of them from outTop_ on its output.
    int bandTop_ = 0, O_ = 0, outTop_ = 0, outRows_ = 0;
    std::size_t pixels_ = 0;  // V_ x O_
    BandView view_;           // the band's source and target rows
    std::size_t srcRow_ = 0;  // source samples per row
    std::size_t srcAt0_ = 0;  // the band's first sample, from view_'s source
    const uint8_t* dist0_ = nullptr;  // the band's first distance value

    std::optional<ThreadPool> pool_;
    // Row counts of the band (and, behind them, each region row's set of
    // distance values) and the column scratch of the mask (one row of it per thread).
    HeapBuffer<uint64_t> rowMem_;
    HeapBuffer<int> colScratch_;
    int32_t* rowActive_ = nullptr;
    uint64_t* regionSets_ = nullptr;
    const uint64_t* rowSets_ = nullptr;  // the band's first row's
    // The mask's box-average scratch, kept for every pass (without it the
    // masks go unsmoothed).
    HeapBuffer<uint8_t> boxTemp_;
    // The step's box average still to make: rows of the grown mask into boxTemp_.
    struct BoxAverage {
        const uint8_t* mask = nullptr;
        uint8_t* out = nullptr;
        int rows = 0;
    } box_;
    float lastRefWeight_ = 0.0f;
    // The tone curves of the output, made at the first band's output.
    std::optional<ToneSampler> tones_, alphaTones_;
    // Progress of the passes over every band.
    int passUnits_ = 1;
};

// Inputs come from the host and from a stored settings record: check
// everything addressing and the curves depend on before touching a byte.
int RenderRun::check_job() {
    const SourceImageDesc& source = job_.source;
    const TargetImageDesc& target = job_.target;
    is16_ = source.data16 != nullptr;
    ae_.toneLevels = is16_ ? 32769 : 256;
    ae_.outputPlanes = target.planes;
    g_passProgress.report = job_.progress.engine_progress ? job_.progress.engine_progress : silent_progress;
    eng_.progressProc = mapped_pass_progress;

    const int sampleBytes = is16_ ? 2 : 1;
    const int sp = source.planes, tp = target.planes;
    const bool descOk =
        ((source.data8 != nullptr) != is16_) && (sp == 3 || sp == 4) && (tp == 3 || tp == 4) &&
        target.data != nullptr && source.width > 0 && source.height > 0 &&
        static_cast<long long>(source.rowBytes) >= static_cast<long long>(source.width) * sp * sampleBytes &&
        static_cast<long long>(target.rowBytes) >= static_cast<long long>(source.width) * tp * sampleBytes &&
        (!is16_ || (source.rowBytes % 2 == 0 && target.rowBytes % 2 == 0));
    const bool settingsOk = finite_all({set_.hardness, set_.brightness, set_.bokehAmount, set_.onFocusDistance}) &&
                            set_.hardness > 0.0 && set_.brightness > 0.0;
    if (descOk && settingsOk) return kGoOn;
    set_message(message_, kBadInput);
    return 1;
}

int RenderRun::host_allows() {
    const auto host = job_.progress.host_progress ? job_.progress.host_progress : silent_progress;
    return host(0, 100) != 0 ? 2 : kGoOn;
}

int RenderRun::find_region() {
    const SourceImageDesc& source = job_.source;
    const int margin = int_part(std::ceil(std::fabs(set_.bokehAmount))) / 2;
    const int top = std::clamp(source.top, 0, source.height);
    const int bottom = std::clamp(source.bottom, 0, source.height);
    const int left = std::clamp(source.left, 0, source.width);
    const int right = std::clamp(source.right, 0, source.width);
    if (bottom <= top || right <= left) return 0;  // nothing to blur
    rTop_ = std::max(top - margin, 0);
    rLeft_ = std::max(left - margin, 0);
    const int rBottom = static_cast<int>(std::min<long long>(static_cast<long long>(bottom) + margin, source.height));
    const int rRight = static_cast<int>(std::min<long long>(static_cast<long long>(right) + margin, source.width));
    V_ = rRight - rLeft_;
    regionRows_ = rBottom - rTop_;
    timing_.width = V_;
    timing_.height = regionRows_;
    timing_.threads = 1;
    return kGoOn;
}


int RenderRun::cut_distance_steps() {
    clock_.lap();
    useLayer_ = set_.distanceLayerIndex != 0;
    if (useLayer_) {
        if (const int result = copy_distance(); result != kGoOn) return result;
        if (set_.distancePrecision > 260) {
            set_message(message_, "[QV8.0] Too many distance steps");
            return 1;
        }
        bool occurs[256] = {};
        distance_values(occurs);
        build_distance_steps(occurs, set_.distancePrecision, set_.onFocusDistance, set_.bokehAmount, steps_);
    } else {
        single_distance_step(set_.bokehAmount, steps_);
    }
    timing_.steps = steps_.count;
    timing_.distanceSeconds = clock_.lap();
    // With one step there is nothing to order: depth-ordered edges add like classic ones.
    ordered_ = set_.edgeMode == kEdgesDepthOrdered && useLayer_ && steps_.count > 1;
    return int_part(std::ceil(steps_.maxDiameter)) <= 1 ? 0 : kGoOn;
}

// The distance view as 8-bit values over the whole source, in localDistance.
int RenderRun::copy_distance() {
    const DistanceInput& di = job_.distance;
    const bool di16 = di.data16 != nullptr;
    if (di.width != job_.source.width || di.height != job_.source.height || (di.data8 == nullptr && !di16)) {
        set_message(message_, "[QV8.0] Distance layer and target layer have different image sizes  ");
        return 1;
    }
    if (static_cast<long long>(di.rowBytes) < static_cast<long long>(di.width) * (di16 ? 2 : 1) ||
        (di16 && di.rowBytes % 2 != 0)) {
        set_message(message_, kBadInput);
        return 1;
    }
    if (!ae_.localDistance.allocate(static_cast<std::size_t>(di.width) * di.height))
        return out_of_memory("[QV8.0] Can not allocate local distance space");
    start_pool();
    pool_->for_each(di.height, [&](int y, int) {
        uint8_t* out = ae_.localDistance + static_cast<std::size_t>(y) * di.width;
        if (di16) {
            const uint16_t* in = di.data16 + static_cast<std::size_t>(y) * (di.rowBytes / 2);
            for (int x = 0; x < di.width; ++x) {
                // Values above 32768 are not distances; keep them on the scale.
                const int v = static_cast<int>(in[x] * 0.007812261588696634);
                out[x] = static_cast<uint8_t>(std::min(v, 255));
            }
        } else {
            std::memcpy(out, di.data8 + static_cast<std::size_t>(y) * di.rowBytes, di.width);
        }
    });
    if (di.copied) di.copied(di.context);
    return kGoOn;
}

// Which values occur in localDistance: each item, a few rows, marks its own
// table and adds it to the shared set.
void RenderRun::distance_values(bool occurs[256]) {
    const std::size_t width = static_cast<std::size_t>(job_.source.width);
    const int height = job_.source.height;
    const int grain = static_cast<int>(std::clamp<std::size_t>((std::size_t{256} << 10) / width, 1, 64));
    std::atomic<uint64_t> found[4] = {0, 0, 0, 0};
    pool_->for_each(chunk_count(height, grain), [&](int item, int) {
        bool mine[256] = {};
        const uint8_t* d = ae_.localDistance + static_cast<std::size_t>(item) * grain * width;
        const std::size_t n = static_cast<std::size_t>(std::min(grain, height - item * grain)) * width;
        for (std::size_t i = 0; i < n; ++i) mine[d[i]] = true;
        for (int w = 0; w < 4; ++w) {
            uint64_t bits = 0;
            for (int v = 0; v < 64; ++v) bits |= static_cast<uint64_t>(mine[64 * w + v]) << v;
            if (bits) found[w].fetch_or(bits, std::memory_order_relaxed);
        }
    });
    for (int v = 0; v < 256; ++v) occurs[v] = (found[v >> 6].load() >> (v & 63)) & 1;
}

// The render's large buffers freed by the threads at once: handing a buffer's
// pages back to the system takes a while, and no buffer waits on another.
// What is left (everything, without threads) goes with VelumAE::release.
void RenderRun::release_buffers() {
    if (!pool_ || pool_->size() < 2) return;
    pool_->for_each(10, [&](int item, int) {
        switch (item) {
            case 0: ae_.outBuf.reset(); break;
            case 8: ae_.lights.reset(); break;
            case 1: ae_.workCopy.reset(); break;
            case 2: ae_.localDistance.reset(); break;
            case 3: ae_.inBuf8.reset(); break;
            case 4: ae_.inBuf16.reset(); break;
            case 5: ae_.normBuf.reset(); break;
            case 6: ae_.depthBuf.reset(); break;
            case 7: ae_.maskBuf.reset(); break;
            default: boxTemp_.reset(); break;
        }
    });
}

// The render's threads, started once for every stage that uses them.
void RenderRun::start_pool() {
    if (!pool_) pool_.emplace(render_thread_count());
}

int RenderRun::take_shape() {
    const int need = shape_need(set_.bokehAmount);
    clock_.lap();
    ae_.load_shape(set_.shapeFilePath);
    timing_.shapeSeconds = clock_.lap();
    if (!ae_.shapePixels || !shape_carries_light(ae_)) {
        // The reason (and the file) follow the fixed text.
        const char* why = ae_.shapePixels ? "all black, the shape lets no light through" : ae_.shapeInfo.refusal;
        if (set_.shapeFilePath[0])
            std::snprintf(message_.text, sizeof message_.text, "[QV8.0] Iris Shape Not Loarded  (%s: %s)", why,
                          set_.shapeFilePath);
        else
            std::snprintf(message_.text, sizeof message_.text, "[QV8.0] Iris Shape Not Loarded  (%s)", why);
        return 1;
    }
    if (ae_.shapeInfo.width < need && ae_.shapeInfo.height < need) {
        set_message(message_, "[QV8.0] Shape Image size < MaxEffect  ");
        return 1;
    }
    return kGoOn;
}

// How far above and below its own rows a band must read so that every row it
// writes comes out as in the whole region: per step, the disc's half (the
// gather's rows and the mask's growth), twice the hidden background's reach
// (a hidden pixel mirrors a member up to that far beyond the outline, and the
// outline is looked for that far), and one row for the mask's box average.
int RenderRun::band_margin() {
    eng_.set_options(set_.useSimd, set_.useMicro);
    long long most = 0;
    for (int k = 0; k < steps_.count; ++k) {
        const DistanceStep& st = steps_.step[k];
        if (st.hi <= st.lo) continue;
        int16_t frontReach[256];
        const long long need = static_cast<long long>(eng_.pattern_size(st.diameter) / 2) +
                               2LL * hidden_reach(k, frontReach) + 1;
        most = std::max(most, need);
    }
    return static_cast<int>(std::min<long long>(most, regionRows_));
}

// The lights of the working copy pay for their room wherever the passes take
// the vector grey kernel: a pass makes them once for every pixel it may read,
// and each gather reads a cell's four lights in one load instead of five.
bool RenderRun::lights_pay() const {
    if (!set_.useSimd || !cpu_has_vector_kernel() || !shape_is_grey(ae_)) return false;
    for (int k = 0; k < steps_.count; ++k)
        if (steps_.step[k].hi > steps_.step[k].lo && steps_.step[k].diameter > 1.0) return true;
    return false;
}

int RenderRun::plan_bands() {
    const BandFeed& feed = job_.bands;
    margin_ = band_margin();
    lights_ = lights_pay();
    long long rows = regionRows_;
    if (feed.rows > 0) {
        rows = feed.rows;
    } else if (feed.rows == kChooseBandRows) {
        rows = std::max<long long>(static_cast<long long>(kMarginsPerBand) * margin_,
                                   static_cast<long long>(kMinBandPixels / static_cast<std::size_t>(V_)));
        // What a band takes per row it reads and per row it writes (the
        // buffers of take_buffers, the host's rows for both).
        const std::size_t host = feed.spaceBytes > 0 ? feed.hostRowBytes : 0;
        const std::size_t V = static_cast<std::size_t>(V_);
        const std::size_t inPlain = V * ((is16_ ? 8 : 4) + 1 + 1 + 8) + host;
        const std::size_t inRow = inPlain + (lights_ ? 16 * V : 0);
        const std::size_t outRow = V * (16 + 4 + (ordered_ ? 4 : 0)) + host;
        const std::size_t margins = 2 * static_cast<std::size_t>(margin_) * inRow;
        auto fitting = [&](std::size_t bytes) {
            const std::size_t fit = bytes > margins ? (bytes - margins) / (inRow + outRow) : 0;
            return static_cast<long long>(std::min<std::size_t>(fit, INT32_MAX));
        };
        // Bands of several steps, whose margins are wide, with the lights take
        // no more than they would without: they are cut that much shorter.
        if (lights_ && steps_.count > 1 && rows < regionRows_) {
            const std::size_t r = static_cast<std::size_t>(rows);
            rows = std::max(fitting((r + 2 * static_cast<std::size_t>(margin_)) * inPlain + r * outRow), 1LL);
        }
        if (feed.spaceBytes > 0) rows = std::min(rows, fitting(feed.spaceBytes));
    }
    bandRows_ = static_cast<int>(std::clamp<long long>(rows, 1, regionRows_));
    bands_ = (regionRows_ + bandRows_ - 1) / bandRows_;
    maxOutRows_ = bandRows_;
    maxInRows_ = bands_ == 1 ? regionRows_ : static_cast<int>(std::min<long long>(
                                                 static_cast<long long>(bandRows_) + 2LL * margin_, regionRows_));
    passUnits_ = std::max(steps_.count, 1) * bands_;
    timing_.bands = bands_;
    timing_.bandRows = bandRows_;
    timing_.marginRows = bands_ == 1 ? 0 : margin_;
    return kGoOn;
}

// In this order, each failure with its own message (the tests fail them one by one).
int RenderRun::take_buffers() {
    const std::size_t inPixels = static_cast<std::size_t>(V_) * maxInRows_;
    const std::size_t outPixels = static_cast<std::size_t>(V_) * maxOutRows_;
    const bool inOk = is16_ ? ae_.inBuf16.allocate(inPixels * 4) : ae_.inBuf8.allocate(inPixels * 4);
    if (!inOk) return out_of_memory("[QV8.0] Can not allocate input buffer (not enough memory)");
    if (!ae_.maskBuf.allocate(inPixels)) return out_of_memory("[QV8.0] Can not allocate mask space");
    start_pool();
    timing_.threads = pool_->size();
    const std::size_t rowWords = (static_cast<std::size_t>(maxInRows_) + 1) / 2;
    rowMem_.allocate(rowWords + 4 * static_cast<std::size_t>(regionRows_));
    colScratch_.allocate(static_cast<std::size_t>(V_) * pool_->size() + 1);
    if (!rowMem_ || !colScratch_) return out_of_memory("[QV8.0] Can not allocate mask space");
    rowActive_ = reinterpret_cast<int32_t*>(rowMem_.get());
    regionSets_ = rowMem_ + rowWords;
    if (!ae_.outBuf.allocate(outPixels * 4))
        return out_of_memory("[QV8.0] Can not allocate output buffer (not enough memory)");
    if (!ae_.normBuf.allocate(outPixels)) return out_of_memory("[QV8.0] Can not allocate normalization buffer");
    ae_.depthBuf.reset();
    if (ordered_ && !ae_.depthBuf.allocate(outPixels))
        return out_of_memory("[QV8.0] Can not allocate depth buffer (not enough memory)");
    if (steps_.count > 1) boxTemp_.allocate(inPixels);
    // Refused as the first pass would have refused it.
    ae_.workCopy.reset(eng_.allocate_working_copy(inPixels * 4));
    if (!ae_.workCopy) return engine_refused_working_copy();
    eng_.lend_working_copy(ae_.workCopy, inPixels * 4);
    // Without the room the passes look their lights up instead: slower, same result.
    if (lights_ && ae_.lights.allocate(inPixels * 4)) eng_.lend_lights(ae_.lights, inPixels * 4);
    return kGoOn;
}

// The distance values of every region row, once for all bands.
int RenderRun::find_row_sets() {
    eng_.pool = &*pool_;
    if (useLayer_) {
        const uint8_t* dist = ae_.localDistance + static_cast<std::size_t>(rTop_) * job_.source.width + rLeft_;
        row_value_sets(*pool_, dist, static_cast<std::size_t>(job_.source.width), V_, regionRows_, regionSets_);
    }
    g_passProgress.base = -100.0 / passUnits_;
    g_passProgress.scale = 1.0 / passUnits_;
    return kGoOn;
}

int RenderRun::render_bands() {
    for (int out0 = 0; out0 < regionRows_; out0 += bandRows_) {
        const int out1 = std::min(regionRows_, out0 + bandRows_);
        if (const int result = take_band(out0, out1); result != kGoOn) return result;
        clear_accumulators();
        if (const int result = run_steps(); result != kGoOn) return result;
        if (const int result = write_target(); result != kGoOn) return result;
    }
    return 0;
}

// The band writing region rows [out0, out1): its rows and where they are.
int RenderRun::take_band(int out0, int out1) {
    const SourceImageDesc& source = job_.source;
    const TargetImageDesc& target = job_.target;
    bandTop_ = std::max(out0 - margin_, 0);
    O_ = std::min(out1 + margin_, regionRows_) - bandTop_;
    outTop_ = out0 - bandTop_;
    outRows_ = out1 - out0;
    pixels_ = static_cast<std::size_t>(V_) * O_;
    const int sampleBytes = is16_ ? 2 : 1;
    const BandRows rows{rTop_ + bandTop_, rTop_ + bandTop_ + O_, rTop_ + out0, rTop_ + out1};
    if (job_.bands.fetch) {
        view_ = BandView{};
        clock_.lap();
        const int error = job_.bands.fetch(job_.bands.context, rows, view_);
        timing_.hostRowsSeconds += clock_.lap();
        if (error != 0) {
            if (error == kBandCancelled) return 2;
            std::snprintf(message_.text, sizeof message_.text,
                          "[QV8.0] The host could not deliver the image rows (error %d)", error);
            return 3;
        }
        const bool viewOk =
            ((view_.data8 != nullptr) != is16_) && view_.target != nullptr &&
            static_cast<long long>(view_.rowBytes) >=
                static_cast<long long>(source.width) * source.planes * sampleBytes &&
            static_cast<long long>(view_.targetRowBytes) >=
                static_cast<long long>(source.width) * target.planes * sampleBytes &&
            (!is16_ || (view_.rowBytes % 2 == 0 && view_.targetRowBytes % 2 == 0));
        if (!viewOk) {
            set_message(message_, kBadInput);
            return 1;
        }
    } else {
        const std::size_t inAt = static_cast<std::size_t>(rows.inTop) * (source.rowBytes / sampleBytes);
        view_.data8 = source.data8 ? source.data8 + inAt : nullptr;
        view_.data16 = source.data16 ? source.data16 + inAt : nullptr;
        view_.rowBytes = source.rowBytes;
        view_.target = static_cast<uint8_t*>(target.data) + static_cast<std::size_t>(rows.outTop) * target.rowBytes;
        view_.targetRowBytes = target.rowBytes;
    }
    srcRow_ = static_cast<std::size_t>(view_.rowBytes / sampleBytes);
    srcAt0_ = static_cast<std::size_t>(rLeft_) * source.planes;
    dist0_ = useLayer_ ? ae_.localDistance + static_cast<std::size_t>(rows.inTop) * source.width + rLeft_ : nullptr;
    rowSets_ = regionSets_ + 4 * static_cast<std::size_t>(bandTop_);
    return kGoOn;
}

void RenderRun::clear_accumulators() {
    // First touch of the accumulators in bands of about 2 MB of outBuf each: a
    // thread then faults in pages the others do not share page tables with,
    // rather than every thread contending for the same page-table lock. Not in
    // a pass's job: cleared there, they would push the working copy out of
    // the caches just before the gather reads it.
    const int V = V_, rows = outRows_;
    const int fillRows = std::max(1, static_cast<int>((std::size_t{2} << 20) / (static_cast<std::size_t>(V) * 16)));
    float* const out = ae_.outBuf;
    float* const norm = ae_.normBuf;
    float* const depth = ae_.depthBuf;
    pool_->for_each(chunk_count(rows, fillRows), [&](int item, int) {
        const std::size_t at = static_cast<std::size_t>(item) * fillRows * V;
        const std::size_t end = static_cast<std::size_t>(std::min(rows, (item + 1) * fillRows)) * V;
        std::fill(out + 4 * at, out + 4 * end, 0.0f);
        std::fill(norm + at, norm + end, 0.0f);
        if (depth) std::fill(depth + at, depth + end, 0.0f);
    });
}

// An item of the step's box average, made by the pass's first job.
void RenderRun::box_item(int item, int worker) {
    box_average_item(box_.mask, V_, box_.rows, item, box_.out, colScratch_ + static_cast<std::size_t>(worker) * V_);
}

int RenderRun::run_steps() {
    const int n = steps_.count;
    // Depth-ordered steps go from far to near: the table runs from distance 0
    // up, which is far to near when white is near.
    const bool blackNear = set_.nearEnd == kNearBlack;
    eng_.set_options(set_.useSimd, set_.useMicro);
    for (int order = 0; order < n; ++order) {
        const int k = (ordered_ && blackNear) ? n - 1 - order : order;
        const DistanceStep& st = steps_.step[k];
        if (st.hi <= st.lo) continue;
        g_passProgress.base += 100.0 / passUnits_;
        clock_.lap();
        eng_.set_options(set_.useSimd, set_.useMicro);
        box_ = BoxAverage{};
        uint8_t* stepMask = prepare_step(st, k, eng_.pattern_size(st.diameter) / 2);
        timing_.stepSetupSeconds += clock_.lap();
        // A band that the step does not reach gets nothing from its pass.
        if (bands_ > 1 && !reaches_output()) continue;
        if (const int result = run_pass(st, stepMask); result != kGoOn) return result;
    }
    return kGoOn;
}

// The first and last band rows holding members of the step (first > last: none).
void RenderRun::member_rows(const DistanceStep& st, int& first, int& last) const {
    first = 0;
    last = O_ - 1;
    if (!useLayer_) return;
    first = O_;
    last = -1;
    for (int y = 0; y < O_; ++y)
        if (row_holds(rowSets_ + 4 * static_cast<std::size_t>(y), st.lo, st.hi)) {
            first = std::min(first, y);
            last = y;
        }
}

// Depth-ordered edges: for each distance value fully in front of step k, how
// far its blur reaches (frontReach); the step is continued that far behind
// them. Returns the largest reach, 0 for classic edges.
int RenderRun::hidden_reach(int k, int16_t frontReach[256]) {
    if (!ordered_) return 0;
    int stepReach[kMaxDistanceSteps] = {};
    for (int j = 0; j < steps_.count; ++j) stepReach[j] = eng_.pattern_size(steps_.step[j].diameter) / 2;
    const float hideFull = kHideFull * static_cast<float>(steps_.coarse);
    return front_reach(steps_, stepReach, k, set_.nearEnd == kNearBlack, hideFull, frontReach);
}

// Rows [b0, b0 + rows) of the step's input: member pixels as coverage, R, G,
// B, zeros elsewhere, and the hidden background behind nearer pixels. Each
// row's own sweeps of the hidden background, or else (growRows) of the mask's
// growth, run in the job that makes the row, while it is in the cache; with
// allLit the row's mask is all lit instead.
void RenderRun::fill_step_input(const DistanceStep& st, int b0, int rows, const int16_t* frontReach,
                                int hiddenReach, bool growRows, int half, bool allLit) {
    const int V = V_;
    const std::size_t distRow = static_cast<std::size_t>(job_.source.width);
    const int planes = job_.source.planes;
    const uint8_t* const src8 = view_.data8;
    const uint16_t* const src16 = view_.data16;
    const std::size_t bandAt = static_cast<std::size_t>(b0) * V;
    uint8_t* const maskBuf = ae_.maskBuf;
    uint8_t* const inBuf8 = ae_.inBuf8;
    uint16_t* const inBuf16 = ae_.inBuf16;
    uint8_t* const bandIn8 = inBuf8 ? inBuf8 + 4 * bandAt : nullptr;
    uint16_t* const bandIn16 = inBuf16 ? inBuf16 + 4 * bandAt : nullptr;
    HiddenFill fill;
    if (hiddenReach > 0) {
        fill.dist = dist0_ + static_cast<std::size_t>(b0) * distRow;
        fill.stride = distRow;
        fill.lo = st.lo;
        fill.hi = st.hi;
        fill.reach = frontReach;
        const std::size_t bandSrc = srcAt0_ + static_cast<std::size_t>(b0) * srcRow_;
        fill.own8 = is16_ ? nullptr : src8 + bandSrc;
        fill.own16 = is16_ ? src16 + bandSrc : nullptr;
        fill.ownRow = srcRow_;
        fill.ownPlanes = planes;
    }
    pool_->for_each(rows, [&](int i, int) {
        const int y = b0 + i;
        const std::size_t at = static_cast<std::size_t>(y) * V;
        const std::size_t src = srcAt0_ + static_cast<std::size_t>(y) * srcRow_;
        int32_t lit = step_input_row(is16_ ? nullptr : src8 + src, is16_ ? src16 + src : nullptr, planes,
                                     dist0_ ? dist0_ + static_cast<std::size_t>(y) * distRow : nullptr, st.lo,
                                     st.hi, V, inBuf8 ? inBuf8 + 4 * at : nullptr,
                                     inBuf16 ? inBuf16 + 4 * at : nullptr, maskBuf + at);
        if (hiddenReach > 0)
            lit += fill_hidden_row(fill, V, i, bandIn8, bandIn16, maskBuf + bandAt);
        else if (growRows)
            grow_mask_row(maskBuf + at, V, half);
        else if (allLit)
            std::memset(maskBuf + at, 255, static_cast<std::size_t>(V));
        rowActive_[y] = lit;
    });
    if (hiddenReach <= 0) return;
    fill_hidden_columns(*pool_, fill, V, rows, bandIn8, bandIn16, maskBuf + bandAt, rowActive_ + b0);
    if (growRows)
        pool_->for_each(rows, [&](int i, int) {
            grow_mask_row(maskBuf + bandAt + static_cast<std::size_t>(i) * V, V, half);
        });
}
// The step's input and layer mask; returns the mask the pass reads.
uint8_t* RenderRun::prepare_step(const DistanceStep& st, int k, int half) {
    const int V = V_, O = O_;
    uint8_t* const maskBuf = ae_.maskBuf;
    int16_t frontReach[256];
    const int hiddenReach = hidden_reach(k, frontReach);
    // Rows the step can reach: its member rows grown by half a disc, and one
    // more row each side so the box average sees the zeros beyond them. Every
    // other row has no member and no masked pixel, so it is left alone.
    int first, last;
    member_rows(st, first, last);
    std::fill(rowActive_, rowActive_ + O, 0);
    if (first > last) return maskBuf;
    const int b0 = std::max(first - hiddenReach - half - 1, 0);
    const int b1 = static_cast<int>(std::min<long long>(static_cast<long long>(last) + hiddenReach + half + 2, O));
    const int rows = b1 - b0;
    // One step takes every pixel: its mask is all lit, nothing to grow.
    const bool grows = steps_.count > 1;
    fill_step_input(st, b0, rows, frontReach, hiddenReach, grows, half, !grows);

    if (!grows) {
        std::fill(maskBuf, maskBuf + static_cast<std::size_t>(b0) * V, uint8_t{255});
        std::fill(maskBuf + static_cast<std::size_t>(b1) * V, maskBuf + pixels_, uint8_t{255});
        return maskBuf;
    }
    const std::size_t bandAt = static_cast<std::size_t>(b0) * V;
    grow_mask_columns(*pool_, maskBuf + bandAt, V, rows, half, rowActive_ + b0, colScratch_);
    if (!boxTemp_) return maskBuf;
    // The averages go to the scratch, which serves as the step's mask (the
    // pass reads the mask of the band's active rows only); the pass's first
    // job makes them, beside its working copy.
    box_ = BoxAverage{maskBuf + bandAt, boxTemp_ + bandAt, rows};
    return boxTemp_;
}

bool RenderRun::reaches_output() const {
    return std::any_of(rowActive_ + outTop_, rowActive_ + outTop_ + outRows_, [](int32_t n) { return n != 0; });
}

int RenderRun::run_pass(const DistanceStep& st, uint8_t* stepMask) {
    const int V = V_;
    const float hideFrom = kHideFrom * static_cast<float>(steps_.coarse);
    const float hideFull = kHideFull * static_cast<float>(steps_.coarse);
    eng_.set_weights(0.3f, ae_.normBuf);
    eng_.set_mask(stepMask, V, rowActive_);
    if (box_.rows > 0)
        eng_.set_driver_items(box_average_items(box_.rows), this, [](void* self, int item, int worker) {
            static_cast<RenderRun*>(self)->box_item(item, worker);
        });
    eng_.set_layer(st.diameter, set_.hardness, 1.0);
    eng_.set_source(V, O_, ae_.inBuf8, 4 * V, ae_.inBuf16, 4 * V, ae_.toneLevels);
    eng_.set_shape(3, ae_.shapeInfo.width, ae_.shapeInfo.height, ae_.shapePixels, ae_.shapeRowBytes);
    eng_.set_output(ae_.outBuf, 4 * V);
    eng_.set_accumulator_rows(outTop_, outRows_);
    eng_.set_depth(ae_.depthBuf, static_cast<float>(step_nearness(st, set_.nearEnd == kNearBlack)),
                   hideFrom, hideFull);
    eng_.layer_pass(set_.hardness, set_.brightness, static_cast<int16_t>(set_.quality));
    timing_.passSeconds += clock_.lap();
    ++timing_.passes;

    if (eng_.leak_check() != 0) {
        set_message(message_, "[QV8.0] Memory leak detected in QV Engine");
        return 1;
    }
    lastRefWeight_ = eng_.refWeight;
    eng_.reset_layer();
    if (eng_.status == 0) return kGoOn;
    if (eng_.status == 1) return 2;
    char text[sizeof message_.text];
    std::snprintf(text, sizeof text, "[QV8.0Eng] %s", eng_.message);
    set_message(message_, text);
    return (eng_.status >= 2 && eng_.status <= 18) ? 3 : 1;
}


// Normalise, back to tones, write the band's rows of the target.
int RenderRun::write_target() {
    clock_.lap();
    const SourceImageDesc& source = job_.source;
    const TargetImageDesc& target = job_.target;
    const bool is16 = is16_;
    const int sp = source.planes, tp = target.planes, V = V_;
    const int full = is16 ? 32768 : 255;
    const float alphaGain = 1.0f / 0.3f;
    const float invBright = static_cast<float>(1.0 / set_.brightness);
    const std::size_t tgtRow = static_cast<std::size_t>(is16 ? view_.targetRowBytes / 2 : view_.targetRowBytes);
    if (!tones_) tones_.emplace(is16, set_.hardness, full, 1.0f, &*pool_);
    if (set_.alphaBokeh && !alphaTones_) alphaTones_.emplace(is16, set_.hardness, full, alphaGain, &*pool_);
    const ToneSampler& tones = *tones_;
    auto to_sample = [full](long double v) -> int {
        if (!(v > 0.0L)) return 0;  // also NaN
        if (v >= static_cast<long double>(full)) return full;
        return std::min(static_cast<int>(v + 0.5L), full);
    };
    const float* const outBuf = ae_.outBuf;
    const float* const normBuf = ae_.normBuf;
    const uint8_t* const src8 = view_.data8;
    const uint16_t* const src16 = view_.data16;
    const ToneSampler* const alphaTones = set_.alphaBokeh ? &*alphaTones_ : nullptr;
    const float refWeight = lastRefWeight_;
    const std::size_t srcAt0 = srcAt0_ + static_cast<std::size_t>(outTop_) * srcRow_, srcRow = srcRow_;
    const std::size_t tgtAt0 = static_cast<std::size_t>(rLeft_) * tp;
    uint8_t* const target8 = is16 ? nullptr : static_cast<uint8_t*>(view_.target);
    uint16_t* const target16 = is16 ? static_cast<uint16_t*>(view_.target) : nullptr;
    // The samples of a run of pixels are found first and stored after: a
    // store through the byte target may alias anything, and would make every
    // look-up of the tone tables reload them.
    constexpr int kRun = 256;
    pool_->for_each(outRows_, [&](int y, int) {
        int value[4 * kRun];
        for (int x0 = 0; x0 < V; x0 += kRun) {
            const int n = std::min(kRun, V - x0);
            for (int r = 0; r < n; ++r) {
                const int x = x0 + r;
                const std::size_t i = static_cast<std::size_t>(y) * V + x;
                float out[4] = {outBuf[4 * i], outBuf[4 * i + 1], outBuf[4 * i + 2], outBuf[4 * i + 3]};
                const float w = normBuf[i];
                const float f = w > 0.0f ? refWeight / w : 1.0f;
                if (invBright != 1.0f) out[0] *= invBright;
                int* v = value + 4 * r;
                if (tp == 4 && alphaTones) {
                    v[0] = alphaTones->sample(f * out[0]);
                } else if (tp == 4) {
                    float a = 1.0f;
                    const std::size_t srcAt = srcAt0 + y * srcRow + static_cast<std::size_t>(x) * sp;
                    if (sp == 4) a = static_cast<float>(is16 ? src16[srcAt] : src8[srcAt]) / full;
                    v[0] = to_sample(static_cast<long double>(full) * a);
                }
                for (int c = 1; c < 4; ++c) v[c] = tones.sample(f * out[c]);
            }
            const std::size_t tgtAt = y * tgtRow + tgtAt0 + static_cast<std::size_t>(x0) * tp;
            for (int r = 0; r < n; ++r)
                for (int c = 4 - tp, j = 0; c < 4; ++c, ++j) {
                    if (is16)
                        target16[tgtAt + static_cast<std::size_t>(r) * tp + j] = static_cast<uint16_t>(value[4 * r + c]);
                    else
                        target8[tgtAt + static_cast<std::size_t>(r) * tp + j] = static_cast<uint8_t>(value[4 * r + c]);
                }
        }
    });
    timing_.outputSeconds += clock_.lap();
    return kGoOn;
}

}  // namespace

int VelumAE::run(const RenderJob& job, MessageHolder& message) {
    message.text[0] = '\0';
    Stopwatch total;
    RenderStats timing;
    int result;
    {
        RenderRun run(*this, job, message, timing);
        result = run.execute();
    }
    release();
    // Written on every exit; the total counts the release and the threads' end.
    timing.totalSeconds = total.seconds();
    if (job.stats) *job.stats = timing;
    print_render_stats_if_asked(timing);
    return result;
}

int VelumAE::render(const RenderJob& job, MessageHolder& message) {
    static_cast<RenderSettings&>(*this) = job.settings;
    distanceInput = job.distance;
    stats = job.stats;
    return run(job, message);
}

int VelumAE::rendering(const SourceImageDesc& source, MessageHolder& message, const TargetImageDesc& target) {
    RenderJob job;
    job.source = source;
    job.target = target;
    job.distance = distanceInput;
    job.settings = *this;
    job.progress = progress_hooks();
    job.stats = stats;
    return run(job, message);
}

}  // namespace velum
