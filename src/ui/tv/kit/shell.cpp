// The TV shell's state, the focus registry by element key, Back, the tabs, the full-page link
// and the way into receiving from a phone.
#include <QApplication>
#include <QHBoxLayout>

#include <cmath>

#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

// The window's seams into the TV shell, filled as soon as this library is in the program.
const bool kHooked = [] {
  // Runs once, as the initialiser of kHooked, and only stores forwarding lambdas: no UI or shell
  // is touched until a hook is called.
  auto& h = tvHooks();
  h.takesBack = [](UI& ui) { return tvTakesBack(ui); };
  h.back = [](UI& ui) { tvBack(ui); };
  h.keepFocus = [](UI& ui) { tvKeepFocus(ui); };
  h.focusRoom = [](QWidget* w, const Pal& p) { tvFocusRoom(w, p); };
  h.railFocus = [](UI& ui, const std::map<std::string, QWidget*>& els, const std::string& key) { tvRailFocus(ui, els, key); };
  return true;
}();

// The element holds its window's focus (or will when the window is active again).
bool HoldsFocus(const QWidget* w) { return w && (w->hasFocus() || (w->window() && w->window()->focusWidget() == w)); }

// Gives w the focus now if it is showing, else once it shows.
void FocusNowOrShown(QWidget* w) {
  // A widget in a freshly built tree is not visible until its ancestors are, so it takes the
  // deferred path, and so does a disabled one.
  if (w->isVisible() && w->isEnabled()) kit::FocusOn(w);
  else kit::FocusWhenShown(w);
}

}  // namespace

tvShell& tvs(UI& ui) {
  (void)kHooked;
  struct Entry {
    // weak_from_this is empty from the start for a UI that no shared_ptr holds. owned records
    // which case applied, so that such a UI is not mistaken for one that ended and does not lose
    // its shell at each call.
    std::weak_ptr<UI> owner;
    bool owned = false;
    std::unique_ptr<tvShell> shell;
  };
  static std::map<UI*, Entry> shells;
  auto& e = shells[&ui];
  // A UI made where an ended one was gets a shell of its own.
  if (e.shell && e.owned && e.owner.expired()) e.shell.reset();
  if (!e.shell) {
    e.shell = std::make_unique<tvShell>();
    e.owner = ui.weak_from_this();
    e.owned = !e.owner.expired();
  }
  return *e.shell;
}

const std::vector<tvTab>& tvTabs() {
  static const std::vector<tvTab> tabs{{"home", "主页", "Home"},
                                       {"activity", "活动", "Activity"},
                                       {"providers", "提供商", "Providers"},
                                       {"settings", "设置", "Settings"}};
  return tabs;
}

// ---- the focus registry ----

QWidget* tvRefocus(UI& ui, QWidget* w, const std::string& key) {
  if (!w) return w;
  auto& s = tvs(ui);
  s.els[key] = w;
  UI* u = &ui;
  std::weak_ptr<UI> alive = ui.weak_from_this();
  bool owned = !alive.expired();
  // Removed again when the element goes, unless a newer element took the key meanwhile.
  auto drop = [u, alive, owned, key, w] {
    // The element may outlive its UI; then u dangles and its registry must not be looked up.
    if (owned && alive.expired()) return;
    auto& els = tvs(*u).els;
    auto it = els.find(key);
    // Once w is being destroyed its QPointer already reads null, so the null test matches. On
    // scope disposal w may still be alive, and the address matches instead. A newer live element
    // under the key matches neither and stays.
    if (it != els.end() && (!it->second || it->second.data() == w)) els.erase(it);
  };
  // Disposal of the scope and destruction of the widget can come at different times, and there may
  // be no scope at all, so both are hooked. The second call finds nothing left to remove.
  if (kit::Scope* scope = kit::Scope::current()) scope->onDispose(drop);
  QObject::connect(w, &QObject::destroyed, qApp, drop);
  if (!s.refocus.empty() && s.refocus == key) {
    // Cleared so that only one element takes the waiting focus; a step already posted by
    // tvFocusBack then sees another key and stops.
    s.refocus.clear();
    kit::FocusWhenShown(w);
  }
  return w;
}

void tvFocusBack(UI& ui, const std::string& key) {
  auto& s = tvs(ui);
  s.refocus = key;
  UI* u = &ui;
  std::weak_ptr<UI> alive = ui.weak_from_this();
  bool owned = !alive.expired();
  // Posted because callers have just changed a signal that may rebuild the element: looking it up
  // at once could focus a widget about to go.
  kit::Post([u, alive, owned, key] {
    if (owned && alive.expired()) return;
    auto& sh = tvs(*u);
    // Another request replaced the key, or the element registered first and took the focus.
    if (sh.refocus != key) return;
    auto it = sh.els.find(key);
    if (it == sh.els.end() || !it->second) return;  // it takes the focus as it registers
    sh.refocus.clear();
    FocusNowOrShown(it->second);
  });
}

void tvKeepFocus(UI& ui) {
  auto& s = tvs(ui);
  // With no registered element focused, a key already waiting is left as it is.
  for (const auto& [key, w] : s.els)
    if (HoldsFocus(w)) {
      s.refocus = key;
      return;
    }
}

void tvFirstFocus(UI& ui, QWidget* w) {
  auto& s = tvs(ui);
  // A null w does not use up the one chance.
  if (s.focused || !w) return;
  s.focused = true;
  kit::FocusWhenShown(w);
}

bool tvTakesBack(UI& ui) {
  auto& s = tvs(ui);
  return !s.pick.Get().empty() || !s.full.Get().empty() || ui.page.Get() != "home";
}

void tvBack(UI& ui) {
  auto& s = tvs(ui);
  // The order runs from the innermost layer outwards, one layer for each call. With section "x"
  // open in the full settings page on the settings tab, the first Back focuses "tv-sec:x", the
  // second "tv-full:settings", the third "tv-tab:home".
  if (auto c = s.choice.Peek()) {
    s.choice.Set(nullptr);
    return tvFocusBack(ui, "tv-choice:" + c->key);
  }
  if (auto e = s.edit.Peek()) {
    // Must come before the signal is cleared, while the panel's field still stands.
    if (e->keep) e->keep();
    s.edit.Set(nullptr);
    return tvFocusBack(ui, "tv-edit:" + e->key);
  }
  if (std::string g = s.pick.Peek(); !g.empty()) {
    s.pick.Set("");
    return tvFocusBack(ui, "tv-group:" + g);
  }
  // A section counts only under the full settings page; elsewhere a leftover value must not use up
  // a Back press.
  if (s.full.Peek() == "settings" && !s.setSec.Peek().empty()) {
    std::string sec = s.setSec.Peek();
    s.setSec.Set("");
    return tvFocusBack(ui, "tv-sec:" + sec);
  }
  if (!s.full.Peek().empty()) {
    s.full.Set("");
    // The same key that tvFullLink builds from the page, so the two must change together.
    return tvFocusBack(ui, "tv-full:" + ui.page.Peek());
  }
  ui.page.Set("home");
  tvFocusBack(ui, "tv-tab:home");
}

void tvChooseTab(UI& ui, const std::string& id) {
  auto& s = tvs(ui);
  // The layers are cleared before the page is set, so the new tab does not come up under the old
  // one's full page or picker.
  s.full.Set("");
  s.pick.Set("");
  s.setSec.Set("");
  s.choice.Set(nullptr);
  s.edit.Set(nullptr);
  ui.page.Set(id);
}

int& tvRailFocusSwitch() {
  // Callers switch it by writing through the returned reference; any value but 0 is on.
  static int on = 0;
  return on;
}

void tvRailFocus(UI& ui, const std::map<std::string, QWidget*>& els, const std::string& key) {
  if (!tvRailFocusSwitch()) return;
  if (auto* c = tvs(ui).c.data()) kit::SpatialFocus(c);
  auto it = els.find(key);
  if (it == els.end() || !it->second) return;
  // The focus moves only if it is already on one of els, so a change of key does not pull it away
  // from elsewhere.
  for (const auto& [k, w] : els) {
    if (w && w->hasFocus()) {
      if (w != it->second) kit::FocusOn(it->second);
      return;
    }
  }
}

// ---- full pages and receiving ----

controls::Button* tvFullLink(UI& ui, QWidget* parent, const Pal& p, const std::string& title) {
  // Read once: name, key, subtitle and click all stay with the tab the link was built for, even if
  // the page changes later.
  std::string tab = ui.page.Peek();
  std::string key = "tv-full:" + tab;
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(title));
  // The room above the link is its own, unpainted: the frame is the lower 62 px.
  int above = static_cast<int>(std::lround(10 + tvScale.gap));
  b->setProperty("tvInsetTop", above);
  b->setFixedHeight(62 + above);
  b->rest.border = Fixed(p.hair2);
  b->rest.borderWidth = 1;
  b->rest.radius = p.r(14);
  auto* l = b->row(14, QMargins(22, above, 22, 0));
  l->setAlignment(Qt::AlignVCenter);
  auto* col = new QVBoxLayout();
  col->setSpacing(1);
  col->addWidget(Word(b, p, title, {tvScale.body, 700}, Fixed(p.ink)));
  std::string sub = tab == "settings" ? TvT("每一项设置，都能用遥控器改", "Every setting, each changed by the remote")
                                      : TvT("桌面版的完整页面，每个功能都在这里",
                                            "The desktop's full page: every feature is here");
  auto* subText = MakeText(b, p, sub, {14, 400}, Fixed(p.mute));
  subText->setObjectName("tv-full-sub");
  // The subtitle's length must not widen the link, so its width hint is ignored and it may shrink
  // to nothing.
  subText->setMinimumWidth(0);
  subText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  col->addWidget(subText);
  l->addLayout(col, 1);
  auto* chev = MakeText(b, p, "›", {26, 300}, Fixed(p.mute));
  chev->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  l->addWidget(chev);
  UI* u = &ui;
  // b is the context, so the connection ends with the button; the UI is held by plain pointer and
  // must outlive it.
  QObject::connect(b, &QAbstractButton::clicked, b, [u, tab] { tvs(*u).full.Set(tab); });
  tvFocusRoom(b, p);
  tvRefocus(ui, b, key);
  return b;
}

std::function<void(UI&, bool)>& tvOpenHook() {
  // Made at the first call, so a library can fill it during static initialisation, whatever the
  // order.
  static std::function<void(UI&, bool)> f;
  return f;
}

TvOptRowFn& tvOptRowHook() {
  static TvOptRowFn f;
  return f;
}

void tvOpenFrom(UI& ui, const std::string& from, bool settingsMode) {
  // Stored before the hook runs, so the hook can already rely on it; with an empty hook only the
  // key is remembered.
  tvs(ui).recvFrom = from;
  if (auto& f = tvOpenHook()) f(ui, settingsMode);
}

}  // namespace zorel::ui
