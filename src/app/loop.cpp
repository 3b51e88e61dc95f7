// The main loop, the state refresh and the reaction to the core's status.
#include <ctime>

#include "app/app.h"
#include "app/imported_routing.h"
#include "app/provider_ops.h"
#include "app/rulesets.h"
#include "app/startup.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "config/input.h"
#include "mihomo/answers.h"
#include "platform/memory.h"
#include "provider/download.h"
#include "provider/usage.h"
#include "speed/results.h"

namespace zorel::app {

using namespace std::chrono_literals;

uint64_t nodeSig(const mihomo::ProxyMap& proxies) { return mihomo::MembersSignature(proxies); }

SysTime nextStale(const mihomo::ProxyMap& proxies, const std::map<std::string, std::string>& urls,
                  Duration maxAge, SysTime now) {
  SysTime due = SysTime::max();
  for (const auto& [name, p] : proxies) {
    if (p.extra.empty()) continue;
    for (const auto& [id, url] : urls) {
      auto e = p.extra.find(url);
      if (e == p.extra.end() || e->second.history.empty()) continue;
      SysTime at = e->second.history.back().time;
      if (at == SysTime{}) continue;
      // Stale once it is more than maxAge old.
      SysTime stale = at + maxAge + std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(1));
      if (stale > now && stale < due) due = stale;
    }
  }
  return due;
}

Duration readLimit(size_t lastBytes, bool ranOut) {
  return lastBytes >= kSmallRead || ranOut ? kLargeReadLimit : kReadLimit;
}

namespace {
// More nodes tested since the last read than this: their results surely changed the answer,
// so it is decoded at once rather than hashed first.
constexpr size_t kSingleReads = 64;

// Whether a read of the core's proxies holds what the state holds, record by record and
// field by field (every field of the record: one added there is compared here too). Most often
// true after the results of a few tests were read node by node: the whole read that follows
// brings the same results again, and needs no new snapshot of every node.
bool sameRecords(const mihomo::ProxyMap& a, const mihomo::ProxyMap& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    const mihomo::Proxy &p = x.second, &q = y.second;
    return x.first == y.first && p.name == q.name && p.type == q.type && p.now == q.now && p.udp == q.udp &&
           p.alive == q.alive && p.hidden == q.hidden && p.icon == q.icon && p.dialerProxy == q.dialerProxy &&
           p.history == q.history && p.extra == q.extra && p.all == q.all;
  });
}
}  // namespace

void App::watched() { watchedAt_.store(static_cast<int64_t>(std::time(nullptr))); }

bool App::isWatched() {
  if (fe_->windowShown() || winShown_.load()) return true;
  if (fe_->hasUI() && fe_->panelOpen()) return true;
  return static_cast<int64_t>(std::time(nullptr)) - watchedAt_.load() < 5;
}

Duration App::pollEvery() {
  if (isWatched()) return 1s;
  settings::Settings s = settings_->Get();
  if (kMobile || !s.TraySpeed) return 5s;
  if (!s.Paused && (s.SystemProxy || s.Tun)) return 2s;
  Tick last = tick();
  if (last.Active > 0 || last.Down > 0 || last.Up > 0) return 2s;
  return 5s;
}

void App::loop() {
  // A failed write of the system proxy is tried again by the developer-network loop's pass
  // (syncBypass), once every 20 s: its schedule counts passes, so no second caller here.
  // What was read from the providers' files for an add or a build is kept this long unused.
  const Duration slow = 10min, providersEvery = 60s, readIdle = 15s;
  refresh();
  SteadyTime now = std::chrono::steady_clock::now();
  SteadyTime lastRefresh = now;
  SteadyTime nextRefresh = now + refreshEvery_, nextProviders = now + providersEvery, nextSlow = now + slow;
  while (true) {
    SteadyTime next = std::min({nextRefresh, nextProviders, nextSlow});
    auto wait = next - std::chrono::steady_clock::now();
    if (life_.WaitFor(std::max<Duration>(wait, Duration::zero()))) return;
    if (isQuitting()) return;
    now = std::chrono::steady_clock::now();
    if (now >= nextSlow) {
      nextSlow = now + slow;
      autoUpdateRuleSets(*this);
      svc_.tests->locateExits(false);
    }
    if (now >= nextProviders) {
      nextProviders = now + providersEvery;
      autoUpdateProviders(std::chrono::system_clock::now());
      // The providers' words that go by the clock alone (a subscription about to expire, the
      // days it has left) are shown anew when they change, with no read to bring them.
      std::string words = providersTimeWords(std::chrono::system_clock::now());
      if (words != timeWords_) {
        if (!timeWords_.empty() || !words.empty()) emit();
        timeWords_ = std::move(words);
      }
    }
    if (now >= nextRefresh) {
      nextRefresh = now + refreshEvery_;
      provider::forgetLastRead(now, readIdle);
      providers_->forgetIdleLists(now, providersEvery);
      if (away_.load() && now - lastRefresh < 30s) continue;
      lastRefresh = now;
      refresh(nullptr, true);
    }
  }
}

std::string App::providersTimeWords(SysTime now) {
  std::string out;
  for (const auto& p : providers_->List()) {
    if (!p.Usage) continue;
    out += p.ID;
    out += ':';
    out += provider::Warn(p.Usage, now);
    out += ':';
    out += std::to_string(p.Usage->Expire > 0 ? provider::DaysLeft(*p.Usage, now) : 0);
    out += ';';
  }
  return out;
}

void App::autoUpdateProviders(SysTime now) { (void)app::autoUpdateProviders(*this, now); }

void App::refresh(ProxyMap* given, bool periodic) {
  // What a refresh keeps is everyone's: it speaks the instance's language, also when a
  // command answered in its caller's language runs it.
  i18n::Own own;
  svc_.gateway->probeSoon();
  svc_.takeover->probeTunUp();
  svc_.takeover->probeTunDNS();

  settings::Settings s = settings_->Get();
  core::Status cs = core_->Status();
  if (cs.state == core::kRunning || cs.state == core::kError) {
    bool fell = svc_.takeover->lockFallback(s, cs);
    if (lockFell_.exchange(fell) != fell) svc_.proxy->apply(s, {});
  }
  bool sysMoved = false;  // the system proxy's state changed
  if (svc_.proxy->wanted(s)) {
    if (auto st = svc_.proxy->check(s.MixedPort)) {
      std::lock_guard lock(mu_);
      sysMoved = st->on != sys_.on || st->host != sys_.host || st->port != sys_.port || st->ours != sys_.ours;
      sys_ = *st;
      if (st->ours) {
        proxyErr_.clear();
        proxyAdmin_ = false;
      }
    }
  }

  auto client = core_->Client();
  SteadyTime readStart = std::chrono::steady_clock::now();
  bool read = false, asked = false, rebuilt = false;
  bool news = false;  // the read stored records other than those it replaced
  bool unchanged = false;  // a whole read found the answer as it was
  bool decoded = false;    // a whole read decoded the answer (and left that decoding free)
  std::vector<std::string> tested;  // nodes tested since the last read, read again should this read fail
  Duration limit = kReadLimit;
  if (!client) given = nullptr;
  if (given) {
    read = true;
    std::lock_guard lock(mu_);
    limit = readLimit(readBytes_, readRanOut_);
  } else if (client) {
    // Every refresh reads the core's proxies, whoever watches and whatever the answer's size:
    // the core moves its automatic and backup groups by itself, and an answer that is the last
    // one again is only hashed as it arrives.
    read = true;
    std::lock_guard lock(mu_);
    // a new configuration, the core's start or many finished tests ask for a decoded read
    asked = nodesAt_ == SteadyTime{} || resultsDue_.size() > kSingleReads;
    limit = readLimit(readBytes_, readRanOut_);
    tested.assign(resultsDue_.begin(), resultsDue_.end());
    resultsDue_.clear();  // the read brings their results too
  }
  bool ranOut = false;  // a read of this refresh ran out of time
  // The providers' nodes were due and read (changed or not): the measured results are
  // carried over, once the reads are done.
  bool measure = false;
  // One whole read at a time: a refresh that finds another under way waits for it, and takes
  // its outcome as its own when it began after this refresh did (the results of the tests
  // this refresh was to read came with it).
  std::unique_lock<std::mutex> whole;
  if (read && !given) {
    whole = std::unique_lock(wholeReadMu_);
    std::lock_guard lock(mu_);
    if (readFrom_ >= readStart) {
      read = false;
      tested.clear();
    }
  }
  if (read) {
    Context ctx = Context::WithTimeout(life_, limit);
    Result<ProxyMap> proxies = Fail("");
    bool same = false;  // the answer is the last one again
    size_t hash = 0;
    // The providers' answer, hashed as it arrives and not kept: its hash, none when the read
    // failed.
    auto hashProviders = [&]() -> std::optional<uint64_t> {
      mihomo::StreamHash hasher;
      auto st = (*client)->Read(ctx, "/providers/proxies", [&](std::string_view piece) {
        hasher.Add(piece);
        return Ok();
      });
      if (!st) {
        if (ctx.Done() && !life_.Done()) ranOut = true;
        return std::nullopt;
      }
      return hasher.Value();
    };
    bool provChanged = false;  // an age's re-read of the providers found their answer changed
    bool provChecked = false;  // it found the answer as it was
    if (given) {
      proxies = std::move(*given);
    } else {
      // Whether an answer equal to the last one leaves the state as it is.
      bool keep = false;
      size_t lastHash = 0;
      std::shared_ptr<const mihomo::KnownLists> lastLists;
      bool provAged = false;  // the providers' nodes were read longer ago than their period
      uint64_t lastProvHash = 0;
      {
        std::lock_guard lock(mu_);
        keep = !asked && !providersOnly_ && impWaiting_.subs.empty() && impWaiting_.sets.empty();
        lastHash = readHash_;
        lastLists = readLists_;
        provAged = nodesAt_ != SteadyTime{} && std::chrono::steady_clock::now() - nodesAt_ > nodesEvery_;
        lastProvHash = provHash_;
      }
      // The answer (megabytes with many nodes) is most often the last one again: it is hashed
      // first, as it arrives, and decoded only when it changed, in a second read. Nothing of it
      // is held: a buffer of the whole answer, made anew at every read, cost more than the read
      // itself (its fresh pages faulted in, copied as it grew, handed back when dropped), and
      // more than a second read when the answer did change.
      if (keep && lastHash != 0) {
        mihomo::StreamHash hasher;
        auto st = (*client)->Read(ctx, "/proxies", [&](std::string_view piece) {
          hasher.Add(piece);
          return Ok();
        });
        if (!st && ctx.Done() && !life_.Done()) ranOut = true;
        if (st && hasher.Value() == lastHash) {
          same = true;
          hash = lastHash;
          std::lock_guard lock(mu_);
          readBytes_ = hasher.size();
        }
        // The providers' nodes are due by their age: their answer too is most often the last
        // one again, and only hashed. A changed one is decoded with the proxies, read again.
        if (same && provAged) {
          if (auto h = hashProviders(); h && *h == lastProvHash) {
            provChecked = true;
          } else if (h) {
            same = false;
            provChanged = true;
          }
        }
      }
      if (!same) {
        // Hashed and decoded as it arrives: the answer is never held whole, and what an
        // unchanged answer decoded to is dropped. A group's member list that reads as it did
        // last time is taken from that read, not read again name by name.
        mihomo::StreamHash hasher;
        mihomo::ProxiesReader reader(lastLists);
        auto st = (*client)->Read(ctx, "/proxies", [&](std::string_view piece) {
          hasher.Add(piece);
          return reader.Feed(piece);
        });
        if (!st && ctx.Done() && !life_.Done()) ranOut = true;
        if (st) {
          hash = hasher.Value();
          decoded = true;
          std::lock_guard lock(mu_);
          readBytes_ = hasher.size();
          readLists_ = reader.Lists();
          same = !asked && !provChanged && hash == readHash_ && !providersOnly_ && impWaiting_.subs.empty() &&
                 impWaiting_.sets.empty();
        }
        if (!st) proxies = std::unexpected(st.error());
        else if (!same) proxies = reader.Finish();
      }
    }
    if (!same && !proxies) {
      // Read again next time what the tests left.
      std::lock_guard lock(mu_);
      resultsDue_.insert(tested.begin(), tested.end());
    } else if (same) {
      // Nothing changed at the core since the last read: the state stands as it is.
      std::lock_guard lock(mu_);
      readFrom_ = readStart;
      if (provChecked) nodesAt_ = std::chrono::steady_clock::now();
      measure = provChecked;
      unchanged = true;
    } else if (proxies) {
      uint64_t sig = nodeSig(*proxies);
      bool due;
      bool hashFirst;  // an answer of the providers that is the last one again is only hashed
      uint64_t lastProvHash = 0;
      std::shared_ptr<const ProviderRows> provNodes;
      std::shared_ptr<const NodeHomes> nodeHome;
      std::shared_ptr<const mihomo::ProxyMap> before;
      ImportedWaiting waiting;
      {
        std::lock_guard lock(mu_);
        // The providers' lists are read again when the node lists changed, after a new
        // configuration, and when the last read is older than their period. Read for their
        // age alone, the answer is hashed first and decoded only when it changed; not so while
        // an imported configuration waits for its subscriptions or rule sets, which are read
        // anew each time.
        bool fresh = sig != nodesSig_ || nodesAt_ == SteadyTime{} || provChanged;
        due = fresh || std::chrono::steady_clock::now() - nodesAt_ > nodesEvery_;
        hashFirst = due && !fresh && impWaiting_.subs.empty() && impWaiting_.sets.empty();
        lastProvHash = provHash_;
        provNodes = provNodes_;
        nodeHome = nodeHome_;
        before = proxies_;
        waiting = impWaiting_;
      }
      // Each node is kept once, in the map of the core's proxies, which lists the providers'
      // nodes too; a node the providers answer lists and that map lacks is added to it.
      auto merged = std::make_shared<mihomo::ProxyMap>(std::move(*proxies));
      bool ok = true, missing = false;
      uint64_t provHash = 0;  // of the providers' answer decoded
      if (hashFirst) {
        if (auto h = hashProviders(); !h) {
          ok = false;
        } else if (*h == lastProvHash) {
          due = false;  // the lists stand as they are
          provChecked = true;
        }
      }
      if (ok && due) {
        // Of a node the core's proxies list, only the name is read here: the providers answer
        // repeats every node's record, and only those that map lacks are wanted. The answer is
        // hashed as it is decoded, so that the next read for its age alone can tell it again.
        mihomo::StreamHash provHasher;
        mihomo::ProvidersReader provReader([&](std::string_view n) { return merged->count(std::string(n)) > 0; });
        auto provRead = (*client)->Read(ctx, "/providers/proxies", [&](std::string_view piece) {
          provHasher.Add(piece);
          return provReader.Feed(piece);
        });
        using Providers = std::map<std::string, mihomo::ProxyProvider>;
        Result<Providers> provs = provRead ? provReader.Finish() : Result<Providers>(std::unexpected(provRead.error()));
        if (provs) {
          provHash = provHasher.Value();
          provDecoded_++;
          auto pn = std::make_shared<ProviderRows>();
          // An imported configuration's own providers are listed under the provider that routes by it.
          auto imp = importedFor(*this, s);
          waiting = imp ? readWaiting(ctx, **client, *imp, *provs) : ImportedWaiting{};
          auto idOf = [&](const std::string& name) -> std::optional<std::string> {
            if (name.starts_with(config::kProviderPrefix)) return name.substr(config::kProviderPrefix.size());
            if (imp && imp->ProxyProviders.count(name)) return s.ImportedRouting;
            return std::nullopt;
          };
          // The table of the nodes' providers is built anew only when it changed: most often
          // the answer lists the same nodes under the same providers as the table has them.
          bool sameHomes = nodeHome != nullptr;
          size_t listed = 0;
          for (const auto& [name, pv] : *provs) {
            if (!sameHomes || !idOf(name)) continue;
            listed += pv.names.size();
            for (const auto& n : pv.names) {
              const std::string* home = nodeHome->find(n);
              if (!(sameHomes = home && *home == name)) break;
            }
          }
          sameHomes = sameHomes && listed == nodeHome->size();
          NodeHomes::Builder nh;
          std::vector<ProxyMap::value_type> lacking;  // records the core's proxies left out
          for (auto& [name, pv] : *provs) {
            auto id = idOf(name);
            if (!id) continue;
            auto& names = (*pn)[*id];
            names.reserve(names.size() + pv.names.size());
            for (auto& n : pv.names) {
              names.push_back(n);
              if (!sameHomes) nh.add(n, name);
            }
            for (auto& node : pv.proxies) {
              std::string key = std::move(node.name);  // held once, as the key
              node.name.clear();
              lacking.emplace_back(std::move(key), std::move(node));
            }
          }
          missing = merged->addMissing(std::move(lacking)) > 0;
          for (auto& [id, names] : *pn) names.shrink_to_fit();
          if (!provNodes || *pn != *provNodes) provNodes = pn;
          if (!sameHomes) nodeHome = std::make_shared<const NodeHomes>(nh.done());
        } else {
          ok = false;
          if (ctx.Done() && !life_.Done()) ranOut = true;
        }
      } else if (ok) {
        std::vector<ProxyMap::value_type> lacking;
        nodeHome->each([&](std::string_view name, const std::string&) {
          if (!merged->count(name))
            if (auto it = before->find(name); it != before->end()) {
              // A copy of its own: carried from read to read, a shared one would keep the
              // memory of the read it first came from.
              mihomo::Proxy p = it->second;
              p.detach();
              lacking.emplace_back(std::string(name), std::move(p));
            }
        });
        missing = merged->addMissing(std::move(lacking)) > 0;
      }
      ctx.Cancel();
      if (ok) {
        svc_.tests->carryFill(*merged, *before, [&](std::string_view n) { return nodeHome && nodeHome->count(n); });
        svc_.tests->noteRefusals(*merged);
        // The same records again, with the same providers' lists: nothing to show anew.
        bool asBefore = !due && sameRecords(*merged, *before);
        {
          std::lock_guard lock(mu_);
          if (proxies_ != before) asBefore = false;  // another refresh stored its read meanwhile
          // A selection made while this read was under way is newer than what it saw.
          if (movedAt_ > readStart) {
            asBefore = false;
            for (const auto& [name, want] : movedLately_)
              if (auto it = merged->find(name); it != merged->end()) it->second.now = want;
          }
          proxies_ = merged;
          provNodes_ = provNodes;
          nodeHome_ = nodeHome;
          impWaiting_ = std::move(waiting);
          providersOnly_ = missing;
          if (due) {
            nodesSig_ = sig;
            nodesAt_ = std::chrono::steady_clock::now();
            provHash_ = provHash;
          } else if (provChecked) {
            nodesAt_ = std::chrono::steady_clock::now();
          }
          if (!given) readFrom_ = readStart;
          readHash_ = hash;  // none for an apply's read: the next read builds again
        }
        if (whole) whole.unlock();
        rebuilt = true;
        news = !asBefore;
        svc_.tests->followDownloads(*merged);
        noticeSwitches();
        svc_.tests->runDueDownloads();
        measure = due || provChecked;
      }
    }
    if (!given) {
      std::lock_guard lock(mu_);
      readRanOut_ = ranOut;
    }
  }
  if (whole) whole.unlock();
  if (measure) svc_.tests->keepMeasured();
  if (client && !rebuilt) {
    // The routes that pick by download follow their picks, and due downloads start, on the
    // state at hand when nothing new was read.
    auto known = proxiesNow();
    svc_.tests->followDownloads(*known);
    svc_.tests->runDueDownloads();
  }
  // The loop's own pass builds a snapshot (every node's view: tens of thousands of them,
  // encoded to compare) only when it brought something new, or when a result shown as fresh
  // has aged into a stale one since. What the refresh's probes find (the TUN device, its DNS,
  // the gateway) is emitted by them when it changes. A refresh an operation asked for always
  // emits: what the operation changed is told even when the core's answer is the same.
  SysTime now = std::chrono::system_clock::now();
  bool aged = now.time_since_epoch().count() >= staleDue_.load();
  if (news || aged) {
    auto known = proxiesNow();
    SysTime due = known ? nextStale(*known, svc_.tests->mainURLs(s), speed::StaleAfter(s), now) : SysTime::max();
    staleDue_.store(due.time_since_epoch().count());
  }
  if (!periodic || news || sysMoved || aged) emit();
  if (rebuilt || (unchanged && decoded)) {
    // A whole read of a large answer leaves its decoding free (and the state it replaced, or
    // what an unchanged answer decoded to): hand that back now, not at the next memory check.
    // An answer only hashed as it arrived left nothing to hand back.
    size_t bytes = 0;
    {
      std::lock_guard lock(mu_);
      bytes = readBytes_;
    }
    if (bytes >= kSmallRead) platform::trimProcessMemory();
  }
}

void App::onCoreStatus(const core::Status& st) {
  if (life_.Done()) return;  // the controller is being taken down
  if (revive_) revive_->note(st);
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(monCancel_);
    monCancel_ = nullptr;
  }
  if (cancel) cancel();
  if (st.state == core::kRunning) {
    if (auto client = core_->Client()) {
      Context ctx = Context::WithCancel(life_);
      {
        std::lock_guard lock(mu_);
        monCancel_ = [ctx] { ctx.Cancel(); };
      }
      bool fed = core_->LogStreamed();
      auto mon = svc_.monitor;
      spawn([mon, ctx, c = *client, fed] { mon->run(ctx, c, fed); });
    }
    spawn([this] {
      settings::Settings s = settings_->Get();
      if (!isQuitting()) {
        svc_.proxy->apply(s, {});
        svc_.takeover->applySystemDNS(s);
      }
      refresh();
      svc_.tests->locateExits(true);
    });
  }
  emit();
}

}  // namespace zorel::app
