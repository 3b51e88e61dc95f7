// The window's speed and memory at the scale users have: its resident memory with a
// 10,000-node snapshot, and the time from a new snapshot to the painted frame (targets: at
// most 80 MB and 16 ms). Printed with the 1,000-node figures and their ratios, so growth shows.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/kit/qt.h"
#include "ui/window/render.h"

namespace {

double RssMB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

zorel::app::Snapshot Snapshot(int nodes) {
  zorel::app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = true;
  for (int p = 0; p < 20; ++p) {
    zorel::app::ProviderView v;
    v.ID = "p" + std::to_string(p);
    v.Name = "Provider " + std::to_string(p);
    v.Enabled = true;
    v.Nodes = nodes / 20;
    s.Providers.push_back(v);
  }
  for (int i = 0; i < nodes; ++i) {
    zorel::app::NodeView n;
    n.Name = "Node " + std::to_string(i) + "\u200b‹p" + std::to_string(i % 20);
    n.Display = "Node " + std::to_string(i);
    n.Provider = "p" + std::to_string(i % 20);
    n.Delay = 50 + i % 400;
    n.History = {n.Delay, n.Delay + 3};
    s.Nodes.push_back(n);
  }
  for (int r = 0; r < 12; ++r) {
    zorel::app::RouteView v;
    v.ID = r == 0 ? "default" : "g" + std::to_string(r);
    v.Name = "Route " + std::to_string(r);
    v.Node = s.Nodes[r % nodes].Name;
    s.Routes.push_back(v);
  }
  return s;
}

struct Result {
  double rss = 0, frameMs = 0, sameMs = 0;
};

Result Measure(int nodes) {
  zorel::ui::RenderOptions o;
  auto snap = Snapshot(nodes);
  auto ui = zorel::ui::FixtureUI(snap, o);
  std::unique_ptr<QWidget> host;
  zorel::ui::RenderWindow(ui, o, &host);
  QImage frame(o.width, o.height, QImage::Format_ARGB32_Premultiplied);
  Result r;
  r.rss = RssMB();
  const int rounds = 30;
  std::vector<double> changed, same;
  for (int k = 0; k < rounds; ++k) {
    auto next = snap;
    next.Settings = ui->snap.Peek()->Settings;
    next.Nodes[k % nodes].Delay += 1 + k;  // a test result changed
    if (k % 5 == 0) next.State = k % 10 == 0 ? "degraded" : "ok";
    QElapsedTimer t;
    t.start();
    ui->snap.Set(next);
    zorel::ui::kit::Flush();
    QApplication::processEvents();
    host->render(&frame);
    changed.push_back(t.nsecsElapsed() / 1e6);
    // The same content again: nothing the window shows moved.
    QElapsedTimer t2;
    t2.start();
    ui->snap.Set(next);
    zorel::ui::kit::Flush();
    QApplication::processEvents();
    same.push_back(t2.nsecsElapsed() / 1e6);
  }
  std::sort(changed.begin(), changed.end());
  std::sort(same.begin(), same.end());
  r.frameMs = changed[changed.size() / 2];
  r.sameMs = same[same.size() / 2];
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  Result small = Measure(1000);
  Result big = Measure(10000);
  std::printf("window, 1,000 nodes:  RSS %.1f MB, snapshot to painted frame %.2f ms (median), unchanged snapshot %.3f ms\n",
              small.rss, small.frameMs, small.sameMs);
  std::printf("window, 10,000 nodes: RSS %.1f MB, snapshot to painted frame %.2f ms (median), unchanged snapshot %.3f ms\n",
              big.rss, big.frameMs, big.sameMs);
  std::printf("growth 1,000 -> 10,000 nodes: RSS x%.2f, frame time x%.2f\n", big.rss / std::max(small.rss, 0.1),
              big.frameMs / std::max(small.frameMs, 0.001));
  std::printf("targets: RSS <= 80 MB: %s; frame <= 16 ms: %s\n", big.rss <= 80 ? "met" : "MISSED", big.frameMs <= 16 ? "met" : "MISSED");
  return 0;
}
