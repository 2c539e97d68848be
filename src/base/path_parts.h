// Splitting of a narrow path into drive, directory, base name and extension,
// by the rules of the C runtime's path splitter, without its buffers: each
// part is a view into the path, so a caller checks its own room.
#ifndef ZEL_PATH_PARTS_H
#define ZEL_PATH_PARTS_H

#include <string_view>

namespace zel {

struct PathParts {
    std::string_view drive;     // "C:" when the second character is a colon
    std::string_view directory; // up to and including the last \ or /
    std::string_view base;      // up to the last dot after the directory
    std::string_view extension; // from that dot, dot included
};

PathParts split_path(std::string_view path);

} // namespace zel

#endif
