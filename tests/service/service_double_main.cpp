// The service double as a program:
//   qv-service-double [--port N] [--routes FILE] [--tasks-board FILE]
// --tasks-board serves a tasks board seeded from FILE under /app/tasks (see
// tasks_board.hpp); routes from --routes take precedence over it. Prints "listening on
// http://127.0.0.1:PORT" once it accepts requests, then serves until it receives SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "service_double.hpp"
#include "tasks_board.hpp"

int main(int argc, char** argv) {
  int port = 0;
  std::string routes_file;
  std::string tasks_board_file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--routes") && i + 1 < argc) {
      routes_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--tasks-board") && i + 1 < argc) {
      tasks_board_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--routes FILE] [--tasks-board FILE]\n", argv[0]);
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
    if (!tasks_board_file.empty()) {
      std::ifstream in(tasks_board_file);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", tasks_board_file.c_str());
        return 1;
      }
      qv::testing::serve_tasks_board(
          service, std::make_shared<qv::testing::TasksBoard>(nlohmann::json::parse(in)));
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
