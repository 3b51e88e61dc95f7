/*
 * Renews provider content that already exists: downloads a subscription again, points it at a new
 * link, or reads a local file again. New content passes the size, node and hook checks before
 * replace writes it, and only then does update change the record and save the index. The lock is
 * held only for short copies and record changes, so downloads, checks and content writes run
 * without it. Due picks the subscriptions to renew, using the failure times that UpdateChanged
 * leaves in failed_.
 */
#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "provider/download.h"
#include "provider/store.h"
#include "provider/text.h"

namespace zorel::provider {

namespace {

constexpr Duration kHoldBack = 10min;

Error NoSuch(std::string_view id) { return Error(Sprintf(i18n::T("没有这个 Provider: %s", "No such Provider: %s"), id)); }

}  // namespace

void Store::SetUserAgent(std::string_view ua) {
  std::lock_guard lock(mu_);
  // Blank text brings back the default; anything else is kept as given, untrimmed.
  userAgent_ = TrimSpace(ua).empty() ? std::string(kDefaultUserAgent) : std::string(ua);
}

std::string Store::userAgentValue() const {
  std::lock_guard lock(mu_);
  return userAgent_;
}

void Store::SetVet(VetHook hook) {
  std::lock_guard lock(mu_);
  vet_ = std::move(hook);
}

// The zero time clears the entry. These times live in memory only and are not part of the saved
// index, so a restart forgets them.
void Store::setFailed(std::string_view id, SysTime t) {
  std::lock_guard lock(mu_);
  if (t == SysTime{})
    failed_.erase(std::string(id));
  else
    failed_[std::string(id)] = t;
}

// Writes nothing itself: a refused download leaves the provider's present file and record as they
// were.
Result<Download> Store::fetchVetted(const Context& ctx, HttpClient& client, std::string_view id, const std::string& address) {
  auto d = fetch(ctx, client, address, userAgentValue());
  if (!d) return d;
  if (auto st = vetSize(id, d->body); !st) return Fail(st.error());
  if (auto st = looksLikeNodes(d->body); !st) return Fail(st.error());
  VetHook vet;
  {
    std::lock_guard lock(mu_);
    // The hook is copied out and called after the lock is released; mu_ is not recursive, so a
    // hook that asked this store for a record would otherwise deadlock.
    vet = vet_;
  }
  if (vet) {
    if (auto st = vet(std::string(id), d->body); !st) return Fail(st.error());
  }
  return d;
}

Result<bool> Store::replace(std::string_view id, std::string_view content, bool evenIfSame) {
  std::string path = Path(id);
  if (path.empty()) return Fail(NoSuch(id));
  if (!evenIfSame) {
    // An old file that can't be read counts as different and is written over.
    if (auto old = ReadFile(path); old && *old == content) return false;
  }
  // Written without the lock, so that readers of the list never wait for the disk. A
  // temporary name of its own for every write: two renewals never share one.
  if (auto st = WriteFileAtomic(path, content, {.uniqueTemp = true}); !st) return Fail(st.error());
  // A Delete that ran meanwhile removed the file before this one was written: the deleted
  // provider leaves no file behind.
  if (!Get(id)) {
    ::unlink(path.c_str());
    return Fail(NoSuch(id));
  }
  return true;
}

Renewal Store::UpdateChanged(const Context& ctx, HttpClient& client, std::string_view id) {
  auto rec = Get(id);
  if (!rec) return {false, Provider{}, Fail(NoSuch(id))};
  if (rec->Kind != kSubscription) return {false, *rec, {}};
  auto d = fetchVetted(ctx, client, id, rec->Source);
  if (!d) {
    setFailed(id, std::chrono::system_clock::now());
    std::string msg = d.error().message();
    Outcome o = update(id, [&](Provider& p) { p.Error = msg; });
    // update returns an empty record when the provider was deleted during the download; the copy
    // taken at the start stands in for it. The caller gets the download's error, not that of the
    // save.
    return {false, o.record.ID.empty() ? *rec : o.record, Fail(d.error())};
  }
  auto changed = replace(id, d->body);
  if (!changed) return {false, *rec, Fail(changed.error())};
  setFailed(id, SysTime{});
  // Runs even when the bytes were the same, so that Due counts the next interval from this
  // renewal. The lambda runs under mu_ and must not call Store methods that lock it.
  Outcome o = update(id, [&](Provider& p) {
    p.UpdatedAt = std::chrono::system_clock::now();
    p.Usage = d->usage;
    p.Site = d->site;
    p.Error.clear();
  });
  return {*changed, o.record, o.status};
}

Outcome Store::SetSource(const Context& ctx, HttpClient& client, std::string_view id, std::string_view text) {
  auto rec = Get(id);
  if (!rec) return {Provider{}, Fail(NoSuch(id))};
  if (rec->Kind != kSubscription) return {*rec, Fail(i18n::T("只有订阅可以修改链接", "Only a subscription's link can be changed"))};
  std::string address = Unwrap(TrimSpace(text));
  auto kind = Detect(address);
  if (!kind || *kind != kSubscription)
    return {*rec, Fail(i18n::T("请输入订阅链接（http:// 或 https://）", "Enter a subscription link (http:// or https://)"))};
  // The new link is stored only after its content was fetched, accepted and written; a failure
  // before that keeps the old link.
  auto d = fetchVetted(ctx, client, id, address);
  if (!d) return {*rec, Fail(d.error())};
  if (auto w = replace(id, d->body); !w) return {*rec, Fail(w.error())};
  setFailed(id, SysTime{});
  return update(id, [&](Provider& p) {
    p.Source = address;
    p.UpdatedAt = std::chrono::system_clock::now();
    p.Usage = d->usage;
    p.Site = d->site;
    p.Error.clear();
  });
}

Outcome Store::Reload(std::string_view id, const std::string& given) {
  auto rec = Get(id);
  if (!rec) return {Provider{}, Fail(NoSuch(id))};
  if (rec->Kind != kFile) return {*rec, {}};
  std::string path = given.empty() ? rec->Source : given;
  if (path.empty())
    return {*rec, Fail(i18n::T("不知道这个 Provider 来自哪个文件", "There is no telling which file this Provider came from"))};
  auto data = readSourceFile(path, nullptr);
  // Each later check runs only while gate holds no error, so data is never dereferenced after a
  // failed read.
  Status gate = data ? vetSize(id, *data) : Status(Fail(data.error()));
  if (gate) gate = looksLikeNodes(*data);
  if (gate) {
    VetHook vet;
    {
      std::lock_guard lock(mu_);
      vet = vet_;
    }
    if (vet) gate = vet(std::string(id), *data);
  }
  if (!gate) {
    std::string msg = gate.error().message();
    Outcome o = update(id, [&](Provider& p) { p.Error = msg; });
    return {o.record.ID.empty() ? *rec : o.record, Fail(gate.error())};
  }
  std::string dest = Path(id);
  if (dest.empty()) return {*rec, Fail(NoSuch(id))};
  if (auto r = replace(id, *data, true); !r) return {*rec, Fail(r.error())};
  return update(id, [&](Provider& p) {
    p.Source = path;
    p.UpdatedAt = std::chrono::system_clock::now();
    p.Error.clear();
  });
}

std::vector<std::string> Store::Due(SysTime now) const {
  std::vector<Provider> list = List();
  std::map<std::string, SysTime, std::less<>> failed;
  {
    std::lock_guard lock(mu_);
    // Copied under a lock of its own, after List has released mu_.
    failed = failed_;
  }
  std::vector<std::string> out;
  for (const Provider& p : list) {
    if (p.Kind != kSubscription || !p.Enabled) continue;
    Duration iv = p.Interval();
    if (iv <= Duration(0)) continue;
    // A provider never updated is due at once. With a 15 minute interval, one updated at 12:00 is
    // skipped at 12:14 and due at 12:15.
    if (p.UpdatedAt != SysTime{} && now - p.UpdatedAt < iv) continue;
    if (auto it = failed.find(p.ID); it != failed.end()) {
      // A download that failed at 12:00 keeps the provider out until 12:10. A failure time later
      // than now, as after the clock was set back, holds nothing back.
      if (now >= it->second && now - it->second < kHoldBack) continue;
    }
    out.push_back(p.ID);
  }
  return out;
}

Result<std::string> Store::Share(std::string_view id) const {
  auto rec = Get(id);
  if (!rec) return Fail(NoSuch(id));
  if (rec->Kind == kLink) {
    // A link provider's text is read from its content file, not from Source.
    auto data = Content(id);
    if (!data) return Fail(data.error());
    return std::string(TrimSpace(*data));
  }
  if (rec->Kind == kSubscription) return rec->Source;
  return Fail(i18n::T("本地文件没有可分享的链接", "A local file has no link to share"));
}

}  // namespace zorel::provider
