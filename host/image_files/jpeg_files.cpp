// JPEG files through libjpeg, for the Windows host (native builds read and
// write JPEG through libvips): grey and RGB in, with damaged data refused
// rather than filled in grey; out at full-resolution chroma.
#include "host/image_files/codec.h"

#include <csetjmp>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace velum::host::files {

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool warnings_fatal;
};

[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// The library only warns about truncated or corrupt data and then fills in grey;
// reading, such a file is refused instead of being rendered half grey.
void jpeg_emit_message(j_common_ptr cinfo, int level) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && e->warnings_fatal) {
        (*cinfo->err->format_message)(cinfo, e->message);
        std::longjmp(e->jump, 1);
    }
}

// A compress or decompress struct with its errors routed to us, destroyed with it.
template <class Struct, void (*destroy)(Struct*)>
struct JpegCodec {
    explicit JpegCodec(bool warnings_fatal) {
        cinfo.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = jpeg_error_exit;
        err.mgr.emit_message = jpeg_emit_message;
        err.warnings_fatal = warnings_fatal;
    }
    ~JpegCodec() { destroy(&cinfo); }
    JpegCodec(const JpegCodec&) = delete;
    JpegCodec& operator=(const JpegCodec&) = delete;

    Struct cinfo{};
    JpegError err{};
};
using JpegReader = JpegCodec<jpeg_decompress_struct, jpeg_destroy_decompress>;
using JpegWriter = JpegCodec<jpeg_compress_struct, jpeg_destroy_compress>;

// The stages below run under a setjmp: they hold nothing that needs destroying
// while libjpeg may jump out of them.

// Grey stays grey, YCbCr and RGB become RGB; the rest is refused.
bool choose_output_colours(jpeg_decompress_struct& cinfo, std::string& reason) {
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; return true;
        case JCS_YCbCr:
        case JCS_RGB: cinfo.out_color_space = JCS_RGB; return true;
        case JCS_CMYK:
        case JCS_YCCK: reason = "CMYK JPEG images are not supported"; return false;
        default: reason = "unsupported JPEG colour space"; return false;
    }
}

// Reserved, not touched: memory is only used for the rows the file really holds.
bool read_scanlines(jpeg_decompress_struct& cinfo, std::uint64_t channels, Image& img, std::string& reason) {
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != static_cast<int>(channels)) {
        reason = "unsupported JPEG layout";
        return false;
    }
    img.width = static_cast<int>(cinfo.output_width);
    img.height = static_cast<int>(cinfo.output_height);
    img.channels = static_cast<int>(channels);
    img.depth = 8;
    const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * channels;
    img.samples8.reserve(row_bytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        img.samples8.resize(img.samples8.size() + row_bytes);
        JSAMPROW row = img.samples8.data() + cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool jpeg_read_body(std::FILE* f, std::uint64_t file_size, const ReadRequest& request,
                    jpeg_decompress_struct& cinfo, JpegError& err, Image& img, std::string& reason) {
    if (setjmp(err.jump)) {
        reason = std::string("cannot decode JPEG data: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    if (!choose_output_colours(cinfo, reason)) return false;
    const std::uint64_t channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    // Before the library sizes its own buffers for the declared image.
    if (!header_acceptable(request, cinfo.image_width, cinfo.image_height, channels, 8, reason) ||
        !data_can_fit(ImageFormat::jpeg, cinfo.image_width, cinfo.image_height, file_size, reason))
        return false;
    return read_scanlines(cinfo, channels, img, reason);
}

// Row y's colour samples at 8 bits (16-bit samples rounded), alpha left out.
void colour_row(const Image& img, int y, std::vector<std::uint8_t>& row) {
    const int colours = img.colour_channels();
    std::size_t k = 0;
    for (int x = 0; x < img.width; ++x) {
        for (int c = 0; c < colours; ++c) {
            const unsigned v = img.sample(x, y, c);
            row[k++] = static_cast<std::uint8_t>(img.depth == 16 ? (v * 255u + 16384u) / 32768u : v);
        }
    }
}

bool jpeg_write_body(std::FILE* f, jpeg_compress_struct& cinfo, JpegError& err, const Image& img,
                     int quality, std::vector<std::uint8_t>& row, std::string& reason) {
    if (setjmp(err.jump)) {
        reason = err.message;
        return false;
    }
    const int colours = img.colour_channels();
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(img.width);
    cinfo.image_height = static_cast<JDIMENSION>(img.height);
    cinfo.input_components = colours;
    cinfo.in_color_space = colours == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma: blurred highlights carry strong colour edges.
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        colour_row(img, static_cast<int>(cinfo.next_scanline), row);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool read_jpeg(std::FILE* f, const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    JpegReader reader(true);
    bool ok = false;
    try {
        ok = jpeg_read_body(f, src.size, request, reader.cinfo, reader.err, img, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    img.format = ImageFormat::jpeg;
    return ok;
}

bool write_jpeg(std::FILE* f, const Image& img, std::span<const std::uint16_t>, const SaveOptions& options,
                std::string& reason) {
    JpegWriter writer(false);
    std::vector<std::uint8_t> row;
    bool ok = false;
    try {
        row.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.colour_channels()));
        ok = jpeg_write_body(f, writer.cinfo, writer.err, img, options.quality > 0 ? options.quality : 95, row,
                             reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    return ok;
}

}  // namespace velum::host::files
