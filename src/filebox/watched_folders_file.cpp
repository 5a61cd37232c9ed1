// Placeholder until the watched-folder file is built: nothing is read or
// written.
#include "filebox/watched_folders_file.hpp"

namespace qv {

std::optional<std::filesystem::path> watched_folders_file_path() { return std::nullopt; }
std::vector<WatchedFolder> load_watched_folders() { return {}; }
void persist_watched_folders(const std::vector<WatchedFolder>&) {}
void restore_folder_watcher(CommandContext&) {}

}  // namespace qv
