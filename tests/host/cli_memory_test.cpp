// The command line when the host's own allocations fail: every failing
// allocation on the way from the command line through the image files ends in a
// message and exit status 1, with nothing written. The allocation functions of
// this test program are replaced so that a test can make the n-th one fail.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/image_io.h"

namespace {

long gFailIn = 0;  // the allocation that fails, counted down; 0: none

void* allocate(std::size_t n, std::size_t align = 0) {
    if (gFailIn > 0 && --gFailIn == 0) return nullptr;
    if (n == 0) n = 1;
#if defined(_WIN32)
    // Windows' C runtime has no aligned_alloc; every block of the aligned forms
    // comes from _aligned_malloc, so their deletes can hand it back alike.
    if (align > 0) return _aligned_malloc(n, align);
#else
    if (align > alignof(std::max_align_t)) return std::aligned_alloc(align, (n + align - 1) / align * align);
#endif
    return std::malloc(n);
}

// Over-aligned blocks go back the way they came.
void release_aligned(void* p) noexcept {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void* allocate_or_throw(std::size_t n, std::size_t align = 0) {
    void* p = allocate(n, align);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release_aligned(p); }

namespace {

namespace fs = std::filesystem;

TEST(CommandLineMemory, EveryFailedAllocationBeforeThePlugInIsAMessageAndNothingWritten) {
    std::string templ = (fs::temp_directory_path() / "velum-memory-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    const fs::path root = templ;
    const std::string image = (root / "in.png").string(), depth = (root / "depth.tif").string(),
                      out = (root / "out.png").string();
    velum::host::Image img, d;
    ASSERT_TRUE(img.allocate(12, 8, 3, 16));
    ASSERT_TRUE(d.allocate(12, 8, 1, 8));
    std::string error;
    ASSERT_TRUE(velum::host::save_image(image, img, error)) << error;
    ASSERT_TRUE(velum::host::save_image(depth, d, error)) << error;
    // The image library starts here, outside the failing allocations: PNG and
    // TIFF are written without it, and a plain PNG is read without it, but a
    // TIFF's metadata is the library's.
    velum::host::Image probe;
    ASSERT_TRUE(velum::host::load_image(depth, probe, error)) << error;
    // No plug-in folder: the run ends with its message after the files are read.
    std::vector<std::string> args = {"velumbrant", "render",   image, "--distance", depth, "--amount", "5",
                                     "--plugins",  (root / "none").string(), "-o", out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int failed = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        testing::internal::CaptureStderr();
        gFailIn = n;
        const int status = velum::host::run_command_line(static_cast<int>(argv.size()), argv.data());
        const bool reached = gFailIn == 0;
        gFailIn = 0;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << err;
        EXPECT_FALSE(fs::exists(out));
        if (!reached) {
            EXPECT_NE(err.find("plug-in folder"), std::string::npos) << err;
            break;
        }
        ++failed;
        ASSERT_LT(n, 100000);
    }
    EXPECT_GT(failed, 10);
    fs::remove_all(root);
}

}  // namespace
