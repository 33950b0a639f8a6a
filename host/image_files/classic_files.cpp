// The image files of builds without libvips (the Windows host): a table of the
// PNG, TIFF and JPEG families, each recognised by its signature and read and
// written by its own file's codec.
#include "host/image_files/codec.h"

#include <cerrno>
#include <cstring>

namespace velum::host::files {

namespace {

struct Family {
    ImageFormat format;
    bool (*recognises)(std::span<const std::uint8_t> head);
    FileReader read;
    FileWriter write;
};

constexpr Family families[] = {
    {ImageFormat::png, has_png_signature, read_png, write_png},
    {ImageFormat::jpeg, has_jpeg_signature, read_jpeg, write_jpeg},
    {ImageFormat::tiff, has_tiff_signature, read_tiff, write_tiff},
};

const Family* family_of(ImageFormat format) {
    for (const Family& family : families)
        if (family.format == format) return &family;
    return nullptr;
}

}  // namespace

bool decode(const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    FilePtr f = open_source(src);
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    std::uint8_t head[8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, f.get());
    std::rewind(f.get());
    for (const Family& family : families)
        if (family.recognises(std::span(head, got))) return family.read(f.get(), src, request, img, reason);
    reason = "not a PNG, TIFF or JPEG file";
    return false;
}

bool encode(std::FILE* f, ImageFormat format, const Image& img, std::span<const std::uint16_t> values16,
            const SaveOptions& options, std::string& reason) {
    if (const Family* family = family_of(format)) return family->write(f, img, values16, options, reason);
    reason = "this build does not write that format";
    return false;
}

bool codec_writes(ImageFormat format) { return family_of(format) != nullptr; }

}  // namespace velum::host::files
