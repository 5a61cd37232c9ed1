// list_stowbay_files: one page of the file box, narrowed by the page's
// filters.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "filebox/filebox_commands.hpp"
#include "model/filebox_records.hpp"
#include "service/service_frame.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

// The text filters: argument key, query name. Given and not empty: sent.
struct TextFilter {
  std::string_view arg;
  std::string_view param;
};
constexpr TextFilter kTextFilters[] = {
    {"q", "q"}, {"fileType", "type"}, {"dateFrom", "dateFrom"}, {"dateTo", "dateTo"}};

std::string list_query(const Args& args) {
  std::vector<std::string> params;
  for (const auto& filter : kTextFilters) {
    auto value = args.opt_str(filter.arg);
    if (value && !value->empty())
      params.push_back(fmt::format("{}={}", filter.param, percent_encode(*value)));
  }
  // A limit of 0 is still a limit; an offset of 0 is the default.
  if (auto limit = args.opt_u32("limit")) params.push_back(fmt::format("limit={}", *limit));
  if (auto offset = args.opt_u32("offset"); offset && *offset != 0) {
    params.push_back(fmt::format("offset={}", *offset));
  }
  if (params.empty()) return {};
  return "?" + fmt::format("{}", fmt::join(params, "&"));
}

}  // namespace

CommandResult list_stowbay_files(const Args& args, ServiceContext& ctx) {
  auto reply = call_service(ctx.session, kNotAuthenticated,
                            {"GET", "/desktop/stowbay/files" + list_query(args)});
  if (!reply) return fail(reply.error());
  auto listing = read_style<StowbayListResponse>(*reply);
  if (!listing) return fail(listing.error());

  StowbayListResult result;
  result.files = std::move(listing->files).value_or(std::vector<StowbayFileEntry>{});
  result.total = listing->total.value_or(static_cast<std::int64_t>(result.files.size()));
  return answer_record(result);
}

}  // namespace qv
