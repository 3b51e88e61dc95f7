// A window's receiving state on a UI without a controller, receivers on 127.0.0.1, and what a
// test needs around it: a shown host, OK on a control, and the sockets this process listens on.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "i18n/i18n.h"
#include "ui/support/render.h"
#include "ui/tv/receiving/recv.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui {

// OK on the remote: Return on the focused control.
inline void Ok(QAbstractButton* b) {
  ASSERT_TRUE(b);
  b->setFocus(Qt::OtherFocusReason);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(b, &press);
}

// "address:port" of every TCP socket of this process that listens (IPv4).
inline std::set<std::string> ListeningHere() {
  std::set<std::string> inodes;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      char target[256] = {0};
      std::string path = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string t(target, size_t(n));
      if (t.starts_with("socket:[")) inodes.insert(t.substr(8, t.size() - 9));
    }
    ::closedir(d);
  }
  std::set<std::string> out;
  std::ifstream f("/proc/self/net/tcp");
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, q, tr, retr, uid, timeout, inode;
    in >> sl >> local >> remote >> st >> q >> tr >> retr >> uid >> timeout >> inode;
    if (st != "0A" || !inodes.count(inode)) continue;
    unsigned a = std::stoul(local.substr(0, 8), nullptr, 16);
    unsigned port = std::stoul(local.substr(9), nullptr, 16);
    out.insert(std::to_string(a & 255) + "." + std::to_string((a >> 8) & 255) + "." + std::to_string((a >> 16) & 255) +
               "." + std::to_string(a >> 24) + ":" + std::to_string(port));
  }
  return out;
}

class TvRecvFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    tvSetNative();
    tvRecvInstall();
    // One UI for the whole binary: the receiving state is kept per UI for the process's life.
    static std::shared_ptr<UI> shared = FixtureUI(app::Snapshot{}, RenderOptions{});
    ui = shared;
    app::Snapshot snap;
    settings::Settings set = settings::Defaults();
    set.Language = "en";
    set.SkinStill = true;
    snap.Settings = set;
    ui->setSnapshot(snap);
    ui->winW.Set(1280);
    tvLanLookup() = [] { return std::string("127.0.0.1"); };
    QWidget probe;
    pal = LookPal(*ui, &probe);
  }
  void TearDown() override {
    tvRecv& t = tv(*ui);
    t.open.Set(false);
    testing::Settle();
    t.drop();
    t.settings = t.inlined = t.starting = t.noNet = false;
    t.failed.clear();
    tvLanLookup() = [] { return std::string("127.0.0.1"); };
    testing::Settle();
  }
  std::unique_ptr<QWidget> Host(int w = 1280, int h = 720) {
    auto host = std::make_unique<QWidget>();
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = new QVBoxLayout(host.get());
    l->setContentsMargins(0, 0, 0, 0);
    host->resize(w, h);
    host->show();
    return host;
  }
  std::shared_ptr<UI> ui;
  Pal pal;
};

}  // namespace zorel::ui
