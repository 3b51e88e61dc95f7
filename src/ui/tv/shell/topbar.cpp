#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/logo.h"
#include "ui/tv/shell/shell.h"
#include "ui/window/ago_clock.h"

namespace zorel::ui {

using namespace controls;

std::string tvClockText(const QTime& t) {
  if (!t.isValid()) return "--:--";
  return t.toString("HH:mm").toStdString();
}

std::function<QTime()>& tvClockSource() {
  static std::function<QTime()> now = [] { return QTime::currentTime(); };
  return now;
}

namespace {

// The clock's text: read again every 10 s while shown. Hidden (the window hidden, the bar
// gone) it does not tick; shown again it reads the time at once.
class TvClockText : public Text {
 public:
  TvClockText(QWidget* parent, const Pal& p, FontSpec f, ColorFn c) : Text(parent, p, f, std::move(c)) {
    setObjectName("tv-clock");
    tick_ = new QTimer(this);
    tick_->setInterval(kTvClockTickMs);
    QObject::connect(tick_, &QTimer::timeout, this, [this] {
      read();
      // Relative times move every 30 s, on every third reading.
      if (++ticks_ % 3 == 0) AgoClock().Set(AgoClock().Peek() + 1);
    });
    read();
  }
  // A clock taken away while shown (the shell rebuilt for a narrow window) gets no Hide event
  // of its own: the window's clock of relative times runs again.
  ~TvClockText() override {
    if (ago_ && tick_->isActive()) ago_->start();
  }
  void read() {
    std::string now = tvClockText(tvClockSource() ? tvClockSource()() : QTime());
    setText(now);
    setAccessible(now);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Show) {
      read();
      tick_->start();
      // The window's clock of relative times rests while this one runs.
      ago_ = window() ? window()->findChild<QTimer*>("ago-clock") : nullptr;
      if (ago_) ago_->stop();
    } else if (e->type() == QEvent::Hide) {
      tick_->stop();
      if (ago_) ago_->start();
    }
    return Text::event(e);
  }

 private:
  QTimer* tick_;
  QPointer<QTimer> ago_;
  int ticks_ = 0;
};

Button* tvTabButton(UI& ui, QWidget* parent, const Pal& p, const tvTab& tab) {
  UI* u = &ui;
  std::string id = tab.id;
  std::string label = TvT(tab.zh, tab.en);
  auto* b = new Button(parent);
  b->setObjectName(QS("tv-tab:" + id));
  b->setAccessibleName(QS(label));
  SetA11y(b, A11y::Tab);
  b->setFixedHeight(42);
  b->setFocusPolicy(Qt::StrongFocus);
  b->rest.radius = b->hover.radius = b->press.radius = 21;
  auto* col = b->column(0, QMargins(16, 0, 16, 0));
  col->setAlignment(Qt::AlignCenter);
  kit::Build(b, [&] {
    Pal pc = p;
    auto current = [u, id] { return u->page.Get() == id; };
    FontSpec f{tvScale.body, 500};
    auto* word = Word(b, p, label, f, [current, pc] { return current() ? pc.ink : pc.mute; });
    word->setObjectName(QS("tv-tab-word:" + id));
    word->setAlign(Qt::AlignCenter);
    col->addWidget(word, 0, Qt::AlignCenter);
    // Only the weight follows the current tab: the word keeps the skin's label face that
    // Word gave it (a whole new font would fall back to the body face).
    kit::Watch(word, [word, current] {
      QFont font = word->font();
      font.setWeight(current() ? QFont::Bold : QFont::Medium);
      word->setFont(font);
      word->updateGeometry();
    });
    // Selected while its page shows, to assistive technology too.
    kit::Watch(b, [b, current] {
      bool on = current();
      kit::Untracked([&] {
        SetChosen(b, on);
        return 0;
      });
    });
    // The short ink bar under the current tab's word, out of the flow near the bottom.
    auto* under = new QWidget(b);
    under->setObjectName(QS("tv-tab-rule:" + id));
    under->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* ul = new QHBoxLayout(under);
    ul->setContentsMargins(0, 0, 0, 0);
    QWidget* rule = tvRule(under, p, current);
    rule->setFixedSize(18, 2);
    ul->addWidget(rule, 0, Qt::AlignCenter);
    under->setFixedHeight(2);
    auto place = [b, under] { under->setGeometry(0, b->height() - 5 - 2, b->width(), 2); };
    struct Placer : QObject {
      std::function<void()> fn;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) fn();
        return false;
      }
    };
    auto* placer = new Placer;
    placer->setParent(b);
    placer->fn = place;
    b->installEventFilter(placer);
    place();
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] { tvChooseTab(*u, id); });
  tvFocusRoom(b, p);
  tvRefocus(ui, b, "tv-tab:" + id);
  if (id != "home" && kit::Untracked([&] { return ui.page.Peek() == id; })) tvFirstFocus(ui, b);
  return b;
}

}  // namespace

QWidget* tvClock(QWidget* parent, const Pal& p) {
  FontSpec f{tvScale.body + 2, 500, true};
  return new TvClockText(parent, p, f, Fixed(p.ink2));
}

QWidget* tvTopBar(UI& ui, const Pal& p, QWidget* parent) {
  auto* bar = new Box(parent);
  bar->setObjectName("tv-top");
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  int bottom = 4 + static_cast<int>(tvScale.extra);
  auto* l = bar->row(6, QMargins(40, 22, 40, bottom));
  l->setAlignment(Qt::AlignVCenter);
  kit::Build(bar, [&] {
    QWidget* logo = skin::LogoMark(bar, 34, Q(p.ink));
    logo->setObjectName("tv-logo");
    l->addWidget(logo, 0, Qt::AlignVCenter);
    l->addSpacing(24);
    auto* tabs = new QWidget(bar);
    tabs->setObjectName("tv-tabs");
    SetA11y(tabs, A11y::Tabs);
    // One focus group: Left and Right go round the tabs, Down leaves for the page.
    kit::FocusGroup(tabs, Qt::Horizontal);
    tabs->setAccessibleName(QS(TvT("页面", "Pages")));
    auto* tl = new QHBoxLayout(tabs);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(4);
    tl->setAlignment(Qt::AlignVCenter);
    kit::Build(tabs, [&] {
      for (const auto& t : tvTabs()) tl->addWidget(tvTabButton(ui, tabs, p, t));
    });
    l->addWidget(tabs, 0, Qt::AlignVCenter);
    l->addStretch(1);
    l->addWidget(tvClock(bar, p), 0, Qt::AlignVCenter);
  });
  return bar;
}

}  // namespace zorel::ui
