// Packs made from JSON text in memory, for the skin engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "skin/pack.h"

namespace zorel::skin::testing {

class MemFS : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  Result<std::string> Read(const std::string& rel, size_t maxBytes) const override {
    // Only the requested name goes through CleanPath, so a key in files must already be in its
    // cleaned form or it is never found.
    auto it = files.find(CleanPath(rel));
    if (it == files.end()) return Fail("open " + rel + ": no such file");
    if (it->second.size() > maxBytes) return std::unexpected(Error(rel + ": larger than " + std::to_string(maxBytes) + " bytes", EFBIG));
    return it->second;
  }
  Result<std::vector<std::string>> Files() const override {
    std::vector<std::string> out;
    for (auto& [k, v] : files) out.push_back(k);
    return out;
  }
};

inline PackPtr MakePack(const std::string& json, std::map<std::string, std::string> more = {}) {
  auto fs = std::make_shared<MemFS>();
  fs->files = std::move(more);
  // Set after the move, so json replaces a skin.json that came in through more.
  fs->files["skin.json"] = json;
  auto p = load(fs, "");
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // loaded pack.
  EXPECT_TRUE(p.has_value()) << p.error().message();
  return p ? *p : nullptr;
}

inline Value J(const std::string& text) {
  auto v = Decode(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << v.error().message();
  // The failed check above does not stop the test, which goes on with a default Value.
  return v ? *v : Value();
}

}  // namespace zorel::skin::testing
