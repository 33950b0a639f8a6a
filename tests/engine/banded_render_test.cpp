// A render in bands of output rows gives the very bytes of the render in one
// piece, for every band height and thread count, whether the bands are cut from
// the job's image or handed over one by one; a band reads and writes its own
// rows only, and a host that cannot deliver a band stops the render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/allocation.h"
#include "engine/qv_engine.h"
#include "engine/rendering.h"
#include "engine/thread_pool.h"
#include "shapes/shape_loading.h"
#include "tests/support/shape_tiffs.h"

using namespace velum;
using velum::testing::TempDir;
using velum::testing::TiffSpec;

namespace {

constexpr int kW = 53, kH = 131;

struct Picture {
    int planes;
    bool deep;
    std::vector<uint8_t> p8;
    std::vector<uint16_t> p16;
    Picture(int planes_, bool deep_) : planes(planes_), deep(deep_) {
        const std::size_t n = static_cast<std::size_t>(kW) * kH * planes;
        if (deep) p16.assign(n, 0); else p8.assign(n, 0);
    }
    int sampleBytes() const { return deep ? 2 : 1; }
    int rowBytes() const { return kW * planes * sampleBytes(); }
    uint8_t* bytes() { return deep ? reinterpret_cast<uint8_t*>(p16.data()) : p8.data(); }
    const uint8_t* bytes() const { return deep ? reinterpret_cast<const uint8_t*>(p16.data()) : p8.data(); }
    bool operator==(const Picture& o) const { return p8 == o.p8 && p16 == o.p16; }
};

// Gradients, noise and point lights that blow up into discs, in every row.
Picture scene(int planes, bool deep) {
    Picture p(planes, deep);
    uint32_t s = 11;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            s = s * 1664525u + 1013904223u;
            const std::size_t at = (static_cast<std::size_t>(y) * kW + x) * planes;
            const bool light = x % 17 == 4 && y % 13 == 6;
            for (int c = 0; c < planes; ++c) {
                unsigned v = light ? 255 : (x * (c + 2) + y * (3 - c)) % 200 + (s >> 28);
                if (planes == 4 && c == 0) v = (x + y) % 7 == 0 ? 0 : 120 + (x * 5 + y) % 136;
                if (deep) p.p16[at + c] = static_cast<uint16_t>(v * 32768u / 255u);
                else p.p8[at + c] = static_cast<uint8_t>(v);
            }
        }
    return p;
}

// Distances in horizontal bands (so a step's members start and end at many
// rows), a far blob inside a near one and a near stripe below a far one (so
// the hidden background is mirrored across outlines above and below, as far
// as it goes), a flat stretch at the focus and a mirrored strip.
std::vector<uint8_t> distances() {
    std::vector<uint8_t> d(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int v = ((y / 9) * 37) % 256;
            if ((x - 30) * (x - 30) + (y - 60) * (y - 60) < 400) v = 240;
            if ((x - 30) * (x - 30) + (y - 60) * (y - 60) < 60) v = 10;
            if (y >= 100 && y < 112) v = 100;
            // A near stripe between far ones, wider than the near blur reaches.
            if (x >= 8 && x < 48 && y >= 18 && y < 32) v = 10;
            if (x >= 8 && x < 48 && y >= 32 && y < 52) v = 240;
            if (x < 6) v = 255 - v;
            d[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(v);
        }
    return d;
}

// A host that hands each band over in buffers of exactly its rows: a read or
// write beyond them is caught (by the sanitizers) or lost (in the comparison).
struct BandHost {
    const Picture* source = nullptr;
    Picture* target = nullptr;
    std::vector<uint8_t> in, out;
    BandRows last{};
    std::vector<BandRows> asked;
    int failAt = -1;  // the band whose delivery fails, with error
    int error = 0;

    void take_back() {
        if (out.empty()) return;
        const std::size_t row = static_cast<std::size_t>(target->rowBytes());
        std::memcpy(target->bytes() + static_cast<std::size_t>(last.outTop) * row, out.data(), out.size());
        out.clear();
    }
    static int deliver(void* context, const BandRows& rows, BandView& view) {
        auto& h = *static_cast<BandHost*>(context);
        h.take_back();
        if (static_cast<int>(h.asked.size()) == h.failAt) return h.error;
        h.asked.push_back(rows);
        h.last = rows;
        const std::size_t row = static_cast<std::size_t>(h.source->rowBytes());
        h.in.assign(h.source->bytes() + rows.inTop * row, h.source->bytes() + rows.inBottom * row);
        h.out.assign(h.target->bytes() + rows.outTop * row, h.target->bytes() + rows.outBottom * row);
        view.data8 = h.source->deep ? nullptr : h.in.data();
        view.data16 = h.source->deep ? reinterpret_cast<const uint16_t*>(h.in.data()) : nullptr;
        view.rowBytes = static_cast<int>(row);
        view.target = h.out.data();
        view.targetRowBytes = static_cast<int>(row);
        return 0;
    }
};

class BandedRendering : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = live_allocations();
        depth = distances();
        settings.hardness = 1.3;
        settings.brightness = 1.2;
        settings.bokehAmount = 34.0;
        settings.onFocusDistance = 100.0;
        settings.distancePrecision = 10;
        settings.quality = 1;
    }
    void TearDown() override {
        set_render_threads(0);
        set_progress_hooks(ProgressHooks{});
        EXPECT_EQ(engine().leak_check(), 0);
        ae->release();
        engine().release_all();
        EXPECT_EQ(live_allocations(), liveBefore);
    }
    void use_shape(const TiffSpec& s) {
        const std::string p = (dir.path() / "shape.tif").string();
        ASSERT_TRUE(velum::testing::write_tiff(p, s));
        std::snprintf(settings.shapeFilePath, sizeof settings.shapeFilePath, "%s", p.c_str());
    }
    // The job rendering src into dst (a copy of src first), rows [top, kH - top / 2).
    RenderJob job_for(const Picture& src, Picture& dst, int top) {
        dst = src;
        RenderJob job;
        SourceImageDesc& s = job.source;
        s.rowBytes = src.rowBytes();
        s.width = kW;
        s.height = kH;
        if (src.deep) s.data16 = src.p16.data(); else s.data8 = src.p8.data();
        s.top = top;
        s.bottom = kH - top / 2;
        s.left = 0;
        s.right = kW;
        s.planes = src.planes;
        job.target.data = dst.bytes();
        job.target.rowBytes = dst.rowBytes();
        job.target.planes = dst.planes;
        if (settings.distanceLayerIndex != 0) {
            job.distance.rowBytes = kW;
            job.distance.width = kW;
            job.distance.height = kH;
            job.distance.data8 = depth.data();
        }
        job.settings = settings;
        job.stats = &stats;
        return job;
    }
    int render(const Picture& src, Picture& dst, int threads, int bandRows, int top = 0) {
        set_render_threads(threads);
        RenderJob job = job_for(src, dst, top);
        job.bands.rows = bandRows;
        return ae->render(job, msg);
    }
    int render_fed(const Picture& src, Picture& dst, BandHost& host, int bandRows, int top = 0) {
        RenderJob job = job_for(src, dst, top);
        host.source = &src;
        host.target = &dst;
        job.bands.rows = bandRows;
        job.bands.fetch = BandHost::deliver;
        job.bands.context = &host;
        const int result = ae->render(job, msg);
        host.take_back();
        return result;
    }

    TempDir dir;
    TiffErrorRecorder tiffErrors;
    std::unique_ptr<VelumAE> ae = std::make_unique<VelumAE>();
    RenderSettings settings;
    RenderStats stats;
    std::vector<uint8_t> depth;
    MessageHolder msg;
    long liveBefore = 0;
};

struct Case {
    const char* name;
    bool deep, colour, layer;
    int planes, alphaBokeh, top;
    int32_t edges = kEdgesClassic, nearEnd = kNearWhite;
};
const Case kCases[] = {
    {"8-bit grey, uniform", false, false, false, 3, 0, 0},
    {"16-bit colour, uniform", true, true, false, 3, 0, 0},
    {"8-bit colour, classic edges", false, true, true, 3, 0, 0},
    {"16-bit grey, classic edges", true, false, true, 3, 0, 0},
    {"8-bit grey, depth-ordered", false, false, true, 3, 0, 0, kEdgesDepthOrdered},
    {"16-bit colour, depth-ordered, black near", true, true, true, 3, 0, 0, kEdgesDepthOrdered, kNearBlack},
    {"8-bit 4 planes, alpha bokeh, depth-ordered, inner rows", false, true, true, 4, 1, 24, kEdgesDepthOrdered},
    {"16-bit 4 planes, classic edges, inner rows", true, false, true, 4, 0, 17},
};

void set_up_case(const Case& c, RenderSettings& s) {
    s.distanceLayerIndex = c.layer ? 1 : 0;
    s.alphaBokeh = c.alphaBokeh;
    s.edgeMode = c.edges;
    s.nearEnd = c.nearEnd;
    // 16-bit photon tables of many levels are slow to build: two levels there.
    s.quality = c.deep ? 3 : 1;
}

}  // namespace

TEST_F(BandedRendering, EveryBandHeightAndThreadCountGivesTheBytesOfTheWholeRender) {
    for (const Case& c : kCases) {
        use_shape(c.colour ? velum::testing::tinted_disc_shape(41, 255, 200, 120) : velum::testing::disc_shape(41));
        set_up_case(c, settings);
        const Picture src = scene(c.planes, c.deep);
        Picture whole(c.planes, c.deep);
        ASSERT_EQ(render(src, whole, 1, 0, c.top), 0) << c.name << ": " << msg.text;
        ASSERT_FALSE(whole == src) << c.name << ": nothing was blurred";
        ASSERT_EQ(stats.bands, 1) << c.name;
        // The margin of this job, from a render in one-row bands.
        Picture thin(c.planes, c.deep);
        ASSERT_EQ(render(src, thin, 1, 1, c.top), 0) << c.name << ": " << msg.text;
        EXPECT_TRUE(thin == whole) << c.name << " in bands of 1 row";
        const int margin = stats.marginRows;
        ASSERT_GT(margin, 0) << c.name;
        ASSERT_LT(margin, stats.height) << c.name << ": the margin would make one band of every band";
        // The margin, odd heights, heights that do not divide the region, more
        // than the region.
        const int region = stats.height;
        for (int threads : {1, 6})
            for (int rows : {margin, margin + 1, 7, 40, region - 1, 10000}) {
                Picture banded(c.planes, c.deep);
                ASSERT_EQ(render(src, banded, threads, rows, c.top), 0) << c.name << ": " << msg.text;
                EXPECT_TRUE(banded == whole) << c.name << ", bands of " << rows << " rows, " << threads << " threads";
                EXPECT_EQ(stats.bands, (region + std::min(rows, region) - 1) / std::min(rows, region)) << c.name;
            }
    }
}

TEST_F(BandedRendering, BandsHandedOverOneByOneReadAndWriteOnlyTheirRows) {
    for (const Case& c : kCases) {
        use_shape(c.colour ? velum::testing::tinted_disc_shape(41, 255, 200, 120) : velum::testing::disc_shape(41));
        set_up_case(c, settings);
        const Picture src = scene(c.planes, c.deep);
        Picture whole(c.planes, c.deep);
        ASSERT_EQ(render(src, whole, 4, 0, c.top), 0) << c.name << ": " << msg.text;
        for (int rows : {1, 9, 1000}) {
            BandHost host;
            Picture fed(c.planes, c.deep);
            ASSERT_EQ(render_fed(src, fed, host, rows, c.top), 0) << c.name << ": " << msg.text;
            EXPECT_TRUE(fed == whole) << c.name << ", bands of " << rows << " rows";
            // The bands follow each other down the region, each read with the
            // same margin where the region does not end first.
            ASSERT_FALSE(host.asked.empty());
            int next = host.asked.front().outTop;
            for (const BandRows& b : host.asked) {
                EXPECT_EQ(b.outTop, next) << c.name;
                EXPECT_LE(b.outBottom - b.outTop, rows) << c.name;
                EXPECT_LE(b.inTop, b.outTop);
                EXPECT_GE(b.inBottom, b.outBottom);
                EXPECT_LE(b.outTop - b.inTop, stats.marginRows);
                EXPECT_LE(b.inBottom - b.outBottom, stats.marginRows);
                next = b.outBottom;
            }
            EXPECT_EQ(next - host.asked.front().outTop, stats.height) << c.name;
        }
    }
}

TEST_F(BandedRendering, ChosenBandsFitTheSpaceGivenAndStillMatch) {
    use_shape(velum::testing::disc_shape(41));
    settings.distanceLayerIndex = 1;
    settings.edgeMode = kEdgesDepthOrdered;
    const Picture src = scene(3, false);
    Picture whole(3, false);
    ASSERT_EQ(render(src, whole, 3, 0), 0) << msg.text;
    struct Space {
        std::size_t bytes;
        bool oneBand;
    };
    // No limit: bands of at least several margins and a few megapixels, so this
    // small image is one band; a tight limit cuts it into bands of few rows, and
    // one too small for any band leaves bands of one row.
    const std::size_t plenty = std::numeric_limits<std::size_t>::max() / 2;
    for (const Space s : {Space{0, true}, Space{plenty, true}, Space{200000, false}, Space{1, false}}) {
        set_render_threads(3);
        Picture chosen(3, false);
        RenderJob job = job_for(src, chosen, 0);
        job.bands.rows = kChooseBandRows;
        job.bands.spaceBytes = s.bytes;
        job.bands.hostRowBytes = static_cast<std::size_t>(src.rowBytes()) * 2;
        ASSERT_EQ(ae->render(job, msg), 0) << msg.text;
        EXPECT_TRUE(chosen == whole) << s.bytes;
        EXPECT_EQ(stats.bands == 1, s.oneBand) << s.bytes << ": " << stats.bands << " bands";
        if (s.bytes == 1) {
            EXPECT_EQ(stats.bandRows, 1);
        }
    }
}

TEST_F(BandedRendering, AHostThatCannotDeliverABandStopsTheRender) {
    use_shape(velum::testing::disc_shape(41));
    settings.distanceLayerIndex = 1;
    const Picture src = scene(3, false);
    struct Failure {
        int band, error, result;
        const char* message;
    };
    const Failure failures[] = {
        {0, -108, 3, "[QV8.0] The host could not deliver the image rows (error -108)"},
        {2, -30100, 3, "[QV8.0] The host could not deliver the image rows (error -30100)"},
        {1, kBandCancelled, 2, ""},
    };
    for (const Failure& f : failures) {
        BandHost host;
        host.failAt = f.band;
        host.error = f.error;
        Picture dst(3, false);
        EXPECT_EQ(render_fed(src, dst, host, 20), f.result) << f.band;
        EXPECT_STREQ(msg.text, f.message);
        EXPECT_EQ(static_cast<int>(host.asked.size()), f.band);
    }
}

TEST_F(BandedRendering, ABandViewThatDoesNotFitTheImageIsRefused) {
    use_shape(velum::testing::disc_shape(41));
    const Picture src = scene(3, false);
    struct Broken {
        const char* name;
        void (*spoil)(BandView&);
    };
    const Broken cases[] = {
        {"no source", [](BandView& v) { v.data8 = nullptr; }},
        {"no target", [](BandView& v) { v.target = nullptr; }},
        {"short source rows", [](BandView& v) { v.rowBytes -= 1; }},
        {"short target rows", [](BandView& v) { v.targetRowBytes = 3; }},
        {"16-bit samples for an 8-bit job",
         [](BandView& v) {
             v.data16 = reinterpret_cast<const uint16_t*>(v.data8);
             v.data8 = nullptr;
         }},
    };
    for (const Broken& b : cases) {
        static const Broken* current;
        current = &b;
        BandHost host;
        Picture dst(3, false);
        RenderJob job = job_for(src, dst, 0);
        host.source = &src;
        host.target = &dst;
        job.bands.rows = 30;
        job.bands.context = &host;
        job.bands.fetch = [](void* context, const BandRows& rows, BandView& view) {
            const int r = BandHost::deliver(context, rows, view);
            current->spoil(view);
            return r;
        };
        EXPECT_EQ(ae->render(job, msg), 1) << b.name;
        EXPECT_STREQ(msg.text, "[QV8.0] Invalid image or settings for rendering") << b.name;
    }
}

TEST_F(BandedRendering, AFailedAllocationFailsAsInTheRenderInOnePieceAndWritesNothing) {
    use_shape(velum::testing::disc_shape(41));
    const Picture src = scene(3, false);
    for (bool layer : {false, true}) {
        settings.distanceLayerIndex = layer ? 1 : 0;
        settings.edgeMode = kEdgesDepthOrdered;
        // The buffers, taken before the first band, and the first pass's own.
        for (long nth = 1; nth <= 13; ++nth) {
            Picture whole(3, false), banded(3, false);
            int wholeResult, bandedResult;
            std::string wholeMessage;
            {
                ScopedAllocFailure fail(nth);
                wholeResult = render(src, whole, 2, 0);
                wholeMessage = msg.text;
            }
            {
                ScopedAllocFailure fail(nth);
                bandedResult = render(src, banded, 2, 11);
            }
            EXPECT_EQ(bandedResult, wholeResult) << layer << " " << nth;
            EXPECT_EQ(std::string(msg.text), wholeMessage) << layer << " " << nth;
            if (wholeResult != 0) {
                EXPECT_TRUE(banded == src) << layer << " " << nth;
            }
            EXPECT_EQ(live_allocations(), liveBefore) << layer << " " << nth;
        }
    }
}
