// Client of the mihomo core's REST controller, over a unix socket or loopback TCP with a
// bearer secret, and the records the core's answers are read into. Every call is one HTTP
// request; the log is read as a stream of JSON lines. A Client may be used from many
// threads at once; all its requests share one connection pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/index_iterator.h"
#include "base/time.h"
#include "mihomo/names.h"

namespace zorel::mihomo {

struct History {
  SysTime time{};
  int64_t delay = 0;  // milliseconds, 0 when the test failed
  bool operator==(const History&) const = default;
};

// Test results, oldest first. A core keeps ten for each node and test URL, for tens of
// thousands of nodes: each is kept in eight bytes, its time to the millisecond and its delay
// as the core counts it (whole milliseconds, at most 65,535). A list is one pointer to a
// block that copies share (a node's results and those of its only test URL are most often
// the same list); it is never changed in place.
class Histories {
 public:
  using value_type = History;
  using const_iterator = IndexIterator<Histories, History>;
  using iterator = const_iterator;
  using size_type = size_t;

  Histories() = default;
  Histories(const std::vector<History>& items);  // NOLINT: stands for the list it keeps
  Histories(std::initializer_list<History> items) : Histories(std::vector<History>(items)) {}
  Histories(const Histories& o) : block_(o.block_) { Hold(); }
  Histories(Histories&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  Histories& operator=(const Histories& o);
  Histories& operator=(Histories&& o) noexcept;
  ~Histories() { Drop(); }

  size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return !block_; }
  History operator[](size_t i) const { return Unpack(block_->items()[i]); }
  History front() const { return (*this)[0]; }
  History back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, static_cast<std::ptrdiff_t>(size())); }
  void push_back(const History& h);
  void clear() { *this = Histories(); }

  std::vector<History> list() const { return {begin(), end()}; }
  // The same results in a block of their own, for a record kept apart from this one (shared
  // blocks keep the memory they were made in).
  Histories copy() const;
  // Whether the list holds these results, as it would keep them.
  bool holds(const std::vector<History>& items) const;
  operator std::vector<History>() const { return list(); }  // NOLINT
  friend bool operator==(const Histories& a, const Histories& b);

 private:
  struct Block {
    std::atomic<uint32_t> refs;
    uint32_t size;
    uint64_t* items() { return reinterpret_cast<uint64_t*>(this + 1); }  // `size` of them follow
  };
  static Block* Make(size_t size);
  void Hold() const {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void Drop();
  static uint64_t Pack(const History& h);
  static History Unpack(uint64_t v);
  Block* block_ = nullptr;
};

struct URLTests {
  bool alive = false;
  Histories history;
  bool operator==(const URLTests&) const = default;
};

// A test URL as a proxy's results name it. Tens of thousands of nodes are tested against the
// same one or two URLs: the text is kept once for all of them.
class TestUrl {
 public:
  TestUrl() = default;
  explicit TestUrl(std::string_view url);
  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT: reads as the URL it is
  operator std::string_view() const { return str(); }    // NOLINT
  friend bool operator==(const TestUrl& a, const TestUrl& b) { return a.text_ == b.text_ || a.str() == b.str(); }
  friend bool operator==(const TestUrl& a, std::string_view b) { return a.str() == b; }
  friend auto operator<=>(const TestUrl& a, const TestUrl& b) { return a.str() <=> b.str(); }

 private:
  std::shared_ptr<const std::string> text_;
};

// A proxy's results by test URL, sorted by URL: a map's interface over one small block, since
// a node has results for one or two URLs.
class Extra {
 public:
  using value_type = std::pair<TestUrl, URLTests>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  iterator find(std::string_view url);
  const_iterator find(std::string_view url) const;
  size_t count(std::string_view url) const { return find(url) != end() ? 1 : 0; }
  // The results of the URL, added empty when there are none.
  URLTests& operator[](std::string_view url);
  URLTests& operator[](const TestUrl& url);
  // The results of the URL; std::out_of_range when there are none.
  const URLTests& at(std::string_view url) const;
  bool operator==(const Extra&) const = default;

 private:
  iterator place(std::string_view url);  // where the URL's results are or would go
  std::vector<value_type> items_;
};

struct Proxy {
  std::string name;  // empty in a ProxyMap record read from the core: the key is its name
  SharedText type;
  SparseText now;                // selected member of a group
  NameList all;                  // members of a group
  bool udp = false;
  bool alive = false;
  bool hidden = false;
  SparseText icon;
  Histories history;
  Extra extra;                            // test URL to its results
  SparseText dialerProxy;                 // "dialer-proxy"

  // Gives the record blocks of its own for its results, shared otherwise with the record it
  // was copied from: for a copy that outlives the state it came from.
  void detach();

  // A proxy of the private tailnet: failed tests are left out of its results.
  bool Private() const { return type == "Tailscale"; }
  std::vector<History> HistoryOf(std::string_view url) const;
  std::vector<History> Results() const;
  std::vector<History> ResultsOf(std::string_view url) const;
  // The results of a test URL: those in `extra` (where a failed expected status shows as
  // 0), or `history` from a core that keeps no per-URL results.
  std::vector<History> ResultsFor(std::string_view url) const;
};

// The core's proxies by name, sorted by name and held side by side in one block: tens of
// thousands of records are read anew at every changed answer, and one allocation for all of
// them (not one per record) leaves nothing of the heap behind once a read is done with. Reads
// as a std::map of name to record; unlike one, adding or removing a record moves the others,
// so no reference or iterator into the map outlives a change to it. A name is given once: of
// a name added again, the record already there stays (as std::map's emplace). The records a
// read of the core's proxies fills hold their name only as the key (their own `name` is
// empty); those a provider's add puts in until that read keep theirs.
class ProxyMap {
 public:
  using key_type = std::string;
  using mapped_type = Proxy;
  using value_type = std::pair<std::string, Proxy>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;
  using size_type = size_t;

  ProxyMap() = default;
  ProxyMap(std::initializer_list<value_type> items) : ProxyMap(std::vector<value_type>(items), false) {}
  // From records in any order. Of a name given more than once, the first record stays, or the
  // last one with `laterWins` (as the later member of an answer counts).
  ProxyMap(std::vector<value_type> items, bool laterWins);

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator cbegin() const { return items_.begin(); }
  const_iterator cend() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }

  // Names are looked up as any text: a string, a view, or a record's own text types.
  template <class K>
  iterator find(const K& name) {
    return findName(Key(name));
  }
  template <class K>
  const_iterator find(const K& name) const {
    return findName(Key(name));
  }
  template <class K>
  size_t count(const K& name) const {
    return findName(Key(name)) != end() ? 1 : 0;
  }
  template <class K>
  bool contains(const K& name) const {
    return findName(Key(name)) != end();
  }
  // The record of the name; std::out_of_range when there is none.
  template <class K>
  Proxy& at(const K& name) {
    return atName(Key(name));
  }
  template <class K>
  const Proxy& at(const K& name) const {
    return atName(Key(name));
  }
  // The record of the name, added empty when there is none.
  template <class K>
  Proxy& operator[](const K& name) {
    return try_emplace(name).first->second;
  }

  template <class K, class... A>
  std::pair<iterator, bool> try_emplace(const K& key, A&&... args) {
    std::string_view name = Key(key);
    auto it = place(name);
    if (it != items_.end() && it->first == name) return {it, false};
    it = items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple(std::forward<A>(args)...));
    return {it, true};
  }
  template <class K>
  std::pair<iterator, bool> emplace(const K& name, Proxy p) {
    return try_emplace(name, std::move(p));
  }
  std::pair<iterator, bool> insert(value_type v) { return try_emplace(v.first, std::move(v.second)); }
  template <class K>
  std::pair<iterator, bool> insert_or_assign(const K& name, Proxy p) {
    auto [it, made] = try_emplace(name);
    it->second = std::move(p);
    return {it, made};
  }
  // Adds the records whose names the map lacks, all at once (the map's lookups stay sorted
  // without moving the others once per record); of a name given twice, the first counts.
  // Gives how many it added.
  size_t addMissing(std::vector<value_type> items);
  template <class K>
  size_t erase(const K& name) {
    auto it = findName(Key(name));
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }
  iterator erase(const_iterator it) { return items_.erase(it); }

 private:
  template <class K>
  static std::string_view Key(const K& k) {
    if constexpr (std::is_convertible_v<const K&, std::string_view>) return std::string_view(k);
    else return std::string_view(static_cast<const std::string&>(k));
  }
  iterator place(std::string_view name);  // where the name is or would go
  iterator findName(std::string_view name);
  const_iterator findName(std::string_view name) const;
  Proxy& atName(std::string_view name);
  const Proxy& atName(std::string_view name) const;
  std::vector<value_type> items_;
};

struct ProxyProvider {
  std::string name;
  std::string type;
  std::string vehicleType;
  std::vector<Proxy> proxies;
  // Every node's name, in the provider's order. `proxies` holds every node's record too, but
  // for those a reader was told are known already (ProvidersReader's `known`).
  std::vector<std::string> names;
  SysTime updatedAt{};
};

struct RuleProvider {
  std::string name;
  std::string behavior;
  int64_t ruleCount = 0;
  SysTime updatedAt{};
};

struct Metadata {
  std::string network, type, host, sniffHost, sourceIP, sourcePort, destinationIP, destinationPort, process,
      processPath, inboundName;
};

struct Connection {
  std::string id;
  int64_t upload = 0;
  int64_t download = 0;
  SysTime start{};
  std::vector<std::string> chains;
  std::string rule;
  std::string rulePayload;
  Metadata metadata;
};

struct Snapshot {
  int64_t downloadTotal = 0;
  int64_t uploadTotal = 0;
  int64_t memory = 0;
  std::vector<Connection> connections;
};

struct TunConfig {
  bool enable = false;
  std::string device;
};

struct Config {
  std::string mode;
  int64_t mixedPort = 0;  // "mixed-port"
  bool allowLan = false;  // "allow-lan"
  std::string logLevel;   // "log-level"
  bool ipv6 = false;
  TunConfig tun;
};

struct Version {
  bool meta = false;
  std::string version;
};

struct Log {
  std::string type;  // the level
  std::string payload;
};

// Decoders of the answer records (lenient: missing or mistyped members stay empty).
Proxy ProxyFromJson(const Json& j);
ProxyProvider ProxyProviderFromJson(const Json& j);
RuleProvider RuleProviderFromJson(const Json& j);
Connection ConnectionFromJson(const Json& j);
Snapshot SnapshotFromJson(const Json& j);
Config ConfigFromJson(const Json& j);

// Escaping as URL path segments and query values.
std::string PathEscape(std::string_view s);
std::string QueryEscape(std::string_view s);
// The delay query: expected (when not empty), timeout in whole milliseconds, url.
std::string DelayQuery(std::string_view url, std::string_view expected, Duration timeout);

// Error kind of a transport time-out (the client's own limit or the context's deadline).
inline constexpr std::string_view kKindTimeout = "timeout";
// True for errors that report a time-out.
bool IsTimeout(const Error& e);

class Client {
 public:
  struct Options {
    std::string socket;  // unix socket path; empty for TCP
    std::string addr;    // host:port for TCP
    std::string secret;  // bearer secret (TCP only)
    Duration limit = std::chrono::seconds(15);
  };
  explicit Client(Options opt);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Plain HTTP to "mihomo" over the socket, no secret.
  static std::shared_ptr<Client> Unix(const std::string& socket);
  // Plain HTTP to addr with the bearer secret (none when empty).
  static std::shared_ptr<Client> TCP(const std::string& addr, const std::string& secret);

  const std::string& base() const { return base_; }

  Result<mihomo::Version> Version(const Context& ctx);
  Result<ProxyMap> Proxies(const Context& ctx);
  // `known`, when given, names the nodes whose records are not wanted: only their names are
  // kept (ProxyProvider::names), not read into records.
  Result<std::map<std::string, ProxyProvider>> ProxyProviders(
      const Context& ctx, const std::function<bool(std::string_view)>& known = {});
  // One proxy or group with its results (a group's answer lists its members).
  Result<Proxy> ProxyNamed(const Context& ctx, const std::string& name);
  // Whether the core lists a proxy or group of this name.
  Result<bool> HasProxy(const Context& ctx, const std::string& name);
  Result<std::map<std::string, RuleProvider>> RuleProviders(const Context& ctx);
  Status Reload(const Context& ctx, const std::string& path);
  Status Patch(const Context& ctx, const Json& members);
  Result<mihomo::Config> Config(const Context& ctx);
  Status Select(const Context& ctx, const std::string& group, const std::string& member);
  // Delay tests. The answer's delay counts only when the test URL's own result in `extra`
  // agrees (a failed expected status is a failure, though the core answers 200).
  Result<int64_t> ProxyDelay(const Context& ctx, const std::string& name, const std::string& url,
                             const std::string& expected, Duration timeout);
  Result<int64_t> NodeDelay(const Context& ctx, const std::string& provider, const std::string& node,
                            const std::string& url, const std::string& expected, Duration timeout);
  Status HealthCheck(const Context& ctx, const std::string& provider);
  Status ReloadRuleSet(const Context& ctx, const std::string& name);
  Result<Snapshot> Connections(const Context& ctx);
  Status CloseAllConnections(const Context& ctx);
  Status CloseConnection(const Context& ctx, const std::string& id);
  Status FlushFakeIP(const Context& ctx);
  Status FlushDNS(const Context& ctx);
  Status UpdateGeo(const Context& ctx);
  Result<std::string> LookupIP(const Context& ctx, const std::string& host);
  // Calls fn(type, payload) for every log line until the stream ends or ctx is done.
  Status StreamLogs(const Context& ctx, const std::string& level,
                    const std::function<void(const std::string&, const std::string&)>& fn);

  // One request: body sent as JSON when given; the answer's JSON is returned (null without
  // a body). Errors as the core's: "mihomo: <message>" or "mihomo: METHOD PATH: status".
  Result<Json> Do(const Context& ctx, std::string_view method, const std::string& path, const Json* body,
                  bool wantAnswer);
  // A GET whose answer is returned as text, for readers that walk it themselves (answers.h).
  Result<std::string> Get(const Context& ctx, const std::string& path);
  // A GET whose answer is handed to `piece` as it arrives, never held whole; an error from
  // `piece` ends the transfer and is the call's error. Statuses, time limits and errors as Get's.
  using Pieces = std::function<Status(std::string_view)>;
  Status Read(const Context& ctx, const std::string& path, const Pieces& piece);

 private:
  Result<std::string> Text(const Context& ctx, std::string_view method, const std::string& path, const Json* body,
                           const Pieces* piece = nullptr);
  Result<int64_t> expectedDelay(const Context& ctx, const std::string& name, const std::string& url,
                                const std::string& expected, Result<Json> answer);
  struct Pool;
  Options opt_;
  std::string base_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace zorel::mihomo
