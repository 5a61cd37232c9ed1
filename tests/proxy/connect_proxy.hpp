// A forwarding proxy on 127.0.0.1 that tunnels CONNECT requests, as the
// proxies users reach the service through do: it answers
// "HTTP/1.1 200 Connection established" and then relays bytes both ways
// untouched. It can be told to close each tunnel right after that answer.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class ConnectProxy {
 public:
  ConnectProxy();  // listens on an ephemeral port
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT", as https_proxy takes it.
  std::string url() const;
  // The target ("host:port") of each CONNECT received so far, in order.
  std::vector<std::string> tunnels() const;
  // From now on each tunnel is closed as soon as it is established.
  void close_tunnels() { close_tunnels_ = true; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> close_tunnels_{false};
};

}  // namespace qv::test
