// The engine object and the allocation hook: defaults, setters, leak check.
#include <gtest/gtest.h>

#include <utility>

#include <memory>

#include "engine/allocation.h"
#include "engine/qv_engine.h"

using namespace velum;

namespace {
std::unique_ptr<QVEngine> fresh() { return std::make_unique<QVEngine>(); }
}  // namespace

TEST(EngineObject, LoadDefaults) {
    auto e = fresh();
    EXPECT_EQ(e->diameter, 21.0);
    EXPECT_EQ(e->curveHardness, 1.5);
    EXPECT_EQ(e->toneLevels, 256);
    EXPECT_EQ(e->alphaScale, 1.0f);
    EXPECT_EQ(e->toneScale, 1.0);
    EXPECT_EQ(e->status, 0);
    EXPECT_EQ(e->message[0], '\0');
    EXPECT_EQ(e->progressProc, nullptr);
    EXPECT_EQ(e->leak_check(), 0);
    EXPECT_EQ(e->useSimd, cpu_has_vector_kernel() ? 1 : 0);
    // The module-wide instance is one object.
    EXPECT_EQ(&engine(), &engine());
}

TEST(EngineObject, PatternSize) {
    struct Case {
        double d;
        int micro;
        int edge;
    } cases[] = {
        {3.0, 1, 11}, {3.01, 1, 5}, {4.0, 1, 5}, {5.0, 0, 5}, {1.0, 0, 1},
        {1.5, 1, 7},  {2.0, 1, 9},  {2.0, 0, 3}, {20.0, 0, 21}, {20.5, 0, 21},
        {21.2, 0, 23},
    };
    auto e = fresh();
    for (const Case& c : cases) {
        e->useMicro = c.micro;
        EXPECT_EQ(e->pattern_size(c.d), c.edge) << "d=" << c.d << " micro=" << c.micro;
    }
}

TEST(EngineObject, SettersStoreAndSourceClearsPhotonTable) {
    auto e = fresh();
    float norm[4];
    float out[16];
    uint8_t mask[4];
    int32_t rows[2];
    uint8_t src8[16];
    uint8_t shape[27];
    e->photonTable[5] = out;
    e->photonTable[65535] = out;
    e->set_weights(0.3f, norm);
    e->set_mask(mask, 2, rows);
    e->set_layer(7.5, 1.2, 1.0);
    e->set_source(2, 2, src8, 8, nullptr, 8, 256);
    e->set_shape(3, 3, 3, shape, 9);
    e->set_output(out, 8);
    EXPECT_EQ(e->alphaScale, 0.3f);
    EXPECT_EQ(e->normBuf, norm);
    EXPECT_EQ(e->mask, mask);
    EXPECT_EQ(e->maskStride, 2);
    EXPECT_EQ(e->rowActive, rows);
    EXPECT_EQ(e->diameter, 7.5);
    EXPECT_EQ(e->curveHardness, 1.2);
    EXPECT_EQ(e->width, 2);
    EXPECT_EQ(e->src8RowBytes, 8);
    EXPECT_EQ(e->src16, nullptr);
    EXPECT_EQ(e->planes, 3);
    EXPECT_EQ(e->shapeRowBytes, 9);
    EXPECT_EQ(e->outBuf, out);
    EXPECT_EQ(e->outStride, 8);
    for (const float* p : e->photonTable) ASSERT_EQ(p, nullptr);
    e->reset_layer();
    EXPECT_EQ(e->diameter, 21.0);
}

TEST(EngineObject, SetOptionsHonoursProcessor) {
    auto e = fresh();
    e->set_options(0, 1);
    EXPECT_EQ(e->useSimd, 0);
    EXPECT_EQ(e->useMicro, 1);
    e->set_options(1, 0);
    EXPECT_EQ(e->useSimd, cpu_has_vector_kernel() ? 1 : 0);
    EXPECT_EQ(e->useMicro, 0);
}

TEST(EngineObject, LeakCheckReportsBuffersInOrder) {
    auto e = fresh();
    const long live = live_allocations();
    e->patternRowLast = try_alloc<int32_t>(4);
    EXPECT_EQ(e->leak_check(), 9);
    e->patternRowFirst = try_alloc<int32_t>(4);
    EXPECT_EQ(e->leak_check(), 8);
    e->Pattern = try_alloc<uint8_t>(4);
    EXPECT_EQ(e->leak_check(), 7);
    e->Diff_Photon = try_alloc<float>(4);
    EXPECT_EQ(e->leak_check(), 5);
    e->m_mapzp[269] = try_alloc<float>(4);
    EXPECT_EQ(e->leak_check(), 4);
    e->newPattern = try_alloc<uint8_t>(4);
    e->planeSlot[0] = e->planeSlot[3] = e->newPattern;
    EXPECT_EQ(e->leak_check(), 3);
    e->Src_Data_sh = try_alloc<uint16_t>(4);
    EXPECT_EQ(e->leak_check(), 1);

    e->release_photon();
    EXPECT_EQ(e->Diff_Photon, nullptr);
    e->release_pass_buffers();
    for (const uint8_t* p : e->planeSlot) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(e->leak_check(), 4);
    e->release_slots();
    EXPECT_EQ(e->leak_check(), 0);
    EXPECT_EQ(live_allocations(), live);
    // Releasing twice, and release_all on an empty engine, do nothing.
    e->release_all();
    e->release_all();
    EXPECT_EQ(e->leak_check(), 0);
    EXPECT_EQ(live_allocations(), live);
}

TEST(AllocationHook, FailsTheArmedAllocationOnly) {
    for (bool by_exception : {false, true}) {
        ScopedAllocFailure guard(2, by_exception);
        int* first = try_alloc<int>(8);
        int* second = try_alloc<int>(8);
        int* third = try_alloc<int>(8);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(third, nullptr);
        release(first);
        release(third);
        EXPECT_EQ(first, nullptr);
    }
    // A size that overflows is refused, not wrapped.
    EXPECT_EQ(try_alloc<double>(static_cast<std::size_t>(-1) / 4), nullptr);
}

// A HeapBuffer frees what it holds exactly once, whichever way it lets go.
TEST(AllocationHook, HeapBufferFreesOnReplaceResetMoveAndScopeExit) {
    const long before = live_allocations();
    {
        HeapBuffer<float> a;
        EXPECT_EQ(a, nullptr);
        ASSERT_TRUE(a.allocate(16));
        ASSERT_TRUE(a.allocate(32));  // the first block is freed, not leaked
        EXPECT_EQ(live_allocations(), before + 1);
        HeapBuffer<float> b(std::move(a));
        EXPECT_EQ(a, nullptr);
        EXPECT_NE(b, nullptr);
        HeapBuffer<float> c;
        ASSERT_TRUE(c.allocate(8));
        c = std::move(b);  // c's own block goes back, b's comes over
        EXPECT_EQ(live_allocations(), before + 1);
        c.reset(try_alloc<float>(4));
        EXPECT_EQ(live_allocations(), before + 1);
        {
            ScopedAllocFailure fail(1);
            EXPECT_FALSE(c.allocate(4));  // refused: nothing held, nothing leaked
        }
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(live_allocations(), before);
        ASSERT_TRUE(a.allocate(4));
        release(a);
        EXPECT_EQ(a, nullptr);
        ASSERT_TRUE(b.allocate(4));
    }
    EXPECT_EQ(live_allocations(), before);
}
