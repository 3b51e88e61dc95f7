#include "ui/desktop/takeover/fold.h"

#include <QBoxLayout>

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
  // It takes the rest of the head's row and gives way down to its word and chevron.
  b->setSizePolicy(QSizePolicy::Preferred, b->sizePolicy().verticalPolicy());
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
  // Shrinks, cut short with "…"; its tooltip holds it whole.
  summary->setMinimumWidth(1);
  // The summary stands inside the fold control, whose label is its word: a screen reader hears
  // the summary as the control's description.
  kit::Watch(summary, [b, summary, fold] {
    std::string s = fold().summary;
    kit::SetTip(summary, s);
    b->setAccessibleDescription(QS(s));
  });
  row->addWidget(summary);
  auto* word = controls::MakeText(b, p, label, FontSpec{12, 600}, Fixed(p.ink2));
  word->setObjectName("dev-word");
  word->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(word);
  row->addWidget(controls::Chevron(b, [u] { return u->home.devOpen.Get(); }, Fixed(p.ink2)));
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->home.devOpen.Set(!u->home.devOpen.Peek()); });
  return b;
}

QWidget* DevFoldHead(UI& ui, QWidget* parent, const Pal& p, QWidget* title) {
  auto* head = new QWidget(parent);
  head->setObjectName("takeover-head");
  auto* top = new QHBoxLayout(head);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(10);
  title->setParent(head);
  top->addWidget(title, 0, Qt::AlignVCenter);
  top->addWidget(DevFoldRow(ui, head, p), 1, Qt::AlignVCenter);
  return head;
}

}  // namespace zorel::ui::takeover
