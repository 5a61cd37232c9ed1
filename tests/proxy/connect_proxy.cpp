/*
 * Listens on a loopback port and gives each accepted connection a thread of its own, which reads
 * one CONNECT request, records its target, and then refuses it, closes it after the 200, or dials
 * the target and relays. Waits for input go through one poll helper that also watches an eventfd,
 * and the destructor writes that eventfd to end them. A mutex guards the recorded targets, which
 * the test thread reads while connections add to them. The refusal status and the close switch are
 * atomics that the test thread sets between requests.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "filebox/unique_fd.hpp"

namespace qv::test {

namespace {

// A send may take only part of the bytes, so the loop drops what went out and sends the rest.
// MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE, which
// would end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole answer of a proxy that refuses a tunnel with `status`.
std::string refusal_of(int status) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
  switch (status) {
    case 407:
      head += "Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test proxy\"\r\n";
      break;
    case 403:
      head += "Forbidden\r\n";
      break;
    case 502:
      head += "Bad Gateway\r\n";
      break;
    default:
      head += "Refused\r\n";
  }
  // The zero length ends the answer at its head, so 403 gives "HTTP/1.1 403 Forbidden",
  // "Content-Length: 0" and a blank line.
  return head + "Content-Length: 0\r\n\r\n";
}

// A connection to "host:port"; none when it cannot be made.
UniqueFd connect_to(const std::string& target) {
  // The last colon splits off the port, since an IPv6 host has colons itself: "[::1]:443" gives
  // "[::1]" and "443". The brackets then come off, because getaddrinfo takes the bare address.
  auto colon = target.rfind(':');
  if (colon == std::string::npos) return UniqueFd();
  std::string host = target.substr(0, colon), port = target.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return UniqueFd();
  UniqueFd out;
  for (addrinfo* a = found; a && !out; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (fd && ::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) out = std::move(fd);
  }
  ::freeaddrinfo(found);
  return out;
}

}  // namespace

struct ConnectProxy::Impl {
  UniqueFd listener;
  UniqueFd wake;  // readable once the proxy stops
  int port = 0;
  std::thread acceptor;
  mutable std::mutex mutex;
  // Threads that have finished stay here until the destructor joins them.
  std::vector<std::thread> connections;
  std::vector<std::string> tunnels;

  // Waits until one of `fds` (and the wake descriptor) is readable; false
  // once the proxy stops.
  bool wait_readable(pollfd* fds, nfds_t count) {
    // The wake entry goes last, so the caller's entries keep their indices and back() is the stop
    // signal.
    std::vector<pollfd> all(fds, fds + count);
    all.push_back({wake.get(), POLLIN, 0});
    int n;
    do {
      n = ::poll(all.data(), all.size(), -1);
    } while (n < 0 && errno == EINTR);
    // A stop wins over data that became readable in the same poll.
    if (n < 0 || all.back().revents) return false;
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
    return true;
  }

  // The refusal is a value read when the thread starts, while close_tunnels is a reference read
  // only after the request head has arrived.
  void serve(UniqueFd client, const std::atomic<bool>& close_tunnels, int refusal) {
    std::string head;
    char buffer[16384];
    // The blank line may be split between two reads, so the search covers everything gathered so
    // far.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      pollfd p{client.get(), POLLIN, 0};
      if (!wait_readable(&p, 1)) return;
      ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = head.find("\r\n\r\n");
    const auto line_end = head.find("\r\n");
    std::string_view line(head.data(), line_end);
    if (end == std::string::npos || !line.starts_with("CONNECT ")) {
      send_all(client.get(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    line.remove_prefix(8);
    std::string target(line.substr(0, line.find(' ')));
    {
      // Recorded before the outcome is chosen, so refused and closed tunnels are listed too.
      std::lock_guard lock(mutex);
      tunnels.push_back(target);
    }
    if (refusal != 0) {
      send_all(client.get(), refusal_of(refusal));
      return;
    }
    if (close_tunnels) {
      send_all(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n");
      return;  // the tunnel closes before a byte of it is relayed
    }
    UniqueFd upstream = connect_to(target);
    if (!upstream) {
      send_all(client.get(), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    // The client's first tunnel bytes may have arrived in the same read as the head. They are
    // forwarded from just past the blank line, or the relay would never see them.
    if (!send_all(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n") ||
        !send_all(upstream.get(), std::string_view(head).substr(end + 4))) {
      return;
    }
    relay(client.get(), upstream.get());
  }

  // Copies bytes both ways until both sides have ended their sending.
  void relay(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    const int peer[2] = {b, a};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (!wait_readable(fds, 2)) return;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // An end on one side closes only the sending half of the other, so bytes still flow the
        // opposite way until that side ends too.
        if (n <= 0) {
          ::shutdown(peer[i], SHUT_WR);
          fds[i].fd = -1;  // poll passes over negative descriptors
          continue;
        }
        if (!send_all(peer[i], std::string_view(buffer, static_cast<std::size_t>(n)))) return;
      }
    }
  }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
  impl_->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  impl_->wake.reset(::eventfd(0, EFD_CLOEXEC));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back.
  if (!impl_->listener || !impl_->wake ||
      ::bind(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(impl_->listener.get(), 64) != 0 ||
      ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error(std::string("connect proxy: cannot listen: ") + std::strerror(errno));
  }
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = std::thread([this] {
    for (;;) {
      pollfd p{impl_->listener.get(), POLLIN, 0};
      if (!impl_->wait_readable(&p, 1)) return;
      UniqueFd client(::accept4(impl_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      std::lock_guard lock(impl_->mutex);
      impl_->connections.emplace_back(
          [this](UniqueFd fd) { impl_->serve(std::move(fd), close_tunnels_, refusal_); },
          std::move(client));
    }
  });
}

// Nothing reads the eventfd, so a single write keeps it readable for every thread, including one
// that polls later. The acceptor is joined first because it appends to the list walked next.
ConnectProxy::~ConnectProxy() {
  const std::uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  impl_->acceptor.join();
  for (auto& t : impl_->connections) t.join();  // the acceptor adds no more
}

std::string ConnectProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<std::string> ConnectProxy::tunnels() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tunnels;
}

}  // namespace qv::test
