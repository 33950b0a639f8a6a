// Bands handed to the file in order, with workers that join late: every band
// is prepared and committed once, in order, on a worker that exists; late
// workers take part only once their gate opens, and none of them when it
// refuses.
#include "host/image_files/ordered_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velum::host::files;

TEST(OrderedBands, LateWorkersTakeOnlyTheBandsLeftOnceTheirGateOpens) {
    struct Case {
        int threads, late, bands;
        bool opens;
    };
    const Case cases[] = {{1, 0, 5, true}, {2, 3, 40, true}, {3, 4, 200, false}, {1, 6, 1, true}, {4, 2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.late) + " late, " +
                     std::to_string(c.bands) + " bands, gate " + (c.opens ? "opens" : "refuses"));
        std::atomic<bool> open{c.bands == 0};
        std::atomic<int> prepared{0}, asked{0};
        std::mutex m;
        std::vector<int> committed, workers;
        const bool ok = run_bands_in_order(
            c.threads, c.bands,
            [&](int, int worker) {
                // The first half of the bands is done before the late ones may join.
                if (prepared.fetch_add(1) + 1 >= c.bands / 2) open = true;
                const std::lock_guard<std::mutex> lock(m);
                workers.push_back(worker);
                return true;
            },
            [&](int band, int) {
                committed.push_back(band);
                return true;
            },
            c.late,
            [&](int worker) {
                // Each late worker asks once, under its own number.
                EXPECT_GE(worker, c.threads);
                EXPECT_LT(worker, c.threads + c.late);
                ++asked;
                while (c.opens && !open) std::this_thread::yield();
                return c.opens;
            });
        EXPECT_TRUE(ok);
        EXPECT_EQ(asked.load(), c.late);
        std::vector<int> order(static_cast<std::size_t>(c.bands));
        for (int i = 0; i < c.bands; ++i) order[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(committed, order);
        for (int w : workers) {
            EXPECT_GE(w, 0);
            EXPECT_LT(w, c.opens ? c.threads + c.late : c.threads);
        }
    }
}

TEST(OrderedBands, AFailedBandStopsTheRestWithLateWorkersWaiting) {
    std::vector<int> committed;
    const bool ok = run_bands_in_order(
        2, 30, [](int band, int) { return band != 7; },
        [&](int band, int) {
            committed.push_back(band);
            return true;
        },
        3, [](int) { return true; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(committed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}
