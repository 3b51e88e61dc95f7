// Shared pieces of the provider tests: a subscription server on 127.0.0.1 and a store in
// a temporary folder.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "provider/store.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::provider::testhelp {

using LocalServer = zorel::testing::LocalServer;

struct StoreDir {
  testing::TempDir tmp;
  std::string dir = tmp / "providers";
  std::unique_ptr<Store> store;
  StoreDir() {
    auto s = Store::Open(dir);
    if (s) store = std::move(*s);
  }
  Store& operator*() { return *store; }
  Store* operator->() { return store.get(); }
};

inline const char* kTwoLinks =
    "trojan://pw@192.0.2.1:443?sni=a.example#HK%2001\n"
    "vless://uuid@192.0.2.2:8443?type=ws#JP%2002\n";

}  // namespace zorel::provider::testhelp
