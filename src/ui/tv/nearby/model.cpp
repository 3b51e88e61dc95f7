// The appearance and nearby blocks' rules, without widgets.
#include <algorithm>
#include <cctype>

#include "app/nearby.h"
#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "nearby/link.h"
#include "skin/pack.h"
#include "ui/desktop/settings/skin_cards.h"
#include "ui/tv/nearby/tv_near.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/view.h"

namespace zorel::ui {

namespace {

// Turns skins, settings and nearby records into the words, colours and indexes the TV rows show,
// and decides what a press on a device row does. The appearance half always has an answer: an
// unknown skin id gives the first skin, an unknown look gives index 0 and an unlisted accent gives
// -1. The nearby half shares the window's send state: tvNearTarget reads it, tvNearRowFace words a
// row from that answer, and tvNearRowOK tests the same state again when pressed, so label and
// action agree.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- appearance ----

const theme::SkinPals& tvSkinByID(const std::string& id) {
  const auto& skins = theme::Skins();
  for (const auto& s : skins)
    if (s.id == id) return s;
  // The skin list must not be empty. The result is a reference into that list, not a copy.
  return skins.front();
}

std::string tvSkinName(const theme::SkinPals& s) {
  // Either palette can carry the pack with the names; the light one is asked first. Without a
  // palette, a pack or a name in the current language, the id stands in.
  const Pal* any = s.light ? s.light.get() : s.dark.get();
  if (!any || !any->pack) return s.id;
  std::string name = setwin::SkinText(any->pack->Names, std::string(i18n::Lang()));
  return name.empty() ? s.id : name;
}

// Names the one look a skin is limited to, or returns empty when it has both palettes and the user
// can choose.
std::string tvSkinFixed(const theme::SkinPals& s) {
  if (!s.light) return "dark";
  if (!s.dark) return "light";
  return "";
}

void tvSkinPick(settings::Settings& s, const std::string& id) {
  s.Skin = id;
  // The accent is overwritten with the skin's own, so a theme colour chosen earlier doesn't
  // outlive a skin change.
  s.Accent = tvSkinByID(id).accent;
}

Pal tvPreviewPal(const theme::SkinPals& s, bool darkWindow) {
  // The window's look wins if the skin has it, otherwise the skin's other palette is used: a
  // light-only skin in a dark window previews light. At least one palette must exist, since the
  // pointer is dereferenced next.
  const Pal* base = (darkWindow && s.dark) || !s.light ? s.dark.get() : s.light.get();
  // A copy, so setAccent doesn't recolour the palette the skin list holds.
  Pal own = *base;
  own.setAccent(s.accent);
  return own;
}

const std::vector<std::string>& tvLooks() {
  static const std::vector<std::string> looks{"system", "light", "dark"};
  return looks;
}

int tvLookIndex(const std::string& appearance) {
  const auto& l = tvLooks();
  auto it = std::find(l.begin(), l.end(), appearance);
  return it == l.end() ? 0 : static_cast<int>(it - l.begin());
}

std::vector<tvSwatch> tvSwatches(const std::string& skinAccent) {
  std::vector<tvSwatch> out;
  bool preset = false;
  for (const auto& a : theme::AccentPresets()) {
    out.push_back({a.hex, std::string(i18n::T(a.zh.c_str(), a.en.c_str()))});
    // No early exit on a match, because the same loop also fills the list.
    preset = preset || Lower(a.hex) == Lower(skinAccent);
  }
  // The skin's own colour goes in front and moves each preset up by one, so indexes hold only for
  // the list they were computed from.
  if (!preset && settings::ValidAccent(skinAccent))
    out.insert(out.begin(), {skinAccent, TvT("皮肤自带", "The skin's own")});
  return out;
}

// Ignores letter case. If two swatches share a colour the later one wins; -1 means the accent is
// not in the list.
int tvSwatchSelected(const std::vector<tvSwatch>& sw, const std::string& accent) {
  int sel = -1;
  for (size_t i = 0; i < sw.size(); ++i)
    if (Lower(sw[i].hex) == Lower(accent)) sel = static_cast<int>(i);
  return sel;
}

std::string tvSwatchName(const std::vector<tvSwatch>& sw, int focused, int selected) {
  // Focus outranks selection: focused 3, selected 1 names swatch 3; focused -1 names swatch 1;
  // both -1 gives the custom label.
  if (focused >= 0 && focused < static_cast<int>(sw.size())) return sw[focused].name;
  if (selected >= 0 && selected < static_cast<int>(sw.size())) return sw[selected].name;
  return TvT("自定", "Custom");
}

std::pair<theme::Color, theme::Color> tvSwatchColors(const Pal& p, const std::string& hex) {
  // "ink" is a keyword rather than a hex value, so it must be caught before setAccent; it takes
  // the palette's text colour with paper as the mark.
  if (hex == "ink") return {p.ink, p.paper};
  Pal c = p;
  c.setAccent(hex);
  return {c.accent, c.onAccent};
}

// ---- nearby ----

tvNearFace tvNearRowFace(const nearby::Device& d, const std::string& sendingTo, bool sending) {
  tvNearFace f;
  // A send with no known device ID marks no row as target, so every row then counts as other.
  f.target = sending && !sendingTo.empty() && sendingTo == d.ID;
  f.other = sending && !f.target;
  if (f.target) {
    f.status = TvT("已发送，等对方确认 · 按确定取消", "Sent, waiting for them to confirm · OK cancels");
    f.action = TvT("取消", "Cancel");
    f.label = d.Name + " · " + TvT("取消发送", "Cancel");
  } else {
    f.status = KindWord(d.Kind) + " · " + d.Addr;
    f.action = TvT("发送", "Send");
    f.label = d.Name + " · " + TvT("发送配置", "Send configuration");
  }
  return f;
}

std::string tvNearEmptyText(bool searching) {
  if (searching) return TvT("正在搜索…", "Searching…");
  return TvT("没有找到。对方要开着 Zorel，并连在同一个网络。", "None found. The other device needs Zorel open, on the same network.");
}

std::string tvNearSearchText(bool searching) {
  return searching ? TvT("搜索中…", "Searching…") : TvT("重新搜索", "Search again");
}

std::string tvNearName(const std::string& saved, const std::string& read, const std::string& host) {
  // A saved name of spaces alone counts as unset and falls through to the read name, then to one
  // made from the host.
  std::string s(TrimAsciiSpace(saved));
  if (!s.empty()) return s;
  if (!read.empty()) return read;
  return app::defaultNameOf(host);
}

std::string nearbyLinkAddr(const std::string& link) {
  auto l = nearby::ParseLink(link);
  if (!l) return link;
  std::string host;
  int port = 0;
  // The order matters: SplitHostPort fills host and port before they are tested. A link that fails
  // any test is returned unchanged.
  if (!nearby::SplitHostPort(l->addr, &host, &port) || port == 0 || !nearby::Local(host)) return link;
  return l->addr;
}

std::vector<tvAskLine> tvAskLines(const nearby::Summary& s) {
  std::string subs = Sprintf(TvT("%d 个", "%d"), static_cast<int>(s.Providers.size()));
  // With 3 providers of which 1 is new, the English text is "3 · 1 new to you"; with none new it
  // is just "3".
  if (s.New > 0) subs += Sprintf(TvT(" · %d 个你没有", " · %d new to you"), s.New);
  return {
      {TvT("订阅", "Subscriptions"), subs},
      {TvT("规则", "Rules"), Sprintf(TvT("%d 条", "%d"), s.Rules)},
      {TvT("规则集", "Rule sets"), Sprintf(TvT("%d 个", "%d"), s.RuleSets)},
      {TvT("其他设置", "Other settings"), TvT("DNS、嗅探、外观等", "DNS, sniffing, looks…")},
  };
}

std::string tvAskFromLine(const std::string& kind, const std::string& via) {
  return KindWord(kind) + " · " +
         (via == "qr" ? TvT("扫了你的码，想把配置发给你", "scanned your code and wants to send you its configuration")
                      : TvT("想把配置发给你", "wants to send you its configuration"));
}

// Any mode other than "overwrite" becomes "merge", the choice that must be the default.
std::string tvAskAccept(const std::string& mode) { return mode == "overwrite" ? "overwrite" : "merge"; }

// ---- state ----

std::string tvNearTarget(UI& ui) {
  // The window's own record of the send, so a send started anywhere (a TV row, All settings ›
  // Nearby, a typed address) marks its device's row, and one that ended marks none.
  if (ui.near.sending.Get().empty()) return "";
  return ui.near.sendingID.Get();
}

void tvNearRowOK(UI& ui, const nearby::Device& d) {
  // Read untracked, as is the Peek below: a press needs the value of this moment, not a
  // subscription to later changes.
  std::string target = kit::Untracked([&] { return tvNearTarget(ui); });
  bool sending = !ui.near.sending.Peek().empty();
  if (sending && !target.empty() && target == d.ID) {
    if (ui.near.cancel) ui.near.cancel();
    return;
  }
  // One send at a time: while another device is being sent to, pressing this row does nothing.
  if (sending) return;
  ui.nearbySendTo("list", d, "");
}

void tvNearAnswer(UI& ui, const std::string& answer) {
  // An answer is passed on only while a question is open; a late press is dropped.
  if (!ui.near.ask.Peek()) return;
  ui.nearbyAnswer(answer);
}

}  // namespace zorel::ui
