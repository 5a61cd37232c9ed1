// The one shared state object of the native side, put together from the
// parts the layers below own: the session (service layer: credential,
// e-mail, unread count, session generation), the keyring worker that runs
// the protected session store's operations one at a time (account layer),
// and the file box's watched folders (list, watcher, settling paths, the
// list file's writer). Code of the service, account and inbox layers takes
// the session part; the file box's watched-folder code takes its own part
// too; keyring jobs get the worker's calls.
//
// Each value has its own lock; their order, and the code that holds two, is
// written once in service/lock_ranks.hpp.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/keyring_worker.hpp"
#include "filebox/filebox_state.hpp"
#include "model/watched_folder_records.hpp"
#include "service/session_state.hpp"

namespace qv {

struct AppState : SessionState, FileBoxState {
  // The watched-folder list as start-up read it, and why its file may not
  // be replaced, if that is so (see load_watched_folders).
  explicit AppState(std::vector<WatchedFolder> initial_folders = {},
                    std::optional<std::string> folders_file_not_replaceable = std::nullopt)
      : FileBoxState(std::move(initial_folders), std::move(folders_file_not_replaceable)) {}

  KeyringWorker keyring;
};

}  // namespace qv
