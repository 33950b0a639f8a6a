// Fixed-size path and message texts: copying and formatting that always
// terminate and never overrun.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "shapes/path_separator.h"

namespace velum {

// Copies src into dst[size], always zero-terminated; a longer text is cut.
inline void copy_text(char* dst, const char* src, unsigned long size) {
    unsigned long i = 0;
    if (size == 0) return;
    for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// printf into dst[size]; a longer text is cut (always zero-terminated).
// Returns false when it was cut.
inline bool format_text(char* dst, unsigned long size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline bool format_text(char* dst, unsigned long size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(dst, size, format, args);
    va_end(args);
    return n >= 0 && static_cast<unsigned long>(n) < size;
}

}  // namespace velum
