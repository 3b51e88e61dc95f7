/*
 * Turns values into terminal output: aligned columns, colors, dates, JSON and a spinner. Text goes
 * through clean first, which makes control characters visible, then dispWidth and pad, which count
 * columns and not bytes, and gets its colors last, since escape codes would otherwise be cleaned
 * away or counted as width. Results go to Ctx's out, warnings and the spinner to errw; in JSON
 * mode done writes the answer through report and spin does nothing. termRaw changes the terminal
 * and returns the function that restores it, which the caller has to run.
 */
#include "cli/render.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/json_html.h"
#include "base/utf8.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {

// Both ends belong to the range. Declared before the include below, whose tables may need it.
struct Range {
  char32_t lo;
  char32_t hi;
};

#include "cli/width_tables.inc"

struct FoldPair {
  char32_t from;
  char32_t to;
};


// Binary search, so the table has to be sorted with no overlaps; an unsorted entry would simply
// not be found.
template <size_t N>
bool InTable(const Range (&t)[N], char32_t c) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (c < t[mid].lo) hi = mid;
    else if (c > t[mid].hi) lo = mid + 1;
    else return true;
  }
  return false;
}

// Columns one code point takes. The order matters: zero-width characters are settled before the
// wide ranges. Regional indicators count 1 each because two of them make one flag, 2 columns in
// all.
int RuneWidth(char32_t c) {
  if (c == 0x200D || c == 0xFE0F) return 0;
  if (InTable(kNonspacing, c)) return 0;
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return 1;
  if (c >= 0x1F300 && c <= 0x1FAFF) return 2;
  return InTable(kWide, c) ? 2 : 1;
}

constexpr std::string_view kEsc = "\x1b[";

}  // namespace

// Lets a caller read a missing member as null without a pointer check. A found member is a
// reference into j and must not outlive it; the null is static.
const Json& Member(const Json& j, std::string_view key) {
  static const Json null;
  const Json* v = FindFold(j, key);
  return v ? *v : null;
}

int dispWidth(std::string_view s) {
  int w = 0;
  for (size_t i = 0; i < s.size();) w += RuneWidth(NextRune(s, i));
  return w;
}

// Only adds spaces: text already wider than the column comes back whole, so callers measure the
// widest entry first.
std::string pad(std::string_view s, int width) {
  std::string out(s);
  int w = dispWidth(s);
  if (w < width) out.append(static_cast<size_t>(width - w), ' ');
  return out;
}

std::string fmtBytes(int64_t n) {
  static constexpr std::array<const char*, 5> units = {"B", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  size_t u = 0;
  // Steps up at 1000 but divides by 1024, which keeps the number to three digits or so: 999 stays
  // "999 B", and 1000 becomes "0.98 KB". TB is the last unit, and negative numbers stay in bytes.
  while (v >= 1000 && u + 1 < units.size()) {
    v /= 1024;
    u++;
  }
  if (u == 0) return std::to_string(n) + " B";
  char buf[64];
  if (v < 10) std::snprintf(buf, sizeof buf, "%.2f %s", v, units[u]);
  else if (v < 100) std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  else std::snprintf(buf, sizeof buf, "%.0f %s", v, units[u]);
  return buf;
}

// No value means not measured, and 0 means the test failed, with refusal taking precedence over
// the error kind. Otherwise below 200 ms is green, 200 to 499 yellow, and 500 or more red.
Painted delayCell(std::optional<int64_t> delayMs, bool refused, std::string_view errKind) {
  if (!delayMs) return {"—", "90"};
  if (*delayMs == 0) {
    if (refused) return {std::string(i18n::T("被拒绝", "refused")), "31"};
    if (errKind == "dns") return {std::string(i18n::T("域名未解析", "name not resolved")), "31"};
    return {std::string(i18n::T("超时", "timeout")), "31"};
  }
  std::string color = *delayMs < 200 ? "32" : *delayMs >= 500 ? "31" : "33";
  return {std::to_string(*delayMs) + " ms", color};
}

// A state not listed here, an empty one included, reads as not taking over. The issue text
// replaces the default wording for "degraded" only.
StateMark stateCell(std::string_view state, std::string_view issueShort) {
  if (state == "ok") return {"●", std::string(i18n::T("正常", "OK")), "32"};
  if (state == "error") return {"●", std::string(i18n::T("异常", "Error")), "31"};
  if (state == "degraded") {
    std::string text = !issueShort.empty() ? std::string(issueShort) : std::string(i18n::T("部分可用", "Partly working"));
    return {"●", text, "33"};
  }
  return {"○", std::string(i18n::T("未接管", "Not taking over")), "90"};
}

std::string onOff(bool on) { return std::string(on ? i18n::T("开", "on") : i18n::T("关", "off")); }

// Statuses not listed fall through to the red error text, and that is the one case where the
// detail is shown.
Painted entryCell(std::string_view status, std::string_view detail) {
  if (status == "on") return {std::string(i18n::T("开", "on")), "32"};
  if (status == "off") return {std::string(i18n::T("关", "off")), "90"};
  if (status == "paused") return {std::string(i18n::T("已暂停", "paused")), "90"};
  if (status == "install") return {std::string(i18n::T("需要授权", "needs authorization")), "33"};
  if (status == "checking") return {std::string(i18n::T("检查中", "checking")), "90"};
  if (status == "hijacked") return {std::string(i18n::T("被其他程序改掉了", "changed by another program")), "33"};
  std::string text(i18n::T("出错", "error"));
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return {text, "31"};
}

std::string modeName(std::string_view mode) {
  if (mode == "rule") return std::string(i18n::T("规则", "Rule"));
  if (mode == "global") return std::string(i18n::T("全局", "Global"));
  if (mode == "direct") return std::string(i18n::T("直连", "Direct"));
  return std::string(mode);
}

std::string modeAbout(std::string_view mode) {
  if (mode == "rule") return std::string(i18n::T("按规则把流量分到不同路由", "Sends traffic to routes by rule"));
  if (mode == "global") return std::string(i18n::T("所有流量都走节点", "All traffic goes through a node"));
  if (mode == "direct") return std::string(i18n::T("所有流量直接连接", "All traffic connects directly"));
  return "";
}

std::string clock(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The epoch itself stands for "no time", as a SysTime never set holds it. Other times show in the
// local time zone.
std::string date(SysTime t) {
  if (t == SysTime{}) return "—";
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// The returned function holds the old settings and the descriptor's number, so it has to run while
// fd is still open. Nothing restores the terminal if the caller drops it.
Result<std::function<void()>> termRaw(int fd) {
  termios old{};
  if (::tcgetattr(fd, &old) != 0) return Fail(Error::FromErrno("tcgetattr"));
  termios t = old;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Keys arrive at once and without echo. With ISIG off, Ctrl-C comes as byte 3 and not as a
  // signal, so the reader has to handle it. Output processing is left alone, so "\n" still starts
  // a new line at the left edge.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  // A read waits for at least one byte, with no timeout.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return Fail(Error::FromErrno("tcsetattr"));
  return std::function<void()>([fd, old] { ::tcsetattr(fd, TCSANOW, &old); });
}

bool termSized(int fd) {
  winsize ws{};
  return ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row != 0 && ws.ws_col != 0;
}

// Columns first, then rows. A terminal that reports a zero size is treated like none at all and
// gets 80 by 24.
std::pair<int, int> termSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row != 0 && ws.ws_col != 0) return {ws.ws_col, ws.ws_row};
  return {80, 24};
}

std::string jsonForTerminal(std::string_view json) {
  // DEL and the C1 controls are valid in JSON strings but act on a terminal (U+009B starts
  // a control sequence): write them as escapes. They can only stand inside strings.
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); i++) {
    unsigned char c = static_cast<unsigned char>(json[i]);
    unsigned char n = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && n >= 0x80 && n <= 0x9F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", n);
      out += buf;
      i++;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Parsing into nlohmann::json, which keeps keys in a sorted map, is what orders them. The replace
// handler keeps dump from throwing on text that isn't valid UTF-8.
std::string sortedJSON(const Json& j, int indent) {
  nlohmann::json sorted = nlohmann::json::parse(DumpJson(j, -1), nullptr, false);
  return jsonForTerminal(EscapeJSONForHTML(sorted.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace)));
}

std::string clean(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = NextRune(s, i);
    // A U+FFFD that isn't spelled out in the input stands for bytes that didn't decode, and those
    // bytes must not reach the output. One really in the text is copied further down.
    if (c == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
      out += "\xEF\xBF\xBD";
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';  // keeps a table row or an error on one line
    } else if (c < 0x20 || c == 0x7F) {
      out += '^';
      // Caret notation: ESC is 0x1B, plus 0x40 is "[", so it shows as "^[" and no longer starts an
      // escape sequence.
      out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
    } else if (c >= 0x80 && c <= 0x9F) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// ---- output methods of Ctx ----

std::string Ctx::paint(std::string_view text, std::string_view col) const {
  // Doesn't clean the text, so callers pass it through clean before and not after, which would
  // break the color codes.
  if (!color || text.empty()) return std::string(text);
  return std::string(kEsc) + std::string(col) + "m" + std::string(text) + "\x1b[0m";
}

void Ctx::print(std::string_view text) const { out->Write(text); }

void Ctx::println(std::string_view text) const {
  std::string line(text);
  line += '\n';
  out->Write(line);
}

void Ctx::table(const std::vector<std::string>& headers, const std::vector<std::vector<cell>>& rows) const {
  std::vector<int> widths(headers.size(), 0);
  for (size_t i = 0; i < headers.size(); i++) widths[i] = dispWidth(headers[i]);
  std::vector<std::vector<cell>> all;
  all.reserve(rows.size() + 1);
  std::vector<cell> head;
  for (const auto& h : headers) head.push_back({h, "90"});
  all.push_back(std::move(head));
  for (const auto& r : rows) {
    std::vector<cell> row;
    // Cells beyond the headers are dropped; a shorter row is fine. Cells are cleaned before they
    // are measured, since cleaning can change their width.
    for (size_t i = 0; i < r.size() && i < headers.size(); i++) {
      row.push_back({clean(r[i].text), r[i].color});
      widths[i] = std::max(widths[i], dispWidth(row.back().text));
    }
    all.push_back(std::move(row));
  }
  std::string text;
  for (const auto& row : all) {
    std::string line;
    for (size_t i = 0; i < row.size(); i++) {
      bool last = i + 1 == row.size();
      // Padded before the color goes on, because dispWidth would count the escape codes. The last
      // column needs no padding.
      std::string t = last ? row[i].text : pad(row[i].text, widths[i]);
      // An empty color gives ESC[m, which resets to plain text.
      if (color && !t.empty()) t = std::string(kEsc) + row[i].color + "m" + t + "\x1b[0m";
      line += t;
      if (!last) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  out->Write(text);
}

void Ctx::printJSON(std::string_view data, bool compact) const {
  auto j = ParseJson(data);
  // Data that doesn't parse is printed as it is, though still with its control characters escaped.
  std::string text = jsonForTerminal(j ? DumpJson(*j, compact ? -1 : 2) : std::string(data));
  text += '\n';
  out->Write(text);
}

void Ctx::done(std::string_view answer, std::string_view message) const {
  if (json) {
    report(answer, true);
    return;
  }
  println(paint("✓ ", "32") + clean(message));
}

// Always writes an object: an object answer keeps its members, a string becomes "message", and
// anything else leaves just "ok". So "done" in quotes gives {"message": "done", "ok": true}.
void Ctx::report(std::string_view answer, bool ok) const {
  Json obj = Json::object();
  if (!answer.empty() && answer.front() == '{') {
    if (auto j = ParseJson(answer); j && j->is_object()) obj = *j;
  } else if (auto j = ParseJson(answer); j && j->is_string()) {
    obj["message"] = *j;
  }
  // Set last, so it overrides an "ok" the answer may bring.
  obj["ok"] = ok;
  out->Write(sortedJSON(obj, 2) + "\n");
}

void Ctx::warn(std::string_view message) const {
  std::string line = paint("! ", "33") + clean(message) + "\n";
  errw->Write(line);
}

namespace {

struct Spinner {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::once_flag once;
  std::thread th;
  // Destroying a thread that is still joinable ends the program, so a spinner nobody stopped is
  // stopped and joined here.
  ~Spinner() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
    if (th.joinable()) th.join();
  }
};

}  // namespace

std::function<void()> Ctx::spin(std::string_view message) const {
  // The caller can call the result either way, so no caller has to check for a terminal or JSON
  // mode.
  if (!env.TTY || json) return [] {};
  static constexpr std::array<const char*, 10> frames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
  auto s = std::make_shared<Spinner>();
  Writer* w = errw;
  std::string msg = clean(message);
  std::string grey = color ? "\x1b[90m" : "", reset = color ? "\x1b[0m" : "";
  // The thread gets a plain pointer: a shared one would keep the Spinner alive from inside its own
  // thread, and the destructor could no longer end it when the caller lets go.
  Spinner* raw = s.get();
  s->th = std::thread([raw, w, msg, grey, reset] {
    std::unique_lock lock(raw->mu);
    for (size_t i = 0;; i++) {
      w->Write("\r" + grey + frames[i % frames.size()] + reset + " " + msg);
      // Releases the lock while waiting, which is when stop can be set. The predicate is checked
      // before the wait too, so a stop isn't missed, and setting it cuts the 80 ms short.
      if (raw->cv.wait_for(lock, std::chrono::milliseconds(80), [raw] { return raw->stop; })) break;
    }
    w->Write("\r\x1b[2K");
  });
  // The join means the line has been erased when this returns, so the caller can print right away.
  // call_once makes a second call, or one through a copy, harmless.
  return [s] {
    std::call_once(s->once, [&] {
      {
        std::lock_guard lock(s->mu);
        s->stop = true;
      }
      s->cv.notify_all();
      if (s->th.joinable()) s->th.join();
    });
  };
}

}  // namespace zorel::cli
