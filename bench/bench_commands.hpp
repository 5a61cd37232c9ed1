// A signed-in command context with no window, against the service at a base
// URL: what the benchmarks call commands through. It first sets what the
// commands read from the environment (the service's address, the runtime
// folder, no browser), then builds the state, the runtime and the context.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/app_state.hpp"
#include "commands/command_context.hpp"
#include "service/platform.hpp"
#include "service/runtime.hpp"

namespace qv::bench {

struct BenchEnvironment {
  BenchEnvironment(const std::string& base_url, const std::filesystem::path& runtime_folder) {
    ::setenv("DESKTOP_QV_BASE_URL", base_url.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_folder.c_str(), 1);
    ::setenv("QV_NO_OPEN", "1", 1);
  }
};

struct BenchCommands {
  BenchCommands(const std::string& base_url, const std::filesystem::path& runtime_folder)
      : environment(base_url, runtime_folder) {
    state.auth_token.set(std::string("bench-token"));
  }

  BenchEnvironment environment;
  AppState state;
  DiscardedEvents sink;
  NoWindow app;
  Runtime runtime;
  CommandContext ctx{state, sink, app, runtime};
};

}  // namespace qv::bench
