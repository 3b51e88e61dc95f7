/*
 * Holds the process-wide TV state and derives TV sizes and text colours from it. The theme pass
 * refills both shared scales before it runs the focus hook, so views built afterwards read the new
 * sizes. The row, empty-state and send-button helpers need both their flag and a filled hook;
 * otherwise they return null or false.
 */
#include "ui/window/tv_base.h"

#include <cmath>

#include "i18n/i18n.h"
#include "ui/window/ui.h"

namespace zorel::ui {

namespace {
// A function-local static is set up on the first call, so code running in another file's static
// initialisation can already turn the flag on.
bool& nativeFlag() {
  static bool on = false;
  return on;
}
}  // namespace

bool tvNative() { return nativeFlag(); }
bool tvMode() { return nativeFlag(); }
void tvSetNative() { nativeFlag() = true; }

TvScale tvScale;

TvScale tvScaleFor(bool large) {
  if (!large) return TvScale{};
  return TvScale{15, 18, 22, 30, 32, 34, 14, 4, 10, 0};
}

OptScale tvOptScaleFrom(const TvScale& s) {
  // The standard scale (body 16, small 14, rowPad 12.5) gives label 17, description 14, control
  // 16, heading 14 and padding 14.5; row height 72 and gap 24 are the same at both text sizes.
  return OptScale{s.body + 1, s.small, s.small + 2, s.small, 72, s.rowPad + 2, 24};
}

OptScale tvOptScale = tvOptScaleFrom(TvScale{});

void tvThemePass(UI& ui, bool largeText) {
  if (!tvNative()) return;
  tvScale = tvScaleFor(largeText);
  tvOptScale = tvOptScaleFrom(tvScale);
  if (auto& keep = tvHooks().keepFocus) keep(ui);
}

std::vector<std::string> textSizes() {
  if (tvNative()) return {std::string(i18n::T("标准", "Standard")), std::string(i18n::T("大字", "Large"))};
  return {"100%", "125%"};
}

int textSize(UI& ui) { return ui.shownSettings().LargeText ? 1 : 0; }

void setTextSize(UI& ui, int index) {
  bool large = index == 1;
  ui.changeSetting("largeText", [large](settings::Settings& s) { s.LargeText = large; });
}

theme::Color readable(const std::vector<theme::Color>& backs, double target, theme::Color c, theme::Color toward) {
  for (int i = 0; i < 20; ++i) {
    float t = static_cast<float>(i) * 0.05f;
    // Step 0 tests c itself, so a colour that already passes, or an empty list of backgrounds,
    // gives c back unchanged.
    theme::Color m = i == 0 ? c : theme::Mix(c, toward, t);
    bool ok = true;
    for (const auto& b : backs)
      if (theme::Contrast(m, b) < target) {
        ok = false;
        break;
      }
    if (ok) return m;
  }
  return toward;
}

theme::Color tvLifted(const Pal& p) { return p.dark ? theme::Mix(p.card, p.ink, 0.1) : theme::kWhite; }

theme::Color tvLiftShade(const Pal& p) {
  if (p.dark) return theme::Color{0, 0, 0, 115};
  return theme::Alpha(p.ink, 0.16);
}

Pal tvLookAlways(const Pal& p) {
  Pal out = p;
  theme::Color lift = tvLifted(p);
  theme::Color mute = readable({p.paper, p.card, lift}, 4.5, p.mute, p.ink);
  // The inner call brings faint to 2.6 on paper and card; the outer one goes on from that result
  // to reach 4.5 on the lift fill.
  theme::Color faint = readable({lift}, 4.5, readable({p.paper, p.card}, 2.6, p.faint, p.ink), p.ink);
  // Raising faint for the lift fill can push it past mute; one background where that happens is
  // enough to make both the same colour.
  for (const auto& b : {p.paper, p.card, lift})
    if (theme::Contrast(faint, b) > theme::Contrast(mute, b)) {
      faint = mute;
      break;
    }
  out.mute = mute;
  out.faint = faint;
  return out;
}

Pal tvLook(const Pal& p) { return tvNative() ? tvLookAlways(p) : p; }

TvHooks& tvHooks() {
  static TvHooks h;
  return h;
}

namespace {
bool& rowScopeFlag() {
  static bool on = false;
  return on;
}
}  // namespace

bool tvRowScope() { return rowScopeFlag(); }

// The old value is saved before the body overwrites the flag, so nested scopes unwind correctly.
TvRowScope::TvRowScope(bool on) : was_(rowScopeFlag()) { rowScopeFlag() = on; }
TvRowScope::~TvRowScope() { rowScopeFlag() = was_; }

controls::Button* tvRowButton(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                              std::function<bool()> busy, std::function<void()> run, TvTone tone) {
  auto& f = tvHooks().rowButton;
  if (!tvRowScope() || !f) return nullptr;
  return f(ui, parent, p, key, label, std::move(busy), std::move(run), tone);
}

controls::Button* tvRowSwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::function<bool()> on, std::function<void(bool)> set, std::function<bool()> off) {
  auto& f = tvHooks().rowSwitch;
  if (!tvRowScope() || !f) return nullptr;
  return f(ui, parent, p, key, title, std::move(on), std::move(set), std::move(off));
}

bool tvEmpty(UI& ui) {
  if (!tvNative()) return false;
  auto& f = tvHooks().empty;
  return f ? f(ui) : false;
}

QWidget* tvSendBtn(UI& ui, const Pal& p, QWidget* parent) {
  if (!tvMode()) return nullptr;
  auto& f = tvHooks().sendBtn;
  return f ? f(ui, p, parent) : nullptr;
}

}  // namespace zorel::ui
