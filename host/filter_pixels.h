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
#include <utility>
#include <vector>

#include "host/document.h"
#include "host/final_rows.h"
#include "hostapi/plugin_api.h"

namespace velum::host {

// The rectangles a plug-in asked for, in document coordinates.
struct RequestedRects {
    VRect in, out, mask;
};

class FilterPixels {
public:
    // Rows of the output shown as they become final, for a writer behind the
    // render (null: none). Rows above the filter rectangle are final from the
    // start; a store that spans the rectangle's width from the mark on moves the
    // mark to its bottom, or to the top of the next output asked for where that
    // comes first; the rows below are final once the run succeeds. A delivery
    // or store that reaches above the mark abandons them. Set before begin.
    void watch(FinalRows* rows) { final_ = rows; }
    // The document's 16-bit pixels before commit, kept by it instead of
    // dropped (for a writer still reading them, and the file values they give
    // back); empty when no run since begin has committed, or none is kept.
    void keep_replaced(bool keep) { keepReplaced_ = keep; }
    std::vector<uint16_t> take_replaced16() { return std::move(replaced16_); }
    // Storage for the next begin's 16-bit output, used where it holds as many
    // samples as the document: a camera-size buffer's pages cost about as
    // much to take as to fill, and a caller may have one it no longer needs.
    void lend_storage16(std::vector<uint16_t> storage) { work16_ = std::move(storage); }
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
    // The rows a plug-in is about to write, has written, and the output it asks
    // for next, against the mark.
    void before_writing(const VRect& rect);
    void written(const VRect& rect);
    void next_output(const VRect& rect);

    const Document* doc_ = nullptr;
    std::vector<uint8_t> work8_;  // the output, laid out as the document
    std::vector<uint16_t> work16_;
    std::vector<uint16_t> replaced16_;
    bool keepReplaced_ = false;
    std::vector<uint8_t> in_, out_, mask_;  // requests for some of the planes
    bool outInPlace_ = false;               // outData points into work
    VRect outDelivered_{};                  // the output's rectangle and row bytes as delivered
    int32 outRowBytes_ = 0;
    FinalRows* final_ = nullptr;
    VRect stored_{};  // stored from the mark on, final once the next request leaves it behind
};

}  // namespace velum::host
