// The skin's dress in the live window: the christmas skin's adornments over the title bar's
// tab track, the state pill and pills, and the machine skin's bracket pick mark on the chosen
// tab and segment; skins without them add nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>

#include "ui/base/controls/dress.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

std::shared_ptr<theme::Pal> PalOf(const std::string& id, bool dark) {
  skin::LoadSkins();
  for (const auto& s : theme::Skins())
    if (s.id == id) return dark && s.dark ? s.dark : s.light ? s.light : s.dark;
  return nullptr;
}

QWidget* Named(QWidget* root, const char* name) { return root->findChild<QWidget*>(name); }

TEST(SkinDress, TheChristmasSkinAdornsTheTitleBarAndPills) {
  struct {
    const char* skin;
    bool adorned;
  } cases[] = {{"christmas", true}, {"paper", false}, {"machine", false}};
  for (const auto& c : cases) {
    app::Snapshot snap;
    RenderOptions o;
    o.skin = c.skin;
    o.dark = true;
    auto ui = FixtureUI(snap, o);
    std::unique_ptr<QWidget> host;
    QImage img = RenderWindow(ui, o, &host);
    testing::Keep(img, std::string("dress-window-") + c.skin);
    for (const char* target : {"adorn-tab-track", "adorn-status-pill"}) {
      QWidget* a = Named(host.get(), target);
      EXPECT_EQ(a != nullptr, c.adorned) << c.skin << " " << target;
      if (a) EXPECT_TRUE(a->isVisible()) << target;
    }
    // The adornment covers its control and reaches the pack's room above it.
    if (c.adorned) {
      QWidget* track = Named(host.get(), "tabs");
      QWidget* a = Named(host.get(), "adorn-tab-track");
      ASSERT_TRUE(track && a);
      EXPECT_EQ(a->geometry().bottom(), track->geometry().bottom());
      EXPECT_EQ(a->geometry().top(), track->geometry().top() - 8);
    }
    // Pills: plain ones get the round-button adornment, primary ones the ribbon besides.
    auto pal = PalOf(c.skin, true);
    ASSERT_TRUE(pal) << c.skin;
    QWidget box;
    auto* l = new QVBoxLayout(&box);
    l->addWidget(controls::PillBtn(&box, *pal, "Send", false));
    l->addWidget(controls::PillBtn(&box, *pal, "Accept", true));
    EXPECT_EQ(int(box.findChildren<QWidget*>("adorn-round-button").size()), c.adorned ? 2 : 0) << c.skin;
    EXPECT_EQ(int(box.findChildren<QWidget*>("adorn-primary-button").size()), c.adorned ? 1 : 0) << c.skin;
  }
}

TEST(SkinDress, AnAdornmentFollowsItsControlAndEndsWithIt) {
  auto pal = PalOf("christmas", true);
  ASSERT_TRUE(pal);
  QWidget a, b;
  auto* pill = controls::PillBtn(&a, *pal, "Send", false);
  ASSERT_EQ(a.findChildren<QWidget*>("adorn-round-button").size(), 1);
  pill->setParent(&b);
  EXPECT_EQ(a.findChildren<QWidget*>("adorn-round-button").size(), 0);
  EXPECT_EQ(b.findChildren<QWidget*>("adorn-round-button").size(), 1);
  delete pill;
  testing::Settle();
  EXPECT_EQ(b.findChildren<QWidget*>("adorn-round-button").size(), 0);
}

// The colour of the bracket's corner at the top left of w, in its window's image.
QRgb CornerOf(QWidget* host, const QImage& img, QWidget* w) {
  QPoint at = w->mapTo(host, QPoint(1, 1));
  return img.pixel(at);
}

TEST(SkinDress, TheMachineSkinMarksTheChosenTabAndSegmentWithBrackets) {
  for (const char* skinId : {"machine", "paper"}) {
    app::Snapshot snap;
    RenderOptions o;
    o.skin = skinId;
    o.dark = true;
    auto ui = FixtureUI(snap, o);
    std::unique_ptr<QWidget> host;
    QImage img = RenderWindow(ui, o, &host);
    testing::Keep(img, std::string("dress-pick-") + skinId);
    auto pal = PalOf(skinId, true);
    ASSERT_TRUE(pal);
    QColor line(pal->accLine().r, pal->accLine().g, pal->accLine().b);
    QWidget* chosen = Named(host.get(), "tab-home");
    QWidget* other = Named(host.get(), "tab-activity");
    ASSERT_TRUE(chosen && other);
    bool bracket = std::string(skinId) == "machine";
    EXPECT_EQ(QColor(CornerOf(host.get(), img, chosen)) == line, bracket) << skinId;
    EXPECT_NE(QColor(CornerOf(host.get(), img, other)), line) << skinId;

    kit::Signal<std::string> mode{"rule"};
    QWidget box;
    auto* seg = controls::Segmented(&box, *pal, &mode, {{"rule", "Rule"}, {"global", "Global"}});
    seg->move(10, 10);
    QImage shot = RenderWidget(&box, 300, 60);
    auto segs = seg->findChildren<controls::Button*>();
    ASSERT_EQ(segs.size(), 2);
    EXPECT_EQ(QColor(CornerOf(&box, shot, segs[0])) == line, bracket) << skinId;
    EXPECT_NE(QColor(CornerOf(&box, shot, segs[1])), line) << skinId;
    mode.Set("global");
    testing::Settle();
    shot = RenderWidget(&box, 300, 60);
    EXPECT_NE(QColor(CornerOf(&box, shot, segs[0])), line) << skinId;
    EXPECT_EQ(QColor(CornerOf(&box, shot, segs[1])) == line, bracket) << skinId;
  }
}

}  // namespace
}  // namespace zorel::ui
