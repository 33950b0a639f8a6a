// Documents from image files and back: the image (grey or RGB; an alpha
// channel is kept aside and written back unchanged), distance layers from grey
// image files named after the file's stem, and the result written so that every
// sample the filter left alone keeps its file value.
#pragma once

#include <string>
#include <vector>

#include "host/document.h"
#include "host/image_io.h"

namespace velum::host {

struct OpenedDocument {
    Document doc;
    Image source;  // the image file as loaded
};

// False with a message naming the file when an image cannot be used.
bool open_document(const std::string& imagePath, const std::vector<std::string>& distancePaths,
                   OpenedDocument& out, std::string& error);

// Writes the document's pixels in the format outPath names; nothing is left
// behind on failure.
bool save_document(const OpenedDocument& opened, const std::string& outPath, std::string& error);

// True when the extension names a format the host writes.
bool writable_extension(const std::string& path);

// False with a message when the folder a file is to be written into is missing
// (or is no folder).
bool output_folder_exists(const std::string& path, std::string& error);

}  // namespace velum::host
