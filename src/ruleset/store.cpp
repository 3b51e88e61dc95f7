#include "ruleset/store.h"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>

#include <yaml-cpp/yaml.h>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "provider/url.h"

namespace zorel::ruleset {

using i18n::T;

namespace {

std::string badID(std::string_view id) { return Sprintf(T("规则集编号无效: %q", "Invalid rule set id: %q"), id); }

std::string expand(std::string_view path) {
  if (path.starts_with("~/")) {
    std::string home = HomeDir();
    if (!home.empty()) return JoinPath(home, path.substr(2));
  }
  return std::string(path);
}

Error tooBig() { return Error(std::string(T("规则集太大了", "That rule set is too big")), 0, kKindTooLarge); }

// The error of a request with the link taken out: a token in its path or query never reaches
// a message or a log line.
Error withoutLink(const Error& e, std::string_view link) {
  std::string msg = e.message();
  if (!link.empty()) msg = ReplaceAll(msg, link, "…");
  if (auto u = provider::ParseURL(link)) {
    if (!u->rawQuery.empty()) msg = ReplaceAll(msg, u->rawQuery, "…");
    if (!u->rawPath.empty() && u->rawPath != "/") msg = ReplaceAll(msg, u->rawPath, "/…");
    if (!u->user.empty()) msg = ReplaceAll(msg, u->user + "@", "…@");
  }
  return Error(msg, e.sys(), e.kind());
}

Result<std::string> read(const Context& ctx, provider::HttpClient& http, std::string_view source) {
  if (Local(source)) {
    auto data = ReadRegularFile(expand(source), kMaxSource, &ctx);
    if (!data && data.error().Is(kKindTooLarge)) return Fail(tooBig());
    return data;
  }
  Context c = Context::WithTimeout(ctx, kFetchTimeout);
  struct Release {
    Context& c;
    ~Release() { c.Cancel(); }
  } release{c};
  provider::HttpRequest req;
  req.url = std::string(source);
  req.maxBody = kMaxSource;
  auto resp = http.Get(c, req);
  if (!resp) {
    if (resp.error().Is("toolarge")) return Fail(tooBig());
    return Fail(withoutLink(resp.error(), source));
  }
  if (resp->status != 200) return Fail(Sprintf("HTTP %d", resp->status));
  return std::move(resp->body);
}

// <id>.yaml as this store writes it: "payload:" and one double-quoted rule a line.
std::string encodeFile(const std::vector<std::string>& rules) {
  std::string out = "payload:\n";
  for (const auto& r : rules) {
    out += "  - ";
    out += Json(r).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += '\n';
  }
  return out;
}

// The rules of a set's file. The store's own form is read line by line; anything else (a
// file put back from a backup of another version) through the YAML reader.
std::optional<std::vector<std::string>> decodeFile(std::string_view data) {
  std::vector<std::string> rules;
  if (data.starts_with("payload:\n")) {
    bool ours = true;
    size_t at = 9;
    while (at < data.size()) {
      size_t nl = data.find('\n', at);
      std::string_view line = data.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      at = nl == std::string_view::npos ? data.size() : nl + 1;
      if (!line.starts_with("  - \"") || !line.ends_with('"')) {
        ours = false;
        break;
      }
      auto j = ParseJson(line.substr(4));
      if (!j || !j->is_string()) {
        ours = false;
        break;
      }
      rules.push_back(j->get<std::string>());
    }
    if (ours && !rules.empty()) return rules;
    rules.clear();
  }
  try {
    YAML::Node root = YAML::Load(std::string(data));
    if (!root.IsMap()) return std::nullopt;
    YAML::Node list = root["payload"];
    if (!list.IsDefined() || !list.IsSequence()) return std::nullopt;
    for (const auto& item : list) {
      if (!item.IsScalar()) return std::nullopt;
      rules.push_back(item.Scalar());
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return rules;
}

std::vector<std::string> listYAML(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() > 5 && n.ends_with(".yaml")) out.emplace_back(n);
  }
  ::closedir(d);
  return out;
}

// Moves an index that could not be read to `aside` (earlier copies numbered); when it can't
// be moved (an immutable file, say), a copy keeps its text all the same.
Status setAside(const std::string& index, const std::string& aside, std::string_view data) {
  if (!RotateAside(aside, data, 5)) return Ok();  // that copy is there already
  if (::rename(index.c_str(), aside.c_str()) == 0) return Ok();
  Error moved = Error::FromErrno("rename " + index);
  if (WriteFileAtomic(aside, data, {.uniqueTemp = true})) return Ok();
  return Fail(moved);
}

}  // namespace

bool ValidID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool Local(std::string_view source) { return !source.starts_with("http://") && !source.starts_with("https://"); }

Status Check(std::string_view source) {
  std::string where = Target(source).first;
  if (!Local(where)) {
    auto u = provider::ParseURL(where);
    // The host name, not the authority: "https://:8080/x" has a port but names no server.
    if (u && !u->Hostname().empty()) return Ok();
  } else if (where.starts_with("~/") || where.starts_with("/")) {
    return Ok();
  }
  return Fail(T("不是链接或文件路径", "Not a link or a file path"));
}

Result<Checked> Fetch(const Context& ctx, provider::HttpClient& http, std::string_view source, ConfigError* cfg) {
  if (auto st = Check(source); !st) return Fail(st.error());
  auto [where, target] = Target(source);
  auto data = read(ctx, http, where);
  if (!data) return Fail(data.error());
  auto set = target.empty() ? Parse(*data, cfg) : parseTarget(*data, target);
  if (!set) return Fail(set.error());
  return Checked{std::string(source), std::move(*set)};
}

std::string Checked::Name() const {
  auto [where, target] = Target(Source);
  if (!target.empty()) return target;
  std::string p = where;
  if (auto u = provider::ParseURL(where); u && (!u->path.empty() || !Local(where))) p = u->path;
  if (p.ends_with('/')) p.pop_back();
  if (size_t cut = p.find_last_of("/\\"); cut != std::string::npos) p = p.substr(cut + 1);
  if (size_t dot = p.rfind('.'); dot != std::string::npos) p = p.substr(0, dot);
  if (p.empty()) return std::string(T("规则集", "Rule set"));
  return p;
}

Json EncodeMeta(const Meta& m) {
  Json j = Json::object();
  j["behavior"] = m.Behavior;
  j["count"] = m.Count;
  if (m.Skipped != 0) j["skipped"] = m.Skipped;
  j["updatedAt"] = FormatRFC3339Nano(m.UpdatedAt);
  if (!m.Error.empty()) j["error"] = m.Error;
  return j;
}

Meta DecodeMeta(const Json& j) {
  Meta m;
  if (!j.is_object()) return m;
  m.Behavior = GetString(j, "behavior");
  m.Count = GetInt(j, "count");
  m.Skipped = GetInt(j, "skipped");
  if (auto t = ParseRFC3339(GetString(j, "updatedAt"))) m.UpdatedAt = *t;
  m.Error = GetString(j, "error");
  return m;
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& dir) {
  if (auto st = MakeDirs(dir, 0700); !st) return Fail(st.error());
  std::unique_ptr<Store> s(new Store(dir));
  std::string index = JoinPath(dir, "index.json");
  auto data = ReadRegularFile(index, kMaxSource);
  if (!data) {
    if (!data.error().NotExist()) Logf("rule set: index.json could not be read (%s)", data.error().message());
    return s;
  }
  auto parsed = ParseJson(*data);
  if (parsed && parsed->is_null()) return s;
  if (parsed && parsed->is_object()) {
    for (const auto& [id, rec] : parsed->items()) s->meta_[id] = DecodeMeta(rec);
    return s;
  }
  // Never let the next save overwrite what could not be read: keep it aside.
  std::string aside = index + ".broken.json";
  if (auto st = setAside(index, aside, *data); !st) {
    // Nowhere to keep it: the records start empty, and the file stays as it is until a save
    // can set it aside first.
    Logf("rule set: index.json could not be read nor kept aside (%s); started empty and left it in place",
         st.error().message());
    s->unread_ = *data;
    s->openNote_ = Sprintf(T("rulesets/index.json 无法读取，也无法另存（%s）；规则集记录从空开始，原文件保持不动",
                             "rulesets/index.json could not be read nor set aside (%s); the rule set records start "
                             "empty and the file is left as it is"),
                           st.error().message());
    return s;
  }
  Logf("rule set: index.json could not be read; kept it as index.json.broken.json and started empty");
  s->openNote_ = std::string(T("rulesets/index.json 无法读取，已另存为 index.json.broken.json，规则集记录从空开始",
                               "rulesets/index.json could not be read; it was kept as index.json.broken.json and the "
                               "rule set records start empty"));
  return s;
}

std::string Store::OpenNote() const {
  std::lock_guard lock(mu_);
  return openNote_;
}

std::string Store::file(std::string_view id) const { return JoinPath(dir_, std::string(id) + ".yaml"); }

std::string Store::Path(std::string_view id) const {
  if (!ValidID(id)) return {};
  return file(id);
}

Status Store::saveLocked() {
  Json j = Json::object();
  for (const auto& [id, m] : meta_) j[id] = EncodeMeta(m);
  std::string index = JoinPath(dir_, "index.json");
  if (unread_) {
    // The index that could not be read at the start is still in place: it goes aside
    // before anything is written over it, or nothing is written.
    if (auto st = setAside(index, index + ".broken.json", *unread_); !st) return st;
    unread_.reset();
  }
  return WriteFileAtomic(index, DumpJson(j, 2));
}

std::optional<Meta> Store::Get(std::string_view id) const {
  if (!ValidID(id)) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = meta_.find(id);
  if (it == meta_.end() || !PathExists(file(id))) return std::nullopt;
  return it->second;
}

std::map<std::string, Meta> Store::Records() const {
  std::lock_guard lock(mu_);
  return {meta_.begin(), meta_.end()};
}

Status Store::Save(std::string_view id, const Checked& c) {
  if (!ValidID(id)) return Fail(badID(id));
  std::string target = file(id);
  auto written = WriteTempBeside(target, encodeFile(c.Set.Rules));
  if (!written) return Fail(written.error());
  std::string tmp = *written;
  auto built = newMatcher(c.Set);
  std::lock_guard lock(mu_);
  // The record and the index first, the file last: a failure at any step leaves the file,
  // the record and the matcher as they were.
  std::optional<Meta> old;
  if (auto it = meta_.find(id); it != meta_.end()) old = it->second;
  Meta m{c.Set.Behavior, static_cast<int64_t>(c.Set.Rules.size()), c.Set.Skipped, std::chrono::system_clock::now(), ""};
  meta_[std::string(id)] = m;
  auto undo = [&] {
    if (old) meta_[std::string(id)] = *old;
    else meta_.erase(std::string(id));
  };
  if (auto st = saveLocked(); !st) {
    undo();
    ::unlink(tmp.c_str());
    return st;
  }
  if (auto st = RenameIntoPlace(tmp, target); !st) {
    undo();
    (void)saveLocked();
    return st;
  }
  matchers_[std::string(id)] = std::move(built);
  return Ok();
}

Status Store::Update(const Context& ctx, provider::HttpClient& http, std::string_view id, std::string_view source) {
  if (!ValidID(id)) return Fail(badID(id));
  auto c = Fetch(ctx, http, source);
  if (c) return Save(id, *c);
  std::lock_guard lock(mu_);
  auto it = meta_.find(id);
  std::optional<Meta> old;
  if (it != meta_.end()) old = it->second;
  Meta m = old.value_or(Meta{});
  m.Error = c.error().message();
  meta_[std::string(id)] = m;
  // The error is kept even when the index can't be written: the views show that the set
  // failed to update, and the caller hears the fetch's error, the one that matters.
  if (auto st = saveLocked(); !st) Logf("rule set: %s", st.error().message());
  return Fail(c.error());
}

bool Store::Stale(std::string_view id, SysTime now) const {
  std::lock_guard lock(mu_);
  auto it = meta_.find(id);
  if (it == meta_.end()) return true;
  return now - it->second.UpdatedAt >= kStaleAfter;
}

void Store::Delete(std::string_view id) {
  if (!ValidID(id)) return;
  std::lock_guard lock(mu_);
  if (auto it = meta_.find(id); it != meta_.end()) meta_.erase(it);
  if (auto m = matchers_.find(id); m != matchers_.end()) matchers_.erase(m);
  ::unlink(file(id).c_str());
  // An index that can't be written still names the set; with its file gone, the next start
  // reads that record as a set whose saved copy is gone, never as a set still in use.
  if (auto st = saveLocked(); !st) Logf("rule set: %s", st.error().message());
}

void Store::Keep(const std::set<std::string, std::less<>>& inUse) {
  std::lock_guard lock(mu_);
  // Only names listed in the folder are removed, so a record's id never makes a path.
  for (const auto& name : listYAML(dir_)) {
    std::string id = name.substr(0, name.size() - 5);
    if (!inUse.contains(id)) ::unlink(JoinPath(dir_, name).c_str());
  }
  for (auto it = meta_.begin(); it != meta_.end();) {
    if (!inUse.contains(it->first)) {
      matchers_.erase(it->first);
      it = meta_.erase(it);
    } else {
      ++it;
    }
  }
  if (auto st = saveLocked(); !st) Logf("rule set: %s", st.error().message());
}

std::pair<std::map<std::string, Meta>, std::map<std::string, std::string>> Store::Snapshot(
    const std::set<std::string, std::less<>>& ids) const {
  std::pair<std::map<std::string, Meta>, std::map<std::string, std::string>> out;
  std::lock_guard lock(mu_);
  for (const auto& [id, m] : meta_) {
    if (!ids.contains(id) || !ValidID(id)) continue;
    auto data = ReadRegularFile(file(id), kMaxSource * 2);
    if (!data) continue;
    out.first[id] = m;
    out.second[id] = std::move(*data);
  }
  return out;
}

Status Store::Replace(const std::map<std::string, Meta>& metas, const std::map<std::string, std::string>& files) {
  std::lock_guard lock(mu_);
  // The new files are written beside their places first, the index that names them next,
  // and the files renamed into place last: a failure before the renames leaves the files,
  // the records and the index as they were, so that no record is ever read over another
  // set's rules (a domain set's behaviour over a classical file, say).
  std::map<std::string, std::string> temps;  // id → its next file
  auto dropTemps = [&] {
    for (const auto& [id, tmp] : temps) ::unlink(tmp.c_str());
  };
  for (const auto& [id, m] : metas) {
    auto f = files.find(id);
    if (f == files.end() || !ValidID(id)) continue;
    auto tmp = WriteTempBeside(file(id), f->second);
    if (!tmp) {
      dropTemps();
      return Fail(tmp.error());
    }
    temps[id] = *tmp;
  }
  auto before = std::move(meta_);
  meta_.clear();
  for (const auto& [id, tmp] : temps) meta_[id] = metas.at(id);
  if (auto st = saveLocked(); !st) {
    meta_ = std::move(before);
    dropTemps();
    return st;
  }
  matchers_.clear();
  // A file that could not be put in place takes its record with it: the file there is the
  // old set's.
  Status out = Ok();
  for (const auto& [id, tmp] : temps) {
    if (auto st = RenameIntoPlace(tmp, file(id)); !st) {
      ::unlink(tmp.c_str());
      meta_.erase(id);
      if (out) out = st;
    }
  }
  if (!out) (void)saveLocked();
  // Files no record names any more go only once the new index is saved.
  for (const auto& name : listYAML(dir_)) {
    std::string id = name.substr(0, name.size() - 5);
    if (!meta_.contains(id)) ::unlink(JoinPath(dir_, name).c_str());
  }
  return out;
}

std::shared_ptr<const Matcher> Store::matcher(std::string_view id) {
  if (!ValidID(id)) return nullptr;
  std::lock_guard lock(mu_);
  if (auto it = matchers_.find(id); it != matchers_.end()) return it->second;
  auto rec = meta_.find(id);
  if (rec == meta_.end()) return nullptr;
  auto data = ReadRegularFile(file(id), kMaxSource * 2);
  if (!data) return nullptr;
  auto rules = decodeFile(*data);
  if (!rules) return nullptr;
  Set s{rec->second.Behavior, std::move(*rules), 0};
  auto m = newMatcher(s);
  matchers_[std::string(id)] = m;
  return m;
}

std::optional<std::string> Store::Match(std::string_view id, std::string_view host, std::string_view addr) {
  auto m = matcher(id);
  if (!m) return std::nullopt;
  auto hit = m->match(host, addr);
  if (!hit) return std::nullopt;
  return std::string(*hit);
}

std::vector<routes::Rule> Store::Preview(std::string_view id) {
  auto m = matcher(id);
  if (!m) return {};
  return m->preview();
}

}  // namespace zorel::ruleset
