// The pieces the hero's faces share (hero.cpp and hero_expanded.cpp): private to the hero.
#pragma once

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/window/ui.h"

namespace zorel::ui::home::heroparts {

using controls::Q;
using controls::Text;
using theme::Color;
using theme::Pal;

using NowMemo = kit::Memo<HeroNow>;

Color Role(const Pal& p, const std::string& role);
NowMemo* NowOf(UI& ui, const Pal& p, bool phone);
// The exit node behind a record, read without tracking.
app::NodeView ExOf(UI& ui, const HeroNow& h);
QHBoxLayout* Row(QWidget* w, int gap);
QVBoxLayout* Col(QWidget* w, int gap);
// How far a widget reaches past the place its layout gives it (a pick block's ground, a
// button's hover fill): the layout keeps its neighbours where they would stand without the
// reach. Only a widget added with AddOutset reaches; its parent must have the room (Qt clips a
// child to its parent).
void SetOutset(QWidget* w, QMargins m);
QMargins OutsetOf(const QWidget* w);
void AddOutset(QBoxLayout* l, QWidget* w, int stretch = 0, Qt::Alignment a = {});
// The exit's width in the bar once it has landed, measured at the head's size: the headline
// in the exit's face and, with a node, the flag badge and its gap.
double LandedExitWidth(const Pal& p, const std::string& headline, double size, bool ok);
Text* Line(QWidget* parent, const Pal& p, const std::string& text, controls::FontSpec f, Color c, int lines = 0);
// Keeps a text at its natural width (no shrinking).
Text* Fixedw(Text* t);
// The exit's headline in the display face at size, coloured by the record (onAccent: on the
// accent fill), shimmering while busy.
Text* ExitText(QWidget* parent, const Pal& p, NowMemo* m, double size, bool busy, bool onAccent);
QWidget* ExitElement(UI& ui, const Pal& p, QWidget* parent, NowMemo* m, std::function<double(const HeroNow&)> sizeOf);
double Measure(const Pal& p, const std::string& text, double size);
QWidget* Switch(UI& ui, const Pal& p, QWidget* parent, bool big);
QWidget* GroupMenu(UI& ui, const Pal& p, QWidget* parent);
Color DelayColor(const Pal& p, int64_t d, bool tested);
QWidget* FromLine(QWidget* parent, const Pal& p, const HeroNow& h, double size, bool withType);
void SeeExit(UI& ui, QWidget* w, bool phone);

}  // namespace zorel::ui::home::heroparts

namespace zorel::ui::home {
// The hero's stability bars (bars of the delay history in the hero's ink).
QWidget* HeroStabilityBars(QWidget* parent, const theme::Pal& p, const std::vector<int64_t>& hist, int bw, int h);
}  // namespace zorel::ui::home

namespace zorel::ui::home::heroparts {

class HeroPadlock : public QWidget {
 public:
  HeroPadlock(QWidget* parent, Color c) : QWidget(parent), c_(c) {
    setFixedSize(11, 11);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.scale(width() / 24.0, height() / 24.0);
    QPen pen(Q(c_), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    QPainterPath sh(QPointF(8, 11));
    sh.lineTo(8, 7);
    sh.arcTo(QRectF(8, 3, 8, 8), 180, -180);
    sh.lineTo(16, 11);
    g.drawPath(sh);
  }

 private:
  Color c_;
};

}  // namespace zorel::ui::home::heroparts
