// The compact "Modes and takeover" cell, as the board builds it in each of its forms, drawn
// from snapshots: the entries in use joined with " + ", and who the proxy is shared with where
// the form has room for it.
#include <gtest/gtest.h>

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/takeover/card.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;

// Puts one cell through every pairing of a snapshot case, a form and the light or dark palette,
// then checks its words, visibility, placement and font size. Taken makes the snapshot, FixtureUI
// turns it into a UI, and the cell is built into a host box that is rendered at the form's size.
// The order counts: the language is set before the cell is built, and the render comes before
// visibility and positions are read, since a child of an unshown host isn't visible in Qt and has
// no final geometry.
app::Snapshot Taken(bool on, bool sys, bool tun, bool gateway, bool lan) {
  app::Snapshot s;
  s.Takeover.On = on;
  s.Takeover.System.Wanted = sys;
  s.Takeover.Tun.Wanted = tun;
  s.Takeover.Gateway = Json{{"wanted", gateway}};
  s.Takeover.Lan = lan;
  return s;
}

TEST(TakeoverCompactCell, EachFormShowsTheEntriesAndWhereThereIsRoomTheSharing) {
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string lang;
    std::string body, sub;
  };
  // Both "off" cases still want the system proxy, yet expect "Not taken over": wanted entries are
  // named only while takeover is on. Sharing doesn't depend on that, so "off-shared" still names
  // the LAN. A gateway counts twice, as an entry and as someone shared with.
  std::vector<Case> cases = {
      {"off", Taken(false, true, false, false, false), "en", "Not taken over", ""},
      {"off-shared", Taken(false, true, false, false, true), "en", "Not taken over", "Shared with LAN"},
      {"sys-gateway", Taken(true, true, false, true, false), "en", "System proxy + Gateway", "Shared with Gateway"},
      {"all-zh", Taken(true, true, true, true, true), "zh", "系统代理 + TUN + 网关", "共享给 局域网 · 网关"},
  };
  struct Form {
    std::string name;
    int w, h;
  };
  for (const auto& c : cases) {
    // The name picks the cell's layout; the width and height only size the render.
    for (const Form& f : {Form{"mini", 220, 100}, Form{"strip", 420, 100}, Form{"column", 220, 180}, Form{"wide", 420, 180}}) {
      for (bool dark : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " " + f.name + (dark ? " dark" : " light"));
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
        l->addWidget(TakeoverCompactCell(*ui, host.get(), p, f.name));
        Settle();
        auto img = RenderWidget(host.get(), f.w, f.h);
        Keep(img, std::string("takeover-compact-") + c.name + "-" + f.name + (dark ? "-dark" : "-light"));
        // Either language's heading is accepted, so it is the body text that ties the cell to the
        // case's language.
        EXPECT_TRUE(ui::testing::Shows(host.get(), "Modes and takeover") || ui::testing::Shows(host.get(), "模式与接管"));
        auto* body = host->findChild<controls::Text*>("takeover-entries");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->text().toStdString(), c.body);
        auto* sub = host->findChild<controls::Text*>("sub");
        // Mini must not create the sharing text at all, while the other forms create it and hide
        // it when there is nothing to say.
        if (f.name == "mini") {
          EXPECT_EQ(sub, nullptr);
        } else {
          ASSERT_NE(sub, nullptr);
          EXPECT_EQ(sub->isVisible(), !c.sub.empty());
          if (!c.sub.empty()) { EXPECT_EQ(sub->text().toStdString(), c.sub); }
          // Beside the entries in the strip, under them in the column and wide forms.
          if (sub->isVisible()) {
            // Both corners are mapped to the host because the two texts may sit in different
            // parents. In the strip, entries at x 16 and 100 wide need the sharing at 116 or
            // further right.
            QPoint at = sub->mapTo(host.get(), QPoint(0, 0)), bodyAt = body->mapTo(host.get(), QPoint(0, 0));
            if (f.name == "strip") {
              EXPECT_GT(at.x(), bodyAt.x() + body->width() - 1);
            } else {
              EXPECT_GE(at.y(), bodyAt.y() + body->height());
            }
          }
        }
        // The entries stand larger in the wide form.
        double px = body->font().pixelSize() > 0 ? body->font().pixelSize() : body->font().pointSizeF();
        // A cell of the opposite size is built for comparison: column against wide, and wide
        // against the rest. It is never rendered, as only its font is read.
        auto other = std::make_unique<controls::Box>();
        other->column()->addWidget(TakeoverCompactCell(*ui, other.get(), p, f.name == "wide" ? "column" : "wide"));
        auto* otherBody = other->findChild<controls::Text*>("takeover-entries");
        ASSERT_NE(otherBody, nullptr);
        // pixelSize() is -1 for a font set in points, so the point size is the fallback for both
        // cells.
        double otherPx = otherBody->font().pixelSize() > 0 ? otherBody->font().pixelSize() : otherBody->font().pointSizeF();
        if (f.name == "wide") {
          EXPECT_GT(px, otherPx);
        } else {
          EXPECT_LT(px, otherPx);
        }
      }
    }
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
