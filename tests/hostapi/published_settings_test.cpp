// What the module publishes to hosts agrees with what it keeps: the edge
// settings at the end of its record, their values and its environment names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "engine/depth_compositing.h"
#include "engine/render_stats.h"
#include "engine/thread_pool.h"
#include "entry/parameter_block.h"
#include "hostapi/velumbrant_host_settings.h"

namespace {

namespace pub = velum::published;
using velum::ParameterBlock;

static_assert(pub::kEdgeTailBytes == velum::kEdgeSettingsBytes);
static_assert(offsetof(ParameterBlock, settingsMarker) == sizeof(ParameterBlock) - pub::kEdgeTailBytes + pub::kEdgeTailMarkerAt);
static_assert(offsetof(ParameterBlock, edgeMode) == sizeof(ParameterBlock) - pub::kEdgeTailBytes + pub::kEdgeTailEdgesAt);
static_assert(offsetof(ParameterBlock, nearEnd) == sizeof(ParameterBlock) - pub::kEdgeTailBytes + pub::kEdgeTailNearEndAt);
static_assert(pub::kEdgeTailMarker == velum::kSettingsMarker);
static_assert(pub::kEdgesClassic == velum::kEdgesClassic && pub::kEdgesDepthOrdered == velum::kEdgesDepthOrdered);
static_assert(pub::kNearWhite == velum::kNearWhite && pub::kNearBlack == velum::kNearBlack);

TEST(PublishedSettings, TheDefaultRecordEndsWithTheMarkedEdgeSettings) {
    ParameterBlock pb{};
    velum::load_parameter_defaults(pb);
    const auto* tail = reinterpret_cast<const unsigned char*>(&pb) + sizeof pb - pub::kEdgeTailBytes;
    int32_t marker = 0, edges = -1, nearEnd = -1;
    std::memcpy(&marker, tail + pub::kEdgeTailMarkerAt, 4);
    std::memcpy(&edges, tail + pub::kEdgeTailEdgesAt, 4);
    std::memcpy(&nearEnd, tail + pub::kEdgeTailNearEndAt, 4);
    EXPECT_EQ(marker, pub::kEdgeTailMarker);
    EXPECT_EQ(edges, pub::kEdgesDepthOrdered);
    EXPECT_EQ(nearEnd, pub::kNearWhite);
    EXPECT_STREQ(pub::kThreadsVariable, velum::kThreadsVariable);
    EXPECT_STREQ(pub::kStatsVariable, velum::kStatsVariable);
}

}  // namespace
