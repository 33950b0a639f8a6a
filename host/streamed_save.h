// A render's output file written behind the render: the PNG or TIFF is
// encoded on threads of its own, band by band, as the filter's output rows
// become final, so that little of the write is left once the run ends. It
// applies when the document's pixels are the file's samples as they are; any
// other save, and a stream the run had to abandon (the filter went back above
// the rows already final) or that failed, is left to the ordinary save after
// the run, which then gives today's result and messages.
//
// At 16 bits the file's own values are not held while it writes: the
// document's samples stay as loaded until the run's commit, so they and one
// bit a sample give every original back (pack_file_value_bits). The values
// are rebuilt in place of the samples the commit replaced once the writer is
// done, for the ordinary save and any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/document_files.h"
#include "host/filter_session.h"
#include "host/final_rows.h"
#include "host/image_io.h"

namespace velum::host {

class StreamedSave {
public:
    StreamedSave() = default;
    // Stops the writer and removes its file unless finish() put it in place.
    ~StreamedSave();
    StreamedSave(const StreamedSave&) = delete;
    StreamedSave& operator=(const StreamedSave&) = delete;

    // Before session's run on opened.doc: starts writing path behind it when
    // it can (PNG or TIFF, the document's layout the file's), on `threads`
    // threads (0: half the render's, and none when it has one), and
    // late_threads more once the render is done (with threads 0: the rest of
    // the render's).
    // opened and session must outlive the stream; opened.source.file_values is
    // empty from here until finish() or cancel() gives it back.
    // band_bytes as the banded writers take it (0: theirs; tests cut small bands).
    void start(FilterSession& session, OpenedDocument& opened, const std::string& path, int threads = 0,
               std::size_t band_bytes = 0, int late_threads = 0);
    bool started() const { return thread_.joinable(); }

    // After a run that succeeded: true once the file is in place. False when
    // there is none to put there; the caller then saves the ordinary way.
    bool finish();
    // A run that did not succeed, or whose file is not wanted: the writer
    // stops, its temporary file goes, an existing target stays as it was.
    void cancel();

private:
    void stop_watching();
    void give_back_file_values();

    FilterSession* session_ = nullptr;
    OpenedDocument* opened_ = nullptr;  // while its file values are held as bits_
    std::vector<std::uint64_t> bits_;
    FinalRows rows_;
    Image shape_;
    StagedSave staged_;
    std::thread thread_;
    bool written_ = false;
};

}  // namespace velum::host
