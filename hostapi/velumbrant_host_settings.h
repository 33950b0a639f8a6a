// What the Velumbrant module publishes to the hosts that run it, beyond the
// interface's own records: the environment variables it reads, the scripting
// keys of its settings, and the edge settings at the end of the record it keeps
// in its data handle (the dialog has no item for them, so a host sets them there).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velum::published {

// The render's thread cap (1 to 256) and its stage timings on stderr ("1").
inline constexpr const char kThreadsVariable[] = "VELUMBRANT_THREADS";
inline constexpr const char kStatsVariable[] = "VELUMBRANT_STATS";

// Scripting descriptor keys of the settings, as the module writes them after
// a run and reads them for a run without its dialog.
constexpr uint32_t descriptor_key(const char (&k)[5]) {
    return (uint32_t(uint8_t(k[0])) << 24) | (uint32_t(uint8_t(k[1])) << 16) | (uint32_t(uint8_t(k[2])) << 8) |
           uint32_t(uint8_t(k[3]));
}
inline constexpr uint32_t kKeyHardness = descriptor_key("Hrdn");       // float
inline constexpr uint32_t kKeyBrightness = descriptor_key("Brgt");     // float
inline constexpr uint32_t kKeyBokehAmount = descriptor_key("BkAm");    // float
inline constexpr uint32_t kKeyOnFocus = descriptor_key("OnFc");        // float
inline constexpr uint32_t kKeyPrecision = descriptor_key("DsPr");      // integer
inline constexpr uint32_t kKeyDistanceLayer = descriptor_key("DsLy");  // integer
inline constexpr uint32_t kKeyIrisShape = descriptor_key("IrSh");      // integer: the shape's index
inline constexpr uint32_t kKeyQuality = descriptor_key("Qlty");        // integer: the Quality entry's id
inline constexpr uint32_t kKeyEdges = descriptor_key("EdgM");          // integer: kEdges...
inline constexpr uint32_t kKeyNearEnd = descriptor_key("NrEn");        // integer: kNear...

// The record in the data handle ends with four 32-bit words: a marker, the
// edge mode, the near end and a spare word. A record without the marker there
// is not one of this module's.
inline constexpr std::size_t kEdgeTailBytes = 16;
inline constexpr std::size_t kEdgeTailMarkerAt = 0;   // from the start of the tail
inline constexpr std::size_t kEdgeTailEdgesAt = 4;
inline constexpr std::size_t kEdgeTailNearEndAt = 8;
inline constexpr int32_t kEdgeTailMarker = 0x47444556;  // "VEDG"

// The values of the edge settings.
inline constexpr int32_t kEdgesClassic = 0;       // the light of every step adds
inline constexpr int32_t kEdgesDepthOrdered = 1;  // far to near (the default)
inline constexpr int32_t kNearWhite = 0;          // 255 is nearest (the default)
inline constexpr int32_t kNearBlack = 1;          // 0 is nearest

}  // namespace velum::published
