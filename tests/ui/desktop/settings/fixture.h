// A settings window in a bare host, with a controller stand-in that keeps the stored settings.
#pragma once

#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>
#include <mutex>

#include "i18n/i18n.h"
#include "settings/settings.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin::fx {

// The actions capture this Store by bare pointer, so it must outlive the UI made from them:
// declare it first. mu guards stored, and saved() returns a copy.
struct Store {
  std::mutex mu;
  settings::Settings stored = settings::Defaults();
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    // change runs with mu held, so it must not call back into this Store; std::mutex can't be
    // locked twice by one thread.
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) -> Status {
      std::lock_guard l(mu);
      change(stored);
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard l(mu);
      return stored;
    };
    return a;
  }
  settings::Settings saved() {
    std::lock_guard l(mu);
    return stored;
  }
};

// fill runs after the defaults and can override them. The language set last is process-wide and
// outlives the UI.
inline std::shared_ptr<UI> MakeUI(std::shared_ptr<Actions> a, const std::string& lang = "en", bool dark = false,
                                  std::function<void(app::Snapshot&)> fill = nullptr) {
  skin::LoadSkins();
  auto ui = UI::newUI(std::move(a));
  app::Snapshot s;
  settings::Settings set = settings::Defaults();
  set.Language = lang;
  set.SkinStill = true;
  s.Settings = set;
  s.Core.State = "running";
  s.Core.Version = "1.19.2";
  if (fill) fill(s);
  ui->setSnapshot(s);
  ui->dark.Set(dark);
  i18n::Set(lang);
  return ui;
}

// The pane is shown without appearing on screen, so layout and visibility are real. ui must
// outlive the returned host.
inline std::unique_ptr<QWidget> Pane(UI& ui, int w = 760, int h = 660) {
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(host.get(), [&] { l->addWidget(SettingsPane(ui, LookPal(ui, host.get()), host.get())); });
  host->resize(w, h);
  host->show();
  testing::Settle();
  return host;
}

// setText doesn't emit textEdited, which Qt keeps for typing, so the signal is sent by hand.
inline void Type(QLineEdit* f, const QString& text) {
  f->setText(text);
  Q_EMIT f->textEdited(text);
}

}  // namespace zorel::ui::setwin::fx
