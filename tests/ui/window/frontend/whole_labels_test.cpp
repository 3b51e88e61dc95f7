// At the window's default size the home page and the first-run setup have room for their
// labels: in every language and appearance, none of them is drawn cut short with "…" unless
// its control holds it whole for the pointer and the screen reader.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>

#include <functional>
#include <memory>
#include <string>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

app::Snapshot Load(const char* name) {
  QFile f(QString(ZOREL_SOURCE_DIR) + "/tests/ui/window/fixtures/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// Four developer tools found and none of them on the proxy: the takeover cell's widest line.
app::Snapshot WithTools(app::Snapshot s) {
  for (const char* id : {"git", "npm", "pip", "cargo"}) {
    devtools::Tool t;
    t.ID = id;
    s.Tools.push_back(t);
  }
  return s;
}

// Whether the whole of a text cut short is still there to read: in its own tooltip, or in the
// tooltip or accessible name of the control it stands in (the way status, the tools summary,
// the hint button and the mode segments keep one line and are cut short where narrow).
bool HeldWhole(controls::Text* t) {
  QString whole = t->text();
  QWidget* at = t;
  for (int up = 0; at && up < 3; up++, at = at->parentWidget())
    if (at->toolTip().contains(whole) || at->accessibleName().contains(whole)) return true;
  return false;
}

// The texts under w drawn cut short and not held whole elsewhere, each as
// "objectName “text” width < needed".
QStringList Cut(QWidget* w) {
  QStringList out;
  // Text has no meta object of its own: findChildren would hand back every widget.
  for (auto* child : w->findChildren<QWidget*>()) {
    auto* t = dynamic_cast<controls::Text*>(child);
    if (!t || !t->isVisibleTo(w) || !t->elided()) continue;
    if (HeldWhole(t)) continue;
    QFontMetricsF fm(t->font());
    out << QString("%1 “%2” %3 < %4")
               .arg(t->objectName(), t->text())
               .arg(t->width())
               .arg(std::ceil(fm.horizontalAdvance(t->text())));
  }
  return out;
}

struct Screen {
  const char* name;
  std::function<app::Snapshot()> snapshot;
  std::function<void(UI&)> open;
  int width = 1060, height = 760;
};

TEST(WholeLabels, NoneIsCutAtTheDefaultSize) {
  kit::SetStill(true);
  const Screen screens[] = {
      {"home", [] { return WithTools(Load("ok.json")); }, [](UI&) {}},
      {"home-off", [] {
         auto s = WithTools(Load("ok.json"));
         s.Takeover.On = false;
         return s;
       },
       [](UI&) {}},
      {"home-no-provider", [] { return Load("empty.json"); }, [](UI&) {}},
      // The board's takeover cell with its developer rows unfolded.
      {"home-dev", [] { return WithTools(Load("ok.json")); }, [](UI& ui) { ui.home.devOpen.Set(true); }},
      {"setup", [] { return Load("empty.json"); }, [](UI& ui) { ui.setup.on.Set(true); }},
      {"setup-second", [] {
         auto s = Load("ok.json");
         s.Takeover.On = false;
         return s;
       },
       [](UI& ui) {
         ui.prov.offer.Set("p1");
         ui.setup.on.Set(true);
       }},
      // The setup's narrow form, a window narrower than it is wide enough for the picture.
      {"setup-narrow", [] { return Load("empty.json"); }, [](UI& ui) { ui.setup.on.Set(true); }, 800, 760},
      {"setup-narrow-second", [] {
         auto s = Load("ok.json");
         s.Takeover.On = false;
         return s;
       },
       [](UI& ui) {
         ui.prov.offer.Set("p1");
         ui.setup.on.Set(true);
       },
       800, 760},
      {"setup-phone", [] { return Load("empty.json"); }, [](UI& ui) { ui.setup.on.Set(true); }, 420, 760},
  };
  for (const char* lang : {"zh", "zh-Hant", "en", "ja"})
    for (bool dark : {false, true})
      for (const auto& sc : screens) {
        SCOPED_TRACE(std::string(sc.name) + " " + lang + (dark ? " dark" : " light"));
        i18n::Set(lang);
        RenderOptions o;
        o.dark = dark;
        o.lang = lang;
        o.width = sc.width;
        o.height = sc.height;
        auto ui = FixtureUI(sc.snapshot(), o);
        sc.open(*ui);
        std::unique_ptr<QWidget> host;
        QImage img = RenderWindow(ui, o, &host);
        QStringList cut = Cut(host.get()) + testing::CutShort(host.get());
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        if (std::string(lang) == "en" || std::string(lang) == "ja")
          testing::Keep(img, std::string("whole-labels-") + sc.name + "-" + lang + (dark ? "-dark" : "-light"));
      }
  kit::SetStill(false);
}

}  // namespace
}  // namespace zorel::ui
