// The page's files (host/web/page/), built into the program by
// embed_page.cmake.
#pragma once

#include <span>
#include <string_view>

namespace velum::host {

struct PageFile {
    const char* name;  // "dialog.html", ...
    std::string_view text;
};

std::span<const PageFile> page_files();

}  // namespace velum::host
