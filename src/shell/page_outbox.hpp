// What the main thread sends to the page: events and the answers to the
// page's calls. Events are gathered and go in batches, one script call for
// those of a main-loop turn (at most kMaxEventsPerCall each), because a call
// per event costs the page a script run each and, by the tens of thousands,
// keeps it from drawing. Order holds: events leave in the order added, and
// an answer never overtakes an event added before it (every event emitted
// before a command answers reaches the page before the answer). Main thread
// only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>

#include "shell/main_thread_queue.hpp"

namespace qv {

struct PageEvent {
  std::string event;
  std::string payload;  // JSON text
  friend bool operator==(const PageEvent&, const PageEvent&) = default;
};

// The most events one script call carries; more wait for the next turn.
inline constexpr std::size_t kMaxEventsPerCall = 1000;

class PageOutbox {
 public:
  // `send` hands one batch to the page, oldest first.
  using Send = std::function<void(std::vector<PageEvent>)>;
  PageOutbox(MainThreadQueue& queue, Send send) : queue_(queue), send_(std::move(send)) {}
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;

  // Adds an event; it goes at the next turn of the queue, or before the next
  // answer, whichever comes first.
  void add_event(PageEvent event);
  // Sends every event added so far, then runs `answer`.
  void answer(const std::function<void()>& answer);
  // Forgets the events not sent yet (the page they were for is gone).
  void drop_events() { events_.clear(); }

 private:
  void post_turn();
  void send_some(std::size_t limit);

  MainThreadQueue& queue_;
  Send send_;
  std::deque<PageEvent> events_;
  bool turn_posted_ = false;
};

// The arguments of the page's delivery function for one batch: {"batch":
// the JSON text [[name, payload JSON text], ...]}, a floating reference.
GVariant* page_event_arguments(const std::vector<PageEvent>& batch);

}  // namespace qv
