// Documents from image files and back: the image (grey images are shown to the
// filter as RGB, as an editor does, and written back as grey; an alpha channel
// is kept aside and written back unchanged), distance layers from grey image
// files named after the file's stem or from the depth map inside the photo, and
// the result written so that every sample the filter left alone keeps its file
// value, with the photo's colour profile and metadata.
#pragma once

#include <string>
#include <vector>

#include "host/document.h"
#include "host/image_io.h"

namespace velum::host {

// --distance's word for the depth map inside the photo, and that layer's name.
inline constexpr const char* kEmbeddedDistance = "embedded";

struct OpenedDocument {
    Document doc;
    // The image file as loaded (upright): its shape, metadata and 16-bit file
    // values; its samples moved into doc where the layouts match, and are kept
    // here otherwise (an alpha channel or a grey image).
    Image source;
    bool greyAsRgb = false;  // a grey image shown to the filter as RGB
    std::vector<std::string> notes;  // what the user should know about the files
};

// False with a message naming the file when an image cannot be used. A distance
// path of kEmbeddedDistance takes the depth map inside the photo; with no
// distance paths at all, a photo's own depth map becomes the layer (with a note).
bool open_document(const std::string& imagePath, const std::vector<std::string>& distancePaths,
                   OpenedDocument& out, std::string& error);

// For a host that passes the layer's transparency as a fourth plane: the
// image's alpha (when it has one) joins the colour planes, as plane 3. It is
// written back as it is, since the filter writes the colour planes only.
void pass_alpha_as_plane(OpenedDocument& opened);

// Writes the document's pixels in the format outPath names; nothing is left
// behind on failure. Given a document it may change, the save writes the
// document's own samples where their layout is the file's (no copy of the
// image) and gives them back before it returns.
bool save_document(const OpenedDocument& opened, const std::string& outPath, std::string& error);
bool save_document(const OpenedDocument& opened, const std::string& outPath, const SaveOptions& options,
                   std::string& error);
bool save_document(OpenedDocument& opened, const std::string& outPath, std::string& error);
bool save_document(OpenedDocument& opened, const std::string& outPath, const SaveOptions& options,
                   std::string& error);

// An image of the file's shape, format and metadata, without samples.
Image file_shape(const Image& source);
// True when the document's pixels are laid out as the file's samples (no alpha
// kept aside, not a grey image shown as RGB): a save writes them as they are.
bool saved_as_is(const OpenedDocument& opened);

// False with a message when the folder a file is to be written into is missing
// (or is no folder).
bool output_folder_exists(const std::string& path, std::string& error);

}  // namespace velum::host
