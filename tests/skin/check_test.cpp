// The skin pack checker against a corpus of broken packs, each with the exact findings and
// positions it must give, and against the built-in packs, which must check clean.
#include "skin/check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "skin/builtin.h"
#include "skin/drawer.h"
#include "skin/fs.h"
#include "skin/pack.h"
#include "skin/fixture.h"
#include "testing/testing.h"

namespace zorel::skin {
namespace {

using PackJson = nlohmann::ordered_json;

// A pack that Check accepts with no findings, so whatever a case then reports comes from that
// case's own change. It has a light palette but no dark one, and no surfaces, symbols or
// adornments. Keep it clean when editing, since almost every test here starts from it.
PackJson BasePack() {
  // The text colours must keep clear of the contrast limits on white paper: ink needs 7:1 and ink2
  // 4.5:1. Lightening one of them here would add a finding to nearly every case below.
  PackJson pal = {{"paper", "#ffffff"}, {"paper2", "#f4f4f4"}, {"card", "#ffffff"}, {"sheet", "#ffffff"},
           {"ink", "#111111"},   {"ink2", "#444444"},   {"mute", "#666666"}, {"faint", "#999999"},
           {"hair", "#dddddd"},  {"hair2", "#eeeeee"},  {"hover", "#f0f0f0"}, {"signal", "#c03020"},
           {"good", "#208040"},  {"warn", "#a06000"}};
  // All five routes must be present, or the palette gets a finding for the whole route object.
  // Each one also stays above 3:1 on the white paper, because a route under that already draws a
  // warning.
  pal["route"] = {{"default", "#204080"}, {"ai", "#703090"}, {"media", "#a03030"}, {"dev", "#306030"}, {"direct", "#505050"}};
  PackJson p = {{"format", 1}, {"id", "tt"}, {"version", "1.0.0"}, {"minApp", "0.5.0"},
         {"names", {{"zh", "测试"}, {"en", "Test"}}}, {"accent", "#112233"}, {"light", pal}};
  return p;
}

// Writes the pack out as JSON text, loads it together with any extra files and returns Check's
// findings as strings in the order Check gave them. Callers compare the whole list, so a finding
// that is extra, missing or out of order fails the case.
std::vector<std::string> Findings(const PackJson& pack, std::map<std::string, std::string> files = {}) {
  auto p = testing::MakePack(pack.dump(2), std::move(files));
  // A pack that does not load yields one marker string instead of an empty list, so a load failure
  // can't pass for a clean pack.
  if (!p) return {"<load failed>"};
  std::vector<std::string> out;
  for (const auto& f : Check(*p)) out.push_back(f.String());
  return out;
}

// Why the loader refuses the pack; "" when it loads.
std::string LoadError(const PackJson& pack) {
  // This goes through load itself rather than MakePack, because the error's text is what the
  // caller compares. The folder name given is empty, so the id is not held to any name.
  auto fs = std::make_shared<testing::MemFS>();
  fs->files["skin.json"] = pack.dump(2);
  auto p = load(fs, "");
  return p ? "" : p.error().message();
}

// An empty motion leaves the key out altogether instead of writing an empty string. The checker
// treats such a layer as static, as the twinkle case in ValueForms shows with "this one is
// static".
PackJson LayerJson(PackJson items, const std::string& motion = "") {
  PackJson l = {{"items", std::move(items)}};
  if (!motion.empty()) l["motion"] = motion;
  return l;
}

// Starts again from a fresh BasePack and returns a whole new pack. A case that assigns the result
// to p loses whatever it changed before, so colors or symbols have to be added after the call.
PackJson WithLayers(PackJson layers) {
  PackJson p = BasePack();
  p["surfaces"] = {{"window", {{"layers", std::move(layers)}}}};
  return p;
}

// The shortest way to test one item: a single layer holding it alone, which puts its findings
// under the path in kL. The arrays are built with PackJson::array because a bare brace list can be
// read by the JSON library as an object or as a plain copy.
PackJson WithItem(PackJson item, const std::string& motion = "") { return WithLayers(PackJson::array({LayerJson(PackJson::array({std::move(item)}), motion)})); }

// The path of the one item that WithItem places. Cases with several layers or items spell their
// paths out in full.
const std::string kL = "surfaces.window.layers[0].items[0]";

// Makes just the start of a PNG: the signature and the IHDR chunk up to its last field, 29 bytes
// in all, with no checksum and no pixels. That is enough for tests that look at the sides or at
// the file's size. The length 16 is given explicitly because the text holds zero bytes, at which a
// plain C string would end.
std::string PNGHeader(uint32_t w, uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Width comes first, then height, each as four bytes with the highest first, as PNG stores them.
  // A width of 3000 is 0x0BB8 and becomes 00 00 0B B8.
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
  }
  // Bit depth 8, colour type 6 (RGB with alpha), then the compression, filter and interlace
  // methods, all zero. The explicit length 5 keeps those three zero bytes in the string.
  b += std::string("\x08\x06\0\0\0", 5);
  return b;
}

// Checking the base pack first gives the later tests their footing: if it had findings of its own,
// the exact lists they expect would all be wrong.
TEST(SkinCheck, TheBasePackIsCleanAndSoAreTheBuiltInPacks) {
  EXPECT_EQ(Findings(BasePack()), std::vector<std::string>{});
  auto fs = BuiltinFS();
  // The count is pinned so that a pack missing from the list is noticed; the loop below would
  // otherwise just check fewer packs and still pass. Adding or removing a built-in pack means
  // changing this number.
  ASSERT_EQ(BuiltinOrder().size(), 17u);
  for (const auto& id : BuiltinOrder()) {
    // Each pack is loaded from its own subfolder and with its id as the folder name, so this also
    // holds the id in its skin.json to the name it is listed under.
    auto p = load(SubFS(fs, id), id);
    ASSERT_TRUE(p) << id << ": " << p.error().message();
    std::vector<std::string> got;
    for (const auto& f : Check(**p)) got.push_back(f.String());
    EXPECT_EQ(got, std::vector<std::string>{}) << id;
  }
}

// One row of a table test: change edits a fresh base pack, or replaces it outright, and want is
// the complete list of findings in order. An empty want says the change must be accepted.
struct Case {
  const char* name;
  std::function<void(PackJson&)> change;
  std::vector<std::string> want;
};

// The order of the findings is part of what is tested. With an empty zh, a fr name and an unknown
// field, the error for names.zh comes first, then the warning for the unknown field, and the
// warning for names.fr last. Warnings are therefore not simply gathered behind the errors of their
// own field.
TEST(SkinCheck, TopLevelRules) {
  // Null has no single meaning across these rows. A null motion or notes counts as absent and
  // passes, while a null twinkle inside motion is refused like a number out of range. The range
  // includes its upper end: 10000 passes, and 99 falls just below the lower end of 100.
  const Case cases[] = {
      {"only unknown keys warn", [](PackJson& p) { p["extra"] = 1; },
       {"extra: warning: unknown field (known: $schema, format, id, version, minApp, author, license, names, notes, tags, accent, "
        "motion, look, colors, light, dark, symbols, surfaces, adorn)"}},
      {"format as text", [](PackJson& p) { p["format"] = "1"; }, {"format: must be 1"}},
      {"format absent", [](PackJson& p) { p.erase("format"); }, {"format: must be 1"}},
      {"pre-release version passes", [](PackJson& p) { p["version"] = "1.0.0-beta.2"; }, {}},
      {"short version", [](PackJson& p) { p["version"] = "1.0"; }, {"version: \"1.0\" is not a semver like 1.0.0"}},
      {"v version", [](PackJson& p) { p["version"] = "v1.0.0"; }, {"version: \"v1.0.0\" is not a semver like 1.0.0"}},
      {"absent minApp", [](PackJson& p) { p.erase("minApp"); }, {"minApp: \"\" is not a version like 0.5.0"}},
      {"accent of eight digits", [](PackJson& p) { p["accent"] = "#11223344"; }, {"accent: \"#11223344\" is not #RRGGBB"}},
      {"accent without #", [](PackJson& p) { p["accent"] = "112233"; }, {"accent: \"112233\" is not #RRGGBB"}},
      {"lower-case accent", [](PackJson& p) { p["accent"] = "#abcdef"; }, {}},
      {"twinkle bounds", [](PackJson& p) { p["motion"] = {{"twinkle", 10000}}; }, {}},
      {"twinkle below", [](PackJson& p) { p["motion"] = {{"twinkle", 99}}; }, {"motion.twinkle: must be the ms per step, 100 to 10000"}},
      {"twinkle null", [](PackJson& p) { p["motion"] = {{"twinkle", nullptr}}; }, {"motion.twinkle: must be the ms per step, 100 to 10000"}},
      {"null motion", [](PackJson& p) { p["motion"] = nullptr; }, {}},
      {"motion as list", [](PackJson& p) { p["motion"] = PackJson::array(); }, {"motion: must be an object, as {\"twinkle\": 900}"}},
      {"names: empty zh, fr", [](PackJson& p) { p["names"] = {{"zh", ""}, {"en", "x"}, {"fr", "y"}}; p["extra"] = true; },
       {"names.zh: is required",
        "extra: warning: unknown field (known: $schema, format, id, version, minApp, author, license, names, notes, tags, accent, "
        "motion, look, colors, light, dark, symbols, surfaces, adorn)",
        "names.fr: warning: unknown language (known: zh, en, ja, zh-Hant)"}},
      {"names: zh a number", [](PackJson& p) { p["names"]["zh"] = 5; }, {"names.zh: is required", "names.zh: must be text"}},
      {"names absent", [](PackJson& p) { p.erase("names"); }, {"names: must be a map of language to text, with zh and en"}},
      {"notes null", [](PackJson& p) { p["notes"] = nullptr; }, {}},
      {"notes text", [](PackJson& p) { p["notes"] = "x"; }, {"notes: must be a map of language to text, with zh and en"}},
      {"tags", [](PackJson& p) { p["tags"] = {"a", 2}; }, {"tags[1]: must be a string"}},
      {"tags text", [](PackJson& p) { p["tags"] = "a"; }, {"tags: must be a list of strings"}},
      {"faces", [](PackJson& p) { p["look"] = {{"font", "mono"}, {"display", "Georgia, serif"}, {"label", "Georgia"}}; },
       {"look.label: \"Georgia\" is not a preset (didot, din, futura, jost, mono, plex, rounded, sans, serif) and does not end in a "
        "generic family (serif, sans-serif, monospace, system-ui)"}},
      {"unknown faces", [](PackJson& p) { p["look"] = {{"font", "monospace"}, {"display", "Comic Sans, cursive"}}; },
       {"look.display: \"Comic Sans, cursive\" is not a preset (didot, din, futura, jost, mono, plex, rounded, sans, serif) and does "
        "not end in a generic family (serif, sans-serif, monospace, system-ui)",
        "look.font: warning: none of \"monospace\" is a face the platforms are known to have",
        "look.display: warning: none of \"Comic Sans, cursive\" is a face the platforms are known to have"}},
      {"look manners", [](PackJson& p) { p["look"] = {{"pick", "dots"}, {"tags", ""}, {"round", 3}, {"caps", "yes"}, {"shade", 1}}; },
       {"look.round: must be a number from 0 (square) to 2", "look.caps: must be true or false",
        "look.pick: must be one of [\"\" \"bracket\" \"block\"]",
        "look.shade: warning: unknown field (known: font, display, label, round, caps, pick, tags, marker, console)"}},
      {"look not an object", [](PackJson& p) { p["look"] = 1; }, {"look: must be an object"}},
  };
  for (const auto& c : cases) {
    // Each row gets its own base pack, so one row's edits can't leak into the next and the rows
    // can be moved about freely.
    PackJson p = BasePack();
    c.change(p);
    EXPECT_EQ(Findings(p), c.want) << c.name;
  }
}

// Limits are applied to the exact ratio, not to the two decimals shown. The route colour #8a998a
// comes to about 2.998 on white, prints as 3.00:1 and still draws the warning for being under 3:1.
// The direct route has a lower error limit than the others: #aaaaaa at 2.32:1 is an error for
// media, whose limit is 2.5, but only a warning for direct, whose limit is 2.0.
TEST(SkinCheck, ColoursPalettesAndContrast) {
  const Case cases[] = {
      {"named colour called ink", [](PackJson& p) { p["colors"] = {{"ink", "#fff"}}; },
       {"colors.ink: \"ink\" is a palette token's name", "colors.ink: \"#fff\" is not #rrggbb or #rrggbbaa"}},
      {"named twinkle", [](PackJson& p) { p["colors"] = {{"x", {{"twinkle", {0, 1}}}}}; },
       {"colors.x: twinkle can only be used in a twinkle layer (this one is )"}},
      {"theme and reference", [](PackJson& p) { p["colors"] = {{"a", {{"light", "#ffffff@0.5"}, {"dark", "$ink"}}}, {"b", "$a@0.2"}}; }, {}},
      {"alpha suffix 2", [](PackJson& p) { p["light"]["faint"] = "#ffffff@2"; },
       {"light.faint: \"#ffffff@2\": alpha \"2\" is not a number from 0 to 1"}},
      {"ink under 7", [](PackJson& p) { p["light"]["ink"] = "#5a5a5a"; }, {"light.ink: contrast on paper is 6.90:1, under 7.0:1"}},
      {"ink2 under 4.5", [](PackJson& p) { p["light"]["ink2"] = "#7a7a7a"; }, {"light.ink2: contrast on paper is 4.29:1, under 4.5:1"}},
      {"route warning", [](PackJson& p) { p["light"]["route"]["ai"] = "#8a998a"; },
       {"light.route.ai: warning: contrast on paper is 3.00:1, under the 3:1 a route should have"}},
      {"route error and direct warning", [](PackJson& p) { p["light"]["route"]["media"] = "#aaaaaa"; p["light"]["route"]["direct"] = "#aaaaaa"; },
       {"light.route.media: contrast on paper is 2.32:1, under 2.5:1",
        "light.route.direct: warning: contrast on paper is 2.32:1, under the 3:1 a route should have"}},
      // Transparent black stands in for every route colour: on white paper it passes.
      {"missing route and glow", [](PackJson& p) { p["light"].erase("route"); p["light"]["glow"] = 5; },
       {"light.route: must be an object with a color for each of default, ai, media, dev, direct", "light.glow: 5 is not a color (or null for none)"}},
      {"missing route on black paper", [](PackJson& p) { p["light"].erase("route"); p["light"]["paper"] = "#000000"; p["light"]["ink"] = "#ffffff";
                                                   p["light"]["ink2"] = "#ffffff"; p["light"]["mute"] = "#ffffff"; },
       {"light.route: must be an object with a color for each of default, ai, media, dev, direct",
        "light.route.default: contrast on paper is 1.00:1, under 2.5:1", "light.route.ai: contrast on paper is 1.00:1, under 2.5:1",
        "light.route.media: contrast on paper is 1.00:1, under 2.5:1", "light.route.dev: contrast on paper is 1.00:1, under 2.5:1",
        "light.route.direct: contrast on paper is 1.00:1, under 2.0:1"}},
      {"missing ink on dark", [](PackJson& p) { p["dark"] = p["light"]; p["dark"]["paper"] = "#000000"; p["dark"]["ink"] = nullptr;
                                         // The dark palette starts as a copy of the light one,
                                         // whose dark greys would fail on black paper. Lightening
                                         // ink2 and mute leaves ink as the one text colour at
                                         // fault; it gets two findings, one for the missing colour
                                         // and one for the contrast of what stands in for it.
                                         p["dark"]["ink2"] = "#cccccc"; p["dark"]["mute"] = "#aaaaaa";
                                         // The light palette's routes are too dark for black paper
                                         // as well, so all five are replaced with pale ones to
                                         // keep route findings out of this case.
                                         p["dark"]["route"] = {{"default", "#88aaff"}, {"ai", "#cc99ff"}, {"media", "#ff8888"}, {"dev", "#88dd88"}, {"direct", "#bbbbbb"}}; },
       {"dark.ink: no color", "dark.ink: contrast on paper is 1.00:1, under 7.0:1"}},
      {"null palette", [](PackJson& p) { p["light"] = nullptr; }, {"<refused> light, dark: the pack has no palette"}},
      {"no palette", [](PackJson& p) { p.erase("light"); }, {"<refused> light, dark: the pack has no palette"}},
      {"palette not an object", [](PackJson& p) { p["dark"] = "x"; }, {"dark: must be an object of the palette's tokens"}},
  };
  for (const auto& c : cases) {
    PackJson p = BasePack();
    c.change(p);
    // The loader refuses a pack without a palette before any check.
    if (c.want.size() == 1 && c.want[0].starts_with("<refused> ")) {
      // The marker "<refused> " is ten characters long, so substr(10) leaves the loader's own
      // message to compare.
      EXPECT_EQ(LoadError(p), c.want[0].substr(10)) << c.name;
      // A refused pack never becomes something Check could be run on, so the comparison of
      // findings below is skipped for it.
      continue;
    }
    EXPECT_EQ(Findings(p), c.want) << c.name;
  }
}

// One value can break two rules and is then told both. In a layer, "$w" is refused for being a
// control's measure and again for being a number where a colour belongs, and "$nope@2" for its
// alpha and for its name. Some rows parse JSON text instead of using braces: the library would
// turn {{"0%", "x"}}, a list with one pair that starts with a string, into an object.
TEST(SkinCheck, ValueForms) {
  const Case cases[] = {
      {"number for a colour", [](PackJson& p) { p = WithItem({{"kind", "fill"}, {"fill", 0.5}}); }, {kL + ".fill: 0.5 is not a color"}},
      {"alpha bounds", [](PackJson& p) { p = WithItem({{"kind", "fill"}, {"fill", "#000000"}, {"alpha", 1.5}}); }, {kL + ".alpha: must be 0 to 1"}},
      {"true for a length", [](PackJson& p) { p = WithItem({{"kind", "circle"}, {"r", true}, {"fill", "$ink"}}); }, {kL + ".r: true is not a length"}},
      {"list for a position", [](PackJson& p) { p = WithItem({{"kind", "line"}, {"to", {PackJson::array(), "50%"}}, {"color", "$ink"}}); },
       {kL + ".to[0]: a list is not a position"}},
      // Every form a position takes passes (in a position and in a length); each other text is
      // refused at its own place, with the forms named.
      {"positions", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({
                                         {{"kind", "line"}, {"at", {"37%", "100% - 38"}}, {"to", {"%max 50", " %min 50 "}}, {"color", "$ink"}},
                                         {{"kind", "circle"}, {"r", "50% + 2"}, {"at", {-4, "-2.5%+4"}}, {"fill", "$ink"}},
                                         {{"kind", "circle"}, {"r", "12"}, {"at", {"100% -", "%max x"}}, {"fill", "$ink"}}}))})); },
       {"surfaces.window.layers[0].items[2].at[0]: \"100% -\" is not a number, \"37%\", \"100% - 38\", \"%max 50\" or \"%min 50\"",
        "surfaces.window.layers[0].items[2].at[1]: \"%max x\": %max wants a number",
        "surfaces.window.layers[0].items[2].r: \"12\" is not a number, \"37%\", \"100% - 38\", \"%max 50\" or \"%min 50\""}},
      {"param outside a symbol", [](PackJson& p) { p = WithItem({{"kind", "fill"}, {"fill", "$param.tint"}}); },
       {kL + ".fill: \"$param.tint\": $param can only be used inside a symbol"}},
      {"control measure in a layer", [](PackJson& p) { p = WithItem({{"kind", "fill"}, {"fill", "$w"}}); },
       {kL + ".fill: $w is a control's; only in adorn", kL + ".fill: $w is a number, not a color"}},
      {"colour references", [](PackJson& p) { p = WithItem({{"kind", "rect"}, {"size", {"100%", "100%"}}, {"fill", "$ink@0.5"}, {"stroke", "$nope@2"}}); p["colors"] = {{"x", "#000000"}}; },
       {kL + ".stroke: \"$nope@2\": alpha \"2\" is not a number from 0 to 1",
        kL + ".stroke: \"$nope@2\": no such color; a palette token (paper, paper2, card, sheet, ink, ink2, mute, faint, hair, hair2, hover, "
             "signal, good, warn, route.<id>, glow, accent…) or a name in colors (x)"}},
      {"route references", [](PackJson& p) { p = WithItem({{"kind", "glow"}, {"r", 4}, {"color", "$route.vpn"}}); },
       {kL + ".color: \"$route.vpn\": no such color; a palette token (paper, paper2, card, sheet, ink, ink2, mute, faint, hair, hair2, hover, "
             "signal, good, warn, route.<id>, glow, accent…) or a name in colors ()"}},
      {"empty pick and bad rand", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "fill"}, {"fill", {{"pick", PackJson::array()}}}},
                                                                                     {{"kind", "fill"}, {"fill", {{"pick", {"#000000", 3}}, {"rand", "yes"}}}}}))})); },
       {"surfaces.window.layers[0].items[0].fill.pick: must be a list of values",
        "surfaces.window.layers[0].items[1].fill.rand: with pick, rand is true or false",
        "surfaces.window.layers[0].items[1].fill.pick[1]: 3 is not a color"}},
      {"rand colour", [](PackJson& p) { p = WithItem({{"kind", "fill"}, {"fill", {{"rand", {0, 1}}}}}); },
       {kL + ".fill: rand gives a number, not a color; pick colors with {\"pick\": [...], \"rand\": true}"}},
      {"twinkle in a static layer", [](PackJson& p) { p = WithItem({{"kind", "circle"}, {"r", {{"twinkle", {1, 2}}}}, {"fill", "$ink"}}); },
       {kL + ".r: twinkle can only be used for alpha and color alpha", kL + ".r: twinkle can only be used in a twinkle layer (this one is static)",
        kL + ".r.twinkle[1]: must be 0 to 1"}},
      {"swing", [](PackJson& p) { p = WithItem(PackJson::parse(R"({"kind": "rect", "size": [{"swing": {"deg": 4}}, 2], "fill": "$ink", "rotate": {"swing": {"deg": 4}}})"), "frames"); },
       {kL + ".rotate.swing.period: is required", kL + ".size[0]: swing can only be used for rotate", kL + ".size[0].swing.period: is required"}},
      {"gradients", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "fill"}, {"fill", {{"linear", {{"stops", {{"#ffffff", 0}}}}}}}},
                                                                        {{"kind", "fill"}, {"fill", {{"radial", {{"r", 1}, {"stops", {{"#ffffff", 1.2}, {nullptr, 0}}}}}}}}}))})); },
       {"surfaces.window.layers[0].items[0].fill.linear.stops: must be 2 or more [color, at]",
        "surfaces.window.layers[0].items[1].fill.radial.stops[0][1]: must be 0 to 1",
        "surfaces.window.layers[0].items[1].fill.radial.stops[1][0]: is null"}},
      {"curves", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({
                                    {{"kind", "along"}, {"curve", {{"catenary", {{"from", {0, 0}}}}}}, {"count", 3}, {"item", {{"kind", "circle"}, {"r", 1}, {"fill", "$ink"}}}},
                                    PackJson::parse(R"({"kind": "along", "curve": {"catenary": {"through": [["0%", "x"]]}}, "every": 10, "item": {"kind": "circle", "r": 1, "fill": "$ink"}})"),
                                    {{"kind", "along"}, {"curve", {{"d", "M0 0 A 5 5 0 0 1 10 10"}}}, {"item", {{"kind", "circle"}, {"r", 1}, {"fill", "$ink"}}}}}))})); },
       {"surfaces.window.layers[0].items[0].curve.catenary: needs from and to, or through",
        "surfaces.window.layers[0].items[1].curve.catenary.through: must be 2 or more points",
        "surfaces.window.layers[0].items[1].curve.catenary.through[0][1]: \"x\" is not a number, \"37%\", \"100% - 38\", \"%max 50\" or \"%min 50\"",
        "surfaces.window.layers[0].items[2].curve.d: arcs (A) can't be used in an along's curve; use C or Q",
        "surfaces.window.layers[0].items[2]: along needs every or count"}},
  };
  for (const auto& c : cases) {
    // A row that assigns from WithItem or WithLayers discards this pack and puts a new one in its
    // place; either way the row works on a pack of its own.
    PackJson p = BasePack();
    c.change(p);
    // The whole list is compared, so rows with a valid value beside a bad one also prove that the
    // valid one stays silent. In the positions row, items 0 and 1 must add nothing while item 2
    // gives three findings.
    EXPECT_EQ(Findings(p), c.want) << c.name;
  }
}

// The items and the files below go together by src. The first two names have no file at all:
// pic.JPG is refused for its ending and ../x.png for leading out of the pack, and each gets that
// one finding and nothing about a file not found.
TEST(SkinCheck, ImagesAreHeldToTheirKindsAndSizes) {
  PackJson p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "image"}, {"src", "pic.JPG"}},
                                             {{"kind", "image"}, {"src", "../x.png"}},
                                             {{"kind", "image"}, {"src", "wide.png"}, {"fit", "stretch"}, {"size", {1}}},
                                             {{"kind", "image"}, {"src", "a.webp"}, {"fit", "cover"}},
                                             {{"kind", "image"}, {"src", 3}},
                                             {{"kind", "image"}, {"src", "doctype.svg"}},
                                             {{"kind", "image"}, {"src", "entity.svg"}},
                                             {{"kind", "image"}, {"src", "far.svg"}},
                                             {{"kind", "image"}, {"src", "fine.svg"}},
                                             {{"kind", "image"}, {"src", "huge.png"}},
                                             {{"kind", "image"}, {"src", "tall.png"}},
                                             {{"kind", "image"}, {"src", "fake.png"}}}))}));
  // A PNG is held to its header and its sides; a WebP or an SVG only to its size in bytes,
  // whatever its content (the renderer leaves one it does not draw blank). A PNG past the
  // pack's side limit is told that limit even when it is past the renderer's too.
  auto got = Findings(p, {{"wide.png", PNGHeader(3000, 100)},
                          {"a.webp", "RIFF"},
                          {"doctype.svg", "<!DOCTYPE svg><svg width='4' height='4'/>"},
                          {"entity.svg", "<svg width='4' height='4'><text>&ent;</text></svg>"},
                          {"far.svg", "<svg width='4' height='4'><image href='https://example.com/a.png'/></svg>"},
                          {"fine.svg", "<svg width='4' height='4'><use href='#a'/></svg>"},
                          {"huge.png", PNGHeader(5000, 100)},
                          {"tall.png", PNGHeader(100, 9000)},
                          {"fake.png", "GIF89a"}});
  // Items 3 and 5 to 8, the WebP and the four SVGs, are missing from this list because they must
  // give no finding. Item 2 gives three, in the order src, size, fit. In item 4 the src is the
  // number 3, which is reported as an empty text rather than as a wrong type.
  std::vector<std::string> want = {
      "surfaces.window.layers[0].items[0].src: \"pic.JPG\" is not a PNG, WebP or SVG",
      "surfaces.window.layers[0].items[1].src: \"../x.png\" is outside the pack",
      "surfaces.window.layers[0].items[2].src: \"wide.png\" is 3000×100 px; at most 2048 on a side",
      "surfaces.window.layers[0].items[2].size: must be a pair, [a, b]",
      "surfaces.window.layers[0].items[2].fit: must be fill, contain, cover or tile",
      "surfaces.window.layers[0].items[4].src: \"\" is not a PNG, WebP or SVG",
      "surfaces.window.layers[0].items[9].src: \"huge.png\" is 5000×100 px; at most 2048 on a side",
      "surfaces.window.layers[0].items[10].src: \"tall.png\" is 100×9000 px; at most 2048 on a side",
      "surfaces.window.layers[0].items[11].src: \"fake.png\": png: invalid format: not a PNG file"};
  EXPECT_EQ(got, want);
}

// An image past the image limit is told that limit from its size, also one too large for the
// pack reader to read at all.
TEST(SkinCheck, AnImageTooLargeIsToldTheImageLimit) {
  // Both files start with a valid header of 100×100 px, so their sides are fine and their weight
  // is the one thing left to report about the images.
  PackJson p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "image"}, {"src", "big.png"}},
                                                                      {{"kind", "image"}, {"src", "vast.png"}}}))}));
  // The 29 header bytes on top of 1536 × 1024 do not reach another KB, so the message says 1536
  // KB. In the same way the file of nine megabytes is told as 9216 KB.
  auto got = Findings(p, {{"big.png", PNGHeader(100, 100) + std::string(1536 * 1024, '\0')},
                          {"vast.png", PNGHeader(100, 100) + std::string(9 * 1024 * 1024, '\0')}});
  // The two files together are also far past the 2048 KB a whole pack may have. Findings about the
  // pack as a whole start with ": " and not with a path, so keeping those under "surfaces." leaves
  // just the ones about the images.
  std::vector<std::string> images;
  for (const auto& f : got)
    if (f.starts_with("surfaces.")) images.push_back(f);
  std::vector<std::string> want = {
      "surfaces.window.layers[0].items[0].src: \"big.png\" is 1536 KB; at most 1024 KB",
      "surfaces.window.layers[0].items[1].src: \"vast.png\" is 9216 KB; at most 1024 KB"};
  // The unfiltered list is printed on failure, so a finding that the filter dropped can still be
  // seen.
  EXPECT_EQ(images, want) << ::testing::PrintToString(got);
}

// Many rows sit right beside a limit. Grain at one speck per 299 DIP² breaks its own minimum of
// 300 and the layer's budget too: 1440 × 900 / 299 is 4334 specks, more than 4000. Particles fail
// with a density of 1499 or an fps of 30.5, while the next row has 1500 and 30 and is faulted just
// for its alpha, which must be a pair.
TEST(SkinCheck, ItemRules) {
  const Case cases[] = {
      {"not objects", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({3, nullptr}))})); },
       {"surfaces.window.layers[0].items[0]: must be an object with a kind", "surfaces.window.layers[0].items[1]: must be an object with a kind"}},
      {"unknown kind", [](PackJson& p) { p = WithItem({{"kind", "Rect"}, {"size", true}}); },
       {kL + ".kind: \"Rect\" is not a kind (known: along, circle, dots, drift, fill, glow, grain, grid, group, image, line, lines, particles, "
             "path, rect, ridge, scatter, text, use, vignette)"}},
      {"rect without size, with colour", [](PackJson& p) { p = WithItem({{"kind", "rect"}, {"colour", "#000000"}}); },
       {kL + ".size: rect needs size", kL + ".size: must be a pair, [a, b]",
        kL + ".colour: warning: unknown field (known: kind, at, scale, rotate, alpha, when, id, size, radius, fill, stroke, width, origin)"}},
      {"line without colour", [](PackJson& p) { p = WithItem({{"kind", "line"}, {"to", {1, 1}}}); }, {kL + ".color: line needs color"}},
      {"line with null colour", [](PackJson& p) { p = WithItem({{"kind", "line"}, {"to", {1, 1}}, {"color", nullptr}}); }, {kL + ".color: is null"}},
      {"path rules", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "path"}, {"d", "M0 0 L1 1"}},
                                                                         {{"kind", "path"}, {"d", 5}, {"fill", nullptr}},
                                                                         {{"kind", "path"}, {"d", "  "}, {"stroke", "$ink"}, {"cap", "flat"}}}))})); },
       {"surfaces.window.layers[0].items[0]: a path needs a fill or a stroke", "surfaces.window.layers[0].items[1].d: must be SVG path data",
        "surfaces.window.layers[0].items[1].fill: is null", "surfaces.window.layers[0].items[2].d: empty path data",
        "surfaces.window.layers[0].items[2].cap: must be one of [\"butt\" \"round\" \"square\"]"}},
      {"grain limit", [](PackJson& p) { p = WithItem({{"kind", "grain"}, {"amount", 299}, {"color", "$ink"}}); },
       {kL + ".amount: one speck per 299 DIP² is too many; at least 300",
        "surfaces.window.layers[0]: draws 4334 primitives at 1440x900; a static layer draws at most 4000"}},
      {"particles", [](PackJson& p) { p = WithItem({{"kind", "particles"}, {"density", 1499}, {"color", "$ink"}, {"fps", 30.5}, {"shapes", {"dot", "heart"}},
                                              {"alpha", {0.2, 1.2}}}); },
       {kL + ".density: must be at least 1500 (DIP² per particle)", kL + ".fps: must be above 0 and at most 30",
        kL + ".shapes[1]: heart is not a shape (known: dot, petal, square, star6)", kL + ".alpha[1]: must be 0 to 1",
        kL + ".kind: warning: particles move only in a frames layer; here they hold still"}},
      {"particles in a frames layer", [](PackJson& p) { p = WithItem({{"kind", "particles"}, {"density", 1500}, {"color", "$ink"}, {"fps", 30}, {"alpha", 0.5}}, "frames"); },
       {kL + ".alpha: must be [far, near], each 0 to 1"}},
      {"clip self in a layer", [](PackJson& p) { p = WithItem({{"kind", "group"}, {"clip", "self"}, {"items", PackJson::array()}}); },
       {kL + ".clip: \"self\" is the control's shape; only in adorn"}},
      {"drift in a layer", [](PackJson& p) { p = WithItem({{"kind", "drift"}, {"fill", "$ink"}}); }, {kL + ".kind: drift lies on a control; only in adorn"}},
      {"missing symbol", [](PackJson& p) { p = WithItem({{"kind", "use"}, {"symbol", "leaf"}}); p["symbols"] = {{"b", {{"items", PackJson::array()}}}, {"a", {{"items", PackJson::array()}}}}; },
       {kL + ".symbol: no symbol \"leaf\" (there are: a, b)"}},
      {"symbol parameters", [](PackJson& p) { p = WithItem({{"kind", "use"}, {"symbol", "s"}, {"params", {{"tint", nullptr}, {"size", "big"}}}});
                                        // The symbol declares size alone, so its own use of
                                        // $param.color is a finding, and so is the tint handed in
                                        // from outside. The tint gets a second finding for being
                                        // null. Overriding size with the text "big" gives none.
                                        // Findings inside symbols come before those of the
                                        // surfaces.
                                        p["symbols"] = {{"s", {{"params", {{"size", 3}}}, {"items", {{{"kind", "circle"}, {"r", "$param.size"}, {"fill", "$param.color"}}}}}}}; },
       {"symbols.s.items[0].fill: \"$param.color\": symbol \"s\" has no parameter \"color\" (it has: size)",
        kL + ".params.tint: symbol \"s\" has no parameter \"tint\"", kL + ".params.tint: must be a color, a number or a string"}},
      {"scatter", [](PackJson& p) { p = WithItem({{"kind", "scatter"}, {"region", {{"rect", {0, 0, "50%"}}, {"polygon", {{0, 0}, {1, 1}}}}}}); },
       {kL + ".item: scatter needs item", kL + ": scatter needs count or density", kL + ".region.rect: must be [x0, y0, x1, y1]",
        kL + ".region.polygon: must be 3 or more [x, y] points", kL + ".item: must be an object with a kind"}},
      {"nested paths", [](PackJson& p) { p = WithItem({{"kind", "scatter"}, {"count", 3}, {"item", {{"kind", "group"}, {"items", {{{"kind", "fill"}, {"fill", "$ink"}}, {{"kind", "nope"}}}}}}}); },
       {kL + ".item.items[1].kind: \"nope\" is not a kind (known: along, circle, dots, drift, fill, glow, grain, grid, group, image, line, lines, "
             "particles, path, rect, ridge, scatter, text, use, vignette)"}},
      {"ridge", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "ridge"}, {"edge", "top"}, {"fill", "$ink"}},
                                                                    {{"kind", "ridge"}, {"edge", "top"}, {"fill", "$ink"}, {"points", {{0.5}}}, {"depth", {10, 20}}}}))})); },
       {"surfaces.window.layers[0].items[0]: ridge needs points or depth", "surfaces.window.layers[0].items[1].points[0]: must be [fraction, height]"}},
      {"text", [](PackJson& p) { p = WithItem({{"kind", "text"}, {"text", {{"zh", "字"}}}, {"color", "$ink"}, {"italic", "yes"}}); },
       {kL + ".text.en: is required; it is shown where a language has no text", kL + ".italic: must be true or false"}},
      {"grid major", [](PackJson& p) { p = WithItem({{"kind", "grid"}, {"step", 10}, {"color", "$hair"}, {"major", PackJson::object()}}); },
       {kL + ".major.every: is null", kL + ".major.color: is null"}},
      {"dots centre", [](PackJson& p) { p = WithItem({{"kind", "dots"}, {"step", 10}, {"r", 1}, {"color", "$hair"}, {"center", {"50%", "50%"}}}); },
       {kL + ".reach: dots with a center need reach"}},
      {"scales", [](PackJson& p) { p = WithLayers(PackJson::array({LayerJson(PackJson::array({{{"kind", "fill"}, {"fill", "$ink"}, {"scale", "50%"}},
                                                                     {{"kind", "fill"}, {"fill", "$ink"}, {"scale", {1}}},
                                                                     {{"kind", "fill"}, {"fill", "$ink"}, {"scale", true}}}))})); },
       {"surfaces.window.layers[0].items[1].scale: must be a pair, [a, b]", "surfaces.window.layers[0].items[2].scale: true is not a number"}},
  };
  for (const auto& c : cases) {
    PackJson p = BasePack();
    c.change(p);
    // The comparison also fixes the order within one item. For the rect without a size, the
    // missing field is reported first, then the form the value should have, and the warning for
    // the unknown field last.
    EXPECT_EQ(Findings(p), c.want) << c.name;
  }
}

// What drawing takes as a whole number (counts, seeds, a weight, every so many lines) must fit an
// int, and the icicles' range must run from the fewest to the most; the finding names the field.
// Counts, seeds and icicle ranges are plain numbers: the drawer clamps a huge one and takes
// the smaller end of a range first, so the checker holds neither to an int nor to an order.
TEST(SkinCheck, CountsSeedsAndRangesTakeAnyNumber) {
  // A plain item with nothing to report, used as the copied item wherever a scatter or an along
  // needs one.
  auto rect = PackJson{{"kind", "rect"}, {"size", {1, 1}}, {"fill", "$ink"}};
  // Wraps an icicles value in an otherwise valid drift. A drift is refused in a layer, so each row
  // that uses this must set adorn to true.
  auto drift = [](PackJson icicles) { return PackJson{{"kind", "drift"}, {"fill", "$ink"}, {"icicles", std::move(icicles)}}; };
  // The path of a drift row's item, which is the only one in round-button's list.
  const std::string kA = "adorn.round-button[0]";
  // The rows here hold the item itself instead of a function that edits a pack, since the loop
  // places the item and nothing else changes.
  struct NumCase {
    const char* name;
    PackJson item;
    // Chooses where the item goes: true puts it on the round button, false into a layer of the
    // window.
    bool adorn;
    std::vector<std::string> want;
  };
  // Several values lie just beyond the ends of a 32-bit int, 2147483648 and -2147483649, and one
  // row uses the ends themselves, so a limit brought in at either place would show up here.
  // Negative counts are accepted too. The last two rows show what is still refused: text where a
  // number belongs.
  const NumCase cases[] = {
      {"grain seed", {{"kind", "grain"}, {"amount", 300000}, {"color", "$ink"}, {"seed", 1e10}}, false, {}},
      {"text weight", {{"kind", "text"}, {"text", {{"en", "a"}}}, {"color", "$ink"}, {"weight", 3e9}}, false, {}},
      {"scatter count and seed", {{"kind", "scatter"}, {"count", -1e10}, {"seed", 2147483648.0}, {"item", rect}}, false, {}},
      {"along count and seed", {{"kind", "along"}, {"curve", {{"d", "M0 0 L10 0"}}}, {"count", -3e9}, {"seed", 1e300}, {"item", rect}}, false, {}},
      {"ridge bumps and seed", {{"kind", "ridge"}, {"edge", "top"}, {"fill", "$ink"}, {"depth", 4}, {"bumps", 1e12}, {"seed", -2147483649.0}}, false, {}},
      {"grid major every", {{"kind", "grid"}, {"step", 10}, {"color", "$hair"}, {"major", {{"every", 1e10}, {"color", "$ink"}}}}, false, {}},
      {"varying counts", {{"kind", "scatter"}, {"count", {{"pick", {3, 1e10}}}}, {"seed", {{"rand", {1, 1e10}}}}, {"item", rect}}, false, {}},
      {"int's ends", {{"kind", "scatter"}, {"count", 3}, {"seed", -2147483648.0}, {"item", {{"kind", "grain"}, {"amount", 300000}, {"color", "$ink"}, {"seed", 2147483647}}}},
       false, {}},
      {"icicles high end first", drift({5, 2}), true, {}},
      {"icicles past an int", drift({1, 1e10}), true, {}},
      {"icicles of one number", drift({3, 3}), true, {}},
      // Still numbers: a text in a count's place, or one end of the range, is refused.
      {"a count in words", {{"kind", "scatter"}, {"count", "many"}, {"item", rect}}, false, {kL + ".count: \"many\" is not a number"}},
      {"icicles with a word", drift({1, "lots"}), true, {kA + ".icicles[1]: \"lots\" is not a number"}},
  };
  for (const NumCase& c : cases) {
    // WithItem would put the item in a layer, so an adorn row starts from the bare base pack and
    // is given its item on the next line.
    PackJson p = c.adorn ? BasePack() : WithItem(c.item);
    if (c.adorn) p["adorn"] = {{"round-button", {c.item}}};
    EXPECT_EQ(Findings(p), c.want) << c.name;
  }
}

// Rules that concern more than one item: how layers relate within a surface, how symbols use each
// other, and what an adornment may contain.
TEST(SkinCheck, ContainersSymbolsAndBudget) {
  auto fill = PackJson{{"kind", "fill"}, {"fill", "$ink"}};
  const Case cases[] = {
      {"surface name, frames count, duplicate ids", [&](PackJson& p) {
         // An unknown surface is still looked into, so panel gets a finding for its name and
         // another for its layer's motion. In window, all three frames layers count toward the
         // limit of 2, and the repeated id is reported at the second layer that has it, not at the
         // first.
         p["surfaces"] = {{"panel", {{"layers", {{{"motion", "blinky"}, {"items", PackJson::array()}}}}}},
                          {"window", {{"layers", {{{"id", "stars"}, {"motion", "frames"}, {"items", {fill}}}, {{"id", "stars"}, {"motion", "frames"}, {"items", {fill}}},
                                                  {{"motion", "frames"}, {"items", {fill}}}}}}}};
       },
       {"surfaces.panel: unknown surface (known: window, card, map)", "surfaces.panel.layers[0].motion: must be static, twinkle or frames",
        "surfaces.window.layers: 3 frames layers; at most 2", "surfaces.window.layers[1].id: warning: another layer of window is called \"stars\""}},
      {"twinkle layers", [&](PackJson& p) {
         // Symbols a and b use each other, and the loop is reported once from each of them, with
         // its path starting at the symbol named. Symbol t holds an alpha that blinks, which the
         // third layer below depends on.
         p["symbols"] = {{"a", {{"items", {{{"kind", "use"}, {"symbol", "b"}}}}}}, {"b", {{"items", {{{"kind", "use"}, {"symbol", "a"}}}}}},
                         {"t", {{"items", {{{"kind", "fill"}, {"fill", "$ink"}, {"alpha", {{"blink", {0, 1}}}}}}}}}};
         // The first two layers contain nothing that twinkles and are warned about. The third
         // reaches the blink only through symbol t and gets no warning, so the search for a
         // twinkle must follow a use into its symbol.
         p["surfaces"] = {{"window", {{"layers", {{{"motion", "twinkle"}, {"items", {fill}}},
                                                  {{"motion", "twinkle"}, {"items", {{{"kind", "use"}, {"symbol", "a"}}}}},
                                                  {{"motion", "twinkle"}, {"items", {{{"kind", "use"}, {"symbol", "t"}}}}}}}}}};
       },
       {"symbols.a: uses itself (a → b → a)", "symbols.b: uses itself (b → a → b)",
        "surfaces.window.layers[0].motion: warning: a twinkle layer with no twinkle in it repaints for nothing; make it static",
        "surfaces.window.layers[1].motion: warning: a twinkle layer with no twinkle in it repaints for nothing; make it static"}},
      {"depth", [&](PackJson& p) {
         // Builds a symbol whose only item is a use of another symbol, so that a chain can be
         // written as a list of names.
         auto use = [](const char* s) { return PackJson{{"items", {{{"kind", "use"}, {"symbol", s}}}}}; };
         // The depth counts the symbols in the longest chain, including the first. From a it is a,
         // b, c, d, e, which makes 5 and is refused. From b and from f it is 4, which is just
         // allowed, so a is the only one reported.
         p["symbols"] = {{"a", use("b")}, {"b", use("c")}, {"c", use("d")}, {"d", use("e")}, {"e", {{"items", PackJson::array()}}}, {"f", use("c")}};
       },
       {"symbols.a: symbols use symbols 5 deep; at most 4"}},
      {"param defaults and unit", [&](PackJson& p) {
         // A default may be a text, so "big" passes, while null and a list do not. In the themed
         // default d each side is judged by itself: the short "#fff" is refused under the path
         // ending in light, and the number on the dark side is accepted. A unit of 0 is refused
         // because it must be above 0.
         p["symbols"] = {{"s", {{"unit", 0}, {"params", {{"a", nullptr}, {"b", PackJson::array()}, {"c", "big"}, {"d", {{"light", "#fff"}, {"dark", 1}}}}}, {"items", PackJson::array()}}}};
       },
       {"symbols.s.unit: must be a number above 0", "symbols.s.params.a: a parameter's default must be a color, a number or a string",
        "symbols.s.params.b: a parameter's default must be a color, a number or a string", "symbols.s.params.d.light: \"#fff\" is not #rrggbb or #rrggbbaa"}},
      {"layer scale and conditions", [&](PackJson& p) {
         // The second layer shows the accepted form of a scale, by height with a ref, and gives no
         // finding. Leaving ref out is reported at ref itself. maxHeight is refused as unknown
         // even though minHeight, minWidth and maxWidth are conditions.
         p["surfaces"] = {{"window", {{"layers", {{{"scale", "x"}, {"when", {{"platform", "tv"}, {"maxHeight", 3}}}, {"items", PackJson::array()}},
                                                  {{"scale", {{"by", "height"}, {"ref", 900}}}, {"items", PackJson::array()}},
                                                  {{"scale", {{"by", "width"}}}, {"items", PackJson::array()}}}}}}};
       },
       {"surfaces.window.layers[0].scale: must be {\"by\": \"width\", \"ref\": 1000, \"max\": 1}",
        "surfaces.window.layers[0].when.platform: must be desktop or mobile",
        "surfaces.window.layers[0].when.maxHeight: unknown condition (known: dark, minWidth, maxWidth, minHeight, platform, tabBar, motion)",
        "surfaces.window.layers[2].scale.ref: must be a number above 0"}},
      {"adornments", [&](PackJson& p) {
         // A room of 25 is one past the limit of 24. The drift is accepted here, on a control.
         // "$w" gets one finding instead of the two it has in a layer: the reference is allowed in
         // adorn, but it still gives a number where a colour is needed.
         p["adorn"] = {{"room", 25}, {"tab", {fill}}, {"status-pill", {{{"kind", "drift"}, {"fill", "$ink"}}, {{"kind", "fill"}, {"fill", "$w"}}}}};
       },
       {"adorn.room: must be a number of DIPs, 0 to 24", "adorn.tab: unknown target (known: tab-track, status-pill, round-button, primary-button, tab-bar)",
        "adorn.status-pill[1].fill: $w is a number, not a color"}},
  };
  for (const auto& c : cases) {
    PackJson p = BasePack();
    c.change(p);
    EXPECT_EQ(Findings(p), c.want) << c.name;
  }
}

// Each limit is tried at its exact value and one past it where that is cheap to do, so changing a
// "more than" into an "at least" in the checker would be caught.
TEST(SkinCheck, DrawBudgetAndPackLimits) {
  // A scatter of n plain rects draws n primitives, so the argument is also the count that the
  // budget sees.
  auto scatter = [](int n) {
    return PackJson{{"kind", "scatter"}, {"count", n}, {"item", {{"kind", "rect"}, {"size", {1, 1}}, {"fill", "$ink"}}}};
  };
  EXPECT_EQ(Findings(WithItem(scatter(4000))), std::vector<std::string>{});
  EXPECT_EQ(Findings(WithItem(scatter(4001))),
            std::vector<std::string>{"surfaces.window.layers[0]: draws 4001 primitives at 1440x900; a static layer draws at most 4000"});
  // A frames layer has a much smaller budget, 600 in each frame, so 601 is refused here although a
  // static layer may draw 4000.
  EXPECT_EQ(Findings(WithItem(scatter(601), "frames")),
            std::vector<std::string>{"surfaces.window.layers[0]: draws 601 primitives at 1440x900 in each frame, besides particles; at most 600"});

  // skin.json of exactly 262,144 bytes passes; one byte more does not.
  std::string text = BasePack().dump(2);
  // Makes up the difference to the limit in spaces, so the size stays exact when BasePack changes.
  std::string pad(262144 - text.size(), ' ');
  auto sized = [&](size_t extra) {
    // The spaces go in just before the closing brace, where JSON allows them. The length is (text
    // - 1) + (262144 - text) + extra + 1, which is 262144 + extra.
    std::string t = text.substr(0, text.size() - 1) + pad + std::string(extra, ' ') + "}";
    // The text goes to MakePack directly, because Findings would write the JSON out anew and lose
    // the padding.
    auto p = testing::MakePack(t);
    std::vector<std::string> out;
    for (const auto& f : Check(*p)) out.push_back(f.String());
    return out;
  };
  EXPECT_EQ(sized(0), std::vector<std::string>{});
  // The size is shown in whole KB, so a file one byte too long reads "256 KB; at most 256 KB". The
  // leading ": " is what a finding without a path looks like.
  EXPECT_EQ(sized(1), std::vector<std::string>{": skin.json is 256 KB; at most 256 KB"});

  // The pack's limit counts skin.json too, so its size is taken off that of a.bin. It has to be
  // measured with the same indent of 2 that Findings uses, or the total would miss the limit of
  // 2097152 bytes.
  size_t json = BasePack().dump(2).size();
  EXPECT_EQ(Findings(BasePack(), {{"a.bin", std::string(2097152 - json, 'x')}}), std::vector<std::string>{});
  EXPECT_EQ(Findings(BasePack(), {{"a.bin", std::string(2097153 - json, 'x')}}),
            std::vector<std::string>{": the pack is 2048 KB; at most 2048 KB"});
}

// A pack on disk that the walk cannot take whole still has its size counted: a folder that
// cannot be opened or lies too deep is skipped, the rest is added up; a walk cut short at the
// file-count limit refuses the pack when what it reached is not already too big.
TEST(SkinCheck, ThePackLimitHoldsWhenTheWalkIsCutShort) {
  // Written to disk as it is in every case below; its length is also part of the total that the
  // findings report.
  const std::string json = BasePack().dump(2);
  // Three megabytes, enough by itself to take a pack past the limit of 2048 KB.
  const std::string big(3 * 1048576, 'x');
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> make;
    // The value 1 is a marker too and not a size: the total then depends on which files the walk
    // reached first, so only the form of the message is compared.
    uint64_t counted;  // bytes besides skin.json the limit sees; 0: the walk's own refusal
  };
  // Makes a chain of nested folders with one file at the bottom. The asserts work inside this
  // lambda because it returns nothing.
  auto deep = [](const std::string& dir, int levels) {
    std::string at = dir;
    for (int i = 0; i < levels; i++) at += "/d";
    ASSERT_TRUE(MakeDirs(at));
    // These 1000 bytes must not be counted. With skin.json the total is 3072 KB and a part of one
    // more, and adding them would push the message to 3073 KB.
    zorel::testing::WriteFile(at + "/deep.bin", std::string(1000, 'y'));
  };
  std::vector<Case> cases = {
      {"a folder nested too deep", [&](const std::string& dir) {
         // Twenty levels is deeper than the walk goes, so everything below is passed over. The
         // large file at the top must still be found and reported.
         deep(dir, 20);
         zorel::testing::WriteFile(dir + "/big.bin", big);
       }, big.size()},
      {"more files than a pack may hold, the first of them already too big", [&](const std::string& dir) {
         ASSERT_TRUE(MakeDirs(dir + "/many"));
         // The walk stops at 4096 files, well before 5000, and by then has added up about 4 MB.
         // That is already over the limit, so the pack is refused for its size and not for its
         // number of files.
         for (int i = 0; i < 5000; i++) zorel::testing::WriteFile(dir + "/many/" + std::to_string(i), std::string(1024, 'z'));
       }, 1},
      {"more files than a pack may hold, small ones", [&](const std::string& dir) {
         ASSERT_TRUE(MakeDirs(dir + "/many"));
         // With one byte in each file, what the walk reaches before it stops is only a few KB.
         // That says nothing about the whole, so the finding is that the size can't be counted.
         for (int i = 0; i < 5000; i++) zorel::testing::WriteFile(dir + "/many/" + std::to_string(i), "z");
       }, 0},
  };
  // Root can open a folder whatever its mode, so the closed folder would not be closed and the
  // case would prove nothing.
  if (::geteuid() != 0)
    cases.push_back({"a folder that cannot be opened", [&](const std::string& dir) {
                       ASSERT_TRUE(MakeDirs(dir + "/shut"));
                       // The file must be written before the mode is taken away, because nothing
                       // can be created in the folder afterwards.
                       zorel::testing::WriteFile(dir + "/shut/a.bin", "a");
                       ::chmod((dir + "/shut").c_str(), 0);
                       zorel::testing::WriteFile(dir + "/big.bin", big);
                     }, big.size()});
  for (const Case& c : cases) {
    // A new folder for each case, so files left by one case are not counted in the next.
    zorel::testing::TempDir tmp;
    // The folder is named after the pack's id, so that no finding about a differing name can join
    // the one expected below.
    std::string dir = tmp / "tt";
    ASSERT_TRUE(MakeDirs(dir));
    zorel::testing::WriteFile(dir + "/skin.json", json);
    c.make(dir);
    auto p = LoadDir(dir);
    // None of these packs may fail to load. What the walk could not take has to come out as a
    // finding of Check.
    ASSERT_TRUE(p) << c.name << ": " << p.error().message();
    std::vector<std::string> got;
    // The findings are collected while the folder is still closed. The chmod after this opens it
    // again so that the temporary folder can be removed; in the cases without such a folder it
    // fails, and its result is not looked at.
    for (const auto& f : Check(**p)) got.push_back(f.String());
    ::chmod((dir + "/shut").c_str(), 0700);
    // Exactly one finding is expected, and the test stops here otherwise, since the lines below
    // read the first.
    ASSERT_EQ(got.size(), 1u) << c.name;
    if (c.counted == 0) {
      EXPECT_EQ(got[0], ": more than 4096 files in the pack; the pack's size cannot be counted") << c.name;
    } else if (c.counted == 1) {
      // The number itself is left open, because which 4096 files are read first depends on the
      // order the file system lists them in.
      EXPECT_TRUE(got[0].starts_with(": the pack is ") && got[0].ends_with(" KB; at most 2048 KB")) << c.name << ": " << got[0];
    } else {
      // The division drops the remainder, in line with the whole KB that the message shows.
      EXPECT_EQ(got[0], ": the pack is " + std::to_string((c.counted + json.size()) / 1024) + " KB; at most 2048 KB") << c.name;
    }
  }
}

// Copies nest: a scatter of scatters of scatters asks for 20000^3 copies from a few lines of JSON.
// Every walk of such a pack (the check, a dry run, a paint) stops at its step budget, and the
// check refuses the layer naming that budget.
TEST(SkinCheck, NestedCopiesAreBoundedAndRefused) {
  // Wraps an item in 20000 copies, so each further nest multiplies the work by 20000.
  auto nest = [](PackJson inner) { return PackJson{{"kind", "scatter"}, {"count", 20000}, {"item", std::move(inner)}}; };
  PackJson leaf = {{"kind", "rect"}, {"size", {1, 1}}, {"fill", "$ink"}};
  // Dots that are fully transparent, one for each DIP in both directions. They show that work is
  // counted even when it leaves nothing to see: skipping clear primitives without counting them
  // would let this case run on.
  PackJson clear = {{"kind", "dots"}, {"step", 1}, {"r", 1}, {"color", "#00000000"}};
  // An along of 4096 copies inside 20000 makes about 82 million, so the budget has to cover copies
  // of different kinds multiplied together.
  PackJson along = {{"kind", "along"}, {"count", 4096}, {"curve", {{"d", "M0 0 L100 0"}}}, {"item", leaf}};
  // Built from kMaxWalk, so the budget can be changed without touching this test, while the
  // wording and the size of 1440x900 are fixed.
  const std::string refused = "surfaces.window.layers[0]: takes more than " + std::to_string(kMaxWalk) +
                              " steps (items, copies and primitives) to draw at 1440x900; nested copies multiply, so draw fewer";
  struct Case {
    const char* name;
    PackJson item;
  };
  const Case cases[] = {
      {"scatter in scatter in scatter", nest(nest(nest(leaf)))},
      {"clear dots in every copy", nest(clear)},
      {"along in scatter", nest(along)},
  };
  for (const auto& c : cases) {
    PackJson pack = WithItem(c.item);
    // The refusal must stand alone. A count of primitives taken from a walk that was cut short
    // would not be the true one, and no such finding is expected beside it.
    EXPECT_EQ(Findings(pack), std::vector<std::string>{refused}) << c.name;
    auto p = testing::MakePack(pack.dump());
    ASSERT_TRUE(p) << c.name;
    const Layer& l = *p->GetSurface("window")->Layers[0];
    // Measures the layer directly, at the size the check names, because the finding alone does not
    // show how far the walk went before it stopped.
    Counts m = Measure(*p, l, {}, 1440, 900);
    EXPECT_TRUE(m.over) << c.name;
    // The step that crosses the budget may itself be counted, which is why one more than kMaxWalk
    // is allowed. Any larger number means the walk went on after it should have stopped.
    EXPECT_LE(m.steps, kMaxWalk + 1) << c.name;
  }

  // Many layers each just inside the walk budget: the pack as a whole runs out, and says so.
  PackJson layers = PackJson::array();
  // The copied item is an empty group, so these layers take steps without drawing any primitives
  // and stay clear of the limit of 4000. They add up to at least 24 × 20000 = 480000 copies.
  for (int i = 0; i < 24; i++) layers.push_back(LayerJson(PackJson::array({nest(PackJson{{"kind", "group"}, {"items", PackJson::array()}})})));
  auto f = Findings(WithLayers(layers));
  // Stops the test when there are no findings, since back() on an empty vector is undefined.
  ASSERT_FALSE(f.empty());
  // Only the last finding is looked at, and only for the part that names the budget, so the layer
  // at which it runs out may shift without breaking the test.
  EXPECT_NE(f.back().find("the pack's measuring budget of " + std::to_string(kMaxCheckWalk) + " steps"), std::string::npos)
      << f.back();
}

TEST(SkinCheck, FolderNameAndHelpers) {
  EXPECT_EQ(varyingKind(PackJson{{"light", 1}, {"dark", 2}}.is_object() ? *testing::J(R"({"light":1,"dark":2})").ObjPtr() : Obj{}), "theme");
  // Light and dark count as a theme only when they stand alone; with a third key beside them the
  // object is no varying value at all.
  EXPECT_EQ(varyingKind(*testing::J(R"({"light":1,"dark":2,"x":3})").ObjPtr()), "");
  // When an object holds the keys of two kinds, the answer does not follow the order they are
  // written in: swing comes first here and pick is still chosen.
  EXPECT_EQ(varyingKind(*testing::J(R"({"swing":1,"pick":2})").ObjPtr()), "pick");
  EXPECT_NEAR(Contrast(Color{0x4a, 0x4a, 0x4a, 255}, Color{255, 255, 255, 255}), 8.86, 0.01);
  EXPECT_EQ(ShortNum(1440), "1440");
  EXPECT_EQ(ShortNum(0.5), "0.5");
  // The same files serve all the cases below, so the folder name passed to load is the only thing
  // that differs between them.
  auto fs = std::make_shared<testing::MemFS>();
  fs->files["skin.json"] = BasePack().dump();
  // Any folder name the loader was given holds the id to it, one that could never be an id too;
  // no folder name, nothing to hold it to.
  struct Case {
    // An empty finding means that the check must come out clean.
    std::string folder, finding;
  } cases[] = {
      {"other", "id: \"tt\" is not the folder's name, \"other\""},
      {"My Pack", "id: \"tt\" is not the folder's name, \"My Pack\""},
      {"TT", "id: \"tt\" is not the folder's name, \"TT\""},
      {"tt", ""},
      {"", ""},
  };
  for (const auto& k : cases) {
    // The comparison is exact, including upper and lower case: "TT" does not match the id "tt".
    auto p = load(fs, k.folder);
    ASSERT_TRUE(p) << k.folder;
    auto f = Check(**p);
    if (k.finding.empty()) {
      EXPECT_TRUE(f.empty()) << k.folder << ": " << (f.empty() ? "" : f[0].String());
    } else {
      // The mismatch must be the only finding, so a folder name such as "My Pack" is not also
      // faulted for its form.
      ASSERT_EQ(f.size(), 1u) << k.folder;
      EXPECT_EQ(f[0].String(), k.finding);
    }
  }
}

}  // namespace
}  // namespace zorel::skin
