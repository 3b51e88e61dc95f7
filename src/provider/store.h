// The provider store: every node source of the application (subscriptions, lists of share
// links, configuration files, composite chains) as one ordered list of records kept in
// <dir>/index.json, with each record's content in <dir>/<id>.txt.
//
// The store hands out copies; a record changes only through its operations, one at a time
// under the store's lock, and the whole list is saved after every change. No download, no
// call of the vet hook and no call into another part runs while the lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace zorel::provider {

struct NodeLists;

// Broken copies of index.json kept at most (index.json.broken.json, .broken.1.json, …).
inline constexpr int kKeepBroken = 5;

class HttpClient;

inline constexpr std::string_view kSubscription = "subscription";
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kComposite = "composite";

inline constexpr std::string_view kDefaultUserAgent = "clash.meta/v1.19.34";

// Traffic and expiry as the subscription server reported them.
struct Usage {
  int64_t Upload = 0;
  int64_t Download = 0;
  int64_t Total = 0;   // 0 or less: no limit known
  int64_t Expire = 0;  // Unix seconds; 0 or less: no expiry known
  bool operator==(const Usage&) const = default;
};

// Entry and landing of a composite provider.
struct Chain {
  std::string Landing;
  std::string LandingFrom;
  std::string EntryFrom;
  std::string Entry;
  bool operator==(const Chain&) const = default;
};

struct Provider {
  std::string ID;
  std::string Name;
  std::string Kind;
  std::string Source;
  bool Enabled = false;
  int64_t AutoUpdate = 0;         // hours
  int64_t AutoUpdateMinutes = 0;  // when above 0, takes the place of AutoUpdate
  SysTime UpdatedAt{};            // SysTime{} is "never"
  std::optional<provider::Usage> Usage;
  std::string Error;
  std::vector<std::string> Hidden;  // sorted
  std::string Site;
  std::optional<provider::Chain> Chain;

  // The renewal interval; zero or less means none. A positive interval is at least 15 min.
  Duration Interval() const;
  int64_t IntervalMinutes() const;
  bool operator==(const Provider&) const = default;
};

Json ProviderToJson(const Provider& p);
// Lenient: keys matched without regard to case, wrong types and unknown keys ignored.
Provider ProviderFromJson(const Json& j);
// index.json's bytes for a list (two-space indent, HTML-safe escapes, no final newline).
std::string EncodeIndex(const std::vector<Provider>& list);

// Whether an id may name a content file: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool ValidID(std::string_view id);

// A record change's outcome: the record as stored after the change (empty when the change
// could not be made) and the error, if any. A failed save still carries the changed record.
struct Outcome {
  Provider record;
  Status status;
  bool ok() const { return status.has_value(); }
  // The record, or the error when there is one.
  Result<Provider> result() const {
    if (!status) return Fail(status.error());
    return record;
  }
};

// A renewal's outcome: whether the content file changed, plus the record and error.
struct Renewal {
  bool changed = false;
  Provider record;
  Status status;
  bool ok() const { return status.has_value(); }
};

// What a subscription download brings back.
struct Download {
  std::string body;
  std::optional<Usage> usage;
  std::string filename;
  std::string site;
};

// Content table of Snapshot/Replace: provider id to the bytes of its file.
using ContentTable = std::map<std::string, std::string>;

// Refuses a whole set of providers (an imported configuration's) whose nodes pass the caps
// of one provider or of all together.
Status VetSizes(const std::vector<Provider>& records, const ContentTable& contents);

// Checks new content of a provider before it is written; an error refuses it.
using VetHook = std::function<Status(const std::string& id, std::string_view content)>;

class Store {
 public:
  // Opens (creating with mode 0700) the store's folder. A missing index.json gives an
  // empty store; one that can't be decoded is kept aside as index.json.broken.json and the
  // store opens empty (see OpenNote).
  static Result<std::unique_ptr<Store>> Open(const std::string& dir);

  const std::string& Dir() const { return dir_; }
  // Non-empty when index.json could not be decoded at opening: what happened, for the user.
  std::string OpenNote() const;

  std::vector<Provider> List() const;
  std::optional<Provider> Get(std::string_view id) const;
  // <dir>/<id>.txt, whether or not it exists; empty for an id that can't name a file.
  std::string Path(std::string_view id) const;
  Result<std::string> Content(std::string_view id) const;
  // Whether the provider's file carries nodes of its own (false only for a configuration
  // that gets its nodes from proxy providers alone).
  bool OwnNodes(std::string_view id) const;

  Outcome SetEnabled(std::string_view id, bool on);
  Outcome Rename(std::string_view id, std::string_view name);
  Outcome SetAutoUpdateMinutes(std::string_view id, int64_t minutes);
  Outcome Hide(std::string_view id, std::string_view node, bool hide);
  // Moves the record to the target's place; false without an error when nothing moved.
  Result<bool> Move(std::string_view id, std::string_view target);
  Status Delete(std::string_view id);

  struct Snap {
    std::vector<Provider> records;
    ContentTable contents;
  };
  Snap Snapshot() const;
  Status Replace(const std::vector<Provider>& records, const ContentTable& contents);

  // Node lists (a provider's file read without the core).
  std::vector<std::string> Names(std::string_view id) const;
  // Drops the node lists kept from files that no one asked about for `idle`: they are read
  // again when next asked for.
  void forgetIdleLists(SteadyTime now, Duration idle);
  std::map<std::string, std::string> Servers(std::string_view id) const;
  // Every node's server packed in one text, sorted by name: what node tests hold to look nodes
  // up one at a time, kept by the file's content it was made from. For a large subscription a
  // fraction of the file's lists, which are dropped when idle and costly to read again.
  class ServerIndex {
   public:
    explicit ServerIndex(const std::map<std::string, std::string>& servers);
    // The server of the node; nullopt for a node the file does not have.
    std::optional<std::string_view> find(std::string_view node) const;
    size_t size() const { return entries_.size(); }

   private:
    struct Entry {
      uint32_t at, name, server;  // where the name starts in text_, and the two lengths
    };
    std::string_view nameOf(const Entry& e) const { return std::string_view(text_).substr(e.at, e.name); }
    std::string text_;
    std::vector<Entry> entries_;
  };
  // The same table without a copy of it, for looking nodes up one at a time.
  class ServerTable {
   public:
    // The node's server; "" for a node the file does not have, a hidden one, or a node of a
    // composite other than its landing node.
    std::string find(std::string_view node) const;

   private:
    friend class Store;
    bool listed(std::string_view node) const;  // neither hidden nor a composite's other node
    std::shared_ptr<const ServerIndex> index_;
    std::vector<std::string> hidden_;  // sorted
    std::optional<std::string> landing_;
  };
  ServerTable ServersOf(std::string_view id) const;
  // How many files' server indexes are kept (for tests and diagnostics).
  size_t keptIndexes() const;
  // The node records of the file when it has inline providers (proxies first), else none.
  std::optional<std::vector<YAML::Node>> Payload(std::string_view id) const;

  // The provider's website: announced, named among its nodes, or the subscription's host.
  std::string Site(const Provider& p);

  // Subscription downloads.
  void SetUserAgent(std::string_view ua);
  std::string userAgentValue() const;
  void SetVet(VetHook hook);

  // Adding.
  Result<Provider> Add(const Context& ctx, HttpClient& client, std::string_view text);
  Result<Provider> AddFile(const Context& ctx, const std::string& path);

  // Renewal.
  Renewal UpdateChanged(const Context& ctx, HttpClient& client, std::string_view id);
  Outcome SetSource(const Context& ctx, HttpClient& client, std::string_view id, std::string_view text);
  Outcome Reload(std::string_view id, const std::string& path);
  std::vector<std::string> Due(SysTime now) const;

  // The text by which a provider is passed on.
  Result<std::string> Share(std::string_view id) const;

  // Composite providers (composite.cpp). The landing text is used only without landingFrom.
  Result<Provider> AddComposite(std::string_view landing, std::string_view landingFrom, std::string_view entryFrom,
                                std::string_view entry, std::string_view landingText);
  Outcome SetChain(std::string_view id, std::string_view landingText, std::string_view landing,
                   std::string_view landingFrom, std::string_view entryFrom, std::string_view entry);
  // Copies the landing provider's file into the composite's when it changed: whether the
  // file was written, and the write's error.
  std::pair<bool, Status> SyncLanding(std::string_view id);
  // The landing node's name and its protocol (lower case; empty when the name is not in the file).
  std::pair<std::string, std::string> Landing(std::string_view id) const;
  // The node names that may serve as the entry.
  std::vector<std::string> EntryNodes(std::string_view id) const;
  // Why the composite can't work now, fit to show; empty when it is fine.
  std::string Problem(std::string_view id) const;

  // For the other parts of the package (composite providers and the like).
  // Writes the content file, then appends the record and saves: the record with the save's
  // error (it stays in the list when the save fails, and a later save writes it), or an empty
  // record and the error when the file could not be written.
  Outcome create(std::string_view content, Provider record);
  Outcome update(std::string_view id, const std::function<void(Provider&)>& change);
  std::string unusedName(std::string_view base) const;
  std::string namedSite(std::string_view id);
  Result<Download> fetchVetted(const Context& ctx, HttpClient& client, std::string_view id,
                               const std::string& address);
  // Writes a provider's new content (skipped when the file holds it already, unless
  // evenIfSame) without the store's lock; whether it was written.
  Result<bool> replace(std::string_view id, std::string_view content, bool evenIfSame = false);
  // Refuses content with more nodes than one provider may bring, or that would take all
  // providers past their total (the provider `id`'s present file left out of it; "" for a
  // new one). Counts without parsing the nodes, and stops past the caps.
  Status vetSize(std::string_view id, std::string_view content) const;
  void setFailed(std::string_view id, SysTime t);

 private:
  explicit Store(std::string dir);
  Status saveLocked();
  std::string newIDLocked() const;
  std::string contentPath(std::string_view id) const;
  Result<Provider> segmentOf(std::string_view id) const;
  Status checkChain(const provider::Chain& c) const;
  Result<std::string> landingData(provider::Chain& c, std::string_view landingText) const;
  Status writeFile(std::string_view id, std::string_view content);

  struct SiteSeen {
    SysTime mod{};
    int64_t size = 0;
    std::string url;
  };

  std::string dir_;
  mutable std::mutex mu_;
  std::string userAgent_{kDefaultUserAgent};
  std::vector<Provider> items_;
  VetHook vet_;
  std::map<std::string, SiteSeen, std::less<>> sites_;
  std::map<std::string, SysTime, std::less<>> failed_;
  std::string openNote_;
  // The text of an index.json that could not be read nor set aside at the start; it is set
  // aside before the first save.
  std::optional<std::string> unread_;

  // The node lists of each provider's file, by the content they were parsed from.
  struct ParsedEntry {
    uint64_t hash = 0;
    size_t size = 0;
    std::shared_ptr<const NodeLists> lists;
    SteadyTime at{};  // last asked for
  };
  std::shared_ptr<const NodeLists> nodeLists(std::string_view id) const;
  mutable std::mutex parsedMu_;
  mutable std::map<std::string, ParsedEntry, std::less<>> parsed_;

  // What every configuration build asks of each file (whether it brings nodes of its own, and
  // whether it inlines provider payloads), by the content it was read from: a build must not
  // parse twenty thousand nodes again to learn two facts that only change with the file.
  struct FileFacts {
    uint64_t hash = 0;
    size_t size = 0;
    bool own = true;
    bool inlined = false;
  };
  FileFacts factsOf(std::string_view id, std::string_view content) const;
  mutable std::map<std::string, FileFacts, std::less<>> facts_;
  // Each file's server index, by the content it was made from (under parsedMu_).
  struct IndexEntry {
    uint64_t hash = 0;
    size_t size = 0;
    std::shared_ptr<const ServerIndex> index;
  };
  mutable std::map<std::string, IndexEntry, std::less<>> indexes_;
  // Lets go of the server indexes of providers the store no longer has.
  void dropIndexes();
  // The node filter of the provider's record (hidden nodes, a composite's landing) into t.
  void filterInto(std::string_view id, ServerTable* t) const;
};

// Three random bytes as six lowercase hexadecimal digits.
std::string newID();

// What a provider's file is when read as a core configuration.
struct ConfigNodes {
  bool isConfig = false;
  size_t proxies = 0;
  size_t providers = 0;
};
ConfigNodes configNodes(std::string_view content);

// What the store asks of one file's content, from one reading of it: the configuration's
// counts, whether inline providers add records, and the node lists.
struct FileNodes {
  ConfigNodes counts;
  bool inlined = false;
  std::shared_ptr<const NodeLists> lists;
};
std::shared_ptr<const FileNodes> readNodes(std::string_view content);
// Drops the reading readNodes keeps once it went unasked for `idle`; true when it did.
bool forgetLastRead(SteadyTime now, Duration idle);
// An error for a configuration that has neither proxies nor proxy providers.
Status noNodes(std::string_view content);

}  // namespace zorel::provider
