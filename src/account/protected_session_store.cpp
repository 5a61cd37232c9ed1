#include "account/protected_session_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <vector>

#include <spdlog/spdlog.h>

#include "account/account_commands.hpp"
#include "service/glib_ptr.hpp"

namespace qv {

namespace {

// One entry per user: the schema and a fixed attribute name it.
const SecretSchema kSessionSchema = {
    kSessionSchemaName,
    SECRET_SCHEMA_NONE,
    {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
constexpr char kEntryAttribute[] = "entry";
constexpr char kEntryValue[] = "session";
constexpr char kLabel[] = "Quorvane Desktop session";

using ErrorPtr = GErrorPtr;

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Wipes the secret's memory as it frees it.
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// What the store answers when an item or the collection stays locked (the
// user cancelled the unlock prompt, or no prompt could be shown): never "no
// session", since one may well be stored.
ErrorPtr locked_error() {
  return ErrorPtr(g_error_new_literal(SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "locked"));
}

std::string error_text(const ErrorPtr& error) {
  if (error && g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
    return "Secure session storage (the system keyring) is locked and was not unlocked";
  return std::string("Secure session storage (the system keyring) is unavailable: ") +
         (error && error->message ? error->message : "no Secret Service answered");
}

// A failure of the connection rather than an answer of the keyring: the
// service went away, or a new one took its name and knows nothing of the old
// connection's session and objects. libsecret keeps one connection to the
// service for the whole process, so such a failure would repeat for the rest
// of the run.
bool connection_failed(const ErrorPtr& error) {
  if (!error) return false;
  if (error->domain == G_DBUS_ERROR) return true;
  return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED;
}

// Runs one operation, and once more on a new connection when the first try
// failed on the connection. An answer of the keyring itself (locked, say) is
// not tried again: that would ask the user a second time.
template <class Operation>
auto reconnecting(Operation operation) {
  auto result = operation();
  if (result || !connection_failed(result.error())) return result;
  secret_service_disconnect();
  return operation();
}

// The session's items, unlocked where the keyring can unlock them (it may
// ask the user); items that stay locked are among them, still locked.
std::expected<ItemList, ErrorPtr> find_items(SecretSearchFlags flags) {
  std::unique_ptr<GHashTable, HashTableUnref> attributes(
      secret_attributes_build(&kSessionSchema, kEntryAttribute, kEntryValue, nullptr));
  GError* raw = nullptr;
  ItemList items(secret_service_search_sync(
      nullptr, &kSessionSchema, attributes.get(),
      static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
      &raw));
  if (raw) return std::unexpected(ErrorPtr(raw));
  return items;
}

// The entries of `items` that are unlocked, in their order; `locked` tells
// whether any stayed locked (its unlock prompt dismissed or never shown).
std::vector<SecretItem*> unlocked_items(GList* items, bool& locked) {
  std::vector<SecretItem*> open;
  for (GList* node = items; node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) {
      locked = true;
    } else {
      open.push_back(item);
    }
  }
  return open;
}

std::expected<std::optional<std::string>, ErrorPtr> read_once() {
  auto items = find_items(SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::unexpected(std::move(items.error()));
  bool locked = false;
  for (SecretItem* item : unlocked_items(items->get(), locked)) {
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>{std::string(bytes, length)};
  }
  if (locked) return std::unexpected(locked_error());
  return std::optional<std::string>{};
}

std::expected<void, ErrorPtr> write_once(const std::string& text) {
  GError* raw = nullptr;
  gboolean stored =
      secret_password_store_sync(&kSessionSchema, SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(),
                                 nullptr, &raw, kEntryAttribute, kEntryValue, nullptr);
  if (raw) return std::unexpected(ErrorPtr(raw));
  if (!stored) return std::unexpected(ErrorPtr());
  return {};
}

std::expected<void, ErrorPtr> remove_once() {
  auto items = find_items(SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(std::move(items.error()));
  bool locked = false;
  for (SecretItem* item : unlocked_items(items->get(), locked)) {
    GError* raw = nullptr;
    secret_item_delete_sync(item, nullptr, &raw);
    if (raw) return std::unexpected(ErrorPtr(raw));
  }
  // An entry left behind would come back at the next start.
  if (locked) return std::unexpected(locked_error());
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_protected_text() {
  auto text = reconnecting(read_once);
  if (!text) return std::unexpected(error_text(text.error()));
  return std::move(*text);
}

std::expected<void, std::string> write_protected_text(const std::string& text) {
  auto stored = reconnecting([&] { return write_once(text); });
  if (!stored) return std::unexpected(error_text(stored.error()));
  return {};
}

std::expected<void, std::string> remove_protected_text() {
  auto removed = reconnecting(remove_once);
  if (!removed) return std::unexpected(error_text(removed.error()));
  return {};
}

CommandResult read_protected_session(const Args&, ServiceContext&) {
  auto text = read_protected_text();
  if (!text) return fail(text.error());
  if (!*text) return answer_null();
  auto value = parse_json(**text);
  if (!value) {
    // The parser's message could quote the stored text; keep it out.
    spdlog::warn("The stored session is not valid JSON");
    return fail("The stored session could not be read");
  }
  return answer_value(*value);
}

CommandResult write_protected_session(const Args& args, ServiceContext&) {
  auto stored = write_protected_text(write_json(args.any("session").value_or(Json(nullptr))));
  if (!stored) return fail(stored.error());
  return answer_null();
}

CommandResult remove_protected_session(const Args&, ServiceContext&) {
  auto removed = remove_protected_text();
  if (!removed) return fail(removed.error());
  return answer_null();
}

}  // namespace qv
