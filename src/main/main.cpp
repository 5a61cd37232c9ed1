// Entry point. The desktop shell is not part of this build yet: the program
// sets up logging and the core, reports what it is, and ends.
#include <cstdio>

#include "main/core_commands.hpp"
#include "main/http_client.hpp"
#include "main/logging.hpp"

int main() {
  qv::init_logging();
  spdlog::info("Quorvane Desktop starting...");
  std::printf("Quorvane Desktop %s (%s, %s) talking to %s\n", qv::kAppVersion,
              std::string(qv::build_platform()).c_str(), std::string(qv::build_arch()).c_str(),
              qv::api_base_url().c_str());
  std::printf("The desktop window is not part of this build yet.\n");
  return 0;
}
