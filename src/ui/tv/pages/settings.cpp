// The TV settings tab: setting up from a phone, the TUN and LAN switches, the appearance and
// nearby blocks (from the nearby library, when it is linked), the way to every setting, the
// version and the update row.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/model.h"
#include "ui/tv/pages/pages.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;

namespace {

controls::Text* Title(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = controls::Word(parent, p, text, FontSpec{tvScale.body + 1, 700}, tvInk(p, p.ink));
  t->setObjectName("title");
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return t;
}

controls::Text* Side(QWidget* parent, const Pal& p, controls::TextFn text, int weight = 600) {
  auto* t = MakeText(parent, p, std::move(text), FontSpec{tvScale.small + 1, weight}, tvInk(p, p.ink2));
  t->setObjectName("word");
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return t;
}

QWidget* PhoneRow(UI& ui, const Pal& p, QWidget* parent) {
  const std::string title = TvT("在手机上设置", "Set up from a phone");
  auto* row = tvRow(ui, parent, "tv-set-phone", p, title + " · " + TvT("打开", "Open"));
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  auto* col = tvTitleColumn(l);
  col->addWidget(Title(row, p, title));
  auto* sub = MakeText(
      row, p, TvT("显示二维码，用手机扫码打开设置页", "Shows a code: scan it with a phone to open the settings page"),
      FontSpec{tvScale.small, 400}, tvInk(p, p.mute));
  sub->setObjectName("sub");
  sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(sub);
  l->addWidget(Side(row, p, [] { return TvT("打开", "Open"); }));
  UI* u = &ui;
  QObject::connect(row, &QAbstractButton::clicked, row, [u] { tvOpenFrom(*u, "tv-set-phone", true); });
  return row;
}

QWidget* AboutRow(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tv-set-about");
  w->setMinimumHeight(64);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(22, 10, 22, 10);
  l->setSpacing(16);
  auto* name = MakeText(w, p, std::string("Zorel"), FontSpec{tvScale.body + 1, 700}, tvInk(p, p.ink));
  l->addWidget(name, 1);
  auto* version = MakeText(
      w, p, [u] { return u->snap.Get()->Version; }, FontSpec{tvScale.small + 1, 400, true}, tvInk(p, p.mute));
  version->setObjectName("version");
  l->addWidget(version);
  return w;
}

// A named part of another TV library, when it is linked; a part that reaches past its place
// (the appearance block's skin strip runs out to the page's edges) is given the room it asks.
void AddPart(UI& ui, const Pal& p, QWidget* panel, QVBoxLayout* column, const char* name) {
  if (auto build = UI::partBuilder(name))
    if (QWidget* w = build(ui, p, panel)) tvAddReaching(column, w);
}

}  // namespace

QWidget* tvSwitchRow(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& title,
                     std::function<std::string()> sub, std::function<bool()> on, std::function<bool()> busy,
                     std::function<Status(bool)> set, const std::string& busyKey) {
  UI* u = &ui;
  auto* row = tvRow(ui, parent, key, p, title);
  kit::SetRole(row, QAccessible::CheckBox);
  row->setCheckable(true);
  kit::Watch(row, [row, on] { row->setChecked(on()); });
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  auto* col = tvTitleColumn(l);
  col->addWidget(Title(row, p, title));
  auto* s = MakeText(row, p, sub, FontSpec{tvScale.small, 400}, tvInk(p, p.mute));
  s->setObjectName("sub");
  s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tvShimmer(s, busy);
  col->addWidget(s);
  l->addWidget(Side(
      row, p, [on] { return on() ? TvT("开", "On") : TvT("关", "Off"); }, 700));
  // The knob moves to its new side over 160 ms whenever the state changes.
  auto* knob = new QWidget(row);
  knob->setObjectName("knob");
  knob->setFixedSize(54, 32);
  knob->setAttribute(Qt::WA_TransparentForMouseEvents);
  controls::SetA11y(knob, controls::A11y::Hidden);  // the row already says on or off
  auto value = std::make_shared<kit::Signal<double>>(kit::Untracked(on) ? 1.0 : 0.0);
  tvSwitchFace(knob, p, [value] { return value->Get(); });
  kit::Watch(knob, [knob, on, value] {
    double to = on() ? 1.0 : 0.0;
    kit::Untracked([&] {
      double from = value->Peek();
      if (from == to) return 0;
      kit::Animate(knob, from, to, 160, QEasingCurve(QEasingCurve::Linear), [value](double v) { value->Set(v); });
      return 0;
    });
  });
  l->addWidget(knob, 0, Qt::AlignVCenter);
  QObject::connect(row, &QAbstractButton::clicked, row, [u, row, on, busy, set, busyKey] {
    // The checked state is the snapshot's, not the click's.
    bool now = kit::Untracked(on);
    row->setChecked(now);
    if (!u->app || !set || kit::Untracked(busy)) return;
    u->doAction(busyKey, [set, now](const Context&) { return set(!now); });
  });
  return row;
}

QWidget* tvUpdateActions(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto state = [u] { return tvUpdateState(*u->snap.Get()); };
  const std::string title = TvT("软件更新", "Software update");
  auto* row = tvRow(ui, parent, "tv-set-update", p, title);
  kit::Watch(row, [row, state, title] { row->setAccessibleName(QS(title + " · " + state().word)); });
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  auto* col = tvTitleColumn(l);
  col->addWidget(Title(row, p, title));
  auto* status = MakeText(
      row, p, [state] { return state().status; }, FontSpec{tvScale.small, 400}, tvInk(p, p.mute));
  status->setObjectName("status");
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  kit::Watch(status, [status, state] { status->setVisible(!state().status.empty()); });
  col->addWidget(status);
  l->addWidget(Side(row, p, [state] { return state().word; }));
  QObject::connect(row, &QAbstractButton::clicked, row, [u, state] {
    if (!u->app) return;
    TvUpdate now = kit::Untracked(state);
    if (now.key.empty()) return;
    // Stopping a download only signals it: that runs here at once, never queued behind
    // another update step's busy key.
    if (now.key == "update-cancel") {
      if (!u->app->update) return;
      if (Status st = u->app->update(now.key); !st) u->toast(std::string(st.error().message()));
      return;
    }
    u->updateAction(now.key);
  });
  return row;
}

QWidget* tvUpdateRow(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* region = kit::Rebuild<bool>(
      parent, [u] { return tvUpdateState(*u->snap.Get()).shown; },
      [u, pc](QWidget* at) -> QWidget* {
        if (!kit::Untracked([&] { return tvUpdateState(*u->snap.Peek()).shown; })) return nullptr;
        return tvUpdateActions(*u, pc, at);
      });
  region->setObjectName("tv-set-update-at");
  return region;
}

namespace {
// About's update row in the full settings list takes this form too.
[[maybe_unused]] const bool kTvUpdateRowLent = [] {
  UI::registerPart("tv:updateRow", [](UI& ui, const Pal& p, QWidget* parent) { return tvUpdateRow(ui, p, parent); });
  return true;
}();
}  // namespace

QWidget* tvSettings(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* body = new QWidget(parent);
  body->setObjectName("tv-settings-body");
  // The body spans the page's whole width and keeps the page's side padding inside itself, so
  // that a part of it can reach out to the page's edges (Qt clips a child to its parent).
  tvSetReach(body, QMargins(kTvPageSide, 0, kTvPageSide, 0));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kTvPageSide, 0, kTvPageSide, 0);
  column->setSpacing(0);  // rows keep their own room below
  column->addWidget(tvSection(body, p, TvT("手机", "Phone")));
  column->addWidget(PhoneRow(ui, p, body));
  column->addWidget(tvSection(body, p, TvT("网络", "Network")));
  std::function<Status(bool)> setTun, setLan;
  if (ui.app) {
    setTun = ui.app->setTun;
    setLan = ui.app->setLan;
  }
  column->addWidget(tvSwitchRow(
      ui, p, body, "tv-set-tun", "TUN", [u] { return takeover::tunStatus(*u->snap.Get()).text; },
      [u] { return tvTunOn(*u->snap.Get()); }, [u] { return u->pending("entry:tun"); }, setTun, "entry:tun"));
  // The LAN switch is never busy: a second OK before the next snapshot reads the same old
  // value and only sets the same new value again, which is harmless.
  column->addWidget(tvSwitchRow(
      ui, p, body, "tv-set-lan", TvT("共享给局域网", "Share with LAN"),
      [] {
        return TvT("同一网络的设备可以把代理设成这台电视",
                   "Devices on the same network may use this TV as their proxy");
      },
      [u] { return u->snap.Get()->Takeover.Lan; }, [] { return false; }, setLan, ""));
  AddPart(ui, p, body, column, "tv:look");
  AddPart(ui, p, body, column, "tv:nearby");
  column->addWidget(tvFullLink(ui, body, p, TvT("全部设置", "All settings")));
  column->addWidget(tvSection(body, p, TvT("关于", "About")));
  column->addWidget(AboutRow(ui, p, body));
  column->addWidget(tvUpdateRow(ui, p, body));
  return body;
}

}  // namespace zorel::ui
