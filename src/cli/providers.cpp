// providers list|add|update|remove|enable|disable.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {

providerView providerView::From(const Json& j) {
  providerView p;
  p.ID = GetString(j, "id");
  p.Name = GetString(j, "name");
  p.Kind = GetString(j, "kind");
  p.Source = GetString(j, "source");
  p.Enabled = GetBool(j, "enabled");
  // Year 1 stands for "never updated". That text, an empty one and one that doesn't parse all
  // leave UpdatedAt as it was constructed.
  if (std::string at = GetString(j, "updatedAt"); !at.empty() && !at.starts_with("0001-01-01")) {
    if (auto t = ParseRFC3339(at)) p.UpdatedAt = *t;
  }
  p.Error = GetString(j, "error");
  p.Nodes = GetInt(j, "nodes");
  p.AutoUpdate = GetBool(j, "autoUpdate");
  p.AutoUpdateMinutes = GetInt(j, "autoUpdateMinutes");
  // Usage stays empty unless the answer has a usage object, so "not stated" differs from "stated
  // as zero". The four numbers are set by position and have to follow usageView's order.
  if (const Json* u = FindFold(j, "usage"); u && u->is_object()) {
    p.Usage = usageView{GetInt(*u, "upload"), GetInt(*u, "download"), GetInt(*u, "total"), GetInt(*u, "expire")};
  }
  p.NamesUnresolved = GetBool(j, "namesUnresolved");
  return p;
}

// A missing key or a value that isn't an array gives an empty list, which providerTable shows as
// having no Providers.
std::vector<providerView> providersOf(const Json& answer, std::string_view key) {
  std::vector<providerView> out;
  if (const Json* l = FindFold(answer, key); l && l->is_array())
    for (const auto& p : *l) out.push_back(providerView::From(p));
  return out;
}

std::string namesHint(std::string_view name) {
  return Sprintf(i18n::T("%s 的节点域名大多没有解析出来，可能要用它自己的 DNS：在 设置 › DNS › 节点域名策略 里为这些域名指定它的服务器",
                         "Most of %s's node names did not resolve, so they may need its own DNS: give them its server in Settings › DNS › Policy for node names"),
                 name);
}

namespace {

// Takes seconds since 1970 and gives the day in the local time zone, so the same moment can show
// as different days on different machines.
std::string Day(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The provider in an answer's member (provider_add's "provider", provider_remove's "removed").
providerView One(std::string_view answer, std::string_view key) {
  auto j = ParseJson(answer);
  if (!j) return {};
  const Json* p = FindFold(*j, key);
  return p && p->is_object() ? providerView::From(*p) : providerView{};
}

}  // namespace

// Prints one row for each Provider, then the hints about unresolved names. Those go through warn
// to the error stream and so stay out of a piped table.
void providerTable(Ctx& c, const std::vector<providerView>& list) {
  if (list.empty()) {
    c.println(i18n::T("还没有 Provider。用 `zorel providers add <订阅地址>` 添加。",
                      "No Providers yet. Add one with `zorel providers add <subscription URL>`."));
    return;
  }
  std::vector<std::vector<cell>> rows;
  for (const auto& p : list) {
    std::string traffic, expires;
    // Without a stated total there is nothing to compare with, so the cell stays empty. 3 GiB used
    // of 100 GiB shows as "3.00 GB / 100 GB".
    if (p.Usage && p.Usage->Total > 0) {
      // Summed in a wider type: a subscription may state numbers near int64's ends.
      long double used = static_cast<long double>(p.Usage->Upload) + static_cast<long double>(p.Usage->Download);
      // Converting a floating-point number that doesn't fit int64 is undefined, so both ends are
      // cut off first. The test is >= because a long double no wider than double rounds the limit
      // up to 2^63.
      int64_t shown = used <= 0 ? 0 : used >= 9223372036854775807.0L ? INT64_MAX : static_cast<int64_t>(used);
      traffic = fmtBytes(shown) + " / " + fmtBytes(p.Usage->Total);
    }
    if (p.Usage && p.Usage->Expire > 0) expires = Day(p.Usage->Expire);
    cell state;
    // The first match wins: an error shows even on a Provider that is turned off, and unresolved
    // names show only on one that is on and has no error.
    if (!p.Error.empty()) state = {p.Error, "31"};
    else if (!p.Enabled) state = {std::string(i18n::T("停用", "off")), "90"};
    else if (p.NamesUnresolved) state = {std::string(i18n::T("节点域名未解析", "node names not resolved")), "33"};
    else state = {std::string(i18n::T("启用", "on")), "32"};
    // The cells have to keep the order and number of the headers below; Ctx::table drops cells
    // beyond the last header.
    rows.push_back({{p.ID, ""}, {p.Name, ""}, {p.Kind, ""}, {std::to_string(p.Nodes), ""}, {traffic, ""}, {expires, ""},
                    {date(p.UpdatedAt), ""}, state});
  }
  c.table({"ID", std::string(i18n::T("名称", "Name")), std::string(i18n::T("类型", "Kind")), std::string(i18n::T("节点", "Nodes")),
           std::string(i18n::T("流量", "Traffic")), std::string(i18n::T("到期", "Expires")), std::string(i18n::T("更新于", "Updated")),
           std::string(i18n::T("状态", "State"))},
          rows);
  // The same condition as the yellow state above, so exactly those rows get a hint.
  for (const auto& p : list)
    if (p.Enabled && p.Error.empty() && p.NamesUnresolved) c.warn(namesHint(p.Name));
}

Status runProviders(Ctx& c) {
  auto r = c.call("list_providers");
  if (!r) return std::unexpected(r.error());
  if (c.json) {
    // The answer goes out as it came, without the "ok" member that done would add.
    c.printJSON(*r);
    return {};
  }
  auto j = ParseJson(*r);
  providerTable(c, providersOf(j ? *j : Json::object(), "providers"));
  return {};
}

Status runProviderAdd(Ctx& c) {
  std::string arg = c.arg(0);
  Json args = Json::object();
  args["source"] = arg;
  struct stat st{};
  // Decides between a file and a source. Text with "://" is never looked up on disk; other text
  // counts as a file if it exists and isn't a directory. A mistyped path therefore goes out as
  // "source".
  if (arg.find("://") == std::string::npos && ::stat(arg.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    // The receiver of the call may run in another working directory, where a relative path would
    // name something else.
    auto abs = absPath(arg);
    if (!abs) return std::unexpected(abs.error());
    // Starts afresh so that "file" replaces "source" instead of joining it.
    args = Json::object();
    args["file"] = *abs;
  }
  auto stop = c.spin(i18n::T("正在添加 Provider…", "Adding the Provider…"));
  auto r = c.call("provider_add", args);
  // Stopped before the result is looked at, so the spinner's line is gone on success and on
  // failure before anything else is printed.
  stop();
  if (!r) return std::unexpected(r.error());
  providerView p = One(*r, "provider");
  c.done(*r, Sprintf(i18n::T("已添加 %s（id %s）", "Added %s (id %s)"), p.Name, p.ID));
  return {};
}

// Finds an id from an id or a name. An exact id wins at once, even if an earlier Provider has that
// text as its name; names match without regard to case.
Result<std::string> providerID(Ctx& c, std::string_view idOrName) {
  auto r = c.get("list_providers");
  if (!r) return std::unexpected(r.error());
  std::vector<std::string> byName;
  for (const auto& p : providersOf(*r, "providers")) {
    if (p.ID == idOrName) return p.ID;
    if (EqualFold(p.Name, idOrName)) byName.push_back(p.ID);
  }
  // A name has to be unique: with "Home" and "home" both present, either spelling fails with the
  // same message as an unknown name.
  if (byName.size() == 1) return byName[0];
  return std::unexpected(Error(Sprintf(i18n::T("没有这个 Provider: %s", "No such Provider: %s"), idOrName)));
}

Status runProviderUpdate(Ctx& c) {
  Json args = Json::object();
  // Without an argument no id is sent, so the request names no single Provider.
  if (!c.args.empty()) {
    auto id = providerID(c, c.arg(0));
    if (!id) return std::unexpected(id.error());
    args["id"] = *id;
  }
  auto stop = c.spin(i18n::T("正在更新订阅…", "Updating subscriptions…"));
  auto r = c.call("update_providers", args);
  stop();
  if (!r) return std::unexpected(r.error());
  c.done(*r, i18n::T("已更新", "Updated"));
  // In JSON mode done has already written the whole answer, and a table would spoil the output.
  if (!c.json) {
    auto j = ParseJson(*r);
    providerTable(c, providersOf(j ? *j : Json::object(), "providers"));
  }
  return {};
}

Status runProviderRemove(Ctx& c) {
  // The argument is sent as the id without going through providerID, so names aren't looked up on
  // this side. runProviderEnable does the same.
  auto r = c.call("provider_remove", Json{{"id", c.arg(0)}});
  if (!r) return std::unexpected(r.error());
  c.done(*r, Sprintf(i18n::T("已删除 %s", "Removed %s"), One(*r, "removed").Name));
  return {};
}

Status runProviderEnable(Ctx& c, bool on) {
  auto r = c.call("provider_enable", Json{{"id", c.arg(0)}, {"enabled", on}});
  if (!r) return std::unexpected(r.error());
  c.done(*r, on ? Sprintf(i18n::T("已启用 %s", "Turned %s on"), c.arg(0)) : Sprintf(i18n::T("已停用 %s", "Turned %s off"), c.arg(0)));
  return {};
}

}  // namespace zorel::cli
