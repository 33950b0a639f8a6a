// Requests for every plane share the document's layout and are pointed at in
// place; requests for some of the planes are gathered into buffers of their
// own and their output scattered back.
#include "host/filter_pixels.h"

#include <algorithm>
#include <cstring>

#include "host/image_files/codec.h"
#include "host/image_files/ordered_bands.h"

namespace velum::host {

namespace {

constexpr unsigned kHostWhite16 = 32768;  // the top of the host's 16-bit scale

bool rect_empty(const VRect& r) { return r.bottom <= r.top || r.right <= r.left; }

bool rect_inside(const VRect& r, int w, int h) {
    return r.top >= 0 && r.left >= 0 && r.bottom <= h && r.right <= w && r.top <= r.bottom && r.left <= r.right;
}

enum class Fit { empty, allPlanes, somePlanes, outside };

Fit fit(const Document& doc, const VRect& rect, int lo, int hi) {
    if (rect_empty(rect)) return Fit::empty;
    if (!rect_inside(rect, doc.width, doc.height) || lo < 0 || hi >= doc.planes || lo > hi) return Fit::outside;
    return lo == 0 && hi + 1 == doc.planes ? Fit::allPlanes : Fit::somePlanes;
}

int sample_bytes(const Document& doc) { return doc.depth == 16 ? 2 : 1; }

// The first sample of pixel (x, y) in an image laid out as doc.
size_t at(const Document& doc, int x, int y) {
    return (size_t(y) * size_t(doc.width) + size_t(x)) * size_t(doc.planes);
}

// Planes lo .. lo + n - 1 of rect, from pixels laid out as doc into rows of
// rowBytes in buf.
template <class T>
void gather(const std::vector<T>& pixels, const Document& doc, const VRect& rect, int lo, int n,
            std::vector<uint8_t>& buf, int32 rowBytes) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    for (int y = 0; y < h; ++y) {
        const T* from = &pixels[at(doc, rect.left, rect.top + y) + size_t(lo)];
        uint8_t* to = &buf[size_t(y) * size_t(rowBytes)];
        for (int x = 0; x < w; ++x)
            std::memcpy(to + size_t(x) * n * sizeof(T), from + size_t(x) * doc.planes, n * sizeof(T));
    }
}

// The reverse: rows of rowBytes in buf into planes lo .. lo + n - 1 of rect.
template <class T>
void scatter(const std::vector<uint8_t>& buf, int32 rowBytes, const Document& doc, const VRect& rect, int lo,
             int n, std::vector<T>& pixels) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    for (int y = 0; y < h; ++y) {
        T* to = &pixels[at(doc, rect.left, rect.top + y) + size_t(lo)];
        const uint8_t* from = &buf[size_t(y) * size_t(rowBytes)];
        for (int x = 0; x < w; ++x)
            std::memcpy(to + size_t(x) * doc.planes, from + size_t(x) * n * sizeof(T), n * sizeof(T));
    }
}

// A plug-in may write values above the host's scale; they are taken as white.
// Every plane of a row is one run of samples, clamped in one loop; a band of a
// camera-size image on several threads, while the plug-in waits for it.
void clamp_to_host_scale(std::vector<uint16_t>& pixels, const Document& doc, const VRect& rect, int lo, int n) {
    const size_t w = size_t(rect.right - rect.left), planes = size_t(doc.planes);
    auto clamp_row = [&](int y) {
        uint16_t* row = &pixels[at(doc, rect.left, y)];
        if (n == doc.planes) {
            for (size_t i = 0; i < w * planes; ++i) row[i] = std::min<uint16_t>(row[i], kHostWhite16);
            return;
        }
        for (size_t x = 0; x < w; ++x)
            for (int c = lo; c < lo + n; ++c) {
                uint16_t& v = row[x * planes + size_t(c)];
                v = std::min<uint16_t>(v, kHostWhite16);
            }
    };
    constexpr size_t kPieceSamples = size_t(1) << 20;
    const int rows = rect.bottom - rect.top;
    const int piece = int(std::clamp<size_t>(kPieceSamples / std::max<size_t>(w * planes, 1), 1, size_t(std::max(rows, 1))));
    const int pieces = rows > 0 ? (rows + piece - 1) / piece : 0;
    files::for_each_item(files::band_threads(0, pieces), pieces, [&](int p, int) {
        for (int y = rect.top + p * piece, end = std::min(rect.bottom, y + piece); y < end; ++y) clamp_row(y);
    });
}

enum class Placed { none, inPlace, buffer, refused };

// Points data at a request's pixels: nowhere for an empty rectangle, into
// pixels for every plane (in the document's layout, so the row bytes are the
// document's), or at buf, gathered, for some of the planes. The plug-in writes
// only outData, so the document's own rows serve as inData.
template <class T>
Placed place(const Document& doc, const std::vector<T>& pixels, const VRect& rect, int lo, int hi,
             std::vector<uint8_t>& buf, void*& data, int32& rowBytes) {
    switch (fit(doc, rect, lo, hi)) {
    case Fit::empty:
        data = nullptr;
        rowBytes = 0;
        return Placed::none;
    case Fit::outside: return Placed::refused;
    case Fit::allPlanes:
        data = const_cast<T*>(&pixels[at(doc, rect.left, rect.top)]);
        rowBytes = doc.width * doc.planes * int32(sizeof(T));
        return Placed::inPlace;
    case Fit::somePlanes: break;
    }
    const int n = hi - lo + 1;
    rowBytes = (rect.right - rect.left) * n * int32(sizeof(T));
    buf.assign(size_t(rowBytes) * size_t(rect.bottom - rect.top), 0);
    gather(pixels, doc, rect, lo, n, buf, rowBytes);
    data = buf.data();
    return Placed::buffer;
}

}  // namespace

void FilterPixels::begin(const Document& doc) {
    doc_ = &doc;
    replaced16_ = {};
    // A camera-size image copied on one core is a tenth of a second before the run.
    files::copy_image_buffer(doc.pixels8, work8_);
    files::copy_image_buffer(doc.pixels16, work16_);
    in_.clear();
    out_.clear();
    mask_.clear();
    outInPlace_ = false;
    outRowBytes_ = 0;
    stored_ = VRect{};
    // The buffers keep their place until commit hands them to the document.
    if (final_) final_->open(work8_.data(), work16_.data(), doc.height, doc.filter_rect().top);
}

void FilterPixels::before_writing(const VRect& rect) {
    if (final_ && !rect_empty(rect) && rect.top < final_->mark() && !final_->abandoned()) final_->abandon();
}

// A plug-in that bands through advanceState hands back the rectangle it was
// given before it asks for its first band, written or not: stored rows are
// final only once the next request for output leaves them behind.
void FilterPixels::written(const VRect& rect) {
    stored_ = VRect{};
    if (!final_ || rect_empty(rect)) return;
    const VRect filter = doc_->filter_rect();
    if (rect.left <= filter.left && rect.right >= filter.right && rect.top == final_->mark()) stored_ = rect;
}

void FilterPixels::next_output(const VRect& rect) {
    if (!final_ || rect_empty(stored_)) return;
    final_->advance(rect_empty(rect) ? stored_.bottom : std::min(stored_.bottom, rect.top));
    stored_ = VRect{};
}

bool FilterPixels::deliver(FilterRecord& r, const RequestedRects& asked, std::string& error) {
    if (!place_input(r, asked.in, error) || !place_output(r, asked.out, error) || !place_mask(r, asked.mask, error))
        return false;
    // One tile, planes interleaved: a column is a pixel of every requested plane.
    const int bytes = sample_bytes(*doc_);
    r.inColumnBytes = (r.inHiPlane - r.inLoPlane + 1) * bytes;
    r.inPlaneBytes = bytes;
    r.outColumnBytes = (r.outHiPlane - r.outLoPlane + 1) * bytes;
    r.outPlaneBytes = bytes;
    return true;
}

bool FilterPixels::place_input(FilterRecord& r, const VRect& rect, std::string& error) {
    const Document& doc = *doc_;
    const Placed p = doc.depth == 16 ? place(doc, doc.pixels16, rect, r.inLoPlane, r.inHiPlane, in_, r.inData,
                                             r.inRowBytes)
                                     : place(doc, doc.pixels8, rect, r.inLoPlane, r.inHiPlane, in_, r.inData,
                                             r.inRowBytes);
    if (p != Placed::refused) return true;
    error = "the plug-in asked for pixels outside the image";
    return false;
}

bool FilterPixels::place_output(FilterRecord& r, const VRect& rect, std::string& error) {
    const Document& doc = *doc_;
    next_output(rect);
    if (fit(doc, rect, r.outLoPlane, r.outHiPlane) == Fit::allPlanes) before_writing(rect);
    const Placed p = doc.depth == 16 ? place(doc, work16_, rect, r.outLoPlane, r.outHiPlane, out_, r.outData,
                                             r.outRowBytes)
                                     : place(doc, work8_, rect, r.outLoPlane, r.outHiPlane, out_, r.outData,
                                             r.outRowBytes);
    outInPlace_ = p == Placed::inPlace;
    outDelivered_ = rect;
    outRowBytes_ = r.outRowBytes;
    if (p != Placed::refused) return true;
    error = "the plug-in asked for pixels outside the image";
    return false;
}

// The selection is a rectangle, so every pixel of the mask inside it is selected.
bool FilterPixels::place_mask(FilterRecord& r, const VRect& rect, std::string& error) {
    const Document& doc = *doc_;
    r.maskData = nullptr;
    r.maskRowBytes = 0;
    if (!r.haveMask || rect_empty(rect) || !doc.selection) return true;
    if (!rect_inside(rect, doc.width, doc.height)) {
        error = "the plug-in asked for a mask outside the image";
        return false;
    }
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    mask_.assign(size_t(w) * size_t(h), 0);
    const VRect& sel = *doc.selection;
    for (int y = 0; y < h; ++y) {
        const int dy = rect.top + y;
        if (dy < sel.top || dy >= sel.bottom) continue;
        const int from = std::clamp(sel.left - rect.left, 0, w), to = std::clamp(sel.right - rect.left, from, w);
        std::fill(mask_.begin() + ptrdiff_t(size_t(y) * w + from), mask_.begin() + ptrdiff_t(size_t(y) * w + to), 255);
    }
    r.maskData = mask_.data();
    r.maskRowBytes = w;
    return true;
}

bool FilterPixels::store(const FilterRecord& r, const VRect& outRect, std::string& error) {
    const Document& doc = *doc_;
    if (rect_empty(outRect) || !r.outData) return true;
    if (!rect_inside(outRect, doc.width, doc.height) || r.outLoPlane < 0 || r.outHiPlane >= doc.planes) {
        error = "the plug-in returned pixels outside the image";
        return false;
    }
    const int n = r.outHiPlane - r.outLoPlane + 1, w = outRect.right - outRect.left,
              h = outRect.bottom - outRect.top;
    if (outInPlace_) {
        if (r.outRowBytes != outRowBytes_) {
            error = "the plug-in changed the output buffer";
            return false;
        }
        // The plug-in wrote into the rows it was given.
        if (doc.depth == 16) clamp_to_host_scale(work16_, doc, outDelivered_, 0, doc.planes);
        written(outDelivered_);
        return true;
    }
    if (out_.size() < size_t(r.outRowBytes) * size_t(h) || r.outRowBytes < w * n * sample_bytes(doc)) {
        error = "the plug-in changed the output buffer";
        return false;
    }
    before_writing(outRect);
    if (doc.depth == 16) {
        scatter(out_, r.outRowBytes, doc, outRect, r.outLoPlane, n, work16_);
        clamp_to_host_scale(work16_, doc, outRect, r.outLoPlane, n);
    } else {
        scatter(out_, r.outRowBytes, doc, outRect, r.outLoPlane, n, work8_);
    }
    // Rows of some planes only are not final: the others may still come.
    if (n == doc.planes) written(outRect);
    return true;
}

void FilterPixels::commit(Document& doc) {
    doc.pixels8 = std::move(work8_);
    if (keepReplaced_) replaced16_ = std::move(doc.pixels16);
    doc.pixels16 = std::move(work16_);
    stored_ = VRect{};
    if (final_) final_->complete();
}

}  // namespace velum::host
