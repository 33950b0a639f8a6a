// Forty characters and a percentage, redrawn in place with a carriage return.
#include "host/progress_bar.h"

#include <cstdio>
#include <cstring>

namespace velum::host {

void ProgressBar::advance(int percent) {
    if (shown_ && percent <= percent_) return;
    draw(percent);
}

void ProgressBar::complete() {
    if (shown_ && percent_ < 100) draw(100);
}

void ProgressBar::end_line() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
}

void ProgressBar::draw(int percent) {
    char bar[41];
    std::memset(bar, ' ', 40);
    std::memset(bar, '#', size_t(percent * 40 / 100));
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    std::fflush(stderr);
    shown_ = true;
    percent_ = percent;
}

}  // namespace velum::host
