// The iris shapes of a plug-in folder as the host sees them: their names in
// the order the filter lists them, the disc sizes each was drawn for, what a
// shape looks like (blades, tint, rim), and which of its files cannot be read.
#pragma once

#include <string>
#include <vector>

namespace velum::host {

struct ShapeFolder {
    std::string name;
    std::string folder;      // the shape's folder
    std::vector<int> sizes;  // disc sizes in pixels, ascending
};

// The shapes of pluginDir/pattern in the filter's order (folders by name, each
// with at least one .tif file). False with a message when there is no pattern
// folder.
bool list_shapes(const std::string& pluginDir, std::vector<ShapeFolder>& shapes, std::string& error);

// What the largest file of a shape shows: "6 blades" or "round", "neutral" or
// "tinted", "bright rim" or "even"; a message when it cannot be read.
std::string describe_shape(const ShapeFolder& shape);

// The shape files of a folder that cannot be read as images, each with the reason.
std::vector<std::string> unreadable_shape_files(const std::string& folder);

}  // namespace velum::host
