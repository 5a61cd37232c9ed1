// A tasks board that keeps its own data: the service's task API under
// /app/tasks answered from memory, so that creating, editing, moving,
// reordering, commenting, deleting and clearing change what the next request
// sees. For the end-to-end tests of the page's board and for `make run`.
//
// Seed document (every key optional):
//   {"user_id": "<the signed-in member's id, author of added comments>",
//    "meta": {"agents": [{"id","display_name"}], "members": [{"id","first_name",
//             "last_name","email"}], "tags": ["..."], ...other keys passed on},
//    "tasks": [{"id","title","description","status","position","tags",
//               "assignee_agent_id","assignee_user_id", ...}],
//    "comments": {"<task id>": [{"author_agent_id","author_user_id","created_at","body"}]}}
//
// Routes set on the double for an exact method and path take precedence, so a
// test can still make one request fail or answer late.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_double.hpp"

namespace qv::testing {

class TasksBoard {
 public:
  explicit TasksBoard(const nlohmann::json& seed);

  // Answers one request whose path begins with /app/tasks.
  CannedReply answer(const RecordedRequest& request);

  // The tasks as the board holds them now, in listing order.
  nlohmann::json tasks() const;

 private:
  using Json = nlohmann::json;
  CannedReply list(const std::string& query) const;
  CannedReply meta() const;
  CannedReply clear(const Json& body);
  CannedReply create(const Json& body);
  CannedReply update(const std::string& id, const Json& body);
  CannedReply move(const std::string& id, const Json& body);
  CannedReply reorder(const std::string& id, const Json& body);
  CannedReply remove(const std::string& id);
  CannedReply comments(const std::string& id) const;
  CannedReply add_comment(const std::string& id, const Json& body);

  Json* find(const std::string& id);
  const Json* find(const std::string& id) const;
  std::vector<const Json*> ordered() const;

  mutable std::mutex mutex_;
  std::string user_id_;
  Json meta_;
  std::vector<Json> tasks_;  // in creation order
  std::map<std::string, std::vector<Json>> comments_;
  int next_id_ = 1;
};

// Serves `board` for every request below /app/tasks that has no exact route.
void serve_tasks_board(ServiceDouble& service, std::shared_ptr<TasksBoard> board);

}  // namespace qv::testing
