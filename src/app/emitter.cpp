/*
 * Supplies the delayed calls and the SHA-256 digests that the snapshot emitter needs, with
 * detached threads and OpenSSL's EVP functions. A digest comes from one call over a whole text, or
 * from a stream that is fed its pieces in order and then finished once.
 */
#include "app/emitter.h"

#include <openssl/evp.h>

#include <thread>

namespace zorel::app {
namespace {

class ThreadTimers : public Timers {
 public:
  void After(Duration d, std::function<void()> fn) override {
    // Nothing joins or cancels this thread, so whatever fn touches must still exist when the delay
    // is over.
    std::thread([d, fn = std::move(fn)] {
      std::this_thread::sleep_for(d);
      fn();
    }).detach();
  }
};

}  // namespace

Timers& RealTimers() {
  static ThreadTimers t;
  return t;
}

Digest Sha256(std::string_view data) {
  Digest d{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::Add(std::string_view piece) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), piece.data(), piece.size());
}

Digest Sha256Stream::Finish() {
  Digest d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &len);
  return d;
}

}  // namespace zorel::app
