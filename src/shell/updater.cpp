#include "shell/updater.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace qv {

void Updater::KeyFree::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

std::expected<Updater, std::string> Updater::configure(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return std::unexpected("updater: no release-manifest address");
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(settings.pubkey_pem.data(), static_cast<int>(settings.pubkey_pem.size())),
      &BIO_free);
  if (!bio) return std::unexpected("updater: out of memory");
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return std::unexpected("updater: the public key is not a PEM public key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    return std::unexpected("updater: the public key is not an Ed25519 key");
  }
  return Updater(settings.endpoints, std::move(key));
}

bool Updater::verify(std::string_view data, std::string_view signature) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace qv
