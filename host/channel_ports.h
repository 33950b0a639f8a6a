// The ChannelPorts suite: a plug-in reads the document's channels (the image's
// colour planes, each distance layer) through ports, whole or scaled down, at
// its own depth. Ports here only read.
#pragma once

#include <cstdint>

#include "host/suite_registry.h"

// One channel of a layer's pixels, as a port reads it.
struct ChannelPortOpaque {
    const uint8_t* data8 = nullptr;
    const uint16_t* data16 = nullptr;
    int width = 0, height = 0;
    int depth = 8;
    int stride = 1;  // samples from one pixel to the next
    int offset = 0;  // sample of the channel within a pixel
    bool readable = true;
};

namespace velum::host {

void register_channel_ports(SuiteRegistry& registry);

}  // namespace velum::host
