// Receiving on a controller that drives the stand-in core: OK on the providers' send row opens
// the receive page, a phone (curl from 127.0.0.1) posts a node link to the shown address, the
// provider appears, the page closes and the focus goes back to the row. The phone's pages are
// kept as HTML beside the renders.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/app.h"
#include "base/format.h"
#include "core/manager.h"
#include "skin/builtin.h"
#include "testing/testing.h"
#include "ui/window/frontend/actions.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/skins.h"
#include "recv_fixture.h"

namespace zorel::ui {
namespace {

using testing::Settle;
using testing::WaitUntil;

// curl's output (the body, or with code the status) for a request from 127.0.0.1.
std::string Curl(const std::vector<std::string>& args) {
  std::string cmd = "curl --interface 127.0.0.1 -s --max-time 30";
  for (const auto& a : args) {
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " " + q + "'";
  }
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

void KeepHtml(const std::string& name, const std::string& html) {
  std::filesystem::create_directories(ZOREL_RENDER_DIR);
  std::ofstream(std::string(ZOREL_RENDER_DIR) + "/" + name + ".html") << html;
}

TEST(TvRecvApp, APhoneSendsANodeLinkFromTheProvidersSendRow) {
  i18n::Set("en");
  tvSetNative();
  tvRecvInstall();
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core("KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"));
  zorel::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorel-test-bus");
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  std::string data = tmp / "data";
  zorel::testing::WriteFile(data + "/settings.json", Sprintf(R"({"language":"en","mixedPort":%d})", *port));
  auto made = app::App::newApp(app::AppDeps{.dataDir = data, .resourcesDir = data + "/res"});
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<app::App> a = std::move(*made);
  ASSERT_TRUE(a->applyConfig());

  skin::LoadSkins();
  auto ui = UI::newUI(ActionsOf(a.get(), [] {}, [] {}));
  ui->setSnapshot(a->snapshot());
  ui->winW.Set(1280);
  tvLanLookup() = [] { return std::string("127.0.0.1"); };
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(host.get());
  Pal p = LookPal(*ui, host.get());
  controls::Button* row = nullptr;
  kit::Build(host.get(), [&] {
    // Where Qt's own focus chain would land after the page goes, were the focus not given back.
    auto* decoy = tvRow(*ui, host.get(), "tv-prov:decoy", p, "Decoy");
    l->addWidget(decoy);
    row = tvRow(*ui, host.get(), "tv-prov-add", p, TvT("从手机发送链接", "Send a link from a phone"));
    UI* u = ui.get();
    QObject::connect(row, &QAbstractButton::clicked, [u] { tvOpenFrom(*u, "tv-prov-add", false); });
    l->addWidget(row);
    l->addWidget(tvFrame(*ui, p, host.get()));
  });
  host->resize(1280, 720);
  host->show();
  Settle();

  Ok(row);
  Settle();
  tvRecv& t = tv(*ui);
  ASSERT_TRUE(t.open.Peek());
  std::string url = t.url();
  ASSERT_FALSE(url.empty()) << t.statusText();
  ASSERT_TRUE(host->findChild<QWidget*>("tv-recv"));
  EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(url)));

  std::string form = Curl({url});
  EXPECT_NE(form.find("name=\"link\""), std::string::npos);
  KeepHtml("tv-recv-phone-link-en", form);
  i18n::Set("zh");
  KeepHtml("tv-recv-phone-link-zh", Curl({url}));
  i18n::Set("en");
  Settle();
  EXPECT_TRUE(testing::Shows(host.get(), "Only the device at 127.0.0.1 can send here"));

  auto sent = std::async(std::launch::async, [url] {
    return Curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-urlencode", "link=trojan://pw@203.0.113.7:443#phone-node", url});
  });
  ASSERT_TRUE(WaitUntil([&] { return !t.open.Peek(); }, std::chrono::seconds(40))) << t.statusText();
  EXPECT_EQ(sent.get(), "200");
  Settle();
  auto snap = a->snapshot();
  ASSERT_EQ(snap.Providers.size(), 1u);
  EXPECT_EQ(host->findChild<QWidget*>("tv-recv"), nullptr);
  EXPECT_FALSE(t.r);
  // The focus goes back to the row.
  EXPECT_TRUE(WaitUntil([&] { return host->focusWidget() == row; }));

  // The settings page a phone gets, in both languages.
  tvOpen(*ui, true);
  std::string surl = t.url();
  ASSERT_FALSE(surl.empty());
  std::string page = Curl({surl});
  EXPECT_NE(page.find("<details"), std::string::npos);
  KeepHtml("tv-recv-phone-settings-en", page);
  i18n::Set("zh");
  KeepHtml("tv-recv-phone-settings-zh", Curl({surl}));
  i18n::Set("en");

  // Quitting stops the receiver.
  auto r = t.r;
  a->shutdown();
  EXPECT_FALSE(r->state().running);
  t.open.Set(false);
  Settle();
  host.reset();
  Settle();
}

}  // namespace
}  // namespace zorel::ui
