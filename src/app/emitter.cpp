#include "app/emitter.h"

#include <openssl/evp.h>

#include <thread>

namespace zorel::app {
namespace {

class ThreadTimers : public Timers {
 public:
  void After(Duration d, std::function<void()> fn) override {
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

}  // namespace zorel::app
