// The rows of a filter's output that can no longer change while the run goes
// on, for a writer that encodes them behind the render: rows [0, mark) are
// final, and every row once the run has succeeded. The run moves the mark;
// readers on other threads wait for it without spinning. A run that must write
// rows above the mark abandons the readers instead, and waits until none of
// them is still reading.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velum::host {

class FinalRows {
public:
    // The run's output, `height` rows of which [0, first) are final already.
    // The buffers stay where they are until the run ends.
    void open(const std::uint8_t* pixels8, const std::uint16_t* pixels16, int height, int first);
    // Rows [0, end) are final.
    void advance(int end);
    // The run succeeded: every row is final.
    void complete();
    // Nothing more will be final: waiting readers give up; returns once no
    // reader holds rows. Later acquires fail.
    void abandon();
    bool abandoned() const;
    // The first row that is not final yet (the height once complete); 0 before open.
    int mark() const;

    // A reader's side: waits until rows [0, end) are final and holds them
    // (true; release() lets go), or until the rows are abandoned (false).
    bool acquire(int end);
    void release();
    // Waits until every row is final (true) or the rows are abandoned (false);
    // holds nothing.
    bool wait_complete();
    // Valid once an acquire succeeded.
    const std::uint8_t* pixels8() const { return pixels8_; }
    const std::uint16_t* pixels16() const { return pixels16_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint8_t* pixels8_ = nullptr;
    const std::uint16_t* pixels16_ = nullptr;
    int height_ = 0, mark_ = 0, readers_ = 0;
    bool open_ = false, abandoned_ = false;
};

// Rows held for as long as it lives.
class HeldRows {
public:
    HeldRows(FinalRows* rows, int end) : rows_(rows && rows->acquire(end) ? rows : nullptr), ok_(!rows || rows_) {}
    ~HeldRows() {
        if (rows_) rows_->release();
    }
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;
    explicit operator bool() const { return ok_; }

private:
    FinalRows* rows_;
    bool ok_;
};

}  // namespace velum::host
