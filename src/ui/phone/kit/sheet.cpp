/*
 * Runs a sheet whose visibility follows a bool signal: a watcher on the signal settles the resting
 * height, then opens or closes. Opening attaches the sheet to the host's window, builds the body
 * and starts the slide; closing slides down first, then hides and deletes the body. The panel's
 * position comes from one function that combines the detent, the slide's progress and the drag
 * offset. Escape, a backdrop click and a long drag just set the signal false and leave the closing
 * to the watcher. The free functions at the end create sheets for callers and measure a body's
 * height off screen.
 */
#include "ui/phone/kit/sheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/label.h"

namespace zorel::ui::phonekit {

using namespace controls;

namespace {

// The sheet's motion: in over 320 ms, out over 240 ms, on one curve.
constexpr int kInMs = 320, kOutMs = 240;
QEasingCurve SheetCurve() { return kit::Bezier(0.32, 0.72, 0, 1); }

// Fills the whole sheet behind the panel. The progress is read at each paint, so place() has to
// call update() for the dimming to keep step with the slide.
class Backdrop : public QWidget {
 public:
  Backdrop(QWidget* parent, theme::Color dim, std::function<double()> t, std::function<void()> tap)
      : QWidget(parent), dim_(dim), t_(std::move(t)), tap_(std::move(tap)) {
    setObjectName("sheet-backdrop");
    SetA11y(this, A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Q(theme::Alpha(dim_, std::clamp(t_(), 0.0, 1.0))));
  }
  // Taking the press makes Qt send the matching release here too, where a release outside the
  // rectangle cancels the click.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (rect().contains(e->position().toPoint())) tap_();
  }

 private:
  theme::Color dim_;
  std::function<double()> t_;
  std::function<void()> tap_;
};

bool TakesText(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}

}  // namespace

// The panel: the sheet colour with rounded top corners, the grabber, and the drag from its
// strip and header.
class Panel : public QWidget {
 public:
  // The panel takes focus itself when the body has no button to give it to; keys it doesn't handle
  // then go up to the sheet's keyPressEvent.
  Panel(Sheet* sheet, const theme::Pal& p) : QWidget(sheet), sheet_(sheet), fill_(p.sheet), grab_(p.hair), radius_(p.r(14)) {
    setObjectName("sheet");
    setFocusPolicy(Qt::StrongFocus);
    SetA11y(this, A11y::Dialog);
  }
  int dragLimit = 0;  // presses above this y (the strip and the header) drag the sheet

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = rect();
    QPainterPath path;
    float rad = std::min<float>(radius_, r.height() / 2);
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + rad);
    path.quadTo(r.left(), r.top(), r.left() + rad, r.top());
    path.lineTo(r.right() + 1 - rad, r.top());
    path.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + rad);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, Q(fill_));
    QRectF pill(r.center().x() - 18, 8, 36, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(grab_));
    p.drawRoundedRect(pill, 2.5, 2.5);
    if (hasFocus()) {
      p.setPen(QPen(Q(theme::Alpha(grab_, 1)), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(pill.adjusted(-3, -3, 3, 3), 5, 5);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || e->position().y() > dragLimit) return QWidget::mousePressEvent(e);
    // Screen coordinates, because the panel moves under the pointer and a local y would move with
    // it.
    pressY_ = e->globalPosition().y();
    dragging_ = true;
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return QWidget::mouseMoveEvent(e);
    sheet_->dragBy(e->globalPosition().y() - pressY_);
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!dragging_) return QWidget::mouseReleaseEvent(e);
    dragging_ = false;
    sheet_->dragBy(e->globalPosition().y() - pressY_);
    sheet_->dragEnd();
    e->accept();
  }

 private:
  Sheet* sheet_;
  theme::Color fill_, grab_;
  float radius_;
  bool dragging_ = false;
  double pressY_ = 0;
};

// The sheet keeps the UI by reference and the open signal by pointer, so both must stay valid
// while it lives; the palette is copied.
Sheet::Sheet(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
             std::function<float(float)> contentH, SheetBody body)
    : QWidget(host ? host->window() : nullptr),
      ui_(ui),
      host_(host),
      pal_(p),
      open_(open),
      title_(std::move(title)),
      sub_(std::move(sub)),
      contentH_(std::move(contentH)),
      body_(std::move(body)) {
  setObjectName("phone-sheet");
  hide();
  // While it shows, the window's shortcuts and the Escape of everything beneath it wait.
  kit::HoldBeneath(this);
  // Made before the panel, because later siblings stack above earlier ones.
  backdrop_ = new Backdrop(this, theme::Alpha(theme::kBlack, p.dark ? 0.5 : 0.3), [this] { return t_; },
                           [this] { dismiss(); });
  auto* panel = new Panel(this, p);
  panel_ = panel;
  std::string name = title_ ? kit::Untracked([&] { return title_(); }) : std::string();
  panel_->setAccessibleName(QString::fromStdString(name));

  auto* col = new QVBoxLayout(panel_);
  col->setContentsMargins(0, kGrab, 0, 0);
  col->setSpacing(0);
  // The header: while the title is not empty.
  auto* head = new QWidget(panel_);
  head->setObjectName("sheet-head");
  // Presses on the title fall through to the panel, which starts the drag.
  head->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* hl = new QVBoxLayout(head);
  hl->setContentsMargins(16, 4, 16, 8);
  hl->setSpacing(2);
  TextFn tf = title_ ? title_ : TextFn([] { return std::string(); });
  TextFn sf = sub_ ? sub_ : TextFn([] { return std::string(); });
  auto* t = MakePad(head, p, tf, {17, 650}, Fixed(p.ink), true);
  t->setObjectName("sheet-title");
  t->setLines(0);
  auto* s = MakePad(head, p, sf, {13, 400}, Fixed(p.mute), false);
  s->setObjectName("sheet-sub");
  s->setLines(0);
  s->setLineHeight(1.35);
  hl->addWidget(t);
  hl->addWidget(s);
  col->addWidget(head);
  // Keeps the header and the drag zone in step with the texts. Without a title the zone is the 28
  // of the strip; with a header 50 high it is 78. A sub without a title stays out of sight, as it
  // lies in the hidden header.
  kit::Watch(head, [head, t, s, tf, sf, this] {
    bool hasTitle = !tf().empty();
    bool hasSub = !sf().empty();
    head->setVisible(hasTitle);
    s->setVisible(hasSub);
    kit::Untracked([&] {
      static_cast<Panel*>(panel_)->dragLimit = kGrab + (hasTitle ? head->sizeHint().height() : 0);
      return 0;
    });
  });

  scroll_ = new QScrollArea(panel_);
  scroll_->setObjectName("sheet-body");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette clear = scroll_->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  scroll_->setPalette(clear);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  auto* cl = new QVBoxLayout(content_);
  cl->setContentsMargins(0, 0, 0, 24);
  cl->setSpacing(0);
  // The stretch stays below the body and takes the spare height, so the measured box keeps its
  // own.
  cl->addStretch(1);
  scroll_->setWidget(content_);
  // The scroll area makes its widget paint the window colour: the sheet's own shows through.
  content_->setAutoFillBackground(false);
  col->addWidget(scroll_, 1);

  // The detent, evaluated now and whenever the open signal changes.
  kit::Watch(this, [this] {
    // Get() is the one tracked read; the rest runs untracked, or a signal read while working out
    // the height or building the body would run the opening again. evaluate() goes first because
    // opened() places the panel by the detent.
    bool o = open_ ? open_->Get() : false;
    kit::Untracked([&] {
      evaluate(o);
      if (o) opened();
      else closed();
      return 0;
    });
  });
  if (host) {
    host->installEventFilter(this);
    // The sheet is a child of the window, not of the host, so Qt wouldn't delete it along with the
    // host.
    QObject::connect(host, &QObject::destroyed, this, [this] { delete this; });
  }
}

Sheet::~Sheet() {
  if (anim_) anim_->stop();
  if (host_) host_->removeEventFilter(this);
  if (watched_) watched_->removeEventFilter(this);
}

QWidget* Sheet::panel() const { return panel_; }
QWidget* Sheet::backdrop() const { return backdrop_; }
QScrollArea* Sheet::scroller() const { return scroll_; }

QWidget* Sheet::top() const {
  if (host_) return host_->window();
  return parentWidget();
}

// Uses the window's own size, or the one the UI holds while the window has none. detentOf, when
// set, replaces the shared rule; otherwise the content height comes from contentH at this width,
// or from the body's last measured height.
float Sheet::compute() {
  QWidget* w = top();
  float W = w && w->width() > 0 ? w->width() : ui_.winW.Peek();
  float H = w && w->height() > 0 ? w->height() : ui_.winH.Peek();
  // A desktop window has no safe-area insets.
  float insetTop = 0, insetRight = 0, insetBottom = 0, insetLeft = 0;
  if (detentOf) return detentOf(W, H);
  float content = contentH_ ? contentH_(W) : measured_;
  std::string title = title_ ? title_() : std::string();
  std::string sub = sub_ ? sub_() : std::string();
  return phoneSheetDetent(pal_, title, sub, W, H, insetTop, insetRight, insetBottom, insetLeft, content);
}

// Works the detent out on the change from closed to open, or while it is 0, and otherwise keeps
// it, so a body that grows in an open sheet scrolls instead of moving the panel.
float Sheet::evaluate(bool open) {
  if ((open && !wasOpen_) || detent_ == 0) detent_ = compute();
  wasOpen_ = open;
  place();
  return detent_;
}

void Sheet::buildBody() {
  // A sheet reopened during its closing slide still has its body and keeps it.
  if (measure_) return;
  measure_ = new QWidget(content_);
  measure_->setObjectName("sheet-measure");
  measure_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* ml = new QVBoxLayout(measure_);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(0);
  static_cast<QVBoxLayout*>(content_->layout())->insertWidget(0, measure_);
  measure_->installEventFilter(this);
  if (body_) kit::Build(measure_, [&] { body_(measure_, ml); });
}

void Sheet::dropBody() {
  if (!measure_) return;
  QWidget* m = measure_;
  measure_ = nullptr;
  delete m;
}

void Sheet::opened() {
  // A sheet opens over its host's window: a host not on screen yet (a page still being built,
  // a hidden page) opens it when it shows, at the window's size then.
  if (host_ && !host_->isVisible()) {
    pending_ = true;
    return;
  }
  pending_ = false;
  QWidget* w = top();
  // Reparenting hides a widget, so show() has to come after it.
  if (w && w != this && parentWidget() != w) setParent(w);
  if (watched_ != w) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = w;
    if (w) w->installEventFilter(this);
  }
  if (w) setGeometry(w->rect());
  buildBody();
  if (!showing_) {
    showing_ = true;
    QWidget* f = QApplication::focusWidget();
    // Focus already inside the sheet isn't kept: closing would hand it back to a widget about to
    // vanish.
    if (f && !isAncestorOf(f)) focusBefore_ = f;
    // Escape closes the sheet opened last. The window's Escape list belongs to the main
    // window; a sheet in another window of the same UI (the settings window) closes on the
    // Escape pressed inside it, never on one pressed in the main window.
    delete esc_.data();
    if (!ui_.window() || w == ui_.window()) {
      esc_ = new QObject(this);
      ui_.escAway(esc_, [this] { dismiss(); });
    }
  }
  drag_ = 0;
  raise();
  show();
  place();
  QWidget* first = nullptr;
  for (auto* b : measure_->findChildren<QAbstractButton*>()) {
    if (b->isVisibleTo(measure_) && b->isEnabled() && b->focusPolicy() != Qt::NoFocus) {
      first = b;
      break;
    }
  }
  if (first) first->setFocus(Qt::PopupFocusReason);
  else panel_->setFocus(Qt::PopupFocusReason);
  // Starts from the current progress, so reopening halfway down rises from there.
  slide(1, kInMs, nullptr);
}

void Sheet::closed() {
  pending_ = false;
  delete esc_.data();
  if (!showing_) {
    if (!anim_) hide();
    return;
  }
  showing_ = false;
  if (focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
  focusBefore_ = nullptr;
  slide(0, kOutMs, [this] {
    if (showing_) return;
    hide();
    dropBody();
  });
}

void Sheet::slide(double to, int ms, std::function<void()> done) {
  // Each slide takes a new number; steps and endings of an earlier one see that theirs is old and
  // do nothing.
  int gen = ++gen_;
  if (anim_) anim_->stop();
  double from = t_;
  QVariantAnimation* a = kit::Animate(this, from, to, ms, SheetCurve(), [this, gen](double v) {
    if (gen != gen_) return;
    t_ = v;
    place();
  });
  anim_ = a;
  if (!a) {
    if (done) done();
    return;
  }
  if (done) QObject::connect(a, &QVariantAnimation::finished, this, [this, gen, done] {
    if (gen == gen_) done();
  });
}

// Example: in a window 800 high with detent 0.5 the panel is 400 high. At progress 1 its top is at
// 400, at 0.25 at 700, at 0 at 800, just below the edge; a drag of 50 adds 50.
void Sheet::place() {
  int W = width(), H = height();
  backdrop_->setGeometry(rect());
  backdrop_->update();
  int h = static_cast<int>(std::lround(detent_ * H));
  double y = H - h * t_ + drag_;
  panel_->setGeometry(0, static_cast<int>(std::lround(y)), W, h);
}

void Sheet::dragBy(double dy) {
  // An upward drag counts as 0: the panel can't rise above its detent.
  drag_ = std::max(0.0, dy);
  place();
}

// Moving the drag into the progress leaves the panel where it is: 400 high and dragged 60, it goes
// from progress 1 with drag 60 to 0.85 with drag 0. The limit there is min(120, 100) = 100, so it
// slides back up; a drag of 110 dismisses it and the closing slide starts at 0.725.
void Sheet::dragEnd() {
  int h = panel_->height();
  double dragged = drag_;
  // The drag is handed to the slide as a position.
  if (h > 0) t_ = std::max(0.0, t_ - dragged / h);
  drag_ = 0;
  if (dragged > std::min(120.0, h * 0.25)) {
    dismiss();
    return;
  }
  slide(1, kInMs, nullptr);
}

void Sheet::dismiss() {
  // The sheet follows the signal (on the next flush of effects).
  if (open_) open_->Set(false);
}

// Watches three objects: the host for show and hide, the window for its size and the body box for
// its height. It takes no event away from them.
bool Sheet::eventFilter(QObject* o, QEvent* e) {
  if (o == host_ && e->type() == QEvent::Show) {
    // Peeked again, since the signal may have gone false while the opening waited; the detent is
    // worked out for the window's size now.
    if (pending_ && open_ && open_->Peek()) {
      detent_ = compute();
      opened();
    } else if (showing_ && !isVisible()) {
      show();
    }
  } else if (o == host_ && e->type() == QEvent::Hide && showing_) {
    // Its page went out of view (another tab): the sheet goes with it and comes back with it.
    hide();
  }
  if (o == watched_ && e->type() == QEvent::Resize) {
    // The sheet takes the new size first, since place() reads its height.
    if (auto* w = qobject_cast<QWidget*>(o)) setGeometry(w->rect());
    if (refit && showing_) detent_ = compute();
    place();
  } else if (o == measure_ && e->type() == QEvent::Resize) {
    int h = measure_->height();
    if (h > 0) measured_ = static_cast<float>(h);
  }
  return QWidget::eventFilter(o, e);
}

// Escape takes two presses from a text field: the first moves the focus to the panel, the second
// dismisses. Auto-repeat is swallowed, or holding the key would do both.
void Sheet::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->accept();
    if (e->isAutoRepeat()) return;
    if (TakesText(QApplication::focusWidget())) {
      panel_->setFocus(Qt::OtherFocusReason);
      return;
    }
    dismiss();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace zorel::ui::phonekit

namespace zorel::ui {

QWidget* phoneSheetOf(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
                      std::function<float(float)> contentH, SheetBody body) {
  return new phonekit::Sheet(ui, host, p, open, std::move(title), std::move(sub), std::move(contentH), std::move(body));
}

// Measures a body by building it in a throwaway box at each call, so the body must bear being
// built more than once and leave nothing behind that points into the box.
std::function<float(float)> phoneBodyNeed(SheetBody body) {
  return [body](float W) -> float {
    if (!body) return 0;
    return kit::Untracked([&] {
      // The body as the sheet builds it (a column without margins or gap), never shown.
      QWidget probe;
      probe.setAttribute(Qt::WA_DontShowOnScreen);
      auto* col = new QVBoxLayout(&probe);
      col->setContentsMargins(0, 0, 0, 0);
      col->setSpacing(0);
      kit::Build(&probe, [&] { body(&probe, col); });
      int w = std::max(1, static_cast<int>(std::lround(W)));
      auto need = [&] { return col->hasHeightForWidth() ? col->totalHeightForWidth(w) : col->totalSizeHint().height(); };
      // Laid out once at that width, so that texts which size themselves by the width they
      // were given answer for it too.
      probe.resize(w, std::max(1, need()));
      col->activate();
      return static_cast<float>(std::max(0, need()));
    });
  };
}

QWidget* phoneSheetFit(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                       const std::string& sub, std::function<float(float)> contentH, SheetBody body) {
  return phoneSheetOf(
      ui, host, p, open, [title] { return title; }, [sub] { return sub; }, std::move(contentH), std::move(body));
}

}  // namespace zorel::ui
