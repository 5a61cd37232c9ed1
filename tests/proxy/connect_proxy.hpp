// A forwarding proxy on 127.0.0.1 that tunnels CONNECT requests, as the
// proxies users reach the service through do: it answers
// "HTTP/1.1 200 Connection established" and then relays bytes both ways
// untouched. It can be told to close each tunnel right after that answer, or
// to refuse every tunnel with a status of its own.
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
  // From now on each CONNECT is answered with this status and no tunnel:
  // 407 asks for credentials (with a Proxy-Authenticate header), any other
  // status refuses.
  void refuse_tunnels(int status) { refusal_ = status; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> close_tunnels_{false};
  std::atomic<int> refusal_{0};
};

}  // namespace qv::test
