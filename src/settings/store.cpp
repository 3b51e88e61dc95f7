#include "settings/store.h"

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"

namespace zorel::settings {

Result<std::unique_ptr<Store>> Open(const std::string& dir) {
  if (auto st = MakeDirs(dir, 0700); !st) return Fail(st.error());
  std::string path = JoinPath(dir, kFileName);
  std::string data = "{}";
  if (auto r = ReadFile(path); r) {
    data = std::move(*r);
  } else if (!r.error().NotExist()) {
    return Fail(Error(Sprintf(i18n::T("设置文件无法读取，已原样保留: %s", "The settings file can't be read and was left as it is: %s"),
                              r.error().message()),
                      r.error().sys()));
  }
  Decoded d = Decode(data);
  if (!d.err) {
    Logf("settings: unreadable, kept as %s: %s", kBrokenFileName, d.err.error().message());
    // The copy is a courtesy; failing to write it must not stop the program.
    (void)WriteFileAtomic(JoinPath(dir, kBrokenFileName), data, {.mode = 0600, .uniqueTemp = true});
  }
  return std::unique_ptr<Store>(new Store(std::move(path), std::move(d.settings)));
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
  if (auto st = WriteFileAtomic(path_, Encode(next), {.mode = 0600}); !st) return Fail(st.error());
  s_ = std::move(next);
  gen_++;
  return s_.Clone();
}

}  // namespace zorel::settings
