// The changes the crash test's child makes to the watched-folder list, drawn
// from a seed, and what each does to the list, so that the test can tell
// every list the child may have written.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/watched_folder_records.hpp"

namespace qv::test {

inline constexpr int kListFolders = 8;

struct ListOp {
  bool watch;
  int folder;
  bool recursive;
};

inline std::string list_folder(const std::string& base, int n) {
  return base + "/f" + std::to_string(n);
}

inline ListOp next_op(std::mt19937& random) {
  std::uniform_int_distribution<int> folder(0, kListFolders - 1), coin(0, 1);
  ListOp op;
  op.watch = coin(random) == 1;
  op.folder = folder(random);
  op.recursive = coin(random) == 1;
  return op;
}

// The list after the op, every listed folder being watched: watching a listed
// folder changes nothing, unwatching removes it.
inline void apply(std::vector<WatchedFolder>& list, const ListOp& op, const std::string& base) {
  const std::string path = list_folder(base, op.folder);
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.path == path; });
  if (op.watch && it == list.end()) list.push_back({path, op.recursive});
  if (!op.watch && it != list.end()) list.erase(it);
}

}  // namespace qv::test
