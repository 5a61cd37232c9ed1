// The service double as a program:
//   qv-service-double [--port N] [--sign-in FILE] [--routes FILE] [--tasks-board FILE]
//                     [--tls-cert FILE --tls-key FILE]
// --sign-in serves a browser sign-in of the account in FILE (see
// browser_sign_in.hpp); --tasks-board serves a tasks board seeded from FILE
// under /app/tasks (see tasks_board.hpp); routes from --routes take
// precedence over both. --tls-cert and --tls-key (PEM) make it serve HTTPS
// with that certificate. Prints "listening on
// http://127.0.0.1:PORT" (or https://) once it accepts requests, then serves until it receives
// SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "browser_sign_in.hpp"
#include "service_double.hpp"
#include "tasks_board.hpp"

namespace {

// The JSON document in `file`; throws naming the file when it cannot be read.
nlohmann::json read_json(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  return nlohmann::json::parse(in);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string routes_file;
  std::string tasks_board_file;
  std::string sign_in_file;
  qv::testing::TlsIdentity tls;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--routes") && i + 1 < argc) {
      routes_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--sign-in") && i + 1 < argc) {
      sign_in_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--tasks-board") && i + 1 < argc) {
      tasks_board_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--tls-cert") && i + 1 < argc) {
      tls.certificate_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--tls-key") && i + 1 < argc) {
      tls.key_file = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N] [--sign-in FILE] [--routes FILE] [--tasks-board FILE] "
                   "[--tls-cert FILE --tls-key FILE]\n",
                   argv[0]);
      return 2;
    }
  }
  if (tls.certificate_file.empty() != tls.key_file.empty()) {
    std::fprintf(stderr, "%s: --tls-cert and --tls-key go together\n", argv[0]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server threads inherit this

  try {
    std::optional<qv::testing::TlsIdentity> identity;
    if (!tls.certificate_file.empty()) identity = tls;
    qv::testing::ServiceDouble service(port, 0, identity);
    if (!sign_in_file.empty()) qv::testing::serve_browser_sign_in(service, read_json(sign_in_file));
    if (!routes_file.empty()) service.add_routes(read_json(routes_file));
    if (!tasks_board_file.empty()) {
      qv::testing::serve_tasks_board(
          service, std::make_shared<qv::testing::TasksBoard>(read_json(tasks_board_file)));
    }
    std::printf("listening on %s\n", service.base_url().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "service double: %s\n", ex.what());
    return 1;
  }
  return 0;
}
