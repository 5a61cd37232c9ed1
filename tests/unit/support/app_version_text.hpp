// Expected texts that hold the program's version: "{version}" stands for it,
// so that the tests follow the version when it changes.
#pragma once

#include <string>
#include <string_view>

#include "model/app_version.hpp"

namespace qv::test {

inline std::string with_app_version(std::string_view text) {
  std::string out(text);
  constexpr std::string_view kMark = "{version}";
  for (auto at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at)) {
    out.replace(at, kMark.size(), kAppVersion);
    at += std::string_view(kAppVersion).size();
  }
  return out;
}

}  // namespace qv::test
