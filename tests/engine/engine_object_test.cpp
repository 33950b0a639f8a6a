#include <gtest/gtest.h>

#include "engine/allocation.h"
#include "engine/qv_engine.h"

using namespace velum;

TEST(EngineObject, LoadDefaults) {
    QVEngine e;
    EXPECT_EQ(e.diameter, 21.0);
    EXPECT_EQ(e.curveHardness, 1.5);
    EXPECT_EQ(e.toneLevels, 256);
    EXPECT_EQ(e.alphaScale, 1.0f);
    EXPECT_EQ(e.toneScale, 1.0);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.leak_check(), 0);
    EXPECT_EQ(e.useSimd, cpu_has_vector_kernel() ? 1 : 0);
}
