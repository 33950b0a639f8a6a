// The writer thread behind the render and its end: in place after a run that
// succeeded, removed after any other.
#include "host/streamed_save.h"

#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "host/image_files/ordered_bands.h"

namespace velum::host {

StreamedSave::~StreamedSave() { cancel(); }

void StreamedSave::start(FilterSession& session, OpenedDocument& opened, const std::string& path,
                         int threads, std::size_t band_bytes, int late_threads) {
    // Half the render's threads keep up with it without slowing it much; a
    // render held to one thread gets no second one beside it. Once the render
    // is done, the bands left get its other threads too.
    if (threads <= 0) {
        const int all = files::band_threads(0, std::numeric_limits<int>::max());
        threads = all / 2;
        late_threads = threads > 0 ? all - threads : 0;
    }
    if (started() || threads <= 0 || !saved_as_is(opened)) return;
    // Whatever stops the stream here (a refused file, the folder, memory) is
    // left to the ordinary save to report.
    try {
        shape_ = file_shape(opened.source);
        std::string error;
        std::span<const std::uint16_t> originals =
            shape_.depth == 16 ? std::span(opened.source.file_values) : std::span<const std::uint16_t>{};
        if (!originals.empty() && pack_file_value_bits(opened.doc.pixels16, originals, bits_))
            originals = opened.doc.pixels16;
        if (!staged_.begin(path, shape_, originals, error, bits_)) {
            bits_ = {};
            return;
        }
        session.watch_output(&rows_);
        // The loaded samples the bits complete outlive the commit, until the writer is done.
        if (!bits_.empty()) session.keep_replaced_pixels(true);
        session_ = &session;
        thread_ = std::thread([this, threads, band_bytes, late_threads] {
            try {
                written_ = staged_.write(rows_, threads, band_bytes, late_threads);
            } catch (const std::bad_alloc&) {
                written_ = false;
            }
        });
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    if (!started()) {
        stop_watching();
        staged_.discard();
        bits_ = {};
        return;
    }
    if (!bits_.empty()) {
        opened_ = &opened;
        // The file values' buffer, as large as the output and its pages
        // already taken, holds the run's output instead of being freed.
        session.lend_output_storage16(std::exchange(opened.source.file_values, {}));
    }
}

void StreamedSave::give_back_file_values() {
    if (!opened_ || !session_) return;
    OpenedDocument& opened = *std::exchange(opened_, nullptr);
    std::vector<std::uint16_t> values = session_->take_replaced_pixels16();
    session_->keep_replaced_pixels(false);
    try {
        // No commit: the document still holds the samples as loaded.
        if (values.size() != opened.doc.pixels16.size()) values = opened.doc.pixels16;
        unpack_file_value_bits(values, bits_);
        opened.source.file_values = std::move(values);
    } catch (const std::bad_alloc&) {
    }
    bits_ = {};
}

void StreamedSave::stop_watching() {
    if (session_) session_->watch_output(nullptr);
    session_ = nullptr;
}

bool StreamedSave::finish() {
    if (!started()) return false;
    // Only a run that succeeded makes every row final; anything else would never end.
    if (rows_.mark() < shape_.height) {
        cancel();
        return false;
    }
    thread_.join();
    give_back_file_values();
    stop_watching();
    std::string error;
    // A failed write is tried again by the ordinary save, which reports it as always.
    if (!written_ || rows_.abandoned() || !staged_.finish(error)) {
        staged_.discard();
        return false;
    }
    return true;
}

void StreamedSave::cancel() {
    if (!started()) return;
    rows_.abandon();
    thread_.join();
    give_back_file_values();
    stop_watching();
    staged_.discard();
}

}  // namespace velum::host
