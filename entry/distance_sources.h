// The distance sources beyond the document's layers, for hosts that give
// fewer: the filtered layer's own transparency and the selection (read through
// their channel ports, as a layer is), the transparency plane and the host's
// selection mask where there are no ports, and a grey image file chosen in the dialog. Each is listed in
// the layer table after the layers, under a descriptor this module owns, so the
// Distance Layer popup lists exactly what this host gives.
#pragma once

#include <cstddef>

#include "distance/distance_file.h"
#include "entry/parameter_block.h"
#include "hostapi/plugin_api.h"

namespace velum {

// Their names in the popup.
inline constexpr const char* kTransparencySourceName = "Layer transparency";
inline constexpr const char* kSelectionSourceName = "Selection";

// Appends the sources this host gives to pb's layer table (after the layers;
// none past the table's end). Called when the table is built at pass start.
void add_distance_sources(ParameterBlock& pb, const FilterRecord* fr);

// The filtered layer's transparency as a fourth plane, for hosts that pass it
// so instead of through a port: whether this record calls for it, and taking
// it from the input the host delivered for plane 3 alone over the filter
// rectangle (kept until forgotten at the next start).
bool wants_transparency_plane(const FilterRecord* fr);
void take_transparency_plane(const FilterRecord* fr);
void forget_transparency_plane();

// A grey image file (PNG or TIFF, 8 or 16 bits) as the distance: loaded now,
// listed in pb's table (replacing an earlier file) and chosen. False, with the
// reason in error, when it cannot be read; the table is then unchanged.
bool choose_distance_file(ParameterBlock& pb, const char* path, char* error, std::size_t errorSize);
// Forgets the chosen file (end of the pass).
void forget_distance_file();

// The samples of a source this module holds (the file, the mask), at the
// document's size with its top-left at the document's; null for a source the
// host reads (a layer, the transparency or selection ports).
const DistanceImage* module_source_image(const ReadLayerDesc* layer, const FilterRecord* fr);

// The preview's view of such a source: out (outW x outH, 8-bit) gets the
// sample at document point ((ox + x) / scale, (oy + y) / scale), 16-bit
// samples brought to the 8-bit scale; outside the source, 0. False when layer
// is not a source this module holds (the host's ports serve it instead).
bool sample_module_source(const ReadLayerDesc* layer, const FilterRecord* fr, double scale, int ox, int oy,
                          int outW, int outH, uint8_t* out);

}  // namespace velum
