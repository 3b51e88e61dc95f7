// The state record every front end reads: built on demand by App::snapshot, hashed and handed
// on by the coalesced emission. Views of subsystems that are not plugged in keep their zero
// values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/compact.h"
#include "base/json.h"
#include "devtools/devtools.h"
#include "routes/model.h"
#include "settings/settings.h"
#include "speed/results.h"
#include "sysproxy/sysproxy.h"

namespace zorel::provider {
struct Provider;
class Store;
}

namespace zorel::app {

struct Issue {
  std::string Level;  // "error" or "warn"
  std::string Text;
  std::string Short;
  std::string Detail;
  std::string Action;
  std::string Label;
};

struct CoreView {
  std::string State;
  std::string Version;
  int64_t Memory = 0;
  std::string Error;
};

// One way of taking over, or the exit lock.
struct Entry {
  bool Wanted = false;
  std::string Status;
  std::string Detail;
  bool Asking = false;
};

struct TakeoverView {
  bool On = false;
  Entry System;
  Entry Tun;
  int Port = 0;
  bool Lan = false;
  std::string LanAddr;
  std::vector<std::string> Bypass;
  // The system proxy's last-write report, kept only when it says anything.
  std::optional<sysproxy::Written> Written;
  Json Gateway = Json::object();
  std::optional<Entry> Lock;
  // Not shown: whether the exit lock refuses by itself now, and whether some way holds the
  // traffic (the locked route groups' Refused and Unheld).
  bool Guarding = false;
  bool Held = false;
};

// A place as the views show it (the city in the current language).
struct Place {
  std::string Country;
  std::string City;
  std::string Flag;
  double Lat = 0;
  double Lon = 0;
  bool operator==(const Place&) const = default;
};

// Where a node or the user exits.
struct Located {
  std::optional<app::Place> Place;
  std::string Source = "unknown";  // "probe", "name", "unknown" or "locating"
  std::string IP;
  uint32_t ASN = 0;
  std::string Org;
  bool operator==(const Located&) const = default;
};
Json ToJson(const Located& l);

// A node's place, shared: the views of the nodes that exit at the same place hold one record
// (most nodes are placed by their names, and thousands of them share a few places). Read it as
// a pointer to a Located (`n.Where->Place`, `*n.Where`); a view without one reads as an
// unknown place. edit() gives a record of this view's own to change.
class SharedLocated {
 public:
  SharedLocated() = default;
  SharedLocated(Located l) : p_(std::make_shared<Located>(std::move(l))) {}  // NOLINT: stands for the place
  explicit SharedLocated(std::shared_ptr<const Located> l) : p_(std::move(l)) {}

  const Located& operator*() const { return p_ ? *p_ : Unknown(); }
  const Located* operator->() const { return &**this; }
  operator const Located&() const { return **this; }  // NOLINT: reads as the place it is
  // The record to change, unshared first.
  Located& edit();
  const std::shared_ptr<const Located>& shared() const { return p_; }

  friend bool operator==(const SharedLocated& a, const SharedLocated& b) { return a.p_ == b.p_ || *a == *b; }
  friend bool operator==(const SharedLocated& a, const Located& b) { return *a == b; }

 private:
  static const Located& Unknown();
  std::shared_ptr<const Located> p_;
};

// A node's last download test.
struct DownloadTest {
  double Mbps = 0;
  bool Failed = false;
  SysTime At{};
  bool operator==(const DownloadTest&) const = default;
};

// The download-speed pick of an automatic group.
struct DownloadPickView {
  std::string Node;
  double Mbps = 0;
  SysTime At{};
  SysTime Next{};
};

struct RouteView {
  std::string ID;
  std::string Name;
  std::string Color;
  std::string Summary;
  int Rules = 0;
  int Mine = 0;
  bool Direct = false;
  bool Reject = false;
  bool Auto = false;
  std::optional<routes::Policy> Policy;
  routes::Target Main;
  std::vector<routes::Target> Targets;
  std::vector<speed::SiteDelay> Sites;
  std::string Node;
  std::string Group;  // the core group's name, while an imported configuration routes
  double Share = 0;
  bool Locked = false;
  bool Refused = false;  // the lock refuses the group's traffic now
  bool Unheld = false;   // the lock cannot hold now
  std::optional<DownloadPickView> Download;
  std::string Broken;  // why no node can serve: "fixed", "order", "scope" or "all"
};

// A node's tests by route group, read like a sorted map (find, [], iteration by id). At tens of
// thousands of nodes it is one of the largest parts of a snapshot, so it holds its entries by
// pointer: a test nobody has run yet (the most common entry) is one shared entry per group for
// all nodes, and a copy of the list shares the list and its entries until one is changed (the
// next snapshot copies every unchanged node's list).
class RouteTests {
 public:
  using value_type = std::pair<const std::string, speed::NodeTest>;
  using key_type = std::string;
  using mapped_type = speed::NodeTest;
  using size_type = size_t;

 private:
  // An entry and the count of the lists that hold it: one pointer per entry in a list.
  struct Item {
    template <class... A>
    explicit Item(A&&... a) : v(std::forward<A>(a)...) {}
    std::atomic<uint32_t> refs{1};
    value_type v;
  };
  class Ref {
   public:
    Ref() = default;
    explicit Ref(Item* p) : p_(p) {}  // takes over the count p comes with
    Ref(const Ref& o) : p_(o.p_) {
      if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
      std::swap(p_, o.p_);
      return *this;
    }
    ~Ref() {
      if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    }
    value_type& operator*() const { return p_->v; }
    value_type* operator->() const { return &p_->v; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }
    bool shared() const { return p_->refs.load(std::memory_order_acquire) > 1; }

   private:
    Item* p_ = nullptr;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = RouteTests::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator() = default;
    reference operator*() const { return **it_; }
    pointer operator->() const { return &**it_; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto was = *this;
      ++it_;
      return was;
    }
    const_iterator& operator--() {
      --it_;
      return *this;
    }
    const_iterator operator--(int) {
      auto was = *this;
      --it_;
      return was;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    friend class RouteTests;
    using Base = std::vector<Ref>::const_iterator;
    explicit const_iterator(Base it) : it_(it) {}
    Base it_;
  };
  using iterator = const_iterator;

  RouteTests() = default;
  RouteTests(std::initializer_list<std::pair<std::string, speed::NodeTest>> items);

  const_iterator begin() const { return const_iterator(v_.begin()); }
  const_iterator end() const { return const_iterator(v_.end()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  bool empty() const { return v_.empty(); }
  size_t size() const { return v_.size(); }
  void clear() {
    v_.clear();
    same_.reset();
  }
  // The groups that test the default group's address and so read its entry (sorted ids, one
  // list for every node of a snapshot): they are not held as entries of their own, but
  // `listed` and the encodings name each of them with the default group's test.
  void shareDefault(std::shared_ptr<const std::vector<std::string>> ids) { same_ = std::move(ids); }
  // f(id, test) for every group in id order: the entries, and the groups sharing the default
  // group's entry while it has one.
  template <class F>
  void listed(F&& f) const {
    static const std::vector<std::string> none;
    const std::vector<std::string>& same = same_ ? *same_ : none;
    auto d = same.empty() ? end() : find("default");
    auto a = begin();
    auto b = d == end() ? same.end() : same.begin();
    while (a != end() || b != same.end()) {
      if (b == same.end() || (a != end() && a->first <= *b)) {
        if (b != same.end() && a->first == *b) ++b;
        f(a->first, a->second);
        ++a;
      } else {
        f(*b, d->second);
        ++b;
      }
    }
  }
  // Room for n entries, so that a list filled one group at a time holds no spare room.
  void reserve(size_t n) { v_.reserve(n); }
  bool sameBlock(const RouteTests& o) const { return v_.sameBlock(o.v_); }

  const_iterator find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != end(); }
  size_t count(std::string_view id) const { return contains(id) ? 1 : 0; }
  // Throws std::out_of_range when the group has no entry, as a map's at does.
  const speed::NodeTest& at(std::string_view id) const;
  // The group's test to change in place (made when missing, unshared when shared).
  speed::NodeTest& operator[](std::string_view id);
  // Sets the group's test; a test not yet run shares the group's one empty entry.
  void set(std::string_view id, speed::NodeTest t);
  std::pair<const_iterator, bool> insert_or_assign(std::string_view id, speed::NodeTest t);
  std::pair<const_iterator, bool> emplace(std::string_view id, speed::NodeTest t);
  size_t erase(std::string_view id);

  friend bool operator==(const RouteTests& a, const RouteTests& b);

 private:
  static Ref EmptyTest(std::string_view id);
  std::vector<Ref>::iterator lower(std::vector<Ref>& v, std::string_view id);
  CountedList<Ref> v_;
  std::shared_ptr<const std::vector<std::string>> same_;
};

// A node as the views show it. Twenty thousand of them are held at once, so the members are
// laid out small: texts most nodes leave empty and records most nodes lack are one pointer
// (RareText, Rare), texts every node repeats are shared (PooledText), and the place is shared
// by the nodes that exit at the same place (read it through `->`: `n.Where->Place`).
struct NodeView {
  CountedText Name;  // texts and lists the next snapshot shares when the node is unchanged
  CountedText Display;
  PooledText Provider;
  PooledText Type;
  bool UDP = false;
  bool Tested = false;
  bool Refused = false;
  bool Composite = false;  // the node belongs to a composite provider
  int64_t Delay = 0;
  RareText Error;
  CountedList<int64_t> History;
  SharedLocated Where;
  int64_t Ping = 0;
  // The node's test for each route group that picks its own node. Groups whose test address
  // is the default group's share its result: only "default" and the groups that test another
  // address hold entries (with 50 groups and 20,000 nodes a full table would be a million
  // entries); the sharing ones are named by `listed` and in the encodings. Read it through testOf.
  RouteTests Routes;
  Rare<DownloadTest> Download;
  RareText MissingDialer;  // the node's dialer proxy when the core has none of that name
  RareText Entry;          // for a composite node, the label of the entry node in use
  bool operator==(const NodeView&) const = default;
};

// A 64-bit fingerprint made of values added one by one (never 0).
class NodePrint {
 public:
  void add(uint64_t v) { h_ ^= v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2); }
  void add(std::string_view s) { add(static_cast<uint64_t>(std::hash<std::string_view>{}(s))); }
  uint64_t value() const { return h_ ? h_ : 1; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The default route group's current exit.
struct Exit {
  std::string Node;
  Located Where;
};

// The node's test for a route group: its own entry, else the default group's (which every
// group testing the same address shares), else none.
const speed::NodeTest* testOf(const NodeView& n, const std::string& routeID);
// The node's own last test as a route's test, for a route that has no entry of its own.
speed::NodeTest lastTest(const NodeView& n);

// A node's place in the short lists of a route's fastest nodes (the tray's): measured nodes
// by their delay on the route's own test where they have one, then untested nodes, then
// failed ones (a delay of 0 or less is a failure).
struct Standing {
  int64_t delay = 0;
  bool tested = false;
  bool refused = false;
  int64_t key = 0;  // the lower, the earlier
};
Standing standingOn(const NodeView& n, const std::string& routeID);

// The k values of the lowest keys offered, in order; ties keep the order they were offered
// in. A list of tens of thousands is offered once and only k values are ever kept.
template <class T>
class Fastest {
 public:
  explicit Fastest(size_t k) : k_(k) { rows_.reserve(k + 1); }
  bool wants(int64_t key) const { return k_ > 0 && (rows_.size() < k_ || key < rows_.back().first); }
  void offer(int64_t key, T value) {
    if (!wants(key)) return;
    auto at = std::upper_bound(rows_.begin(), rows_.end(), key,
                               [](int64_t k, const std::pair<int64_t, T>& r) { return k < r.first; });
    rows_.insert(at, {key, std::move(value)});
    if (rows_.size() > k_) rows_.pop_back();
  }
  std::vector<std::pair<int64_t, T>>& rows() { return rows_; }

 private:
  size_t k_;
  std::vector<std::pair<int64_t, T>> rows_;
};

// Each node's fingerprint and key on a route, as last ranked, in the order of the
// fingerprints (a node added or removed moves no other node's entry).
struct StandingMemo {
  std::string route;
  std::vector<std::pair<uint64_t, int64_t>> places;
};

// How many of a route's fastest nodes the tray lists.
inline constexpr size_t kTrayFastest = 15;

struct ProviderView {
  std::string ID;
  std::string Name;
  std::string Kind;
  std::string Source;
  bool Enabled = false;
  int64_t AutoUpdate = 0;
  int64_t AutoUpdateMinutes = 0;
  std::string UpdatedAt;
  std::optional<Json> Usage;
  std::string Error;
  int64_t Nodes = 0;
  std::vector<std::string> Hidden;
  Json Routing = Json::object();  // what the provider's file could do as a routing configuration
  std::string Warn;  // "expired", "spent", "quota", "expire" or empty
  std::optional<Json> Chain;
  bool NamesUnresolved = false;  // most failed nodes failed because their server name did not resolve
};

struct Snapshot {
  std::string State = "off";
  std::optional<Issue> FirstIssue;
  std::vector<Issue> More;
  CoreView Core;
  std::string Mode;
  TakeoverView Takeover;
  std::vector<RouteView> Routes;
  Json Devices = Json::array();  // the gateway's LAN devices
  std::vector<NodeView> Nodes;
  // Every node listed, also in a summary, whose Nodes hold only the nodes its route groups
  // name (in use, fixed, in a backup list or a range). Not written out: the JSON lists the nodes.
  int64_t NodeCount = 0;
  // Built by App::summary: besides Nodes, the providers' NamesUnresolved are left unjudged.
  bool Summary = false;
  std::optional<app::Exit> Exit;
  std::optional<Located> You;
  std::vector<ProviderView> Providers;
  int RuleCount = 0;
  std::vector<std::string> Pending;
  std::string Version;
  std::optional<settings::Settings> Settings;
  std::string ConfigPath;
  bool OpenAtLogin = false;
  bool LoginNeedsAdmin = false;
  bool CanUndoImport = false;  // the configuration before the last import is kept
  std::string ControllerTCP;
  Json Dev = Json::object();
  Json Update;  // null: no update found
  Json UpdateInfo = Json::object();
  // Developer tools: their states in detection order and the download sources with their
  // probes; each left out of the JSON when empty.
  std::vector<devtools::Tool> Tools;
  std::vector<devtools::Source> Sources;
  // Rule-set service id → its view (count, skipped, updatedAt, error, preview); "ruleSets",
  // left out when empty.
  Json RuleSets = Json::object();
  // The imported configuration that routes ("imported", left out when none does).
  std::optional<Json> Imported;
  // Not shown: for each of Nodes, a fingerprint of what its view was made from (0: made anew
  // each time). The next snapshot takes over the views whose fingerprints are unchanged.
  std::shared_ptr<const std::vector<uint64_t>> NodePrints;
  size_t NodesReused = 0;  // how many of Nodes were taken over from the snapshot before
};

Json ToJson(const Snapshot& s);
// withNodes off leaves a mark in place of the node list (for EncodeSnapshot).
Json ToJson(const Snapshot& s, bool withNodes);
// The compact JSON text of the record, the same as dumping ToJson's tree, written without
// holding the node list as a tree.
std::string EncodeSnapshot(const Snapshot& s);
// The same text handed to sink in pieces of some tens of kilobytes, never held whole.
void EncodeSnapshot(const Snapshot& s, const std::function<void(std::string_view)>& sink);
// Appends a node view's compact JSON text, the same as dumping ToJson(n).
void AppendNodeJson(std::string& out, const NodeView& n);

// The digest that tells one snapshot's encoding from another's: SHA-256 of the record's text
// with, in place of each node's text, a 64-bit hash of it. A node view equal to the one of the
// same name in the last snapshot hashed takes that one's hash instead of being written out
// again: at twenty thousand nodes a change is most often a few nodes' test results. The value
// depends only on the snapshot, never on what was hashed before. Safe to call from any task.
class SnapshotHasher {
 public:
  std::array<unsigned char, 32> operator()(const std::shared_ptr<const Snapshot>& s);
  // How many node views the last call wrote out (the others took the last hash).
  size_t written() const;

 private:
  // A snapshot hashed and its nodes' hashes. Not kept alive here: the receivers hold the
  // record they were handed, and one dropped as unchanged is gone.
  struct Memo {
    std::weak_ptr<const Snapshot> of;
    std::shared_ptr<const std::vector<uint64_t>> hashes;
  };
  mutable std::mutex mu_;
  Memo memo_[2];  // the last one hashed, and the one before it
  size_t written_ = 0;
};
Json ToJson(const Issue& i);
Json ToJson(const CoreView& c);
Json ToJson(const TakeoverView& t);
Json ToJson(const RouteView& r);
Json ToJson(const NodeView& n);
Json ToJson(const ProviderView& p);
Json ToJson(const Entry& e);

// A provider's source as the views show it: a file's path; a subscription's scheme and
// host only (its path and query often hold a personal token); nothing for other kinds.
std::string maskSource(const provider::Provider& p);
// A provider's view. For a composite provider the store gives the entry provider's name, the
// landing node's protocol and, in place of the record's error, what keeps the chain from working.
ProviderView providerView(const provider::Provider& p, const provider::Store& store, SysTime now);
// A provider the core could not load has no node at all: the core's reason (by core provider
// name, as the core manager lists them) becomes the error of an enabled provider's view.
void noteCoreLoadError(ProviderView& v, const provider::Provider& p, const std::map<std::string, std::string>& coreErrs);
// Marks the providers most of whose failed nodes failed because their names did not resolve.
void markUnresolved(Snapshot& s);

// The address a LAN device can use to reach a port of this machine ("host:port"), or empty
// when no interface that is up has a private IPv4 address.
std::string lanAddr(int port);
std::string lanHost();
// An interface's first private, non-loopback IPv4 address, when it is up.
struct IfAddr {
  int family = 0;          // AF_INET or AF_INET6
  unsigned char addr[16]{};  // 4 bytes for AF_INET
};
std::string lanIP(bool up, const std::vector<IfAddr>& addrs);

// The text before the first line break (all of it when there is none).
std::string firstLine(std::string_view text);

// The system proxy's entry of the takeover: "off" unless taking over through it, then "on"
// while the desktop points at our port, "error" with the last write's error, or "hijacked"
// with where the desktop points now (or that it was turned off).
Entry systemEntry(const settings::Settings& s, bool sysOn, const std::string& sysHost, int sysPort, bool ours,
                  const std::string& proxyErr);

}  // namespace zorel::app
