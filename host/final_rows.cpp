// The mark, the readers and their waits, under one lock.
#include "host/final_rows.h"

#include <algorithm>

namespace velum::host {

void FinalRows::open(const std::uint8_t* pixels8, const std::uint16_t* pixels16, int height, int first) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pixels8_ = pixels8;
        pixels16_ = pixels16;
        height_ = height;
        mark_ = std::clamp(first, 0, height);
        open_ = true;
    }
    changed_.notify_all();
}

void FinalRows::advance(int end) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!open_ || end <= mark_) return;
        mark_ = std::min(end, height_);
    }
    changed_.notify_all();
}

void FinalRows::complete() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (open_) mark_ = height_;
    }
    changed_.notify_all();
}

void FinalRows::abandon() {
    std::unique_lock<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return readers_ == 0; });
}

bool FinalRows::abandoned() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
}

int FinalRows::mark() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return mark_;
}

bool FinalRows::acquire(int end) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || (open_ && mark_ >= std::min(end, height_)); });
    if (abandoned_) return false;
    ++readers_;
    return true;
}

bool FinalRows::wait_complete() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || (open_ && mark_ >= height_); });
    return !abandoned_;
}

void FinalRows::release() {
    bool last = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        last = --readers_ == 0;
    }
    if (last) changed_.notify_all();
}

}  // namespace velum::host
