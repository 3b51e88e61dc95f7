/*
 * Turns the settings record into JSON and back, supplies its defaults and holds a few small text
 * parsers. Decoding starts from a copy of the defaults, lays the JSON members over it, then fills
 * and migrates in Finish, so a caller gets a complete record along with the first error even when
 * the text can't be parsed. Field tables made at first use drive both directions for the settings'
 * own members, and the core options are handled beside them. Portable and KeepMachine share one
 * list of machine-bound members, and the skin ids live in a process-wide list behind a
 * reader-writer lock.
 */
#include "settings/settings.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "base/json_html.h"
#include "base/utf8.h"
#include "settings/json_fields.h"
#include "settings/shape.h"
#include "settings/text_util.h"

namespace zorel::settings {

using detail::Field;

namespace {

// What earlier versions wrote by default; read back as the current defaults.
const std::vector<std::string> kOldNameservers = {"https://cloudflare-dns.com/dns-query",
                                                  "https://dns.google/dns-query"};
const std::vector<std::string> kOldDefaultNameservers = {"1.1.1.1", "8.8.8.8"};

Settings MakeDefaults() {
  Settings s;
  // The cast assigns only the core::Options part of the record. Members not set in this function
  // keep the initial values of their declarations.
  static_cast<core::Options&>(s) = core::DefaultOptions();
  s.Language = "zh";
  s.Accent = "#DDFB4C";
  s.Appearance = "system";
  s.Borders = "straight";
  s.Skin = "paper";
  s.SystemProxy = true;
  s.Paused = true;
  s.Mode = "rule";
  s.MixedPort = 7899;
  s.Bypass = std::vector<std::string>{"localhost",     "127.0.0.1",     "*.local",        "169.254/16",
                                      "10.0.0.0/8",    "172.16.0.0/12", "192.168.0.0/16", "timestamp.apple.com"};
  s.LogLevel = "info";
  s.TestURL = std::string(kDefaultTestURL);
  s.DownloadURL = std::string(kDefaultDownloadURL);
  s.MCPPolicy = "ask";
  s.SubscriptionUserAgent = "clash.meta/v1.19.34";
  s.ToggleShortcut.clear();
  return s;
}

// Reads a list of records: null clears it; each element decodes over a zero record.
template <class R>
Status ReadRecords(const Json& v, std::string_view key, const std::vector<Field<R>>& fields, std::vector<R>& out) {
  if (v.is_null()) {
    out.clear();
    return Ok();
  }
  if (!v.is_array()) return Fail(detail::TypeError(v, key, "array"));
  // Built aside and moved in at the end, so a bad third element leaves the earlier list whole. A
  // null element gives a zero record, because DecodeObject accepts null.
  std::vector<R> list;
  for (const auto& e : v) {
    R r{};
    if (auto st = detail::DecodeObject(e, fields, r, key); !st) return st;
    list.push_back(std::move(r));
  }
  out = std::move(list);
  return Ok();
}

// Goes through the optional form to share its type checks; null and [] both end as an empty
// vector, since a plain vector has no absent state.
Status ReadPlainStrings(const Json& v, std::string_view key, std::vector<std::string>& out) {
  StringList l;
  if (auto st = detail::ReadStrings(v, key, l); !st) return st;
  out = l ? std::move(*l) : std::vector<std::string>{};
  return Ok();
}

// An empty list is not written at all, and a key that is missing on reading leaves the member as
// the record already had it.
template <class R>
Field<R> PlainStringsField(std::string_view key, std::vector<std::string> R::*m) {
  return {key,
          [key, m](const R& r, Json& o) {
            if ((r.*m).empty()) return;
            o[std::string(key)] = r.*m;
          },
          [key, m](const Json& v, R& r) { return ReadPlainStrings(v, key, r.*m); }};
}

// Every member is left out when empty, so a device with just an address is written as an object
// with the single key "ip".
const std::vector<Field<GatewayDevice>>& DeviceFields() {
  using namespace detail;
  using D = GatewayDevice;
  static const std::vector<Field<D>> f = {
      StringField<D>("ip", &D::IP, true),     StringField<D>("mac", &D::MAC, true),
      StringField<D>("name", &D::Name, true), StringField<D>("route", &D::Route, true),
      BoolField<D>("bypass", &D::Bypass, true),
  };
  return f;
}

// "on" is written even when false; the whole record is dropped only when Tailnet::Zero holds.
const std::vector<Field<Tailnet>>& TailnetFields() {
  using namespace detail;
  using N = Tailnet;
  static const std::vector<Field<N>> f = {
      BoolField<N>("on", &N::On),
      StringField<N>("hostname", &N::Hostname, true),
      StringField<N>("authKey", &N::AuthKey, true),
      StringField<N>("controlUrl", &N::ControlURL, true),
      StringField<N>("domain", &N::Domain, true),
      StringField<N>("stateId", &N::StateID, true),
      {"autoLogin",
       [](const N& n, Json& o) {
         // Three states are kept apart: true and false are written as such, and an unset value
         // writes no key.
         if (n.AutoLogin) o["autoLogin"] = *n.AutoLogin;
       },
       [](const Json& v, N& n) -> Status {
         if (v.is_null()) {
           n.AutoLogin.reset();
           return Ok();
         }
         // Read into a local first, so a wrong type leaves both the value and the unset state of
         // AutoLogin untouched.
         bool b = false;
         if (auto st = ReadBool(v, "autoLogin", b); !st) return st;
         n.AutoLogin = b;
         return Ok();
       }},
  };
  return f;
}

const std::vector<Field<Nearby>>& NearbyFields() {
  using namespace detail;
  static const std::vector<Field<Nearby>> f = {
      StringField<Nearby>("id", &Nearby::ID, true),
      StringField<Nearby>("name", &Nearby::Name, true),
  };
  return f;
}

// A nested record with its own table. The table is passed as a function and fetched when encoding
// or decoding runs, so building the outer table doesn't build the inner one. Decoding works in
// place: a bad member is reported, while its siblings still take their new values and null changes
// nothing.
template <class R>
Field<Settings> RecordField(std::string_view key, R Settings::*m, const std::vector<Field<R>>& (*fields)()) {
  return {key,
          [key, m, fields](const Settings& s, Json& o) {
            if ((s.*m).Zero()) return;
            o[std::string(key)] = detail::EncodeObject(s.*m, fields());
          },
          [key, m, fields](const Json& v, Settings& s) { return detail::DecodeObject(v, fields(), s.*m, key); }};
}

// Each entry ties a JSON key to one member, so a member without an entry here is neither saved nor
// read. A final true leaves an empty value out of the file; on reading, the missing key then keeps
// the default, so an emptied downloadUrl comes back as the default address.
std::vector<Field<Settings>> MakeFields() {
  using namespace detail;
  using S = Settings;
  std::vector<Field<S>> f;
  f.push_back(StringField<S>("language", &S::Language));
  f.push_back(StringField<S>("accent", &S::Accent));
  f.push_back(StringField<S>("appearance", &S::Appearance));
  f.push_back(StringField<S>("borders", &S::Borders));
  f.push_back(StringField<S>("skin", &S::Skin));
  f.push_back(BoolField<S>("largeText", &S::LargeText));
  f.push_back(BoolField<S>("skinStill", &S::SkinStill));
  f.push_back(StringField<S>("heroRoute", &S::HeroRoute, true));
  f.push_back(BoolField<S>("systemProxy", &S::SystemProxy));
  f.push_back(BoolField<S>("tun", &S::Tun));
  f.push_back(BoolField<S>("paused", &S::Paused));
  f.push_back(BoolField<S>("gateway", &S::Gateway));
  f.push_back(BoolField<S>("tunKeepSystemDns", &S::TunKeepDNS));
  f.push_back(BoolField<S>("gatewayAuto", &S::GatewayAuto, true));
  f.push_back(StringField<S>("gatewayAutoLan", &S::GatewayAutoLAN, true));
  f.push_back({"gatewayDevices",
               [](const S& s, Json& o) {
                 if (s.GatewayDevices.empty()) return;
                 Json a = Json::array();
                 for (const auto& d : s.GatewayDevices) a.push_back(EncodeObject(d, DeviceFields()));
                 o["gatewayDevices"] = std::move(a);
               },
               [](const Json& v, S& s) { return ReadRecords(v, "gatewayDevices", DeviceFields(), s.GatewayDevices); }});
  f.push_back(StringField<S>("mode", &S::Mode));
  f.push_back(IntField<S>("mixedPort", &S::MixedPort));
  f.push_back(BoolField<S>("allowLan", &S::AllowLan));
  f.push_back(StringsField<S>("bypass", &S::Bypass));
  f.push_back(StringField<S>("logLevel", &S::LogLevel));
  f.push_back(StringField<S>("testUrl", &S::TestURL));
  f.push_back(StringField<S>("downloadUrl", &S::DownloadURL, true));
  f.push_back({"webdavKeepBackups",
               [](const S& s, Json& o) {
                 // The key is always written, with null for unset, so that 0 remains a value of
                 // its own.
                 o["webdavKeepBackups"] = s.WebDAVKeepBackups ? Json(*s.WebDAVKeepBackups) : Json(nullptr);
               },
               [](const Json& v, S& s) -> Status {
                 if (v.is_null()) {
                   s.WebDAVKeepBackups.reset();
                   return Ok();
                 }
                 int n = 0;
                 if (auto st = ReadInt(v, "webdavKeepBackups", n); !st) return st;
                 s.WebDAVKeepBackups = n;
                 return Ok();
               }});
  f.push_back({"routeTargets",
               [](const S& s, Json& o) {
                 if (s.RouteTargets.empty()) return;
                 o["routeTargets"] = routes::EncodeRouteTargets(s.RouteTargets);
               },
               [](const Json& v, S& s) -> Status {
                 // null empties the map, but an object is merged into it: each group it names gets
                 // the new list, and groups it doesn't name keep theirs.
                 if (v.is_null()) {
                   s.RouteTargets.clear();
                   return Ok();
                 }
                 if (!v.is_object()) return Fail(TypeError(v, "routeTargets", "object"));
                 // What can be read is kept; a member of the wrong type is still reported.
                 for (auto& [id, list] : routes::DecodeRouteTargets(v)) s.RouteTargets[id] = std::move(list);
                 return shape::Check(v, shapes::RouteTargets(), "routeTargets");
               }});
  f.push_back({"rules",
               [](const S& s, Json& o) {
                 // RulesListed remembers that an array was read, so an empty [] is written back as
                 // [] and not as null.
                 o["rules"] = s.Rules.empty() && !s.RulesListed ? Json(nullptr) : routes::EncodeUserRules(s.Rules);
               },
               [](const Json& v, S& s) -> Status {
                 if (v.is_null()) {
                   s.Rules.clear();
                   s.RulesListed = false;
                   return Ok();
                 }
                 if (!v.is_array()) return Fail(TypeError(v, "rules", "array"));
                 // The decoded rules are stored before the shape check below, so its error is
                 // reported without undoing them.
                 s.Rules = routes::DecodeUserRules(v);
                 s.RulesListed = true;
                 return shape::Check(v, shapes::UserRules(), "rules");
               }});
  f.push_back({"routing",
               [](const S& s, Json& o) {
                 if (s.Routing.Zero()) return;
                 o["routing"] = routes::EncodePlan(s.Routing);
               },
               [](const Json& v, S& s) -> Status {
                 // Unlike for "rules", null keeps the current plan instead of clearing it.
                 if (v.is_null()) return Ok();
                 if (!v.is_object()) return Fail(TypeError(v, "routing", "object"));
                 // Replaces the plan whole, not member by member; an error from the shape check
                 // leaves the new plan in place.
                 s.Routing = routes::DecodePlan(v);
                 return shape::Check(v, shapes::Plan(), "routing");
               }});
  f.push_back(StringField<S>("importedRouting", &S::ImportedRouting, true));
  f.push_back(PlainStringsField<S>("commonRegions", &S::CommonRegions));
  f.push_back(BoolField<S>("startHidden", &S::StartHidden));
  f.push_back(BoolField<S>("traySpeed", &S::TraySpeed));
  f.push_back(BoolField<S>("traySpeedTwoLines", &S::TraySpeedTwoLines, true));
  f.push_back(StringField<S>("toggleShortcut", &S::ToggleShortcut));
  f.push_back(StringField<S>("mcpPolicy", &S::MCPPolicy));
  f.push_back(StringField<S>("subscriptionUserAgent", &S::SubscriptionUserAgent, true));
  f.push_back(RecordField<Tailnet>("tailnet", &S::Tailnet, &TailnetFields));
  f.push_back(RecordField<Nearby>("nearby", &S::Nearby, &NearbyFields));
  f.push_back(PlainStringsField<S>("vpnExcluded", &S::VPNExcluded));
  f.push_back(BoolField<S>("hideFromRecents", &S::HideFromRecents, true));
  f.push_back(BoolField<S>("noBootStart", &S::NoBootStart, true));
  f.push_back(BoolField<S>("noNotifySpeed", &S::NoNotifySpeed, true));
  f.push_back(BoolField<S>("vpnOnDemand", &S::VPNOnDemand, true));
  return f;
}

const std::vector<Field<Settings>>& Fields() {
  static const std::vector<Field<Settings>> f = MakeFields();
  return f;
}

// Reads one top-level member: a key of the settings or of the core options, matched
// exactly first and then regardless of case.
Status DecodeMember(std::string_view key, const Json& value, Settings& s) {
  if (const Field<Settings>* f = detail::FindField(Fields(), key, false)) return f->decode(value, s);
  // The flag and not the status tells whether the key was an option: an option with a wrong type
  // has to return its error here and not go on to the looser search. Trying both tables exactly
  // before either one loosely keeps a settings key that differs only in case from taking a core
  // option's value.
  bool matched = false;
  Status st = core::DecodeOptionMember(key, value, s, false, &matched);
  if (matched) return st;
  if (const Field<Settings>* f = detail::FindField(Fields(), key, true)) return f->decode(value, s);
  return core::DecodeOptionMember(key, value, s, true, &matched);
}

// The fills and migrations after reading.
void Finish(const Json& j, Settings& s) {
  const Settings& d = Defaults();
  // Once decoded, true and "on" are the same mode, so the raw member is looked at again: true
  // becomes "auto", while the text "on" stays "on".
  if (j.is_object()) {
    auto it = j.find("ipv6");
    if (it != j.end() && it->is_boolean() && it->get<bool>()) s.IPv6 = std::string(core::kIPv6Auto);
  }
  if (s.Language.empty()) s.Language = d.Language;
  if (s.Accent.empty()) s.Accent = d.Accent;
  if (s.Appearance.empty()) s.Appearance = d.Appearance;
  if (s.Borders.empty()) s.Borders = d.Borders;
  if (s.Skin.empty()) s.Skin = d.Skin;
  if (s.Mode.empty()) s.Mode = d.Mode;
  if (s.TestURL.empty()) s.TestURL = d.TestURL;
  if (s.DownloadURL.empty()) s.DownloadURL = d.DownloadURL;
  if (s.LogLevel.empty()) s.LogLevel = d.LogLevel;
  // 0 is the unset port; other numbers, even negative ones, pass through here unchanged.
  if (s.MixedPort == 0) s.MixedPort = d.MixedPort;
  // Whole lists are compared in order, so a list in which the user added, dropped or reordered one
  // entry is kept as it is.
  if (s.Nameservers && *s.Nameservers == kOldNameservers) s.Nameservers = d.Nameservers;
  if (s.DefaultNameservers && *s.DefaultNameservers == kOldDefaultNameservers)
    s.DefaultNameservers = d.DefaultNameservers;
  // Does the same for the core options, which the lines above mostly leave out.
  s.Fill();
}

// A parse failure described by its place only: the text around it may hold a secret.
Error ParseError(std::string_view data, size_t byte) {
  // When the text ends too early the parser counts one byte past its end.
  if (byte > data.size()) byte = data.size();
  // Also true for empty text, so an empty file and one of blanks give the same message.
  bool blank = std::all_of(data.begin(), data.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  if (blank) return Error("unexpected end of JSON input");
  int line = 1, col = 1;
  // nlohmann counts the byte it stopped at (1-based).
  size_t upto = byte > 0 ? byte - 1 : 0;
  for (size_t i = 0; i < upto && i < data.size(); i++) {
    if (data[i] == '\n') {
      line++;
      col = 1;
    } else {
      col++;
    }
  }
  return Error("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(col));
}

// Machine-bound members from `src` into `dst`.
void CopyMachine(Settings& dst, const Settings& src0) {
  // The clone lets the members below be moved out while src0, which may be the shared defaults,
  // stays intact. A member not listed here keeps the value dst had, so a new setting that belongs
  // to one machine must be added, or Portable would carry it along and KeepMachine would let an
  // incoming value replace it.
  Settings src = src0.Clone();
  dst.SystemProxy = src.SystemProxy;
  dst.Tun = src.Tun;
  dst.Paused = src.Paused;
  dst.Gateway = src.Gateway;
  dst.GatewayAuto = src.GatewayAuto;
  dst.GatewayAutoLAN = std::move(src.GatewayAutoLAN);
  dst.GatewayDevices = std::move(src.GatewayDevices);
  dst.WebDAVKeepBackups = src.WebDAVKeepBackups;
  dst.MixedPort = src.MixedPort;
  dst.AllowLan = src.AllowLan;
  dst.MCPPolicy = std::move(src.MCPPolicy);
  dst.ToggleShortcut = std::move(src.ToggleShortcut);
  dst.LargeText = src.LargeText;
  dst.SkinStill = src.SkinStill;
  dst.Tailnet = std::move(src.Tailnet);
  dst.Nearby = std::move(src.Nearby);
  dst.VPNExcluded = std::move(src.VPNExcluded);
  dst.HideFromRecents = src.HideFromRecents;
  dst.NoBootStart = src.NoBootStart;
  dst.NoNotifySpeed = src.NoNotifySpeed;
  dst.VPNOnDemand = src.VPNOnDemand;
  dst.HTTPPort = src.HTTPPort;
  dst.SocksPort = src.SocksPort;
  dst.Authentication = std::move(src.Authentication);
  dst.LanAllowedIPs = std::move(src.LanAllowedIPs);
  dst.ExtraPorts = std::move(src.ExtraPorts);
  dst.Interface = std::move(src.Interface);
  dst.TunDevice = std::move(src.TunDevice);
  dst.DevOff = src.DevOff;
  dst.DevOffScenarios = std::move(src.DevOffScenarios);
  dst.DevExtra = std::move(src.DevExtra);
  dst.ExtController = std::move(src.ExtController);
  dst.ExtSecret = std::move(src.ExtSecret);
}

// The known skin ids and the lock that guards them. The list below holds until SetSkins replaces
// it.
struct SkinList {
  std::shared_mutex mu;
  std::vector<std::string> ids = {"paper",    "broadsheet", "phosphor", "neon",     "blueprint", "sakura",
                                  "shanshui", "celadon",    "dunhuang", "dusk",     "aurora",    "obsidian",
                                  "riso",     "mrrobot",    "machine",  "samaritan", "christmas"};
};

SkinList& Skins() {
  static SkinList l;
  return l;
}

// The value of a hex digit in either case ('c' gives 12), or -1 for any other character, which
// callers test with a sign check.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Has to cover every member in TailnetFields: RecordField drops the record when this is true, so a
// member missing here would be lost on saving if it were the only one set. An AutoLogin of false
// counts as set.
bool Tailnet::Zero() const {
  return !On && Hostname.empty() && AuthKey.empty() && ControlURL.empty() && Domain.empty() && StateID.empty() &&
         !AutoLogin;
}

std::optional<std::array<uint8_t, 4>> GatewayDevice::Addr() const {
  if (IP.empty()) return std::nullopt;
  return detail::ParseIPv4(IP);
}

// One shared read-only record for the whole program; code that needs to change it takes a Clone
// first.
const Settings& Defaults() {
  static const Settings d = MakeDefaults();
  return d;
}

Json ToJson(const Settings& s) {
  Json o = detail::EncodeObject(s, Fields());
  core::EncodeOptions(s, o);
  return o;
}

std::string Encode(const Settings& s) {
  return EscapeJSONForHTML(DumpJson(ToJson(s), 2));
}

// Members missing from `j` keep what `s` already holds, which is why DecodeJson passes in a copy
// of the defaults. An error doesn't stop the loop: one bad value costs only itself, and later
// errors are dropped in favour of the first. A null document is no error and changes nothing
// before Finish.
Status DecodeOver(const Json& j, Settings& s) {
  Status err = Ok();
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (auto st = DecodeMember(it.key(), it.value(), s); !st && err) err = st;
    }
  } else if (!j.is_null()) {
    err = Fail(Error(std::string("json: cannot unmarshal ") + detail::JsonKind(j) + " into settings"));
  }
  // Runs after errors too, so the record is filled in either way.
  Finish(j, s);
  return err;
}

Decoded DecodeJson(const Json& j) {
  Decoded d{Defaults().Clone(), Ok()};
  d.err = DecodeOver(j, d.settings);
  return d;
}

Decoded Decode(std::string_view data) {
  Json j;
  // Text that is not valid UTF-8 reads with the replacement character, as a lenient reader
  // would, instead of failing the whole file.
  std::string fixed;
  // `data` is only a view, so the repaired texts are held in locals of the whole function; in a
  // narrower scope they would be gone before the parse.
  if (!ValidUTF8(data)) {
    fixed = ToValidUTF8(data);
    data = fixed;
  }
  // A number out of range costs only its own member, not the whole file.
  std::string huge, tamed = NullHugeNumbers(data, &huge);
  if (!huge.empty()) data = tamed;
  // Checked before parsing, so text nested too deeply is turned down before a tree is built from
  // it.
  if (auto st = CheckJsonDepth(data); !st) {
    Decoded d{Defaults().Clone(), Fail(st.error())};
    // Json() is null, so the ipv6 step is skipped and only the fills run over the defaults.
    Finish(Json(), d.settings);
    return d;
  }
  try {
    j = Json::parse(data.begin(), data.end());
  } catch (const nlohmann::json::parse_error& e) {
    Decoded d{Defaults().Clone(), Fail(ParseError(data, e.byte))};
    Finish(Json(), d.settings);
    return d;
  } catch (const std::exception&) {
    Decoded d{Defaults().Clone(), Fail(Error("invalid JSON"))};
    Finish(Json(), d.settings);
    return d;
  }
  Decoded d = DecodeJson(j);
  // A number out of range was read as null, which raises no error by itself for an integer member,
  // so it is reported here, unless decoding already found another problem.
  if (!huge.empty() && d.err) d.err = Fail(Error("json: number " + huge + " is out of range"));
  return d;
}

// Machine-bound members go back to their defaults and are not removed, so the result is still a
// full record: a MixedPort of 8080 becomes 7899.
Settings Portable(const Settings& s) {
  Settings out = s.Clone();
  CopyMachine(out, Defaults());
  return out;
}

// The reverse of Portable: everything comes from `incoming` except the machine-bound members. With
// a current MixedPort of 8080 and an incoming 7899, the result has 8080. Neither argument is
// changed.
Settings KeepMachine(const Settings& current, const Settings& incoming) {
  Settings out = incoming.Clone();
  CopyMachine(out, current);
  return out;
}

void Settings::ResetCore() {
  const Settings& d = Defaults();
  // These are set aside because the assignment to the core::Options part below overwrites all of
  // it. A further core option that should outlast a reset must be both saved here and put back at
  // the end.
  int httpPort = HTTPPort, socksPort = SocksPort;
  StringList auth = std::move(Authentication), lan = std::move(LanAllowedIPs);
  auto extra = std::move(ExtraPorts);
  std::string ctl = std::move(ExtController), secret = std::move(ExtSecret);

  LogLevel = d.LogLevel;
  TestURL = d.TestURL;
  DownloadURL = d.DownloadURL;
  Bypass = d.Bypass;
  // The members moved from above get fresh values here, before the saved ones are put back.
  // Settings outside the core part, such as MixedPort, are not touched by this line.
  static_cast<core::Options&>(*this) = d.CoreOptions().Clone();
  RouteTargets.clear();

  HTTPPort = httpPort;
  SocksPort = socksPort;
  Authentication = std::move(auth);
  LanAllowedIPs = std::move(lan);
  ExtraPorts = std::move(extra);
  ExtController = std::move(ctl);
  ExtSecret = std::move(secret);
}

// Replaces the list as a whole; after an empty one, KnownSkin is false for every id.
void SetSkins(const std::vector<std::string>& ids) {
  auto& l = Skins();
  std::unique_lock lock(l.mu);
  l.ids = ids;
}

// Returns a copy made while the lock is held, so the caller can go through it while SetSkins runs
// elsewhere.
std::vector<std::string> SkinIDs() {
  auto& l = Skins();
  std::shared_lock lock(l.mu);
  return l.ids;
}

bool KnownSkin(std::string_view id) {
  auto& l = Skins();
  std::shared_lock lock(l.mu);
  return std::find(l.ids.begin(), l.ids.end(), id) != l.ids.end();
}

// Orders the policies from strict to open, with empty text ranked as "ask", since Finish doesn't
// fill an empty MCPPolicy. The -1 for an unknown word is no rank: in a plain comparison it would
// pass for something stricter than "deny".
int PolicyRank(std::string_view policy) {
  if (policy == "deny") return 0;
  if (policy == "ask" || policy.empty()) return 1;
  if (policy == "allow") return 2;
  return -1;
}

// Splits at commas, semicolons, full-width commas and white space. Runs of separators give no
// empty items: "a, b;;c" gives a, b and c.
std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    // NextRune moves `i` past the character, so `start` is kept to copy its original bytes below.
    size_t start = i;
    char32_t c = NextRune(s, i);
    if (c == ',' || c == ';' || c == 0xFF0C || IsSpaceRune(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is cleared before the next item.
      cur.clear();
      continue;
    }
    cur.append(s.substr(start, i - start));
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Either the word "ink" or "#" with exactly six hex digits in either case: "#DDFB4C" passes, the
// short form "#fff" doesn't.
bool ValidAccent(std::string_view s) {
  if (s == "ink") return true;
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return HexVal(c) >= 0; });
}

// Brings a hardware address to lower-case pairs joined by colons, or gives an empty text when the
// form is wrong. Both "00-1A-2B-3C-4D-5E" and "001A.2B3C.4D5E" become "00:1a:2b:3c:4d:5e".
std::string CanonMAC(std::string_view s) {
  uint8_t b[6];
  if (s.size() == 17 && (s[2] == ':' || s[2] == '-')) {
    for (int k = 0; k < 6; k++) {
      size_t p = static_cast<size_t>(k) * 3;
      // All separators must equal the first, so a mix of ":" and "-" fails. The last pair has none
      // after it: at k = 5 the index would be 17, past the end.
      if (k < 5 && s[p + 2] != s[2]) return {};
      int hi = HexVal(s[p]), lo = HexVal(s[p + 1]);
      if (hi < 0 || lo < 0) return {};
      b[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
  } else if (s.size() == 14 && s[4] == '.' && s[9] == '.') {
    // The groups start at 0, 5 and 10, and each holds two bytes: "1A2B" gives 1 * 16 + 10 = 26 and
    // 2 * 16 + 11 = 43.
    for (int k = 0; k < 3; k++) {
      size_t p = static_cast<size_t>(k) * 5;
      int v[4];
      for (int n = 0; n < 4; n++)
        if ((v[n] = HexVal(s[p + n])) < 0) return {};
      b[2 * k] = static_cast<uint8_t>(v[0] * 16 + v[1]);
      b[2 * k + 1] = static_cast<uint8_t>(v[2] * 16 + v[3]);
    }
  } else {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int k = 0; k < 6; k++) {
    if (k) out += ':';
    out += kHex[b[k] >> 4];
    out += kHex[b[k] & 15];
  }
  return out;
}

}  // namespace zorel::settings
