/*
 * Turns the tailnet settings into an overlay that routes through the proxy core's node, and
 * follows that node through the core's log. Settings become a Tsnet, TsnetOverlay builds the
 * node's rules from it, and WithTsnet lays those over a compiled overlay, with withTailnet
 * deciding whether that happens. On the log side, take keeps the marked lines and feeds them one
 * by one to tailnetRead, so the status is the running result of the lines read, under one mutex.
 * The last functions handle a change of control server: a fresh state id, and deletion of the
 * folders left behind.
 */
#include "devnet/tailnet.h"

#include <openssl/rand.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/strings.h"

namespace zorel::devnet {

namespace {

constexpr size_t kKeptLines = 200;
constexpr std::string_view kMarker = "[Tailscale](";

std::string NoTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Exactly 12 characters of 0-9 and a-f, so an accepted id can hold no slash or dot and stays one
// folder name under kTailnetDir.
bool validStateID(std::string_view id) {
  if (id.size() != 12) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string newTailnetStateID() {
  unsigned char b[6] = {};
  // Without random bytes the process stops, since the zeroed buffer would otherwise give the same
  // id each time.
  if (RAND_bytes(b, sizeof b) != 1) std::abort();
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    // High half first: the byte 0xa3 gives "a3", so six bytes give the 12 digits validStateID asks
    // for.
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

Tsnet tsnetOf(const settings::Tailnet& t) {
  Tsnet n;
  // Trimmed the same way as in tailnetMoved, so two spellings that count as one server there also
  // reach the node as one.
  n.ControlURL = NoTrailingSlash(t.ControlURL);
  // Only an id of the program's own form names a folder; anything else (a hand-edited file)
  // would be a path of its own, so it counts as no id.
  n.StateDir = validStateID(t.StateID) ? std::string(kTailnetDir) + "/" + t.StateID : std::string(kTailnetDir);
  n.Hostname = t.Hostname.empty() ? std::string(kTailnetHost) : t.Hostname;
  n.AuthKey = t.AuthKey;
  n.Domain = t.Domain;
  return n;
}

Overlay TsnetOverlay(const std::string& host, const std::string& authKey, const std::string& controlURL,
                     const std::string& domain, const std::string& stateDir) {
  builder b;
  const std::string out(kTailscaleOut);
  b.out.Outbounds.push_back(Outbound{out, "", Tsnet{host, authKey, controlURL, domain, stateDir}});
  std::vector<std::string> domains(std::begin(kMeshSuffixes), std::end(kMeshSuffixes));
  domains.push_back(domain);
  for (const auto& d : domains) {
    std::string c = cleanDomain(d);
    // The suffix is added only when takeDomain accepts it, so a user's domain that repeats a
    // built-in suffix gets no second entry.
    if (b.takeDomain(c)) b.suffix.emplace_back(c, out);
  }
  for (auto r : kMeshRanges) {
    Prefix p = MustPrefix(r);
    if (b.takeNet(p)) b.nets.push_back({p.Masked(), out});
  }
  return b.finish();
}

// Puts the node's rules ahead of the others, because the first matching rule decides. Entries of
// ov that already use the name Tailscale-net (rules, outbounds, DNS policies) are dropped so that
// the name refers to the built-in node alone.
Overlay WithTsnet(const Overlay& ov, const Tsnet& node) {
  Overlay n = TsnetOverlay(node.Hostname, node.AuthKey, node.ControlURL, node.Domain, node.StateDir);
  const std::string out(kTailscaleOut);
  Overlay r;
  r.Bypass = ov.Bypass;
  r.NoProxy = ov.NoProxy;
  r.SystemDNS = ov.SystemDNS;
  r.LocalDNS = ov.LocalDNS;
  r.TunExclude = ov.TunExclude;
  r.SniffSkip = ov.SniffSkip;
  r.FakeIPFilter = Merge(ov.FakeIPFilter, n.FakeIPFilter);
  for (const auto& p : ov.Policy)
    if (!p.Server.ends_with("#" + out)) r.Policy.push_back(p);
  r.Hosts = ov.Hosts;
  r.Rules = n.Rules;
  for (const auto& x : ov.Rules)
    if (x.Target != out) r.Rules.push_back(x);
  r.Outbounds = n.Outbounds;
  for (const auto& o : ov.Outbounds)
    if (o.Name != out) r.Outbounds.push_back(o);
  r.domains = Merge(n.domains, ov.domains);
  r.prefixes = n.prefixes;
  for (const auto& p : ov.prefixes) {
    auto a = ParsePrefix(p);
    // Networks are compared parsed, so two spellings of one network count as duplicates; text that
    // doesn't parse is compared as it stands.
    bool dup = std::any_of(r.prefixes.begin(), r.prefixes.end(), [&](const std::string& q) {
      auto b = ParsePrefix(q);
      return a && b ? *a == *b : p == q;
    });
    if (!dup) r.prefixes.push_back(p);
  }
  return r;
}

Overlay withTailnetIf(bool built, const settings::Settings& s, const Overlay& ov) {
  if (!built || !s.Tailnet.On) return ov;
  return WithTsnet(ov, tsnetOf(s.Tailnet));
}

Overlay withTailnet(const settings::Settings& s, const Overlay& ov) { return withTailnetIf(TailnetBuilt(), s, ov); }

// ---- the log ----

void tailnetRead(std::string_view line, tailnetStatus& st) {
  auto at = line.find(kMarker);
  if (at == std::string_view::npos) return;
  std::string_view msg = line.substr(at + kMarker.size());
  // Skips the node's name: "[Tailscale](x) tsnet starting" leaves "tsnet starting".
  if (auto p = msg.find(") "); p != std::string_view::npos) msg = msg.substr(p + 2);
  while (!msg.empty() && msg.back() == '"') msg.remove_suffix(1);
  // The first matching branch wins, and a line that matches none leaves the status as it was. A
  // start or a successful login clears the old link and error; NeedsLogin changes only the state,
  // so a link read earlier stays.
  if (msg.starts_with("tsnet starting")) {
    st.State = "starting";
    st.LoginURL.clear();
    st.Error.clear();
  } else if (msg.find("state is NeedsLogin") != std::string_view::npos) {
    st.State = "login";
  } else if (auto go = msg.find(" or go to: "); go != std::string_view::npos) {
    st.State = "login";
    // 11 is the length of " or go to: ". The link may be followed by an escaped newline, a
    // backslash and an n as two characters, which is cut next.
    std::string_view u = TrimAsciiSpace(msg.substr(go + 11));
    if (u.ends_with("\\n")) u.remove_suffix(2);
    st.LoginURL = std::string(TrimAsciiSpace(u));
  } else if (msg.starts_with("AuthLoop: state is") || msg.starts_with("Authkey is set; but state is")) {
    st.State = "on";
    st.LoginURL.clear();
    st.Error.clear();
  } else if (line.find("level=error") != std::string_view::npos ||
             (line.find("level=warning") != std::string_view::npos && msg.find("failed") != std::string_view::npos)) {
    st.State = "error";
    st.Error = std::string(msg);
  }
}

std::string safeLoginURL(std::string_view url) {
  // Only the scheme is compared in lower case; the link itself is returned with its case
  // unchanged.
  std::string u = AsciiLower(url.substr(0, std::min<size_t>(url.size(), 8)));
  size_t skip = u.starts_with("https://") ? 8 : u.starts_with("http://") ? 7 : 0;
  if (skip == 0 || url.size() <= skip || url.size() > 2048) return {};
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '\\') return {};
  char first = url[skip];
  if (first == '/' || first == '?' || first == '#' || first == '@') return {};
  return std::string(url);
}

// Lines without the marker are turned away before the lock is taken. Returns whether the line was
// kept.
bool tailnetLog::take(std::string_view line) {
  if (line.find(kMarker) == std::string_view::npos) return false;
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
  taken_++;
  if (lines_.size() > kKeptLines) lines_.erase(lines_.begin(), lines_.begin() + (lines_.size() - kKeptLines));
  tailnetRead(line, st_);
  return true;
}

// taken_ is left alone: it must keep counting upwards, or marks handed out earlier would point at
// the wrong lines.
void tailnetLog::forget() {
  std::lock_guard lock(mu_);
  lines_.clear();
  st_ = tailnetStatus{};
}

uint64_t tailnetLog::taken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

void tailnetLog::forgetBefore(uint64_t mark) {
  std::lock_guard lock(mu_);
  // lines_ holds the last lines taken: the first of them was the (taken_ - size)th.
  uint64_t first = taken_ - lines_.size();
  // With 250 lines taken and 200 kept, first is 50: a mark of 120 drops 70 lines, a mark of 30
  // drops none, and a mark past the end drops all 200.
  size_t drop = mark <= first ? 0 : static_cast<size_t>(std::min<uint64_t>(mark - first, lines_.size()));
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
  st_ = tailnetStatus{};
  for (const auto& l : lines_) tailnetRead(l, st_);
}

std::vector<std::string> tailnetLog::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

tailnetStatus tailnetLog::status() const {
  std::lock_guard lock(mu_);
  return st_;
}

bool tailnetMoved(settings::Tailnet& changed, const std::string& newID, const settings::Tailnet& before) {
  // A difference in trailing slashes alone is no move, and the record then stays untouched.
  if (NoTrailingSlash(changed.ControlURL) == NoTrailingSlash(before.ControlURL)) return false;
  changed.StateID = newID;
  // A key that differs from the old one was entered together with the new server, so it stays.
  if (changed.AuthKey == before.AuthKey) changed.AuthKey.clear();
  if (!changed.ControlURL.empty()) return true;
  if (changed.Domain == before.Domain) changed.Domain.clear();
  return true;
}

void tailnetRemoveOthers(const std::string& dir, const std::string& keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  // Paths are collected first and removed afterwards, because whether a directory iterator notices
  // entries deleted during the walk is unspecified.
  std::vector<fs::path> gone;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() == keep) continue;
    gone.push_back(it->path());
  }
  // The result is ignored, so an entry that can't be removed doesn't keep the rest from being
  // tried.
  for (const auto& p : gone) fs::remove_all(p, ec);
}

}  // namespace zorel::devnet
