// Writes the seed corpus of every fuzz target into DIR/<target>/: small valid
// inputs and the hostile ones that were found by hand, made from this build's
// own code (record layout, PiPL, file writers).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/tiff_write.h"
#include "entry/parameter_block.h"
#include "entry/pipl.h"
#include "host/image_io.h"
#include "host/settings_file.h"
#include "stored_record_patch.h"

#include <zlib.h>

namespace fs = std::filesystem;
using namespace velum;

namespace {

fs::path g_root;

bool write(const std::string& target, const std::string& name, const void* data, size_t size) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return bool(out);
}
bool write(const std::string& target, const std::string& name, const std::string& text) {
    return write(target, name, text.data(), text.size());
}

std::vector<uint8_t> gradient(int w, int h, int channels) {
    std::vector<uint8_t> px(size_t(w) * h * channels);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 % 251);
    return px;
}

bool stored_record_seeds() {
    struct Patch {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    float f;
    auto bits = [&f](float v) {
        f = v;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    const Patch patches[] = {
        {"inbuffer", offsetof(ParameterBlock, Inbuffer), 0x5a5a5a5au},
        {"negative-amount", offsetof(ParameterBlock, bokehAmount), bits(-1e9f)},
        {"huge-amount", offsetof(ParameterBlock, bokehAmount), bits(1e30f)},
        {"nan-hardness", offsetof(ParameterBlock, hardness), bits(std::nanf(""))},
        {"preview-width", offsetof(ParameterBlock, previewWidth), 1u << 30},
        {"shape-index", offsetof(ParameterBlock, irisShapeIndex), uint32_t(-5)},
        {"shape-count", offsetof(ParameterBlock, shapeCount), 70},
        {"shape-name", offsetof(ParameterBlock, shapeNames[1]), 0x2f2e2e00u},
    };
    bool ok = write("fuzz_stored_record", "load-values", "");
    for (const Patch& p : patches) {
        uint8_t patch[fuzz::kPatchBytes];
        fuzz::put_patch(patch, p.offset, &p.value);
        ok &= write("fuzz_stored_record", p.name, patch, sizeof patch);
    }
    return ok;
}

bool settings_file_seeds() {
    const host::ModuleIdentity module{4096, 1234567};  // as the target expects
    auto pb = std::make_unique<ParameterBlock>();
    fuzz::plausible_record(*pb);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pb.get());
    bool ok = write("fuzz_settings_file", "record",
                    host::settings_text(module, std::span<const uint8_t>(bytes, sizeof(ParameterBlock))));
    const uint8_t small[] = {1, 2, 3};
    ok &= write("fuzz_settings_file", "small", host::settings_text(module, small));
    ok &= write("fuzz_settings_file", "gibibyte",
                "velumbrant-settings 1\nmodule-size 4096\nmodule-mtime 1234567\nhandle-size 1073741824\n"
                "handle-checksum 0\n\n");
    return ok;
}

bool pipl_seeds() {
    bool ok = write("fuzz_pipl", "module", PiPLResource.data(), PiPLResource.size());
    ok &= write("fuzz_pipl", "expression", "!(PSHOP_ImageDepth != 8 && in (PSHOP_ImageMode, RGBMode)) || true");
    ok &= write("fuzz_pipl", "nested", std::string(64, '(') + "false" + std::string(64, ')'));
    return ok;
}

bool shape_seeds(const fs::path& scratch) {
    bool ok = true;
    for (int size : {3, 9}) {
        const fs::path file = scratch / ("shape" + std::to_string(size) + ".tif");
        ok &= velum_assets::write_rgb_tiff(file.string(), size, size, gradient(size, size, 3));
        std::ifstream in(file, std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(in), {}};
        ok &= write("fuzz_shape_loading", file.filename().string(), data);
    }
    return ok;
}

bool image_seeds(const fs::path& scratch) {
    struct Kind {
        const char* name;
        int channels, depth;
    };
    const Kind kinds[] = {{"rgb8.png", 3, 8},  {"grey16.png", 1, 16}, {"rgba8.tif", 4, 8},
                          {"rgb16.tif", 3, 16}, {"rgb8.jpg", 3, 8},   {"grey8.jpg", 1, 8}};
    bool ok = true;
    for (const Kind& k : kinds) {
        host::Image img;
        if (!img.allocate(7, 5, k.channels, k.depth)) return false;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                for (int c = 0; c < k.channels; ++c) img.set_sample(x, y, c, unsigned(x * 30 + y * 9 + c * 50) % 256);
        const fs::path file = scratch / k.name;
        std::string error;
        if (!host::save_image(file.string(), img, error)) {
            std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
            return false;
        }
        std::ifstream in(file, std::ios::binary);
        ok &= write("fuzz_image_read", k.name, std::string{std::istreambuf_iterator<char>(in), {}});
    }
    return ok;
}

// Streams of runs and noise a few pieces long, each behind its output's size.
bool split_inflate_seeds() {
    bool ok = true;
    for (int level : {1, 6, 9}) {
        std::vector<unsigned char> raw(std::size_t{96} << 10);
        std::uint32_t s = 5;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            raw[i] = (i / 512) % 3 == 0 ? static_cast<unsigned char>(i / 512) : static_cast<unsigned char>(s >> 28);
        }
        uLongf packed = compressBound(static_cast<uLong>(raw.size()));
        std::vector<unsigned char> stream(packed);
        if (compress2(stream.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) return false;
        const std::uint32_t size = static_cast<std::uint32_t>(raw.size());
        std::string seed(reinterpret_cast<const char*>(&size), sizeof size);
        seed.append(reinterpret_cast<const char*>(stream.data()), packed);
        ok &= write("fuzz_split_inflate", "level" + std::to_string(level), seed);
    }
    return ok;
}

bool browser_request_seeds() {
    const char* bodies[] = {
        "kind=click&dialog=1&item=9",
        "kind=type&dialog=1&item=18&text=12.5",
        "kind=mouse&dialog=1&item=8&action=2&x=10&y=20&shift=1",
        "kind=choose&dialog=1&item=26&index=2",
        "kind=escape&page=abc",
        "velum_token8080=0123456789abcdef; other=1",
    };
    bool ok = true;
    int n = 0;
    for (const char* b : bodies) ok &= write("fuzz_browser_request", "seed" + std::to_string(n++), b);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    g_root = argv[1];
    std::error_code ec;
    fs::remove_all(g_root, ec);
    const fs::path scratch = g_root / ".scratch";
    fs::create_directories(scratch);
    const bool ok = stored_record_seeds() && settings_file_seeds() && pipl_seeds() && shape_seeds(scratch) &&
                    image_seeds(scratch) && browser_request_seeds() &&
                    split_inflate_seeds();
    fs::remove_all(scratch, ec);
    if (!ok) std::fprintf(stderr, "make_seeds: cannot write the seeds into %s\n", argv[1]);
    return ok ? 0 : 1;
}
