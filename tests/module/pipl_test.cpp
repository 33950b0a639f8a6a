// The module's property list: its bytes against the resource layout, what the
// host reads from them, and the enable expressions.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "entry/pipl.h"
#include "host/plugin_module.h"
#include "module_fixture.h"

namespace velum::test {
namespace {

// The expected bytes, spelled out: codes already byte-reversed, values little-endian.
std::vector<uint8_t> expected_pipl() {
    std::vector<uint8_t> b;
    auto raw = [&](const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto zeros = [&](size_t n) { b.insert(b.end(), n, 0); };
    auto prop = [&](const char* reversedKey, uint32_t length) {
        raw("MIB8");
        raw(reversedKey);
        u32(0);
        u32(length);
    };
    b.push_back(1);
    b.push_back(0);
    u32(0);
    u32(10);
    prop("dnik", 4);
    raw("MFB8");
    prop("eman", 16);
    b.push_back(13);
    raw("Velumbrant8.0");
    zeros(2);
    prop("gtac", 24);
    b.push_back(20);
    raw("Ostrend Optical Lab.");
    zeros(3);
    prop("srev", 4);
    u32(0x00040000);
    prop("edom", 4);
    b.push_back(0x51);
    zeros(3);
    prop("lbne", 76);
    raw("in (PSHOP_ImageMode, MultichannelMode, RGBMode) ||PSHOP_ImageDepth == 8");
    zeros(76 - 71);
    prop("68xw", 12);
    raw("PluginMain");
    zeros(2);
    prop("lbne", 8);
    raw("true");
    zeros(4);
    prop("23sm", 8);
    u32(2000000);
    u32(2000000);
    prop("icif", 28);
    for (int i = 0; i < 7; ++i) {
        b.push_back(10);
        b.push_back(1);
        zeros(2);
    }
    return b;
}

TEST(PiPL, BytesFollowTheResourceLayout) {
    const std::vector<uint8_t> want = expected_pipl();
    ASSERT_EQ(want.size(), 354u);
    const std::vector<uint8_t> have(PiPLResource.begin(), PiPLResource.end());
    EXPECT_EQ(have, want);
}

TEST(PiPL, TheBuiltModuleExportsOnlyTheEntryAndTheList) {
    void* h = dlopen(VELUM_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    const auto* bytes = static_cast<const uint8_t*>(dlsym(h, kPiPLExportName));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 354), expected_pipl());
    EXPECT_NE(dlsym(h, "PluginMain"), nullptr);
    // Internal names stay inside the module.
    EXPECT_EQ(dlsym(h, "_ZN5velum11plugin_mainEsPvPlPs"), nullptr);
    EXPECT_EQ(dlsym(h, "_ZN5velum6paramsEv"), nullptr);
    dlclose(h);
}

TEST(PiPL, HostReadsNameEntryAndLimits) {
    const std::vector<uint8_t> bytes = expected_pipl();
    host::PiPLInfo info;
    std::string error;
    ASSERT_TRUE(host::parse_pipl(bytes, info, error)) << error;
    EXPECT_EQ(info.kind, "8BFM");
    EXPECT_EQ(info.name, "Velumbrant8.0");
    EXPECT_EQ(info.category, "Ostrend Optical Lab.");
    EXPECT_EQ(info.version, 0x00040000u);
    EXPECT_EQ(info.modeFlags[0], 0x51);
    EXPECT_EQ(info.entryPoint, "PluginMain");
    EXPECT_EQ(info.maxWidth, 2000000);
    EXPECT_EQ(info.maxHeight, 2000000);
    EXPECT_EQ(info.filterCases, 7);
    ASSERT_EQ(info.enableExpressions.size(), 2u);
    EXPECT_EQ(info.enableExpressions[1], "true");

    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 200);
    EXPECT_FALSE(host::parse_pipl(cut, info, error));
}

TEST(PiPL, EnableExpressionOffersRgbAtAnyDepthAndEverythingAtEightBits) {
    const std::vector<uint8_t> bytes = expected_pipl();
    host::PiPLInfo info;
    std::string error;
    ASSERT_TRUE(host::parse_pipl(bytes, info, error));
    struct Case {
        int16 mode;
        int depth;
        bool enabled;
    };
    const Case cases[] = {
        {plugInModeRGBColor, 8, true},        {plugInModeRGB48, 16, true},
        {plugInModeGrayScale, 8, true},       {plugInModeGray16, 16, false},
        {plugInModeMultichannel, 8, true},    {plugInModeDeepMultichannel, 16, true},
        {plugInModeLab48, 16, false},         {plugInModeCMYKColor, 8, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::pipl_enabled(info, c.mode, c.depth), c.enabled) << c.mode << "/" << c.depth;
}

}  // namespace
}  // namespace velum::test
