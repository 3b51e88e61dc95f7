#include "provider/store.h"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/json_shape.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "provider/text.h"

namespace zorel::provider {

namespace {

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

std::string FormatTime(SysTime t) {
  if (t == SysTime{}) return std::string(kZeroTime);
  return FormatRFC3339Nano(t, false);
}

SysTime ParseTime(std::string_view s) {
  if (s.starts_with("0001-01-01T00:00:00")) return SysTime{};
  auto t = ParseRFC3339(s);
  return t ? *t : SysTime{};
}

std::string JsonStr(const Json& obj, std::string_view key) {
  const Json* v = FindFold(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t JsonInt(const Json& obj, std::string_view key) {
  const Json* v = FindFold(obj, key);
  if (!v || !v->is_number()) return 0;
  if (v->is_number_float()) {
    // A double outside int64's range (or not finite) has no integer: it counts as none.
    double d = v->get<double>();
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d) : 0;
  }
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  return v->get<int64_t>();
}

// HTML-safe escapes as browsers and other JSON writers expect: <, >, & and the two line
// separators only ever appear inside strings, so they can be replaced in the dump. (Unlike
// EscapeJSONForHTML, the stored records also escape U+2028 and U+2029.)
std::string EscapeHTML(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Error NoSuchInStore(std::string_view id) { return Error(Sprintf(i18n::T("没有这个 Provider: %s", "No such Provider: %s"), id)); }

}  // namespace

Duration Provider::Interval() const {
  constexpr int64_t kMaxMinutes = int64_t{100} * 366 * 24 * 60;  // far beyond any real interval
  int64_t minutes = AutoUpdateMinutes > 0 ? AutoUpdateMinutes
                    : AutoUpdate > kMaxMinutes / 60 ? kMaxMinutes
                                                    : AutoUpdate * 60;
  if (minutes <= 0) return Duration(0);
  minutes = std::min(minutes, kMaxMinutes);
  if (minutes < 15) minutes = 15;
  return std::chrono::minutes(minutes);
}

int64_t Provider::IntervalMinutes() const {
  return std::chrono::duration_cast<std::chrono::minutes>(Interval()).count();
}

Json ProviderToJson(const Provider& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  j["kind"] = p.Kind;
  if (!p.Source.empty()) j["source"] = p.Source;
  j["enabled"] = p.Enabled;
  j["autoUpdate"] = p.AutoUpdate;
  if (p.AutoUpdateMinutes != 0) j["autoUpdateMinutes"] = p.AutoUpdateMinutes;
  j["updatedAt"] = FormatTime(p.UpdatedAt);
  if (p.Usage) {
    Json u = Json::object();
    u["upload"] = p.Usage->Upload;
    u["download"] = p.Usage->Download;
    u["total"] = p.Usage->Total;
    u["expire"] = p.Usage->Expire;
    j["usage"] = u;
  }
  if (!p.Error.empty()) j["error"] = p.Error;
  if (!p.Hidden.empty()) j["hidden"] = p.Hidden;
  if (!p.Site.empty()) j["site"] = p.Site;
  if (p.Chain) {
    Json c = Json::object();
    c["landing"] = p.Chain->Landing;
    if (!p.Chain->LandingFrom.empty()) c["landingFrom"] = p.Chain->LandingFrom;
    c["entryFrom"] = p.Chain->EntryFrom;
    if (!p.Chain->Entry.empty()) c["entry"] = p.Chain->Entry;
    j["chain"] = c;
  }
  return j;
}

namespace {

// The stored form of the index, member by member.
const shape::Shape& IndexShape() {
  using namespace shape;
  static const Shape s = List(Obj({{"id", Str()},
                                   {"name", Str()},
                                   {"kind", Str()},
                                   {"source", Str()},
                                   {"enabled", Bool()},
                                   {"autoUpdate", Int()},
                                   {"autoUpdateMinutes", Int()},
                                   {"updatedAt", Str()},
                                   {"usage", Obj({{"upload", Number()}, {"download", Number()}, {"total", Number()}, {"expire", Number()}})},
                                   {"error", Str()},
                                   {"hidden", List(Str())},
                                   {"site", Str()},
                                   {"chain", Obj({{"landing", Str()}, {"landingFrom", Str()}, {"entryFrom", Str()}, {"entry", Str()}})}}));
  return s;
}

}  // namespace

Provider ProviderFromJson(const Json& j) {
  Provider p;
  p.ID = JsonStr(j, "id");
  p.Name = JsonStr(j, "name");
  p.Kind = JsonStr(j, "kind");
  p.Source = JsonStr(j, "source");
  p.Enabled = GetBool(j, "enabled");
  p.AutoUpdate = JsonInt(j, "autoUpdate");
  p.AutoUpdateMinutes = JsonInt(j, "autoUpdateMinutes");
  p.UpdatedAt = ParseTime(JsonStr(j, "updatedAt"));
  if (const Json* u = FindFold(j, "usage"); u && u->is_object()) {
    p.Usage = Usage{JsonInt(*u, "upload"), JsonInt(*u, "download"), JsonInt(*u, "total"), JsonInt(*u, "expire")};
  }
  p.Error = JsonStr(j, "error");
  if (const Json* h = FindFold(j, "hidden"); h && h->is_array()) {
    for (const Json& n : *h)
      if (n.is_string()) p.Hidden.push_back(n.get<std::string>());
  }
  p.Site = JsonStr(j, "site");
  if (const Json* c = FindFold(j, "chain"); c && c->is_object()) {
    p.Chain = Chain{JsonStr(*c, "landing"), JsonStr(*c, "landingFrom"), JsonStr(*c, "entryFrom"), JsonStr(*c, "entry")};
  }
  return p;
}

std::string EncodeIndex(const std::vector<Provider>& list) {
  Json arr = Json::array();
  for (const Provider& p : list) arr.push_back(ProviderToJson(p));
  return EscapeHTML(DumpJson(arr, 2));
}

bool ValidID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string newID() {
  unsigned char b[3];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  char buf[7];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", b[0], b[1], b[2]);
  return buf;
}

namespace {

// Moves an index that could not be read to `aside` (earlier copies numbered); when it can't
// be moved (an immutable file, say), a copy keeps its text all the same.
Status setAside(const std::string& index, const std::string& aside, std::string_view data) {
  if (!RotateAside(aside, data, kKeepBroken)) return Ok();  // that copy is there already
  if (::rename(index.c_str(), aside.c_str()) == 0) return Ok();
  Error moved = Error::FromErrno("rename " + index);
  if (WriteFileAtomic(aside, data, {.uniqueTemp = true})) return Ok();
  return Fail(moved);
}

}  // namespace

Store::Store(std::string dir) : dir_(std::move(dir)) {}

Result<std::unique_ptr<Store>> Store::Open(const std::string& dir) {
  if (auto st = MakeDirs(dir, 0700); !st) return Fail(st.error());
  std::unique_ptr<Store> s(new Store(dir));
  std::string index = JoinPath(dir, "index.json");
  auto data = ReadFile(index);
  if (!data) {
    if (data.error().NotExist()) return s;
    return Fail(data.error());
  }
  // A number out of range costs only its member (and is reported below).
  std::string huge;
  auto parsed = ParseJson(NullHugeNumbers(*data, &huge));
  std::string problem;
  if (!parsed) {
    // The parser's own message quotes the text near the fault, which may hold a
    // subscription's token: say only that the file is not JSON.
    problem = "not valid JSON";
  } else if (parsed->is_null()) {
    return s;
  } else if (!parsed->is_array()) {
    problem = "not a list";
  } else {
    for (const Json& item : *parsed) {
      if (!item.is_object()) {
        problem = "an entry is not a record";
        break;
      }
    }
  }
  if (problem.empty()) {
    for (const Json& item : *parsed) s->items_.push_back(ProviderFromJson(item));
    // A member of the wrong type is read as absent; the file is copied aside before a
    // save drops it, and the user told.
    Status st = shape::Check(*parsed, IndexShape(), "index");
    if (st && !huge.empty()) st = Fail(Error("json: number " + huge + " is out of range"));
    if (!st) {
      std::string aside = index + ".broken.json";
      if (RotateAside(aside, *data, kKeepBroken)) (void)WriteFileAtomic(aside, *data, {.uniqueTemp = true});
      Logf("providers: index.json has a member of the wrong type (%s); kept a copy as index.json.broken.json",
           st.error().message());
      s->openNote_ = Sprintf(i18n::T("providers/index.json 有读不懂的内容（%s），原文件已另存为 index.json.broken.json",
                                     "providers/index.json has content that can't be read (%s); the original was kept as index.json.broken.json"),
                             st.error().message());
    }
    return s;
  }
  // Never let the next save wipe a file we could not read: keep it aside (earlier copies
  // are kept too, numbered, a few at most).
  std::string aside = index + ".broken.json";
  if (auto st = setAside(index, aside, *data); !st) {
    // Nowhere to keep it: the list starts empty, and the file stays as it is until a save
    // can set it aside first.
    Logf("providers: index.json could not be read (%s) nor kept aside (%s); started empty and left it in place",
         problem, st.error().message());
    s->unread_ = *data;
    s->openNote_ = Sprintf(i18n::T("providers/index.json 无法读取（%s），也无法另存（%s）；Provider 列表从空开始，原文件保持不动",
                                   "providers/index.json could not be read (%s) nor set aside (%s); the Provider list starts "
                                   "empty and the file is left as it is"),
                           problem, st.error().message());
    return s;
  }
  Logf("providers: index.json could not be read (%s); kept it as index.json.broken.json and started empty", problem);
  s->openNote_ = Sprintf(i18n::T("providers/index.json 无法读取（%s），已另存为 index.json.broken.json，Provider 列表从空开始",
                                 "providers/index.json could not be read (%s); it was kept as index.json.broken.json and the Provider list starts empty"),
                         problem);
  return s;
}

std::string Store::OpenNote() const {
  std::lock_guard lock(mu_);
  return openNote_;
}

std::string Store::contentPath(std::string_view id) const { return JoinPath(dir_, std::string(id) + ".txt"); }

Status Store::saveLocked() {
  std::string index = JoinPath(dir_, "index.json");
  if (unread_) {
    // The index that could not be read at the start is still in place: it goes aside
    // before anything is written over it, or nothing is written.
    if (auto st = setAside(index, index + ".broken.json", *unread_); !st) return st;
    unread_.reset();
  }
  return WriteFileAtomic(index, EncodeIndex(items_));
}

std::string Store::newIDLocked() const {
  for (;;) {
    std::string id = newID();
    bool used = std::any_of(items_.begin(), items_.end(), [&](const Provider& p) { return p.ID == id; });
    if (!used && !PathExists(contentPath(id))) return id;
  }
}

std::vector<Provider> Store::List() const {
  std::lock_guard lock(mu_);
  return items_;
}

std::optional<Provider> Store::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  for (const Provider& p : items_)
    if (p.ID == id) return p;
  return std::nullopt;
}

std::string Store::Path(std::string_view id) const {
  if (!ValidID(id)) return {};
  return contentPath(id);
}

Result<std::string> Store::Content(std::string_view id) const {
  if (!ValidID(id)) return Fail(Sprintf(i18n::T("Provider 编号无效: %q", "Invalid Provider id: %q"), id));
  return ReadFile(contentPath(id));
}

bool Store::OwnNodes(std::string_view id) const {
  auto data = Content(id);
  if (!data) return true;
  return factsOf(id, *data).own;
}

Outcome Store::create(std::string_view content, Provider record) {
  {
    std::lock_guard lock(mu_);
    record.ID = newIDLocked();
  }
  record.UpdatedAt = std::chrono::system_clock::now();
  if (auto st = WriteFileAtomic(contentPath(record.ID), content, {.uniqueTemp = true}); !st) return {Provider{}, Fail(st.error())};
  std::lock_guard lock(mu_);
  items_.push_back(record);
  return {record, saveLocked()};
}

Outcome Store::update(std::string_view id, const std::function<void(Provider&)>& change) {
  std::lock_guard lock(mu_);
  for (Provider& p : items_) {
    if (p.ID != id) continue;
    change(p);
    Outcome out{p, saveLocked()};
    return out;
  }
  return {Provider{}, Fail(NoSuchInStore(id))};
}

Outcome Store::SetEnabled(std::string_view id, bool on) {
  return update(id, [&](Provider& p) { p.Enabled = on; });
}

Outcome Store::Rename(std::string_view id, std::string_view name) {
  std::string trimmed(TrimSpace(name));
  if (trimmed.empty()) return {Provider{}, Fail(i18n::T("名称不能为空", "The name can't be empty"))};
  return update(id, [&](Provider& p) { p.Name = trimmed; });
}

Outcome Store::SetAutoUpdateMinutes(std::string_view id, int64_t minutes) {
  if (minutes <= 0) minutes = 0;
  else if (minutes < 15) minutes = 15;
  return update(id, [&](Provider& p) {
    p.AutoUpdateMinutes = minutes;
    p.AutoUpdate = (minutes + 59) / 60;
  });
}

Outcome Store::Hide(std::string_view id, std::string_view node, bool hide) {
  if (node.empty()) return {Provider{}, Fail(i18n::T("节点名为空", "The node has no name"))};
  return update(id, [&](Provider& p) {
    std::erase(p.Hidden, std::string(node));
    if (hide) {
      p.Hidden.emplace_back(node);
      std::sort(p.Hidden.begin(), p.Hidden.end());
    }
  });
}

std::string Store::unusedName(std::string_view base) const {
  std::lock_guard lock(mu_);
  auto taken = [&](std::string_view n) {
    return std::any_of(items_.begin(), items_.end(), [&](const Provider& p) { return p.Name == n; });
  };
  if (!taken(base)) return std::string(base);
  for (int i = 2;; i++) {
    std::string n = Sprintf("%s %d", base, i);
    if (!taken(n)) return n;
  }
}

Result<bool> Store::Move(std::string_view id, std::string_view target) {
  std::lock_guard lock(mu_);
  if (id == target) return false;
  auto find = [&](std::string_view x) -> std::ptrdiff_t {
    for (size_t k = 0; k < items_.size(); k++)
      if (items_[k].ID == x) return static_cast<std::ptrdiff_t>(k);
    return -1;
  };
  std::ptrdiff_t i = find(id), j = find(target);
  if (i < 0 || j < 0) return false;
  std::vector<Provider> before = items_;
  Provider moving = items_[i];
  items_.erase(items_.begin() + i);
  items_.insert(items_.begin() + j, moving);
  if (auto st = saveLocked(); !st) {
    items_ = std::move(before);
    return Fail(st.error());
  }
  return true;
}

Status Store::Delete(std::string_view id) {
  Status st;
  {
    std::lock_guard lock(mu_);
    std::erase_if(items_, [&](const Provider& p) { return p.ID == id; });
    // A malformed id never names a file: the record goes, no file is touched.
    if (ValidID(id)) ::unlink(contentPath(id).c_str());
    st = saveLocked();
  }
  // Once the file is gone: a lookup that starts later finds no file and keeps no index (one
  // already under way may still keep its own until the next delete or restore).
  dropIndexes();
  return st;
}

size_t Store::keptIndexes() const {
  std::lock_guard lock(parsedMu_);
  return indexes_.size();
}

void Store::dropIndexes() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    for (const Provider& p : items_) ids.push_back(p.ID);
  }
  std::lock_guard lock(parsedMu_);
  std::erase_if(indexes_,
                [&](const auto& e) { return std::find(ids.begin(), ids.end(), e.first) == ids.end(); });
}

Store::Snap Store::Snapshot() const {
  std::lock_guard lock(mu_);
  Snap s;
  s.records = items_;
  for (const Provider& p : items_) {
    if (!ValidID(p.ID)) continue;
    if (auto data = ReadFile(contentPath(p.ID))) s.contents[p.ID] = std::move(*data);
  }
  return s;
}

Status Store::Replace(const std::vector<Provider>& records, const ContentTable& contents) {
  std::vector<std::string> seen;
  for (const Provider& p : records) {
    bool refused = !ValidID(p.ID) || !contents.contains(p.ID) ||
                   std::find(seen.begin(), seen.end(), p.ID) != seen.end();
    if (refused)
      return Fail(Sprintf(i18n::T("Provider %s 的内容不完整", "Provider %s is incomplete"), p.Name.empty() ? p.ID : p.Name));
    seen.push_back(p.ID);
  }
  std::unique_lock lock(mu_);
  // The new contents are written beside their places first, the index that names them next,
  // and the contents renamed into place last: a failure before the renames leaves the files,
  // the records and the index as they were (no record over another provider's nodes). The
  // files no record names any more go last, so that the index never lists a provider whose
  // file is gone.
  std::vector<std::pair<std::string, std::string>> temps;  // id, its next content file
  auto dropTemps = [&] {
    for (const auto& t : temps) ::unlink(t.second.c_str());
  };
  for (const Provider& p : records) {
    auto tmp = WriteTempBeside(contentPath(p.ID), contents.at(p.ID));
    if (!tmp) {
      dropTemps();
      return Fail(tmp.error());
    }
    temps.emplace_back(p.ID, *tmp);
  }
  std::vector<Provider> before = std::move(items_);
  items_ = records;
  if (auto st = saveLocked(); !st) {
    items_ = std::move(before);
    dropTemps();
    return st;
  }
  // A content that could not be put in place takes its record with it: the file there is
  // the old provider's.
  Status out = Ok();
  std::vector<std::string> dropped;
  for (const auto& [id, tmp] : temps) {
    if (auto st = RenameIntoPlace(tmp, contentPath(id)); !st) {
      ::unlink(tmp.c_str());
      std::erase_if(items_, [&](const Provider& p) { return p.ID == id; });
      dropped.push_back(id);
      if (out) out = st;
    }
  }
  // Their files go only once an index without them is saved: until then the index on disk
  // still names them.
  if (!dropped.empty() && saveLocked())
    for (const auto& id : dropped) std::erase(seen, id);
  if (DIR* d = ::opendir(dir_.c_str())) {
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (!name.ends_with(".txt")) continue;
      std::string_view stem = name.substr(0, name.size() - 4);
      if (std::find(seen.begin(), seen.end(), stem) == seen.end()) stale.emplace_back(name);
    }
    ::closedir(d);
    for (const auto& name : stale) ::unlink(JoinPath(dir_, name).c_str());
  }
  lock.unlock();
  dropIndexes();
  return out;
}

}  // namespace zorel::provider
