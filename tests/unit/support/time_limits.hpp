// Time limits that must run out after the reply's head has arrived: on a
// loaded machine (or under a sanitizer) even a local head can take longer
// than a short limit, which would test the other case. The request is sent
// again with a longer limit until the head makes it, so a test checks only
// what happens to the body.
#pragma once

#include <chrono>
#include <initializer_list>

namespace qv::test {

// send(limit) returns a std::expected-like value that holds a reply exactly
// when the head arrived within the limit.
template <class Send>
auto with_limit_past_the_head(Send send) {
  using namespace std::chrono_literals;
  for (std::chrono::milliseconds limit : {300ms, 1000ms, 3000ms}) {
    auto reply = send(limit);
    if (reply.has_value()) return reply;
  }
  return send(std::chrono::milliseconds(10000));
}

}  // namespace qv::test
