// The status of a path given as text (links followed). A text holding a NUL
// byte names no path: it is refused rather than cut short at the NUL.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qv {

// 0 and the status filled in, or the system's error number.
inline int path_status(const std::string& path, struct stat& status) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
}

}  // namespace qv
