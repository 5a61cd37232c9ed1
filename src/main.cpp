// Entry point: start-up in its fixed order, then the application's event loop.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <string>

#include "commands/app_state.hpp"
#include "filebox/watched_folders_file.hpp"
#include "service/logging.hpp"
#include "service/runtime.hpp"
#include "shell/app_context.hpp"
#include "shell/embedded_files.hpp"
#include "shell/shell.hpp"
#include "shell/shell_app.hpp"

namespace {

// Start-up's fixed order builds the configuration on a thread of its own
// with 8 MiB of stack, set explicitly: a new thread's default stack follows
// the process's limit (ulimit -s), which differs between machines.
constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

using ContextResult = std::expected<qv::AppContext, std::string>;

// Builds the application context on that thread and waits for it. Ends the
// process with status 101 when the thread cannot start or the build fails.
qv::AppContext build_context_on_config_thread() {
  ContextResult result = std::unexpected(std::string("not built"));
  pthread_attr_t attr;
  pthread_t thread;
  const bool created =
      pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kConfigThreadStack) == 0 &&
      pthread_create(
          &thread, &attr,
          [](void* out) -> void* {
            pthread_setname_np(pthread_self(), "qv-app-context");
            auto& result = *static_cast<ContextResult*>(out);
            try {
              result = qv::build_app_context(
                  qv::EmbeddedFiles(qv::embedded_config_files()),
                  qv::EmbeddedFiles(qv::embedded_ui_assets(), qv::embedded_ui_assets_hashes()));
            } catch (const std::exception& ex) {
              result = std::unexpected(std::string(ex.what()));
            }
            return nullptr;
          },
          &result) == 0;
  pthread_attr_destroy(&attr);
  if (!created) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::_Exit(101);
  }
  pthread_join(thread, nullptr);
  if (!result) {
    std::fprintf(stderr, "error while creating the generated application context: %s\n",
                 result.error().c_str());
    std::_Exit(101);
  }
  return std::move(*result);
}

// Gives the updater its settings: it parses its key now, and nothing ever
// asks it to check.
void configure_updater(qv::Shell& shell) {
  auto updater = qv::Updater::configure(shell.context.config.updater);
  if (!updater) {
    spdlog::error("Failed to configure the updater: {}", updater.error());
    return;
  }
  shell.updater.emplace(std::move(*updater));
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  qv::init_logging();
  spdlog::info("Quorvane Desktop starting...");

  // Platform services: the single-instance application, deep links, shell
  // open, dialogs, notifications, the global shortcut and the updater are
  // parts of the shell (src/shell); they get their configuration when the
  // application runs. Clipboard, file system, OS information and process
  // control are not built: nothing in the program or the page uses them.

  // Built in this order, so that each part outlives whatever refers to it:
  // the shell refers to the state, the runtime and the context, and ends the
  // folder watcher and the runtime's tasks (which refer to it) before it goes.
  qv::LoadedWatchedFolders folders = qv::load_watched_folders();
  qv::AppState state(std::move(folders.folders), std::move(folders.not_replaceable));
  qv::Runtime runtime;

  const qv::AppContext context = build_context_on_config_thread();
  qv::Shell shell(state, runtime, context, qv::utf8_arguments(argc, argv),
                  qv::StartupSteps(started));
  shell.startup.reached("configuration read");
  configure_updater(shell);
  shell.startup.reached("updater configured");

  // Commands still running when the application ends are abandoned and lose
  // their answers. The shell's end writes the watched-folder list's last
  // change (it is saved whenever it changes).
  return qv::run_shell(shell, argc, argv);
}
