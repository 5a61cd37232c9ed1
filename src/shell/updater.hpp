// The updater as a configured component: it holds the release-manifest
// address and the Ed25519 public key that would verify an update's
// signature. Nothing in the program or the page asks it to check.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace qv {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey_pem;
};

class Updater {
 public:
  // Parses the key (PEM, Ed25519) and keeps the endpoints; fails with a
  // readable text when the key is not an Ed25519 public key in PEM form.
  static std::expected<Updater, std::string> configure(const UpdaterSettings& settings);

  const std::vector<std::string>& endpoints() const { return endpoints_; }
  // True when `signature` is a valid Ed25519 signature of `data` by the key.
  bool verify(std::string_view data, std::string_view signature) const;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const;
  };
  Updater(std::vector<std::string> endpoints, std::unique_ptr<EVP_PKEY, KeyFree> key)
      : endpoints_(std::move(endpoints)), key_(std::move(key)) {}

  std::vector<std::string> endpoints_;
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace qv
