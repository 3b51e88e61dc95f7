// The title bar the window draws itself: page tabs, the state pill, the settings button and the
// window's own minimise, maximise and close controls; dragging the bar moves the window.
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;

namespace {

class DragBar : public Box {
 public:
  explicit DragBar(QWidget* parent) : Box(parent) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton)
      if (QWindow* w = window()->windowHandle()) w->startSystemMove();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    QWidget* w = window();
    if (w->isMaximized()) w->showNormal();
    else w->showMaximized();
  }
};

// A window control drawn as a line icon: "min", "max" or "close".
class WinBtn : public Button {
 public:
  WinBtn(QWidget* parent, const Pal& p, std::string kind) : Button(parent), p_(p), kind_(std::move(kind)) {
    setFixedSize(28, 28);
    rest.radius = hover.radius = press.radius = p.r(7);
    hasHover = hasPress = true;
    hover.fill = Fixed(kind_ == "close" ? theme::Alpha(p.signal, 0.16) : p.hair2);
    press.fill = Fixed(kind_ == "close" ? theme::Alpha(p.signal, 0.28) : p.hair);
    ring = [p] { return p.accLine(); };
    follow();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    Button::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Q(underMouse() ? p_.ink : p_.ink2), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPointF c = QRectF(rect()).center();
    if (kind_ == "min") {
      p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    } else if (kind_ == "max") {
      p.drawRoundedRect(QRectF(c.x() - 5, c.y() - 5, 10, 10), 1.5, 1.5);
    } else {
      p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
      p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
    }
  }

 private:
  Pal p_;
  std::string kind_;
};

class GearIcon : public QWidget {
 public:
  GearIcon(QWidget* parent, ColorFn color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(14, 14);
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      (void)color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 24.0, height() / 24.0);
    p.setPen(QPen(Q(kit::Untracked([&] { return color_(); })), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QPointF(12, 12), 3, 3);
    for (int i = 0; i < 8; ++i) {
      double a = i * M_PI / 4;
      p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)), QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
    }
    p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
  }

 private:
  ColorFn color_;
};

}  // namespace

QWidget* SettingsButton(UI& ui, const Pal& p, QWidget* parent) {
  auto* b = new Button(parent);
  b->setObjectName("settings");
  std::string word(i18n::T("设置", "Settings"));
  b->setAccessibleName(QS(word));
  kit::SetTip(b, word + " Ctrl+,");
  ColorFn label = CtlFrame(b, p, 4, 28);
  static_cast<QHBoxLayout*>(b->layout())->setSpacing(5);
  b->layout()->addWidget(new GearIcon(b, label));
  b->layout()->addWidget(CtlWord(b, p, [word] { return word; }, label, 600, 13));
  // The TV program's focus look, read from across a room.
  if (tvNative() && tvHooks().focusRoom) tvHooks().focusRoom(b, p);
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, b, [u] {
    if (u->app && u->app->openSettings) u->app->openSettings();
  });
  return b;
}

QWidget* TitleBar(UI& ui, const Pal& p, QWidget* parent) {
  auto* bar = new DragBar(parent);
  bar->setObjectName("titlebar");
  bar->setFixedHeight(50);
  auto* l = bar->row(16, QMargins(14, 0, 16, 0));
  l->setAlignment(Qt::AlignVCenter);
  Pal pc = p;
  UI* u = &ui;
  kit::Build(bar, [&] {
    // Tabs.
    auto* group = new Box(bar);
    group->setObjectName("tabs");
    SetA11y(group, A11y::Tabs);
    bool bracket = p.pick == "bracket";
    if (!bracket) group->look.fill = Fixed(p.hair2);
    group->look.radius = p.r(10);
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* gl = group->row(2, QMargins(3, 3, 3, 3));
    struct Tab {
      const char* key;
      const char* zh;
      const char* en;
    };
    static const Tab tabs[] = {{"home", "代理", "Proxy"}, {"activity", "活动", "Activity"}, {"providers", "提供商", "Provider"}, {"routes", "路由组", "Routes"}};
    for (const Tab& t : tabs) {
      auto* b = new Button(group);
      std::string key = t.key;
      // Keyed by its page, as the settings button is.
      b->setObjectName(QS(key));
      SetA11y(b, A11y::Tab);
      std::string label(i18n::T(t.zh, t.en));
      b->setAccessibleName(QS(label));
      b->ring = [pc] { return pc.accLine(); };
      auto selected = [u, key] { return u->page.Get() == key; };
      b->rest.radius = p.r(7);
      if (!bracket) {
        b->rest.fill = [selected, pc] { return selected() ? pc.acc() : theme::kClear; };
        if (p.glow.a > 0 && !p.console) {
          b->rest.blur = 14;
          b->rest.shadow = [selected, pc] { return selected() ? theme::Alpha(pc.accent, 0.5) : theme::kClear; };
          b->shadowOutside();
        }
      } else {
        Picked(b, p, selected);
      }
      auto* bl = b->row(6, QMargins(16, 4, 16, 4));
      bl->addWidget(Word(b, p, label, {13, 600}, [selected, pc, bracket] {
        if (!selected()) return pc.ink2;
        return bracket ? pc.ink : pc.onAcc();
      }));
      if (key == "providers") {
        auto* dot = new Box(b);
        dot->setFixedSize(5, 5);
        dot->look.fill = Fixed(p.warn);
        dot->look.radius = p.r(3);
        dot->setObjectName("provider-warn");
        kit::Watch(dot, [dot, u] { dot->setVisible(u->providerWarn()); });
        bl->addWidget(dot);
      }
      b->setProperty("selected", false);
      kit::Watch(b, [b, selected] { SetChosen(b, selected()); });
      QObject::connect(b, &QAbstractButton::clicked, b, [u, key] { u->page.Set(key); });
      b->follow();
      gl->addWidget(b);
    }
    l->addWidget(group);
    Adorned(group, p, "tab-track", p.r(10));
    l->addStretch(1);
    l->addWidget(StatePill(ui, p, bar), 0, Qt::AlignVCenter);
    auto* settingsBox = new Box(bar);
    settingsBox->setObjectName("settings-on");
    settingsBox->look.radius = p.r(7);
    // Never narrower than its button: the pill gives way instead.
    settingsBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    settingsBox->look.fill = [u, pc] { return u->page.Get() == "settings" ? pc.hair2 : theme::kClear; };
    settingsBox->follow();
    settingsBox->column()->addWidget(SettingsButton(ui, p, settingsBox));
    l->addWidget(settingsBox);
    // The window's own controls: no system title bar draws them.
    auto* ctl = new QWidget(bar);
    auto* cl = new QHBoxLayout(ctl);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(2);
    auto* mn = new WinBtn(ctl, p, "min");
    mn->setAccessibleName(QS(std::string(i18n::T("最小化", "Minimize"))));
    QObject::connect(mn, &QAbstractButton::clicked, mn, [mn] { mn->window()->showMinimized(); });
    auto* mx = new WinBtn(ctl, p, "max");
    mx->setAccessibleName(QS(std::string(i18n::T("最大化", "Maximize"))));
    QObject::connect(mx, &QAbstractButton::clicked, mx, [mx] {
      QWidget* w = mx->window();
      if (w->isMaximized()) w->showNormal();
      else w->showMaximized();
    });
    auto* cx = new WinBtn(ctl, p, "close");
    cx->setObjectName("close");
    cx->setAccessibleName(QS(std::string(i18n::T("关闭", "Close"))));
    QObject::connect(cx, &QAbstractButton::clicked, cx, [cx] { cx->window()->close(); });
    cl->addWidget(mn);
    cl->addWidget(mx);
    cl->addWidget(cx);
    l->addWidget(ctl);
  });
  return bar;
}

QWidget* PhoneWindowBar(UI& ui, const Pal& p, QWidget* parent) {
  (void)ui;
  auto* bar = new DragBar(parent);
  bar->setObjectName("phone-titlebar");
  bar->setFixedHeight(32);
  auto* l = bar->row(2, QMargins(12, 0, 6, 0));
  l->setAlignment(Qt::AlignVCenter);
  l->addStretch(1);
  auto* mn = new WinBtn(bar, p, "min");
  mn->setAccessibleName(QS(std::string(i18n::T("最小化", "Minimize"))));
  QObject::connect(mn, &QAbstractButton::clicked, mn, [mn] { mn->window()->showMinimized(); });
  auto* cx = new WinBtn(bar, p, "close");
  cx->setObjectName("close");
  cx->setAccessibleName(QS(std::string(i18n::T("关闭", "Close"))));
  QObject::connect(cx, &QAbstractButton::clicked, cx, [cx] { cx->window()->close(); });
  l->addWidget(mn);
  l->addWidget(cx);
  return bar;
}

}  // namespace zorel::ui
