// The distance layer over the settings record: the selected layer, and the
// record's distance buffer allocated for it and read from it.
//
// Buffer layout after a read: (bottom - top) rows of distanceRowBytes, top row
// first, one raw sample per pixel (1 byte 0..255, or 2 bytes 0..32768).
#pragma once

struct ReadLayerDesc;

namespace velum {

// The layer descriptor selected by distanceLayerIndex, or null for "none" and
// for an index that names no entry of the current layer table.
const ReadLayerDesc* selected_distance_layer();

// Frees any old buffer and allocates one of max(2 * h * w, previewWidth *
// previewHeight) bytes for the selected layer. 0 ready; 6 no layer chosen or no
// memory (runStatus 6, statusText and an alert on allocation failure). Raises
// a suite failure when a layer is chosen and the host has no ChannelPorts suite.
int allocDistanceBuffer();

// Fills distanceBuffer from the selected layer and sets distanceBounds,
// distanceRowBytes and distanceSampleBytes; an unreadable or shallow channel
// leaves distanceRowBytes 0.
void readDistanceLayer();

}  // namespace velum
