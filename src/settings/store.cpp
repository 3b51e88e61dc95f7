#include "settings/store.h"

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"

namespace zorel::settings {

Result<std::unique_ptr<Store>> Open(const std::string& dir) {
  if (auto st = MakeDirs(dir, 0700); !st) return Fail(st.error());
  std::string path = JoinPath(dir, kFileName);
  std::string data = "{}";
  // A file that is there but can't be read (its rights, an input error, far larger than Zorel
  // writes) counts as a missing one: the store starts from the defaults. The file itself is
  // kept: nothing of Zorel's own is written over it, and the user's first change moves it
  // aside whole before it writes.
  bool unreadable = false;
  std::string note;
  if (auto r = ReadRegularFile(path, kMaxFileSize); r) {
    data = std::move(*r);
  } else if (r.error().Is(kKindTooLarge)) {
    unreadable = true;
    note = Sprintf(i18n::T("设置文件超过 16 MiB，不像是 Zorel 写的；已原样保留，请检查或移走 %s",
                           "The settings file is over 16 MiB, which Zorel never writes; it was left as it is. Check or move %s"),
                   path);
  } else if (!r.error().NotExist()) {
    unreadable = true;
    note = Sprintf(i18n::T("设置文件无法读取，已原样保留: %s", "The settings file can't be read and was left as it is: %s"),
                   r.error().message());
  }
  if (unreadable) Logf("settings: %s", note);
  Decoded d = Decode(data);
  bool held = unreadable;
  if (!d.err) {
    std::string aside = JoinPath(dir, kBrokenFileName);
    // Earlier copies are kept (numbered, a few at most); the same text seen again is not
    // copied twice.
    if (RotateAside(aside, data, kKeepBroken))
      // The copy is a courtesy; failing to write it must not stop the program.
      (void)WriteFileAtomic(aside, data, {.mode = 0600, .uniqueTemp = true});
    Logf("settings: unreadable, kept as %s: %s", kBrokenFileName, d.err.error().message());
    // Text that is not JSON at all gave nothing but defaults: hold every write of our own
    // until the user changes something.
    held = !ParseJson(NullHugeNumbers(data)).has_value();
    note = Sprintf(i18n::T("settings.json 有读不懂的内容（%s），原文件已另存为 %s；%s",
                           "settings.json has content that can't be read (%s); the original was kept as %s; %s"),
                   d.err.error().message(), kBrokenFileName,
                   held ? i18n::T("在你修改设置之前不会覆盖它", "it is not written over until you change a setting")
                        : i18n::T("其余设置照常使用", "the rest of the settings are in use"));
  }
  std::unique_ptr<Store> s(new Store(std::move(path), std::move(d.settings)));
  s->held_ = held;
  s->unreadable_ = unreadable;
  s->note_ = std::move(note);
  return s;
}

Status Store::saveLocked(const Settings& next) {
  if (unreadable_) {
    // The file that could not be read goes aside whole (a rename needs no reading), so the
    // first save does not replace it.
    std::string aside = JoinPath(DirName(path_), kBrokenFileName);
    RotateAside(aside, {}, kKeepBroken);
    if (::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT)
      return Fail(Error::FromErrno("keep " + path_ + " as " + aside));
    unreadable_ = false;
  }
  return WriteFileAtomic(path_, Encode(next), {.mode = 0600});
}

Settings Store::Get() const {
  std::lock_guard lock(mu_);
  return s_.Clone();
}

uint64_t Store::Gen() const {
  std::lock_guard lock(mu_);
  return gen_;
}

Result<Settings> Store::Update(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mu_);
  Settings next = s_.Clone();
  change(next);
  if (auto st = saveLocked(next); !st) return Fail(st.error());
  s_ = std::move(next);
  gen_++;
  if (held_) {
    held_ = false;
    note_.clear();
  }
  return s_.Clone();
}

Result<Settings> Store::Restore(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mu_);
  Settings next = s_.Clone();
  change(next);
  Status saved = saveLocked(next);
  s_ = std::move(next);
  gen_++;
  if (!saved) return Fail(saved.error());
  if (held_) {
    held_ = false;
    note_.clear();
  }
  return s_.Clone();
}

Result<Settings> Store::Adopt(const std::function<void(Settings&)>& change) {
  {
    std::lock_guard lock(mu_);
    if (held_) {
      change(s_);
      gen_++;
      return s_.Clone();
    }
  }
  return Update(change);
}

std::string Store::OpenNote() const {
  std::lock_guard lock(mu_);
  return note_;
}

}  // namespace zorel::settings
