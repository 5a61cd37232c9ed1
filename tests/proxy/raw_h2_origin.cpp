/*
 * Serves one preset reply over TLS on a loopback port, writing HTTP/2 frames by hand so that a
 * stream can be ended in ways a proper server would avoid. Each accepted socket gets a thread that
 * does the handshake, notes the protocol chosen by ALPN, copies the current reply and hands both
 * to the HTTP/2 or the HTTP/1.1 routine. A mutex guards the reply, the protocol list, the open
 * sockets and the threads. Stopping shuts the sockets down to wake blocked threads, then joins
 * them.
 */
#include "raw_h2_origin.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "filebox/unique_fd.hpp"

namespace qv::test {

namespace {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The protocols offered through ALPN, in the server's order of preference.
constexpr unsigned char kAlpnProtocols[] = "\x02h2\x08http/1.1";

int select_alpn(SSL*, const unsigned char** out, unsigned char* out_length,
                const unsigned char* offered, unsigned int offered_length, void*) {
  unsigned char* chosen = nullptr;
  // The size less one leaves out the literal's closing NUL, which would otherwise count as an
  // empty protocol entry.
  if (SSL_select_next_proto(&chosen, out_length, kAlpnProtocols, sizeof kAlpnProtocols - 1, offered,
                            offered_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;  // HTTP/1.1 without ALPN
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One SSL_read may return fewer bytes than asked for, so it repeats until the count is reached. A
// count of zero succeeds without reading, as a frame with no payload needs.
bool read_exact(SSL* ssl, std::string& out, std::size_t count) {
  out.resize(count);
  for (std::size_t got = 0; got < count;) {
    const int n = SSL_read(ssl, out.data() + got, static_cast<int>(count - got));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// HTTP/2 frame types and flags used here.
constexpr std::uint8_t kData = 0x0, kHeaders = 0x1, kRstStream = 0x3, kSettings = 0x4, kPing = 0x6,
                       kGoaway = 0x7, kContinuation = 0x9;
// END_STREAM and ACK are the same bit, and the frame type decides which is meant: the first on
// DATA and HEADERS, the second on SETTINGS and PING.
constexpr std::uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4;
// The largest frame payload a peer takes unless it says otherwise.
constexpr std::size_t kDefaultMaxFrame = 16384;

// Writes the nine-byte frame head, high bytes first, and then the payload. A payload of 16384
// bytes has the length bytes 00 40 00.
std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out += static_cast<char>((length >> 16) & 0xFF);
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  out += static_cast<char>((stream >> 24) & 0x7F);  // the reserved bit clear
  out += static_cast<char>((stream >> 16) & 0xFF);
  out += static_cast<char>((stream >> 8) & 0xFF);
  out += static_cast<char>(stream & 0xFF);
  out += payload;
  return out;
}

// One header as an HPACK literal without indexing, its name written out and
// neither string Huffman-coded (every name and value here is short).
std::string hpack_literal(std::string_view name, std::string_view value) {
  // The zero byte says both that the field is a literal without indexing and that its name follows
  // as text.
  std::string out(1, '\0');
  // A single length byte with the Huffman bit clear holds at most 126, so longer strings would
  // need another encoding. ":status" with "200" becomes 00, 07, the name, 03, the value.
  out += static_cast<char>(name.size());
  out += name;
  out += static_cast<char>(value.size());
  out += value;
  return out;
}

// DATA frames of at most the default size carrying `body`, the last one with
// `last_flags`.
std::string data_frames(std::uint32_t stream, std::string_view body, std::uint8_t last_flags) {
  std::string out;
  // A body of 40000 bytes goes out as 16384, 16384 and 7232, with the flags on the last frame
  // only. An empty body still gives one frame, which carries the flags.
  do {
    const std::string_view piece = body.substr(0, kDefaultMaxFrame);
    body.remove_prefix(piece.size());
    out += frame(kData, body.empty() ? last_flags : 0, stream, piece);
  } while (!body.empty());
  return out;
}

std::string h2_reply(const RawH2Origin::Reply& reply, std::uint32_t stream) {
  std::string block = hpack_literal(":status", std::to_string(reply.status)) +
                      hpack_literal("content-type", "application/octet-stream");
  if (reply.content_length)
    block += hpack_literal("content-length", std::to_string(reply.body.size()));
  using Ending = RawH2Origin::Ending;
  if (reply.ending == Ending::kWhole) {
    // With no body to follow, the HEADERS frame itself has to end the stream.
    if (reply.body.empty()) return frame(kHeaders, kEndHeaders | kEndStream, stream, block);
    return frame(kHeaders, kEndHeaders, stream, block) +
           data_frames(stream, reply.body, kEndStream);
  }
  std::string out = frame(kHeaders, kEndHeaders, stream, block);
  // A cut reply sends half its body without END_STREAM: 20000 of 40000 bytes, in two frames. A
  // content-length, if asked for, still states the full 40000.
  const std::string_view half = std::string_view(reply.body).substr(0, reply.body.size() / 2);
  if (!half.empty()) out += data_frames(stream, half, 0);
  // The explicit length keeps the four zero bytes of the error code NO_ERROR, since a plain
  // literal would end at the first NUL.
  if (reply.ending == Ending::kResetNoError)
    return out + frame(kRstStream, 0, stream, {"\0\0\0\0", 4});
  // This frame holds 17408 bytes, 1024 more than kDefaultMaxFrame.
  return out + frame(kData, 0, stream, std::string(kDefaultMaxFrame + 1024, 'x'));
}

// Answers the first complete request on the connection and afterwards only acknowledges SETTINGS
// and PING, until the client leaves or sends GOAWAY.
void serve_h2(SSL* ssl, const RawH2Origin::Reply& reply) {
  std::string preface;
  if (!read_exact(ssl, preface, 24) || preface != "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") return;
  // A server must open with a SETTINGS frame, and an empty one leaves every setting at its
  // default.
  if (!write_all(ssl, frame(kSettings, 0, 0, {}))) return;
  bool answered = false;
  for (std::string head, payload;;) {
    if (!read_exact(ssl, head, 9)) return;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(head[i]); };
    const std::size_t length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    const std::uint8_t type = byte(3), flags = byte(4);
    const std::uint32_t stream =
        ((byte(5) & 0x7Fu) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8);
    // The payload is read for ignored frame types too, or the next frame head would be taken from
    // the wrong place.
    if (!read_exact(ssl, payload, length)) return;
    std::string answer;
    // Frames that are acknowledgements themselves get no answer.
    if (type == kSettings && !(flags & kAck)) answer = frame(kSettings, kAck, 0, {});
    if (type == kPing && !(flags & kAck)) answer = frame(kPing, kAck, 0, payload);
    // The header block may end in either frame type, so END_HEADERS marks the request as complete.
    // The block is not decoded, so any path gets the same reply.
    if ((type == kHeaders || type == kContinuation) && (flags & kEndHeaders) && !answered) {
      answer = h2_reply(reply, stream);
      answered = true;
    }
    if (type == kGoaway) return;
    if (!answer.empty() && !write_all(ssl, answer)) return;
  }
}

void serve_h1(SSL* ssl, const RawH2Origin::Reply& reply) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                    " Reply\r\nContent-Type: application/octet-stream\r\n";
  // A whole reply has a Content-Length here whatever the reply's content_length says. A cut one
  // has none, so only the close of the connection ends its half body.
  if (reply.ending == RawH2Origin::Ending::kWhole) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
  } else {
    out += "Connection: close\r\n\r\n" + reply.body.substr(0, reply.body.size() / 2);
  }
  if (write_all(ssl, out)) SSL_shutdown(ssl);  // a clean end of a close-delimited body
}

}  // namespace

struct RawH2Origin::Impl {
  SslCtxPtr ctx;
  UniqueFd listener;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex mutex;
  Reply reply;
  std::vector<std::string> protocols;
  std::vector<int> open_sockets;  // shut down when the origin stops
  std::vector<std::thread> connections;

  // Runs one connection from handshake to close, in its own thread.
  void serve(int socket) {
    // A write to a client that has gone fails with EPIPE in this thread
    // instead of ending the test process with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SslPtr ssl(SSL_new(ctx.get()));
    if (ssl && SSL_set_fd(ssl.get(), socket) == 1 && SSL_accept(ssl.get()) == 1) {
      const unsigned char* name = nullptr;
      unsigned int length = 0;
      SSL_get0_alpn_selected(ssl.get(), &name, &length);
      // Without ALPN the length is 0, so the comparison fails and HTTP/1.1 is served.
      const bool h2 = std::string_view(reinterpret_cast<const char*>(name), length) == "h2";
      Reply now;
      {
        std::lock_guard lock(mutex);
        protocols.push_back(h2 ? "h2" : "http/1.1");
        // The copy fixes the reply for this connection, and a later set_reply affects only
        // connections that get here after it.
        now = reply;
      }
      if (h2) {
        serve_h2(ssl.get(), now);
      } else {
        serve_h1(ssl.get(), now);
      }
    }
    // The TLS object goes first because it still refers to the socket, which SSL_free does not
    // close.
    ssl.reset();
    std::lock_guard lock(mutex);
    // Removal and close share one lock, so the destructor can't shut down a descriptor number that
    // has been closed and reused.
    open_sockets.erase(std::find(open_sockets.begin(), open_sockets.end(), socket));
    ::close(socket);
  }
};

RawH2Origin::RawH2Origin(const std::string& certificate_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  if (!impl_->ctx ||
      SSL_CTX_use_certificate_chain_file(impl_->ctx.get(), certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("raw h2 origin: cannot load the certificate and key");
  }
  SSL_CTX_set_alpn_select_cb(impl_->ctx.get(), &select_alpn, nullptr);
  impl_->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!impl_->listener ||
      ::bind(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(impl_->listener.get(), 16) != 0 ||
      ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error(std::string("raw h2 origin: cannot listen: ") + std::strerror(errno));
  }
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] {
    // Shutting the listener down ends a waiting accept.
    while (!impl->stopping) {
      const int socket = ::accept4(impl->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) continue;
      std::lock_guard lock(impl->mutex);
      // Listed under the lock before its thread starts, so serve finds the entry when it removes
      // it.
      impl->open_sockets.push_back(socket);
      impl->connections.emplace_back([impl, socket] { impl->serve(socket); });
    }
  });
}

RawH2Origin::~RawH2Origin() {
  // The flag is set before the shutdown, so the accept loop sees it when it wakes.
  impl_->stopping = true;
  ::shutdown(impl_->listener.get(), SHUT_RDWR);
  impl_->acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    // This ends reads that would otherwise wait for the client, letting the threads finish.
    for (int socket : impl_->open_sockets) ::shutdown(socket, SHUT_RDWR);
    // The threads are moved out and the lock released before joining, since serve takes the same
    // lock at its end and a join under it would deadlock.
    connections.swap(impl_->connections);
  }
  for (auto& t : connections) t.join();
}

std::string RawH2Origin::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}

void RawH2Origin::set_reply(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->reply = std::move(reply);
}

std::vector<std::string> RawH2Origin::protocols() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->protocols;
}

}  // namespace qv::test
