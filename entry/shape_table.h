// The shape library over the settings record: the scan fills params()'s shape
// table (shapeNames, shapeLargestSize, shapeSizes, shapeCount) from the plug-in
// folder tree, and the choice writes its shapeFilePath.
#pragma once

#include "shapes/shape_library.h"

namespace velum {

// The record's shape table, for the library's functions.
ShapeTable record_shape_table();

// Rebuilds the table from the files below pluginFileSpec that lie in
// patternFolder/<ShapeName>/ (see the library's scan_shapes).
void scan_shapes();
void scan_shapes(FileLister& lister);

// shapeFilePath for irisShapeIndex and bokehAmount (see the library's
// choose_shape_file).
void choose_shape_file();

}  // namespace velum
