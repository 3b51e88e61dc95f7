// Shared pieces of the TV kit's tests: a UI on a fixture, a shown and active window with
// spatial focus, key presses and the focused element's key.
#pragma once

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui::tvtest {

using ui::testing::Settle;
using ui::testing::WaitUntil;

inline std::shared_ptr<UI> MakeUI(const char* fixture = "ok.json", bool dark = false, const std::string& lang = "en") {
  QFile f(QString(ZOREL_FIXTURES) + "/" + fixture);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fixture;
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  o.width = 1280;
  o.height = 720;
  auto ui = FixtureUI(SnapshotFromJson(Json::parse(f.readAll().toStdString())), o);
  i18n::Set(lang);
  return ui;
}

inline Pal TvPal(bool dark) { return tvLookAlways(*theme::Palette(dark)); }

// A window of the TV's size, shown and active, with spatial focus and a column to fill.
struct Win {
  std::unique_ptr<MainWindow> w;
  QVBoxLayout* col = nullptr;
  explicit Win(std::shared_ptr<UI> ui) {
    w = std::make_unique<MainWindow>(ui);
    w->resize(1280, 720);
    col = new QVBoxLayout(w.get());
    col->setContentsMargins(0, 0, 0, 0);
    kit::SpatialFocus(w.get());
  }
  void show() {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    EXPECT_TRUE(WaitUntil([this] { return w->isActiveWindow(); }));
    Settle();
  }
};

inline void Press(int key, bool repeat = false) {
  QWidget* to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  ASSERT_NE(to, nullptr);
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
  QApplication::sendEvent(to, &e);
  Settle();
}

inline std::string Focused() {
  QWidget* f = QApplication::focusWidget();
  return f ? f->objectName().toStdString() : std::string("(none)");
}

}  // namespace zorel::ui::tvtest
