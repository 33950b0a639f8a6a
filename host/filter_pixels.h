// The pixels a filter exchanges with the host during a run: inData, outData
// and maskData for the rectangles it asks for, and its output, kept apart from
// the document until the whole run succeeds.
//
// The document is held once. Where a request takes every plane, inData points
// into the document's own rows and outData into the output's rows (the row
// bytes are then the document's); only a request for some of the planes gets
// buffers of its own. The output starts as a copy of the document's pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/document.h"
#include "hostapi/plugin_api.h"

namespace velum::host {

// The rectangles a plug-in asked for, in document coordinates.
struct RequestedRects {
    VRect in, out, mask;
};

class FilterPixels {
public:
    // Starts a run on doc, which must stay unchanged until commit.
    void begin(const Document& doc);
    // Points the record's inData, outData and maskData (with their row, column
    // and plane bytes) at the rectangles asked for; false with a message when
    // one lies outside the image.
    bool deliver(FilterRecord& r, const RequestedRects& asked, std::string& error);
    // Takes in the output the plug-in wrote into outRect.
    bool store(const FilterRecord& r, const VRect& outRect, std::string& error);
    // The output rectangle last delivered.
    const VRect& delivered_out() const { return outDelivered_; }
    // Hands the output to the document as its pixels (the run succeeded).
    void commit(Document& doc);

private:
    bool place_input(FilterRecord& r, const VRect& rect, std::string& error);
    bool place_output(FilterRecord& r, const VRect& rect, std::string& error);
    bool place_mask(FilterRecord& r, const VRect& rect, std::string& error);

    const Document* doc_ = nullptr;
    std::vector<uint8_t> work8_;  // the output, laid out as the document
    std::vector<uint16_t> work16_;
    std::vector<uint8_t> in_, out_, mask_;  // requests for some of the planes
    bool outInPlace_ = false;               // outData points into work
    VRect outDelivered_{};                  // the output's rectangle and row bytes as delivered
    int32 outRowBytes_ = 0;
};

}  // namespace velum::host
