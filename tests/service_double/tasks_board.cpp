/*
 * Answers the task API under /app/tasks from a list of JSON tasks and a map of comments keyed by
 * task id, both held in memory. serve_tasks_board hands requests to answer(), which splits the
 * path, parses the body, takes the mutex and passes control to the private method that fits. Those
 * methods run with the mutex already held and must not lock it again; tasks() is an entry point of
 * its own and takes it itself. Creating and updating share the checks in apply_fields, and listing
 * and clearing share the matching rules of Filter.
 */
#include "tasks_board.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace qv::testing {

namespace {

using Json = nlohmann::json;

// The status values that create, update and move accept, compared exactly, so "Done" is refused.
// The constructor doesn't hold seeded tasks to this list.
const std::vector<std::string> kStatuses = {"todo", "doing", "verify", "done"};

CannedReply error(int status, const std::string& message) {
  return CannedReply::json(status, {{"error", message}});
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of UTF-8 text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  // Blank text ends here, so the line below can count on a last non-blank character. For "  ab "
  // it finds first = 2 and last = 3 and takes 2 characters.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The -1 tells decode that the "%" before this character starts no valid escape.
  return -1;
}

// Percent-decoding; in a form-encoded query "+" also stands for a space.
std::string decode(const std::string& s, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape counts only when two hex digits follow; otherwise the "%" is kept as text, so
    // "100%" and "%zz" come out unchanged. "%2F" gives 2 * 16 + 15 = 47, which is "/".
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits at "&" first and decodes afterwards, so an escaped "&" or "=" stays inside its name or
// value. "a=1&b&a=2" gives a = "2" and b = "": the last of a repeated name wins, and a name
// without "=" has an empty value.
std::map<std::string, std::string> parse_query(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    auto pair = query.substr(start, end - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      auto key = decode(pair.substr(0, eq), true);
      out[key] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1), true);
    }
    // After the last pair, end equals the query's size, so this steps past it and ends the loop.
    // The empty pair left by a trailing "&" is skipped above.
    start = end + 1;
  }
  return out;
}

// The path's segments below /app/tasks, each percent-decoded.
std::vector<std::string> segments_below_tasks(const std::string& target) {
  // Works on the raw target and decodes segment by segment, so an id holding "%2F" stays one
  // segment. "/app/tasks/tsk_0001/move" gives "tsk_0001" and "move"; "/app/tasks" gives none,
  // while "/app/tasks/" gives one empty segment and is therefore looked up as an id, not listed.
  auto path = target.substr(0, target.find('?'));
  const std::string root = "/app/tasks";
  std::vector<std::string> out;
  if (path.size() <= root.size()) return out;
  std::size_t start = root.size() + 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(decode(path.substr(start, end - start), false));
    start = end + 1;
  }
  return out;
}

std::string now_text() {
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r writes into the caller's struct, whereas gmtime shares one between threads, and other
  // server threads may be formatting times too.
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// A position as the page may send it: a number, or a text that reads as one.
std::optional<double> position_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      double d = std::stod(value.get<std::string>(), &used);
      // std::stod stops at the first character it can't use, so the count must cover the whole
      // text: "1500" is a position, "12px" is not. Empty or out-of-range text makes it throw,
      // which also ends as nullopt.
      if (used == value.get<std::string>().size()) return d;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// Gives sorting a number for any task: a seeded one with no usable position counts as 0.
double position_or_zero(const Json& task) {
  return position_of(task.value("position", Json())).value_or(0);
}

// Lowers only the task's text; the caller must pass a needle already in lower case. A missing or
// non-text field simply doesn't match.
bool contains_text(const Json& task, const char* key, const std::string& needle) {
  auto it = task.find(key);
  return it != task.end() && it->is_string() &&
         lower(it->get<std::string>()).find(needle) != std::string::npos;
}

std::string text_or_empty(const Json& task, const char* key) {
  auto it = task.find(key);
  return it != task.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Conditions for selecting tasks. An empty text or a false flag switches its condition off and the
// rest must hold together, so a filter with nothing set matches every task.
struct Filter {
  std::string agent, user, tag, q;
  bool unassigned = false;

  bool matches(const Json& task) const {
    if (!agent.empty() && text_or_empty(task, "assignee_agent_id") != agent) return false;
    if (!user.empty() && text_or_empty(task, "assignee_user_id") != user) return false;
    // Both assignee fields must be empty, null or absent. Together with an agent or user condition
    // this matches nothing.
    if (unassigned && (!text_or_empty(task, "assignee_agent_id").empty() ||
                       !text_or_empty(task, "assignee_user_id").empty())) {
      return false;
    }
    if (!tag.empty()) {
      const auto& tags = task.value("tags", Json::array());
      if (std::find(tags.begin(), tags.end(), Json(tag)) == tags.end()) return false;
    }
    if (!q.empty()) {
      auto needle = lower(q);
      if (!contains_text(task, "id", needle) && !contains_text(task, "title", needle) &&
          !contains_text(task, "description", needle)) {
        return false;
      }
    }
    return true;
  }
};

// Reads a missing, null or non-text field as "", so callers that must tell a wrong type from an
// absent field check the type themselves.
std::string string_field(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The editable fields of a create or update body, checked; the error text
// when one is wrong.
std::optional<std::string> apply_fields(Json& task, const Json& body, bool creating) {
  // The title is required on updates as well, so a body that changes only the tags must still
  // carry it. Fields are written as they pass, and a later failure leaves the task half changed:
  // callers pass a scratch object and store it only on success.
  auto title = trim(string_field(body, "title"));
  if (title.empty()) return "Title is required";
  if (title.size() > 1000) return "Title is too long";
  task["title"] = title;
  if (body.contains("description") && !body["description"].is_null()) {
    if (!body["description"].is_string()) return "Description must be text";
    task["description"] = body["description"];
  } else if (creating) {
    task["description"] = "";
  }
  // An absent field keeps its value on update and gets a default on create. A status that is
  // present but not text reads as "" and is refused here.
  if (body.contains("status")) {
    auto status = string_field(body, "status");
    if (std::find(kStatuses.begin(), kStatuses.end(), status) == kStatuses.end())
      return "Invalid status";
    task["status"] = status;
  } else if (creating) {
    task["status"] = "todo";
  }
  if (body.contains("tags")) {
    if (!body["tags"].is_array()) return "Tags must be a list of texts";
    Json tags = Json::array();
    for (const auto& t : body["tags"]) {
      if (!t.is_string()) return "Tags must be a list of texts";
      // Tags are normalised before the duplicate check, so [" Ops", "ops"] is stored as ["ops"],
      // in order of first appearance.
      auto tag = lower(trim(t.get<std::string>()));
      if (tag.empty() || tag.size() > 50) return "Tags hold 1 to 50 characters";
      if (std::find(tags.begin(), tags.end(), Json(tag)) == tags.end()) tags.push_back(tag);
    }
    task["tags"] = tags;
  } else if (creating) {
    task["tags"] = Json::array();
  }
  // Types are checked before string_field reads the values; it would turn a number into "" and
  // quietly unassign the task.
  for (const char* key : {"assigneeAgentId", "assigneeUserId"}) {
    if (body.contains(key) && !body[key].is_null() && !body[key].is_string())
      return std::string(key) + " must be text or null";
  }
  auto agent = string_field(body, "assigneeAgentId");
  auto user = string_field(body, "assigneeUserId");
  if (!agent.empty() && !user.empty()) return "A task has at most one assignee";
  // Either key rewrites both fields, which keeps a task at one assignee at most: sending only
  // assigneeAgentId "a1" for a task held by a user sets the agent and clears the user. Null and ""
  // both store null.
  if (creating || body.contains("assigneeAgentId") || body.contains("assigneeUserId")) {
    task["assignee_agent_id"] = agent.empty() ? Json() : Json(agent);
    task["assignee_user_id"] = user.empty() ? Json() : Json(user);
  }
  return std::nullopt;
}

}  // namespace

// Copies the seed and throws std::invalid_argument for a wrong overall shape. Beyond a text id,
// task fields are not checked, which is why the readers above tolerate missing or mistyped ones.
TasksBoard::TasksBoard(const Json& seed) {
  if (!seed.is_object()) throw std::invalid_argument("tasks board seed: not an object");
  user_id_ = seed.value("user_id", "");
  meta_ = seed.value("meta", Json::object());
  if (!meta_.is_object()) throw std::invalid_argument("tasks board seed: meta is not an object");
  // Makes these three keys arrays whatever the seed held; meta() relies on it when it appends
  // tags.
  for (const char* key : {"agents", "members", "tags"}) {
    if (!meta_.contains(key) || !meta_[key].is_array()) meta_[key] = Json::array();
  }
  const Json tasks = seed.value("tasks", Json::array());
  const Json comments = seed.value("comments", Json::object());
  if (!tasks.is_array() || !comments.is_object())
    throw std::invalid_argument("tasks board seed: wrong shape");
  for (const auto& task : tasks) {
    if (!task.is_object() || !task.value("id", Json()).is_string())
      throw std::invalid_argument("tasks board seed: every task is an object with a text id");
    tasks_.push_back(task);
  }
  for (const auto& [id, list] : comments.items()) {
    if (!list.is_array()) throw std::invalid_argument("tasks board seed: comments are lists");
    for (const auto& c : list) {
      if (!c.is_object()) throw std::invalid_argument("tasks board seed: a comment is an object");
      comments_[id].push_back(c);
    }
  }
}

// A linear search in which the first match wins. The pointer goes into tasks_, so it holds only
// until a task is added or erased, and only under the mutex.
Json* TasksBoard::find(const std::string& id) {
  for (auto& t : tasks_) {
    if (text_or_empty(t, "id") == id) return &t;
  }
  return nullptr;
}

const Json* TasksBoard::find(const std::string& id) const {
  // Casting const away lets both overloads share one loop; the other overload changes nothing
  // itself.
  return const_cast<TasksBoard*>(this)->find(id);
}

std::vector<const Json*> TasksBoard::ordered() const {
  std::vector<const Json*> out;
  for (const auto& t : tasks_) out.push_back(&t);
  // The sort is stable, so tasks with equal positions stay in creation order. Only pointers are
  // sorted; tasks_ itself keeps its order.
  std::stable_sort(out.begin(), out.end(), [](const Json* a, const Json* b) {
    return position_or_zero(*a) < position_or_zero(*b);
  });
  return out;
}

Json TasksBoard::tasks() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto* t : ordered()) out.push_back(*t);
  return out;
}

CannedReply TasksBoard::answer(const RecordedRequest& request) {
  const auto& method = request.method;
  auto parts = segments_below_tasks(request.target);
  Json body;
  if (!request.body.empty()) {
    // With exceptions switched off, bad JSON comes back as a discarded value and becomes a 400.
    // This runs before the method is looked at, so a GET with a malformed body is refused too.
    body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return error(400, "Invalid JSON body");
  }
  if (!body.is_null() && !body.is_object()) return error(400, "The body must be a JSON object");
  // An empty body and a literal null both become {}, so the methods below can look up keys without
  // checking the type.
  if (body.is_null()) body = Json::object();

  // Held until the reply is built, so a request sees and changes the board as one step even when
  // several server threads call in.
  std::lock_guard lock(mutex_);
  if (parts.empty()) {
    if (method == "GET") return list(request.query);
    if (method == "POST") return create(body);
  } else if (parts.size() == 1 && parts[0] == "meta") {
    if (method == "GET") return meta();
  } else if (parts.size() == 1 && parts[0] == "clear") {
    if (method == "POST") return clear(body);
  } else if (parts.size() == 1) {
    if (method == "GET") {
      const auto* task = find(parts[0]);
      return task ? CannedReply::json(200, {{"task", *task}}) : error(404, "Task not found");
    }
    if (method == "PUT") return update(parts[0], body);
    if (method == "DELETE") return remove(parts[0]);
  } else if (parts.size() == 2) {
    if (parts[1] == "move" && method == "POST") return move(parts[0], body);
    if (parts[1] == "reorder" && method == "POST") return reorder(parts[0], body);
    if (parts[1] == "comments" && method == "GET") return comments(parts[0]);
    if (parts[1] == "comments" && method == "POST") return add_comment(parts[0], body);
  }
  return error(404, "not found");
}

CannedReply TasksBoard::list(const std::string& query) const {
  // The map is a local copy, so operator[] may add the missing names as "", which Filter reads as
  // no condition.
  auto params = parse_query(query);
  Filter filter{params["assigneeAgentId"], params["assigneeUserId"], params["tag"], params["q"],
                params["unassigned"] == "1" || params["unassigned"] == "true"};
  Json out = Json::array();
  for (const auto* t : ordered()) {
    if (filter.matches(*t)) out.push_back(*t);
  }
  return CannedReply::json(200, {{"tasks", out}});
}

CannedReply TasksBoard::meta() const {
  // Works on a copy, so tags gathered from tasks never enter meta_: a tag that was not seeded
  // disappears from the reply with the last task that carries it.
  Json reply = meta_;
  // The team's known tags: the seeded ones, then any a task carries.
  for (const auto& t : tasks_) {
    for (const auto& tag : t.value("tags", Json::array())) {
      auto& tags = reply["tags"];
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
  }
  return CannedReply::json(200, reply);
}

CannedReply TasksBoard::clear(const Json& body) {
  // Only the JSON boolean true sets unassigned here; the texts "1" and "true", which list() takes
  // from a query, don't. A body without conditions clears the whole board.
  Filter filter{string_field(body, "assigneeAgentId"), string_field(body, "assigneeUserId"),
                string_field(body, "tag"), string_field(body, "q"),
                body.value("unassigned", Json(false)) == Json(true)};
  int deleted = 0;
  // The predicate runs once per task, so it can also count and drop the comments, reading the id
  // while the task is still whole.
  std::erase_if(tasks_, [&](const Json& t) {
    if (!filter.matches(t)) return false;
    comments_.erase(text_or_empty(t, "id"));
    ++deleted;
    return true;
  });
  return CannedReply::json(200, {{"ok", true}, {"deleted", deleted}});
}

CannedReply TasksBoard::create(const Json& body) {
  Json task = Json::object();
  char id[32];
  do {
    // Skips ids the seed already uses: with "tsk_0001" seeded, the first new task is "tsk_0002".
    // The counter moves on even if the body is then refused, so numbers may have gaps.
    std::snprintf(id, sizeof id, "tsk_%04d", next_id_++);
  } while (find(id));
  task["id"] = id;
  if (auto fault = apply_fields(task, body, true)) return error(400, *fault);
  // A new task goes to the bottom of its column.
  double last = 0;
  for (const auto& t : tasks_) {
    // Takes the highest position among tasks of the same status, starting from 0. A column at 1000
    // and 2500 puts the new task at 3500, an empty one at 1000.
    if (t.value("status", "") == task["status"]) last = std::max(last, position_or_zero(t));
  }
  task["position"] = last + 1000;
  task["created_at"] = task["updated_at"] = now_text();
  tasks_.push_back(task);
  return CannedReply::json(201, {{"ok", true}, {"task", task}});
}

CannedReply TasksBoard::update(const std::string& id, const Json& body) {
  auto* task = find(id);
  if (!task) return error(404, "Task not found");
  // Edits a copy, so a refused body leaves the stored task and its updated_at as they were.
  Json changed = *task;
  if (auto fault = apply_fields(changed, body, false)) return error(400, *fault);
  changed["updated_at"] = now_text();
  *task = changed;
  return CannedReply::json(200, {{"ok", true}, {"task", *task}});
}

CannedReply TasksBoard::move(const std::string& id, const Json& body) {
  auto* task = find(id);
  if (!task) return error(404, "Task not found");
  // Changes the column but not the position, so the task appears in the new column wherever its
  // old position sorts.
  auto status = string_field(body, "status");
  if (std::find(kStatuses.begin(), kStatuses.end(), status) == kStatuses.end())
    return error(400, "Invalid status");
  (*task)["status"] = status;
  (*task)["updated_at"] = now_text();
  return CannedReply::json(200, {{"ok", true}, {"task", *task}});
}

CannedReply TasksBoard::reorder(const std::string& id, const Json& body) {
  auto* task = find(id);
  if (!task) return error(404, "Task not found");
  // Accepts a number or numeric text. A whole value is stored as an integer, so 1500 is written
  // back as 1500 and not 1500.0, while 1500.5 stays a fraction.
  auto position = position_of(body.value("position", Json()));
  if (!position) return error(400, "position must be a number");
  (*task)["position"] = *position == static_cast<double>(static_cast<long long>(*position))
                            ? Json(static_cast<long long>(*position))
                            : Json(*position);
  (*task)["updated_at"] = now_text();
  return CannedReply::json(200, {{"ok", true}, {"task", *task}});
}

CannedReply TasksBoard::remove(const std::string& id) {
  // Comparing the sizes before and after shows whether anything was erased. The comments go too,
  // so a later task under the same id would not inherit them.
  auto before = tasks_.size();
  std::erase_if(tasks_, [&](const Json& t) { return text_or_empty(t, "id") == id; });
  if (tasks_.size() == before) return error(404, "Task not found");
  comments_.erase(id);
  return CannedReply::json(200, {{"ok", true}});
}

CannedReply TasksBoard::comments(const std::string& id) const {
  if (!find(id)) return error(404, "Task not found");
  Json out = Json::array();
  // Uses find because operator[] can't be called on a const map; a task without comments answers
  // an empty list.
  if (auto it = comments_.find(id); it != comments_.end()) {
    for (const auto& c : it->second) out.push_back(c);
  }
  return CannedReply::json(200, {{"comments", out}});
}

CannedReply TasksBoard::add_comment(const std::string& id, const Json& body) {
  if (!find(id)) return error(404, "Task not found");
  auto text = string_field(body, "body");
  // Trimming serves only to refuse blank text; the comment is stored with its spaces as sent.
  if (trim(text).empty()) return error(400, "Comment body is required");
  // Creates the list on a task's first comment. The id counts from the list's size, seeded
  // comments included: with two present, the next for "tsk_0001" is "tsk_0001-c3".
  auto& list = comments_[id];
  Json comment = {{"id", id + "-c" + std::to_string(list.size() + 1)},
                  {"author_agent_id", nullptr},
                  {"author_user_id", user_id_.empty() ? Json() : Json(user_id_)},
                  {"created_at", now_text()},
                  {"body", text}};
  list.push_back(comment);
  return CannedReply::json(201, {{"ok", true}, {"comment", comment}});
}

// The handler keeps its own shared_ptr, so the board lives as long as the route does, and a caller
// that keeps another can inspect it through tasks() meanwhile.
void serve_tasks_board(ServiceDouble& service, std::shared_ptr<TasksBoard> board) {
  service.on_prefix("/app/tasks",
                    [board](const RecordedRequest& request) { return board->answer(request); });
}

}  // namespace qv::testing
