// The folder watcher: watches folders (with or without their sub-folders) and
// announces new files to the page once they are complete.
#pragma once

#include <string>

namespace qv {

class FolderWatcher {
 public:
  FolderWatcher() = default;
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;
  ~FolderWatcher() = default;
};

}  // namespace qv
