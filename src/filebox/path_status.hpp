// The status of a path given as text (links followed unless asked not to). A text holding a NUL
// byte names no path: it is refused rather than cut short at the NUL.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qv {

// 0 and the status filled in, or the system's error number; with
// `follow_link` false, the status of a link itself.
inline int path_status(const std::string& path, struct stat& status, bool follow_link = true) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  int done = follow_link ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  return done == 0 ? 0 : errno;
}

}  // namespace qv
