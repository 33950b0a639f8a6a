// The filter record's rectangles and points, read from and requested in its
// 32-bit fields where the host has big documents.
#include "entry/record_geometry.h"

#include <algorithm>

namespace velum {

namespace {

int16 clamp16(int32 v) { return static_cast<int16>(std::clamp<int32>(v, INT16_MIN, INT16_MAX)); }

VPoint to_vpoint(const Point& p) { return VPoint{p.v, p.h}; }

BigDocumentStruct* big(const FilterRecord& fr) { return fr.bigDocumentData; }

}  // namespace

VRect to_vrect(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

Rect to_rect(const VRect& r) { return Rect{clamp16(r.top), clamp16(r.left), clamp16(r.bottom), clamp16(r.right)}; }

bool use_big_document(FilterRecord& fr) {
    if (!fr.bigDocumentData) return false;
    fr.bigDocumentData->PluginUsing32BitCoordinates = 1;
    return true;
}

VRect filter_rect(const FilterRecord& fr) { return big(fr) ? big(fr)->filterRect32 : to_vrect(fr.filterRect); }

VRect in_rect(const FilterRecord& fr) { return big(fr) ? big(fr)->inRect32 : to_vrect(fr.inRect); }

VPoint whole_size(const FilterRecord& fr) { return big(fr) ? big(fr)->wholeSize32 : to_vpoint(fr.wholeSize); }

VPoint float_coord(const FilterRecord& fr) { return big(fr) ? big(fr)->floatCoord32 : to_vpoint(fr.floatCoord); }

void request_rects(FilterRecord& fr, const VRect& in, const VRect& out, const VRect& mask) {
    fr.inRect = to_rect(in);
    fr.outRect = to_rect(out);
    fr.maskRect = to_rect(mask);
    if (BigDocumentStruct* b = big(fr)) {
        b->inRect32 = in;
        b->outRect32 = out;
        b->maskRect32 = mask;
    }
}

}  // namespace velum
