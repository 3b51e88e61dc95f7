/*
 * Keeps one process-wide table of skin packs behind a reader-writer lock: the built-ins in order,
 * the registered packs by id, and the change listeners. Loading and checking finish before the
 * exclusive lock is taken, so it covers only a swap or a map change, and listeners run after it is
 * released. Lookups prefer the registered map, so a registered pack hides a built-in with its id,
 * and unregistering it brings the built-in back.
 */
#include "skin/registry.h"

#include <map>
#include <shared_mutex>

#include "skin/check.h"

namespace zorel::skin {

namespace {

struct State {
  std::shared_mutex mu;
  std::vector<PackPtr> builtins;
  std::map<std::string, PackPtr> registered;
  std::vector<std::function<void()>> listeners;
};

State& S() {
  static State s;
  return s;
}

// Calls a copy of the list with no lock held, because mu is not recursive and a listener may well
// call Get, All or OnChange. A listener added during a round is first called in the next one.
void Notify() {
  std::vector<std::function<void()>> copy;
  {
    std::shared_lock lk(S().mu);
    copy = S().listeners;
  }
  for (auto& fn : copy) fn();
}

}  // namespace

Status SetBuiltin(std::shared_ptr<FileSystem> fs, const std::vector<std::string>& ids) {
  std::vector<PackPtr> loaded;
  std::string errs;
  for (const auto& id : ids) {
    auto p = load(SubFS(fs, id), id);
    if (!p) {
      if (!errs.empty()) errs += "\n";
      errs += id + ": " + p.error().message();
      continue;
    }
    std::const_pointer_cast<Pack>(*p)->Builtin = true;
    loaded.push_back(*p);
  }
  {
    std::unique_lock lk(S().mu);
    S().builtins = std::move(loaded);
  }
  Notify();
  if (!errs.empty()) return Fail(errs);
  return Ok();
}

Result<PackPtr> Register(const std::string& dir, bool heldToFolder) {
  auto p = LoadDir(dir);
  if (!p) return p;
  std::string lines;
  for (const auto& f : Check(**p, heldToFolder)) {
    if (f.Warn) continue;
    if (!lines.empty()) lines += "\n";
    lines += f.Path + ": " + f.Msg;
  }
  if (!lines.empty()) return Fail((*p)->ID + ":\n" + lines);
  {
    std::unique_lock lk(S().mu);
    S().registered[(*p)->ID] = *p;
  }
  Notify();
  return p;
}

void Unregister(const std::string& id) {
  bool removed;
  {
    std::unique_lock lk(S().mu);
    removed = S().registered.erase(id) > 0;
  }
  if (removed) Notify();
}

PackPtr Get(const std::string& id) {
  std::shared_lock lk(S().mu);
  if (auto it = S().registered.find(id); it != S().registered.end()) return it->second;
  for (const auto& p : S().builtins) {
    if (p->ID == id) return p;
  }
  return nullptr;
}

std::vector<PackPtr> All() {
  std::shared_lock lk(S().mu);
  std::vector<PackPtr> out;
  std::map<std::string, bool> builtinIDs;
  for (const auto& p : S().builtins) {
    builtinIDs[p->ID] = true;
    auto it = S().registered.find(p->ID);
    // A replaced built-in keeps its place in the order; registered packs with other ids follow,
    // sorted by id.
    out.push_back(it != S().registered.end() ? it->second : p);
  }
  for (const auto& [id, p] : S().registered) {
    if (!builtinIDs.count(id)) out.push_back(p);
  }
  return out;
}

void OnChange(std::function<void()> fn) {
  std::unique_lock lk(S().mu);
  S().listeners.push_back(std::move(fn));
}

void ResetRegistryForTest() {
  std::unique_lock lk(S().mu);
  S().builtins.clear();
  S().registered.clear();
  S().listeners.clear();
}

}  // namespace zorel::skin
