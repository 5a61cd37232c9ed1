// Paths inside watched folders: where a path lies, judged on its text, and
// opening it without following a symbolic link at any step. A watched folder
// is a place other programs fill (an unpacked archive, a synced or shared
// folder), so a link there must never choose what is read or watched.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "filebox/unique_fd.hpp"

namespace qv {

// The path made absolute (against the working folder when it is relative)
// with ".", ".." and repeated "/" collapsed on the text alone, links not
// looked at: "/w/a/../b//c" gives "/w/b/c". A ".." above the root stays at
// the root.
std::string lexically_absolute(std::string_view path);

// Whether `path` is `folder` or lies beneath it, both taken lexically
// absolute: "/w/x" lies inside "/w", "/wx" does not.
bool lies_inside(std::string_view folder, std::string_view path);

// Opens the lexically absolute form of `path` one component at a time from
// the root, never through a symbolic link: a link at any step, the last
// included, fails with ELOOP; a component that is not a folder before the
// last fails with ENOTDIR. `last_flags` are the open flags of the last
// component (O_NOFOLLOW and O_CLOEXEC are added); with O_PATH the object
// itself is opened, whatever its kind, and a link there is ELOOP too. The
// system's error number on failure. A path holding a NUL byte is EINVAL.
std::expected<UniqueFd, int> open_without_links(std::string_view path, int last_flags);

}  // namespace qv
