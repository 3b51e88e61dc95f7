/*
 * Turns a provider's usage numbers into a warning key and the reminder wording for it, and works
 * out which website belongs to the provider. Warn picks the key; Reminder takes that key back and
 * calls DaysLeft for the day count. Store::Site tries the stored address, then one that namedSite
 * finds in the node names, then the host of the subscription link. namedSite keeps its results in
 * sites_, guarded by mu_ and stamped with the file's time and size.
 */
#include "provider/usage.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "provider/nodes.h"
#include "provider/text.h"
#include "provider/url.h"

namespace zorel::provider {

namespace {

const RE2& WebsitePattern() {
  static const RE2 re("官[网網]|官方[网網]站|(?i:website|homepage)");
  return re;
}
const RE2& MirrorPattern() {
  static const RE2 re("最新[网網]址|[备備]用[网網]址|[发發][布佈][页頁]");
  return re;
}
// The character sets are spelled out in ASCII, so an address ends where a space or Chinese text
// begins. The scheme is optional here because SiteURL adds one.
const RE2& AddressPattern() {
  static const RE2 re(
      "(?i)(?:https?://)?(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z]{2,63}(?::\\d{1,5})?"
      "(?:/[a-z0-9._~%!$&'()*+,;=:@/?#-]*)?");
  return re;
}

// The result points into text rather than copying it, so text must outlive it; siteFromNames
// relies on this to compute the match's offset.
std::optional<re2::StringPiece> FindFirst(const RE2& re, std::string_view text) {
  re2::StringPiece sp(text.data(), text.size()), m;
  if (!re.Match(sp, 0, sp.size(), RE2::UNANCHORED, &m, 1)) return std::nullopt;
  return m;
}

int64_t UnixSeconds(SysTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// The order of the checks ranks the keys: with 95 of 100 used and two days left the answer is
// "quota", not "expire". An Expire or Total of 0 or less skips its own checks.
std::string Warn(const std::optional<Usage>& usage, SysTime now) {
  if (!usage) return {};
  const Usage& u = *usage;
  auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Floating point, because a far-off expiry in seconds times 1e9 would not fit in 64 bits.
  auto expNs = [&]() -> long double { return static_cast<long double>(u.Expire) * 1e9L; };
  if (u.Expire > 0 && static_cast<long double>(nowNs) >= expNs()) return "expired";
  if (u.Total > 0) {
    // Sums that overflow only happen with nonsense numbers; compute in floating point.
    long double used = static_cast<long double>(u.Upload) + static_cast<long double>(u.Download);
    if (used >= static_cast<long double>(u.Total)) return "spent";
    // Strictly more than nine tenths: 90 of 100 gives no warning, 91 of 100 gives "quota".
    if (static_cast<double>(used) / static_cast<double>(u.Total) > 0.9) return "quota";
  }
  if (u.Expire > 0 && expNs() - static_cast<long double>(nowNs) < 604800.0L * 1e9L) return "expire";
  return {};
}

int64_t DaysLeft(const Usage& usage, SysTime now) {
  // The added half day makes the division below round to the nearest day: 36 hours left become 48
  // and give 2, 35 become 47 and give 1.
  int64_t left = usage.Expire - UnixSeconds(now) + 12 * 3600;
  return left / (24 * 3600);
}

ReminderText Reminder(std::string_view name, std::string_view key, const Usage& usage, SysTime now) {
  std::string lapsed(i18n::T("它的节点已经连不上了。续费后更新一下订阅就能恢复。", "Its nodes no longer connect. Renew, then update the subscription."));
  std::string inTime(i18n::T("趁节点还能用，现在就能打开官网续费，过期后可能打不开。",
                             "Renew while its nodes still work: once it lapses, its site may not open."));
  if (key == "quota") return {Sprintf(i18n::T("%s 流量快用完了", "%s is almost out of data"), name), inTime};
  if (key == "spent") return {Sprintf(i18n::T("%s 流量用完了", "%s is out of data"), name), lapsed};
  if (key == "expire") {
    int64_t days = DaysLeft(usage, now);
    // With less than 12 hours left DaysLeft gives 0, which reads as today.
    if (days <= 0) return {Sprintf(i18n::T("%s 今天到期", "%s expires today"), name), inTime};
    return {Sprintf(i18n::T("%s %d 天后到期", "%s expires in %d days"), name, days), inTime};
  }
  if (key == "expired") return {Sprintf(i18n::T("%s 已过期", "%s has expired"), name), lapsed};
  return {};
}

std::string SiteURL(std::string_view text) {
  std::string s(TrimSpace(text));
  if (s.empty()) return {};
  if (s.find("://") == std::string::npos) s = "https://" + s;
  auto u = ParseURL(s);
  if (!u) return {};
  if (u->scheme != "http" && u->scheme != "https") return {};
  if (u->Hostname().empty() || u->hasUser) return {};
  return u->String();
}

std::string siteFromNames(const std::vector<std::string>& names) {
  // The patterns form the outer loop, so a website word in the last name still beats a mirror word
  // in the first.
  for (const RE2* re : {&WebsitePattern(), &MirrorPattern()}) {
    for (const std::string& name : names) {
      auto m = FindFirst(*re, name);
      if (!m) continue;
      // Only text behind the word is searched, so an address standing before it is not taken.
      size_t end = static_cast<size_t>(m->data() - name.data()) + m->size();
      std::string_view after = std::string_view(name).substr(end);
      auto addr = FindFirst(AddressPattern(), after);
      std::string site = addr ? SiteURL(std::string_view(addr->data(), addr->size())) : std::string();
      if (!site.empty()) return site;
    }
  }
  return {};
}

std::vector<std::string> allNames(std::string_view content) {
  std::vector<std::string> out;
  if (auto config = decodeConfig(content)) {
    const YAML::Node& c = *config;
    YAML::Node proxies = c["proxies"];
    bool ok = proxies.IsDefined() && proxies.IsSequence() && proxies.size() > 0;
    if (ok) {
      for (const YAML::Node& item : proxies) {
        if (!item.IsMap()) {
          ok = false;
          break;
        }
        out.push_back(textOf(item["name"]));
      }
      if (ok) return out;
      // One entry that isn't a map rejects the whole list; the names gathered so far are dropped
      // before the content is read as links instead.
      out.clear();
    }
  }
  for (const std::string& line : linkLines(content)) {
    LinkInfo li = parseLink(line);
    if (li.usable) out.push_back(li.name);
  }
  return out;
}

std::string Store::namedSite(std::string_view id) {
  std::string path = Path(id);
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  // The stamp is taken before the file is read. If the file changes in between, the result is
  // stored under the old stamp and the next call reads it again.
  SysTime mod = SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  int64_t size = st.st_size;
  {
    std::lock_guard lock(mu_);
    if (auto it = sites_.find(id); it != sites_.end() && it->second.mod == mod && it->second.size == size)
      return it->second.url;
  }
  auto data = ReadFile(path);
  if (!data) return {};
  std::string url = siteFromNames(allNames(*data));
  // The lock isn't held while reading and parsing, so two callers may do the same work and the
  // later one's entry stays. An empty url is stored too, which spares reparsing a file that names
  // no site.
  std::lock_guard lock(mu_);
  sites_[std::string(id)] = SiteSeen{mod, size, url};
  return url;
}

std::string Store::Site(const Provider& p) {
  if (!p.Site.empty()) return p.Site;
  if (std::string named = namedSite(p.ID); !named.empty()) return named;
  if (p.Kind == kSubscription) {
    auto u = ParseURL(p.Source);
    // Only scheme and host are kept, with the port if there is one; user information, path and
    // query of the subscription link stay out of the result.
    if (u && (u->scheme == "http" || u->scheme == "https") && !u->Hostname().empty()) return u->scheme + "://" + u->host;
  }
  return {};
}

}  // namespace zorel::provider
