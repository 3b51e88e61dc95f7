// Settings as agents see them: the settings as a JSON tree with secrets and the secret parts
// of links masked, and the short lines that tell the user what a settings change changes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "routes/model.h"
#include "settings/settings.h"

namespace zorel::mcp {

// The mask that stands for a hidden secret: four U+2022 BULLETs.
inline constexpr std::string_view kMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// The settings paths that hold secrets, in the order they are told.
const std::vector<std::string>& secretPaths();

// The settings as settings.json holds them, as a JSON tree whose objects keep their keys in
// byte order at every depth; an empty mcpPolicy reads "ask".
Json settingsJSON(const settings::Settings& s);
// settingsJSON with the secrets and the secret parts of links hidden.
Json settingsMap(const settings::Settings& s);

// Hides the secret at a path ("extSecret", "tailnet.authKey") inside an object, in place: a
// text becomes the mask, each "user:password" of a list keeps its user.
void hideSecret(Json& obj, std::string_view path);
// A copy with every text passed through hideInLinks.
Json hideLinks(const Json& v);
// A text with the secret parts of the links in it masked: user parts ("://••••@"), the values
// of parameters named like secrets (token, key, secret, sig, passw, pwd, auth, credential),
// and path segments that look like access tokens (long runs of letters and digits, as
// subscription and rule-set links carry them).
std::string hideInLinks(std::string_view text);
// The hidden parts of the links in a value, one per line (equal when nothing hidden changed).
std::string linkSecrets(const Json& v);
// The raw JSON text at a dotted path of the settings' JSON form; empty when missing.
std::string secretRaw(std::string_view path, const settings::Settings& s);
// A value as one line: a non-empty text as it is, anything else as compact JSON (object keys
// in byte order) with <, > and & escaped.
std::string show(const Json& v);
// A value as a list line writes it: texts bare, numbers shortest (1e+06 from a million up),
// null as <nil>, lists as [a b], objects as map[k:v ...] sorted by key.
std::string goValue(const Json& v);

// The title of a route group by id ("" when there is none).
using RouteTitle = std::function<std::string(const std::string& id)>;

// The lines that describe the change from old to new settings, in order.
std::vector<std::string> settingsDiff(const settings::Settings& oldS, const settings::Settings& newS,
                                      const RouteTitle& title);
// The lines of a change of the user's rules.
std::vector<std::string> rulesDiff(const std::vector<routes::UserRule>& oldRules,
                                   const std::vector<routes::UserRule>& newRules, const RouteTitle& title);

}  // namespace zorel::mcp
