// What commands see of the desktop shell: a sink for events to the page and a
// handle on the application. The shell implements both; tests record.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends the event to every listener of the page. payload_json is JSON text
  // made by the record writer or write_json. Events reach the page in the
  // order they were emitted, and before the answer of the command that
  // emitted them. Callable from any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Shows, unminimises and focuses the main window. Callable from any thread.
  virtual void show_main_window() = 0;
  // Ends the application with the given exit status. Callable from any thread.
  virtual void quit(int status) = 0;
};

// For programs that run commands without a window (benchmarks, test
// children): events go nowhere and the application handle does nothing.
class DiscardedEvents : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

class NoWindow : public AppHandle {
 public:
  void show_main_window() override {}
  void quit(int) override {}
};

}  // namespace qv
