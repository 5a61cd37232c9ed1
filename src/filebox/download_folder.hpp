// Where downloaded copies of file-box files go: a private per-user folder
// ($XDG_RUNTIME_DIR/quorvane, else the temporary folder's "quorvane-{uid}",
// mode 0700), one sub-folder per file id. Every folder and file is created
// without following links, and names from the service are reduced to letters,
// digits and a few marks, so a copy always lands directly in its id folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "filebox/unique_fd.hpp"

namespace qv {

// Letters and digits of every script, "-", "." and "_" kept; every other
// character (and every byte that is not valid UTF-8) becomes "_".
std::string sanitize_download_file_name(std::string_view name);
// The same, with "." replaced as well.
std::string sanitize_download_file_id(std::string_view id);

// The private folder's path (not created).
std::string download_root();

// A copy being written: bytes go to a hidden temporary file in the id folder,
// which replaces the copy only when commit() succeeds. Dropping an
// uncommitted download removes the temporary file.
class DownloadFile {
 public:
  // Creates the private folder and the id folder. Fails with
  // "Temp dir error: {}".
  static std::expected<DownloadFile, std::string> create(std::string_view id,
                                                         std::string_view filename);

  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&&) = delete;
  ~DownloadFile();

  // Appends bytes. Fails with "Write error: {}".
  std::expected<void, std::string> write(std::string_view bytes);
  // Puts the copy in place under its name. Fails with "Write error: {}".
  std::expected<std::string, std::string> commit();

 private:
  DownloadFile() = default;
  UniqueFd folder_;
  UniqueFd file_;
  std::string temp_name_;
  std::string name_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace qv
