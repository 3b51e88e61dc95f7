#include "ui/phone/providers/sheets.h"

#include <QVBoxLayout>

#include <map>
#include <memory>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

using namespace controls;

kit::Signal<bool>* provSheetOpen(const std::string& key) {
  static std::map<std::string, std::unique_ptr<kit::Signal<bool>>> open;
  auto& s = open[key];
  if (!s) s = std::make_unique<kit::Signal<bool>>(false);
  return s.get();
}

void provActsBody(UI& ui, const Pal& p, kit::Signal<bool>* open, const std::vector<provAct>& rows, QWidget* body,
                  QVBoxLayout* col) {
  (void)ui;
  Pal pc = p;
  bool first = true;
  for (const provAct& a : rows) {
    if (a.danger) {
      // The danger row stands apart: a band of paper2 before it.
      auto* band = new Box(body);
      band->setFixedHeight(8);
      band->look.fill = Fixed(p.paper2);
      col->addWidget(band);
    } else if (!first) {
      col->addWidget(phoneRule(body, p));
    }
    first = false;
    Button* row = phoneRow(body, p);
    row->setObjectName(QS(a.key));
    row->setAccessibleName(QS(a.label));
    if (!a.sub.empty()) row->setAccessibleDescription(QS(a.sub));
    row->off = a.off;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    Color ink = a.off ? p.faint : a.danger ? p.signal : p.ink;
    auto* label = MakeText(row, p, a.label, {15, 500}, Fixed(ink));
    label->setObjectName("label");
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(label);
    if (!a.sub.empty()) {
      auto* sub = MakeText(row, p, a.sub, {13, 400}, Fixed(a.off ? p.faint : p.mute));
      sub->setObjectName("sub");
      sub->setWrap(2);
      sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      texts->addWidget(sub);
    }
    static_cast<QHBoxLayout*>(row->layout())->addLayout(texts, 1);
    row->setMinimumHeight(52);
    auto run = a.run;
    bool off = a.off;
    QObject::connect(row, &QAbstractButton::clicked, row, [open, run, off] {
      if (off) return;
      open->Set(false);
      if (run) run();
    });
    col->addWidget(row);
  }
  (void)pc;
}

QWidget* provActs(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
                  std::function<std::vector<provAct>()> rows) {
  UI* u = &ui;
  Pal pc = p;
  return phoneSheetOf(ui, host, p, open, std::move(title), std::move(sub), nullptr,
                      [u, pc, open, rows](QWidget* body, QVBoxLayout* col) {
                        provActsBody(*u, pc, open, rows ? rows() : std::vector<provAct>{}, body, col);
                      });
}

}  // namespace zorel::ui
