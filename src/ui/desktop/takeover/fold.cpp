#include "ui/desktop/takeover/fold.h"

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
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
  // The gateway shows as its snapshot says until the gateway switch's own state joins it.
  auto fold = [u, p] {
    const auto& s = *u->snap.Get();
    return foldSummary(p, s, u->shownSettings(), u->home.devOpen.Get(), gatewayShownOn(s, std::nullopt));
  };
  auto* summary = controls::MakeText(
      b, p, [fold] { return fold().summary; }, FontSpec{11.5}, [fold] { return fold().color; });
  summary->setObjectName("dev-summary");
  summary->setMinimumWidth(1);
  kit::Watch(summary, [summary, fold] { kit::SetTip(summary, fold().summary); });
  row->addWidget(summary);
  auto* word = controls::MakeText(b, p, label, FontSpec{12, 600}, Fixed(p.ink2));
  word->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(word);
  row->addWidget(controls::Chevron(b, [u] { return u->home.devOpen.Get(); }, Fixed(p.ink2)));
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->home.devOpen.Set(!u->home.devOpen.Peek()); });
  return b;
}

}  // namespace zorel::ui::takeover
