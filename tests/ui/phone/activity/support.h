// Fixtures of the narrow activity page's tests: a UI over the window fixture with polled
// connections, log lines and LAN devices, and a host to build views in.
#pragma once

#include <QFile>
#include <QPalette>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "i18n/i18n.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/state.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

namespace zorel::ui::acttest {

using activity::Conn;
using activity::Conns;
using activity::Logs;

// Builds the snapshot from ok.json and, unless devices is false, overwrites its device list and
// gateway record. With false, both stay as the JSON file gives them.
inline app::Snapshot Fixture(bool devices = true) {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  f.open(QIODevice::ReadOnly);
  app::Snapshot s = SnapshotFromJson(Json::parse(f.readAll().toStdString()));
  if (devices) {
    // The three entries differ on purpose: a long Chinese name, online with traffic counts; a
    // right-to-left name, offline and bound by hand to g1; and a bypassed device with neither ip
    // nor name, so a view must find something else to show for it.
    s.Devices = Json::array(
        {{{"ip", "192.168.1.20"}, {"mac", "aa:bb:cc:00:00:01"}, {"name", "客厅的电视机（索尼 75 寸）"}, {"via", "auto"},
          {"online", true}, {"conns", 3}, {"down", 52000000}, {"up", 1200000}},
         {{"ip", "192.168.1.21"}, {"mac", "aa:bb:cc:00:00:02"}, {"name", "\u05d8\u05dc\u05e4\u05d5\u05df \u05e9\u05dc \u05d3\u05e0\u05d4"},
          {"via", "manual"}, {"online", false}, {"route", "g1"}, {"routeName", "AI"}},
         {{"ip", ""}, {"mac", "aa:bb:cc:00:00:03"}, {"name", ""}, {"via", "auto"}, {"online", true}, {"bypass", true}}});
    s.Takeover.Gateway = Json{{"wanted", true}};
  }
  return s;
}

// The id doubles as the last octet of the IP, so it has to be a small number in text form. Totals
// follow from the rate: 800 gives Down 32000 and Up 2400, and a rate of 0 gives no traffic at all.
// The products are computed in int, which limits rate to about 53 million.
inline Conn Make(const std::string& id, const std::string& status, const std::string& app, const std::string& host,
                 int rate, const std::string& route = "g1", const std::string& node = "HK 01") {
  Conn c;
  c.c.ID = id;
  c.c.Status = status;
  c.c.App = app;
  c.c.Host = host;
  c.c.IP = "10.0.0." + id;
  c.c.Port = 443;
  c.c.Network = "tcp";
  c.c.Rule = "DomainSuffix";
  c.c.Payload = "example.com";
  c.c.DownRate = rate;
  c.c.Down = rate * 40;
  c.c.Up = rate * 3;
  c.c.Start = std::chrono::system_clock::now() - std::chrono::seconds(75);
  // Every status but "active" gets an end, so closed, failed and blocked connections all lasted 5
  // seconds and ended 70 seconds ago.
  if (status != "active") c.c.End = c.c.Start + std::chrono::seconds(5);
  if (status == "failed") c.c.Error = "dial tcp 10.0.0.9:443: i/o timeout";
  c.Route = route;
  c.Node = node;
  return c;
}

inline Conns Sample() {
  Conns c = {Make("1", "active", "curl", "api.github.com", 120000),
             Make("2", "active", "微信开发者工具（测试版）长长的名字", "超长的中文域名例子.很长的二级域名.中国", 800),
             Make("3", "closed", "firefox", "mozilla.org", 0), Make("4", "failed", "git", "gitlab.com", 0),
             Make("5", "blocked", "tracker", "ads.example.net", 0, "direct", ""),
             Make("6", "active", "\u05d3\u05e4\u05d3\u05e4\u05df", "\u05d0\u05ea\u05e8.\u05d9\u05e9\u05e8\u05d0\u05dc", 50),
             Make("7", "active", "tv", "", 0, "direct", "")};
  // Index 6 is the "tv" connection. Its source equals the first device's ip in Fixture, which ties
  // the two together, so entries added to the list must go after it.
  c[6].c.Source = "192.168.1.20";
  c[6].c.Host.clear();
  return c;
}

// All lines share one time, so only the ascending ids tell their order.
inline Logs SampleLogs() {
  SysTime t = std::chrono::system_clock::now();
  return {{1, t, "info", "[TCP] 127.0.0.1:50000 --> api.github.com:443 match DomainSuffix using HK 01"},
          {2, t, "warning", "[UDP] dns fallback slow"},
          {3, t, "error", "[TCP] dial gitlab.com:443 failed: i/o timeout"},
          {4, t, "debug", "[DNS] cache hit example.com"},
          {5, t, "fatal", "[TOOLONGKIND] 超长的中文日志行：内核无法连接到上游服务器，正在重试第三次，请检查网络设置和代理节点是否可用"},
          {6, t, "info", "\u05e9\u05d2\u05d9\u05d0\u05d4 [x] right-to-left text mixed with a long English tail that wraps"}};
}

// Members are destroyed in reverse order, so the host and its child widgets go while ui still
// holds the UI. The bare pointer w is not deleted by View.
struct View {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* w = nullptr;
  theme::Pal p;
};

// The language is set both process-wide and in the options, before the UI is built.
inline std::shared_ptr<UI> MakeUI(bool dark = false, const std::string& lang = "en", int w = 390, int h = 844,
                                  const app::Snapshot& s = Fixture()) {
  i18n::Set(lang);
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  o.width = w;
  o.height = h;
  return FixtureUI(s, o);
}

// The palette comes from the dark argument and not from the UI, so pass the same value as to
// MakeUI. A make that returns null is allowed and leaves w null.
inline View Build(std::shared_ptr<UI> ui, bool dark, int w, int h,
                  const std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>& make) {
  View v;
  v.ui = std::move(ui);
  v.p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
  v.host = std::make_unique<QWidget>();
  // Lets show() run the real show and layout work without a window appearing on the screen.
  v.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  v.host->setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, controls::Q(v.p.paper));
  v.host->setPalette(qp);
  v.host->setFixedSize(w, h);
  kit::Build(v.host.get(), [&] { v.w = make(*v.ui, v.p, v.host.get()); });
  // Sized before show(), so the view is first shown at its final geometry.
  if (v.w) v.w->setGeometry(0, 0, w, h);
  v.host->show();
  testing::Settle();
  return v;
}

}  // namespace zorel::ui::acttest
