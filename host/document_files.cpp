// Opening and saving documents: the file's samples move into the document when
// their layouts match and are copied into it otherwise; a save writes the
// document's own samples when it can.
#include "host/document_files.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#if VELUM_WITH_VIPS
#include "host/image_files/codec.h"
#endif

namespace velum::host {

namespace {

unsigned to_depth(unsigned v, int from, int to) {
    if (from == to) return v;
    if (from == 8) return (v * 32768u + 127u) / 255u;
    return (v * 255u + 16384u) / 32768u;
}

// The image's colour planes, alpha left out, grey repeated into R, G and B.
// With nothing to leave out or repeat, the samples move over as they are.
void fill_planes(Image& img, Document& doc) {
    const size_t pixels = size_t(img.width) * size_t(img.height);
    const int colours = img.colour_channels();
    if (img.channels == doc.planes) {
        if (doc.depth == 8) doc.pixels8 = std::move(img.samples8);
        else doc.pixels16 = std::move(img.samples16);
        img.samples8.clear();
        img.samples16.clear();
        return;
    }
    if (doc.depth == 8) doc.pixels8.resize(pixels * doc.planes);
    else doc.pixels16.resize(pixels * doc.planes);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < doc.planes; ++c) {
            const size_t from = i * size_t(img.channels) + size_t(colours == 1 ? 0 : c);
            const size_t at = i * size_t(doc.planes) + size_t(c);
            if (doc.depth == 8) doc.pixels8[at] = img.samples8[from];
            else doc.pixels16[at] = img.samples16[from];
        }
}

bool add_distance_layer(Document& doc, const std::string& name, Image& depth, const std::string& what,
                        std::string& error) {
    std::vector<uint8_t> s8;
    std::vector<uint16_t> s16;
    if (depth.depth == doc.depth) {  // one channel at the document's depth already
        s8 = std::move(depth.samples8);
        s16 = std::move(depth.samples16);
    } else if (doc.depth == 16) {
        s16.resize(depth.samples8.size());
        std::transform(depth.samples8.begin(), depth.samples8.end(), s16.begin(),
                       [](uint8_t v) { return static_cast<uint16_t>(to_depth(v, 8, 16)); });
    } else {
        s8.resize(depth.samples16.size());
        std::transform(depth.samples16.begin(), depth.samples16.end(), s8.begin(),
                       [](uint16_t v) { return static_cast<uint8_t>(to_depth(v, 16, 8)); });
    }
    if (!doc.add_layer(name, std::move(s8), std::move(s16), depth.width, depth.height)) {
        error = what + ": the distance image does not match the image";
        return false;
    }
    return true;
}

// A distance file read beside the photo, for the photo's size as its header gives it.
struct EarlyDistance {
    bool done = false;
    bool ok = false;
    int width = 0, height = 0;
    Image image;
    std::string error;
};

// The distance files (the embedded map aside, which needs the photo's
// samples) read on threads of their own while the photo is. Each is checked
// against the photo's upright size from its header, so a file of another
// size is still refused before its pixels are decoded; a build that cannot
// read the header first reads them after the photo.
class DistanceReaders {
public:
    DistanceReaders(const std::string& imagePath, const std::vector<std::string>& paths) : early_(paths.size()) {
#if VELUM_WITH_VIPS
        // The photo's header is read on these threads, by the first one to
        // get there: that read starts the image library, which the photo's
        // own reader may not need.
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == kEmbeddedDistance) continue;
            EarlyDistance& e = early_[i];
            try {
                threads_.emplace_back([this, &e, &path = paths[i], imagePath] {
                    try {
                        std::call_once(photoRead_, [&] {
                            files::Source photo;
                            photo.path = imagePath;
                            photoSized_ = files::upright_size(photo, photoWidth_, photoHeight_);
                        });
                        if (!photoSized_) return;
                        e.width = photoWidth_;
                        e.height = photoHeight_;
                        e.ok = load_distance_image(path, e.width, e.height, e.image, e.error);
                        e.done = true;
                    } catch (...) {  // read again after the photo, where a failure has its message
                    }
                });
            } catch (const std::exception&) {
            }
        }
#else
        (void)imagePath;
#endif
    }

    // Every read finished: the embedded map's reader is not to run beside them.
    void finish() {
        for (std::jthread& t : threads_)
            if (t.joinable()) t.join();
    }

    // Distance file i for a photo of width x height: the one read beside it
    // when it was read for that size, else read now.
    bool take(size_t i, const std::string& path, int width, int height, Image& out, std::string& error) {
        finish();
        EarlyDistance& e = early_[i];
        if (!e.done || e.width != width || e.height != height) {
            e.ok = load_distance_image(path, width, height, e.image, e.error);
        }
        if (!e.ok) {
            error = e.error;
            return false;
        }
        out = std::move(e.image);
        return true;
    }

private:
    std::vector<EarlyDistance> early_;
    std::once_flag photoRead_;
    bool photoSized_ = false;
    int photoWidth_ = 0, photoHeight_ = 0;
    std::vector<std::jthread> threads_;  // last: joined before the results go
};

}  // namespace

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
    DistanceReaders distances(imagePath, distancePaths);
    if (!load_image(imagePath, img, error)) return false;
    Document& doc = out.doc;
    doc.width = img.width;
    doc.height = img.height;
    doc.depth = img.depth;
    // The filter renders RGB only; a grey photo goes through an RGB copy.
    doc.planes = 3;
    out.greyAsRgb = img.colour_channels() == 1;
    if (out.greyAsRgb)
        out.notes.push_back(imagePath + " is a grey image: it is rendered as RGB and written back as grey");
    doc.imageName = "Background";
    fill_planes(img, doc);

    const bool noneGiven = distancePaths.empty();
    const std::vector<std::string> embeddedOnly = {kEmbeddedDistance};
    const std::vector<std::string>& paths = noneGiven ? embeddedOnly : distancePaths;
    distances.finish();
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        Image depth;
        if (path == kEmbeddedDistance) {
            bool found = false;
            if (!load_embedded_depth(imagePath, img.width, img.height, img.metadata.orientation, depth, found, error))
                return false;
            if (!found) {
                if (noneGiven) break;
                error = "--distance embedded: " + imagePath + " holds no depth map";
                return false;
            }
            if (noneGiven)
                out.notes.push_back("using the depth map inside " + imagePath + " as the distance layer \"" +
                                    kEmbeddedDistance + "\" (--distance names another)");
            if (!add_distance_layer(doc, kEmbeddedDistance, depth, imagePath, error)) return false;
            continue;
        }
        if (!distances.take(i, path, img.width, img.height, depth, error)) return false;
        const std::string name = std::filesystem::path(path).stem().string();
        if (!add_distance_layer(doc, name, depth, path, error)) return false;
    }
    return true;
}

void pass_alpha_as_plane(OpenedDocument& opened) {
    const Image& img = opened.source;
    Document& doc = opened.doc;
    if (!img.has_alpha() || doc.planes != 3) return;
    const size_t pixels = size_t(doc.width) * size_t(doc.height);
    const int alpha = img.channels - 1;
    std::vector<uint8_t> p8;
    std::vector<uint16_t> p16;
    if (doc.depth == 8) p8.resize(pixels * 4);
    else p16.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) {
            const size_t at = i * 4 + size_t(c);
            if (c < 3 && doc.depth == 8) p8[at] = doc.pixels8[i * 3 + size_t(c)];
            else if (c < 3) p16[at] = doc.pixels16[i * 3 + size_t(c)];
            else if (doc.depth == 8) p8[at] = img.samples8[i * size_t(img.channels) + size_t(alpha)];
            else p16[at] = img.samples16[i * size_t(img.channels) + size_t(alpha)];
        }
    doc.pixels8 = std::move(p8);
    doc.pixels16 = std::move(p16);
    doc.planes = 4;
}

Image file_shape(const Image& source) {
    Image img;
    img.width = source.width;
    img.height = source.height;
    img.channels = source.channels;
    img.depth = source.depth;
    img.format = source.format;
    img.metadata = source.metadata;
    return img;
}

bool saved_as_is(const OpenedDocument& opened) { return opened.source.channels == opened.doc.planes; }

namespace {

// The document's samples in the file's layout: the alpha kept aside comes
// from the file, a grey file gets grey back.
void fill_file_samples(const OpenedDocument& opened, Image& img) {
    const Document& doc = opened.doc;
    img.samples8 = opened.source.samples8;
    img.samples16 = opened.source.samples16;
    const size_t pixels = size_t(doc.width) * size_t(doc.height);
    for (size_t i = 0; i < pixels; ++i) {
        const size_t at = i * size_t(doc.planes);
        const size_t to = i * size_t(img.channels);
        auto value = [&](int c) -> unsigned { return doc.depth == 8 ? doc.pixels8[at + c] : doc.pixels16[at + c]; };
        if (opened.greyAsRgb) {
            // Back to grey by luma; a pixel with R = G = B keeps its value exactly.
            const unsigned y = (299u * value(0) + 587u * value(1) + 114u * value(2) + 500u) / 1000u;
            if (doc.depth == 8) img.samples8[to] = static_cast<uint8_t>(y);
            else img.samples16[to] = static_cast<uint16_t>(y);
            continue;
        }
        for (int c = 0; c < doc.planes; ++c) {
            if (doc.depth == 8) img.samples8[to + c] = static_cast<uint8_t>(value(c));
            else img.samples16[to + c] = static_cast<uint16_t>(value(c));
        }
    }
}

// Lends a document's pixels to an image for as long as it lives.
class LentPixels {
public:
    LentPixels(Document& doc, Image& img) : doc_(doc), img_(img) { swap(); }
    ~LentPixels() { swap(); }
    LentPixels(const LentPixels&) = delete;
    LentPixels& operator=(const LentPixels&) = delete;

private:
    void swap() {
        doc_.pixels8.swap(img_.samples8);
        doc_.pixels16.swap(img_.samples16);
    }
    Document& doc_;
    Image& img_;
};

}  // namespace

bool save_document(const OpenedDocument& opened, const std::string& outPath, std::string& error) {
    return save_document(opened, outPath, SaveOptions{}, error);
}

bool save_document(const OpenedDocument& opened, const std::string& outPath, const SaveOptions& options,
                   std::string& error) {
    Image img = file_shape(opened.source);
    const Document& doc = opened.doc;
    if (saved_as_is(opened)) {  // no alpha kept aside: the samples as they are
        img.samples8 = doc.pixels8;
        img.samples16 = doc.pixels16;
    } else {
        fill_file_samples(opened, img);
    }
    return save_image(outPath, img, opened.source.file_values, options, error);
}

bool save_document(OpenedDocument& opened, const std::string& outPath, std::string& error) {
    return save_document(opened, outPath, SaveOptions{}, error);
}

bool save_document(OpenedDocument& opened, const std::string& outPath, const SaveOptions& options,
                   std::string& error) {
    if (!saved_as_is(opened)) return save_document(std::as_const(opened), outPath, options, error);
    Image img = file_shape(opened.source);
    const LentPixels lent(opened.doc, img);
    return save_image(outPath, img, opened.source.file_values, options, error);
}

}  // namespace velum::host
