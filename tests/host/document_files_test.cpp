// Saving a document writes the same file whether its samples are lent to the
// save (a document the save may touch) or copied (a const one), and the
// document holds its pixels again afterwards, for every shape of file.
#include "host/document_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(DocumentFiles, LentAndCopiedSavesWriteTheSameFileAndKeepTheDocument) {
    struct Case {
        const char* name;
        int channels, depth;
    };
    const Case cases[] = {
        {"rgb.png", 3, 8}, {"rgb16.tif", 3, 16}, {"grey.png", 1, 8}, {"rgba.png", 4, 8}, {"greya16.png", 2, 16},
    };
    const fs::path dir = fs::temp_directory_path() / ("velum-docfiles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velum::host::Image img;
        ASSERT_TRUE(img.allocate(9, 6, c.channels, c.depth));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x)
                for (int k = 0; k < c.channels; ++k)
                    img.set_sample(x, y, k, unsigned((x * 31 + y * 17 + k * 5) % (c.depth == 8 ? 256 : 32769)));
        const std::string in = (dir / c.name).string();
        std::string err;
        ASSERT_TRUE(velum::host::save_image(in, img, err)) << err;
        velum::host::OpenedDocument opened;
        ASSERT_TRUE(velum::host::open_document(in, {}, opened, err)) << err;
        // A filter's change, so that the save has something of its own to write.
        if (c.depth == 8) opened.doc.pixels8[4] = static_cast<uint8_t>(opened.doc.pixels8[4] ^ 0x55);
        else opened.doc.pixels16[4] = static_cast<uint16_t>(opened.doc.pixels16[4] / 2);
        const velum::host::Document before = opened.doc;
        const std::string lent = (dir / ("lent-" + std::string(c.name))).string();
        const std::string copied = (dir / ("copied-" + std::string(c.name))).string();
        ASSERT_TRUE(velum::host::save_document(opened, lent, err)) << err;
        EXPECT_EQ(opened.doc.pixels8, before.pixels8);
        EXPECT_EQ(opened.doc.pixels16, before.pixels16);
        ASSERT_TRUE(velum::host::save_document(std::as_const(opened), copied, err)) << err;
        EXPECT_EQ(bytes_of(lent), bytes_of(copied));
        velum::host::Image back;
        ASSERT_TRUE(velum::host::load_image(lent, back, err)) << err;
        EXPECT_EQ(back.channels, c.channels);
        EXPECT_EQ(back.depth, c.depth);
    }
    fs::remove_all(dir);
}

}  // namespace
