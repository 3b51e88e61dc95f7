// A terminal UI record on a stand-in instance: English texts, colour off, a 80×24 window.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cli/fake_instance.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui::testing {

using cli::testing::FakeInstance;
using cli::testing::Object;
using cli::testing::ToolError;

struct Fixture {
  std::string oldLang{i18n::Lang()};
  FakeInstance inst;
  std::map<std::string, std::string> vars;
  cli::Ctx ctx;
  std::unique_ptr<tui> t;

  Fixture() {
    i18n::Set("en");
    ctx.env.Socket = inst.path();
    ctx.env.Getenv = [this](std::string_view name) {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::string() : it->second;
    };
    ctx.env.Person = [] { return true; };
    ctx.color = false;
    t = std::make_unique<tui>(ctx);
    t->w = 80;
    t->h = 24;
    inst.On("get_status", Object(Json::object()));
  }
  ~Fixture() {
    ctx.closeClient();
    i18n::Set(oldLang);
  }

  // The tool calls the instance received, without the status reads of the refreshes.
  std::vector<std::pair<std::string, Json>> Changes() const {
    std::vector<std::pair<std::string, Json>> out;
    for (auto& c : inst.Calls())
      if (!c.first.starts_with("get_") && !c.first.starts_with("list_") && c.first != "tail_logs") out.push_back(c);
    return out;
  }
  void Keys(std::string_view bytes) {
    for (const auto& k : parseKeys(bytes)) t->handle(k);
  }
  void Rune(char32_t r) { t->handle({"rune", r}); }
  void Key(const std::string& name) { t->handle({name, 0}); }
  void Type(std::string_view s) {
    for (const auto& k : parseKeys(s)) t->handle(k);
  }
};

// A status with the given routes, everything else empty.
inline Json StatusWith(const std::vector<Json>& routes, int providers = 1) {
  Json rs = Json::array();
  for (const auto& r : routes) rs.push_back(r);
  return Json{{"state", "ok"}, {"mode", "rule"}, {"routes", rs}, {"providers", providers},
              {"core", {{"state", "running"}, {"version", "v1"}}}};
}

}  // namespace zorel::tui::testing
