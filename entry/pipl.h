// The plug-in's property list (PiPL): what a host reads before it calls the
// module — its kind, menu name and category, interface version, supported modes,
// enable expressions, entry point name, size limit and filter cases.
//
// The bytes are the Windows resource "PIPL" 16000 (language 1033): little-endian,
// four-character codes stored byte-reversed. Elsewhere the module exports them
// as the data symbol kPiPLSymbol.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velum {

constexpr std::size_t kPiPLSize = 354;
constexpr int kPiPLResourceId = 16000;
constexpr int kPiPLLanguage = 1033;
// Name of the exported data symbol that holds the bytes outside Windows.
constexpr const char* kPiPLSymbol = "PiPLResource";

}  // namespace velum

// The one copy of the bytes.
extern "C" const std::array<unsigned char, velum::kPiPLSize> PiPLResource;
