// The TV window drawn headless: a fixture UI at 1280 × 720 with the TV flag on and the shell
// plugged in, and what the tests look for in it.
#pragma once

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ui/support/render.h"
#include "ui/tv/shell/shell.h"
#include "ui/window/render.h"

namespace zorel::ui::tvtest {

inline app::Snapshot Fixture(const char* name = "ok.json") {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// The TV program as its module sets itself up (the tests' binary has no loader to do it).
inline void TvOn() {
  tvSetNative();
  tvInstall();
}

struct TvWindow {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QImage img;

  template <class W = QWidget>
  W* find(const std::string& key) const {
    return host->findChild<W*>(QString::fromStdString(key));
  }
  QImage draw() const { return RenderWidget(host.get(), img.width(), img.height()); }
};

inline TvWindow OpenTv(RenderOptions o = {}, const std::string& page = "home", bool large = false,
                       const char* fixture = "ok.json") {
  TvOn();
  if (o.width == 1060 && o.height == 760) {
    o.width = 1280;
    o.height = 720;
  }
  app::Snapshot s = Fixture(fixture);
  if (large) {
    settings::Settings set = s.Settings ? *s.Settings : settings::Defaults();
    set.LargeText = true;
    s.Settings = set;
  }
  TvWindow w;
  w.ui = FixtureUI(s, o);
  // Shells are kept by their UI's address for the UI's life: a later UI must not reuse the
  // address of an earlier one, so every UI of the run stays.
  static std::vector<std::shared_ptr<UI>> kept;
  kept.push_back(w.ui);
  w.ui->page.Set(page);
  w.img = RenderWindow(w.ui, o, &w.host);
  return w;
}

}  // namespace zorel::ui::tvtest
