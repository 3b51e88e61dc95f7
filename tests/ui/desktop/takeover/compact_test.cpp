// The compact "Modes and takeover" cell in each of its views, drawn from snapshots: the
// entries in use joined with " + ", and who the proxy is shared with where there is room.
#include <gtest/gtest.h>

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/takeover/compact.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;

app::Snapshot Taken(bool on, bool sys, bool tun, bool gateway, bool lan) {
  app::Snapshot s;
  s.Takeover.On = on;
  s.Takeover.System.Wanted = sys;
  s.Takeover.Tun.Wanted = tun;
  s.Takeover.Gateway = Json{{"wanted", gateway}};
  s.Takeover.Lan = lan;
  return s;
}

TEST(TakeoverCompact, EachViewShowsTheEntriesAndWhereThereIsRoomTheSharing) {
  EXPECT_EQ(compactViewFor(200, 100), "mini");
  EXPECT_EQ(compactViewFor(400, 100), "strip");
  EXPECT_EQ(compactViewFor(200, 200), "column");
  EXPECT_EQ(compactViewFor(400, 200), "wide");
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string lang;
    std::string body, sub;
  };
  std::vector<Case> cases = {
      {"off", Taken(false, true, false, false, false), "en", "Not taken over", ""},
      {"sys-gateway", Taken(true, true, false, true, false), "en", "System proxy + Gateway", "Shared with Gateway"},
      {"all-zh", Taken(true, true, true, true, true), "zh", "系统代理 + TUN + 网关", "共享给 局域网 · 网关"},
  };
  struct View {
    int w, h;
  };
  for (const auto& c : cases) {
    for (View v : {View{220, 100}, View{420, 100}, View{220, 180}, View{420, 180}}) {
      for (bool dark : {false, true}) {
        std::string view = compactViewFor(v.w, v.h);
        SCOPED_TRACE(std::string(c.name) + " " + view + (dark ? " dark" : " light"));
        RenderOptions o;
        o.dark = dark;
        o.lang = c.lang;
        i18n::Set(c.lang);
        auto ui = FixtureUI(c.s, o);
        theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
        auto host = std::make_unique<controls::Box>();
        host->look.fill = controls::Fixed(p.card);
        host->follow();
        auto* l = host->column();
        l->addWidget(TakeoverCompact(*ui, host.get(), p, view));
        Settle();
        auto img = RenderWidget(host.get(), v.w, v.h);
        Keep(img, std::string("takeover-compact-") + c.name + "-" + view + (dark ? "-dark" : "-light"));
        auto* body = host->findChild<controls::Text*>("takeover-entries");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->text().toStdString(), c.body);
        auto* sub = host->findChild<controls::Text*>("takeover-shared");
        if (view == "mini") {
          EXPECT_EQ(sub, nullptr);
        } else {
          ASSERT_NE(sub, nullptr);
          EXPECT_EQ(sub->isVisible(), !c.sub.empty());
          if (!c.sub.empty()) { EXPECT_EQ(sub->text().toStdString(), c.sub); }
        }
      }
    }
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
