/*
 * Turns the words of a command line into a command to run, and writes the help and usage errors
 * that go with it. parse walks the Command tree from the root and fills Ctx with the path, the
 * flags and the positional arguments; flag, has, intFlag and arg read them back, so they are of
 * use after parse has run. Help requests and mistakes both come back as an Error whose kind tells
 * them apart, and a usage error's kind also carries the command path. Misspelt names go through
 * suggest, which ranks candidates by edit distance.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/cli.h"
#include "cli/client.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {

// write may take just part of the text, so the loop drops what was written and goes on with the
// rest. A signal that interrupts it (EINTR) means try again; any other error gives false, and part
// of the text may be out by then.
bool FdWriter::Write(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd_, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool StringWriter::Write(std::string_view s) {
  std::lock_guard lock(mu_);
  buf_ += s;
  return true;
}

// Returns a copy made under the lock, so the caller's text doesn't change while another thread
// writes.
std::string StringWriter::str() const {
  std::lock_guard lock(mu_);
  return buf_;
}

// The language is chosen at each call, so static tables such as globalFlags can hold both texts
// and still follow the current language.
std::string words::String() const { return std::string(i18n::T(zh, en)); }

// Searches direct children only, by name or alias, case-sensitively. For each child the name and
// then its aliases are tried, so an earlier child's alias beats a later child's name. The pointer
// belongs to the tree.
const Command* Command::find(std::string_view word) const {
  for (const auto& s : Sub) {
    if (s->Name == word) return s.get();
    for (const auto& a : s->Aliases)
      if (a == word) return s.get();
  }
  return nullptr;
}

Ctx::Ctx() = default;
Ctx::~Ctx() = default;

// A flag that wasn't given and one given an empty value both read as "". Names are the long ones
// without dashes, as parse stores them.
std::string Ctx::flag(std::string_view name) const {
  auto it = flags.find(std::string(name));
  return it == flags.end() ? "" : it->second;
}

// Only the exact text "true" counts, which parse stores for a bare bool flag. `--json=false`
// therefore reads as not set.
bool Ctx::has(std::string_view name) const { return flag(name) == "true"; }

// The whole value has to be a number: "+20" gives 20, while "20x", an empty value or one too large
// for 64 bits gives the fallback.
int64_t Ctx::intFlag(std::string_view name, int64_t fallback) const {
  auto it = flags.find(std::string(name));
  if (it == flags.end()) return fallback;
  int64_t v = 0;
  const std::string& s = it->second;
  const char* b = s.data();
  // from_chars accepts a minus sign but no plus, so the plus is skipped by hand.
  if (!s.empty() && s[0] == '+') b++;
  auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return fallback;
  return v;
}

// Past the end it gives "", so a command can't tell a missing argument from an empty one this way;
// args.size() can.
std::string Ctx::arg(size_t i) const { return i < args.size() ? args[i] : ""; }

std::string Ctx::getenv(std::string_view name) const { return env.Getenv ? env.Getenv(name) : ""; }

Error Ctx::usage(std::string_view msg) const { return UsageError(msg, pathName(path)); }

namespace {
constexpr std::string_view kHelpKind = "help";
constexpr std::string_view kUsageKind = "usage:";
}  // namespace

Error HelpRequest() { return Error("help", 0, kHelpKind); }
bool IsHelp(const Error& e) { return e.kind() == kHelpKind; }
// Packs the command path into the error's kind, so "zorel mode" becomes "usage:zorel mode".
// UsagePath cuts the prefix off again to find the command the mistake belongs to.
Error UsageError(std::string_view msg, std::string_view pathName) {
  return Error(msg, 0, std::string(kUsageKind) + std::string(pathName));
}
bool IsUsage(const Error& e) { return e.kind().starts_with(kUsageKind); }
std::string UsagePath(const Error& e) { return IsUsage(e) ? e.kind().substr(kUsageKind.size()) : ""; }

// The static vector lives as long as the program, so the pointers that LookupFlag and writeHelp
// take into it stay valid.
const std::vector<Flag>& globalFlags() {
  static const std::vector<Flag> flags = {
      {"json", "", "bool", {"输出 JSON，供脚本读取", "Print JSON, for scripts"}, {}},
      {"no-color", "", "bool", {"不使用颜色", "Don't use colors"}, {}},
      {"help", "h", "bool", {"显示帮助", "Show help"}, {}},
  };
  return flags;
}

namespace {

// Kept apart from globalFlags so that writeHelp can list it on the root's page alone.
const Flag& dataDirFlag() {
  static const Flag f{"data-dir", "", "string", {"使用另一个数据目录（也可用环境变量 ZOREL_DATA_DIR）", "Use another data folder (or the environment's ZOREL_DATA_DIR)"}, {}};
  return f;
}

// The text as a decimal integer (an optional sign, then digits) that fits 64 bits.
std::optional<int64_t> DecimalInt(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || (s[0] == '-' && s.size() == 1)) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text left over, as in "12a", and a number beyond 64 bits are both refused.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Whether the whole text reads as a floating-point number (decimal, hexadecimal with a
// binary exponent, inf, infinity), with an optional sign.
bool IsFloat(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  std::string low = AsciiLower(body);
  if (low == "inf" || low == "infinity") return true;
  if (low.empty() || low.find("nan") != std::string::npos) return false;
  bool hex = low.starts_with("0x");
  // strtod would also take "0x1f"; here a hexadecimal number needs its "p" exponent.
  if (hex && low.find('p') == std::string::npos) return false;
  if (!hex && low.find_first_not_of("0123456789.e+-_") != std::string::npos) return false;
  std::string text(s);
  if (text.find('_') != std::string::npos) return false;
  if (std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  // Just how far strtod read matters, not the value or errno: "1e999" overflows and still counts
  // as a number.
  std::strtod(text.c_str(), &end);
  return end && *end == '\0' && end != text.c_str();
}

// The command's own flags come first, so they win over a global flag of the same name. Parents
// aren't searched. As parse passes the command reached so far, a subcommand's flag has to come
// after the subcommand's name.
const Flag* LookupFlag(const Command& cmd, std::string_view name) {
  auto match = [&](const Flag& f) {
    if (name == "--" + f.Name) return true;
    return !f.Short.empty() && name == "-" + f.Short;
  };
  for (const auto& f : cmd.Flags)
    if (match(f)) return &f;
  for (const auto& f : globalFlags())
    if (match(f)) return &f;
  return nullptr;
}

std::string Suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  std::string s = suggest(word, candidates);
  if (s.empty()) return "";
  return Sprintf(i18n::T("。你是不是想用 %s？", ". Did you mean %s?"), s);
}

std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(NextRune(s, i));
  return out;
}

}  // namespace

// Keeps negative numbers usable as arguments: "-5" and "-inf" are not flags, nor is a single "-".
// "--" would pass as a flag, so parse handles it before asking here.
bool isFlag(std::string_view word) { return word.size() > 1 && word[0] == '-' && !IsFloat(word); }

std::string pathName(const std::vector<const Command*>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); i++) {
    if (i) out += ' ';
    out += path[i]->Name;
  }
  return out;
}

// Edit distance over code points, where a swap of two neighbours costs one like an insertion, a
// removal or a replacement: "tnu" to "tun" is 1, not 2. d[i][j] is the distance between the first
// i and the first j characters, so row and column 0 are pure removals and insertions.
int distance(std::string_view a, std::string_view b) {
  auto x = Runes(a), y = Runes(b);
  size_t n = x.size(), m = y.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; i++) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; j++) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; i++) {
    for (size_t j = 1; j <= m; j++) {
      int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap looks back two rows and two columns, hence the check that both exist.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::string suggest(std::string_view word, const std::vector<std::string>& candidates) {
  // Starting at 3 lets through distances up to 2 only. As the comparison below is strict, the
  // first of several equally close candidates is kept.
  int best = 3;
  std::string pick;
  std::string lw = AsciiLower(word);
  for (const auto& c : candidates) {
    int d = distance(lw, AsciiLower(c));
    // An abbreviation is far away by edits but likely meant: "prov" is 5 edits from "providers"
    // and is counted as 1. One letter is too little for this.
    if (std::string_view(c).starts_with(word) && word.size() >= 2 && d > 1) d = 1;
    // The second limit protects short candidates: with one or two bytes they accept a distance of
    // 1 at most, since 2 edits could turn them into anything.
    if (d < best && d < std::max<int>(2, static_cast<int>(c.size()))) {
      best = d;
      pick = c;
    }
  }
  return pick;
}

// One pass over the words, without the program's name, descending the tree as it goes. c.path is
// kept current because a failure names the command reached so far. On success c.path ends on the
// chosen command.
Status parse(const Command& root, const std::vector<std::string>& words, Ctx& c) {
  c.path = {&root};
  const Command* cur = &root;
  bool helpWanted = false;
  size_t i = 0;
  // `help mode` is read like `mode --help`: the rest is walked as usual and the request is
  // answered after the loop.
  if (!words.empty() && words[0] == "help") {
    helpWanted = true;
    i = 1;
  }
  auto fail = [&](const std::string& msg) { return std::unexpected(UsageError(msg, pathName(c.path))); };
  for (; i < words.size(); i++) {
    const std::string& w = words[i];
    // A Raw command gets its words untouched, "--" and unknown flags included; just the two help
    // flags are still read here.
    if (cur->Raw && w != "--help" && w != "-h") {
      c.args.push_back(w);
      continue;
    }
    // After "--" the rest are arguments even if they start with a dash.
    if (w == "--") {
      c.args.insert(c.args.end(), words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (isFlag(w)) {
      // Splits at the first "=", so "--name=a=b" gives the value "a=b".
      size_t eq = w.find('=');
      std::string name = w.substr(0, eq);
      bool given = eq != std::string::npos;
      std::string value = given ? w.substr(eq + 1) : "";
      const Flag* f = LookupFlag(*cur, name);
      if (!f) {
        std::vector<std::string> cands;
        for (const auto& fl : cur->Flags) cands.push_back("--" + fl.Name);
        for (const auto& fl : globalFlags()) cands.push_back("--" + fl.Name);
        return fail(Sprintf(i18n::T("未知选项 %s", "Unknown option %s"), name) + Suggestion(name, cands));
      }
      if (f->Kind == "bool") {
        // A bool never takes the next word as its value; turning it off needs the "=" form.
        if (!given) value = "true";
      } else if (!given) {
        if (i + 1 >= words.size()) return fail(Sprintf(i18n::T("选项 %s 需要一个值", "Option %s needs a value"), name));
        // The next word is taken whatever it looks like, a flag included, and the index moves on
        // so that it isn't read twice.
        value = words[++i];
      }
      if (f->Kind == "int" && (!DecimalInt(value) || *DecimalInt(value) < 0)) {
        return fail(Sprintf(i18n::T("选项 %s 要一个数字，不是 %s", "Option %s takes a number, not %s"), name, value));
      }
      if (!f->Choices.empty() && std::find(f->Choices.begin(), f->Choices.end(), value) == f->Choices.end()) {
        return fail(Sprintf(i18n::T("选项 %s 只能是 %s，不是 %s", "Option %s is one of %s, not %s"), name,
                            Join(f->Choices, ", "), value));
      }
      // Stored under the long name, so "-h" and "--help" share one entry. A repeated flag keeps
      // its last value.
      c.flags[f->Name] = value;
      continue;
    }
    if (cur->Sub.empty() || !c.args.empty()) {
      c.args.push_back(w);
      continue;
    }
    const Command* next = cur->find(w);
    if (!next) {
      std::vector<std::string> cands;
      for (const auto& s : cur->Sub) cands.push_back(s->Name);
      return fail(Sprintf(i18n::T("未知命令 %s", "Unknown command %s"), w) + Suggestion(w, cands));
    }
    c.path.push_back(next);
    cur = next;
  }
  // Comes before the argument checks, so help works for a command whose required arguments are
  // missing.
  if (helpWanted || c.flag("help") == "true") return std::unexpected(HelpRequest());
  // A group that can't run by itself hands over to its default subcommand, whose own argument
  // limits then apply.
  if (!cur->Run && !cur->Default.empty()) {
    if (const Command* d = cur->find(cur->Default)) {
      c.path.push_back(d);
      cur = d;
    }
  }
  // A group with neither Run nor a usable default also ends here with success, so success alone
  // doesn't promise that the command has a Run.
  if (!cur->Run || cur->Raw) return {};
  int n = static_cast<int>(c.args.size());
  if (n < cur->Min) {
    return fail(Sprintf(i18n::T("缺少参数：%s", "Missing arguments: %s"), pathName(c.path) + " " + cur->Args));
  }
  // A negative Max means no upper limit.
  if (cur->Max >= 0 && n > cur->Max) {
    std::vector<std::string> extra(c.args.begin() + cur->Max, c.args.end());
    return fail(Sprintf(i18n::T("多余的参数：%s", "Too many arguments: %s"), Join(extra, " ")));
  }
  // Choices restrict the first argument alone, and an optional argument left out passes.
  if (!cur->Choices.empty() && n > 0 &&
      std::find(cur->Choices.begin(), cur->Choices.end(), c.args[0]) == cur->Choices.end()) {
    return fail(Sprintf(i18n::T("%s 只能是 %s，不是 %s", "%s takes %s, not %s"), pathName(c.path),
                        Join(cur->Choices, ", "), c.args[0]) +
                Suggestion(c.args[0], cur->Choices));
  }
  return {};
}

// Measures the first column in terminal columns, not bytes, so that Chinese and English rows line
// up.
void writeColumns(Writer& w, const std::vector<std::pair<std::string, std::string>>& rows) {
  int width = 0;
  for (const auto& r : rows) width = std::max(width, dispWidth(r.first));
  std::string text;
  for (const auto& r : rows) text += "  " + pad(r.first, width) + "  " + r.second + "\n";
  w.Write(text);
}

void writeHelp(Writer& w, const std::vector<const Command*>& path) {
  const Command& cmd = *path.back();
  bool rootOnly = path.size() == 1;
  std::string text = cmd.Short.String() + "\n\n" + std::string(i18n::T("用法：", "Usage:")) + "\n  " + pathName(path);
  if (!cmd.Sub.empty()) text += " " + std::string(i18n::T("<命令>", "<command>"));
  if (!cmd.Args.empty()) text += " " + cmd.Args;
  text += " " + std::string(i18n::T("[选项]", "[options]")) + "\n";
  w.Write(text);
  if (!cmd.Sub.empty()) {
    w.Write("\n" + std::string(i18n::T("命令：", "Commands:")) + "\n");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& s : cmd.Sub) {
      std::string left = s->Name;
      // A group shows no arguments of its own here, because the next word would be a subcommand.
      if (!s->Args.empty() && s->Sub.empty()) left += " " + s->Args;
      rows.emplace_back(left, s->Short.String());
    }
    writeColumns(w, rows);
  }
  w.Write("\n" + std::string(i18n::T("选项：", "Options:")) + "\n");
  std::vector<const Flag*> flags;
  for (const auto& f : cmd.Flags) flags.push_back(&f);
  for (const auto& f : globalFlags()) flags.push_back(&f);
  if (rootOnly) flags.push_back(&dataDirFlag());
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Flag* f : flags) {
    // The four spaces stand in for "-h, ", so long names line up whether or not a short one
    // exists.
    std::string left = !f->Short.empty() ? "-" + f->Short + ", --" + f->Name : "    --" + f->Name;
    if (!f->Choices.empty()) left += " " + Join(f->Choices, "|");
    else if (f->Kind == "int") left += " N";
    else if (f->Kind == "string") left += " " + std::string(i18n::T("<值>", "<value>"));
    rows.emplace_back(left, f->Help.String());
  }
  writeColumns(w, rows);
  if (!cmd.Examples.empty()) {
    std::string ex = "\n" + std::string(i18n::T("例子：", "Examples:")) + "\n";
    for (const auto& e : cmd.Examples) ex += "  " + e + "\n";
    w.Write(ex);
  }
  if (rootOnly) {
    w.Write("\n" + std::string(i18n::T("不带命令时打开应用。用 `zorel <命令> --help` 查看某个命令。",
                                       "Without a command the app opens. See `zorel <command> --help` for a command.")) +
            "\n");
  }
}

// Orders policies from strict to loose, with an unset one ranking as "ask". Unknown text gives -1,
// which sorts below "deny", so a caller that compares ranks has to look for it first.
int policyRank(std::string_view v) {
  if (v == "deny") return 0;
  if (v == "ask" || v.empty()) return 1;
  if (v == "allow") return 2;
  return -1;
}

// Goes character by character, so the "&" of an entity just written isn't escaped again. Quotes
// pass unchanged, which suits element text but not attribute values.
std::string escapeMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Gives an empty string for a key without a command of its own. std::less<> lets find take the
// string_view without building a string.
std::string ownCommandOf(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"mode", "zorel mode <rule|global|direct>"},
      {"systemProxy", "zorel on / zorel off"},
      {"paused", "zorel on / zorel off"},
      {"tun", "zorel tun <on|off>"},
      {"rules", "zorel rules add / zorel rules remove"},
      {"gateway", "zorel gateway <on|off>"},
  };
  auto it = table.find(key);
  return it == table.end() ? "" : it->second;
}

}  // namespace zorel::cli
