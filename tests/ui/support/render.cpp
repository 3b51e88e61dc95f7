/*
 * Drives Qt widgets for the window tests: it pumps the event loop together with the reactive
 * effects, sends pointer input through a widget's window, draws widgets into images and reads back
 * their texts and sizes. Settle and WaitUntil are the base: PointerClick and Grab finish in
 * Settle, while WithOpenMenu and PointerTip wait through WaitUntil. The tooltip and click helpers
 * need a window that already has a native handle, so the widget must be shown first.
 */
#include "ui/support/render.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTextDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QWidget>

#include <memory>
#include <thread>

#include "ui/base/kit/reactive.h"

namespace zorel::ui::testing {

// Stops after 20 rounds, so state that keeps scheduling itself cannot hang a test; in that case it
// returns with work still pending.
void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    // processEvents() does not deliver deletions posted with deleteLater() at the same loop level,
    // so they are sent explicitly; otherwise dead widgets would still be found as children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (kit::Flush() == 0 && kit::Scheduled() == 0) {
      // Handling events may schedule new effects, so the quiet state is confirmed once more before
      // returning.
      QApplication::processEvents();
      if (kit::Scheduled() == 0) return;
    }
  }
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    kit::Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool WithOpenMenu(QAbstractButton* b, const std::function<void(QMenu*)>& inside) {
  auto ran = std::make_shared<bool>(false);
  // A timer is used because click() may not return until the menu closes; its ticks still arrive
  // in the menu's own loop.
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, ran, inside] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!m || !m->isVisible()) return;
    // Stopped before inside runs: if inside pumps events, another tick would call it a second
    // time.
    poll->stop();
    *ran = true;
    inside(m);
  });
  poll->start();
  b->click();
  WaitUntil([ran] { return *ran; });
  // Ends the polling even on a timeout, so a menu opened later cannot trigger inside.
  delete poll;
  return *ran;
}

QString PointerTip(QWidget* w, QPoint at) {
  QWidget* top = w->window();
  QWindow* win = top->windowHandle();
  if (!win) return "(no window)";
  QToolTip::hideText();
  // A tip left from an earlier call would satisfy the wait below at once and return the wrong
  // text.
  WaitUntil([] { return !QToolTip::isVisible(); }, std::chrono::seconds(2));
  // Qt shows tips in the active window only; a window drawn off screen is never made active.
  top->setAttribute(Qt::WA_AlwaysShowToolTips, true);
  QPoint p = w->mapTo(top, at);
  // From a corner of the window onto the point: a move Qt sees as new even when the pointer was
  // left there before.
  QTest::mouseMove(win, QPoint(0, 0));
  QTest::mouseMove(win, p);
  if (!WaitUntil([] { return QToolTip::isVisible(); }, std::chrono::seconds(3))) return "(no tooltip)";
  QString t = QToolTip::text();
  QToolTip::hideText();
  return t;
}

void PointerClick(QWidget* w, QPoint at) {
  QWidget* top = w->window();
  QWindow* win = top->windowHandle();
  if (!win) return;
  QPoint p = w->mapTo(top, at);
  QTest::mouseMove(win, p);
  QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, p);
  Settle();
}

QWidget* PointerTarget(QWidget* w, QPoint at) {
  QWidget* top = w->window();
  QPoint p = w->mapTo(top, at);
  QWidget* hit = top->childAt(p);
  // childAt() finds nothing where only the window itself lies, so the window is the target there.
  return hit ? hit : top;
}

QImage Grab(QWidget* w, int width, int height) {
  w->resize(width, height);
  w->setAttribute(Qt::WA_DontShowOnScreen, true);
  w->show();
  Settle();
  // Showing and settling can change the size through layouts, so it is set again before drawing.
  w->resize(width, height);
  Settle();
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(1);
  // A new QImage holds uninitialised memory, and parts the widget leaves unpainted would show it.
  img.fill(Qt::transparent);
  w->render(&img);
  return img;
}

std::string Keep(const QImage& img, const std::string& name) {
  QDir().mkpath(ZOREL_RENDER_DIR);
  std::string path = std::string(ZOREL_RENDER_DIR) + "/" + name + ".png";
  img.save(QString::fromStdString(path));
  return path;
}

QStringList Texts(QWidget* w) {
  QStringList out;
  auto add = [&](QWidget* x) {
    // Children count as visible relative to w, so the texts can be read even when w itself was
    // never shown.
    if (!x->isVisibleTo(w) && x != w) return;
    if (auto* l = qobject_cast<QLabel*>(x); l && !l->text().isEmpty()) {
      // A label written as rich text (for its line height, say) shows its plain text.
      if (l->textFormat() == Qt::RichText) {
        QTextDocument doc;
        doc.setHtml(l->text());
        out << doc.toPlainText();
      } else {
        out << l->text();
      }
    }
    else if (auto* b = qobject_cast<QAbstractButton*>(x); b && !b->text().isEmpty()) out << b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(x)) out << e->text() << e->placeholderText();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(x)) out << t->toPlainText() << t->placeholderText();
    // Added besides the widget's own text, so a button whose accessible name equals its text is
    // listed twice.
    if (!x->accessibleName().isEmpty()) out << x->accessibleName();
    if (!x->property("shownText").toString().isEmpty()) out << x->property("shownText").toString();
  };
  add(w);
  for (QWidget* c : w->findChildren<QWidget*>()) add(c);
  out.removeAll(QString());
  return out;
}

bool Shows(QWidget* w, const QString& text) {
  // Matches within one text at a time: a phrase split over two labels is not found.
  for (const QString& s : Texts(w))
    if (s.contains(text)) return true;
  return false;
}

QStringList CutShort(QWidget* w) {
  QStringList out;
  for (QWidget* c : w->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(w) || !c->hasHeightForWidth() || c->width() <= 0) continue;
    // A label 200 wide that needs 40 but is 20 high is reported as "20 < 40".
    int need = c->heightForWidth(c->width());
    if (c->height() < need)
      out << QString("%1 (%2): %3 < %4").arg(c->objectName(), c->metaObject()->className()).arg(c->height()).arg(need);
  }
  return out;
}

}  // namespace zorel::ui::testing
