// The crash test's child: starts as the program does (reads the list's file,
// restores watching), says "ready", then watches and unwatches folders
// through the commands until it has made the number of changes asked for or
// is killed. Arguments: seed, folder of the watched folders, number of
// changes. HOME is the test's.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <spdlog/spdlog.h>

#include "commands/dispatch.hpp"
#include "filebox/watched_folders_file.hpp"
#include "list_ops.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  spdlog::set_level(spdlog::level::off);
  std::mt19937 random(static_cast<std::mt19937::result_type>(std::strtoul(argv[1], nullptr, 10)));
  const std::string base = argv[2];
  const long changes = std::strtol(argv[3], nullptr, 10);

  auto loaded = qv::load_watched_folders();
  qv::AppState state(std::move(loaded.folders), std::move(loaded.not_replaceable));
  qv::DiscardedEvents events;
  qv::NoWindow app;
  qv::Runtime runtime;
  qv::CommandContext ctx{state, events, app, runtime};
  qv::restore_folder_watcher(ctx, ctx.files);
  if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 3;

  int failures = 0;
  for (long i = 0; i < changes; ++i) {
    const qv::test::ListOp op = qv::test::next_op(random);
    const std::string path = qv::test::list_folder(base, op.folder);
    qv::Json args = op.watch ? qv::Json{{"req", {{"path", path}, {"recursive", op.recursive}}}}
                             : qv::Json{{"path", path}};
    qv::dispatch(ctx, op.watch ? "watch_folder" : "unwatch_folder", std::move(args),
                 [&](qv::CommandResult r) { failures += !r.has_value(); });
  }
  qv::end_background_work(ctx);
  return failures == 0 ? 0 : 1;
}
