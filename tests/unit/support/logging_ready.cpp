// The program creates its logger before it starts any thread (main() calls
// init_logging first). The tests do the same, before any test runs: left to
// the first log line, spdlog would build its registry lazily on whichever
// thread logs first, inside a library that ThreadSanitizer does not see, and
// every other thread's use of it would look unsynchronised.
#include <spdlog/spdlog.h>

namespace {

[[maybe_unused]] const bool logger_ready = spdlog::default_logger_raw() != nullptr;

}  // namespace
