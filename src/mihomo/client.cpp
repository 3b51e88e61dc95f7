/*
 * Talks to the core's HTTP controller through libcurl and turns its JSON answers into the records
 * of client.h. Text makes one easy handle per call over the connection cache in the client's Pool;
 * Do parses the collected body, while Read hands each piece to the incremental readers of
 * answers.h as curl delivers it. StreamLogs runs its own transfer with the same callbacks and
 * passes on one log entry at a time. Test results are kept compact: histories are
 * reference-counted blocks of packed 64-bit words, and test URLs are shared texts found through
 * one locked table. Proxies lie in a vector sorted by name, an order that each lookup and merge
 * here relies on.
 */
#include "mihomo/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

#include "base/format.h"
#include "base/http_status.h"
#include "base/strings.h"
#include "mihomo/answers.h"

namespace zorel::mihomo {
namespace {

// Bounds two things: the unfinished log line carried between pieces, and how much of a refusal's
// body is kept when an answer is read in pieces.
constexpr size_t kMaxLine = 1 << 20;
constexpr curl_off_t kMaxReserve = curl_off_t{256} << 20;  // what an announced length may reserve at once
constexpr long kPieceBuffer = 256L << 10;  // the receive buffer of an answer read in pieces

// Runs once per process, from the first Pool, so that curl's global state is ready before any
// share or easy handle exists, whichever thread comes first.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Empty text and text that does not parse both give the zero time, so a bad date never fails the
// record it stands in.
SysTime TimeOf(const Json& j, std::string_view key) {
  std::string s = GetString(j, key);
  if (s.empty()) return {};
  auto t = ParseRFC3339(s);
  return t ? *t : SysTime{};
}

// Elements that are no objects are skipped, so the list can be shorter than the array; the order
// of the rest is kept.
std::vector<History> HistoryFromJson(const Json& j) {
  std::vector<History> out;
  if (!j.is_array()) return out;
  for (const auto& h : j) {
    if (!h.is_object()) continue;
    out.push_back(History{TimeOf(h, "time"), GetInt(h, "delay")});
  }
  return out;
}

std::vector<std::string> Strings(const Json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& s : j)
    if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

// Gives a reference into j, or to one shared null when j is no object or lacks the key. Lookups
// can therefore be chained without checks, but j must outlive the result: never pass a temporary
// and keep the reference.
const Json& Member(const Json& j, std::string_view key) {
  static const Json null;
  if (!j.is_object()) return null;
  auto it = j.find(key);
  return it == j.end() ? null : *it;
}

// For a private proxy the entries without a positive delay are left out: delays 120, 0, 85 become
// 120, 85. Other proxies keep their list whole.
std::vector<History> PrivateOnly(const Proxy& p, std::vector<History> h) {
  if (!p.Private()) return h;
  std::erase_if(h, [](const History& x) { return x.delay <= 0; });
  return h;
}

// Go's names of the methods, as its transport errors show them ("Get", "Put", …).
std::string GoMethod(std::string_view m) {
  // The first letter stays as given and the rest is lowered, so DELETE gives Delete. The cast to
  // unsigned char matters because tolower is undefined for negative values.
  std::string s(m);
  for (size_t i = 1; i < s.size(); i++) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

}  // namespace

// ---- records ----

namespace {

// The test URLs in use, each kept while some result names it.
struct UrlTexts {
  // Guards both the table and pruneAt; Get holds it from the lookup to the insertion, so two
  // threads asking for one new URL end up with the same text.
  std::mutex mu;
  struct Hash {
    using is_transparent = void;
    // Together with is_transparent and equal_to<>, this lets find take a string_view without
    // building a string for each lookup.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // The weak pointers let a text go with its last user. The key is a separate copy, so an entry
  // whose text is gone can still be found and filled again.
  std::unordered_map<std::string, std::weak_ptr<const std::string>, Hash, std::equal_to<>> known;
  size_t pruneAt = 64;

  std::shared_ptr<const std::string> Get(std::string_view url) {
    std::lock_guard lock(mu);
    auto it = known.find(url);
    if (it != known.end())
      if (auto text = it->second.lock()) return text;
    // Dead entries are swept only when a new URL meets a full table, and the threshold then moves
    // to twice what is left. With 50 of 64 entries alive the next sweep waits for 100, so the cost
    // of sweeping stays spread over many insertions.
    if (it == known.end() && known.size() >= pruneAt) {
      std::erase_if(known, [](const auto& e) { return e.second.expired(); });
      pruneAt = std::max<size_t>(64, known.size() * 2);
      it = known.end();
    }
    auto text = std::make_shared<const std::string>(url);
    // An entry found here has lost its text: it is given the new one in place, which needs no
    // second key.
    if (it != known.end()) it->second = text;
    else known.emplace(std::string(url), text);
    return text;
  }
};

UrlTexts& TheUrlTexts() {
  static auto* texts = new UrlTexts();  // outlives every result, even at exit
  return *texts;
}

}  // namespace

// One allocation holds the header and the words after it. The words are left uninitialised, so the
// caller must fill all of them; the count starts at one, and that reference belongs to the caller.
Histories::Block* Histories::Make(size_t size) {
  size_t bytes = sizeof(Block) + sizeof(uint64_t) * size;
  auto* b = static_cast<Block*>(::operator new(bytes));
  b->refs.store(1, std::memory_order_relaxed);
  b->size = static_cast<uint32_t>(size);
  return b;
}

// Gives up this holder's reference, and the last holder frees the block. The acquire-release order
// makes every other holder's use of the block happen before the delete. Clearing the pointer makes
// a second call do nothing.
void Histories::Drop() {
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(block_);
  block_ = nullptr;
}

// An empty list gets no block at all, so proxies that were never tested cost no allocation.
Histories::Histories(const std::vector<History>& items) {
  if (items.empty()) return;
  block_ = Make(items.size());
  for (size_t i = 0; i < items.size(); i++) block_->items()[i] = Pack(items[i]);
}

Histories& Histories::operator=(const Histories& o) {
  if (block_ == o.block_) return *this;
  o.Hold();
  Drop();
  block_ = o.block_;
  return *this;
}

// Two objects may hold the same block: Drop then gives up one reference and the other's moves
// over, so the count stays right. Only moving an object onto itself has to be skipped.
Histories& Histories::operator=(Histories&& o) noexcept {
  if (this != &o) {
    Drop();
    block_ = o.block_;
    o.block_ = nullptr;
  }
  return *this;
}

// Blocks are never grown in place, since others may hold them: each append builds a new block and
// leaves the old one to its other holders. Ten appends to an empty history copy 0+1+…+9 = 45
// words, so a known list is better given to the constructor.
void Histories::push_back(const History& h) {
  size_t n = size();
  Block* grown = Make(n + 1);
  if (n > 0) std::copy(block_->items(), block_->items() + n, grown->items());
  grown->items()[n] = Pack(h);
  Drop();
  block_ = grown;
}

// Holders of one block are equal without looking inside. The functions here leave an empty history
// without a block, so two empty ones match by pointer and the word-by-word comparison runs on real
// blocks.
bool operator==(const Histories& a, const Histories& b) {
  if (a.block_ == b.block_) return true;
  if (a.size() != b.size()) return false;
  return std::equal(a.block_->items(), a.block_->items() + a.size(), b.block_->items());
}

// Makes a separate block with the same words, where assignment would share the existing one.
Histories Histories::copy() const {
  Histories out;
  if (empty()) return out;
  out.block_ = Make(size());
  std::copy(block_->items(), block_->items() + size(), out.block_->items());
  return out;
}

// Compares in packed form, so that differences lost in packing do not count: a delay of 70000
// matches the 65535 it was stored as, and times within one millisecond are the same.
bool Histories::holds(const std::vector<History>& items) const {
  if (items.size() != size()) return false;
  for (size_t i = 0; i < items.size(); i++)
    if (block_->items()[i] != Pack(items[i])) return false;
  return true;
}

// The time in the upper 48 bits (milliseconds either side of 1970, a span of 8,900 years),
// the delay in the lower 16.
uint64_t Histories::Pack(const History& h) {
  // Both parts are clamped to the bits they have, so neither can spill into the other: a delay
  // below 0 becomes 0, one above 65535 becomes 65535. For 1000 ms after 1970 and a delay of 120
  // the word is 1000 * 65536 + 120 = 65536120.
  constexpr int64_t kSpan = int64_t{1} << 47;
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(h.time.time_since_epoch()).count();
  ms = std::clamp<int64_t>(ms, -kSpan, kSpan - 1);
  auto delay = static_cast<uint64_t>(std::clamp<int64_t>(h.delay, 0, 0xFFFF));
  return (static_cast<uint64_t>(ms) << 16) | delay;
}

History Histories::Unpack(uint64_t v) {
  // The value is made signed before the shift so that times before 1970 get their sign back.
  // 65536120 gives 1000 ms here, and its low 16 bits give the delay, 120.
  int64_t ms = static_cast<int64_t>(v) >> 16;
  return History{SysTime(std::chrono::milliseconds(ms)), static_cast<int64_t>(v & 0xFFFF)};
}

TestUrl::TestUrl(std::string_view url) : text_(TheUrlTexts().Get(url)) {}

const std::string& TestUrl::str() const {
  // A static string, so that the reference returned for a TestUrl without a text stays valid.
  static const std::string none;
  return text_ ? *text_ : none;
}

// Finds where the URL is or would be inserted. The items stay sorted by URL text because both
// insertions below use this position; the caller still has to compare, as the item there may be
// another URL or the end.
Extra::iterator Extra::place(std::string_view url) {
  return std::lower_bound(items_.begin(), items_.end(), url,
                          [](const value_type& e, std::string_view u) { return e.first.str() < u; });
}

Extra::iterator Extra::find(std::string_view url) {
  auto it = place(url);
  return it != items_.end() && it->first == url ? it : items_.end();
}

// The other find changes nothing, so the const overload can borrow it.
Extra::const_iterator Extra::find(std::string_view url) const { return const_cast<Extra*>(this)->find(url); }

// A missing URL gets an empty entry, as in a std::map, but the items lie in one sequence: an
// insertion can move the others, so a reference from an earlier call must not be kept across this
// one. The shared table of texts is asked only on a miss.
URLTests& Extra::operator[](std::string_view url) {
  auto it = place(url);
  if (it != items_.end() && it->first == url) return it->second;
  return items_.insert(it, value_type(TestUrl(url), URLTests{}))->second;
}

// Takes the text the caller already holds, which spares the locked lookup in the table of URLs.
URLTests& Extra::operator[](const TestUrl& url) {
  auto it = place(url);
  if (it != items_.end() && it->first == url) return it->second;
  return items_.insert(it, value_type(url, URLTests{}))->second;
}

const URLTests& Extra::at(std::string_view url) const {
  auto it = find(url);
  if (it == end()) throw std::out_of_range("no results for this test URL");
  return it->second;
}

// Gives this record blocks of its own, shared with no other record. Per-URL histories equal to the
// main one share its new block instead of each getting a copy: a main history and two URLs with
// the same results end up with one new block, not three.
void Proxy::detach() {
  Histories own = history.copy();
  for (auto& [url, tests] : extra) tests.history = tests.history == history ? own : tests.history.copy();
  history = std::move(own);
}

// A URL without an entry gives an empty list, the same as one that was never tested.
std::vector<History> Proxy::HistoryOf(std::string_view url) const {
  auto it = extra.find(url);
  return it == extra.end() ? std::vector<History>{} : it->second.history.list();
}
std::vector<History> Proxy::Results() const { return PrivateOnly(*this, history); }
// The general history stands in only when the record has no per-URL results at all. Once there are
// some, a URL missing among them gives an empty list, not the results of another URL.
std::vector<History> Proxy::ResultsFor(std::string_view url) const {
  return extra.empty() ? Results() : ResultsOf(url);
}
std::vector<History> Proxy::ResultsOf(std::string_view url) const { return PrivateOnly(*this, HistoryOf(url)); }

Proxy ProxyFromJson(const Json& j) {
  Proxy p;
  p.name = GetString(j, "name");
  p.type = GetString(j, "type");
  p.now = GetString(j, "now");
  p.all = Strings(Member(j, "all"));
  p.udp = GetBool(j, "udp");
  p.alive = GetBool(j, "alive");
  p.hidden = GetBool(j, "hidden");
  p.icon = GetString(j, "icon");
  p.history = HistoryFromJson(Member(j, "history"));
  const Json& extra = Member(j, "extra");
  if (extra.is_object())
    for (auto it = extra.begin(); it != extra.end(); ++it)
      p.extra[it.key()] = URLTests{GetBool(*it, "alive"), HistoryFromJson(Member(*it, "history"))};
  p.dialerProxy = GetString(j, "dialer-proxy");
  return p;
}

// A vector that grows copies its elements if their move could throw, which would duplicate every
// record's strings and lists.
static_assert(std::is_nothrow_move_constructible_v<Proxy>, "records move when the map makes room");

// Establishes what the lookups rely on: strictly ascending names, none twice. laterWins decides
// which record of a repeated name stays. Names A, B, B are not in strict order, since B is not
// before B, so they take the sorting path below.
ProxyMap::ProxyMap(std::vector<value_type> items, bool laterWins) : items_(std::move(items)) {
  auto before = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  // The core writes its records sorted by name: a list in strict order needs no sort and has no
  // name twice.
  if (std::adjacent_find(items_.begin(), items_.end(), [&](const value_type& a, const value_type& b) {
        return !before(a, b);
      }) == items_.end()) {
    // Shrinking moves every record, so it is done only when more than an eighth would lie idle:
    // for 1000 records a capacity of 2048 is cut, one of 1100 is kept.
    if (items_.capacity() > items_.size() + items_.size() / 8) items_.shrink_to_fit();
    return;
  }
  // The sort must be stable: records of one name keep their given order, and only then do first
  // and last mean anything below.
  std::stable_sort(items_.begin(), items_.end(), before);
  // Of each run of one name, the first (or the last) is moved to the run's place.
  size_t out = 0;
  for (size_t i = 0; i < items_.size();) {
    size_t j = i + 1;
    while (j < items_.size() && items_[j].first == items_[i].first) j++;
    // For A1, A2, B1 with laterWins, the first run keeps index 1 and moves it to place 0, the
    // second keeps index 2 and moves it to place 1; then out is 2 and the third place is erased.
    // The check before the move keeps a record from being moved onto itself.
    size_t keep = laterWins ? j - 1 : i;
    if (out != keep) items_[out] = std::move(items_[keep]);
    out++;
    i = j;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(out), items_.end());
  // A list filled one record at a time has up to twice the room it needs.
  if (items_.capacity() > items_.size() + items_.size() / 8) items_.shrink_to_fit();
}

// Gives where the name is or would be inserted; callers have to compare. With the look at the end,
// adding records in order costs one comparison each instead of a search.
ProxyMap::iterator ProxyMap::place(std::string_view name) {
  // Records most often come in order: the end is looked at first.
  if (items_.empty() || items_.back().first < name) return items_.end();
  return std::lower_bound(items_.begin(), items_.end(), name,
                          [](const value_type& v, std::string_view n) { return v.first < n; });
}

ProxyMap::iterator ProxyMap::findName(std::string_view name) {
  auto it = place(name);
  return it != items_.end() && it->first == name ? it : items_.end();
}

ProxyMap::const_iterator ProxyMap::findName(std::string_view name) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const value_type& v, std::string_view n) { return v.first < n; });
  return it != items_.end() && it->first == name ? it : items_.end();
}

// Throws when the name is absent; findName is the way to ask without an exception.
Proxy& ProxyMap::atName(std::string_view name) {
  auto it = findName(name);
  if (it == items_.end()) throw std::out_of_range("no proxy " + std::string(name));
  return it->second;
}

const Proxy& ProxyMap::atName(std::string_view name) const {
  auto it = findName(name);
  if (it == items_.end()) throw std::out_of_range("no proxy " + std::string(name));
  return it->second;
}

// Adds the records whose names the map lacks and returns how many. Both sides are sorted, so one
// pass merges them: a map of A, C given B, C, B becomes A, B, C and returns 1. The records move to
// a new vector, so iterators and references taken before are invalid afterwards.
size_t ProxyMap::addMissing(std::vector<value_type> items) {
  if (items.empty()) return 0;
  // Sorts the newcomers and keeps the first of each repeated name; the merge needs both sides in
  // strict order.
  ProxyMap more(std::move(items), false);
  std::vector<value_type> merged;
  // Room for both lists together is the most the merge can need, so it never reallocates on the
  // way.
  merged.reserve(items_.size() + more.size());
  size_t added = 0;
  auto a = items_.begin(), b = more.items_.begin();
  while (a != items_.end() || b != more.items_.end()) {
    if (b == more.items_.end() || (a != items_.end() && a->first < b->first)) {
      merged.push_back(std::move(*a++));
    } else if (a == items_.end() || b->first < a->first) {
      merged.push_back(std::move(*b++));
      added++;
    } else {
      merged.push_back(std::move(*a++));  // the map's own record stays
      ++b;
    }
  }
  items_ = std::move(merged);
  return added;
}


ProxyProvider ProxyProviderFromJson(const Json& j) {
  ProxyProvider p;
  p.name = GetString(j, "name");
  p.type = GetString(j, "type");
  p.vehicleType = GetString(j, "vehicleType");
  const Json& list = Member(j, "proxies");
  if (list.is_array())
    for (const auto& x : list) {
      p.proxies.push_back(ProxyFromJson(x));
      // Filled in step with proxies: names[i] belongs to proxies[i], and an unnamed node still
      // takes its place.
      p.names.push_back(p.proxies.back().name);
    }
  p.updatedAt = TimeOf(j, "updatedAt");
  return p;
}

RuleProvider RuleProviderFromJson(const Json& j) {
  RuleProvider r;
  r.name = GetString(j, "name");
  r.behavior = GetString(j, "behavior");
  r.ruleCount = GetInt(j, "ruleCount");
  r.updatedAt = TimeOf(j, "updatedAt");
  return r;
}

Connection ConnectionFromJson(const Json& j) {
  Connection c;
  c.id = GetString(j, "id");
  c.upload = GetInt(j, "upload");
  c.download = GetInt(j, "download");
  c.start = TimeOf(j, "start");
  c.chains = Strings(Member(j, "chains"));
  c.rule = GetString(j, "rule");
  c.rulePayload = GetString(j, "rulePayload");
  // Without a metadata object this is the shared null, and the fields below are read from that, so
  // the connection itself is still returned.
  const Json& m = Member(j, "metadata");
  auto& d = c.metadata;
  d.network = GetString(m, "network");
  d.type = GetString(m, "type");
  d.host = GetString(m, "host");
  d.sniffHost = GetString(m, "sniffHost");
  d.sourceIP = GetString(m, "sourceIP");
  d.sourcePort = GetString(m, "sourcePort");
  d.destinationIP = GetString(m, "destinationIP");
  d.destinationPort = GetString(m, "destinationPort");
  d.process = GetString(m, "process");
  d.processPath = GetString(m, "processPath");
  d.inboundName = GetString(m, "inboundName");
  return c;
}

// Reads every element of the list, without the limits on size and count that ConnectionsReader
// sets.
Snapshot SnapshotFromJson(const Json& j) {
  Snapshot s;
  s.downloadTotal = GetInt(j, "downloadTotal");
  s.uploadTotal = GetInt(j, "uploadTotal");
  s.memory = GetInt(j, "memory");
  const Json& list = Member(j, "connections");
  if (list.is_array())
    for (const auto& c : list) s.connections.push_back(ConnectionFromJson(c));
  return s;
}

Config ConfigFromJson(const Json& j) {
  Config c;
  c.mode = GetString(j, "mode");
  c.mixedPort = GetInt(j, "mixed-port");
  c.allowLan = GetBool(j, "allow-lan");
  c.logLevel = GetString(j, "log-level");
  c.ipv6 = GetBool(j, "ipv6");
  const Json& tun = Member(j, "tun");
  c.tun.enable = GetBool(tun, "enable");
  c.tun.device = GetString(tun, "device");
  return c;
}

// ---- escaping ----

namespace {
// The characters RFC 3986 never requires to be escaped. Taking an unsigned char keeps bytes above
// 127 within what isalnum accepts.
bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}
const char kHex[] = "0123456789ABCDEF";
}  // namespace

// Makes a name fit into one path segment: a slash, a question mark or a percent sign in it is
// escaped, so it cannot change the route. It works byte by byte, and a space becomes %20, not a
// plus: "a/b c" gives "a%2Fb%20c".
std::string PathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // a path segment keeps the sub-delimiters that carry no meaning between segments
    if (Unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// For form-style query values: a space becomes a plus, so a real plus has to be escaped, as do the
// & and = that PathEscape keeps. "a b&c" gives "a+b%26c".
std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The expected status is left out altogether when empty. Status 200, five seconds and the URL text
// "a/b" give "expected=200&timeout=5000&url=a%2Fb"; parts of a millisecond are cut off.
std::string DelayQuery(std::string_view url, std::string_view expected, Duration timeout) {
  std::string q;
  if (!expected.empty()) q = "expected=" + QueryEscape(expected) + "&";
  q += "timeout=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
  q += "&url=" + QueryEscape(url);
  return q;
}

// Two sources count alike: the time limit of a single request, which Text marks when curl reports
// it, and a deadline kind carried by the error.
bool IsTimeout(const Error& e) { return e.Is(kKindTimeout) || e.Is(Error::kKindDeadline); }

// ---- transport ----

struct Client::Pool {
  // Easy handles live for one call only; the open connections stay here, so the next call can
  // reuse them.
  CURLSH* share = nullptr;
  // One mutex for each kind of data curl may lock, indexed by curl's own number for it. Calls from
  // several threads meet here.
  std::mutex locks[CURL_LOCK_DATA_LAST];

  Pool() {
    GlobalInit();
    share = curl_share_init();
    // The plus turns the lambda into a plain function pointer, which curl's variadic setter needs.
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void* p) {
      static_cast<Pool*>(p)->locks[d].lock();
    });
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* p) {
      static_cast<Pool*>(p)->locks[d].unlock();
    });
    // Curl keeps this address for the lock callbacks, so a Pool must stay where it was made; the
    // client holds it by unique_ptr.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  // A share can be released only when no easy handle uses it any more, so the client has to
  // outlive its running calls.
  ~Pool() { curl_share_cleanup(share); }
};

Client::Client(Options opt) : opt_(std::move(opt)), pool_(std::make_unique<Pool>()) {
  // A controller written ":port" listens on every address; it is reached on this machine.
  std::string addr = opt_.addr.starts_with(':') ? "127.0.0.1" + opt_.addr : opt_.addr;
  // With a socket the host name only completes the URL: curl connects to the socket's path and
  // never looks the name up.
  base_ = opt_.socket.empty() ? "http://" + addr : "http://mihomo";
}
Client::~Client() = default;

std::shared_ptr<Client> Client::Unix(const std::string& socket) {
  return std::make_shared<Client>(Options{.socket = socket});
}
std::shared_ptr<Client> Client::TCP(const std::string& addr, const std::string& secret) {
  return std::make_shared<Client>(Options{.addr = addr, .secret = secret});
}

namespace {

// What one request shares with its curl callbacks. It lives on the stack of the call, which
// outlasts curl_easy_perform. OnBody chooses by its fields: with piece set the data is handed on,
// with stream set it is cut into lines, otherwise it gathers in body.
struct Transfer {
  const Context* ctx = nullptr;
  std::string statusLine;
  std::string body;
  // streams
  bool stream = false;
  CURL* easy = nullptr;
  bool badStatus = false;
  bool tooLong = false;
  // The text after the last line feed, kept until the next piece completes it.
  std::string rest;
  const std::function<void(const std::string&, const std::string&)>* fn = nullptr;
  // an answer handed on as it arrives
  const Client::Pieces* piece = nullptr;
  // The consumer's own error. Curl reports only a failed write, so the reason has to be carried
  // here.
  Status pieceErr;
};

// Called for each header line. Every status line replaces the one before, so after an interim
// response the final one counts. "HTTP/1.1 404 Not Found" is kept as "404 Not Found", the form
// HasProxy looks for at the end of an error.
size_t OnHeader(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    auto sp = line.find(' ');
    std::string_view s = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    t->statusLine = std::string(s);
  }
  return size * n;
}

// Blank lines and lines that are no JSON object are passed over, so one odd line does not end the
// stream.
void TakeLine(Transfer* t, std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  if (line.empty()) return;
  auto j = ParseJson(line);
  if (!j || !j->is_object()) return;
  (*t->fn)(GetString(*j, "type"), GetString(*j, "payload"));
}

// Any return value other than the length received makes curl stop the transfer with a write error;
// the fields of Transfer tell the caller why.
size_t OnBody(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  size_t len = size * n;
  if (t->piece) {
    // The status is known by now, as the headers come before the body. Only a successful answer
    // may reach the consumer, which would otherwise try to decode an error message.
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 300) {
      t->pieceErr = (*t->piece)(std::string_view(data, len));
      return t->pieceErr ? len : CURL_WRITEFUNC_ERROR;
    }
    // a refusal's body is its message
    if (t->body.size() < kMaxLine) t->body.append(data, std::min(len, kMaxLine - t->body.size()));
    return len;
  }
  if (!t->stream) {
    // An answer listing tens of thousands of nodes runs to tens of megabytes: room for all of
    // it is made once, not by doubling (each doubling copies what came so far).
    if (t->body.empty()) {
      // Without an announced length, as in a chunked answer, the total is not positive and the
      // body simply grows.
      curl_off_t total = -1;
      if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total > 0)
        t->body.reserve(static_cast<size_t>(std::min<curl_off_t>(total, kMaxReserve)));
    }
    t->body.append(data, len);
    return len;
  }
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    t->badStatus = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->rest.append(data, len);
  size_t start = 0;
  for (;;) {
    size_t nl = t->rest.find('\n', start);
    if (nl == std::string::npos) break;
    TakeLine(t, std::string_view(t->rest).substr(start, nl - start));
    start = nl + 1;
  }
  // The finished lines are erased together after the loop, so the remainder is moved once per
  // piece, not once per line.
  t->rest.erase(0, start);
  // Checked after the finished lines are gone, so it limits only a line still waiting for its end,
  // not a large piece holding many lines.
  if (t->rest.size() > kMaxLine) {
    t->tooLong = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

// A non-zero result makes curl abort. Curl also calls this while no data flows, about once a
// second, which is how a cancelled context ends an idle transfer.
int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(p);
  return t->ctx->Done() ? 1 : 0;
}

}  // namespace

Result<Json> Client::Do(const Context& ctx, std::string_view method, const std::string& path, const Json* body,
                        bool wantAnswer) {
  auto text = Text(ctx, method, path, body);
  if (!text) return std::unexpected(text.error());
  // Calls that need only success return here, so an empty or non-JSON body is no error for them.
  if (!wantAnswer) return Json();
  auto j = ParseJson(*text);
  if (!j) return std::unexpected(j.error());
  return std::move(*j);
}

Result<std::string> Client::Get(const Context& ctx, const std::string& path) { return Text(ctx, "GET", path, nullptr); }

// On success the text is empty, since every piece went to the consumer. A refusal never reaches it
// and comes back as the error.
Status Client::Read(const Context& ctx, const std::string& path, const Pieces& piece) {
  auto text = Text(ctx, "GET", path, nullptr, &piece);
  if (!text) return std::unexpected(text.error());
  return Ok();
}

// Runs one request to its end on the calling thread. Failures are looked at in a fixed order: the
// consumer's error, then the context's, then curl's, then the HTTP status; each later one can be a
// mere result of an earlier one.
Result<std::string> Client::Text(const Context& ctx, std::string_view method, const std::string& path,
                                 const Json* body, const Pieces* piece) {
  if (auto err = ctx.Err(); !err) return std::unexpected(err.error());
  CURL* easy = curl_easy_init();
  if (!easy) return Fail("mihomo: cannot make an HTTP request");
  Transfer t;
  t.ctx = &ctx;
  t.easy = easy;
  t.piece = piece;
  std::string url = base_ + path;
  std::string payload;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  if (!opt_.secret.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + opt_.secret).c_str());
  if (body) {
    // Curl does not copy the post fields, so payload is declared outside this block and must stay
    // unchanged until the transfer is over.
    payload = DumpJson(*body, -1);
    headers = curl_slist_append(headers, "Content-Type: application/json");
  }
  // A header name with nothing after the colon removes it: curl then does not announce larger
  // bodies and wait for an interim answer before sending them.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share);
  // Keeps curl from using signals for its timeouts; signals belong to the whole process and do not
  // mix with threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy overrides the environment variables too, so a proxy set for the system is not
  // used for requests to the controller.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  if (!opt_.socket.empty()) curl_easy_setopt(easy, CURLOPT_UNIX_SOCKET_PATH, opt_.socket.c_str());
  std::string m(method);
  if (m == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // Changes only the method's word; whether a body is sent depends on the post fields below.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  if (body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Curl calls the progress function only with this switched off; without it, cancelling would go
  // unnoticed.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  Duration limit = opt_.limit;
  if (auto rem = ctx.Remaining()) limit = std::min(limit, *rem);
  // Zero would mean no limit to curl. With 0.4 ms left the conversion gives 0, which is raised to
  // 1.
  auto ms = std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms);
  // An answer handed on as it arrives (the core's proxies: megabytes with many nodes) is taken
  // in large gulps: each receive and each handing-on costs about the same however much it brings.
  if (piece) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kPieceBuffer);

  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);

  if (!t.pieceErr) return std::unexpected(t.pieceErr.error());
  if (rc != CURLE_OK) {
    // A transfer stopped by OnProgress ends as an abort in curl's words; the context knows whether
    // it was cancelled or ran out of time.
    if (auto err = ctx.Err(); !err) return std::unexpected(err.error());
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    Error e(Sprintf("%s %q: %s", GoMethod(method), url, why));
    if (rc == CURLE_OPERATION_TIMEDOUT) e = e.WithKind(kKindTimeout);
    return std::unexpected(e);
  }
  if (code < 300) return std::move(t.body);
  // The core's own message is preferred: a body of {"message": "x"} gives "mihomo: x". HasProxy
  // compares these texts, so changing either form here changes its answer.
  auto j = ParseJson(t.body);
  if (j && j->is_object()) {
    std::string msg = GetString(*j, "message");
    if (!msg.empty()) return Fail("mihomo: " + msg);
  }
  std::string status = t.statusLine.empty() ? std::to_string(code) + " " + std::string(HttpStatusText(code)) : t.statusLine;
  return Fail(Sprintf("mihomo: %s %s: %s", method, path, status));
}

// Blocks until the stream ends, the context is done or something fails, and calls fn on the
// calling thread. The client's usual time limit is not applied, since a log stream has no natural
// end; only the context's deadline counts.
Status Client::StreamLogs(const Context& ctx, const std::string& level,
                          const std::function<void(const std::string&, const std::string&)>& fn) {
  if (auto err = ctx.Err(); !err) return err;
  std::string path = "/logs?level=" + QueryEscape(level);
  CURL* easy = curl_easy_init();
  if (!easy) return Fail("mihomo: cannot make an HTTP request");
  Transfer t;
  t.ctx = &ctx;
  t.easy = easy;
  t.stream = true;
  t.fn = &fn;
  std::string url = base_ + path;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  if (!opt_.secret.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + opt_.secret).c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  if (!opt_.socket.empty()) curl_easy_setopt(easy, CURLOPT_UNIX_SOCKET_PATH, opt_.socket.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  if (auto rem = ctx.Remaining()) {
    auto ms = std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*rem).count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms);
  }
  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);

  // A refusal without a body never reaches OnBody, so its status is checked here. badStatus is
  // looked at before rc, because a refusal that OnBody stopped shows up as a write error.
  if (rc == CURLE_OK && code != 200) t.badStatus = true;
  if (t.badStatus) {
    std::string status = t.statusLine.empty() ? std::to_string(code) + " " + std::string(HttpStatusText(code)) : t.statusLine;
    return Fail(Sprintf("mihomo: GET %s: %s", path, status));
  }
  if (rc == CURLE_OK) {
    // A stream that ended whole may end on a line without its line feed.
    TakeLine(&t, t.rest);
    return ctx.Err();
  }
  // The context comes first here too, before the reasons found by OnBody or curl.
  if (auto err = ctx.Err(); !err) return err;
  if (t.tooLong) return Fail("mihomo: log line longer than 1 MiB");
  std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  return Fail(Sprintf("Get %q: %s", url, why));
}

// ---- calls ----

namespace {
// Takes the answer by value, so the reference into it stays good while the map is filled. An
// answer without the member, or with another type there, gives an empty map, not an error.
template <class T, class F>
Result<std::map<std::string, T>> MapOf(Result<Json> r, std::string_view member, F decode) {
  if (!r) return std::unexpected(r.error());
  std::map<std::string, T> out;
  const Json& m = Member(*r, member);
  if (m.is_object())
    for (auto it = m.begin(); it != m.end(); ++it) out[it.key()] = decode(*it);
  return out;
}
Status NoAnswer(Result<Json> r) {
  if (!r) return std::unexpected(r.error());
  return Ok();
}
}  // namespace

// The type is written with its namespace because inside the class the plain name means this
// method; Config below does the same.
Result<mihomo::Version> Client::Version(const Context& ctx) {
  auto r = Do(ctx, "GET", "/version", nullptr, true);
  if (!r) return std::unexpected(r.error());
  return mihomo::Version{GetBool(*r, "meta"), GetString(*r, "version")};
}

// The lists of every node are read as they arrive: they run to tens of megabytes.
Result<ProxyMap> Client::Proxies(const Context& ctx) {
  ProxiesReader reader;
  // An error from Feed stops the transfer at once and comes back through Read, so Finish is
  // reached only after the whole answer was taken.
  auto st = Read(ctx, "/proxies", [&](std::string_view piece) { return reader.Feed(piece); });
  if (!st) return std::unexpected(st.error());
  return reader.Finish();
}

Result<std::map<std::string, ProxyProvider>> Client::ProxyProviders(
    const Context& ctx, const std::function<bool(std::string_view)>& known) {
  ProvidersReader reader(known);
  auto st = Read(ctx, "/providers/proxies", [&](std::string_view piece) { return reader.Feed(piece); });
  if (!st) return std::unexpected(st.error());
  return reader.Finish();
}

Result<Proxy> Client::ProxyNamed(const Context& ctx, const std::string& name) {
  auto r = Do(ctx, "GET", "/proxies/" + PathEscape(name), nullptr, true);
  if (!r) return std::unexpected(r.error());
  if (!r->is_object()) return Fail("mihomo: GET /proxies/" + name + ": not an object");
  Proxy p = ProxyFromJson(*r);
  // The caller can rely on a name being set, even if the answer has none.
  if (p.name.empty()) p.name = name;
  return p;
}

// Tells a missing proxy from a failed request by the texts Text builds: the status line's form or
// the core's own message in any case. Every other error is passed on, so an unreachable core is
// not taken for an absent proxy.
Result<bool> Client::HasProxy(const Context& ctx, const std::string& name) {
  auto text = Get(ctx, "/proxies/" + PathEscape(name));
  if (text) return true;
  const std::string& m = text.error().message();
  if (m.ends_with(": 404 Not Found") || AsciiLower(m) == "mihomo: resource not found") return false;
  return std::unexpected(text.error());
}

Result<std::map<std::string, RuleProvider>> Client::RuleProviders(const Context& ctx) {
  return MapOf<RuleProvider>(Do(ctx, "GET", "/providers/rules", nullptr, true), "providers", RuleProviderFromJson);
}

Status Client::Reload(const Context& ctx, const std::string& path) {
  Json body = {{"path", path}};
  return NoAnswer(Do(ctx, "PUT", "/configs?force=true", &body, false));
}

Status Client::Patch(const Context& ctx, const Json& members) {
  return NoAnswer(Do(ctx, "PATCH", "/configs", &members, false));
}

Result<mihomo::Config> Client::Config(const Context& ctx) {
  auto r = Do(ctx, "GET", "/configs", nullptr, true);
  if (!r) return std::unexpected(r.error());
  return ConfigFromJson(*r);
}

Status Client::Select(const Context& ctx, const std::string& group, const std::string& member) {
  Json body = {{"name", member}};
  return NoAnswer(Do(ctx, "PUT", "/proxies/" + PathEscape(group), &body, false));
}

// When the test URL answers with a status other than the expected one, the core still
// answers with the delay (and counts it in `history`); only the entry of the test URL in
// `extra` records the failure. So with an expected status the result is read back from there.
Result<int64_t> Client::expectedDelay(const Context& ctx, const std::string& name, const std::string& url,
                                      const std::string& expected, Result<Json> answer) {
  if (!answer) return std::unexpected(answer.error());
  int64_t delay = GetInt(*answer, "delay");
  // Without an expected status the answer is enough, and the second request is spared.
  if (expected.empty()) return delay;
  auto r = Do(ctx, "GET", "/proxies/" + PathEscape(name), nullptr, true);
  if (!r) return std::unexpected(r.error());
  Proxy p = ProxyFromJson(*r);
  if (p.extra.empty()) return delay;  // a core without per-URL results
  auto h = p.HistoryOf(url);
  // If the core answered 120 but the last entry for this URL has delay 0, the test failed. A
  // record with results for other URLs and none for this one counts as failed as well.
  if (h.empty() || h.back().delay <= 0) return Fail("mihomo: An error occurred in the delay test");
  return delay;
}

// The timeout goes to the core within the query; the HTTP request itself stays bound by the
// client's limit and the context.
Result<int64_t> Client::ProxyDelay(const Context& ctx, const std::string& name, const std::string& url,
                                   const std::string& expected, Duration timeout) {
  auto r = Do(ctx, "GET", "/proxies/" + PathEscape(name) + "/delay?" + DelayQuery(url, expected, timeout), nullptr,
              true);
  return expectedDelay(ctx, name, url, expected, std::move(r));
}

Result<int64_t> Client::NodeDelay(const Context& ctx, const std::string& provider, const std::string& node,
                                  const std::string& url, const std::string& expected, Duration timeout) {
  auto r = Do(ctx, "GET",
              "/providers/proxies/" + PathEscape(provider) + "/" + PathEscape(node) + "/healthcheck?" +
                  DelayQuery(url, expected, timeout),
              nullptr, true);
  // The result is read back under the node's own name among the proxies, not through the provider.
  return expectedDelay(ctx, node, url, expected, std::move(r));
}

Status Client::HealthCheck(const Context& ctx, const std::string& provider) {
  return NoAnswer(Do(ctx, "GET", "/providers/proxies/" + PathEscape(provider) + "/healthcheck", nullptr, false));
}

Status Client::ReloadRuleSet(const Context& ctx, const std::string& name) {
  return NoAnswer(Do(ctx, "PUT", "/providers/rules/" + PathEscape(name), nullptr, false));
}

// Read as it arrives, one connection at a time: thousands of them run to megabytes, read
// every second while the activity is watched.
Result<Snapshot> Client::Connections(const Context& ctx) {
  ConnectionsReader reader;
  auto st = Read(ctx, "/connections", [&](std::string_view piece) { return reader.Feed(piece); });
  if (!st) return std::unexpected(st.error());
  return reader.Finish();
}

Status Client::CloseAllConnections(const Context& ctx) {
  return NoAnswer(Do(ctx, "DELETE", "/connections", nullptr, false));
}

Status Client::CloseConnection(const Context& ctx, const std::string& id) {
  return NoAnswer(Do(ctx, "DELETE", "/connections/" + PathEscape(id), nullptr, false));
}

Status Client::FlushFakeIP(const Context& ctx) { return NoAnswer(Do(ctx, "POST", "/cache/fakeip/flush", nullptr, false)); }

Status Client::FlushDNS(const Context& ctx) { return NoAnswer(Do(ctx, "POST", "/cache/dns/flush", nullptr, false)); }

Status Client::UpdateGeo(const Context& ctx) {
  // Made as an object on purpose: a default Json is null and would be sent as the word null
  // instead of {}.
  Json body = Json::object();
  return NoAnswer(Do(ctx, "POST", "/configs/geo", &body, false));
}

Result<std::string> Client::LookupIP(const Context& ctx, const std::string& host) {
  auto r = Do(ctx, "GET", "/dns/query?name=" + QueryEscape(host) + "&type=A", nullptr, true);
  if (!r) return std::unexpected(r.error());
  const Json& answers = Member(*r, "Answer");
  if (answers.is_array())
    for (const auto& a : answers)
      if (GetInt(a, "type") == 1) return GetString(a, "data");
  return Fail(Sprintf("mihomo: no address for %s", host));
}

}  // namespace zorel::mihomo
