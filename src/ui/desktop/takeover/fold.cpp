#include "ui/desktop/takeover/fold.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/desktop/takeover/model.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;

QWidget* DevFoldRow(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  std::string label(i18n::T("开发者配置", "Developer setup"));
  auto* b = new controls::Button(parent);
  b->setObjectName("dev-fold");
  b->setAccessibleName(QS(label));
  b->setCursor(Qt::PointingHandCursor);
  auto* row = b->row(8);
  row->addStretch(1);
  // The gateway as its switch shows it: the asked value while a switch is in flight.
  auto fold = [u, p] {
    const auto& s = *u->snap.Get();
    return foldSummary(p, s, u->shownSettings(), u->home.devOpen.Get(), gwShownOn(*u));
  };
  auto* summary = controls::MakeText(
      b, p, [fold] { return fold().summary; }, FontSpec{11.5}, [fold] { return fold().color; });
  summary->setObjectName("dev-summary");
  summary->setMinimumWidth(1);
  kit::Watch(summary, [summary, fold] { kit::SetTip(summary, fold().summary); });
  row->addWidget(summary);
  auto* word = controls::MakeText(b, p, label, FontSpec{12, 600}, Fixed(p.ink2));
  word->setObjectName("dev-word");
  word->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(word);
  row->addWidget(controls::Chevron(b, [u] { return u->home.devOpen.Get(); }, Fixed(p.ink2)));
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->home.devOpen.Set(!u->home.devOpen.Peek()); });
  return b;
}

namespace {

// Puts the summary beside the word while it fits there whole, else on the line under the row.
class SummaryPlace : public QObject {
 public:
  SummaryPlace(QWidget* fold, controls::Text* beside, QWidget* line, controls::Text* lineText)
      : QObject(line), fold_(fold), beside_(beside), line_(line), lineText_(lineText) {
    fold->installEventFilter(this);
  }
  void place() {
    if (!fold_ || !beside_ || !line_) return;
    auto* row = qobject_cast<QBoxLayout*>(fold_->layout());
    int taken = 0, items = 0;
    for (QWidget* w : fold_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (w == beside_ || w->isHidden()) continue;
      taken += w->sizeHint().width();
      ++items;
    }
    // The row leads with a stretch: a gap before each widget.
    int gaps = (row ? row->spacing() : 0) * (items + 1);
    int room = fold_->width() - taken - gaps;
    bool below = !beside_->text().isEmpty() && lineText_->sizeHint().width() > room;
    if (beside_->isHidden() != below) beside_->setVisible(!below);
    if (line_->isHidden() == below) line_->setVisible(below);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == fold_ && e->type() == QEvent::Resize) place();
    return false;
  }

 private:
  QPointer<QWidget> fold_;
  QPointer<controls::Text> beside_;
  QPointer<QWidget> line_;
  controls::Text* lineText_;
};

}  // namespace

QWidget* DevFoldHead(UI& ui, QWidget* parent, const Pal& p, QWidget* title) {
  UI* u = &ui;
  auto* head = new QWidget(parent);
  head->setObjectName("takeover-head");
  auto* col = new QVBoxLayout(head);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(10);
  title->setParent(head);
  top->addWidget(title);
  QWidget* fold = DevFoldRow(ui, head, p);
  top->addWidget(fold, 1);
  col->addLayout(top);
  auto* summary = fold->findChild<QWidget*>("dev-summary");
  auto* line = new controls::Button(head);
  line->setObjectName("dev-summary-below");
  line->setCursor(Qt::PointingHandCursor);
  line->setFocusPolicy(Qt::NoFocus);  // the fold control above is the keyboard's way
  auto* ll = line->row(0);
  ll->addStretch(1);
  auto summaryOf = [u, p] {
    const auto& s = *u->snap.Get();
    return foldSummary(p, s, u->shownSettings(), u->home.devOpen.Get(), gwShownOn(*u));
  };
  auto* text = controls::MakeText(
      line, p, [summaryOf] { return summaryOf().summary; }, FontSpec{11.5}, [summaryOf] { return summaryOf().color; });
  text->setObjectName("dev-summary-line");
  text->setMinimumWidth(1);
  ll->addWidget(text);
  line->hide();
  col->addWidget(line);
  QObject::connect(line, &QAbstractButton::clicked, line, [u] { u->home.devOpen.Set(!u->home.devOpen.Peek()); });
  auto* place = new SummaryPlace(fold, dynamic_cast<controls::Text*>(summary), line, text);
  auto shown = std::make_shared<std::optional<std::string>>();
  kit::Watch(line, [line, place, summaryOf, shown] {
    std::string words = summaryOf().summary;
    if (*shown == words) return;
    *shown = words;
    line->setAccessibleName(QS(words));
    kit::SetTip(line, words);
    // After the texts took their new words.
    kit::Post([p = QPointer<SummaryPlace>(place)] {
      if (p) p->place();
    });
  });
  return head;
}

}  // namespace zorel::ui::takeover
