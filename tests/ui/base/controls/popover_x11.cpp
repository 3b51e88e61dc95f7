// The shared popover under real pointer events on an X server (run by xvfb.sh): a click on
// the control that opened it closes it and leaves it closed, as a click anywhere outside does;
// a click inside the card leaves it open. xdotool moves and clicks the server's own pointer,
// so the press reaches the popover's grab as a user's would, and a press that Qt hands on to
// the widget under the pointer after closing the popover shows as a second opening.
#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <cstdio>
#include <string>

#include "ui/base/controls/popover.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/theme/palette.h"

using namespace zorel::ui;

namespace {

int failures = 0;

void Expect(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "FAILED", what.c_str());

  if (!ok) ++failures;
}

// Lets the window take what the server sends for a while.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void ClickAt(QPoint at) {
  QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
  Pump(150);
  QProcess::execute("xdotool", {"click", "1"});
  Pump(500);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kit::InstallFlush();
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget win;
  win.setWindowTitle("popover-x11");
  win.resize(420, 320);
  auto* l = new QVBoxLayout(&win);
  l->setContentsMargins(40, 40, 40, 40);
  auto* b = new controls::Button(&win);
  b->setObjectName("anchor");
  b->setFixedSize(120, 32);
  b->rest.fill = controls::Fixed(p.hair);
  b->follow();
  l->addWidget(b, 0, Qt::AlignLeft | Qt::AlignTop);
  l->addStretch(1);
  kit::Signal<bool> open{false};
  int opened = 0;
  auto* pop = new controls::Popover(b, p, "Test panel");
  pop->setWidth(200, false);
  auto* inside = new QWidget(pop->card());
  inside->setFixedSize(180, 80);
  pop->body()->addWidget(inside);
  pop->bind(&open);
  // As the window's own anchors do: a click flips the panel.
  QObject::connect(b, &QAbstractButton::clicked, b, [&] {
    if (!open.Peek()) ++opened;
    open.Set(!open.Peek());
  });
  win.show();
  win.activateWindow();
  Pump(800);
  QPoint anchor = b->mapToGlobal(b->rect().center());
  auto state = [&] {
    return " [open " + std::to_string(open.Peek()) + ", shown " + std::to_string(pop->isVisible()) + ", opened " +
           std::to_string(opened) + "×]";
  };

  ClickAt(anchor);
  Expect(open.Peek() && pop->isVisible() && opened == 1, "a click on the anchor opens the panel" + state());
  QPoint card = pop->card()->mapToGlobal(pop->card()->rect().center());
  ClickAt(card);
  Expect(open.Peek() && pop->isVisible(), "a click inside the card leaves it open" + state());
  ClickAt(anchor);
  Expect(!open.Peek() && !pop->isVisible() && opened == 1,
         "a click on the anchor of the open panel closes it and it stays closed" + state());
  ClickAt(anchor);
  Expect(open.Peek() && pop->isVisible() && opened == 2, "the next click opens it again" + state());
  ClickAt(win.mapToGlobal(QPoint(380, 280)));
  Expect(!open.Peek() && !pop->isVisible(), "a click outside closes it" + state());
  return failures == 0 ? 0 : 1;
}
