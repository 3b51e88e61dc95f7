// The values beside the sections of the home list.
#include <string>

#include "ui/phone/kit/phonekit.h"
#include "i18n/i18n.h"
#include "skin/pack.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/skin_cards.h"
#include "ui/desktop/settings/tailnet.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui {

namespace {


// Each language is named in its own script, whatever language the interface runs in. A code not
// listed gives an empty text.
std::string LanguageName(const std::string& code) {
  if (code == "zh") return "简体中文";
  if (code == "zh-Hant") return "繁體中文";
  if (code == "en") return "English";
  if (code == "ja") return "日本語";
  return "";
}

// The name of the skin with the id in the current language, or of the first skin when no
// loaded skin has it.
std::string SkinName(const std::string& id) {
  const auto& skins = theme::Skins();
  if (skins.empty()) return "";
  // Stands until a skin with the id is found. The loop runs to the end, so of two skins with one
  // id the later counts.
  const theme::SkinPals* s = &skins.front();
  for (const auto& k : skins)
    if (k.id == id) s = &k;
  // The light palette is preferred and the dark one used when there is no light one. Without a
  // pack, or without a name in it, the skin's id is shown.
  const theme::Pal* pal = s->light ? s->light.get() : s->dark.get();
  if (pal && pal->pack) {
    std::string name = setwin::SkinText(pal->pack->Names, std::string(i18n::Lang()));
    if (!name.empty()) return name;
  }
  return s->id;
}

}  // namespace

// The snapshot is read with Get, so a watch that calls this runs again when the snapshot changes.
// An unknown section gives an empty text.
std::string phoneSectionValue(UI& ui, const std::string& id) {
  if (id == "general") return LanguageName(ui.shownSettings().Language);
  if (id == "look") return SkinName(ui.shownSettings().Skin);
  if (id == "tun") {
    // The setting is asked before the takeover: switched off, it reads "Off" even while a takeover
    // is on.
    if (!ui.shownSettings().Tun) return Tr("已关闭", "Off");
    return ui.snap.Get()->Takeover.On ? Tr("生效中", "In use") : Tr("接管时使用", "Used when on");
  }
  if (id == "inbound") return std::to_string(ui.shownSettings().MixedPort);
  if (id == "dns") {
    settings::Settings s = ui.shownSettings();
    // The mode is shown when the DNS setting is on or the takeover's tunnel reports "on"; either
    // is enough.
    if (s.DNS || ui.snap.Get()->Takeover.Tun.Status == "on") return s.DNSMode;
    return Tr("系统", "System");
  }
  if (id == "core") {
    const app::CoreView& c = ui.snap.Get()->Core;
    return c.Version.empty() ? setwin::CoreStateWord(c.State) : c.Version;
  }
  if (id == "about") return ui.snap.Get()->Version;
  // The value is worked out only when the model has this section.
  if (id == "tailnet" && setwin::SectionByID("tailnet"))
    return setwin::TailnetStateWord(setwin::TailnetNow(ui), ui.snap.Get()->Core.State == "running");
  return "";
}

}  // namespace zorel::ui
