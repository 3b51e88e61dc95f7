#include "ui/desktop/takeover/quit_dialog.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCoreApplication>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/devtools_model.h"
#include "ui/window/view.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::MakeText;
using i18n::T;

namespace {

// The application's own quit (the shutdown of the whole program), from any thread.
void QuitNow(const std::shared_ptr<Actions>& actions) {
  if (actions && actions->quit) {
    actions->quit();
    return;
  }
  kit::Post([] { QCoreApplication::quit(); });
}

QWidget* QuitDialog(UI& ui, const theme::Pal& p, QWidget* parent) {
  UI* u = &ui;
  controls::Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "quit-tools", 420, &scrim);
  auto* card = col->parentWidget();
  // The list as it was when the dialog opened.
  auto risk = devtools::toolsAtRisk(ui.snap.Peek()->Tools);
  std::vector<std::string> undo;
  for (const auto& t : risk)
    if (!t.Restart) undo.push_back(t.ID);
  auto* title = MakeText(card, p,
                         Sprintf(T("退出后，%d 个工具将无法联网", "After quitting, %d tools won't connect"), static_cast<int>(risk.size())),
                         {18, 700, false, 0, true}, Fixed(p.ink));
  title->setObjectName("quit-title");
  col->addWidget(title);
  for (const auto& t : risk) {
    auto* item = new QWidget(card);
    item->setObjectName(controls::QS(t.ID));
    auto* il = new QVBoxLayout(item);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(1);
    il->addWidget(MakeText(item, p, toolName(t.ID), {12.5, 600}, Fixed(p.ink)));
    std::string say = devtools::toolQuitSay(t.ID);
    if (t.Restart) say += i18n::Ts("。撤销要重启 Colima，所以退出时不做", ". Undoing restarts Colima, so it isn't done on the way out");
    auto* s = MakeText(item, p, say, {12.5, 400}, Fixed(p.mute));
    s->setWrap(3);
    il->addWidget(s);
    col->addWidget(item);
  }
  col->addSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  col->addLayout(row);
  auto close = [u] { u->quitOpen.Set(false); };
  if (!undo.empty()) {
    auto* b = controls::PillBtn(card, p, Sprintf(T("撤销 %d 个并退出", "Undo %d and quit"), static_cast<int>(undo.size())), true);
    b->setObjectName("undo-quit");
    auto actions = ui.app;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, close, undo, actions] {
      close();
      // The undos one after another; the first failure stops them (its text becomes a toast),
      // and the program quits either way.
      u->doAction([undo, actions]() -> Status {
        Status st = Ok();
        for (const auto& id : undo) {
          if (!actions || !actions->changeTool) break;
          st = actions->changeTool(id, "undo");
          if (!st) break;
        }
        QuitNow(actions);
        return st;
      });
    });
    row->addWidget(b);
  }
  auto* quit = controls::MakeButton(card, p, i18n::Ts("仍然退出", "Quit anyway"), 0, 28);
  quit->setObjectName("quit");
  auto actions = ui.app;
  QObject::connect(quit, &QAbstractButton::clicked, quit, [close, actions] {
    close();
    QuitNow(actions);
  });
  row->addWidget(quit);
  auto* cancel = controls::MakeButton(card, p, i18n::Ts("取消", "Cancel"), 0, 28);
  cancel->setObjectName("cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
  row->addWidget(cancel);
  ui.escAway(scrim, close);
  return scrim;
}

}  // namespace

void RegisterQuitDialog() { UI::registerPart("quitDialog", QuitDialog); }

}  // namespace zorel::ui::takeover
