// The separator of every path the plug-in builds from its folders.
#pragma once

namespace velum {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace velum
