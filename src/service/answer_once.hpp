// A call's reply that the caller always hears exactly once.
#pragma once

#include <functional>
#include <string>

#include "service/command_result.hpp"

namespace qv {

using Reply = std::function<void(CommandResult)>;

// Wraps `deliver` so that the first answer goes through and later ones are
// ignored; when every copy of the returned reply is destroyed unanswered (a
// task discarded before it ran, a path that forgot to answer), `if_dropped`
// is delivered as the call's error instead, so the caller is never left
// waiting. `deliver` runs on the thread that answers, or that drops the last
// copy.
Reply answer_once(Reply deliver, std::string if_dropped);

}  // namespace qv
