// Inputs for the configuration builder's tests: a small route list shaped like the fresh
// template, and the settings' default options.
#pragma once

#include <string>
#include <vector>

#include "config/input.h"

namespace zorel::config::testing {

inline Route MakeRoute(std::string id, std::string name, std::vector<std::string> rules = {}) {
  Route r;
  r.ID = std::move(id);
  r.Name = std::move(name);
  r.Rules = std::move(rules);
  r.Policy.Mode = "auto";
  return r;
}

// default, reject, ai, direct: the shape of the fresh template in match order.
inline std::vector<Route> TemplateRoutes() {
  Route def = MakeRoute("default", "默认");
  Route reject = MakeRoute("reject", "拦截", {"GEOSITE,category-ads-all"});
  reject.Direct = true;
  reject.Reject = true;
  Route ai = MakeRoute("ai", "AI", {"DOMAIN-SUFFIX,openai.com", "DOMAIN-SUFFIX,anthropic.com"});
  Route direct = MakeRoute("direct", "直连", {"GEOSITE,cn", "GEOIP,CN,no-resolve"});
  direct.Direct = true;
  routes::Service cn;
  cn.ID = "cn";
  cn.Group = "direct";
  cn.Builtin = true;
  cn.Except = {"googleapis.cn"};
  direct.Services.push_back(cn);
  return {def, reject, ai, direct};
}

inline Input BaseInput() {
  Input in;
  in.RouteGroups = TemplateRoutes();
  in.Mode = "rule";
  in.MixedPort = 7890;
  in.LogLevel = "info";
  in.TestURL = "https://cp.cloudflare.com/generate_204";
  in.ProbePort = 47001;
  in.ControllerFields = {{"external-controller", ""},
                         {"external-controller-unix", "/home/u/.local/share/zorel/core/mihomo.sock"},
                         {"secret", ""}};
  in.Options = core::DefaultOptions().Clone();
  in.Options.IPv6 = "off";
  return in;
}

inline Route* FindRoute(Input& in, std::string_view id) {
  for (auto& r : in.RouteGroups)
    if (r.ID == id) return &r;
  return nullptr;
}

}  // namespace zorel::config::testing
