// tasks_request: the page's road to the service's task API. The path and the
// method are checked before anything is sent; the reply's status and body go
// back whatever the status, for the page to judge.
#include "inbox/inbox_commands.hpp"
#include "inbox/tasks_proxy_rules.hpp"
#include "model/core_records.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

// The reply body as JSON; an empty object when it is empty, not JSON or did
// not arrive whole.
Json body_or_empty_object(const HttpReply& reply) {
  if (reply.body_failure) return Json::object();
  auto value = parse_json(reply.body);
  return value ? std::move(*value) : Json::object();
}

}  // namespace

CommandResult tasks_request(const Args& args, ServiceContext& ctx) {
  auto request = args.record<TasksRequestArgs>("args");
  auto credential = copy_credential(ctx.session);
  if (!credential) return fail(credential.error());
  if (!is_tasks_path(request.path)) return fail("Refusing to proxy non-tasks path");
  if (has_parent_segment(request.path)) {
    return fail("Refusing to proxy path with parent-directory segments");
  }
  if (has_encoded_separator_or_dot(request.path)) {
    return fail("Refusing to proxy path with an encoded separator or dot segment");
  }
  auto method = tasks_method(request.method);
  if (!method) return fail(method.error());

  ServiceRequest http{*method, web_path_and_query(request.path)};
  if (request.body) http.body = write_json(*request.body);
  auto reply = send_service(*credential, http);
  if (!reply) return fail(reply.error());
  return answer_record(
      TasksRequestResult{static_cast<std::uint16_t>(reply->status), body_or_empty_object(*reply)});
}

}  // namespace qv
