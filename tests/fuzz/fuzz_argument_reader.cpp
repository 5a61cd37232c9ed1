// Feeds arbitrary text, as the page's call arguments, to the argument checks
// of every command. Any input must be accepted or refused with a text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/command_table.hpp"
#include "service/command_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::parse_json(text);
  qv::CallArgs call = value ? qv::CallArgs(*value) : qv::CallArgs(qv::RawBytes{std::string(text)});
  for (const auto& spec : qv::command_table()) {
    auto args = qv::read_args(spec.name, spec.args, call);
    if (!args && args.error().empty()) __builtin_trap();
  }
  return 0;
}
