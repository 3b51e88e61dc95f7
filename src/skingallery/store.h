// The store of skin packs downloaded from the gallery: one folder per pack under the data
// directory's skins/, installed from a signed index entry (download, digests, safe unpacking,
// the pack checks, a swap into place by renames, registration), listed, updated and removed;
// and the developer folders that are loaded from disk and reloaded on every change.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "skingallery/check.h"
#include "skingallery/index.h"

namespace zorel::skingallery {

class Registry {
 public:
  virtual ~Registry() = default;
  virtual Status Register(const std::string& dir) = 0;
  virtual void Unregister(const std::string& id) = 0;
};

// The skin engine's registry.
class SkinpackRegistry : public Registry {
 public:
  Status Register(const std::string& dir) override;
  void Unregister(const std::string& id) override;
};

struct Pack {
  Meta meta;
  std::string Dir;
  bool Builtin = false;
  bool Dev = false;
  std::string Name(std::string_view lang) const { return pick(meta.Names, lang); }
};

struct Update {
  Pack Installed;
  skingallery::Entry Entry;
};

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::string Dir;
  std::string IndexURL;
  std::string PublicKey;
  std::string AppVersion;
  std::vector<std::string> Builtin;
  std::function<std::string(const std::string&)> BuiltinVersion;
  std::shared_ptr<Client> client;
  std::shared_ptr<const Schema> schema;
  Checker Engine;
  std::shared_ptr<Registry> registry;

  // ---- the index ----
  Result<Index> Fetch(const Context& ctx);
  std::string Preview(const Entry& e, const std::string& name);
  Result<std::string> PreviewBytes(const std::string& url);
  Status Installable(const Entry& e) const;

  // ---- installed packs ----
  // Installs or replaces a pack; findings (when given) receives the checks' findings of a refusal.
  Status Install(const Context& ctx, const Entry& e, Findings* findings = nullptr);
  std::vector<Pack> Installed();
  bool Has(const std::string& id);
  bool IsBuiltin(const std::string& id) const;
  bool BuiltinUpdate(const Entry& e) const;
  std::vector<Update> Updates(const Index& idx);
  Status Remove(const std::string& id);
  // Puts back a pack whose swap a crash interrupted and clears stale installation folders.
  void Recover();

  // ---- developer folders ----
  using Changed = std::function<void(const std::string& id, const Status& result)>;
  Result<std::string> LoadDir(const std::string& dir, Changed onChange, Findings* findings = nullptr);
  // Stops every developer folder's watcher and waits for it; the application calls it before
  // it goes, so that no watcher registers a pack or calls back after that.
  void StopWatching();
  // The watchers still running or not yet waited for (tests).
  size_t watchers();

  // The polling interval of developer folders (tests shorten it).
  std::chrono::milliseconds poll{500};

 private:
  struct DevPack {
    std::string dir;
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
    std::thread thread;
    void stop();
  };
  Result<std::string> get(const Context& ctx, const std::string& url, size_t limit);
  std::string indexURL() const;
  std::string key() const;
  Client& http();
  Status put(const std::string& src, const std::string& id, const std::string& tmp);
  void watch(std::shared_ptr<DevPack> d, std::string id, Changed onChange, std::string last);
  // Stops a replaced or removed folder's watcher and waits for it, and for any earlier one that
  // could not be waited for then (the watcher that replaced itself from its own callback).
  void retire(std::shared_ptr<DevPack> d);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<DevPack>> dev_;
  std::vector<std::shared_ptr<DevPack>> stopped_;
  std::shared_ptr<Client> defaultClient_;
};

// Refuses names that are not plain relative paths inside the pack.
bool safeName(std::string_view name);
// Unpacks a zip held in memory into dest, holding it to the index's files and digests.
Status unzip(std::string_view zip, const std::string& dest, const std::map<std::string, std::string>& files);
// "files, bytes, newest mtime in ns" of a folder; a fixed text for an empty or missing one.
std::string stamp(const std::string& dir);

// The process-wide store for a data directory, made once on first use.
struct StoreOptions {
  std::string dataDir;
  std::string appVersion;
  bool overrides = false;  // ZOREL_SKIN_INDEX / ZOREL_SKIN_KEY are read (never in a release build)
  std::vector<std::string> builtin;
};
std::shared_ptr<Store> newSkinStore(const StoreOptions& o);
// The process-wide store: made once, on the first call that gives options (concurrent first
// calls wait for the one construction); null while none was made and none are given.
std::shared_ptr<Store> skinStoreFor(const StoreOptions* o);
// Whether this build reads the development overrides.
bool OverridesAllowed();

}  // namespace zorel::skingallery
