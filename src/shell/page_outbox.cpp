#include "shell/page_outbox.hpp"

#include <algorithm>
#include <iterator>

#include "model/json.hpp"

namespace qv {

void PageOutbox::add_event(PageEvent event) {
  events_.push_back(std::move(event));
  post_turn();
}

void PageOutbox::post_turn() {
  if (turn_posted_) return;
  turn_posted_ = true;
  queue_.post([this] {
    turn_posted_ = false;
    send_some(kMaxEventsPerCall);
  });
}

void PageOutbox::answer(const std::function<void()>& answer) {
  send_some(events_.size());
  answer();
}

void PageOutbox::send_some(std::size_t limit) {
  while (limit > 0 && !events_.empty()) {
    const std::size_t n = std::min({limit, events_.size(), kMaxEventsPerCall});
    std::vector<PageEvent> batch(std::make_move_iterator(events_.begin()),
                                 std::make_move_iterator(events_.begin() + n));
    events_.erase(events_.begin(), events_.begin() + n);
    limit -= n;
    send_(std::move(batch));
  }
  // What is left goes at the next turn.
  if (!events_.empty()) post_turn();
}

GVariant* page_event_arguments(const std::vector<PageEvent>& batch) {
  // The web view's script calls take strings, numbers and dictionaries, not
  // arrays of strings: the batch travels as one JSON text, each payload in
  // it a string of its own, so that one the page cannot read loses no other.
  Json pairs = Json::array();
  for (const auto& e : batch) pairs.push_back(Json::array({e.event, e.payload}));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(write_json(pairs).c_str()));
  return g_variant_builder_end(&args);
}

}  // namespace qv
