// The updater as a configured component: it holds the release-manifest
// address and the Ed25519 public key that would verify an update's
// signature. Nothing in the program or the page asks it to check.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey_pem;
};

class Updater {
 public:
  // Reads the key (PEM, Ed25519) and keeps the endpoints; fails with a
  // readable text when the key is not an Ed25519 public key in PEM form.
  // Only the fixed form of an Ed25519 key is read here: the cryptography
  // library is first set up when a signature is checked.
  static std::expected<Updater, std::string> configure(const UpdaterSettings& settings);

  const std::vector<std::string>& endpoints() const { return endpoints_; }
  // True when `signature` is a valid Ed25519 signature of `data` by the key.
  bool verify(std::string_view data, std::string_view signature) const;

 private:
  using Key = std::array<unsigned char, 32>;
  Updater(std::vector<std::string> endpoints, const Key& key)
      : endpoints_(std::move(endpoints)), key_(key) {}

  std::vector<std::string> endpoints_;
  Key key_;
};

}  // namespace qv
