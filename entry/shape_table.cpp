// The settings record's shape table handed to the shape library.
#include "entry/shape_table.h"

#include <type_traits>

#include "entry/parameter_block.h"

namespace velum {

ShapeTable record_shape_table() {
    ParameterBlock& pb = params();
    static_assert(std::extent_v<decltype(pb.shapeNames), 1> == kShapeNameBytes);
    static_assert(std::extent_v<decltype(pb.shapeSizes), 1> == kMaxShapeSizes);
    ShapeTable t;
    t.names = &pb.shapeNames[0][0];
    t.nameBytes = kShapeNameBytes;
    t.largestSize = pb.shapeLargestSize;
    t.sizes = &pb.shapeSizes[0][0];
    t.maxSizes = kMaxShapeSizes;
    t.maxShapes = kMaxShapes;
    t.count = &pb.shapeCount;
    return t;
}

void scan_shapes() { scan_shapes(file_lister()); }

void scan_shapes(FileLister& lister) {
    const ParameterBlock& pb = params();
    scan_shapes(lister, ShapeFolders{pb.pluginFileSpec, pb.patternFolder}, record_shape_table());
}

void choose_shape_file() {
    ParameterBlock& pb = params();
    choose_shape_file(record_shape_table(), pb.patternFolder, pb.irisShapeIndex, pb.bokehAmount, pb.shapeFilePath,
                      sizeof pb.shapeFilePath);
}

}  // namespace velum
