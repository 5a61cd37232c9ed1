#include "main/command_context.hpp"

#include <memory>

#include "filebox/folder_watcher.hpp"

namespace qv {

void end_background_work(CommandContext& ctx) {
  // Taken out first, so that its thread is joined without the lock held.
  std::unique_ptr<FolderWatcher> watcher =
      ctx.state.folder_watcher.with([](auto& w) { return std::move(w); });
  watcher.reset();
  ctx.runtime.stop();
}

}  // namespace qv
