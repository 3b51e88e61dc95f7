// Building the core's configuration from the settings, the routing model and the providers,
// and applying it to the core.
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "config/build.h"
#include "mihomo/answers.h"
#include "speed/targets.h"
#include "app/app.h"
#include "app/imported_routing.h"
#include "app/rulesets.h"
#include "app/takeover.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

int64_t Ms(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

std::map<std::string, std::string> mainURLs(const settings::Settings& s) { return speed::MainURLs(s); }

std::string applyNote(const Status& outcome, SteadyTime start, SteadyTime applied, Duration build, SteadyTime now,
                      const core::ApplyTiming& t) {
  // Only the stages that ran: a missing core or a failed build ran none of them.
  std::string stages = Sprintf("build %dms", Ms(build));
  bool reloaded = t.Reload > Duration::zero();
  if (t.Check > Duration::zero()) stages += Sprintf(", check %dms", Ms(t.Check));
  else if (reloaded) stages += ", check by the running core";
  if (t.Start > Duration::zero()) stages += Sprintf(", core start %dms", Ms(t.Start));
  else if (reloaded) stages += Sprintf(", reload %dms", Ms(t.Reload));
  if (outcome) stages += Sprintf(", after %dms", Ms(now - applied));
  return Sprintf("zorel: %s in %dms (%s)", outcome ? "config applied" : "config not applied", Ms(now - start), stages);
}

Result<std::string> App::buildConfig(const settings::Settings& s, const config::Overlay& overlay,
                                     std::optional<bool> ipv6Usable) {
  return buildConfigWith(s, overlay, importedFor(*this, s), ipv6Usable);
}

Result<std::string> App::buildConfigWith(const settings::Settings& s, const config::Overlay& overlay,
                                         std::shared_ptr<const imported::Imported> imp, std::optional<bool> ipv6Usable) {
  config::Input in;
  bool importedRouting = imp != nullptr;
  in.Imported = std::move(imp);
  for (const auto& p : providers_->List()) {
    if (!p.Enabled) continue;
    // A record whose id was edited into one that cannot name its file (`../x`) would make the
    // core refuse every configuration: it is left out here, stays in index.json, and the
    // snapshot shows it as an issue.
    if (!provider::ValidID(p.ID)) continue;
    config::ProviderRef ref;
    if (p.Chain) {
      // A composite goes in only while its landing and entry providers can carry it: its
      // landing node, dialing through its own entry group.
      if (auto synced = providers_->SyncLanding(p.ID); !synced.second)
        Logf("composite node %s: %s", p.ID, synced.second.error().message());
      if (!providers_->Problem(p.ID).empty()) continue;
      ref.Only = {p.Chain->Landing};
      ref.Via = config::EntryGroupName(p.ID);
      in.Entries.push_back(
          {p.ID, p.Chain->EntryFrom, providers_->EntryNodes(p.ID), p.Chain->Entry.empty()});
    }
    ref.ID = p.ID;
    ref.Path = providers_->Path(p.ID);
    if (p.Chain) {
      // Its one node is the landing node, hidden or not; it stands with its entry group.
      ref.Payload = providers_->Payload(p.ID);
      in.ProviderRefs.push_back(std::move(ref));
      continue;
    }
    ref.Hidden = p.Hidden;
    if (!(importedRouting && p.ID == s.ImportedRouting)) ref.Payload = providers_->Payload(p.ID);
    if (ref.Payload || providers_->OwnNodes(p.ID)) in.ProviderRefs.push_back(std::move(ref));
  }
  auto rs = routes();
  in.RouteGroups = *rs;
  auto [ranges, orders] = nodeLists(*rs);
  in.ScopedNodes = std::move(ranges);
  in.BackupOrder = std::move(orders);
  in.TunOn = svc_.takeover->tunOn(s);
  in.UserRules = routes::Active(*rs, s.Rules);
  in.Guard = svc_.takeover->guarding(s);
  in.GatewayOn = svc_.gateway->on(s);
  in.GatewayAddr = svc_.gateway->lanAddr(s);
  if (std::string lan = svc_.gateway->stunLAN(s); !lan.empty()) in.StunLAN = config::NetPrefix{lan};
  for (auto& [ip, route] : svc_.gateway->deviceRoutes(s)) in.DeviceRoutes.push_back({ip, route});
  in.GroupURLs = svc_.tests->mainURLs(s);
  in.ControllerFields = core_->ControllerFields();
  in.Options = svc_.takeover->coreOptions(s);
  in.IPv6Usable = ipv6Usable ? *ipv6Usable : svc_.dev->ipv6Usable();
  in.Mode = s.Mode;
  in.MixedPort = s.MixedPort;
  in.AllowLan = s.AllowLan;
  in.LogLevel = s.LogLevel;
  in.TestURL = s.TestURL;
  in.ProbePort = probePort_;
  in.Overlay = overlay;
  in.RuleSetRefs = ruleSetRefs(*this, s);
  return config::BuildConfig(std::move(in));
}

Status App::applyConfigKeep(bool keepIfSame, bool keepTests, const std::string* added) {
  // Applies run one at a time, each from the settings as they are when it begins. A change
  // stored while one ran (a mode switch the moment after start, say) is newer than what that
  // apply took: another apply follows from the current settings, so that the last word the
  // core hears is never an older one. The generation is read before the settings, so a change
  // landing between the two only costs a follow-up that finds nothing to do.
  std::lock_guard run(applyMu_);
  uint64_t gen = 0;
  Status outcome = applyOnce(keepIfSame, keepTests, added, &gen);
  for (int round = 0; round < kApplyFollowUps && settings_->Gen() != gen && !life_.Done(); round++) {
    Logf("zorel: the settings changed during the apply, applying them again");
    if (auto st = applyOnce(true, true, nullptr, &gen); !st) {
      Logf("core: %s", st.error().message());
      break;
    }
  }
  return outcome;
}

Status App::applyOnce(bool keepIfSame, bool keepTests, const std::string*, uint64_t* gen) {
  SteadyTime start = std::chrono::steady_clock::now();
  if (keepTests) svc_.tests->carryStart();
  dropImported(*this);
  *gen = settings_->Gen();
  settings::Settings s = settings_->Get();
  core_->SetExternalController(s.ExtController, s.ExtSecret);
  svc_.takeover->useTunCopy(s);
  if (s.IPv6 == core::kIPv6Auto) svc_.dev->findIPv6();
  // Read once: the loop's detection may change it on another thread while this apply runs,
  // and what is recorded as tried must be what the builds used, or the loop would take the
  // change as applied and never apply it.
  bool ipv6 = svc_.dev->ipv6Usable();

  // The developer networks' apply step: build with their overlay, and apply unless the core
  // already runs exactly this configuration. When the core refuses a configuration that
  // carries detected networks, the built-in scenarios alone are applied instead; what was
  // tried is recorded either way, so the loop does not try it again until it changes.
  Duration build{};
  bool loaded = false, handed = false;
  Status outcome = [&]() -> Status {
    config::Overlay overlay = svc_.dev->overlayFor(s);
    // Every build is timed, the ones after a refusal too: the note gives their sum.
    auto timedBuild = [&](const config::Overlay& o) {
      SteadyTime b0 = std::chrono::steady_clock::now();
      auto y = buildConfig(s, o, ipv6);
      build += std::chrono::steady_clock::now() - b0;
      return y;
    };
    auto yaml = timedBuild(overlay);
    if (!yaml) return Fail(yaml.error());
    if (keepIfSame && core_->Loaded(*yaml)) {
      loaded = true;
      svc_.dev->tried(overlay, false, ipv6);
      return Ok();
    }
    handed = true;
    Status st = core_->Apply(*yaml);
    // The TUN copy that did not start gives way to the bundled core, built for once more.
    if (!st && svc_.takeover->leaveTunCore(st.error())) {
      auto again = timedBuild(overlay);
      if (!again) return Fail(again.error());
      st = core_->Apply(*again);
    }
    bool fellBack = false;
    if (!st) {
      if (auto plain = svc_.dev->fallback(s)) {
        Logf("developer networks: the core refused what was detected: %s", st.error().message());
        auto y = timedBuild(*plain);
        if (y && core_->Apply(*y)) {
          st = Ok();
          fellBack = true;
        }
      }
    }
    svc_.dev->tried(overlay, fellBack, ipv6);
    return st;
  }();
  // The outcome line goes to the activity log, where the user watching it sees that a
  // configuration was taken or refused, and to the process log.
  auto say = [this](const std::string& line) {
    LogLine(line);
    svc_.monitor->note(line);
  };
  if (outcome && loaded) {
    say(Sprintf("zorel: config unchanged, the core keeps it (build %dms)", Ms(build)));
    svc_.gateway->sync(s);
    refresh();
    return Ok();
  }
  SteadyTime applied = std::chrono::steady_clock::now();
  // The core's timing belongs to this apply only when the core was given the configuration.
  core::ApplyTiming timing = handed ? core_->Timing() : core::ApplyTiming{};
  if (!outcome || !keepTests) svc_.tests->carryDrop();
  if (!outcome) {
    emit();
    say(applyNote(outcome, start, applied, build, std::chrono::steady_clock::now(), timing));
    return outcome;
  }
  if (s.Mode == "global") pointGlobal(*this);
  // One read of the core's groups serves the adoption, the policies and the refresh: with
  // tens of thousands of nodes the answer lists millions of group members.
  ProxyMap state;
  bool have = false;
  auto read = [&](const Context& ctx, mihomo::Client& c) -> Status {
    auto r = c.Proxies(ctx);
    if (!r) return Fail(r.error());
    state = std::move(*r);
    return Ok();
  };
  std::unique_lock whole(wholeReadMu_);
  bool readOk = coreCall(30s, read).has_value();
  whole.unlock();
  if (readOk) {
    have = true;
    // The apply's own adoption is no change newer than the settings it was built from:
    // when it is the one change since then, no other apply has to follow.
    uint64_t before = settings_->Gen();
    if (adoptSelections(state) && before == *gen && settings_->Gen() == before + 1) *gen = before + 1;
  }
  if (auto st = followPolicies(have ? &state : nullptr); !st) Logf("core: %s", st.error().message());
  {
    std::lock_guard lock(mu_);
    nodesAt_ = SteadyTime{};
  }
  svc_.tests->forgetTested();
  svc_.gateway->sync(s);
  svc_.dev->applied();
  refresh(have ? &state : nullptr);
  say(applyNote(outcome, start, applied, build, std::chrono::steady_clock::now(), timing));
  return Ok();
}

}  // namespace zorel::app
