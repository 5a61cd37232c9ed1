// What the dispatch gives a command: the platform, and each part of the one
// shared state under one name: `session` (from ServiceContext), `files` and
// `keyring`.
// A body sees the parts its layer owns (see command_table.hpp).
#pragma once

#include "commands/app_state.hpp"
#include "service/platform.hpp"
#include "service/runtime.hpp"
#include "service/service_context.hpp"

namespace qv {

struct CommandContext : ServiceContext {
  CommandContext(AppState& state, EventSink& events, AppHandle& app, Runtime& runtime)
      : ServiceContext{state, events, app, runtime}, files(state), keyring(state.keyring) {}

  FileBoxState& files;
  KeyringWorker& keyring;
};

// Ends what runs in the background for the commands, in the order that keeps
// every part alive for whatever refers to it: the file box's watcher and the
// list file's queued work (end_file_box_work), the keyring worker (its queued
// operations still run, each within its limits; KeyringWorker::stop), then
// the runtime (Runtime::stop: running requests are abandoned). The owner of the event
// sink and the application handle calls it before they go.
void end_background_work(CommandContext& ctx);

}  // namespace qv
