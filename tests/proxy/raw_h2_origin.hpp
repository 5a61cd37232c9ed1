// An HTTPS origin on 127.0.0.1 that writes its replies byte by byte, for the
// replies a server library never sends: it speaks HTTP/2 when the client
// offers "h2" through ALPN and HTTP/1.1 otherwise, and can end a reply before
// its end without saying so. Every request gets the one reply set last,
// whatever its method or path (the request's headers are not decoded).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class RawH2Origin {
 public:
  enum class Ending {
    // HTTP/2: the last DATA frame carries END_STREAM. HTTP/1.1: the body
    // follows a Content-Length.
    kWhole,
    // HTTP/2: the first half of the body, then RST_STREAM with NO_ERROR.
    kResetNoError,
    // HTTP/2: the first half of the body, then a DATA frame larger than the
    // client allows, before END_STREAM.
    kOversizedFrame,
  };
  // Over HTTP/1.1 an ending other than kWhole sends the first half of the
  // body with neither a length nor chunks and closes the connection cleanly:
  // the same cut as far as that protocol can tell it.
  struct Reply {
    int status = 200;
    std::string body;
    Ending ending = Ending::kWhole;
    // Announce the whole body's length (HTTP/2; HTTP/1.1 does for kWhole).
    bool content_length = false;
  };

  // Listens on an ephemeral port; presents this certificate (with its chain)
  // and key.
  RawH2Origin(const std::string& certificate_file, const std::string& key_file);
  ~RawH2Origin();
  RawH2Origin(const RawH2Origin&) = delete;
  RawH2Origin& operator=(const RawH2Origin&) = delete;

  // "https://127.0.0.1:PORT".
  std::string base_url() const;
  void set_reply(Reply reply);
  // The protocol each connection settled on ("h2" or "http/1.1"), in order.
  std::vector<std::string> protocols() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::test
