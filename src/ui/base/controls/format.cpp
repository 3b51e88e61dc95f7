/*
 * Turns byte counts, rates, delay results and points in time into the short texts the UI shows.
 * fmtRate and splitRate build on fmtBytes and so agree with it digit for digit, while fmtRateShort
 * scales by itself. Words are picked by i18n in the current language, and ages are counted against
 * Now(), whose source SetNow can exchange.
 */
#include "ui/base/controls/format.h"

#include <cstdarg>
#include <cstdio>

#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::ui::controls {

namespace {
std::function<Clock::time_point()>& NowFn() {
  static std::function<Clock::time_point()> fn;
  return fn;
}
std::string Printf(const char* fmt, double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v, unit);
  return buf;
}
// The text (zh, en) in the current language with its printf directives filled from the
// arguments; the compiler checks both texts against them (the catalogue's rows keep the
// directives of their Chinese text).
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] std::string Fill(const char* zh, const char* en, ...);
std::string Fill(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  char buf[256];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}
}  // namespace

std::string fmtBytes(int64_t n) {
  double f = static_cast<double>(n);
  int i = 0;
  // The step up comes at 1000 though the divisor is 1024, so 1000 already reads "0.98 KB". TB is
  // the last unit: beyond it the number just grows.
  while (f >= 1000 && i < 4) {
    f /= 1024;
    ++i;
  }
  if (i == 0) return std::to_string(n) + " B";
  static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  if (f < 10) return Printf("%.2f %s", f, units[i]);
  if (f < 100) return Printf("%.1f %s", f, units[i]);
  return Printf("%.0f %s", f, units[i]);
}

std::string fmtRate(int64_t n) { return fmtBytes(n) + "/s"; }

std::pair<std::string, std::string> splitRate(int64_t n) {
  // Cuts at the single space fmtBytes puts in: 1536 gives "1.50" and "KB/s".
  std::string s = fmtBytes(n);
  auto sp = s.find(' ');
  return {s.substr(0, sp), s.substr(sp + 1) + "/s"};
}

std::string failWord(bool refused) {
  return std::string(refused ? i18n::T("被拒绝", "Refused") : i18n::T("超时", "Timeout"));
}

std::string fmtTest(int64_t delay, bool tested, bool refused) {
  if (!tested) return "—";
  // Zero or less marks a test that ran and got no delay.
  if (delay <= 0) return failWord(refused);
  return std::to_string(delay) + " ms";
}

std::function<Clock::time_point()> SetNow(std::function<Clock::time_point()> now) {
  return std::exchange(NowFn(), std::move(now));
}
Clock::time_point Now() { return NowFn() ? NowFn()() : Clock::now(); }

std::string ago(Clock::time_point t) { return ago(t, Now()); }

std::string ago(Clock::time_point t, Clock::time_point now) {
  if (t == Clock::time_point{}) return "—";
  auto d = now - t;
  using namespace std::chrono;
  if (d < minutes(1)) return std::string(i18n::T("刚刚", "Just now"));
  if (d < hours(1)) return Fill("%d 分钟前", "%d min ago", static_cast<int>(duration_cast<minutes>(d).count()));
  if (d < hours(24)) return Fill("%d 小时前", "%d h ago", static_cast<int>(duration_cast<hours>(d).count()));
  return Fill("%d 天前", "%d d ago", static_cast<int>(duration_cast<hours>(d).count() / 24));
}

std::string fmtRateShort(int64_t n) {
  if (n < 1000) return std::to_string(n < 0 ? 0 : n) + "B";
  double f = static_cast<double>(n) / 1024;
  int i = 1;
  while (f >= 1000 && i < 4) {
    f /= 1024;
    ++i;
  }
  char buf[32];
  const char unit = "KMGT"[i - 1];
  // From 9.95 on, one decimal would round up to "10.0" and take a character more, so whole numbers
  // start here: 10189 bytes is 9.95K and reads "10K".
  if (f < 9.95) std::snprintf(buf, sizeof buf, "%.1f%c", f, unit);
  else std::snprintf(buf, sizeof buf, "%.0f%c", f, unit);
  return buf;
}

}  // namespace zorel::ui::controls
