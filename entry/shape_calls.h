// The shape library operations the filtering pass calls.
#pragma once

namespace velum {

// Lists the iris shapes of the pattern folder into the settings record.
void scan_shapes();
// Sets shapeFilePath for the chosen shape and the current bokehAmount.
void choose_shape_file();

}  // namespace velum
