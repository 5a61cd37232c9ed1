/*
 * Runs an httplib server on a thread of its own, records the requests its catch-all routes receive
 * whole, and answers them from routes that can change while it runs. serve() or serve_streamed()
 * gathers the parts, record() stores the request, and answer() picks a handler and turns its
 * CannedReply into a normal, late, cut or raw reply. One mutex guards routes, records, released
 * names and the stop flag. One condition variable wakes everyone waiting for a change in them, so
 * each waiter checks its own condition again.
 */
#include "service_double.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <httplib.h>

namespace qv::testing {

namespace {

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// httplib does not hand a handler its socket; find it by the connection's two
// ports so that a route can drop the connection.
int find_connection_socket(int local_port, int remote_port) {
  // Starts after the standard streams. Closed descriptors and non-sockets fail getsockname, and
  // the listening socket fails getpeername, so they are passed over. A client in this same process
  // is no false match: with the server on 8080 and the client on 50000, its own socket has 50000
  // as the local port and 8080 as the peer's.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    auto port_of = [](const sockaddr_storage& a) {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      return static_cast<uint16_t>(0);
    };
    if (port_of(local) == local_port && port_of(peer) == remote_port) return fd;
  }
  return -1;
}

}  // namespace

CannedReply CannedReply::json(int status, const nlohmann::json& body) {
  CannedReply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

CannedReply CannedReply::text(int status, std::string body, std::string content_type) {
  CannedReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// The match is exact and record() stores names in lower case, so "Content-Type" finds nothing
// where "content-type" does.
std::optional<std::string> RecordedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

nlohmann::json RecordedRequest::to_json() const {
  nlohmann::json h = nlohmann::json::object();
  for (const auto& [k, v] : headers) h[k] = v;
  nlohmann::json parts_json = nlohmann::json::array();
  for (const auto& p : parts) {
    parts_json.push_back({{"name", p.name},
                          {"filename", p.filename},
                          {"content_type", p.content_type},
                          {"size", p.size}});
  }
  // The body field holds the body as JSON text of its own, quotes included. Bytes that are not
  // valid UTF-8 are replaced on the way, so that dumping the whole document later does not throw
  // on them.
  return {
      {"method", method},
      {"path", path},
      {"query", query},
      {"target", target},
      {"headers", h},
      {"body", nlohmann::json(body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
      {"parts", parts_json},
      {"received_at_ms", received_at_ms}};
}

namespace {

// Reads a route's own reply as well as each entry of a sequence. Absent fields take the defaults
// given here; a field of the wrong type throws.
CannedReply reply_from_json(const nlohmann::json& route) {
  CannedReply reply;
  reply.status = route.value("status", 200);
  if (route.contains("body")) {
    const auto& body = route["body"];
    // A string is sent as it stands, without quotes; any other value is sent as its JSON text.
    reply.body = body.is_string() ? body.get<std::string>() : body.dump();
  }
  reply.content_type = route.value("content_type", "application/json");
  if (route.contains("headers")) {
    for (const auto& [k, v] : route["headers"].items())
      reply.headers.emplace_back(k, v.get<std::string>());
  }
  reply.delay = std::chrono::milliseconds(route.value("delay_ms", 0));
  reply.drop = route.value("drop", false);
  reply.stall_body = std::chrono::milliseconds(route.value("stall_body_ms", 0));
  reply.drop_during_body = route.value("drop_during_body", false);
  reply.body_file = route.value("body_file", "");
  reply.raw = route.value("raw", "");
  reply.hold = route.value("hold", "");
  return reply;
}

// Each wanted pair must occur in the query, and further parameters are ignored. A repeated
// parameter matches through any of its values: a=1 is found in "a=2&a=1&b=3" but not in "a=2".
bool query_holds(const std::map<std::string, std::string>& wanted, const std::string& query) {
  if (wanted.empty()) return true;
  httplib::Params params;
  httplib::detail::parse_query_text(query, params);
  for (const auto& [name, value] : wanted) {
    auto [first, last] = params.equal_range(name);
    if (std::none_of(first, last, [&](const auto& p) { return p.second == value; })) return false;
  }
  return true;
}

}  // namespace

Route route_from_json(const nlohmann::json& route) {
  Route r;
  r.method = route.value("method", "GET");
  r.path = route.at("path").get<std::string>();
  r.reply = reply_from_json(route);
  if (route.contains("sequence")) {
    for (const auto& reply : route.at("sequence")) r.sequence.push_back(reply_from_json(reply));
    // add_routes() takes an empty sequence to mean a single reply, and its index arithmetic needs
    // at least one entry.
    if (r.sequence.empty()) throw std::invalid_argument("service double: an empty reply sequence");
    r.cycle = route.value("cycle", false);
  }
  if (route.contains("query")) {
    // Values must be JSON strings: {"page": "2"} works, while {"page": 2} throws.
    for (const auto& [name, value] : route.at("query").items())
      r.when.query[name] = value.get<std::string>();
  }
  // Counted from the start of the double, not from the moment the route is added.
  r.when.after = std::chrono::milliseconds(route.value("after_ms", 0));
  return r;
}

struct ServiceDouble::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  struct Entry {
    RouteConditions when;
    Handler handler;
  };
  // Entries under one method and path differ in their conditions; on() replaces an entry whose
  // conditions are equal.
  std::map<std::pair<std::string, std::string>, std::vector<Entry>> routes;
  std::vector<std::pair<std::string, Handler>> prefix_routes;
  std::vector<RecordedRequest> recorded;
  bool stopping = false;
  // Names are never taken out, so a release that comes before the request it concerns still
  // counts, and later holds on that name pass at once.
  std::set<std::string> released;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // The handler of the route that applies to `r`, or none (call with the
  // mutex held).
  Handler find_handler(const RecordedRequest& r) const {
    auto it = routes.find({r.method, r.path});
    if (it == routes.end()) return {};
    const auto ran = std::chrono::steady_clock::now() - started;
    const Entry* best = nullptr;
    for (const auto& entry : it->second) {
      if (entry.when.after > ran || !query_holds(entry.when.query, r.query)) continue;
      // More query pairs win, then the later `after`, then the later registration. Take a plain
      // entry, one for page=2 and a plain one after 500 ms: at 600 ms a request with page=2 gets
      // the second and one with page=1 the third, while at 100 ms page=1 gets the first.
      if (!best || entry.when.query.size() > best->when.query.size() ||
          (entry.when.query.size() == best->when.query.size() &&
           entry.when.after >= best->when.after)) {
        best = &entry;
      }
    }
    // Returns a copy, so the caller can run the handler after unlocking even if the route is
    // replaced meanwhile.
    return best ? best->handler : Handler{};
  }

  // Waits for d, or less when the double stops.
  void pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, d, [&] { return stopping; });
  }

  // Waits until `name` is released, or the double stops.
  void hold(const std::string& name) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || released.contains(name); });
  }

  void release(std::string name) {
    {
      std::lock_guard lock(mutex);
      released.insert(std::move(name));
    }
    changed.notify_all();
  }

  RecordedRequest record(const httplib::Request& req, std::vector<RecordedRequest::Part> parts) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    // Cut from the raw target, so percent escapes are kept; query_holds() decodes them when it
    // compares.
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.target = req.target;
    for (const auto& [k, v] : req.headers) {
      std::string name = lower(k);
      // httplib adds these itself for every request; they are not on the wire.
      if (name == "remote_addr" || name == "remote_port" || name == "local_addr" ||
          name == "local_port") {
        continue;
      }
      r.headers.emplace(std::move(name), v);
    }
    r.body = req.body;
    r.parts = std::move(parts);
    r.received_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    {
      std::lock_guard lock(mutex);
      // Stored before the handler is chosen, so wait_for_requests() can see a request whose reply
      // is still held or delayed.
      recorded.push_back(r);
    }
    changed.notify_all();
    return r;
  }

  void answer(const httplib::Request& req, httplib::Response& res, const RecordedRequest& r) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Only the lookup runs under the lock. The handler is called without it, so it may itself
      // call on() or requests(), and a slow one does not block other requests.
      handler = find_handler(r);
      if (!handler) {
        for (const auto& [prefix, h] : prefix_routes) {
          // There is no break, so the prefix registered last wins. "/app" covers "/app" and
          // "/app/x" but not "/apple". The method plays no part.
          if (r.path == prefix || r.path.starts_with(prefix + "/")) handler = h;
        }
      }
    }
    CannedReply reply = handler ? handler(r) : CannedReply::json(404, {{"error", "not found"}});
    // The hold comes first, so the delay starts counting only once the name is released.
    if (!reply.hold.empty()) hold(reply.hold);
    if (reply.delay.count() > 0) pause(reply.delay);
    if (reply.drop || !reply.raw.empty()) {
      int fd = find_connection_socket(req.local_port, req.remote_port);
      for (std::string_view rest = reply.raw; fd >= 0 && !rest.empty();) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the process. send() may take only part of the bytes, hence the loop.
        ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
      // Shut down, not closed: httplib still owns the descriptor and closes it itself. The status
      // set next cannot reach the client over this connection.
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      res.status = 500;
      return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.stall_body.count() > 0 || reply.drop_during_body) {
      // The provider runs after answer() has returned, so it shares ownership of the body.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      auto stall = reply.stall_body;
      // Announces the full size but delivers half. For 10 bytes, the first call writes 5; the
      // next, at offset 5, waits out the stall if there is one and then gives up. A stall
      // therefore ends in a cut body too.
      res.set_content_provider(body->size(), reply.content_type,
                               [this, body, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write(body->data(), body->size() / 2);
                                   return true;
                                 }
                                 if (stall.count() > 0) pause(stall);
                                 return false;  // closes the connection mid-body
                               });
      return;
    }
    if (!reply.body_file.empty()) {
      auto file = std::make_shared<std::ifstream>(reply.body_file, std::ios::binary);
      file->seekg(0, std::ios::end);
      auto size = static_cast<size_t>(file->tellg());
      file->seekg(0);
      res.set_content_provider(
          size, reply.content_type, [file](size_t, size_t length, httplib::DataSink& sink) {
            char buffer[256 * 1024];
            // The offset is ignored because the stream keeps its own position, so the pieces must
            // be asked for in order from the start. Reading no more than `length` keeps within
            // what httplib asked for.
            file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            return file->gcount() > 0 && sink.write(buffer, static_cast<size_t>(file->gcount()));
          });
      return;
    }
    res.set_content(reply.body, reply.content_type.c_str());
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    std::vector<RecordedRequest::Part> parts;
    for (const auto& [name, file] : req.files) {
      // Keeps at most the first 65536 bytes of a part but its full size: a part of 100000 bytes is
      // recorded with size 100000.
      parts.push_back({file.name, file.filename, file.content_type, file.content.size(),
                       file.content.substr(0, 65536)});
    }
    answer(req, res, record(req, std::move(parts)));
  }

  // A multipart upload read piece by piece: counted, not kept.
  void serve_streamed(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
    // A request whose body did not arrive whole (the client gave up part way)
    // is not recorded: nothing a test could see was ever sent in full.
    if (!req.is_multipart_form_data()) {
      std::string body;
      bool whole = reader([&](const char* data, size_t n) {
        body.append(data, n);
        return true;
      });
      if (!whole) {
        res.status = 400;
        return;
      }
      // With a content reader the request's own body is not filled in, and it is const, so serve()
      // gets a copy that carries the collected text.
      httplib::Request copy = req;
      copy.body = std::move(body);
      serve(copy, res);
      return;
    }
    std::vector<RecordedRequest::Part> parts;
    bool whole = reader(
        [&](const httplib::MultipartFormData& file) {
          parts.push_back({file.name, file.filename, file.content_type, 0, {}});
          return true;
        },
        [&](const char* data, size_t n) {
          // httplib reports a part's header before its content, so the last part is the one these
          // bytes belong to.
          auto& part = parts.back();
          part.size += n;
          // The size goes on counting after the head is full. Two pieces of 40000 bytes give size
          // 80000, with 25536 bytes of the second piece kept.
          if (part.head.size() < 65536)
            part.head.append(data, std::min<size_t>(n, 65536 - part.head.size()));
          return true;
        });
    if (!whole) {
      res.status = 400;
      return;
    }
    answer(req, res, record(req, std::move(parts)));
  }
};

ServiceDouble::ServiceDouble(int port, std::size_t threads, const std::optional<TlsIdentity>& tls)
    : impl_(std::make_unique<Impl>()) {
  if (tls) {
    auto server =
        std::make_unique<httplib::SSLServer>(tls->certificate_file.c_str(), tls->key_file.c_str());
    // SSLServer does not throw over an unusable certificate or key; it only reports itself
    // invalid.
    if (!server->is_valid())
      throw std::runtime_error("service double: cannot read " + tls->certificate_file);
    impl_->server = std::move(server);
    impl_->tls = true;
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& s = *impl_->server;
  // httplib takes ownership of the pool. A held or delayed reply occupies one of its threads for
  // the whole wait, so the thread count limits how many can wait at once. Zero leaves httplib's
  // default pool.
  if (threads > 0) s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  };
  auto streamed = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    impl_->serve_streamed(req, res, reader);
  };

  // The double's own JSON requests, registered with a content reader like
  // the catch-all POST route below, or that route (whose kind httplib tries
  // first) would take them. `act` reads the body; what it throws is a 400.
  auto control = [&s](const char* path, std::function<void(const nlohmann::json&)> act) {
    s.Post(path, [act = std::move(act)](const httplib::Request&, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
      std::string body;
      reader([&](const char* data, size_t n) {
        body.append(data, n);
        return true;
      });
      try {
        act(nlohmann::json::parse(body));
        res.set_content("{\"ok\":true}", "application/json");
      } catch (const std::exception& ex) {
        res.status = 400;
        res.set_content(nlohmann::json{{"error", ex.what()}}.dump(), "application/json");
      }
    });
  };
  control("/__double/routes", [this](const nlohmann::json& body) { add_routes(body); });
  control("/__double/release", [this](const nlohmann::json& body) {
    impl_->release(body.at("name").get<std::string>());
  });
  s.Get("/__double/requests", [this](const httplib::Request&, httplib::Response& res) {
    nlohmann::json all = nlohmann::json::array();
    // requests() returns a copy, so the conversion to JSON runs without the lock.
    for (const auto& r : requests()) all.push_back(r.to_json());
    res.set_content(all.dump(), "application/json");
  });
  s.Delete("/__double/requests", [this](const httplib::Request&, httplib::Response& res) {
    clear_requests();
    res.set_content("{\"ok\":true}", "application/json");
  });

  // The catch-alls must be registered after the double's own routes, since httplib takes the first
  // pattern that matches. Those routes do not pass through record(), so they never show up among
  // the recorded requests.
  const std::string any = R"(/.*)";
  s.Get(any, plain);
  s.Delete(any, plain);
  s.Options(any, plain);
  s.Post(any, streamed);
  s.Put(any, streamed);
  s.Patch(any, streamed);
  s.set_payload_max_length(std::numeric_limits<size_t>::max());
  // A reply's head and body go out as separate writes: without this the body
  // waits for the client's delayed acknowledgement (tens of milliseconds).
  s.set_tcp_nodelay(true);

  if (port == 0) {
    port_ = s.bind_to_any_port("127.0.0.1");
  } else {
    // Turns a failed bind into -1, so that one check below covers both ways of binding.
    port_ = s.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) throw std::runtime_error("service double: cannot listen on 127.0.0.1");
  // Shared with the thread, because the thread sets it when listening ends, normally long after
  // this constructor has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl_->thread = std::thread([this, ended] {
    impl_->server->listen_after_bind();
    *ended = true;
  });
  // A stop() before the server runs would be lost and leave the thread
  // listening for ever: return only once it runs (or has given up).
  while (!impl_->server->is_running() && !*ended) std::this_thread::yield();
}

ServiceDouble::~ServiceDouble() {
  stop();
}

// The flag comes first: it wakes handlers waiting in hold() or pause(), which the join would
// otherwise wait for, without end if a name is never released. A second call finds nothing to
// join, so the destructor may follow an explicit stop(). Do not call it from a handler: the join
// would wait for that handler itself.
void ServiceDouble::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void ServiceDouble::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->stopping; });
}

std::string ServiceDouble::base_url() const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void ServiceDouble::on(const std::string& method, const std::string& path, CannedReply reply) {
  on(method, path, Handler([reply](const RecordedRequest&) { return reply; }));
}

void ServiceDouble::on(const std::string& method, const std::string& path, Handler handler) {
  on(method, path, RouteConditions{}, std::move(handler));
}

void ServiceDouble::on(const std::string& method, const std::string& path,
                       const RouteConditions& when, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  auto& entries = impl_->routes[{method, path}];
  // Replacing an entry also moves it to the end, which decides ties: with routes for a=1 and b=2,
  // a request holding both goes to the one set later. Requests that have already copied the old
  // handler finish with it.
  std::erase_if(entries, [&](const Impl::Entry& e) { return e.when == when; });
  entries.push_back({when, std::move(handler)});
}

void ServiceDouble::on_prefix(const std::string& prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->prefix_routes.emplace_back(prefix, std::move(handler));
}

void ServiceDouble::add_routes(const nlohmann::json& routes) {
  if (routes.is_array()) {
    // Elements are registered one by one, so if one throws, those before it stay in place.
    for (const auto& r : routes) add_routes(r);
    return;
  }
  Route r = route_from_json(routes);
  if (r.sequence.empty()) {
    on(r.method, r.path, r.when,
       Handler([reply = r.reply](const RecordedRequest&) { return reply; }));
    return;
  }
  // The n-th request gets the n-th reply; after the last, the last again, or
  // the first when the sequence cycles.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  // The counter is shared because find_handler() copies the handler for each request, and all
  // copies must count together. It is atomic because handlers run without the lock.
  on(r.method, r.path, r.when,
     Handler([replies = std::move(r.sequence), cycle = r.cycle, next](const RecordedRequest&) {
       std::size_t n = next->fetch_add(1);
       // With three replies, the fifth request has n = 4: a cycling sequence gives index 4 % 3 =
       // 1, the second reply, and any other gives min(4, 2) = 2, the last.
       return replies[cycle ? n % replies.size() : std::min(n, replies.size() - 1)];
     }));
}

std::vector<RecordedRequest> ServiceDouble::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> ServiceDouble::requests_to(const std::string& method,
                                                        const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    // Moves out of the copy that requests() made; the stored records are untouched.
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  }
  return out;
}

bool ServiceDouble::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts what was recorded since the last clear_requests() and returns false if the time runs
  // out first. stop() does not cut this wait short.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

void ServiceDouble::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Nobody is notified: waiters look for a count that is high enough, and this only lowers it.
  impl_->recorded.clear();
}

}  // namespace qv::testing
