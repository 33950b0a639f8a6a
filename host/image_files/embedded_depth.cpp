// Depth maps that photographs carry inside: the depth image of a HEIC file (read
// through libheif, with its representation info) and the GDepth image a phone
// camera keeps base64-encoded in a JPEG's extended XMP data. Both end as one
// 8-bit channel on the distance layer's scale, nearest 255.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "host/image_files/codec.h"

#if VELUM_HEIF_DEPTH
#include <libheif/heif.h>
#endif

namespace velum::host {

namespace {

// A depth map is a small picture; anything beyond this is no depth map.
constexpr std::size_t max_xmp_bytes = std::size_t{64} << 20;

// What the stored values mean; every kind is turned into nearness 0..1.
struct DepthMeaning {
    enum Kind { nearness, distance_linear, distance_inverse } kind = nearness;
    double near = 0, far = 0;  // distances, when the file gives them
};

double nearness_of(double t, const DepthMeaning& m) {
    switch (m.kind) {
        case DepthMeaning::nearness: return t;
        case DepthMeaning::distance_inverse: return 1.0 - t;  // 1/d falls linearly from near to far
        case DepthMeaning::distance_linear:
            if (m.near > 0 && m.far > m.near) {
                // Blur grows with inverse distance: nearness is 1/d rescaled.
                const double d = m.near + t * (m.far - m.near);
                return (1.0 / d - 1.0 / m.far) / (1.0 / m.near - 1.0 / m.far);
            }
            return 1.0 - t;
    }
    return t;
}

// Scales a one-channel map (values 0..max) to width x height in the photo's stored
// orientation, maps it to 0..255 (nearest 255) and turns it upright.
bool to_distance_layer(const std::vector<double>& values, int mw, int mh, double max, const DepthMeaning& meaning,
                       int width, int height, int orientation, Image& out) {
    const bool swap = orientation >= 5;
    const int sw = swap ? height : width, sh = swap ? width : height;  // stored size
    std::vector<std::uint8_t> lut;
    Image stored;
    if (!stored.allocate(sw, sh, 1, 8)) return false;
    for (int y = 0; y < sh; ++y) {
        const double fy = std::clamp((y + 0.5) * mh / sh - 0.5, 0.0, double(mh - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, mh - 1);
        const double wy = fy - y0;
        for (int x = 0; x < sw; ++x) {
            const double fx = std::clamp((x + 0.5) * mw / sw - 0.5, 0.0, double(mw - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, mw - 1);
            const double wx = fx - x0;
            auto at = [&](int xx, int yy) { return values[std::size_t(yy) * mw + xx]; };
            const double v = (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) +
                             (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
            const double q = std::clamp(nearness_of(v / max, meaning), 0.0, 1.0);
            stored.samples8[std::size_t(y) * sw + x] = static_cast<std::uint8_t>(q * 255.0 + 0.5);
        }
    }
    if (!out.allocate(width, height, 1, 8)) return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Where upright pixel (x, y) is in the stored picture, per EXIF orientation.
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = sw - 1 - x; break;
                case 3: sx = sw - 1 - x; sy = sh - 1 - y; break;
                case 4: sy = sh - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = sh - 1 - x; break;
                case 7: sx = sw - 1 - y; sy = sh - 1 - x; break;
                case 8: sx = sw - 1 - y; sy = x; break;
                default: break;
            }
            out.samples8[std::size_t(y) * width + x] = stored.samples8[std::size_t(sy) * sw + sx];
        }
    return true;
}

// ---------------------------------------------------------------- JPEG + XMP

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size);
    return bool(in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)));
}

constexpr char xmp_id[] = "http://ns.adobe.com/xap/1.0/";            // with its zero, 29 bytes
constexpr char ext_id[] = "http://ns.adobe.com/xmp/extension/";     // with its zero, 35 bytes

struct XmpParts {
    std::string main;
    struct Extended {
        std::uint32_t full = 0;
        std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> chunks;  // offset -> (at, length)
    };
    std::map<std::string, Extended> extended;  // by GUID
};

// The XMP segments of a JPEG, up to its first scan.
bool scan_jpeg(const std::vector<std::uint8_t>& b, XmpParts& parts) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return true;  // not a marker: stop looking
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return true;
        const std::size_t length = std::size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > b.size()) return true;
        const std::uint8_t* body = b.data() + at + 4;
        const std::size_t n = length - 2;
        if (marker == 0xE1 && n >= sizeof xmp_id && std::memcmp(body, xmp_id, sizeof xmp_id) == 0) {
            parts.main.assign(reinterpret_cast<const char*>(body) + sizeof xmp_id, n - sizeof xmp_id);
        } else if (marker == 0xE1 && n >= sizeof ext_id + 40 && std::memcmp(body, ext_id, sizeof ext_id) == 0) {
            const std::uint8_t* p = body + sizeof ext_id;
            const std::string guid(reinterpret_cast<const char*>(p), 32);
            auto& e = parts.extended[guid];
            e.full = files::big_endian32(p + 32);
            e.chunks[files::big_endian32(p + 36)] = {std::size_t(p + 40 - b.data()), n - sizeof ext_id - 40};
        }
        at += 2 + length;
    }
    return true;
}

// The extended XMP packet named by the main one, put together from its chunks;
// empty when chunks are missing or overlap.
std::string assemble(const std::vector<std::uint8_t>& b, const XmpParts& parts, const std::string& guid) {
    const auto it = parts.extended.find(guid);
    if (it == parts.extended.end() || it->second.full > max_xmp_bytes) return {};
    std::size_t have = 0;
    for (const auto& [offset, chunk] : it->second.chunks) {
        if (offset != have) return {};
        have += chunk.second;
    }
    if (have != it->second.full) return {};
    std::string text;
    text.reserve(have);
    for (const auto& [offset, chunk] : it->second.chunks)
        text.append(reinterpret_cast<const char*>(b.data()) + chunk.first, chunk.second);
    return text;
}

// Property name of the GDepth namespace, as an attribute (GDepth:Name="...") or
// an element (<GDepth:Name>...</GDepth:Name>).
std::optional<std::string> property(const std::string& xmp, const std::string& name) {
    const std::string key = "GDepth:" + name;
    for (std::size_t at = xmp.find(key); at != std::string::npos; at = xmp.find(key, at + 1)) {
        std::size_t p = at + key.size();
        while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\n' || xmp[p] == '\r' || xmp[p] == '\t')) ++p;
        if (p < xmp.size() && xmp[p] == '=' && at > 0 && xmp[at - 1] != '/') {
            ++p;
            while (p < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[p]))) ++p;
            if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
            const std::size_t end = xmp.find(xmp[p], p + 1);
            if (end == std::string::npos) return std::nullopt;
            return xmp.substr(p + 1, end - p - 1);
        }
        if (p < xmp.size() && xmp[p] == '>' && at > 0 && xmp[at - 1] == '<') {
            const std::size_t end = xmp.find("</" + key, p);
            if (end == std::string::npos) return std::nullopt;
            return xmp.substr(p + 1, end - p - 1);
        }
    }
    return std::nullopt;
}

bool base64_decode(const std::string& text, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else if (std::isspace(static_cast<unsigned char>(c))) continue;
        else return false;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return !out.empty();
}

// The first bytes of the file, to tell a JPEG or HEIF before reading more.
std::string head_of(const std::string& path) {
    char head[12] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    return std::string(head, static_cast<std::size_t>(in.gcount()));
}

// The XMP of a photo that keeps a GDepth image: its main packet with the
// extended one it names; empty when there is none.
std::string gdepth_xmp(const std::string& path) {
    if (head_of(path).rfind("\xFF\xD8", 0) != 0) return {};
    std::vector<std::uint8_t> bytes;
    // The segments come before the first scan; a photo is read whole only to find them.
    if (!read_file(path, bytes, std::uint64_t{256} << 20)) return {};
    XmpParts parts;
    if (!scan_jpeg(bytes, parts) || parts.main.find("GDepth:") == std::string::npos) return {};
    std::string xmp = parts.main;
    const auto guid = [&]() -> std::optional<std::string> {
        const std::size_t at = parts.main.find("HasExtendedXMP");
        if (at == std::string::npos) return std::nullopt;
        const std::size_t q = parts.main.find_first_of("\"'>", at);
        if (q == std::string::npos || parts.main.size() < q + 33) return std::nullopt;
        return parts.main.substr(q + 1, 32);
    }();
    if (guid) xmp += assemble(bytes, parts, *guid);
    return xmp;
}

bool gdepth_meaning(const std::string& xmp, DepthMeaning& meaning, std::string& reason) {
    const std::string format = property(xmp, "Format").value_or("RangeInverse");
    if (format == "RangeLinear") meaning.kind = DepthMeaning::distance_linear;
    else if (format == "RangeInverse") meaning.kind = DepthMeaning::distance_inverse;
    else {
        reason = "its depth image has an unknown format \"" + format + "\" (RangeLinear or RangeInverse expected)";
        return false;
    }
    meaning.near = std::atof(property(xmp, "Near").value_or("0").c_str());
    meaning.far = std::atof(property(xmp, "Far").value_or("0").c_str());
    return true;
}

// The encoded depth image read as any image file, never larger than the photo.
bool gdepth_image(const std::vector<std::uint8_t>& encoded, int width, int height, Image& depth,
                  std::string& reason) {
    DecodeLimits limits = default_decode_limits();
    limits.max_pixels = std::min<std::uint64_t>(limits.max_pixels, std::uint64_t(width) * height);
    std::string error;
    if (decode_image(encoded, "depth image", limits, depth, error)) return true;
    reason = "its depth image cannot be read (" + error + ")";
    return false;
}

bool jpeg_depth(const std::string& path, int width, int height, int orientation, Image& out, bool& found,
                std::string& reason) {
    const std::string xmp = gdepth_xmp(path);
    const auto data = xmp.empty() ? std::nullopt : property(xmp, "Data");
    if (!data) return true;
    found = true;
    std::vector<std::uint8_t> encoded;
    if (!base64_decode(*data, encoded)) {
        reason = "its depth image (GDepth:Data) is not valid base64";
        return false;
    }
    DepthMeaning meaning;
    Image depth;
    if (!gdepth_meaning(xmp, meaning, reason) || !gdepth_image(encoded, width, height, depth, reason)) return false;
    std::vector<double> values(std::size_t(depth.width) * depth.height);
    for (int y = 0; y < depth.height; ++y)
        for (int x = 0; x < depth.width; ++x) values[std::size_t(y) * depth.width + x] = depth.sample(x, y, 0);
    const double max = depth.depth == 8 ? 255.0 : 32768.0;
    if (!to_distance_layer(values, depth.width, depth.height, max, meaning, width, height, orientation, out)) {
        reason = "not enough memory";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- HEIC

#if VELUM_HEIF_DEPTH
struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleFree>;

// What the depth image's values mean. Without representation info larger
// values are nearer (disparity).
DepthMeaning heic_meaning(heif_image_handle* primary, heif_item_id id) {
    DepthMeaning meaning;
    const heif_depth_representation_info* info = nullptr;
    if (heif_image_handle_get_depth_image_representation_info(primary, id, &info) && info) {
        if (info->depth_representation_type == heif_depth_representation_type_uniform_Z) {
            meaning.kind = DepthMeaning::distance_linear;
            if (info->has_z_near && info->has_z_far) {
                meaning.near = info->z_near;
                meaning.far = info->z_far;
            }
        }
        heif_depth_representation_info_free(info);
    }
    return meaning;
}

// The depth image's grey plane as values, with the largest value its bits allow.
bool heic_depth_values(heif_image_handle* depth, std::vector<double>& values, int& pw, int& ph, double& max,
                       std::string& reason) {
    heif_image* decoded_raw = nullptr;
    // As coded (monochrome, or YCbCr from encoders without 4:0:0): the Y plane is the map.
    const heif_error decoding =
        heif_decode_image(depth, &decoded_raw, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
    if (decoding.code != heif_error_Ok) {
        reason = std::string("its depth image cannot be decoded (") + decoding.message + ")";
        return false;
    }
    std::unique_ptr<heif_image, HeifImageFree> decoded(decoded_raw);
    // Grey maps come as a Y plane; one coded as RGB gives its red plane.
    const heif_channel channel = heif_image_has_channel(decoded.get(), heif_channel_Y) ? heif_channel_Y
                                                                                        : heif_channel_R;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), channel, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(decoded.get(), channel);
    pw = heif_image_get_width(decoded.get(), channel);
    ph = heif_image_get_height(decoded.get(), channel);
    if (!plane || bits < 1 || bits > 16 || pw <= 0 || ph <= 0) {
        reason = "its depth image has no usable grey plane";
        return false;
    }
    values.resize(std::size_t(pw) * ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const std::uint8_t* p = plane + std::size_t(y) * stride;
            values[std::size_t(y) * pw + x] = bits <= 8 ? p[x] : (p[2 * x] | p[2 * x + 1] << 8);
        }
    max = double((1 << bits) - 1);
    return true;
}

// The primary image's depth image; found stays false when it has none.
bool open_heic_depth(heif_context* ctx, HeifHandle& primary, HeifHandle& depth, heif_item_id& id, bool& found,
                     std::string& reason) {
    heif_image_handle* primary_raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx, &primary_raw).code != heif_error_Ok) return true;
    primary.reset(primary_raw);
    if (!heif_image_handle_has_depth_image(primary.get())) return true;
    if (heif_image_handle_get_list_of_depth_image_IDs(primary.get(), &id, 1) != 1) return true;
    found = true;
    heif_image_handle* depth_raw = nullptr;
    if (heif_image_handle_get_depth_image_handle(primary.get(), id, &depth_raw).code != heif_error_Ok) {
        reason = "its depth image cannot be opened";
        return false;
    }
    depth.reset(depth_raw);
    return true;
}

bool heic_depth(const std::string& path, int width, int height, Image& out, bool& found, std::string& reason) {
    const std::string head = head_of(path);
    if (head.size() < 8 || head.compare(4, 4, "ftyp") != 0) return true;
    std::unique_ptr<heif_context, HeifContextFree> ctx(heif_context_alloc());
    if (!ctx || heif_context_read_from_file(ctx.get(), path.c_str(), nullptr).code != heif_error_Ok) return true;
    HeifHandle primary, depth;
    heif_item_id id = 0;
    if (!open_heic_depth(ctx.get(), primary, depth, id, found, reason)) return false;
    if (!found) return true;
    const int dw = heif_image_handle_get_width(depth.get()), dh = heif_image_handle_get_height(depth.get());
    // Checked before decoding: a depth image is never larger than its photo.
    if (dw <= 0 || dh <= 0 || std::uint64_t(dw) * dh > std::uint64_t(width) * height) {
        reason = "its depth image declares " + std::to_string(dw) + " x " + std::to_string(dh) +
                 " pixels, more than the photo has";
        return false;
    }
    const DepthMeaning meaning = heic_meaning(primary.get(), id);
    std::vector<double> values;
    int pw = 0, ph = 0;
    double max = 0;
    if (!heic_depth_values(depth.get(), values, pw, ph, max, reason)) return false;
    // libheif has turned the depth image as the file says, like the photo.
    if (!to_distance_layer(values, pw, ph, max, meaning, width, height, 1, out)) {
        reason = "not enough memory";
        return false;
    }
    return true;
}
#endif

}  // namespace

bool load_embedded_depth(const std::string& photoPath, int width, int height, int orientation, Image& out,
                         bool& found, std::string& error) {
    out = Image{};
    found = false;
    error.clear();
    std::string reason;
    bool ok = true;
    try {
        ok = jpeg_depth(photoPath, width, height, orientation, out, found, reason);
#if VELUM_HEIF_DEPTH
        if (ok && !found) ok = heic_depth(photoPath, width, height, out, found, reason);
#endif
    } catch (const std::bad_alloc&) {
        ok = false;
        reason = "not enough memory";
    }
    if (!ok) {
        out = Image{};
        error = "cannot use the depth map inside \"" + photoPath + "\": " + reason;
    }
    return ok;
}

}  // namespace velum::host
