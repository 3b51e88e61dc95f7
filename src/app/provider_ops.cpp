/*
 * Carries out changes to the user's providers: adding, editing, updating, reloading, hiding nodes
 * and deleting. The usual path takes a busy key, changes the provider store, applies the
 * configuration and, where nodes may be new, starts a health check in the background that outlives
 * the key. When the core refuses the configuration, an added provider is removed and an edited
 * chain is put back, while an update or reload keeps its new content and returns the error. Errors
 * of subscription downloads are masked before they are returned or logged.
 */
#include "app/provider_ops.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/app.h"
#include "app/agent_hosts.h"
#include "app/imported_routing.h"
#include "app/operations.h"
#include "base/format.h"
#include "base/log.h"
#include "base/redact.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "provider/download.h"
#include "routes/services.h"

namespace zorel::app {

using i18n::T;

namespace {

// An error with every link of the providers' sources masked: a subscription's link carries
// the user's token and must reach no message, log line or tool answer.
Error Masked(App& a, const Error& e, const std::string& extra = {}) {
  std::string msg = e.message();
  // The extra link covers one the store may not hold, such as the link of an add that failed.
  if (!extra.empty()) msg = RedactIn(msg, extra);
  for (const auto& p : a.providers().List())
    if (p.Kind == provider::kSubscription && !p.Source.empty()) msg = RedactIn(msg, p.Source);
  // Rebuilding an error keeps just its message, sys and kind, so one that needed no masking is
  // returned whole.
  if (msg == e.message()) return e;
  return Error(msg, e.sys(), e.kind());
}

Status MaskedStatus(App& a, Status st, const std::string& extra = {}) {
  if (st) return st;
  return Fail(Masked(a, st.error(), extra));
}

std::optional<ProviderView> ViewOf(App& a, const std::string& id) {
  auto list = a.providers().List();
  for (const auto& p : list)
    if (p.ID == id) {
      ProviderView v = providerView(p, a.providers(), std::chrono::system_clock::now());
      // The count is replaced only when the current node map has an entry for this provider;
      // otherwise the one from providerView stands.
      auto nodes = a.provNodesNow();
      if (auto it = nodes->find(id); it != nodes->end()) v.Nodes = static_cast<int64_t>(it->second.size());
      v.Routing = ToJson(providerRouting(a, p));
      // The core's load errors are asked for only while it runs.
      if (a.core().Status().state == core::kRunning) noteCoreLoadError(v, p, a.core().ProviderErrors());
      return v;
    }
  return std::nullopt;
}

Status NoSuch(const std::string& id) { return Fail(Sprintf(T("没有这个 Provider: %s", "No such Provider: %s"), id)); }

}  // namespace

// The provider is already in the store and the caller holds the "add" key. If the core refuses the
// configuration, the record is deleted and the configuration applied again without it, and the
// first error is the one reported. The view returned is empty if the provider disappeared in the
// meantime.
Result<ProviderView> afterProviderAdded(App& a, const provider::Provider& p) {
  if (auto st = a.applyConfigAdding(p.ID); !st) {
    (void)a.providers().Delete(p.ID);
    (void)a.applyConfig();
    return Fail(providerNotAdded(st.error()));
  }
  healthCheck(a, p.ID);
  return ViewOf(a, p.ID).value_or(ProviderView{});
}

Error maskedLinks(App& a, const Error& e, const std::string& extra) { return Masked(a, e, extra); }

Result<ProviderView> addProvider(App& a, const Context& ctx, const std::string& link) {
  return addProviderVia(a, ctx, link, a.httpClient());
}

Result<ProviderView> addProviderVia(App& a, const Context& ctx, const std::string& link,
                                    std::shared_ptr<provider::HttpClient> http) {
  // Each way of adding, by link, file or composite, takes this same key.
  auto busy = BusyKey::Take(a, "add");
  if (!busy) return Fail(busy.error());
  auto p = a.providers().Add(ctx, *http, link);
  if (!p) return Fail(Masked(a, p.error(), link));
  return afterProviderAdded(a, *p);
}

Result<ProviderView> addComposite(App& a, const std::string& landing, const std::string& landingFrom,
                                  const std::string& entryFrom, const std::string& entry,
                                  const std::string& landingText) {
  auto busy = BusyKey::Take(a, "add");
  if (!busy) return Fail(busy.error());
  auto p = a.providers().AddComposite(landing, landingFrom, entryFrom, entry, landingText);
  if (!p) return Fail(p.error());
  return afterProviderAdded(a, *p);
}

Status editComposite(App& a, const std::string& id, const std::string& landingText, const std::string& landing,
                     const std::string& landingFrom, const std::string& entryFrom, const std::string& entry) {
  auto busy = BusyKey::Take(a, "provider:" + id);
  if (!busy) return Fail(busy.error());
  auto rec = a.providers().Get(id);
  if (!rec || !rec->Chain) return Fail(Sprintf(T("没有这个复合节点: %s", "No such composite node: %s"), id));
  // The old chain and its text are copied before SetChain replaces them, since the way back after
  // a refused configuration needs both.
  provider::Chain kept = *rec->Chain;
  auto keptFile = a.providers().Content(id);
  std::string keptText = keptFile ? *keptFile : std::string();
  if (auto r = a.providers().SetChain(id, landingText, landing, landingFrom, entryFrom, entry); !r.ok())
    return r.status;
  // On refusal the old chain is set again and applied. The kept text is passed only if LandingFrom
  // was empty, that is, if the landing node was given as text; otherwise the text stays empty and
  // the old reference is used. Failures of this way back are dropped, so the caller sees why the
  // core refused.
  if (auto st = a.applyConfig(); !st) {
    (void)a.providers().SetChain(id, kept.LandingFrom.empty() ? keptText : std::string(), kept.Landing,
                                 kept.LandingFrom, kept.EntryFrom, kept.Entry);
    (void)a.applyConfig();
    return Fail(Errorf(T("没有改：内核不接受改过的配置。%w", "Not changed: the core refuses the changed config. %w"), st.error()));
  }
  healthCheck(a, id);
  return Ok();
}

namespace {

// The file dialog for a provider's file; an empty path when cancelled.
Result<std::string> chooseFile(App& a, const std::string& title) {
  return a.frontend().openFile(title, std::string(T("Clash 配置或节点列表", "Clash config or node list")),
                               {"yaml", "yml", "txt", "conf"});
}

std::string fileOf(const std::string& name) { return Sprintf(T("选择「%s」的文件", "Choose the file of %s"), name); }

}  // namespace

Result<std::optional<ProviderView>> addProviderFile(App& a, const Context& ctx) {
  (void)ctx;
  auto path = chooseFile(a, std::string(T("添加 Provider", "Add Provider")));
  if (!path) return Fail(path.error());
  // A cancelled dialog is a success without a view, which callers must tell apart from an added
  // provider.
  if (path->empty()) return std::optional<ProviderView>{};
  // The key is taken after the dialog, so a dialog left open doesn't hold it.
  auto busy = BusyKey::Take(a, "add");
  if (!busy) return Fail(busy.error());
  // The work is bound to the app's lifetime and not to the caller's context, which this function
  // ignores.
  auto p = a.providers().AddFile(a.lifetime(), *path);
  if (!p) return Fail(p.error());
  auto v = afterProviderAdded(a, *p);
  if (!v) return Fail(v.error());
  return std::optional<ProviderView>(std::move(*v));
}

Status addProviderFileAs(App& a, const Context& ctx, const std::string& name) {
  (void)ctx;
  auto path = chooseFile(a, fileOf(name));
  if (!path) return Fail(path.error());
  if (path->empty()) return Ok();
  return addFileAs(a, *path, name);
}

Status reloadProvider(App& a, const Context& ctx, const std::string& id) {
  (void)ctx;
  auto p = a.providers().Get(id);
  if (!p) return NoSuch(id);
  // A provider with a recorded Source is reloaded without asking, by an empty path; only one
  // without a Source opens the dialog.
  if (!p->Source.empty()) return reloadFile(a, id, "");
  auto path = chooseFile(a, fileOf(p->Name));
  if (!path) return Fail(path.error());
  if (path->empty()) return Ok();
  return reloadFile(a, id, *path);
}

Status testProviderOn(App& a, const Context& ctx, const std::string& providerID, const std::string& routeID) {
  return a.services().tests->testProviderOn(ctx, providerID, routeID);
}

void stopProviderTest(App& a, const std::string& providerID) { a.services().tests->stopProviderTest(providerID); }

Status addFileAs(App& a, const std::string& path, const std::string& name) {
  auto busy = BusyKey::Take(a, "add");
  if (!busy) return Fail(busy.error());
  auto p = a.providers().AddFile(a.lifetime(), path);
  if (!p) return Fail(p.error());
  // The rename comes before the first apply, so the configuration is applied once, under the final
  // name. If it fails, deleting the record is enough, because nothing has been applied yet.
  if (auto r = a.providers().Rename(p->ID, name); !r.ok()) {
    (void)a.providers().Delete(p->ID);
    return r.status;
  }
  // Read again because p still carries the name from before the rename.
  auto rec = a.providers().Get(p->ID);
  auto v = afterProviderAdded(a, rec.value_or(*p));
  if (!v) return Fail(v.error());
  return Ok();
}

Status reloadFile(App& a, const std::string& id, const std::string& path) {
  if (!a.providers().Get(id)) return NoSuch(id);
  auto busy = BusyKey::Take(a, "provider:" + id);
  if (!busy) return Fail(busy.error());
  // A failed reload emits but applies nothing and starts no health check.
  if (auto r = a.providers().Reload(id, path); !r.ok()) {
    a.emit();
    return r.status;
  }
  // The status is held back until the check has been started, so the nodes are tested even when
  // the apply failed. The reloaded content stays in the store in both cases.
  Status st = a.applyConfig();
  healthCheck(a, id);
  return st;
}

void healthCheck(App& a, const std::string& id) {
  // Runs in the background, so the caller returns at once; the id is captured by value because the
  // caller's string may be gone by then. The order matters: the sweep tests the nodes, then they
  // are read again and refreshed, and exits are located last. A shutdown during the sweep skips
  // the rest.
  a.go([&a, id] {
    Context ctx = Context::WithCancel(a.lifetime());
    a.services().tests->sweepNow(ctx, {id});
    if (ctx.Done()) return;
    a.readNodesNext();
    a.refresh();
    a.services().tests->locateExits(false);
  });
}

Status updateProvider(App& a, const Context& ctx, const std::string& id) {
  auto busy = BusyKey::Take(a, "provider:" + id);
  if (!busy) return Fail(busy.error());
  auto http = a.httpClient();
  auto r = a.providers().UpdateChanged(ctx, *http, id);
  if (!r.ok()) {
    a.emit();
    return MaskedStatus(a, r.status);
  }
  // Applied whether or not the download changed anything, unlike the automatic update, which looks
  // at r.changed first.
  Status st = a.applyConfig();
  healthCheck(a, id);
  return MaskedStatus(a, st);
}

Status setProviderSource(App& a, const Context& ctx, const std::string& id, const std::string& link) {
  auto busy = BusyKey::Take(a, "provider:" + id);
  if (!busy) return Fail(busy.error());
  auto http = a.httpClient();
  // The new link is masked explicitly, since after a failure the store may still hold the old one.
  if (auto r = a.providers().SetSource(ctx, *http, id, link); !r.ok()) return MaskedStatus(a, r.status, link);
  Status st = a.applyConfig();
  healthCheck(a, id);
  return MaskedStatus(a, st, link);
}

Status updateAll(App& a, const Context& ctx) {
  auto busy = BusyKey::Take(a, "providers");
  if (!busy) return Fail(busy.error());
  auto http = a.httpClient();
  std::vector<std::string> failures;
  // Files and disabled subscriptions are skipped. One failed download doesn't stop the others: its
  // line, "name: message", is collected, and a single apply at the end covers those that
  // succeeded. With two failures the caller gets two lines, plus a third if the apply fails too.
  for (const auto& p : a.providers().List()) {
    if (p.Kind != provider::kSubscription || !p.Enabled) continue;
    auto r = a.providers().UpdateChanged(ctx, *http, p.ID);
    if (!r.ok()) failures.push_back(Sprintf("%s: %s", p.Name, Masked(a, r.status.error()).message()));
  }
  if (auto st = a.applyConfig(); !st) failures.push_back(Masked(a, st.error()).message());
  if (failures.empty()) return Ok();
  return Fail(Join(failures, "\n"));
}

bool autoUpdateProviders(App& a, SysTime now) {
  auto due = a.providers().Due(now);
  if (due.empty()) return false;
  auto http = a.httpClient();
  bool changed = false;
  for (const auto& id : due) {
    // On shutdown no further download starts, and the function returns before the apply.
    if (a.lifetime().Done()) return changed;
    auto r = a.providers().UpdateChanged(a.lifetime(), *http, id);
    // Failures are only logged, and the loop goes on to the next provider.
    if (!r.ok()) Logf("auto update: %s", Masked(a, r.status.error()).message());
    changed = changed || r.changed;
  }
  // One apply serves any number of changed providers; a run without changes spares the core and
  // just emits. The result tells whether content changed, not whether the apply succeeded.
  if (changed) {
    if (auto st = a.applyConfig(); !st) Logf("auto update: %s", Masked(a, st.error()).message());
  } else {
    a.emit();
  }
  return changed;
}

Status setProviderEnabled(App& a, const std::string& id, bool on) {
  auto busy = BusyKey::Take(a, "provider:" + id);
  if (!busy) return Fail(busy.error());
  if (auto r = a.providers().SetEnabled(id, on); !r.ok()) return r.status;
  return a.applyConfig();
}

Status renameProvider(App& a, const std::string& id, const std::string& name) {
  auto r = a.providers().Rename(id, name);
  // A rename needs an apply only for a file provider while some imported routing is set; in other
  // cases, a failed rename included, emitting is enough.
  if (r.ok() && r.record.Kind == provider::kFile && !a.settings().Get().ImportedRouting.empty()) return a.applyConfig();
  a.emit();
  return r.status;
}

Status moveProvider(App& a, const std::string& id, const std::string& target) {
  auto moved = a.providers().Move(id, target);
  if (!moved) return Fail(moved.error());
  // False means that nothing moved, so the configuration needn't be applied.
  if (!*moved) return Ok();
  return a.applyConfig();
}

Status setAutoUpdate(App& a, const std::string& id, int64_t minutes) {
  auto r = a.providers().SetAutoUpdateMinutes(id, minutes);
  // Emits without an apply, on failure as well.
  a.emit();
  return r.status;
}

Status deleteProvider(App& a, const std::string& id) {
  auto busy = BusyKey::Take(a, "provider:" + id);
  if (!busy) return Fail(busy.error());
  if (auto st = a.providers().Delete(id); !st) return st;
  // The setting is cleared in the store alone: the full settings path would apply once for it
  // and the apply below once more, and would put the id of the provider just deleted back when
  // the core refused.
  if (a.settings().Get().ImportedRouting == id) {
    auto saved = a.settings().Update([&](settings::Settings& s) {
      // Compared again inside the update because the setting may have changed since the check
      // above; another provider's id must not be cleared.
      if (s.ImportedRouting == id) s.ImportedRouting.clear();
    });
    if (!saved) return Fail(saved.error());
  }
  return a.applyConfig();
}

// Finds the route groups whose policy names the node: as the fixed choice, in the order, or in the
// node list. With ExceptNodes set, that list names the nodes to leave out, so being in it doesn't
// count as picking.
std::vector<std::string> pickedBy(App& a, const std::string& name) {
  std::vector<std::string> out;
  auto list = a.routes();
  for (const auto& r : *list) {
    const auto& p = r.Policy;
    bool names = p.Fixed == name || std::find(p.Order.begin(), p.Order.end(), name) != p.Order.end() ||
                 (!p.ExceptNodes && std::find(p.Nodes.begin(), p.Nodes.end(), name) != p.Nodes.end());
    if (names) out.push_back(routes::Title(r));
  }
  return out;
}

Result<NodesHidden> changeHidden(App& a, const std::vector<std::string>& names, bool hide) {
  // Split every name first: one without a provider mark changes nothing at all.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> own;
  for (const auto& name : names) {
    // The last mark is the one that counts, so a node whose own name contains the mark keeps it:
    // with M as the mark, "aMbMp1" is node "aMb" of provider "p1".
    auto mark = name.rfind(config::kNodeMark);
    if (mark == std::string::npos)
      return Fail(Sprintf(T("「%s」不是来自 Provider 的节点", "%s is no Provider's node"), name));
    std::string id = name.substr(mark + config::kNodeMark.size());
    // Each provider id is listed once, in the order first seen, so its key is taken once however
    // many of its nodes are named.
    if (!own.count(id)) order.push_back(id);
    own[id].push_back(name.substr(0, mark));
  }
  if (names.empty()) return NodesHidden{};
  // All the keys are held before the first node changes. If one is refused, returning releases
  // those already taken and nothing has been altered.
  std::vector<std::unique_ptr<BusyKey>> busy;
  for (const auto& id : order) {
    auto b = BusyKey::Take(a, "provider:" + id);
    if (!b) return Fail(b.error());
    busy.push_back(std::move(*b));
  }
  for (const auto& id : order)
    for (const auto& n : own[id])
      if (auto r = a.providers().Hide(id, n, hide); !r.ok()) {
        // Nodes handled before the failure stay changed, so dropImported is needed on this path
        // too; the configuration is not applied.
        dropImported(a);
        return Fail(r.status.error());
      }
  dropImported(a);
  NodesHidden out;
  // Only hiding reports the groups affected. A group that names several of the nodes is listed
  // once, at its first appearance.
  if (hide) {
    std::set<std::string> seen;
    for (const auto& name : names)
      for (auto& t : pickedBy(a, name))
        if (seen.insert(t).second) out.pickedBy.push_back(t);
  }
  // A refused configuration doesn't turn the result into an error: the nodes are already changed
  // in the store, so the status travels beside the list of groups and the caller must look at it.
  out.applied = a.applyConfig();
  return out;
}

Result<NodesHidden> hideNodes(App& a, const std::vector<std::string>& names, bool hide) {
  return changeHidden(a, names, hide);
}

Result<NodesHidden> hideNode(App& a, const std::string& name, bool hide) {
  return hideNodes(a, {name}, hide);
}

}  // namespace zorel::app
