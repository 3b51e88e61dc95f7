// A program that watches a developer skin folder, lets its application object go, then saves
// the folder again, and says how many reloads came after the application was gone.
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/log.h"
#include "skin/registry.h"
#include "ui/base/skin/skins.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string dir = argv[1], json = argv[2];
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ZOREL_SKIN_DEV", dir.c_str(), 1);
  std::atomic<bool> gone{false};
  std::atomic<int> before{0}, after{0};
  zorel::SetLogSink([&](std::string_view l) {
    if (l.find(": loaded ") == std::string_view::npos) return;
    (gone ? after : before)++;
  });
  {
    int n = 1;
    QApplication app(n, argv);
    zorel::ui::skin::LoadSkins();
    zorel::ui::skin::StartSkinDev();
    // The watcher's first load comes in the background.
    for (int i = 0; i < 500 && before == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gone = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(dir + "/skin.json", std::ios::trunc) << json;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  std::printf("before %d after %d\n", before.load(), after.load());
  std::fflush(stdout);
  zorel::SetLogSink(nullptr);
  return 0;
}
