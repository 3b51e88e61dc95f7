// The window's dialogs: the import of a dropped configuration backup.
#include <QBoxLayout>
#include <QMouseEvent>

#include "backup/bundle.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;

QWidget* DropDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "drop-import", 380, &scrim);
  auto* card = col->parentWidget();
  col->addWidget(MakeText(card, p, std::string(i18n::T("导入配置备份", "Import a configuration backup")), {16, 700}, Fixed(p.ink)));
  // The name and the password follow the drop: a backup dropped while the dialog is open is the
  // one it shows and imports, and it starts with an empty password.
  auto* name = MakeText(
      card, p,
      [u] {
        const std::string& path = u->drop.path.Get();
        auto slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
      },
      {12, 400}, Fixed(p.mute));
  kit::Watch(name, [name, u] { kit::SetTip(name, u->drop.path.Get()); });
  col->addWidget(name);
  auto* pass = new Field(card, p, 32);
  pass->setObjectName("drop-pass");
  pass->setEchoMode(QLineEdit::Password);
  pass->setPlaceholderText(QS(std::string(i18n::T("密码，未加密则留空", "Password; empty if none"))));
  pass->setAccessibleName(QS(std::string(i18n::T("密码", "Password"))));
  QObject::connect(pass, &QLineEdit::textChanged, pass, [u](const QString& t) { u->drop.pass.Set(t.toStdString()); });
  kit::Watch(pass, [pass, u] {
    QString now = QS(u->drop.pass.Get());
    if (pass->text() != now) pass->setText(now);
  });
  col->addWidget(pass);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = MakeButton(card, p, std::string(i18n::T("取消", "Cancel")), 0, 32);
  cancel->setObjectName("drop-cancel");
  // A typed password is not kept once the dialog is gone, however it went.
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] {
    u->drop.open.Set(false);
    u->drop.pass.Set("");
  });
  auto* go = MakeButton(card, p, std::string(i18n::T("导入", "Import")), 1, 32);
  go->setObjectName("drop-import-go");
  QObject::connect(go, &QAbstractButton::clicked, go, [u] {
    std::string password = u->drop.pass.Peek();
    std::string file = u->drop.path.Peek();
    auto close = [u] {
      u->drop.open.Set(false);
      u->drop.pass.Set("");
    };
    if (!u->app || !u->app->importConfig) {
      close();
      return;
    }
    auto actions = u->app;
    // The dialog closes at once; a failure, the controller's refusal of a second import
    // included, comes back as a toast.
    close();
    u->doAction("", [actions, file, password](const Context&) { return actions->importConfig(file, password); });
  });
  row->addWidget(cancel);
  row->addWidget(go);
  col->addLayout(row);
  ui.escAway(scrim, [u] {
    u->drop.open.Set(false);
    u->drop.pass.Set("");
  });
  pass->setFocus();
  return scrim;
}

}  // namespace zorel::ui
