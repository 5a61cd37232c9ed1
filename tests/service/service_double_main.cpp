// The service double as a program: qv-service-double [--port N] [--routes FILE]
// Prints "listening on http://127.0.0.1:PORT" once it accepts requests, then
// serves until it receives SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "service_double.hpp"

int main(int argc, char** argv) {
  int port = 0;
  std::string routes_file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--routes") && i + 1 < argc) {
      routes_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--routes FILE]\n", argv[0]);
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server threads inherit this

  try {
    qv::testing::ServiceDouble service(port);
    if (!routes_file.empty()) {
      std::ifstream in(routes_file);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", routes_file.c_str());
        return 1;
      }
      service.add_routes(nlohmann::json::parse(in));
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
