#include "host/document_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace velum::host {

namespace {

unsigned to_depth(unsigned v, int from, int to) {
    if (from == to) return v;
    if (from == 8) return (v * 32768u + 127u) / 255u;
    return (v * 255u + 16384u) / 32768u;
}

}  // namespace

bool writable_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".tif" || ext == ".tiff" || ext == ".jpg" || ext == ".jpeg";
}

bool output_folder_exists(const std::string& path, std::string& error) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (parent.empty() || std::filesystem::is_directory(parent, ec)) return true;
    error = "cannot write " + path + ": there is no folder " + parent.string();
    return false;
}

bool open_document(const std::string& imagePath, const std::vector<std::string>& distancePaths,
                   OpenedDocument& out, std::string& error) {
    out = OpenedDocument{};
    Image& img = out.source;
    if (!load_image(imagePath, img, error)) return false;
    Document& doc = out.doc;
    doc.width = img.width;
    doc.height = img.height;
    doc.depth = img.depth;
    doc.planes = img.colour_channels() == 1 ? 1 : 3;
    doc.imageName = "Background";
    const size_t pixels = size_t(img.width) * size_t(img.height);
    if (img.channels == doc.planes) {  // no alpha to leave out: the samples as they are
        if (doc.depth == 8) doc.pixels8 = img.samples8;
        else doc.pixels16 = img.samples16;
    } else if (doc.depth == 8) {
        doc.pixels8.resize(pixels * doc.planes);
    } else {
        doc.pixels16.resize(pixels * doc.planes);
    }
    for (int y = 0; y < img.height && img.channels != doc.planes; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < doc.planes; ++c) {
                const size_t at = (size_t(y) * img.width + x) * doc.planes + c;
                const unsigned v = img.sample(x, y, c);
                if (doc.depth == 8) doc.pixels8[at] = static_cast<uint8_t>(v);
                else doc.pixels16[at] = static_cast<uint16_t>(v);
            }
    for (const std::string& path : distancePaths) {
        Image depth;
        if (!load_distance_image(path, img.width, img.height, depth, error)) return false;
        std::vector<uint8_t> s8;
        std::vector<uint16_t> s16;
        if (depth.depth == doc.depth) {  // one channel at the document's depth already
            s8 = std::move(depth.samples8);
            s16 = std::move(depth.samples16);
        }
        for (int y = 0; y < depth.height && depth.depth != doc.depth; ++y)
            for (int x = 0; x < depth.width; ++x) {
                const unsigned v = to_depth(depth.sample(x, y, 0), depth.depth, doc.depth);
                if (doc.depth == 8) s8.push_back(static_cast<uint8_t>(v));
                else s16.push_back(static_cast<uint16_t>(v));
            }
        const std::string name = std::filesystem::path(path).stem().string();
        if (!doc.add_layer(name, std::move(s8), std::move(s16), depth.width, depth.height)) {
            error = path + ": the distance image does not match the image";
            return false;
        }
    }
    return true;
}

bool save_document(const OpenedDocument& opened, const std::string& outPath, std::string& error) {
    Image img = opened.source;
    const Document& doc = opened.doc;
    if (img.channels == doc.planes) {  // no alpha kept aside: the samples as they are
        if (doc.depth == 8) img.samples8 = doc.pixels8;
        else img.samples16 = doc.pixels16;
        return save_image(outPath, img, error);
    }
    for (int y = 0; y < doc.height; ++y)
        for (int x = 0; x < doc.width; ++x)
            for (int c = 0; c < doc.planes; ++c) {
                const size_t at = (size_t(y) * doc.width + x) * doc.planes + c;
                img.set_sample(x, y, c, doc.depth == 8 ? doc.pixels8[at] : doc.pixels16[at]);
            }
    return save_image(outPath, img, error);
}

}  // namespace velum::host
