// A home folder and data directory of the test's own, and Options pointing at them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "devtools/devtools.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::devtools {

class Home : public ::testing::Test {
 protected:
  zorel::testing::TempDir home_, data_;
  std::map<std::string, std::string> env_;

  void SetUp() override { i18n::Set("en"); }

  Options opts(int port = 7890) {
    Options o;
    o.Home = home_.path();
    o.DataDir = data_.path();
    o.Port = port;
    o.Shell = "bash";
    o.Netcat = "openbsd";
    auto* env = &env_;
    o.Getenv = [env](std::string_view k) {
      auto it = env->find(std::string(k));
      return it == env->end() ? std::string() : it->second;
    };
    return o;
  }
  std::string at(const std::string& rel) const { return home_ / rel; }
  void put(const std::string& rel, const std::string& text) { zorel::testing::WriteFile(at(rel), text); }
  std::string get(const std::string& rel) const { return zorel::testing::ReadFileOrDie(at(rel)); }
  static int modeOf(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
  }
};

}  // namespace zorel::devtools
