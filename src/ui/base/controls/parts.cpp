/*
 * Builds the failed-delay label of a node cell and the one-pixel rules of tables. A tested node
 * without a positive delay gets a tag on console palettes; otherwise the label is a bold word of
 * fixed size. A rule is a child of the widget it underlines and filters that widget's events, so
 * it can follow the bottom edge without the host knowing of it.
 */
#include "ui/base/controls/parts.h"

#include <QEvent>
#include <QPainter>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

std::string fmtDelay(const app::NodeView& n) { return fmtTest(n.Delay, n.Tested, n.Refused); }

bool timedOut(const theme::Pal& p, const app::NodeView& n) { return p.console && n.Tested && n.Delay <= 0; }

QWidget* FailedDelay(QWidget* parent, const theme::Pal& p, double size, const app::NodeView& n) {
  if (timedOut(p, n)) return FailTag(parent, p, fmtTest(n.Delay, true, n.Refused), size);
  auto* t = Word(parent, p, fmtDelay(n), {size, 700}, Fixed(p.signal));
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return t;
}

namespace {

// A line along the bottom of its host, above the host's content.
class BottomRule : public QWidget {
 public:
  BottomRule(QWidget* host, theme::Color c) : QWidget(host), color_(c) {
    setObjectName("rule");
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    place();
    show();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // A child added later would be stacked over the rule, so ChildAdded also leads to place(),
    // which raises it again.
    if (o == parent() && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::ChildAdded))
      place();
    // The host still has to handle these events itself.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Q(color_));
  }

 private:
  void place() {
    QWidget* h = parentWidget();
    setGeometry(0, h->height() - 1, h->width(), 1);
    raise();
  }
  theme::Color color_;
};

}  // namespace

QWidget* TableHeadRule(QWidget* w, const theme::Pal& p) { return w ? new BottomRule(w, p.hair) : nullptr; }
QWidget* TableRowRule(QWidget* w, const theme::Pal& p) { return w ? new BottomRule(w, p.hair2) : nullptr; }

}  // namespace zorel::ui::controls
