// Ports, channels and layers built in that order: the records hold the
// addresses of the ones built before them.
#include "host/document_description.h"

#include <algorithm>

namespace velum::host {

namespace {

// A port over one plane of samples, at the depth they are stored in.
template <class Samples>
ChannelPortOpaque port_over(const Samples& source, const std::vector<uint8_t>& samples8,
                            const std::vector<uint16_t>& samples16) {
    ChannelPortOpaque p;
    p.data8 = source.depth == 8 ? samples8.data() : nullptr;
    p.data16 = source.depth == 16 ? samples16.data() : nullptr;
    p.width = source.width;
    p.height = source.height;
    p.depth = source.depth;
    return p;
}

// One port per colour channel of the image, then of each layer.
void build_ports(const Document& doc, int planes, std::vector<ChannelPortOpaque>& ports) {
    ports.clear();
    for (int c = 0; c < planes; ++c) {
        ChannelPortOpaque p = port_over(doc, doc.pixels8, doc.pixels16);
        p.stride = doc.planes;
        p.offset = c;
        ports.push_back(p);
    }
    for (const DocumentLayer& layer : doc.layers) {
        for (int c = 0; c < planes; ++c) {
            ChannelPortOpaque p = port_over(layer, layer.samples8, layer.samples16);
            p.readable = layer.readable;
            ports.push_back(p);
        }
    }
}

// The channels of each layer, chained, each naming its port.
void build_channels(const Document& doc, int planes, std::vector<ChannelPortOpaque>& ports,
                    std::vector<ReadChannelDesc>& channels) {
    static const char* kNames[] = {"Red", "Green", "Blue"};
    static const int16 kTypes[] = {ctRed, ctGreen, ctBlue};
    const size_t groups = 1 + doc.layers.size();
    channels.resize(groups * size_t(planes));
    for (size_t g = 0; g < groups; ++g) {
        for (int c = 0; c < planes; ++c) {
            ReadChannelDesc& ch = channels[g * planes + c];
            ChannelPortOpaque& port = ports[g * planes + c];
            ch = ReadChannelDesc{};
            ch.minVersion = kCurrentMinVersReadChannelDesc;
            ch.maxVersion = kCurrentMaxVersReadChannelDesc;
            ch.next = c + 1 < planes ? &channels[g * planes + c + 1] : nullptr;
            ch.port = &port;
            ch.bounds = VRect{0, 0, port.height, port.width};
            ch.depth = port.depth;
            ch.tileSize = VPoint{port.height, port.width};  // one tile: the whole channel
            ch.target = g == 0 ? 1 : 0;
            ch.shown = 1;
            ch.channelType = planes == 1 ? ctUnspecified : kTypes[c];
            ch.name = planes == 1 ? "Gray" : kNames[c];
            ch.isEnabled = 1;
            ch.limitBounds = ch.bounds;
        }
    }
}

// The image layer first, then the distance layers, chained.
void build_layers(const Document& doc, int planes, std::vector<ReadChannelDesc>& channels,
                  std::vector<ReadLayerDesc>& layers) {
    const size_t groups = 1 + doc.layers.size();
    layers.resize(groups);
    for (size_t g = 0; g < groups; ++g) {
        ReadLayerDesc& l = layers[g];
        l = ReadLayerDesc{};
        l.minVersion = kCurrentMinVersReadLayerDesc;
        l.maxVersion = kCurrentMaxVersReadLayerDesc;
        l.next = g + 1 < groups ? &layers[g + 1] : nullptr;
        l.compositeChannelsList = &channels[g * planes];
        l.sheetID = static_cast<unsigned32>(g);
        l.name = g == 0 ? doc.imageName.c_str() : doc.layers[g - 1].name.c_str();
        l.isPixelBased = g == 0 ? 1 : (doc.layers[g - 1].pixelBased ? 1 : 0);
        l.isVisible = 1;
        l.opacity = 255;
        l.fillOpacity = 255;
        l.blendMode = 0x6e6f726d;  // 'norm'
    }
}

}  // namespace

void DocumentDescription::build(const Document& doc) {
    DocumentDescription& d = *this;
    // A fourth plane is the layer's transparency, not a colour channel.
    const int planes = std::min(doc.planes, 3);
    // Ports first (their addresses must stay put), then the records that name them.
    build_ports(doc, planes, d.ports);
    build_channels(doc, planes, d.ports, d.channels);
    build_layers(doc, planes, d.channels, d.layers);
    const size_t groups = d.layers.size();
    d.doc = ReadImageDocumentDesc{};
    d.doc.minVersion = kCurrentMinVersReadImageDocDesc;
    d.doc.maxVersion = kCurrentMaxVersReadImageDocDesc;
    d.doc.imageMode = doc.image_mode();
    d.doc.depth = doc.depth;
    d.doc.bounds = VRect{0, 0, doc.height, doc.width};
    d.doc.hResolution = d.doc.vResolution = kScreenResolution;
    d.doc.targetCompositeChannels = &d.channels[0];
    d.doc.mergedCompositeChannels = &d.channels[0];
    d.doc.layersDescriptor = &d.layers[0];
    d.doc.compositeChannelCount = planes;
    d.doc.layerCount = static_cast<int32>(groups);
    if (doc.selection) {
        d.selection = ReadChannelDesc{};
        d.selection.minVersion = kCurrentMinVersReadChannelDesc;
        d.selection.maxVersion = kCurrentMaxVersReadChannelDesc;
        d.selection.bounds = *doc.selection;
        d.selection.depth = 8;
        d.selection.channelType = ctSelectionMask;
        d.selection.name = "Selection";
        d.selection.isEnabled = 1;
        d.selection.limitBounds = d.selection.bounds;
        d.doc.selection = &d.selection;
    }
}

}  // namespace velum::host
