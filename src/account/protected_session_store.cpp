#include "account/protected_session_store.hpp"

#include <libsecret/secret.h>

#include <memory>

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

// Wipes the secret's memory as it frees it.
struct SecretDeleter {
  void operator()(gchar* p) const { secret_password_free(p); }
};

std::string unavailable(const ErrorPtr& error) {
  return std::string("Secure session storage (the system keyring) is unavailable: ") +
         (error && error->message ? error->message : "no Secret Service answered");
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_protected_text() {
  GError* raw = nullptr;
  std::unique_ptr<gchar, SecretDeleter> secret(secret_password_lookup_sync(
      &kSessionSchema, nullptr, &raw, kEntryAttribute, kEntryValue, nullptr));
  ErrorPtr error(raw);
  if (error) return std::unexpected(unavailable(error));
  if (!secret) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(secret.get())};
}

std::expected<void, std::string> write_protected_text(const std::string& text) {
  GError* raw = nullptr;
  gboolean stored =
      secret_password_store_sync(&kSessionSchema, SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(),
                                 nullptr, &raw, kEntryAttribute, kEntryValue, nullptr);
  ErrorPtr error(raw);
  if (error || !stored) return std::unexpected(unavailable(error));
  return {};
}

std::expected<void, std::string> remove_protected_text() {
  GError* raw = nullptr;
  secret_password_clear_sync(&kSessionSchema, nullptr, &raw, kEntryAttribute, kEntryValue, nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(unavailable(error));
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
