// Records of the watched-folder list: its entries (also the elements of
// watched_folders.json) and the argument of watch_folder.
#pragma once

#include <string>

#include "model/record.hpp"

namespace qv {

struct WatchedFolder {
  std::string path;
  bool recursive = false;
  friend bool operator==(const WatchedFolder&, const WatchedFolder&) = default;
};

template <>
struct RecordSpec<WatchedFolder> {
  static constexpr std::string_view name = "WatchedFolder";
  static constexpr auto fields = std::make_tuple(field("path", &WatchedFolder::path),
                                                 field("recursive", &WatchedFolder::recursive));
};

struct WatchFolderRequest {
  std::string path;
  bool recursive = false;
};

template <>
struct RecordSpec<WatchFolderRequest> {
  static constexpr std::string_view name = "WatchFolderRequest";
  static constexpr auto fields = std::make_tuple(
      field("path", &WatchFolderRequest::path), field("recursive", &WatchFolderRequest::recursive));
};

}  // namespace qv
