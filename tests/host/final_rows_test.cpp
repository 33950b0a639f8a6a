// The mark of the output rows a writer may read while the run goes on: where
// deliveries and stores move it, where they abandon it, and the waits of the
// readers on the other side.
#include "host/final_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/filter_pixels.h"

namespace {

using velum::host::Document;
using velum::host::FilterPixels;
using velum::host::FinalRows;
using velum::host::RequestedRects;

Document make_document(int width, int height, int planes) {
    Document d;
    d.width = width;
    d.height = height;
    d.planes = planes;
    d.pixels8.assign(size_t(width) * height * planes, 9);
    return d;
}

// One exchange of a run: deliver `out` (of planes lo..hi), then store it.
struct Step {
    VRect out;
    int lo, hi;
    int markAfterDelivery, markAfterStore;
};

TEST(FinalRowsOfARun, StoresFromTheMarkOnMoveItOnceTheNextRequestLeavesThemBehind) {
    struct Case {
        const char* what;
        std::optional<VRect> selection;
        int startMark;
        std::vector<Step> steps;
        bool abandoned;
    };
    const VRect whole{0, 0, 30, 10};
    const Case cases[] = {
        {"the whole area handed back, then bands", std::nullopt, 0,
         {{whole, 0, 2, 0, 0}, {{0, 0, 10, 10}, 0, 2, 0, 0}, {{10, 0, 20, 10}, 0, 2, 10, 10},
          {{20, 0, 30, 10}, 0, 2, 20, 20}},
         false},
        {"a selection: the rows above it are final from the start", VRect{5, 2, 25, 8}, 5,
         {{{5, 2, 15, 8}, 0, 2, 5, 5}, {{15, 2, 25, 8}, 0, 2, 15, 15}},
         false},
        {"narrower than the area, or some planes: nothing moves", std::nullopt, 0,
         {{{0, 0, 10, 6}, 0, 2, 0, 0}, {{0, 0, 10, 10}, 1, 1, 0, 0}, {{10, 0, 20, 10}, 0, 2, 0, 0}},
         false},
        {"a band that overlaps the one before: up to its top", std::nullopt, 0,
         {{{0, 0, 10, 10}, 0, 2, 0, 0}, {{6, 0, 16, 10}, 0, 2, 6, 6}, {{16, 0, 30, 10}, 0, 2, 16, 16}},
         false},
        {"back above the mark", std::nullopt, 0,
         {{{0, 0, 10, 10}, 0, 2, 0, 0}, {{10, 0, 20, 10}, 0, 2, 10, 10}, {{4, 0, 12, 10}, 0, 2, 10, 10}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = make_document(10, 30, 3);
        doc.selection = c.selection;
        FinalRows rows;
        FilterPixels pixels;
        pixels.watch(&rows);
        pixels.begin(doc);
        EXPECT_EQ(rows.mark(), c.startMark);
        std::string error;
        for (const Step& s : c.steps) {
            FilterRecord r{};
            r.inLoPlane = r.outLoPlane = static_cast<int16>(s.lo);
            r.inHiPlane = r.outHiPlane = static_cast<int16>(s.hi);
            ASSERT_TRUE(pixels.deliver(r, RequestedRects{s.out, s.out, {}}, error)) << error;
            EXPECT_EQ(rows.mark(), s.markAfterDelivery);
            ASSERT_TRUE(pixels.store(r, s.out, error)) << error;
            EXPECT_EQ(rows.mark(), s.markAfterStore);
        }
        EXPECT_EQ(rows.abandoned(), c.abandoned);
        pixels.commit(doc);
        EXPECT_EQ(rows.mark(), 30);
        // The rows the writer reads are the document's now.
        EXPECT_EQ(rows.pixels8(), doc.pixels8.data());
    }
}

TEST(FinalRowsOfARun, ReadersWaitForTheirRowsAndAnAbandonWaitsForTheReaders) {
    std::vector<uint8_t> pixels(100);
    FinalRows rows;
    std::atomic<int> got{-1};
    std::thread early([&] { got = rows.acquire(1) ? 1 : 0; });  // before the run opens
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got, -1);
    rows.open(pixels.data(), nullptr, 10, 0);
    rows.advance(1);
    early.join();
    EXPECT_EQ(got, 1);
    rows.release();

    std::atomic<int> late{-1};
    std::thread waiting([&] { late = rows.acquire(8) ? 1 : 0; });
    rows.advance(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(late, -1);

    // A reader that holds its rows keeps the abandon waiting until it lets go.
    ASSERT_TRUE(rows.acquire(5));
    std::atomic<bool> gone{false};
    std::thread abandoning([&] {
        rows.abandon();
        gone = true;
    });
    waiting.join();
    EXPECT_EQ(late, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(gone);
    rows.release();
    abandoning.join();
    EXPECT_TRUE(gone);
    EXPECT_FALSE(rows.acquire(1));
}

}  // namespace
