// Edge settings in the tail of the plug-in's record, and the settings line of
// a run without dialog.
#include "host/edge_options.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "host/command_options.h"
#include "host/descriptor_procs.h"
#include "host/filter_session.h"
#include "host/shape_list.h"
#include "hostapi/filter_dialog_items.h"
#include "hostapi/velumbrant_host_settings.h"

namespace velum::host {

namespace pub = velum::published;

namespace {

struct Choice {
    const char* name;
    int32_t value;
};
constexpr Choice kEdges[] = {{"depth", pub::kEdgesDepthOrdered}, {"classic", pub::kEdgesClassic}};
constexpr Choice kNearEnds[] = {{"white", pub::kNearWhite}, {"black", pub::kNearBlack}};

template <size_t N>
std::optional<int32_t> value_of(const Choice (&choices)[N], const CommandLine& line, Opt o) {
    if (!line.has(o)) return std::nullopt;
    for (const Choice& c : choices)
        if (line.value(o) == c.name) return c.value;
    return std::nullopt;
}

template <size_t N>
std::string name_of(const Choice (&choices)[N], int32_t v) {
    for (const Choice& c : choices)
        if (c.value == v) return c.name;
    return std::to_string(v);
}

// The record's tail in the data handle, when the handle is one of the module's.
uint8_t* edge_tail(FilterSession& s) {
    std::vector<uint8_t>* bytes = s.data_handle_bytes();
    if (!bytes || bytes->size() < pub::kEdgeTailBytes) return nullptr;
    uint8_t* tail = bytes->data() + bytes->size() - pub::kEdgeTailBytes;
    int32_t marker = 0;
    std::memcpy(&marker, tail + pub::kEdgeTailMarkerAt, sizeof marker);
    return marker == pub::kEdgeTailMarker ? tail : nullptr;
}

int32_t tail_word(const uint8_t* tail, size_t at) {
    int32_t v;
    std::memcpy(&v, tail + at, sizeof v);
    return v;
}

}  // namespace

EdgeOptions edge_options(const CommandLine& line) {
    return {value_of(kEdges, line, Opt::edges), value_of(kNearEnds, line, Opt::nearEnd)};
}

bool apply_edge_options(FilterSession& s, const EdgeOptions& o, std::string& error) {
    if (!o.any()) return true;
    if (!s.has_data_handle()) {
        s.prepare_record();
        s.call(filterSelectorParameters);  // the plug-in makes its record
    }
    // Only a record that carries the marker has the fields where we write them.
    uint8_t* tail = edge_tail(s);
    if (!tail) {
        error = "the plug-in keeps no settings record of this build, so --edges and --near-end cannot be set";
        return false;
    }
    if (o.edgeMode) std::memcpy(tail + pub::kEdgeTailEdgesAt, &*o.edgeMode, sizeof(int32_t));
    if (o.nearEnd) std::memcpy(tail + pub::kEdgeTailNearEndAt, &*o.nearEnd, sizeof(int32_t));
    return true;
}

std::string edges_word(FilterSession& s) {
    const uint8_t* tail = edge_tail(s);
    return name_of(kEdges, tail ? tail_word(tail, pub::kEdgeTailEdgesAt) : pub::kEdgesDepthOrdered);
}

std::string near_end_word(FilterSession& s) {
    const uint8_t* tail = edge_tail(s);
    return name_of(kNearEnds, tail ? tail_word(tail, pub::kEdgeTailNearEndAt) : pub::kNearWhite);
}

std::string edge_settings_text(FilterSession& s) { return "edges " + edges_word(s) + ", near end " + near_end_word(s); }

std::string recorded_settings_text(FilterSession& s, const std::string& pluginDir) {
    const std::map<DescriptorKeyID, double> v = descriptor_values(s.recorded_descriptor(), s.record().handleProcs);
    const auto has = [&v](uint32_t key) { return v.count(key) != 0; };
    if (!has(pub::kKeyBokehAmount) || !has(pub::kKeyIrisShape) || !has(pub::kKeyQuality))
        return "those stored by the last run, " + edge_settings_text(s);
    std::string shape = "06";
    std::vector<ShapeFolder> shapes;
    std::string error;
    const int index = static_cast<int>(v.at(pub::kKeyIrisShape));
    if (list_shapes(pluginDir, shapes, error) && index >= 0 && index < static_cast<int>(shapes.size()))
        shape = shapes[index].name;
    const char* quality = kQualities[0].text;
    for (const QualityEntry& q : kQualities)
        if (q.id == static_cast<int32_t>(v.at(pub::kKeyQuality))) quality = q.text;
    const auto number = [&v](uint32_t key) { return v.count(key) ? v.at(key) : 0.0; };
    char text[256];
    std::snprintf(text, sizeof text,
                  "shape %s, amount %.2f, focus %.2f, hardness %.2f, brightness %.2f, precision %d, quality %s, ",
                  shape.c_str(), number(pub::kKeyBokehAmount), number(pub::kKeyOnFocus), number(pub::kKeyHardness),
                  number(pub::kKeyBrightness), static_cast<int>(number(pub::kKeyPrecision)), quality);
    return text + edge_settings_text(s);
}

}  // namespace velum::host
