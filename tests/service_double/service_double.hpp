// A stand-in for the Quorvane service on 127.0.0.1, for tests and for running
// the application locally. Routes are set per method and exact path; every
// request is recorded. Unrouted requests get 404 {"error":"not found"}.
//
// Control endpoints (for tests in other processes) live under /__double/:
//   POST   /__double/routes    body: one route object or an array of them
//   GET    /__double/requests  the recorded requests as JSON
//   DELETE /__double/requests  forget them
//   POST   /__double/release   body: {"name": N} lets the replies held under
//                              N go, and every later one at once
// A route object: {"method","path","status","headers":{...},"body": text or
// JSON, "delay_ms", "drop", "stall_body_ms", "drop_during_body",
// "body_file" (a file whose content is the body, streamed from disk), "raw"
// (the whole reply as bytes on the wire), "hold" (a name: the reply waits
// until that name is released)}.
// Optionally:
//   "sequence": [reply objects] one request after the other takes the next
//                               reply (status, body, ...); after the last,
//                               the last again, or the first with "cycle": true
//   "query": {"name": "value"}  applies only to requests whose query holds
//                               these parameters with these (decoded) values
//   "after_ms": N               applies only once the double has run N ms
// Of the routes of one method and path that apply, the one with the most
// query parameters wins, then the one with the larger "after_ms"; a route
// with the same conditions as an earlier one replaces it.
// A handler may also serve every path below a prefix (on_prefix); a route
// for the method and path that applies takes precedence over it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::testing {

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Wait this long before answering anything.
  std::chrono::milliseconds delay{0};
  // Close the connection without sending a reply head.
  bool drop = false;
  // Send the head and the first half of the body, then stall this long (or
  // until the double stops) and close.
  std::chrono::milliseconds stall_body{0};
  // Send the head and the first half of the body, then close at once.
  bool drop_during_body = false;
  // When set, the body is this file's content, streamed from disk.
  std::string body_file;
  // When set, these bytes go out as the whole reply, head and body exactly as
  // written (a broken or hostile reply), and the connection is closed.
  std::string raw;
  // When set, the reply waits until this name is released (or the double
  // stops): a test decides when a request is answered.
  std::string hold;

  static CannedReply json(int status, const nlohmann::json& body);
  static CannedReply text(int status, std::string body, std::string content_type = "text/plain");
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // raw, without "?"; empty when none
  std::string target;  // the request target exactly as on the request line
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  // When the request was received: milliseconds since the Unix epoch.
  std::int64_t received_at_ms = 0;
  // For multipart requests: each part's name, file name, content type and
  // size (the bytes are counted, not kept, beyond the first 64 KiB).
  struct Part {
    std::string name, filename, content_type;
    std::uint64_t size = 0;
    std::string head;  // the first bytes of the part
  };
  std::vector<Part> parts;

  std::optional<std::string> header(const std::string& lower_name) const;
  nlohmann::json to_json() const;
};

// When a route applies, beyond its method and path.
struct RouteConditions {
  std::map<std::string, std::string> query;
  std::chrono::milliseconds after{0};
  bool operator==(const RouteConditions&) const = default;
};

using Handler = std::function<CannedReply(const RecordedRequest&)>;

// PEM files of the certificate (with its chain) and the private key that a
// double serving HTTPS presents.
struct TlsIdentity {
  std::string certificate_file, key_file;
};

class ServiceDouble {
 public:
  // Starts listening on 127.0.0.1 (port 0: an ephemeral port). Requests are
  // served by `threads` threads at once (0: the server library's default),
  // so a test that holds many replies open can ask for more. With `tls` it
  // serves HTTPS only (a "raw" reply then goes out unencrypted: it suits
  // plain HTTP only).
  explicit ServiceDouble(int port = 0, std::size_t threads = 0,
                         const std::optional<TlsIdentity>& tls = std::nullopt);
  ~ServiceDouble();
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  int port() const { return port_; }
  std::string base_url() const;

  void on(const std::string& method, const std::string& path, CannedReply reply);
  void on(const std::string& method, const std::string& path, Handler handler);
  void on(const std::string& method, const std::string& path, const RouteConditions& when,
          Handler handler);
  // Serves the path `prefix` and every path below it ("prefix/..."), any method.
  void on_prefix(const std::string& prefix, Handler handler);
  // Adds routes from a route object or an array of them (see above).
  void add_routes(const nlohmann::json& routes);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& method,
                                           const std::string& path) const;
  // Waits until at least n requests have been recorded; false on timeout.
  bool wait_for_requests(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear_requests();

  // Blocks until the double is stopped (the standalone executable).
  void wait();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Parses one route object into its method, path, conditions and replies (one,
// or a sequence).
struct Route {
  std::string method, path;
  CannedReply reply;
  std::vector<CannedReply> sequence;
  bool cycle = false;
  RouteConditions when;
};
Route route_from_json(const nlohmann::json& route);

}  // namespace qv::testing
