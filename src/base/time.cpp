/*
 * Prints and parses durations and RFC 3339 times, with no state kept between calls. Both duration
 * directions work in nanoseconds: printing peels decimal digits off an unsigned count, while
 * parsing sums number and unit pairs in long double and rounds once at the end. The two RFC 3339
 * printers share one formatter that splits a time into whole seconds and a nanosecond remainder.
 * Parsing checks fixed character positions first, then fraction and offset, and returns a failure
 * quoting the input when the text does not fit.
 */
#include "base/time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace zorel {
namespace {

// Writes v / 10^prec with the fraction trimmed of trailing zeros into the end of buf;
// returns the new start. Same shape as Go's fmtFrac + fmtInt.
std::string Frac(uint64_t v, int prec, uint64_t* rest) {
  // Digits come off the low end and go in at the front, so zeros are skipped until the first
  // nonzero digit and kept after it. With prec 9, 1050000000 gives ".05" and leaves 1 in rest;
  // with prec 0 the text is empty and rest is v.
  std::string out;
  bool print = false;
  for (int i = 0; i < prec; i++) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) out.insert(out.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out.insert(out.begin(), '.');
  *rest = v;
  return out;
}

}  // namespace

std::string DurationString(Duration d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // Negating the lowest int64_t directly would overflow, so one is added before the negation and
  // given back in unsigned arithmetic.
  uint64_t u = neg ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  std::string out;
  // Below one second a single unit is chosen: 1500000 ns has prec 6 and prints as "1.5ms".
  if (u < 1000000000ULL) {
    int prec = 0;
    std::string unit;
    if (u < 1000ULL) {
      unit = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "µs";
    } else {
      prec = 6;
      unit = "ms";
    }
    uint64_t rest = 0;
    std::string frac = Frac(u, prec, &rest);
    out = std::to_string(rest) + frac + unit;
  } else {
    uint64_t rest = 0;
    std::string frac = Frac(u, 9, &rest);
    uint64_t secs = rest;
    // The text grows leftwards from the seconds, and a larger unit brings the smaller ones along
    // even at zero: 3600 s gives "0s", then "0m0s", then "1h0m0s".
    out = std::to_string(secs % 60) + frac + "s";
    uint64_t mins = secs / 60;
    if (mins > 0) {
      out = std::to_string(mins % 60) + "m" + out;
      uint64_t hours = mins / 60;
      if (hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  if (neg) out.insert(out.begin(), '-');
  return out;
}

Result<Duration> ParseDuration(std::string_view s) {
  const std::string orig(s);
  auto bad = [&] { return Fail("time: invalid duration " + std::string("\"") + orig + "\""); };
  // The sign is read once and covers the whole sum, so "-1h30m" is minus 90 minutes.
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return bad();
  long double total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return bad();
    // Each pass takes one number and its unit. For "1.5h", whole is 1, frac 5 and scale 10, which
    // gives 1.5 times 3600e9 ns.
    size_t i = 0;
    long double whole = 0, frac = 0, scale = 1;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      whole = whole * 10 + (s[i] - '0');
      i++;
      digits = true;
    }
    if (i < s.size() && s[i] == '.') {
      i++;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        frac = frac * 10 + (s[i] - '0');
        scale *= 10;
        i++;
        digits = true;
      }
    }
    // Digits on one side of the point are enough (".5s", "1.s"), but a lone "." is refused.
    if (!digits) return bad();
    s.remove_prefix(i);
    // The unit runs up to the next digit or point, so a sign in the middle, as in "1h-30m",
    // becomes part of an unknown unit "h-".
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) u++;
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    long double mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "µs" || unit == "μs") mult = 1e3;
    else if (unit == "ms") mult = 1e6;
    else if (unit == "s") mult = 1e9;
    else if (unit == "m") mult = 60e9;
    else if (unit == "h") mult = 3600e9;
    else if (unit.empty()) return Fail("time: missing unit in duration \"" + orig + "\"");
    else return Fail("time: unknown unit \"" + std::string(unit) + "\" in duration \"" + orig + "\"");
    total += (whole + frac / scale) * mult;
    if (total > 9.223372036854775807e18L) return bad();
  }
  // Halves round away from zero before the sign is applied: "0.5ns" becomes 1 and "-0.5ns" becomes
  // -1.
  int64_t n = static_cast<int64_t>(std::llround(static_cast<double>(total)));
  return Duration(neg ? -n : n);
}

namespace {

std::string Format(SysTime t, bool utc, bool nano) {
  using namespace std::chrono;
  // The cast truncates toward zero, which is too late for times before 1970. Half a second before
  // the epoch gives 0, is moved to -1, and leaves ns at 500000000 rather than negative.
  auto secs = time_point_cast<seconds>(t);
  if (secs > t) secs -= seconds(1);
  int64_t ns = duration_cast<nanoseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  if (utc) gmtime_r(&tt, &tm);
  else localtime_r(&tt, &tm);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (nano && ns > 0) {
    char f[32];
    // Padding to nine digits keeps the leading zeros of the fraction: 5000000 ns is "005000000",
    // trimmed to ".005".
    std::snprintf(f, sizeof f, "%09lld", static_cast<long long>(ns));
    std::string frac = f;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // tm_gmtoff counts seconds east of UTC. A local zone with offset zero prints "Z" as well.
  long off = utc ? 0 : tm.tm_gmtoff;
  if (off == 0) {
    out += "Z";
  } else {
    char z[48];
    long a = off < 0 ? -off : off;
    std::snprintf(z, sizeof z, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    out += z;
  }
  return out;
}

}  // namespace

std::string FormatRFC3339(SysTime t, bool utc) { return Format(t, utc, false); }
std::string FormatRFC3339Nano(SysTime t, bool utc) { return Format(t, utc, true); }

Result<SysTime> ParseRFC3339(std::string_view s) {
  const std::string orig(s);
  auto bad = [&] { return Fail("parsing time \"" + orig + "\": not RFC 3339"); };
  // Reads exactly len digits at pos; a sign, a blank or the end of the text makes it fail and
  // leaves *out unset.
  auto num = [&](size_t pos, size_t len, int* out) {
    if (pos + len > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + len; i++) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
  };
  int Y, M, D, h, m, sec;
  // The size test must stay ahead of the fixed indexes, since it is what keeps s[4] to s[16] in
  // range. Twenty characters is the shortest form, 19 for date and time plus "Z".
  if (!num(0, 4, &Y) || s.size() < 20 || s[4] != '-' || !num(5, 2, &M) || s[7] != '-' ||
      !num(8, 2, &D) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, &h) ||
      s[13] != ':' || !num(14, 2, &m) || s[16] != ':' || !num(17, 2, &sec))
    return bad();
  // A second of 60 is let through for leap seconds; timegm carries it into the next minute.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return bad();
  size_t i = 19;
  int64_t ns = 0;
  if (i < s.size() && s[i] == '.') {
    i++;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are read but dropped, not rounded. Shorter fractions are scaled up
      // afterwards: ".5" gives 5, then eight multiplications by ten give 500000000.
      if (digits < 9) {
        ns = ns * 10 + (s[i] - '0');
        digits++;
      }
      i++;
    }
    if (digits == 0) return bad();
    while (digits++ < 9) ns *= 10;
  }
  long off = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    i++;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    // The character after the two hour digits tells "+08:00" (six characters) from "+0800" (five).
    bool colon = i + 3 < s.size() && s[i + 3] == ':';
    if (!num(i + 1, 2, &oh) || !num(i + (colon ? 4 : 3), 2, &om)) return bad();
    off = (oh * 3600L + om * 60L) * (s[i] == '-' ? -1 : 1);
    i += colon ? 6 : 5;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  // timegm takes the fields as UTC whatever the local zone is, so the offset still has to come
  // off: 19:13:16+08:00 becomes 11:13:16 UTC.
  std::time_t tt = timegm(&tm);
  return std::chrono::system_clock::from_time_t(tt - off) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns));
}

std::string LogStamp(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace zorel
