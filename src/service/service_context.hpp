// What a command body of the layers up to the subsystems is given besides
// its arguments: the session part of the shared state, and the platform.
// The file box's commands that keep the watched folders get that part as
// well (see filebox/filebox_state.hpp); src/commands holds the whole.
#pragma once

#include "service/platform.hpp"
#include "service/runtime.hpp"
#include "service/session_state.hpp"

namespace qv {

struct ServiceContext {
  SessionState& session;
  EventSink& events;
  AppHandle& app;
  Runtime& runtime;
};

}  // namespace qv
