/*
 * Turns the settings into JSON that can be shown to agents, and two versions of them into lines
 * that tell what changed. The encoded settings are sorted and then masked in two steps: whole
 * secrets by their path, then the secret parts of links in the texts that remain. The diff needs
 * both trees: the raw one decides whether a member changed, while the masked one supplies the
 * values shown for members that are not lists. The same three scanners of link text serve the
 * masking and the list of hidden parts, so a change to what counts as secret reaches both.
 */
#include "mcp/settings_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "base/format.h"
#include "base/json_html.h"
#include "i18n/i18n.h"

namespace zorel::mcp {

namespace {

// The link patterns below are matched by hand in one pass each: their cost stays linear in
// the text however long a value is.

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Span {
  size_t begin, end;  // [begin, end)
};

// "://" followed by a user part and '@' (the user part runs up to the last '@' before any of
// / ? # blank or quote): the span from "://" to the '@' included.
std::vector<Span> UserParts(std::string_view s) {
  std::vector<Span> out;
  size_t i = 0;
  while ((i = s.find("://", i)) != std::string_view::npos) {
    size_t j = i + 3, at = std::string_view::npos;
    while (j < s.size() && s[j] != '/' && s[j] != '?' && s[j] != '#' && s[j] != '"' && !IsBlank(s[j])) {
      if (s[j] == '@') at = j;
      j++;
    }
    if (at != std::string_view::npos && at > i + 3) {
      out.push_back({i, at + 1});
      i = at + 1;
    } else {
      i += 3;
    }
  }
  return out;
}

// Matches anywhere in the name and ignores ASCII case, so "AccessToken" counts, and so does
// "monkey", because it contains "key".
bool HasSecretWord(std::string_view name) {
  static const std::string_view words[] = {"token", "key", "secret", "sig", "passw", "pwd", "auth", "credential"};
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// A query parameter whose name holds a secret word ("?token=", "&my_auth_code="): the span
// of its value; `name` gets the span from the '?' or '&' to the '=' included.
struct Param {
  Span name, value;
};
// Looks for '?' and '&' anywhere in the text, not just inside links. For "?token=ab&key=c" it
// gives the name [0, 7) with the value [7, 9), then the name [9, 14) with the value [14, 15).
std::vector<Param> SecretParams(std::string_view s) {
  std::vector<Param> out;
  auto nameChar = [](char c) { return c != '=' && c != '&' && c != '#' && c != '"' && !IsBlank(c); };
  auto valueChar = [](char c) { return c != '&' && c != '#' && c != '"' && !IsBlank(c); };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '?' && s[i] != '&') {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && nameChar(s[j])) j++;
    if (j < s.size() && s[j] == '=' && HasSecretWord(s.substr(i + 1, j - i - 1))) {
      size_t k = j + 1;
      while (k < s.size() && valueChar(s[k])) k++;
      if (k > j + 1) {
        out.push_back({{i, j + 1}, {j + 1, k}});
        // Resumes on the character that ended the value, not after it, since an '&' there opens
        // the next parameter.
        i = k;
        continue;
      }
    }
    i++;
  }
  return out;
}

bool SchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '.' ||
         c == '-';
}
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every link in the text: a scheme, "://" and what follows up to a blank or a quote.
std::vector<Span> Links(std::string_view s) {
  std::vector<Span> out;
  // from is the end of the last link taken. The walk back for a scheme stops there, so links come
  // out in order without overlap, which MapPathTokens needs to copy the text between them.
  size_t from = 0, c = 0;
  while ((c = s.find("://", c)) != std::string_view::npos) {
    size_t r = c;
    while (r > from && SchemeChar(s[r - 1])) r--;
    while (r < c && !Letter(s[r])) r++;
    size_t e = c + 3;
    while (e < s.size() && s[e] != '"' && !IsBlank(s[e])) e++;
    if (r == c || e == c + 3) {
      c += 3;
      continue;
    }
    out.push_back({r, e});
    from = c = e;
  }
  return out;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsHex(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9'); }

// A path segment that reads as an access token: a run of 16 or more letters and digits
// mixing both, or a UUID.
bool TokenLike(std::string_view seg) {
  // The UUID form is tested first because its longest run is 12 characters, which the run test
  // below would not accept.
  if (seg.size() == 36 && seg[8] == '-' && seg[13] == '-' && seg[18] == '-' && seg[23] == '-') {
    bool uuid = true;
    for (size_t i = 0; i < seg.size(); i++)
      if (i != 8 && i != 13 && i != 18 && i != 23 && !IsHex(seg[i])) uuid = false;
    if (uuid) return true;
  }
  // One character outside letters, digits, '-' and '_' rules out the whole segment, so a file name
  // with a dot is not taken for a token.
  for (char c : seg)
    if (!IsAlnum(c) && c != '-' && c != '_') return false;
  size_t i = 0;
  while (i < seg.size()) {
    size_t j = i;
    bool digit = false, letter = false;
    while (j < seg.size() && IsAlnum(seg[j])) {
      if (seg[j] >= '0' && seg[j] <= '9') digit = true;
      else letter = true;
      j++;
    }
    // Each run between separators is judged alone: "release-2024-notes" has runs of 7, 4 and 5 and
    // stays, while "a1b2c3d4e5f6a7b8" is one run of 16 with both kinds and matches.
    if (j - i >= 16 && digit && letter) return true;
    i = j + 1;
  }
  return false;
}

// Walks the path segments of every link in the text; `f` gets each token-like one and
// returns its replacement.
std::string MapPathTokens(const std::string& text, const std::function<std::string(std::string_view)>& f) {
  std::string out;
  size_t last = 0;
  for (const Span& sp : Links(text)) {
    size_t start = sp.begin, len = sp.end - sp.begin;
    std::string link = text.substr(start, len);
    size_t scheme = link.find("://") + 3;
    // Whatever comes first after the host decides: with '?' or '#' ahead of any '/', the link has
    // no path and is copied unchanged.
    size_t pathStart = link.find_first_of("/?#", scheme);
    std::string rebuilt = link;
    if (pathStart != std::string::npos && link[pathStart] == '/') {
      size_t pathEnd = link.find_first_of("?#", pathStart);
      if (pathEnd == std::string::npos) pathEnd = link.size();
      std::string path = link.substr(pathStart, pathEnd - pathStart);
      std::string newPath;
      size_t p = 0;
      // The bound includes path.size(), so a trailing '/' yields a last empty segment and
      // survives: "/a/" splits into "", "a" and "" and is joined again as "/a/".
      while (p <= path.size()) {
        size_t q = path.find('/', p);
        if (q == std::string::npos) q = path.size();
        std::string_view seg(path.data() + p, q - p);
        if (p) newPath += '/';
        newPath += TokenLike(seg) ? f(seg) : std::string(seg);
        p = q + 1;
      }
      rebuilt = link.substr(0, pathStart) + newPath + link.substr(pathEnd);
    }
    out += text.substr(last, start - last);
    out += rebuilt;
    last = start + len;
  }
  out += text.substr(last);
  return out;
}

// Without a precision, to_chars writes the shortest digits that read back as the same double. Size
// picks the form: 250000 stays "250000", 1500000 becomes "1.5e+06" and 0.00005 becomes "5e-05".
std::string FormatNumber(double d) {
  // Catches negative zero too, which to_chars would write as "-0".
  if (d == 0) return "0";
  double a = std::fabs(d);
  char buf[64];
  std::to_chars_result r;
  if (a < 1e-4 || a >= 1e6) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  }
  return std::string(buf, r.ptr);
}

// The unsigned test comes first because an unsigned value also passes is_number_integer, and one
// above the int64 range would come out wrong if read as signed.
double NumberOf(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  return v.get<double>();
}

// A copy whose objects, at every depth, hold their keys in byte order: the settings read as a
// tree of plain maps, written out the way any map of ours is.
Json SortedDeep(const Json& v) {
  // With sorted keys, equal members give equal text whatever order the encoder wrote them in.
  // Lists keep their order.
  if (v.is_object()) {
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& k : keys) out[k] = SortedDeep(v.at(k));
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(SortedDeep(e));
    return out;
  }
  return v;
}

// The settings as the encoder writes them, members in the record's order.
Json Encoded(const settings::Settings& s) {
  Json j = settings::ToJson(s);
  // Filled in here so that both the sorted tree and secretRaw see "ask". A change from an empty
  // policy to "ask" therefore makes no diff line.
  if (auto it = j.find("mcpPolicy"); it != j.end() && it->is_string() && it->get<std::string>().empty()) *it = "ask";
  return j;
}

// A missing member reads as null, so the diff can compare a key that only one side has.
Json Get(const Json& obj, const std::string& key) {
  if (!obj.is_object()) return Json();
  auto it = obj.find(key);
  return it == obj.end() ? Json() : *it;
}

}  // namespace

const std::vector<std::string>& secretPaths() {
  static const std::vector<std::string> p = {"extSecret", "authentication", "tailnet.authKey"};
  return p;
}

Json settingsJSON(const settings::Settings& s) { return SortedDeep(Encoded(s)); }

// Masks in place, but on a tree freshly built from the settings, which stay as they are.
Json settingsMap(const settings::Settings& s) {
  Json j = settingsJSON(s);
  for (const auto& p : secretPaths()) hideSecret(j, p);
  return hideLinks(j);
}

void hideSecret(Json& obj, std::string_view path) {
  if (!obj.is_object()) return;
  // A dotted path goes down one member per call. A missing member or one that is not an object
  // ends the walk without a change, so a path may name something absent.
  if (auto dot = path.find('.'); dot != std::string_view::npos) {
    auto it = obj.find(std::string(path.substr(0, dot)));
    if (it != obj.end() && it->is_object()) hideSecret(*it, path.substr(dot + 1));
    return;
  }
  auto it = obj.find(std::string(path));
  if (it == obj.end()) return;
  Json& v = *it;
  if (v.is_array()) {
    for (auto& e : v) {
      if (!e.is_string()) continue;
      std::string t = e.get<std::string>();
      // Cuts at the first ':', so "bob:pw:1" becomes "bob:••••".
      e = t.substr(0, t.find(':')) + ":" + std::string(kMask);
    }
  } else if (v.is_string() && !v.get<std::string>().empty()) {
    // Reached only for a non-empty text: an unset secret stays empty, and the reader can tell that
    // none is set.
    v = std::string(kMask);
  }
}

Json hideLinks(const Json& v) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = hideLinks(it.value());
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(hideLinks(e));
    return out;
  }
  if (v.is_string()) return hideInLinks(v.get<std::string>());
  return v;
}

std::string hideInLinks(std::string_view text) {
  std::string s(text);
  // Without any of these marks none of the three passes below can find anything.
  if (s.find("://") == std::string::npos && s.find('?') == std::string::npos && s.find('&') == std::string::npos)
    return s;
  {
    std::string out;
    size_t last = 0;
    // Spans are offsets into the text that was scanned, and a mask changes its length. So each
    // pass builds a new string, and the next pass scans that one afresh.
    for (const Span& sp : UserParts(s)) {
      out.append(s, last, sp.begin - last);
      out += "://" + std::string(kMask) + "@";
      last = sp.end;
    }
    out.append(s, last);
    s = std::move(out);
  }
  {
    std::string out;
    size_t last = 0;
    for (const Param& p : SecretParams(s)) {
      // Copies up to the value, so the parameter's name stays readable: "?token=ab" becomes
      // "?token=••••".
      out.append(s, last, p.value.begin - last);
      out += kMask;
      last = p.value.end;
    }
    out.append(s, last);
    s = std::move(out);
  }
  // The bytes of the mask are neither letters nor digits to TokenLike, so this pass leaves the
  // masks of the earlier two alone.
  return MapPathTokens(s, [](std::string_view) { return std::string(kMask); });
}

std::string linkSecrets(const Json& v) {
  // The whole value is scanned as one JSON text. The quotes around each string end all three
  // scans, so a link cannot run on into the next member.
  std::string text = DumpJson(v, -1);
  std::vector<std::string> found;
  for (const Span& sp : UserParts(text)) found.push_back(text.substr(sp.begin, sp.end - sp.begin));
  // The name goes along with the value, so the same value under another parameter name counts as a
  // change.
  for (const Param& p : SecretParams(text)) found.push_back(text.substr(p.name.begin, p.value.end - p.name.begin));
  // Used only to visit the token-like segments: each is given back unchanged and the rebuilt text
  // is dropped.
  MapPathTokens(text, [&](std::string_view seg) {
    found.emplace_back(seg);
    return std::string(seg);
  });
  std::string out;
  for (size_t i = 0; i < found.size(); i++) out += (i ? "\n" : "") + found[i];
  return out;
}

std::string secretRaw(std::string_view path, const settings::Settings& s) {
  Json cur = Encoded(s);  // the value exactly as the encoder wrote it
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string part(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!cur.is_object()) return "";
    auto it = cur.find(part);
    if (it == cur.end()) return "";
    // Copied out first because the member lives inside cur, which the next line replaces.
    Json next = *it;
    cur = std::move(next);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // As JSON, a present but empty text is two quote characters, so it differs from a missing
  // member.
  return DumpJson(cur, -1);
}

// An empty text takes the JSON way and shows as a pair of quotes, so it stays visible in a line.
std::string show(const Json& v) {
  if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  return EscapeJSONForHTML(DumpJson(SortedDeep(v), -1));
}

std::string goValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "<nil>";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::string: return v.get<std::string>();
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += " ";
        first = false;
        out += goValue(e);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::vector<std::string> keys;
      for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
      std::sort(keys.begin(), keys.end());
      std::string out = "map[";
      for (size_t i = 0; i < keys.size(); i++) out += (i ? " " : "") + keys[i] + ":" + goValue(v.at(keys[i]));
      return out + "]";
    }
    default: return FormatNumber(NumberOf(v));
  }
}

std::vector<std::string> rulesDiff(const std::vector<routes::UserRule>& oldRules,
                                   const std::vector<routes::UserRule>& newRules, const RouteTitle& title) {
  std::vector<std::string> lines;
  // title may be an empty function; the lines then carry an empty route name.
  auto t = [&](const std::string& id) { return title ? title(id) : std::string(); };
  for (const auto& n : newRules) {
    const routes::UserRule* match = nullptr;
    // The first old rule that Same accepts is the counterpart. It decides what is told: a new
    // rule, a new Core on the same route, or a move to another route. With Core and route both
    // equal there is no line.
    for (const auto& o : oldRules)
      if (o.Same(n)) {
        match = &o;
        break;
      }
    if (!match) {
      lines.push_back(Sprintf("rules: + %s → %s", n.Core(), t(n.Route)));
    } else if (match->Route == n.Route) {
      if (match->Core() != n.Core()) lines.push_back(Sprintf("rules: %s → %s", match->Core(), n.Core()));
    } else {
      lines.push_back(Sprintf("rules: %s %s → %s", n.Core(), t(match->Route), t(n.Route)));
    }
  }
  // Removals need a pass of their own, since the loop above visits just the new rules.
  for (const auto& o : oldRules) {
    bool kept = std::any_of(newRules.begin(), newRules.end(), [&](const routes::UserRule& n) { return n.Same(o); });
    if (!kept) lines.push_back(Sprintf("rules: − %s → %s", o.Core(), t(o.Route)));
  }
  return lines;
}

// Changed secrets come first, then the top-level keys in byte order, as the set sorts them. Equal
// settings give no lines.
std::vector<std::string> settingsDiff(const settings::Settings& oldS, const settings::Settings& newS,
                                      const RouteTitle& title) {
  Json rOld = settingsJSON(oldS), rNew = settingsJSON(newS);
  Json mOld = settingsMap(oldS), mNew = settingsMap(newS);
  std::vector<std::string> lines;
  // Compared raw, because two different secrets look alike once masked, and told without their
  // values.
  for (const auto& p : secretPaths())
    if (secretRaw(p, oldS) != secretRaw(p, newS)) lines.push_back(Sprintf("%s: %s", p, i18n::T("已修改", "changed")));

  std::set<std::string> keys;
  for (auto it = rOld.begin(); it != rOld.end(); ++it) keys.insert(it.key());
  for (auto it = rNew.begin(); it != rNew.end(); ++it) keys.insert(it.key());
  for (const auto& key : keys) {
    // These two were told by the loop over secretPaths. A further top-level secret added there
    // must be skipped here as well: the list branch below prints from the raw tree with only links
    // masked. tailnet is not skipped, because its other members still have to be told.
    if (key == "extSecret" || key == "authentication") continue;
    Json ro = Get(rOld, key), rn = Get(rNew, key);
    if (ro == rn) continue;
    if (key == "rules") {
      for (auto& l : rulesDiff(oldS.Rules, newS.Rules, title)) lines.push_back(std::move(l));
      continue;
    }
    if (ro.is_array() || rn.is_array()) {
      // A side without a list counts as an empty one, so a list that appears is told as additions.
      Json lo = ro.is_array() ? ro : Json::array(), ln = rn.is_array() ? rn : Json::array();
      size_t before = lines.size();
      // Elements are compared raw and masked only for printing. [a, b] changed to [b, c] gives "+
      // c" and then "− a".
      for (const auto& e : ln)
        if (std::find(lo.begin(), lo.end(), e) == lo.end())
          lines.push_back(Sprintf("%s: + %v", key, goValue(hideLinks(e))));
      for (const auto& e : lo)
        if (std::find(ln.begin(), ln.end(), e) == ln.end())
          lines.push_back(Sprintf("%s: \xE2\x88\x92 %v", key, goValue(hideLinks(e))));
      if (lines.size() == before) lines.push_back(key + ": " + std::string(i18n::T("顺序调整", "reordered")));
      continue;
    }
    Json mo = Get(mOld, key), mn = Get(mNew, key);
    // Both lines can appear for one key. If only a token inside a link changes, mo equals mn
    // because both are masked, and the comparison of linkSecrets is what reports it.
    if (mo != mn) lines.push_back(Sprintf("%s: %v → %v", key, show(mo), show(mn)));
    if (linkSecrets(ro) != linkSecrets(rn))
      lines.push_back(Sprintf("%s: %s", key, i18n::T("链接里隐藏的部分已修改", "what is hidden in its link changed")));
  }
  return lines;
}

}  // namespace zorel::mcp
