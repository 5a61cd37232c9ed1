// Feeds arbitrary text to the record readers the program uses on replies and
// files. Any input must give a record or a fault text: no crash, no leak, no
// unbounded recursion; a record read must write back to text that reads again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/core_records.hpp"
#include "model/inbox_submit_payload.hpp"
#include "model/record.hpp"
#include "model/watched_folder_records.hpp"

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto first = qv::read_text<T>(text);
  if (!first) return;
  auto again = qv::read_text<T>(qv::write_record(*first));
  if (!again) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<std::vector<qv::WatchedFolder>>(text);
  round_trip<qv::InboxSubmitPayload>(text);
  round_trip<qv::TasksRequestArgs>(text);
  (void)qv::read_text<qv::Json>(text);
  if (auto value = qv::parse_json(text)) (void)qv::write_json(*value);
  return 0;
}
