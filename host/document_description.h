// The document as a plug-in reads it through the record's documentInfo: the
// image layer and the distance layers, each with its colour channels and the
// ports that read them, and the selection.
#pragma once

#include <vector>

#include "host/channel_ports.h"
#include "host/document.h"
#include "hostapi/plugin_api.h"

namespace velum::host {

inline constexpr Fixed kScreenResolution = 72 << 16;  // 72 pixels per inch, 16.16

struct DocumentDescription {
    ReadImageDocumentDesc doc{};
    std::vector<ChannelPortOpaque> ports;
    std::vector<ReadChannelDesc> channels;
    std::vector<ReadLayerDesc> layers;
    ReadChannelDesc selection{};

    DocumentDescription() = default;
    DocumentDescription(const DocumentDescription&) = delete;  // the records point into each other
    DocumentDescription& operator=(const DocumentDescription&) = delete;

    // Rebuilds every record from document; the ports read its pixels as they
    // are, and document must outlive their use.
    void build(const Document& document);
};

}  // namespace velum::host
