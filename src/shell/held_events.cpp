/*
 * Keeps each held event in a list beside a one-shot timer of its own. Taking an event cancels its
 * timer, and a timer that fires removes its event, so whichever comes first settles it.
 */
#include "shell/held_events.hpp"

#include <spdlog/spdlog.h>

namespace qv {

HeldEvents::~HeldEvents() {
  for (const auto& entry : held_) g_source_remove(entry.timer);
}

void HeldEvents::hold(HeldEvent held, std::chrono::milliseconds limit) {
  const std::uint64_t id = next_id_++;
  spdlog::debug("bridge: holding event {} until the page listens", held.event);
  // The timer carries an id and looks its entry up when it fires. GLib frees the Expiry through
  // the last argument, whether the timer fires or is removed.
  const guint timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
                                         &HeldEvents::expire, new Expiry{this, id},
                                         [](gpointer data) { delete static_cast<Expiry*>(data); });
  held_.push_back({id, std::move(held), timer});
}

std::vector<HeldEvent> HeldEvents::take(const std::string& event) {
  std::vector<HeldEvent> out;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->held.event != event) {
      ++it;
      continue;
    }
    // A timer left running would escape the destructor, which sees only listed entries, and could
    // fire with a dead owner.
    g_source_remove(it->timer);
    out.push_back(std::move(it->held));
    it = held_.erase(it);
  }
  return out;
}

gboolean HeldEvents::expire(gpointer data) {
  const auto& expiry = *static_cast<Expiry*>(data);
  auto& held = expiry.owner->held_;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->id != expiry.id) continue;
    spdlog::warn("The page did not listen for {} in time; the event was dropped", it->held.event);
    // The source ends with this call, so its entry must go too, or the destructor would remove a
    // timer that no longer exists.
    held.erase(it);
    break;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace qv
