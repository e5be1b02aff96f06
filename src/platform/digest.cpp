// SHA-256 through OpenSSL's EVP interface.
#include "platform/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

#include "platform/digest_stream.h"

namespace qlx {

namespace {

// The library's SHA-256 implementation, looked up once for the process: a lookup at every
// digest start would cost more than digesting a small file. The library starts without
// reading the system's OpenSSL configuration, which would be read and parsed at every start
// of the process: whichever implementation it might select, SHA-256 gives the same digest.
const EVP_MD* fetch_sha256() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return EVP_MD_fetch(nullptr, "SHA256", nullptr);
}

const EVP_MD* sha256_implementation() {
  static const EVP_MD* const implementation = fetch_sha256();
  return implementation;
}

}  // namespace

struct Sha256Stream::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  const EVP_MD* implementation = sha256_implementation();
  if (!state_->ctx || !implementation ||
      EVP_DigestInit_ex(state_->ctx, implementation, nullptr) != 1) {
    EVP_MD_CTX_free(state_->ctx);
    throw std::bad_alloc();
  }
}

Sha256Stream::~Sha256Stream() {
  EVP_MD_CTX_free(state_->ctx);
}

void Sha256Stream::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.hex();
}

}  // namespace qlx
