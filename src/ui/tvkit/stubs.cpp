// Placeholder bodies while the kit's real ones are written; each does the least that lets the
// pages build and show.
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/tvkit/tvkit.h"

#include "base/format.h"

namespace zorel::ui {

// Finds or creates the shell state for this UI, keyed by the UI's address, so functions given the
// same UI share one tvShell. The state is held by pointer and stays where it is when other UIs get
// theirs.
tvShell& tvs(UI& ui) {
  static std::map<UI*, std::unique_ptr<tvShell>> shells;
  auto& s = shells[&ui];
  if (!s) s = std::make_unique<tvShell>();
  return *s;
}

const std::vector<tvTab>& tvTabs() {
  static const std::vector<tvTab> tabs{
      {"home", "主页", "Home"}, {"activity", "活动", "Activity"}, {"providers", "提供商", "Providers"}, {"settings", "设置", "Settings"}};
  return tabs;
}

// A second call with the same key replaces the earlier entry, so a page built again points its key
// at the new widget. w comes back unchanged.
QWidget* tvRefocus(UI& ui, QWidget* w, const std::string& key) {
  tvs(ui).els[key] = w;
  return w;
}
void tvFocusBack(UI& ui, const std::string& key) { tvs(ui).refocus = key; }
void tvKeepFocus(UI&) {}
// The first caller wins: once focused is set, later calls leave the focus alone, so build order
// decides which widget gets it.
void tvFirstFocus(UI& ui, QWidget* w) {
  auto& s = tvs(ui);
  if (s.focused) return;
  s.focused = true;
  w->setFocus();
}
// False only on the home page with neither a pick nor a full view open. Get makes these tracked
// reads, so a watcher that calls this follows the values it read.
bool tvTakesBack(UI& ui) {
  auto& s = tvs(ui);
  return !s.pick.Get().empty() || !s.full.Get().empty() || ui.page.Get() != "home";
}
// Undoes one layer per call, innermost first, which is why each step returns. With full at
// "settings", a section open and nothing above it, the first call clears setSec, the second clears
// full and the third sets the page to "home".
void tvBack(UI& ui) {
  auto& s = tvs(ui);
  if (s.choice.Peek()) return s.choice.Set(nullptr);
  if (s.edit.Peek()) return s.edit.Set(nullptr);
  if (!s.pick.Peek().empty()) return s.pick.Set("");
  if (s.full.Peek() == "settings" && !s.setSec.Peek().empty()) return s.setSec.Set("");
  if (!s.full.Peek().empty()) return s.full.Set("");
  ui.page.Set("home");
}
// The layers are cleared before the page changes, so whatever reacts to the new page finds none of
// the old tab's layers open. Choosing the current tab again also closes them.
void tvChooseTab(UI& ui, const std::string& id) {
  auto& s = tvs(ui);
  s.full.Set("");
  s.pick.Set("");
  s.setSec.Set("");
  s.choice.Set(nullptr);
  s.edit.Set(nullptr);
  ui.page.Set(id);
}
int& tvRailFocusSwitch() {
  static int on = 0;
  return on;
}
void tvRailFocus(UI&, const std::map<std::string, QWidget*>&, const std::string&) {}

controls::Button* tvFullLink(UI& ui, QWidget* parent, const Pal& p, const std::string& title) {
  // Read once and untracked: the button keeps opening the tab it was built on, even if the page
  // changes later.
  std::string tab = ui.page.Peek();
  auto* b = tvCard(parent, "tv-full:" + tab, p, title);
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, [u, tab] { tvs(*u).full.Set(tab); });
  tvRefocus(ui, b, "tv-full:" + tab);
  return b;
}
std::function<void(UI&, bool)>& tvOpenHook() {
  static std::function<void(UI&, bool)> f;
  return f;
}
void tvOpenFrom(UI& ui, const std::string& from, bool settingsMode) {
  // Stored before the hook runs, so the hook can read where the opening came from. With no hook
  // installed, this is all that happens.
  tvs(ui).recvFrom = from;
  if (auto& f = tvOpenHook()) f(ui, settingsMode);
}

QWidget* tvFocusRoom(QWidget* w, const Pal&) { return w; }
controls::Button* tvCard(QWidget* parent, const std::string& key, const Pal& p, const std::string& label) {
  auto* b = new controls::Button(parent);
  b->setObjectName(QString::fromStdString(key));
  b->setAccessibleName(QString::fromStdString(label));
  b->rest.fill = [c = p.card] { return c; };
  b->rest.radius = p.r(14);
  b->column(4, QMargins(20, 16, 20, 16));
  return b;
}
controls::Text* tvSection(QWidget* parent, const Pal& p, const std::string& text) {
  return controls::MakeText(parent, p, text, controls::FontSpec{tvScale.small, 600}, [c = p.mute] { return c; });
}
QWidget* tvShimmer(QWidget* w, std::function<bool()>) { return w; }
std::vector<std::pair<double, int>> tvShimmerStops(double) { return {}; }
ColorFn tvInk(const Pal&, theme::Color c) {
  return [c] { return c; };
}
QWidget* tvWords(UI&, QWidget* parent, const Pal&, const std::string& rowKey, const std::string&,
                 const std::vector<std::string>&, const std::vector<std::string>&, std::function<int()>,
                 std::function<void(int)>) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromStdString(rowKey));
  return w;
}
QWidget* tvSwitchFace(QWidget* w, const Pal&, std::function<double()>) { return w; }
// The result must be a real widget even here: tvTabButton sizes it and adds it to a layout
// straight away.
QWidget* tvRule(QWidget* parent, const Pal&, std::function<bool()>) { return new QWidget(parent); }

namespace {
// The layout is installed on w before body runs, so body can add its rows to it directly. An empty
// body leaves a bare named widget.
QWidget* framePlaceholder(QWidget* parent, const std::string& key, const TvBody& body) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromStdString(key));
  auto* l = new QVBoxLayout(w);
  if (body) body(w, l);
  return w;
}
}  // namespace

QWidget* tvSheet(UI&, QWidget* parent, const std::string& key, std::function<void()>, int, const Pal&, TvBody body) {
  return framePlaceholder(parent, key, body);
}
QWidget* tvDialog(UI&, QWidget* parent, const std::string& key, std::function<void()>, const Pal&, TvBody body) {
  return framePlaceholder(parent, key, body);
}
controls::Button* tvDialogButton(QWidget* parent, const Pal& p, const std::string& key, const std::string& label, bool,
                                 std::function<void()> click) {
  auto* b = tvCard(parent, key, p, label);
  QObject::connect(b, &QAbstractButton::clicked, [click] {
    if (click) click();
  });
  return b;
}
QWidget* tvPage(QWidget* parent, const std::string& key, TvBody body) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QString::fromStdString(key));
  area->setWidgetResizable(true);
  auto* inner = new QWidget(area);
  auto* l = new QVBoxLayout(inner);
  l->setContentsMargins(40, 4, 40, 22);
  if (body) body(inner, l);
  // Set only after the layout and body are in place, because QScrollArea does not show a layout
  // added to its widget later.
  area->setWidget(inner);
  return area;
}
// Unlike tvCard, this registers the button for refocusing under its own key, so the caller need
// not call tvRefocus.
controls::Button* tvRow(UI& ui, QWidget* parent, const std::string& key, const Pal& p, const std::string& label) {
  auto* b = new controls::Button(parent);
  b->setObjectName(QString::fromStdString(key));
  b->setAccessibleName(QString::fromStdString(label));
  b->rest.fill = [c = p.card] { return c; };
  b->row(16, QMargins(22, 12, 22, 12));
  tvRefocus(ui, b, key);
  return b;
}
controls::Box* tvLine(QWidget* parent, const Pal&) {
  auto* b = new controls::Box(parent);
  b->row(14, QMargins(4, 6, 4, 6));
  return b;
}
// Whole units, rounded down: 59 s is "just now", 3599 s is 59 min and 90000 s is 1 day. A time
// ahead of now gives a negative d and also reads "just now". Days are tested before hours, so the
// last line only sees 3600 to 86399 s.
std::string tvAgo(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
  auto d = std::chrono::duration_cast<std::chrono::seconds>(now - at).count();
  if (d < 60) return TvT("刚刚", "just now");
  if (d < 3600) return Sprintf(i18n::T("%d 分钟前", "%d min ago"), static_cast<int>(d / 60));
  if (d >= 86400) return Sprintf(i18n::T("%d 天前", "%d days ago"), static_cast<int>(d / 86400));
  return Sprintf(i18n::T("%d 小时前", "%d h ago"), static_cast<int>(d / 3600));
}

}  // namespace zorel::ui
