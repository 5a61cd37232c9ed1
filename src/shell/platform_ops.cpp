/*
 * Runs the platform operations the page can call by name. run_platform_op finds the name in a
 * table and passes the function the arguments and a Reply, through which the result or the refusal
 * goes back. Most operations reply before they return; the file dialog takes the Reply with it and
 * answers when the user closes the dialog. open_with_shell also serves callers outside the table,
 * so it returns its result instead of replying.
 */
#include "shell/platform_ops.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "service/text_rules.hpp"
#include "shell/bridge.hpp"
#include "shell/launch_args.hpp"
#include "shell/notification_text.hpp"
#include "shell/page_paths.hpp"
#include "shell/shell_open_rule.hpp"

namespace qv {

namespace {

using Op = void (*)(Shell&, const Json&, Reply&);

// A service may send a megabyte of address: messages name its start only.
std::string shown_address(std::string_view url) {
  constexpr std::size_t kShownChars = 200;
  return cut_chars(url, kShownChars, "…");
}

// Argument readers: a missing optional key or null gives the default; a key
// of the wrong type is refused before the operation runs.
std::expected<std::string, std::string> string_arg(const Json& args, const char* key) {
  // The key is required here: missing, null and non-string values all give the same error.
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return std::unexpected(fmt::format("invalid args: `{}` must be a string", key));
  }
  return it->get<std::string>();
}

std::expected<bool, std::string> bool_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    return std::unexpected(fmt::format("invalid args: `{}` must be a boolean", key));
  return it->get<bool>();
}

std::expected<std::int64_t, std::string> id_arg(const Json& args) {
  auto it = args.find("id");
  // Only JSON integers pass: 7 is accepted, 7.0 and "7" are refused.
  if (it == args.end() || !it->is_number_integer()) {
    return std::unexpected("invalid args: `id` must be an integer");
  }
  return it->get<std::int64_t>();
}

void event_listen(Shell& shell, const Json& args, Reply& reply) {
  auto event = string_arg(args, "event");
  auto id = id_arg(args);
  // When both arguments are bad, the error names `event`.
  if (!event || !id) return reply(fail(!event ? event.error() : id.error()));
  // The reply is made before the listener is added; event_unlisten works the other way round and
  // removes the listener first.
  reply(answer_value(*id));
  add_page_listener(shell, *event, *id);
}

void event_unlisten(Shell& shell, const Json& args, Reply& reply) {
  auto event = string_arg(args, "event");
  auto id = id_arg(args);
  if (!event || !id) return reply(fail(!event ? event.error() : id.error()));
  remove_page_listener(shell, *event, *id);
  reply(answer_null());
}

void shell_open(Shell&, const Json& args, Reply& reply) {
  auto url = string_arg(args, "url");
  if (!url) return reply(fail(url.error()));
  reply(open_with_shell(*url));
}

void deep_link_current(Shell& shell, const Json&, Reply& reply) {
  // The links are worked out from the launch arguments on every call, so asking does not use them
  // up. Without links the page gets null, not an empty array.
  auto links = collect_app_links(shell.launch_args);
  reply(links.empty() ? answer_null() : answer_value(links));
}

void app_name(Shell& shell, const Json&, Reply& reply) {
  reply(answer_value(shell.context.config.product_name));
}

void app_version(Shell& shell, const Json&, Reply& reply) {
  reply(answer_value(shell.context.config.version));
}

void app_identifier(Shell& shell, const Json&, Reply& reply) {
  reply(answer_value(shell.context.config.identifier));
}

// This and notification_request give fixed answers; the user is not asked.
void notification_granted(Shell&, const Json&, Reply& reply) {
  reply(answer_value(true));
}

void notification_request(Shell&, const Json&, Reply& reply) {
  reply(answer_value("granted"));
}

void notification_show(Shell& shell, const Json& args, Reply& reply) {
  auto title = string_arg(args, "title");
  if (!title) return reply(fail(title.error()));
  auto body_it = args.find("body");
  // A missing body, or one that is not a string, counts as empty and the notification goes out
  // with a title only; a bad title is refused.
  std::string body =
      body_it != args.end() && body_it->is_string() ? body_it->get<std::string>() : "";
  // The title is plain text to every notification server; a body goes
  // escaped unless the server is known to show it as plain text.
  const std::string shown_title = notification_plain_text(*title);
  GObjectPtr<GNotification> notification(g_notification_new(shown_title.c_str()));
  if (!body.empty()) {
    const bool as_text =
        shell.gtk_notification_server.valid() && shell.gtk_notification_server.get();
    const std::string shown =
        as_text ? notification_plain_text(body) : notification_markup_text(body);
    g_notification_set_body(notification.get(), shown.c_str());
  }
  // With no id, a new notification does not replace an earlier one. GLib reports no result for the
  // sending, so the null reply does not mean that it was shown.
  g_application_send_notification(G_APPLICATION(shell.app), nullptr, notification.get());
  reply(answer_null());
}

// The file dialog answers when the user closes it.
struct DialogCall {
  bool multiple;
  Reply reply;
};

// The chosen paths (takes `files`), or the refusal of the first that the page
// could not be handed unchanged.
std::expected<Json, std::string> chosen_paths(GSList* files) {
  Json paths = Json::array();
  std::optional<std::string> refused;
  // The loop runs on after a refusal because each turn also frees one name. The answer is all or
  // nothing: if the second of three files is refused, the page gets that error and no paths. An
  // empty list gives an empty array.
  for (GSList* f = files; f; f = f->next) {
    GCharPtr name(static_cast<gchar*>(f->data));
    auto path = path_for_page(name.get());
    if (path) {
      paths.push_back(std::move(*path));
    } else if (!refused) {
      refused = std::move(path.error());
    }
  }
  g_slist_free(files);
  if (refused) return std::unexpected(std::move(*refused));
  return paths;
}

void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
  // Takes back the DialogCall that dialog_open allocated, and the next line takes over the
  // dialog's only reference, so both are freed on every return path. This relies on the response
  // arriving once.
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  GObjectPtr<GtkNativeDialog> dialog(native);
  // Null stays the answer when the user cancels. An accepted dialog gives an array if `multiple`
  // was set, even for one file, and otherwise a single string.
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto paths = chosen_paths(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native)));
    if (!paths) {
      spdlog::warn("dialog.open: {}", paths.error());
      return call->reply(fail(paths.error()));
    }
    if (call->multiple) {
      answer = std::move(*paths);
    } else if (!paths->empty()) {
      answer = paths->front();
    }
  }
  call->reply(answer_value(answer));
}

void dialog_open(Shell& shell, const Json& args, Reply& reply) {
  auto multiple = bool_arg(args, "multiple");
  auto directory = bool_arg(args, "directory");
  if (!multiple || !directory) return reply(fail(!multiple ? multiple.error() : directory.error()));
  std::string title = *directory ? "Open Folder" : "Open File";
  // A title of another type is ignored and the default stays, unlike the two flags above, which
  // are refused.
  if (auto t = args.find("title"); t != args.end() && t->is_string()) title = t->get<std::string>();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), shell.window ? GTK_WINDOW(shell.window) : nullptr,
      *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), *multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The Reply is moved out, so nothing after this point may answer through `reply`. `multiple` is
  // copied along because the arguments need not outlive this call.
  auto* call = new DialogCall{*multiple, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The size must match the number of rows: too many do not compile, while too few leave entries
// with an empty name and a null function that an empty name would then call.
constexpr std::array<std::pair<std::string_view, Op>, 11> kOps{{
    {"app.getName", app_name},
    {"app.getVersion", app_version},
    {"app.getIdentifier", app_identifier},
    {"event.listen", event_listen},
    {"event.unlisten", event_unlisten},
    {"dialog.open", dialog_open},
    {"shell.open", shell_open},
    {"deepLink.getCurrent", deep_link_current},
    {"notification.isPermissionGranted", notification_granted},
    {"notification.requestPermission", notification_request},
    {"notification.show", notification_show},
}};

}  // namespace

void run_platform_op(Shell& shell, std::string_view name, const Json& args, Reply reply) {
  for (const auto& [op_name, op] : kOps) {
    if (op_name == name) {
      // Arguments that are not an object become an empty one, so the readers can look up keys and
      // report what is missing. The object may be a temporary: an operation that answers later
      // must copy what it needs.
      op(shell, args.is_object() ? args : Json::object(), reply);
      return;
    }
  }
  reply(fail(fmt::format("Command {} not found", name)));
}

CommandResult open_with_shell(std::string_view url) {
  if (auto refusal = shell_open_refusal(url)) {
    const auto why = refusal_reason(*refusal);
    // The address is put into the message only for refusals where repeats_address allows it; for
    // the others the reason stands alone.
    if (!repeats_address(*refusal))
      return fail(fmt::format("shell.open refused the address: {}", why));
    return fail(fmt::format("shell.open refused {}: {}", shown_address(url), why));
  }
  GError* error = nullptr;
  const std::string uri(url);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // Frees the error on return, after its message has been copied into the reply text.
    GErrorPtr owned(error);
    return fail(fmt::format("Failed to open {}: {}", shown_address(url),
                            error ? error->message : "unknown error"));
  }
  return answer_null();
}

}  // namespace qv
