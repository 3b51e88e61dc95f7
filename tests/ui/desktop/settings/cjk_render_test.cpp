// The settings pages in Chinese and Japanese, light and dark, with long names of the user's
// own (this computer, a nearby device, LAN logins, the WebDAV user): nothing is cut short and
// every name is shown or elided on one line.
#include <gtest/gtest.h>

#include "fixture.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/nearby.h"

namespace zorel::ui::setwin {
namespace {

TEST(SettingsRenderCJK, LongNamesInChineseAndJapanese) {
  const std::string machine = "研发部三楼会议室的共享工作站（备用）　テスト用の長い名前";
  const std::string device = "客厅里那台装着 Zorel 的电视机・リビングのテレビ";
  for (std::string lang : {"zh", "ja"})
    for (bool dark : {false, true}) {
      fx::Store store;
      auto ui = fx::MakeUI(store.actions(), lang, dark, [&](app::Snapshot& s) {
        s.Settings->AllowLan = true;
        s.Settings->Authentication = {"张三丰的平板电脑:pw1", "やまだ・たろう:pw2"};
        s.Settings->Nearby.Name = machine;
        s.Settings->Interface = "以太网适配器-有线连接-二号";
      });
      NearOf(*ui).searched = true;
      nearby::Device d;
      d.ID = "0123456789abcdef";
      d.Name = device;
      d.Kind = "tv";
      d.Addr = "192.168.1.20:7911";
      NearOf(*ui).found.Set(Found{{d}});
      StateOf(*ui).fields["webdav-user"] = "数据备份专用账号＠公司内部网盘服务";
      for (const char* id : {"nearby", "inbound", "backup", "core", "general"}) {
        StateOf(*ui).section.Set(id);
        auto host = fx::Pane(*ui);
        std::string tag = std::string(id) + "-" + lang + (dark ? "-dark" : "-light");
        EXPECT_TRUE(testing::CutShort(host.get()).isEmpty()) << tag << " " << testing::CutShort(host.get()).join(", ").toStdString();
        if (std::string(id) == "nearby") {
          EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(device))) << tag;
        }
        if (std::string(id) == "inbound") {
          EXPECT_TRUE(testing::Shows(host.get(), QString::fromUtf8("张三丰的平板电脑:••••"))) << tag;
        }
        testing::Keep(testing::Grab(host.get(), 760, 660), "settings-cjk-" + tag);
      }
    }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::setwin
