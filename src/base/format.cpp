/*
 * Expands a format string from left to right, copying plain text and turning one directive at a
 * time into output. FormatArgs parses flags, indexes, width and precision into a Directive and
 * picks the argument; FormatOne checks the verb against the argument's kind, builds the body text
 * and hands it to Pad, or writes a diagnostic. The body is finished, sign and precision included,
 * before Pad applies the width. Mistakes in the format become "%!..." text in the output, and the
 * scan carries on where it can.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/time.h"
#include "base/utf8.h"

namespace zorel {
namespace {

struct Directive {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
  char verb = 0;
};

bool Invisible(int32_t cp) {
  return cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) || cp == 0xad ||
         (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff;
}

// Width counts code points, not bytes: "né" takes three bytes but two places, so width 4 adds two
// spaces. Text already as wide as asked is written whole, never cut.
void Pad(std::string& out, std::string_view body, const Directive& sp, bool numeric) {
  size_t n = RuneCount(body);
  if (sp.width < 0 || n >= static_cast<size_t>(sp.width)) {
    out += body;
    return;
  }
  size_t fill = sp.width - n;
  if (sp.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (sp.zero && numeric) {
    // Zeros go between the sign and the digits: "-42" at width 6 becomes "-00042".
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

// prec counts code points, so "héllo" with 2 keeps three bytes. A negative prec means no limit,
// while 0 leaves nothing.
std::string Truncate(std::string_view s, int prec) {
  if (prec < 0) return std::string(s);
  size_t i = 0;
  for (int k = 0; k < prec && i < s.size(); k++) {
    int32_t cp;
    i += DecodeRune(s, i, &cp);
  }
  return std::string(s.substr(0, i));
}

// With '#' and space together the prefix goes before each byte, with '#' alone only before the
// first: "hi" gives "0x68 0x69" or "0x6869".
std::string HexBytes(std::string_view s, const Directive& sp, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (sp.space && i > 0) out += ' ';
    if (sp.sharp && (sp.space || i == 0)) out += upper ? "0X" : "0x";
    unsigned char c = static_cast<unsigned char>(s[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Integer(bool neg, uint64_t mag, const Directive& sp, int base, bool upper) {
  // Base 2 is the longest case, 64 digits, so the buffer holds any uint64_t in the bases used
  // here.
  char buf[80];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, end);
  if (upper)
    for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (sp.prec >= 0) {
    if (sp.prec == 0 && mag == 0) digits.clear();
    while (digits.size() < static_cast<size_t>(sp.prec)) digits.insert(digits.begin(), '0');
  }
  std::string prefix;
  if (sp.sharp) {
    // The octal prefix is left out when precision has already put a zero in front: 8 with "%#.3o"
    // is "010", not "0010".
    if (base == 16) prefix = upper ? "0X" : "0x";
    else if (base == 8 && (digits.empty() || digits[0] != '0')) prefix = "0";
    else if (base == 2) prefix = "0b";
  }
  std::string sign = neg ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  return sign + prefix + digits;
}

// Builds the text of a number without padding. Verbs other than f, F, e and E take the general
// path, which is how the 'v' from PlainValue gets the shortest form.
std::string FloatText(double f, const Directive& sp, char verb) {
  char buf[512];
  std::string body;
  if (std::isnan(f)) {
    body = "NaN";
  } else if (std::isinf(f)) {
    body = f < 0 ? "-Inf" : (sp.plus ? "+Inf" : "Inf");
  } else if (verb == 'f' || verb == 'F') {
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, sp.prec < 0 ? 6 : sp.prec);
    body.assign(buf, r.ptr);
  } else if (verb == 'e' || verb == 'E') {
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific, sp.prec < 0 ? 6 : sp.prec);
    body.assign(buf, r.ptr);
    if (verb == 'E')
      for (auto& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (sp.prec >= 0) {  // %g with precision
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, sp.prec == 0 ? 1 : sp.prec);
    body.assign(buf, r.ptr);
  } else {
    // shortest representation; exponent form below 1e-4 and from 1e6
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    // The exponent of the shortest scientific text picks the form: 123456 gives "1.23456e+05",
    // exponent 5, and prints as "123456"; 1000000 has exponent 6 and stays "1e+06".
    int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
    if (exp < -4 || exp >= 6) {
      body = sci;
    } else {
      auto r2 = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
      body.assign(buf, r2.ptr);
    }
  }
  if (!body.empty() && body[0] != '-' && !std::isnan(f)) {
    if (sp.plus && body[0] != '+') body.insert(body.begin(), '+');
    else if (sp.space) body.insert(body.begin(), ' ');
  }
  return body;
}

const char* TypeName(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::kString: return "string";
    case FmtArg::Kind::kInt: return "int";
    case FmtArg::Kind::kUint: return "uint";
    case FmtArg::Kind::kFloat: return "float64";
    case FmtArg::Kind::kBool: return "bool";
    case FmtArg::Kind::kError: return "error";
    case FmtArg::Kind::kDuration: return "time.Duration";
    case FmtArg::Kind::kStrings: return "[]string";
  }
  return "?";
}

std::string PlainValue(const FmtArg& a);

std::string ListText(const std::vector<std::string>& list, bool quoted) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); i++) {
    if (i) out += ' ';
    out += quoted ? Quote(list[i]) : list[i];
  }
  return out + "]";
}

// Text of a value for diagnostics. The default Directive keeps a failed directive's flags, width
// and precision out of it. An error or list argument must have its pointer set, as MakeFmtArg
// does.
std::string PlainValue(const FmtArg& a) {
  Directive sp;
  switch (a.kind) {
    case FmtArg::Kind::kString: return std::string(a.str);
    // Subtracting in uint64_t is defined for INT64_MIN too and gives 9223372036854775808; negating
    // the int64_t would overflow.
    case FmtArg::Kind::kInt: return Integer(a.i < 0, a.i < 0 ? 0 - static_cast<uint64_t>(a.i) : a.i, sp, 10, false);
    case FmtArg::Kind::kUint: return Integer(false, a.u, sp, 10, false);
    case FmtArg::Kind::kFloat: return FloatText(a.f, sp, 'v');
    case FmtArg::Kind::kBool: return a.b ? "true" : "false";
    case FmtArg::Kind::kError: return a.err->message();
    case FmtArg::Kind::kDuration: return DurationString(Duration(a.i));
    case FmtArg::Kind::kStrings: return ListText(*a.list, false);
  }
  return {};
}

// Appends one argument. The kind decides which verbs are allowed; other verbs end in bad(), which
// writes for instance "%!d(string=x)" and ignores width and flags.
void FormatOne(std::string& out, const FmtArg& a, const Directive& sp) {
  auto bad = [&] {
    out += "%!";
    out += sp.verb;
    out += '(';
    out += TypeName(a);
    out += '=';
    out += PlainValue(a);
    out += ')';
  };
  const char v = sp.verb;
  switch (a.kind) {
    case FmtArg::Kind::kString:
    case FmtArg::Kind::kError: {
      std::string_view s = a.kind == FmtArg::Kind::kString ? a.str : std::string_view(a.err->message());
      // Precision cuts the source text before quoting or hex conversion, so an escape is never
      // split: "%.2q" of "abc" is "ab" in quotes. %w is accepted for errors only.
      if (v == 's' || v == 'v' || (v == 'w' && a.kind == FmtArg::Kind::kError)) Pad(out, Truncate(s, sp.prec), sp, false);
      else if (v == 'q') Pad(out, Quote(Truncate(s, sp.prec)), sp, false);
      else if (v == 'x' || v == 'X') Pad(out, HexBytes(Truncate(s, sp.prec), sp, v == 'X'), sp, false);
      else bad();
      return;
    }
    case FmtArg::Kind::kInt:
    case FmtArg::Kind::kUint:
    case FmtArg::Kind::kDuration: {
      bool neg = a.kind != FmtArg::Kind::kUint && a.i < 0;
      uint64_t mag = a.kind == FmtArg::Kind::kUint ? a.u : neg ? 0 - static_cast<uint64_t>(a.i) : a.i;
      // Other integer verbs treat a duration as its nanosecond count, so 1.5s under %d prints
      // 1500000000.
      if (a.kind == FmtArg::Kind::kDuration && (v == 'v' || v == 's')) {
        Pad(out, DurationString(Duration(a.i)), sp, false);
        return;
      }
      switch (v) {
        // An explicit precision turns zero padding off, as in C: 7 with "%06.3d" gives three
        // spaces and "007".
        case 'd': case 'v': Pad(out, Integer(neg, mag, sp, 10, false), sp, sp.prec < 0); return;
        case 'x': Pad(out, Integer(neg, mag, sp, 16, false), sp, sp.prec < 0); return;
        case 'X': Pad(out, Integer(neg, mag, sp, 16, true), sp, sp.prec < 0); return;
        case 'o': Pad(out, Integer(neg, mag, sp, 8, false), sp, sp.prec < 0); return;
        case 'b': Pad(out, Integer(neg, mag, sp, 2, false), sp, sp.prec < 0); return;
        case 'c': case 'q': {
          std::string r;
          int32_t cp = (neg || mag > 0x10ffff) ? 0xfffd : static_cast<int32_t>(mag);
          AppendRune(r, cp);
          if (v == 'q') {
            std::string q = Quote(r);
            r = "'" + q.substr(1, q.size() - 2) + "'";
          }
          Pad(out, r, sp, false);
          return;
        }
        case 'f': case 'e': case 'g':
          if (a.kind == FmtArg::Kind::kDuration) break;
          break;
        default: break;
      }
      bad();
      return;
    }
    case FmtArg::Kind::kFloat:
      if (v == 'v' || v == 'g' || v == 'G' || v == 'f' || v == 'F' || v == 'e' || v == 'E') {
        Pad(out, FloatText(a.f, sp, v == 'v' ? 'g' : v), sp, true);
      } else {
        bad();
      }
      return;
    case FmtArg::Kind::kBool:
      if (v == 't' || v == 'v') Pad(out, a.b ? "true" : "false", sp, false);
      else bad();
      return;
    case FmtArg::Kind::kStrings:
      if (v == 'v' || v == 's') Pad(out, ListText(*a.list, false), sp, false);
      else if (v == 'q') Pad(out, ListText(*a.list, true), sp, false);
      else bad();
      return;
  }
}

}  // namespace

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    i += DecodeRune(s, i, &cp);
    n++;
  }
  return n;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    int len = DecodeRune(s, i, &cp);
    char buf[16];
    // A negative cp marks bytes that did not decode. The raw byte is shown in hex, such as \xff,
    // and the test stands first because Invisible would also accept a negative value.
    if (cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\a') {
      out += "\\a";
    } else if (cp == '\b') {
      out += "\\b";
    } else if (cp == '\f') {
      out += "\\f";
    } else if (cp == '\v') {
      out += "\\v";
    } else if (cp < 0x80 && Invisible(cp)) {
      // The named escapes above must come before this branch, since Invisible covers them too;
      // what is left prints like \x1b.
      std::snprintf(buf, sizeof buf, "\\x%02x", cp);
      out += buf;
    } else if (Invisible(cp)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", cp);
      out += buf;
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out + "\"";
}

// argNum is the next argument to use and i the scan position. argIndex may move both in three
// places: before the width, before the precision and before the verb. An argument used for '*' is
// consumed like one that is printed.
std::string FormatArgs(std::string_view f, std::span<FmtArg> args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t argNum = 0;
  // Once an index is written, arguments may be skipped on purpose, so the EXTRA report at the end
  // is switched off.
  bool reordered = false;
  bool goodIndex = true;
  size_t i = 0;

  // "[n]" at f[i]: moves argNum. Returns false (and marks a bad index) when malformed.
  auto argIndex = [&]() {
    if (i >= f.size() || f[i] != '[') return;
    reordered = true;
    size_t close = f.find(']', i);
    int n = 0;
    bool ok = close != std::string_view::npos && close > i + 1;
    if (ok) {
      for (size_t k = i + 1; k < close; k++) {
        if (f[k] < '0' || f[k] > '9') {
          ok = false;
          break;
        }
        n = n * 10 + (f[k] - '0');
      }
    }
    // A bad index still moves past its bracket, so the verb is read and named: "%[9]d" with two
    // arguments gives "%!d(BADINDEX)". Without a closing bracket the rest of the format is given
    // up.
    if (!ok || n < 1 || static_cast<size_t>(n) > args.size()) {
      goodIndex = false;
      i = close == std::string_view::npos ? f.size() : close + 1;
      return;
    }
    // Later directives go on from here: "%[2]s %s" prints the second and the third argument.
    argNum = n - 1;
    i = close + 1;
  };

  while (i < f.size()) {
    size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out += f.substr(i);
      break;
    }
    out += f.substr(i, pct - i);
    i = pct + 1;
    Directive sp;
    goodIndex = true;
    for (; i < f.size(); i++) {
      char c = f[i];
      if (c == '-') { sp.minus = true; sp.zero = false; }
      else if (c == '+') sp.plus = true;
      else if (c == '#') sp.sharp = true;
      else if (c == ' ') sp.space = true;
      else if (c == '0') sp.zero = !sp.minus;
      else break;
    }
    argIndex();
    if (i < f.size() && f[i] == '*') {
      i++;
      if (argNum < args.size() && args[argNum].kind == FmtArg::Kind::kInt) {
        sp.width = static_cast<int>(args[argNum].i);
        // A negative '*' width means left alignment: -5 acts as '-' with width 5.
        if (sp.width < 0) { sp.minus = true; sp.width = -sp.width; }
      } else {
        out += "%!(BADWIDTH)";
      }
      argNum++;
    } else {
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        sp.width = (sp.width < 0 ? 0 : sp.width) * 10 + (f[i] - '0');
        i++;
      }
    }
    if (i < f.size() && f[i] == '.') {
      i++;
      argIndex();
      if (i < f.size() && f[i] == '*') {
        i++;
        if (argNum < args.size() && args[argNum].kind == FmtArg::Kind::kInt) sp.prec = static_cast<int>(args[argNum].i);
        else out += "%!(BADPREC)";
        argNum++;
      } else {
        sp.prec = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
          sp.prec = sp.prec * 10 + (f[i] - '0');
          i++;
        }
      }
    }
    argIndex();
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    int32_t cp;
    int len = DecodeRune(f, i, &cp);
    std::string verbText(f.substr(i, len));
    // A verb longer than one byte becomes '?', which no kind accepts, so it ends as a mismatch.
    sp.verb = len == 1 ? f[i] : '?';
    i += len;
    if (sp.verb == '%') {
      out += '%';
      continue;
    }
    if (!goodIndex) {
      out += "%!" + verbText + "(BADINDEX)";
      continue;
    }
    if (argNum >= args.size()) {
      out += "%!" + verbText + "(MISSING)";
      continue;
    }
    FormatOne(out, args[argNum], sp);
    argNum++;
  }
  // Leftover arguments are named with type and value: "%d" with 1 and "x" gives 1%!(EXTRA
  // string=x).
  if (!reordered && argNum < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argNum; k < args.size(); k++) {
      if (k > argNum) out += ", ";
      out += TypeName(args[k]);
      out += '=';
      out += PlainValue(args[k]);
    }
    out += ')';
  }
  return out;
}

}  // namespace zorel
