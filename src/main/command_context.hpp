// What a command body is given besides its arguments.
#pragma once

#include "main/app_state.hpp"
#include "main/platform.hpp"
#include "main/runtime.hpp"

namespace qv {

struct CommandContext {
  AppState& state;
  EventSink& events;
  AppHandle& app;
  Runtime& runtime;
};

}  // namespace qv
