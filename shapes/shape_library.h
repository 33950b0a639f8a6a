// The iris shape library: one sub-folder of the pattern folder per shape, one
// TIFF file per size ("NNN.tif", the size in pixels, at least three digits).
//
// scan_shapes fills a shape table (held by the caller) from a listing of the
// plug-in folder tree; choose_shape_file names the file of one shape for a
// bokeh amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/rendering.h"  // shape_need

namespace velum {

// Enumerates the files below a folder as full paths. The scan relies only on
// the files of one folder coming one after another; the order is otherwise the
// lister's. The host build plugs in the host's file-list service; the default is
// a sorted walk of the real directory tree.
class FileLister {
public:
    virtual ~FileLister() = default;
    // Calls visit(fullPath) for every file below root (recursively), until visit
    // returns false. Paths use kPathSeparator. Must not throw, except a lister
    // that cannot get the host service it lists with (raised before any visit).
    virtual void for_each_file(const char* root,
                               const std::function<bool(const char* fullPath)>& visit) = 0;
};

// Recursive walk with std::filesystem: in each folder its files first (sorted by
// name), then its sub-folders (sorted). Unreadable folders are skipped; the walk
// goes at most 16 folders deep, so a symbolic-link loop ends.
class DirectoryLister final : public FileLister {
public:
    void for_each_file(const char* root,
                       const std::function<bool(const char* fullPath)>& visit) override;
};

// The lister scan_shapes() uses; null restores the directory walk. Not owned.
void set_file_lister(FileLister* lister);
FileLister& file_lister();

// The shape table the scan fills, in the caller's storage: maxShapes names of
// nameBytes each, the largest size of each shape, maxSizes sizes per shape
// (0 after the last), and the number of shapes.
struct ShapeTable {
    char* names = nullptr;
    int nameBytes = 0;
    int32_t* largestSize = nullptr;
    int32_t* sizes = nullptr;
    int maxSizes = 0;
    int maxShapes = 0;
    int32_t* count = nullptr;
};

// Where the library lies: the plug-in folder the listing starts from, and the
// pattern folder, whose sub-folders are the shapes.
struct ShapeFolders {
    const char* pluginFolder = "";
    const char* patternFolder = "";
};

// Rebuilds the table from the files below folders.pluginFolder that lie in
// patternFolder/<ShapeName>/. At most maxShapes shapes and maxSizes sizes per
// shape; files whose path does not fit 512 bytes or whose shape name does not
// fit nameBytes - 1 characters are skipped.
void scan_shapes(FileLister& lister, const ShapeFolders& folders, const ShapeTable& table);

// path = patternFolder/ShapeName/NNN.tif for the smallest size of shape index
// that is at least shape_need(bokehAmount) (the first size when none is). A
// negative index leaves path alone; an index beyond the table empties it, so
// the render stops with the missing-shape message; so does a path that does
// not fit pathBytes.
void choose_shape_file(const ShapeTable& table, const char* patternFolder, int index, double bokehAmount,
                       char* path, std::size_t pathBytes);

}  // namespace velum
