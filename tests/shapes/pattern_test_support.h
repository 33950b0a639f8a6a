// Shared set-up for the pattern pipeline tests: an engine on the heap whose owned
// buffers are all given back at the end of every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/allocation.h"
#include "engine/qv_engine.h"

namespace velum::testing {

class EngineTest : public ::testing::Test {
protected:
    std::unique_ptr<QVEngine> e = std::make_unique<QVEngine>();
    long liveBefore = live_allocations();

    void TearDown() override {
        e->release_all();
        EXPECT_EQ(e->leak_check(), 0);
        EXPECT_EQ(live_allocations(), liveBefore) << "an owned buffer was lost";
    }

    // Installs slot i: `planes` planes of w x h floats, given plane after plane.
    void put_slot(int i, int w, int h, const std::vector<float>& values) {
        release(e->m_mapzp[i]);
        e->m_mapzp[i] = try_alloc<float>(values.size());
        ASSERT_NE(e->m_mapzp[i], nullptr);
        std::copy(values.begin(), values.end(), e->m_mapzp[i]);
        e->slotCapacity[i] = values.size();
        e->slotWidth[i] = w;
        e->slotHeight[i] = h;
    }

    // Installs a packed pattern: interleaved bytes, `planes` per pixel.
    void put_pattern(int w, int h, int planes, const std::vector<uint8_t>& bytes) {
        release(e->Pattern);
        e->Pattern = try_alloc<uint8_t>(bytes.size());
        ASSERT_NE(e->Pattern, nullptr);
        std::copy(bytes.begin(), bytes.end(), e->Pattern);
        e->shapeWidth = w;
        e->shapeHeight = h;
        e->planes = planes;
    }

    std::vector<float> slot_plane(int i, int k) const {
        const std::size_t n = static_cast<std::size_t>(e->slotWidth[i]) * e->slotHeight[i];
        const float* p = e->m_mapzp[i] + k * n;
        return {p, p + n};
    }
};

// Deterministic bytes for shapes with texture: about a quarter of them zero.
inline std::vector<uint8_t> noise_bytes(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 24;
        b = r < 64 ? 0 : static_cast<uint8_t>(r);
    }
    return out;
}

}  // namespace velum::testing
