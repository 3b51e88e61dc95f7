// Fixtures of the TV pages' tests: a UI with counting actions over a snapshot, a host to build
// a page in at TV size, and small finders.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "i18n/i18n.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/tv/pages/pages.h"
#include "ui/window/render.h"
#include "ui/window/tv_base.h"

namespace zorel::ui::tvtest {

inline app::ProviderView Prov(const std::string& id, const std::string& name, const std::string& kind = "subscription",
                              int64_t nodes = 12, const std::string& updatedAt = "", const std::string& error = "") {
  app::ProviderView p;
  p.ID = id;
  p.Name = name;
  p.Kind = kind;
  p.Enabled = true;
  p.Nodes = nodes;
  p.UpdatedAt = updatedAt;
  p.Error = error;
  return p;
}

inline app::Snapshot OkFixture() {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  f.open(QIODevice::ReadOnly);
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// A gate a background action waits at, so that a second OK comes while the first is under way.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock l(mu);
    cv.wait_for(l, std::chrono::seconds(5), [this] { return open; });
  }
  void release() {
    {
      std::lock_guard l(mu);
      open = true;
    }
    cv.notify_all();
  }
};

struct View {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* w = nullptr;
  theme::Pal p;
  template <class T = QWidget>
  T* find(const std::string& name) const {
    return host->findChild<T*>(QString::fromStdString(name));
  }
  bool has(const std::string& name) const {
    auto* x = find(name);
    return x && x->isVisibleTo(host.get());
  }
};

inline theme::Pal TvPal(bool dark) { return tvLook(theme::WindowPal(*theme::Palette(dark), nullptr, false)); }

inline std::shared_ptr<UI> MakeUI(const app::Snapshot& s, std::shared_ptr<Actions> acts = nullptr,
                                  const std::string& page = "home") {
  tvSetNative();
  auto ui = UI::newUI(std::move(acts));
  ui->setSnapshot(s);
  ui->page.Set(page);
  // Shells are kept by the UI's address: one left by an earlier test's UI at the same address
  // starts clean.
  auto& sh = tvs(*ui);
  sh.full.Set("");
  sh.refocus.clear();
  sh.recvFrom.clear();
  sh.els.clear();
  sh.focused = false;
  return ui;
}

inline View Build(std::shared_ptr<UI> ui, bool dark, int w, int h,
                  const std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>& make) {
  View v;
  v.ui = std::move(ui);
  v.p = TvPal(dark);
  v.host = std::make_unique<QWidget>();
  v.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  v.host->setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, controls::Q(v.p.paper));
  v.host->setPalette(qp);
  v.host->setFixedSize(w, h);
  kit::Build(v.host.get(), [&] { v.w = make(*v.ui, v.p, v.host.get()); });
  if (v.w) v.w->setGeometry(0, 0, w, h);
  v.host->show();
  // Focus lands only in the active window.
  QApplication::setActiveWindow(v.host.get());
  testing::Settle();
  return v;
}

// The settings tab as the shell shows it: its body inside the page "tv-settings".
inline QWidget* SettingsPage(UI& ui, const theme::Pal& p, QWidget* parent) {
  UI* u = &ui;
  theme::Pal pc = p;
  return tvPage(parent, "tv-settings", [u, pc](QWidget* panel, QVBoxLayout* column) {
    tvAddReaching(column, tvSettings(*u, pc, panel));
    column->addStretch(1);
  });
}

inline void Click(const View& v, const std::string& name) {
  auto* b = v.find<QAbstractButton>(name);
  ASSERT_TRUE(b) << name;
  b->click();
  testing::Settle();
}

inline std::string TextOf(const View& v, const std::string& row, const std::string& part) {
  auto* r = v.find(row);
  if (!r) return "<no " + row + ">";
  auto* t = r->findChild<controls::Text*>(QString::fromStdString(part));
  return t ? t->text().toStdString() : "<no " + part + ">";
}

}  // namespace zorel::ui::tvtest
