// The phone hero's mode line: rule, global and direct as one segmented choice, its labels
// fitted once to the width the hero has.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero.h"
#include "ui/phone/hero/hero.h"
#include "ui/base/skin/look.h"
#include "ui/window/helpers.h"

namespace zorel::ui {

namespace {

using controls::Fixed;
using controls::Q;
using controls::QS;

// The grey track behind the segments (inset 4 above and below).
class ModeTrack : public QWidget {
 public:
  ModeTrack(QWidget* parent, const Pal& p) : QWidget(parent), pal_(p) { setObjectName("phone-mode"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(pal_.hair2));
    float r = pal_.r(10);
    // At the line's fixed height of 44 this fills y 4 to 40, a track 36 px tall.
    g.drawRoundedRect(QRectF(0, 4, width(), height() - 8), r, r);
  }

 private:
  Pal pal_;
};

// One segment: its pill (inset 6 above and below) painted under the label row.
class ModeSeg : public controls::Button {
 public:
  ModeSeg(QWidget* parent, const Pal& p) : controls::Button(parent), pal_(p) {}
  // A plain copy of the checked state for painting. The watcher in phoneModeLine writes it and
  // then calls update(), since assigning the field does not repaint anything.
  bool checkedNow = false;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // In a 44 px segment the pill runs from y 6 to 38, which leaves 2 px of the track showing
    // above and below it.
    QRectF pill(0, 6, width(), height() - 12);
    float r = pal_.r(8);
    // The press fill is kept for segments that are not checked, as pressing the current mode
    // changes nothing.
    bool pressed = isDown() && !checkedNow;
    if (pal_.pick == "bracket") {
      if (pressed) {
        g.setPen(Qt::NoPen);
        g.setBrush(Q(pal_.hair));
        g.drawRoundedRect(pill, r, r);
      }
      // Called for checked and unchecked segments alike, after the press fill, so the picked mark
      // lies on top of it.
      skin::PaintPicked(g, pal_, pill, checkedNow);
    } else if (checkedNow) {
      kit::PaintShadow(g, pill, r, 0, 1, 3, 0, QColor(0, 0, 0, 0x29));
      g.setPen(Qt::NoPen);
      theme::Color fill = pal_.dark ? theme::Mix(pal_.paper, pal_.ink, 0.16) : pal_.card;
      g.setBrush(Q(fill));
      g.drawRoundedRect(pill, r, r);
    } else if (pressed) {
      g.setPen(Qt::NoPen);
      g.setBrush(Q(pal_.hair));
      g.drawRoundedRect(pill, r, r);
    }
    // Qt allows one active painter on a widget, so this one must end before the base class paints
    // over the pill.
    g.end();
    controls::Button::paintEvent(e);
  }

 private:
  Pal pal_;
};

// Compared by value, so a snapshot change that leaves both flags alone does not rebuild the label.
struct SegLook {
  bool checked = false, busy = false;
  bool operator==(const SegLook&) const = default;
};

}  // namespace

QWidget* phoneModeLine(UI& ui, const Pal& p, QWidget* parent, float w) {
  UI* u = &ui;
  Pal pc = p;
  // One fit serves all three segments, so they share font size, label length and icon choice. It
  // is computed once here and does not follow a later change of width.
  phoneModeChoice fit = phoneModeFit(p, phoneModeSegment(ui, w));
  auto* line = new ModeTrack(parent, p);
  line->setAccessibleName(QS(std::string(i18n::T("模式", "Mode"))));
  controls::SetA11y(line, controls::A11y::Choices);
  line->setFixedHeight(44);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(0);
  static const char* modes[] = {"rule", "global", "direct"};
  kit::Build(line, [&] {
    for (int i = 0; i < 3; ++i) {
      std::string m = modes[i];
      std::string label = fit.labels[static_cast<size_t>(i)];
      auto* seg = new ModeSeg(line, pc);
      seg->setObjectName(QS("mode-" + m));
      seg->setAccessibleName(QS(panelModeName(m)));
      controls::SetA11y(seg, controls::A11y::Radio);
      seg->setCheckable(true);
      seg->setFixedHeight(44);
      seg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      seg->ring = [pc] { return pc.accentLine; };
      seg->rest.radius = pc.r(8);
      auto* sl = seg->row(0, QMargins(0, 0, 0, 0));
      // Busy is set only on the segment the snapshot has as its mode, so at most one label
      // shimmers.
      auto* look = kit::MakeMemo<SegLook>([u, m] {
        bool checked = u->snap.Get()->Mode == m;
        return SegLook{checked, checked && u->pending("mode")};
      });
      kit::Watch(seg, [seg, look] {
        SegLook l = look->Get();
        seg->checkedNow = l.checked;
        seg->setChecked(l.checked);
        seg->update();
      });
      sl->addWidget(kit::Rebuild<SegLook>(
          seg, [look] { return look->Get(); },
          [look, pc, m, label, fit](QWidget* host) -> QWidget* {
            SegLook l = look->Peek();
            auto* lab = new QWidget(host);
            // The label covers the button, so it lets mouse events through; otherwise it would be
            // the target of the press.
            lab->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* ll = new QHBoxLayout(lab);
            ll->setContentsMargins(4, 0, 4, 0);
            ll->setSpacing(4);
            // This stretch and its twin at the end centre the icon and word as one group.
            ll->addStretch(1);
            if (fit.showIcon) {
              QWidget* icon = home::ModeIcon(lab, m, 12, l.checked ? pc.ink : pc.mute);
              icon->setFixedSize(12, 12);
              ll->addWidget(icon, 0, Qt::AlignVCenter);
            }
            auto* t = controls::Word(lab, pc, label, {fit.fontSize, l.checked ? 600 : 500},
                                     Fixed(l.checked ? pc.ink : pc.ink2));
            t->setObjectName("mode-label");
            t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            ll->addWidget(t, 0, Qt::AlignVCenter);
            ll->addStretch(1);
            controls::Shimmer(t, l.busy, pc);
            return lab;
          }));
      // Qt toggles a checkable button before it emits clicked, so the state is first put back to
      // the snapshot's. With "rule" current, a click on "global" leaves "rule" checked and sends
      // setMode("global"); a click on the current mode, or one made while a change is pending,
      // sends nothing.
      QObject::connect(seg, &QAbstractButton::clicked, seg, [u, m, seg, look] {
        seg->setChecked(look->Peek().checked);  // the snapshot says which is checked
        if (kit::Untracked([&] { return u->snap.Peek()->Mode; }) == m) return;
        if (kit::Untracked([&] { return u->pending("mode"); })) return;
        if (!u->app || !u->app->setMode) return;
        auto f = u->app->setMode;
        u->doAction("mode", [f, m](const Context&) { return f(m); });
      });
      row->addWidget(seg, 1);
    }
  });
  return line;
}

}  // namespace zorel::ui
