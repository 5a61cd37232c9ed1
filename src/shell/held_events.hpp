// Events held back until the page listens for them (the first launch's
// command-line paths), in the order they were held. Each is delivered once,
// when the page listens for its name, or dropped when its own time limit
// runs out; holding one never replaces or shortens another. Main thread only:
// the limits are timers of the main context.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <glib.h>

namespace qv {

struct HeldEvent {
  std::string event;
  std::string payload;
  friend bool operator==(const HeldEvent&, const HeldEvent&) = default;
};

class HeldEvents {
 public:
  HeldEvents() = default;
  ~HeldEvents();  // removes the timers of what is still held
  HeldEvents(const HeldEvents&) = delete;
  HeldEvents& operator=(const HeldEvents&) = delete;

  void hold(HeldEvent held, std::chrono::milliseconds limit);
  // Removes and returns every held event of this name, oldest first.
  std::vector<HeldEvent> take(const std::string& event);
  std::size_t size() const { return held_.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    HeldEvent held;
    guint timer;
  };
  struct Expiry {
    HeldEvents* owner;
    std::uint64_t id;
  };
  static gboolean expire(gpointer data);

  std::list<Entry> held_;
  std::uint64_t next_id_ = 0;
};

}  // namespace qv
