#include "account/protected_session_store.hpp"

#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <vector>

#include <spdlog/spdlog.h>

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

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct ListFree {
  void operator()(GList* list) const { g_list_free(list); }
};

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Wipes the secret's memory as it frees it.
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct Failure {
  enum Kind { kLocked, kNoAnswer, kNoKeyring, kOther };
  Kind kind = kOther;
  std::string message;
  // The connection failed rather than the keyring answering: the service
  // went away, or a new one took its name and knows nothing of the old
  // connection's session and objects. Worth one more try on a new one.
  bool connection = false;
};

template <class T>
using Outcome = std::expected<T, Failure>;

std::unexpected<Failure> no_answer() {
  return std::unexpected(Failure{Failure::kNoAnswer});
}
std::unexpected<Failure> locked() {
  return std::unexpected(Failure{Failure::kLocked});
}

std::unexpected<Failure> failure_of(GError* raw) {
  GErrorPtr error(raw);
  Failure out{Failure::kOther, error && error->message ? error->message : "no answer"};
  if (!error) return std::unexpected(std::move(out));
  if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    out.kind = Failure::kLocked;
  } else if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
             g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    // Nothing owns the Secret Service's name and nothing could be started
    // for it: this system has no keyring.
    out.kind = Failure::kNoKeyring;
  }
  out.connection = error->domain == G_DBUS_ERROR ||
                   (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED);
  return std::unexpected(std::move(out));
}

std::string describe(const Failure& failure) {
  switch (failure.kind) {
    case Failure::kLocked:
      return kKeyringLocked;
    case Failure::kNoAnswer:
      return kKeyringNoAnswer;
    case Failure::kNoKeyring:
      return kNoKeyring;
    case Failure::kOther:
      break;
  }
  return "Secure session storage (the system keyring) is unavailable: " + failure.message;
}

// One call whose finish function answers whether it succeeded.
Outcome<void> call(KeyringCalls& keyring, KeyringWait wait, const KeyringCalls::Start& start,
                   const std::function<gboolean(GAsyncResult*, GError**)>& finish) {
  auto answered = keyring.await(wait, start);
  if (!answered) return no_answer();
  GError* raw = nullptr;
  if (!finish(answered.get(), &raw)) return failure_of(raw);
  return {};
}

// The connection to the Secret Service that jobs share, opened on first use
// and after a connection failure or a call that got no answer in time.
Outcome<SecretService*> connect(KeyringCalls& keyring) {
  if (keyring.connection()) return SECRET_SERVICE(keyring.connection().get());
  GError* raw = nullptr;
  // Without a session bus there is no Secret Service either.
  auto bus_reached = keyring.await(KeyringWait::kCall, [](auto cancellable, auto done, auto data) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable, done, data);
  });
  if (!bus_reached) return no_answer();
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(bus_reached.get(), &raw));
  if (!bus) {
    GErrorPtr ignored(raw);
    return std::unexpected(Failure{Failure::kNoKeyring});
  }
  auto opened = keyring.await(KeyringWait::kCall, [](auto cancellable, auto done, auto data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable,
                        done, data);
  });
  if (!opened) return no_answer();
  SecretService* service = secret_service_open_finish(opened.get(), &raw);
  if (!service) return failure_of(raw);
  keyring.connection().reset(G_OBJECT(service));
  return service;
}

// Asks the keyring to unlock the objects (it may prompt the user). Fails
// with "locked" unless every one of them was unlocked.
Outcome<void> unlock(KeyringCalls& keyring, SecretService* service,
                     const std::vector<GDBusProxy*>& objects) {
  if (objects.empty()) return {};
  std::unique_ptr<GList, ListFree> list;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    list.reset(g_list_prepend(list.release(), *it));
  auto answered = keyring.await(KeyringWait::kPrompt, [&](auto cancellable, auto done, auto data) {
    secret_service_unlock(service, list.get(), cancellable, done, data);
  });
  if (!answered) return no_answer();
  GList* raw_unlocked = nullptr;
  GError* raw = nullptr;
  secret_service_unlock_finish(service, answered.get(), &raw_unlocked, &raw);
  ItemList unlocked(raw_unlocked);
  if (raw) return failure_of(raw);
  for (GDBusProxy* object : objects) {
    const gchar* path = g_dbus_proxy_get_object_path(object);
    bool done = false;
    for (GList* node = unlocked.get(); node && !done; node = node->next)
      done = g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(node->data)), path) == 0;
    // The prompt was dismissed, or none could be shown.
    if (!done) return locked();
  }
  return {};
}

// The default collection, unlocked (asking the user when it is locked);
// false when the keyring has none yet. A collection locked since it was
// loaded lists none of its items, so this comes before any search.
Outcome<bool> open_default_collection(KeyringCalls& keyring, SecretService* service) {
  auto found = keyring.await(KeyringWait::kCall, [&](auto cancellable, auto done, auto data) {
    secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                cancellable, done, data);
  });
  if (!found) return no_answer();
  GError* raw = nullptr;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(found.get(), &raw));
  if (raw) return failure_of(raw);
  if (!collection) return false;
  if (secret_collection_get_locked(collection.get())) {
    auto unlocked = unlock(keyring, service, {G_DBUS_PROXY(collection.get())});
    if (!unlocked) return std::unexpected(std::move(unlocked.error()));
  }
  return true;
}

// The session's items, locked ones included.
Outcome<ItemList> find_items(KeyringCalls& keyring, SecretService* service) {
  HashTablePtr attributes(
      secret_attributes_build(&kSessionSchema, kEntryAttribute, kEntryValue, nullptr));
  auto found = keyring.await(KeyringWait::kCall, [&](auto cancellable, auto done, auto data) {
    secret_service_search(service, &kSessionSchema, attributes.get(), SECRET_SEARCH_ALL,
                          cancellable, done, data);
  });
  if (!found) return no_answer();
  GError* raw = nullptr;
  ItemList items(secret_service_search_finish(service, found.get(), &raw));
  if (raw) return failure_of(raw);
  return items;
}

Outcome<SecretService*> connect_unlocked(KeyringCalls& keyring, bool* has_default = nullptr) {
  auto service = connect(keyring);
  if (!service) return service;
  auto collection = open_default_collection(keyring, *service);
  if (!collection) return std::unexpected(std::move(collection.error()));
  if (has_default) *has_default = *collection;
  return service;
}

struct SessionItems {
  SecretService* service;
  ItemList items;
};

// Connected, the default collection open, and the session's items found,
// every one of them unlocked (asking the user for those that are locked).
Outcome<SessionItems> open_session_items(KeyringCalls& keyring) {
  auto service = connect_unlocked(keyring);
  if (!service) return std::unexpected(std::move(service.error()));
  auto items = find_items(keyring, *service);
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<GDBusProxy*> locked_items;
  for (GList* node = items->get(); node; node = node->next) {
    if (secret_item_get_locked(SECRET_ITEM(node->data)))
      locked_items.push_back(G_DBUS_PROXY(node->data));
  }
  auto unlocked = unlock(keyring, *service, locked_items);
  if (!unlocked) return std::unexpected(std::move(unlocked.error()));
  return SessionItems{*service, std::move(*items)};
}

Outcome<std::optional<std::string>> read_once(KeyringCalls& keyring) {
  auto found = open_session_items(keyring);
  if (!found) return std::unexpected(std::move(found.error()));
  for (GList* node = found->items.get(); node; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    auto loaded = call(
        keyring, KeyringWait::kCall,
        [&](auto cancellable, auto done, auto data) {
          secret_item_load_secret(item, cancellable, done, data);
        },
        [&](auto result, auto error) {
          return secret_item_load_secret_finish(item, result, error);
        });
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>{std::string(bytes, length)};
  }
  return std::optional<std::string>{};
}

Outcome<void> write_once(KeyringCalls& keyring, const std::string& text) {
  bool has_default = false;
  auto service = connect_unlocked(keyring, &has_default);
  if (!service) return std::unexpected(std::move(service.error()));
  HashTablePtr attributes(
      secret_attributes_build(&kSessionSchema, kEntryAttribute, kEntryValue, nullptr));
  SecretValuePtr value(
      secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  // A keyring without a default collection makes one first, and asks the
  // user for its password.
  const auto wait = has_default ? KeyringWait::kCall : KeyringWait::kPrompt;
  return call(
      keyring, wait,
      [&](auto cancellable, auto done, auto data) {
        secret_service_store(*service, &kSessionSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                             kLabel, value.get(), cancellable, done, data);
      },
      [&](auto result, auto error) {
        return secret_service_store_finish(*service, result, error);
      });
}

Outcome<void> remove_once(KeyringCalls& keyring) {
  auto found = open_session_items(keyring);
  if (!found) return std::unexpected(std::move(found.error()));
  for (GList* node = found->items.get(); node; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    auto deleted = call(
        keyring, KeyringWait::kCall,
        [&](auto cancellable, auto done, auto data) {
          secret_item_delete(item, cancellable, done, data);
        },
        [&](auto result, auto error) { return secret_item_delete_finish(item, result, error); });
    if (!deleted) return std::unexpected(std::move(deleted.error()));
  }
  // An entry left behind would open the earlier account at the next start:
  // look again rather than trust the deletions.
  auto left = find_items(keyring, found->service);
  if (!left) return std::unexpected(std::move(left.error()));
  for (GList* node = left->get(); node; node = node->next) {
    if (secret_item_get_locked(SECRET_ITEM(node->data))) return locked();
  }
  if (left->get()) {
    return std::unexpected(
        Failure{Failure::kOther, "the stored session is still there after it was removed"});
  }
  return {};
}

// Runs one operation, and once more on a new connection when the first try
// failed on the connection. An answer of the keyring itself (locked, say),
// or none in time, is not tried again: that would ask the user a second
// time, or make them wait twice as long.
template <class Operation>
auto reconnecting(KeyringCalls& keyring, Operation operation) {
  auto result = operation();
  if (result || !result.error().connection) return result;
  keyring.connection().reset();
  return operation();
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_protected_text(KeyringCalls& keyring) {
  auto text = reconnecting(keyring, [&] { return read_once(keyring); });
  if (!text) return std::unexpected(describe(text.error()));
  return std::move(*text);
}

std::expected<void, std::string> write_protected_text(KeyringCalls& keyring,
                                                      const std::string& text) {
  auto stored = reconnecting(keyring, [&] { return write_once(keyring, text); });
  if (!stored) return std::unexpected(describe(stored.error()));
  return {};
}

std::expected<void, std::string> remove_protected_text(KeyringCalls& keyring) {
  auto removed = reconnecting(keyring, [&] { return remove_once(keyring); });
  if (!removed) return std::unexpected(describe(removed.error()));
  return {};
}

CommandResult read_protected_session(const Args&, KeyringCalls& keyring) {
  auto text = read_protected_text(keyring);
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

CommandResult write_protected_session(const Args& args, KeyringCalls& keyring) {
  auto stored =
      write_protected_text(keyring, write_json(args.any("session").value_or(Json(nullptr))));
  if (!stored) return fail(stored.error());
  return answer_null();
}

CommandResult remove_protected_session(const Args&, KeyringCalls& keyring) {
  auto removed = remove_protected_text(keyring);
  if (!removed) return fail(removed.error());
  return answer_null();
}

}  // namespace qv
