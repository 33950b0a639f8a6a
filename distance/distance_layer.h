// The distance layer: the document layer whose first composite channel gives
// every pixel's distance, read into the plug-in's distance buffer.
//
// Buffer layout after a read: (bottom - top) rows of rowBytes, top row first,
// one raw sample per pixel (1 byte 0..255, or 2 bytes 0..32768). The buffer and
// its description live where the plug-in keeps them (its settings record):
// these functions work on references to them, and reach the host's pixels
// through the channel ports they are handed.
#pragma once

#include <cstdint>

#include "distance/distance_file.h"
#include "hostapi/host_suites.h"
#include "hostapi/plugin_api.h"

namespace velum {

// The plug-in's distance buffer and what the last read found.
struct DistanceBufferRef {
    uint8_t*& data;
    int64_t& bytes;        // size of data
    int32_t (&bounds)[4];  // top, left, bottom, right of the samples read
    int32_t& rowBytes;     // 0 when nothing could be read
    int32_t& sampleBytes;
};

// Where the distance comes from: a source the module holds (own), else the
// layer's first composite channel through the host's channel ports. ports()
// gives the suite; it raises when the host has none.
struct DistanceSource {
    const ReadLayerDesc* layer = nullptr;
    const DistanceImage* own = nullptr;
    const PSChannelPortsSuite1* (*ports)() = nullptr;
};

// Frees any old buffer and allocates max(2 * h * w, minBytes) bytes for the
// source's bounds. False when none could be had (buffer null).
bool allocate_distance_buffer(const DistanceSource& source, int64_t minBytes, DistanceBufferRef buffer);

// Fills the buffer from the source and sets its bounds, rowBytes and
// sampleBytes; an unreadable or shallow channel leaves rowBytes 0. Returns
// false when the host failed to copy the pixels it said it could read.
bool read_distance_source(const DistanceSource& source, DistanceBufferRef buffer);

}  // namespace velum
