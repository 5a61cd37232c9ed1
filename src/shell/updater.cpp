/*
 * Turns a PEM text into the 32 raw bytes of a key and checks signatures against them. An Updater
 * is first made through configure(): pem_body() decodes the text, the fixed prefix is compared and
 * cut off, and the rest becomes key_. verify() builds its OpenSSL objects anew on each call and
 * changes no member.
 */
#include "shell/updater.hpp"

#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "service/glib_ptr.hpp"

namespace qv {

namespace {

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";

// The DER form of every Ed25519 public key (SubjectPublicKeyInfo) is these
// twelve bytes followed by the 32 bytes of the key.
constexpr unsigned char kEd25519Prefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                            0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// The bytes between the PEM lines of a public key, when the text holds one
// and its body is base64.
std::optional<std::string> pem_body(std::string_view text) {
  const auto begin = text.find(kBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto body_start = begin + kBegin.size();
  const auto end = text.find(kEnd, body_start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string body;
  for (char c : text.substr(body_start, end - body_start)) {
    // White space is dropped, so the body may be wrapped at any width and with either kind of line
    // end.
    if (g_ascii_isspace(c)) continue;
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return std::nullopt;
    body += c;
  }
  // g_base64_decode reports no errors, so the alphabet and the length are checked before it runs.
  if (body.empty() || body.size() % 4 != 0) return std::nullopt;
  gsize length = 0;
  std::unique_ptr<guchar, GFreeDeleter> bytes(g_base64_decode(body.c_str(), &length));
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace

std::expected<Updater, std::string> Updater::configure(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return std::unexpected("updater: no release-manifest address");
  const auto der = pem_body(settings.pubkey_pem);
  // Every public key's DER form is a SEQUENCE.
  if (!der || der->empty() || static_cast<unsigned char>((*der)[0]) != 0x30) {
    return std::unexpected("updater: the public key is not a PEM public key");
  }
  Key key{};
  // The size must be exactly 12 + 32 = 44 bytes. Testing it first also keeps memcmp from reading
  // past a shorter key.
  if (der->size() != sizeof kEd25519Prefix + key.size() ||
      std::memcmp(der->data(), kEd25519Prefix, sizeof kEd25519Prefix) != 0) {
    return std::unexpected("updater: the public key is not an Ed25519 key");
  }
  std::copy_n(der->begin() + sizeof kEd25519Prefix, key.size(), key.begin());
  return Updater(settings.endpoints, key);
}

bool Updater::verify(std::string_view data, std::string_view signature) const {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_.data(), key_.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing and takes the message whole.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
  // counts as valid.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace qv
