/*
 * Reads SVG path data in stages: PathTokensUntil splits the text into letters and numbers,
 * WalkTokens groups them into complete commands, and a callback turns each command into geometry.
 * ParsePath builds drawable moves, lines, cubics and closes with their bounds, keeping what came
 * before a fault; flatten builds a plain list of points and gives only the error on a fault. Both
 * track the current point, the subpath's start and the last control point, which later commands
 * depend on. scalePathData works on tokens alone and writes text again.
 */
#include "skin/path.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "skin/values.h"

namespace zorel::skin {

namespace {

// The zero test is needed because strchr also matches the string's terminator.
bool IsCmd(char c) { return c != 0 && std::strchr("MmLlHhVvCcSsQqTtAaZz", c) != nullptr; }

// Setting bit 0x20 folds upper case to lower. The largest count, 7 for an arc, sets the size of
// args in WalkTokens.
int ArgCount(char c) {
  switch (c | 0x20) {
    case 'm': case 'l': case 't': return 2;
    case 'h': case 'v': return 1;
    case 'c': return 6;
    case 's': case 'q': return 4;
    case 'a': return 7;
    default: return 0;
  }
}

// prev is the command last drawn and written the letter last seen in the text. They differ after
// M, whose further pairs are lines: "M0 0 5 5 9 9" calls fn with M, L, L. Error messages name the
// written letter, which the reader can find in the data.
Status WalkTokens(const std::vector<PathTok>& t, const std::function<Status(char, const float*)>& fn) {
  size_t i = 0;
  char prev = 0, written = 0;
  float args[7];
  while (i < t.size()) {
    char cmd;
    if (t[i].cmd) {
      cmd = char(t[i].cmd);
      written = cmd;
      i++;
    } else {
      if (prev == 0) return Fail("path data starts with a number, not M");
      // Z takes no numbers, so repeating it would never consume this one and the loop would not
      // end.
      if (prev == 'Z' || prev == 'z') return Fail("a number follows " + std::string(1, prev) + " without a command");
      cmd = prev == 'M' ? 'L' : prev == 'm' ? 'l' : prev;
    }
    int n = ArgCount(cmd);
    // fn gets only complete groups; one cut short by a letter or the end of the data is a fault.
    // The args array is reused, so fn must not keep the pointer.
    for (int k = 0; k < n; k++) {
      if (i >= t.size() || t[i].cmd) return Fail(std::string("a number is missing after ") + written);
      args[k] = t[i].n;
      i++;
    }
    if (auto st = fn(cmd, args); !st) return st;
    prev = cmd;
  }
  return Ok();
}

// Reads tokens into out up to the first fault, which it returns.
Status PathTokensUntil(std::string_view d, std::vector<PathTok>& out);

// Walks commands with their numbers: fn(letter actually drawn, letter written, args). A fault
// of the tokens ends the walk at once, unless upToFault: then the commands read before it are
// walked, and the fault is what the walk returns.
Status Walk(std::string_view d, const std::function<Status(char, const float*)>& fn, bool upToFault = false) {
  std::vector<PathTok> t;
  Status lexed = PathTokensUntil(d, t);
  if (!lexed && !upToFault) return lexed;
  Status walked = WalkTokens(t, fn);
  // The token fault wins, because a walk over cut-off tokens may itself fail with a missing number
  // that is only a consequence.
  return lexed ? walked : lexed;
}

}  // namespace

Result<std::vector<PathTok>> pathTokens(std::string_view d) {
  std::vector<PathTok> out;
  if (auto st = PathTokensUntil(d, out); !st) return std::unexpected(st.error());
  return out;
}

namespace {

// A token with cmd 0 is a number. Separators are optional where the text is clear without them: a
// second dot or a sign ends a number, so "1.5.5-2" reads as 1.5, .5 and -2.
Status PathTokensUntil(std::string_view d, std::vector<PathTok>& out) {
  size_t i = 0;
  while (i < d.size()) {
    char c = d[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      i++;
      continue;
    }
    if (IsCmd(c)) {
      out.push_back({uint8_t(c), 0});
      i++;
      continue;
    }
    size_t k = i;
    if (k < d.size() && (d[k] == '-' || d[k] == '+')) k++;
    bool dot = false, exp = false;
    while (k < d.size()) {
      char e = d[k];
      if (e >= '0' && e <= '9') {
        k++;
      } else if (e == '.' && !dot && !exp) {
        dot = true;
        // An exponent needs something before it, so a lone "e" is reported as an unexpected
        // character. A sign is accepted only right after the e.
        k++;
      } else if ((e == 'e' || e == 'E') && k > i && !exp) {
        exp = true;
        k++;
        if (k < d.size() && (d[k] == '-' || d[k] == '+')) k++;
      } else {
        break;
      }
    }
    if (k == i) return Fail("unexpected " + QuoteChar(c) + " in path data");
    std::string_view span = d.substr(i, k - i);
    std::string_view num = span;
    // from_chars doesn't accept a leading plus.
    if (num.front() == '+') num.remove_prefix(1);
    float f = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), f);
    // The scan above is looser than the number format, so the whole span must be used up: "1e"
    // stops after the 1 and is refused, as is a bare "-" or a value out of float's range.
    if (num.empty() || r.ec != std::errc() || r.ptr != num.data() + num.size()) {
      return Fail("bad number " + Quote(span) + " in path data");
    }
    out.push_back({0, f});
    i = k;
  }
  return Ok();
}

}  // namespace

// Writes the shortest digits that read back as the same float, and both zeros as "0". The exponent
// picks the form: 0.0001 has -4 and stays fixed, while 1234567 has 6 and becomes 1.234567e+06.
std::string FormatFloat(float f) {
  if (f == 0) return "0";
  char sci[64], fix[128];
  auto r1 = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific);
  *r1.ptr = 0;
  const char* e = std::strchr(sci, 'e');
  int exp = e ? std::atoi(e + 1) : 0;
  if (exp < -4 || exp >= 6) return sci;
  auto r2 = std::to_chars(fix, fix + sizeof fix, f, std::chars_format::fixed);
  return std::string(fix, r2.ptr);
}

// Data that can't be split into tokens comes back unchanged. Multiplying absolute and relative
// coordinates alike scales the figure about the origin.
std::string scalePathData(std::string_view d, float k) {
  auto toks = pathTokens(d);
  if (!toks) return std::string(d);
  std::string out;
  bool arc = false;
  int argi = 0;
  for (const auto& t : *toks) {
    if (t.cmd) {
      out += char(t.cmd);
      arc = t.cmd == 'A' || t.cmd == 'a';
      argi = 0;
      continue;
    }
    // An arc's rotation and two flags, places 2 to 4 of its seven numbers, aren't lengths and stay
    // as they are. With k = 2, "A5 5 0 0 1 10 0" becomes "A 10 10 0 0 1 20 0". The remainder
    // handles several arcs after one letter.
    int pos = argi % 7;
    argi++;
    float v = (arc && pos >= 2 && pos <= 4) ? t.n : t.n * k;
    out += ' ';
    out += FormatFloat(v);
  }
  return out;
}

Result<std::vector<Pt2>> flatten(std::string_view d) {
  std::vector<Pt2> pts;
  Pt2 cur{0, 0}, start{0, 0}, ctrl{0, 0};
  char prev = 0;
  // Samples 16 evenly spaced values of t, ending on p3; p0 is left out because the command before
  // has normally added it. At t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125.
  auto cubic = [&](Pt2 p0, Pt2 c1, Pt2 c2, Pt2 p3) {
    for (int k = 1; k <= 16; k++) {
      float t = float(k) * 0.0625f, u = 1 - t;
      float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
      pts.push_back({a * p0.x + b * c1.x + c * c2.x + e * p3.x, a * p0.y + b * c1.y + c * c2.y + e * p3.y});
    }
  };
  // A fault anywhere keeps what came before it, a stray character or bad number included.
  auto st = Walk(d, [&](char cmd, const float* a) -> Status {
    // Lower-case letters are relative, so the current point is the offset; for upper case the
    // offset is 0.
    bool rel = cmd >= 'a';
    float ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
    char up = char(cmd & ~0x20);
    switch (up) {
      case 'M':
        cur = {a[0] + ox, a[1] + oy};
        start = cur;
        pts.push_back(cur);
        break;
      case 'L':
        cur = {a[0] + ox, a[1] + oy};
        pts.push_back(cur);
        break;
      case 'H':
        cur = {a[0] + ox, cur.y};
        pts.push_back(cur);
        break;
      case 'V':
        cur = {cur.x, a[0] + oy};
        pts.push_back(cur);
        break;
      case 'C': {
        Pt2 c1{a[0] + ox, a[1] + oy}, c2{a[2] + ox, a[3] + oy}, e{a[4] + ox, a[5] + oy};
        cubic(cur, c1, c2, e);
        ctrl = c2;
        cur = e;
        break;
      }
      case 'S': {
        Pt2 c1 = cur;
        // The first control point mirrors the last one, but only after another cubic: with cur
        // (10, 0) and ctrl (8, 3) it is (12, -3). After anything else ctrl is stale or belongs to
        // a quadratic, so the current point is used.
        if ((prev | 0x20) == 'c' || (prev | 0x20) == 's') c1 = {2 * cur.x - ctrl.x, 2 * cur.y - ctrl.y};
        Pt2 c2{a[0] + ox, a[1] + oy}, e{a[2] + ox, a[3] + oy};
        cubic(cur, c1, c2, e);
        ctrl = c2;
        cur = e;
        break;
      }
      case 'Q':
      case 'T': {
        Pt2 q, e;
        if (up == 'Q') {
          q = {a[0] + ox, a[1] + oy};
          e = {a[2] + ox, a[3] + oy};
        } else {
          q = cur;
          if ((prev | 0x20) == 'q' || (prev | 0x20) == 't') q = {2 * cur.x - ctrl.x, 2 * cur.y - ctrl.y};
          e = {a[0] + ox, a[1] + oy};
        }
        // Raises the quadratic to an equal cubic by going two thirds of the way from each end to
        // q: from (0, 0) via (3, 3) to (6, 0) gives (2, 2) and (4, 2).
        Pt2 c1{cur.x + 2.f / 3 * (q.x - cur.x), cur.y + 2.f / 3 * (q.y - cur.y)};
        Pt2 c2{e.x + 2.f / 3 * (q.x - e.x), e.y + 2.f / 3 * (q.y - e.y)};
        cubic(cur, c1, c2, e);
        // Keeps q, not the cubic's c2, since a following T mirrors the quadratic's own control
        // point.
        ctrl = q;
        cur = e;
        break;
      }
      case 'Z':
        pts.push_back(start);
        cur = start;
        break;
      case 'A':
        // Pack::flattened turns this failure into an empty curve.
        return Fail("arcs (A) can't be used in an along's curve; use C or Q");
    }
    prev = cmd;
    return Ok();
  });
  if (!st) return std::unexpected(st.error());
  return pts;
}

namespace {

// An SVG arc from p0 to p1 as cubic segments.
void ArcTo(PathData& out, float x0, float y0, float rx, float ry, float rotDeg, bool large, bool sweep, float x1,
           float y1) {
  auto line = [&] { out.els.push_back({PathEl::Line, {x1, y1}}); };
  // SVG's degenerate cases: equal ends draw nothing, and a zero radius draws a straight line.
  if (x0 == x1 && y0 == y1) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) return line();
  double phi = rotDeg * M_PI / 180.0, cs = std::cos(phi), sn = std::sin(phi);
  double dx = (x0 - x1) / 2.0, dy = (y0 - y1) / 2.0;
  double x1p = cs * dx + sn * dy, y1p = -sn * dx + cs * dy;
  double lam = (x1p * x1p) / (double(rx) * rx) + (y1p * y1p) / (double(ry) * ry);
  double Rx = rx, Ry = ry;
  // Radii too short to span the ends grow together until they just fit: ends 20 apart with radius
  // 5 give lam = 4, so both double to 10.
  if (lam > 1) {
    Rx *= std::sqrt(lam);
    Ry *= std::sqrt(lam);
  }
  double num = Rx * Rx * Ry * Ry - Rx * Rx * y1p * y1p - Ry * Ry * x1p * x1p;
  double den = Rx * Rx * y1p * y1p + Ry * Ry * x1p * x1p;
  // Rounding can push num slightly below zero when the radii only just fit, so it is held at 0
  // before the root. Two centres are possible, and the sign picks the one that suits the two
  // flags.
  double co = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  if (large == sweep) co = -co;
  double cxp = co * Rx * y1p / Ry, cyp = -co * Ry * x1p / Rx;
  double cx = cs * cxp - sn * cyp + (x0 + x1) / 2.0, cy = sn * cxp + cs * cyp + (y0 + y1) / 2.0;
  auto ang = [](double ux, double uy, double vx, double vy) {
    double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  double t1 = ang(1, 0, (x1p - cxp) / Rx, (y1p - cyp) / Ry);
  double dt = ang((x1p - cxp) / Rx, (y1p - cyp) / Ry, (-x1p - cxp) / Rx, (-y1p - cyp) / Ry);
  // atan2 gives the shorter way round; a full turn is added or taken off where that runs against
  // the sweep direction.
  if (!sweep && dt > 0) dt -= 2 * M_PI;
  if (sweep && dt < 0) dt += 2 * M_PI;
  // dt is NaN where the path's numbers overflowed to infinity on the way: one segment then.
  int segs = std::max(1, Saturate<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9)));
  // A cubic covers at most about a quarter turn, where it stays close to the ellipse. A half
  // circle gives 2 segments, a step of pi / 2 and handles of about 0.552 times the derivative.
  double step = dt / segs, kk = 4.0 / 3.0 * std::tan(step / 4);
  auto pt = [&](double t, double& x, double& y) {
    double ex = Rx * std::cos(t), ey = Ry * std::sin(t);
    x = cs * ex - sn * ey + cx;
    y = sn * ex + cs * ey + cy;
  };
  auto dv = [&](double t, double& x, double& y) {
    double ex = -Rx * std::sin(t), ey = Ry * std::cos(t);
    x = cs * ex - sn * ey;
    y = sn * ex + cs * ey;
  };
  double t = t1;
  for (int s = 0; s < segs; s++) {
    double ax, ay, bx, by, dax, day, dbx, dby;
    pt(t, ax, ay);
    pt(t + step, bx, by);
    dv(t, dax, day);
    dv(t + step, dbx, dby);
    // The last segment ends on the given point itself, so rounding leaves no gap before the next
    // command.
    if (s == segs - 1) {
      bx = x1;
      by = y1;
    }
    out.els.push_back({PathEl::Cubic,
                       {float(ax + kk * dax), float(ay + kk * day), float(bx - kk * dbx), float(by - kk * dby),
                        float(bx), float(by)}});
    t += step;
  }
}

}  // namespace

PathData ParsePath(std::string_view d, std::string* err) {
  PathData out;
  Pt2 cur{0, 0}, start{0, 0}, ctrl{0, 0};
  char prev = 0;
  bool open = false;
  // Drawing may resume after Z without an M, and the new subpath then needs its own Move: "M5 5L9
  // 5ZL5 9" puts a second Move to (5, 5) before the last line. It must run before cur changes, or
  // the Move would land on the command's end.
  auto ensureMove = [&] {
    if (!open) {
      out.els.push_back({PathEl::Move, {cur.x, cur.y}});
      open = true;
    }
  };
  // A fault anywhere keeps what came before it, a stray character or bad number included.
  auto st = Walk(d, [&](char cmd, const float* a) -> Status {
    bool rel = cmd >= 'a';
    float ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
    char up = char(cmd & ~0x20);
    switch (up) {
      case 'M':
        cur = {a[0] + ox, a[1] + oy};
        start = cur;
        out.els.push_back({PathEl::Move, {cur.x, cur.y}});
        open = true;
        break;
      case 'L':
      case 'H':
      case 'V':
        ensureMove();
        if (up == 'L') cur = {a[0] + ox, a[1] + oy};
        if (up == 'H') cur.x = a[0] + ox;
        if (up == 'V') cur.y = a[0] + oy;
        out.els.push_back({PathEl::Line, {cur.x, cur.y}});
        break;
      case 'C':
      case 'S': {
        ensureMove();
        Pt2 c1, c2, e;
        if (up == 'C') {
          c1 = {a[0] + ox, a[1] + oy};
          c2 = {a[2] + ox, a[3] + oy};
          e = {a[4] + ox, a[5] + oy};
        } else {
          c1 = cur;
          if ((prev | 0x20) == 'c' || (prev | 0x20) == 's') c1 = {2 * cur.x - ctrl.x, 2 * cur.y - ctrl.y};
          c2 = {a[0] + ox, a[1] + oy};
          e = {a[2] + ox, a[3] + oy};
        }
        out.els.push_back({PathEl::Cubic, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
        ctrl = c2;
        cur = e;
        break;
      }
      case 'Q':
      case 'T': {
        ensureMove();
        Pt2 q, e;
        if (up == 'Q') {
          q = {a[0] + ox, a[1] + oy};
          e = {a[2] + ox, a[3] + oy};
        } else {
          q = cur;
          if ((prev | 0x20) == 'q' || (prev | 0x20) == 't') q = {2 * cur.x - ctrl.x, 2 * cur.y - ctrl.y};
          e = {a[0] + ox, a[1] + oy};
        }
        Pt2 c1{cur.x + 2.f / 3 * (q.x - cur.x), cur.y + 2.f / 3 * (q.y - cur.y)};
        Pt2 c2{e.x + 2.f / 3 * (q.x - e.x), e.y + 2.f / 3 * (q.y - e.y)};
        out.els.push_back({PathEl::Cubic, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
        ctrl = q;
        cur = e;
        break;
      }
      case 'A': {
        ensureMove();
        Pt2 e{a[5] + ox, a[6] + oy};
        ArcTo(out, cur.x, cur.y, a[0], a[1], a[2], a[3] != 0, a[4] != 0, e.x, e.y);
        cur = e;
        break;
      }
      case 'Z':
        // A second Z in a row adds no further Close.
        if (open) out.els.push_back({PathEl::Close, {}});
        open = false;
        cur = start;
        break;
    }
    prev = cmd;
    return Ok();
  }, true);
  // err is written only on a fault, so pass it in empty; checkPath reads an empty string as
  // success.
  if (!st && err) *err = st.error().message();
  bool first = true;
  // The bounds take in control points as well as ends, so the box contains the curves but can be
  // larger than what is drawn. With no points the bounds keep their initial values.
  for (const auto& e : out.els) {
    int n = e.op == PathEl::Cubic ? 3 : e.op == PathEl::Close ? 0 : 1;
    for (int k = 0; k < n; k++) {
      float x = e.p[2 * k], y = e.p[2 * k + 1];
      if (first) {
        out.minX = out.maxX = x;
        out.minY = out.maxY = y;
        first = false;
      } else {
        out.minX = std::min(out.minX, x);
        out.maxX = std::max(out.maxX, x);
        out.minY = std::min(out.minY, y);
        out.maxY = std::max(out.maxY, y);
      }
    }
  }
  return out;
}

Status checkPath(std::string_view d) {
  size_t a = d.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return Fail("empty path data");
  std::string err;
  ParsePath(d, &err);
  if (!err.empty()) return Fail(err);
  return Ok();
}

}  // namespace zorel::skin
