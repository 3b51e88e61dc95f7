#include "ui/desktop/home/hero.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QApplication>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/page.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace hero_view_test {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::Texts;
using ui::testing::WaitUntil;

struct StillOn {
  StillOn() { kit::SetStill(true); }
  ~StillOn() { kit::SetStill(false); }
};

app::NodeView Node(const std::string& display, int64_t delay, std::optional<app::Place> place) {
  app::NodeView n;
  n.Name = display + "\u200b‹p1";
  n.Display = display;
  n.Provider = "p1";
  n.Type = "vless";
  n.Delay = delay;
  n.Tested = true;
  n.History = {120, 95, 0, 88, 84, 130, 97, 84, 92, delay};
  n.Where.edit().Place = place;
  n.Where.edit().Source = place ? "probe" : "locating";
  n.Where.edit().IP = "203.0.113.9";
  n.Where.edit().ASN = 64500;
  n.Where.edit().Org = "ExampleNet";
  return n;
}

// Taken over in rule mode; the hero's default exit is a long CJK-named node in Tokyo.
app::Snapshot Snap() {
  app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  app::Place tokyo{"JP", "东京", "🇯🇵", 35.68, 139.69}, fra{"DE", "法兰克福", "🇩🇪", 50.11, 8.68};
  s.Nodes = {Node("东京 01 · 很长很长的节点名字 Premium IPLC", 84, tokyo), Node("<b>x</b> Frankfurt 02", 230, fra),
             Node("טל אביב 03", 0, std::nullopt)};
  auto route = [](std::string id, std::string name, std::string node, double share) {
    app::RouteView r;
    r.ID = id;
    r.Name = name;
    r.Node = node;
    r.Share = share;
    return r;
  };
  s.Routes = {route("g1", "AI 助手", s.Nodes[1].Name, 0.2), route("g2", "Streaming", s.Nodes[2].Name, 0.1),
              route("default", "Default", s.Nodes[0].Name, 0.7)};
  s.Routes[2].Auto = true;
  s.Exit = app::Exit{s.Nodes[0].Name, s.Nodes[0].Where};
  s.Providers = {{"p1", "我的机场 · My very long subscription name that keeps going"}};
  s.RuleCount = 12;
  return s;
}

struct View {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* w = nullptr;
};

View Build(const app::Snapshot& s, bool dark, const std::string& lang, int w, int h,
           const std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>& make, const std::string& skin = "paper",
           const std::function<void(theme::Pal&)>& dress = nullptr) {
  i18n::Set(lang);
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  o.width = w;
  o.height = h;
  o.skin = skin;
  View v;
  v.ui = FixtureUI(s, o);
  theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
  if (dress) dress(p);
  v.host = std::make_unique<QWidget>();
  v.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  v.host->resize(w, h);
  v.host->setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, controls::Q(p.paper));
  v.host->setPalette(qp);
  v.host->setFixedSize(w, h);
  kit::Build(v.host.get(), [&] { v.w = make(*v.ui, p, v.host.get()); });
  v.w->setGeometry(0, 0, w, h);
  v.host->show();
  Settle();
  return v;
}

TEST(HeroView, NormalFaceShowsTheExitByHeight) {
  StillOn still;
  struct Case {
    int h;
    bool delayRow, buttons, exitIP, sentence;
  };
  for (bool dark : {false, true}) {
    for (const std::string lang : {"en", "zh"}) {
      for (const Case& c : std::vector<Case>{{180, false, false, false, false},
                                             {260, true, true, false, true},
                                             {450, true, true, true, true}}) {
        View v = Build(Snap(), dark, lang, 420, c.h, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
          return HeroNormal(ui, p, parent, 420, static_cast<float>(c.h));
        });
        std::string name = "hero-normal-" + std::to_string(c.h) + (dark ? "-dark-" : "-light-") + lang;
        Keep(RenderWidget(v.host.get(), 420, c.h), name);
        EXPECT_TRUE(Shows(v.w, "东京 01 · 很长很长的节点名字 Premium IPLC")) << name;
        EXPECT_EQ(v.w->findChild<QWidget*>("hero-node-btns") != nullptr &&
                      !v.w->findChild<QWidget*>("hero-node-btns")->findChildren<QAbstractButton*>().isEmpty(),
                  c.buttons)
            << name;
        EXPECT_EQ(v.w->findChild<QWidget*>("exit-ip") != nullptr, c.exitIP) << name;
        EXPECT_EQ(v.w->findChild<QWidget*>("share-sentence") != nullptr, c.sentence) << name;
        EXPECT_EQ(v.w->findChild<QWidget*>("delay") != nullptr, c.delayRow) << name;
        if (lang == "en") {
          EXPECT_TRUE(Shows(v.w, "Taking over ·")) << name;
          if (c.buttons) { EXPECT_TRUE(Shows(v.w, "Change node")) << name; }
        }
        // The exit's buttons name the group they act on, apart from the mode cards' words.
        if (c.buttons) { EXPECT_NE(v.w->findChild<QAbstractButton*>("direct"), nullptr) << name; }
        if (auto* direct = v.w->findChild<QAbstractButton*>("direct")) {
          EXPECT_FALSE(direct->accessibleDescription().isEmpty()) << name;
        }
      }
    }
  }
}

// The mode cards are named by their titles on the accessibility bus; the hero's "Direct"
// button names the group it acts on, so the two still read as two controls.
TEST(HeroView, ModeCardsAreNamedByTheirTitles) {
  StillOn still;
  View v = Build(Snap(), false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  auto* button = v.w->findChild<QAbstractButton*>("direct");
  ASSERT_NE(button, nullptr);
  QWidget host;
  auto* cards = ModeCardsView(*v.ui, theme::WindowPal(*theme::Palette(false), nullptr, false), &host, false);
  for (auto [mode, name] : {std::pair{"rule", "Rule"}, {"global", "Global"}, {"direct", "Direct"}}) {
    auto* card = cards->findChild<QAbstractButton*>(mode);
    ASSERT_NE(card, nullptr) << mode;
    EXPECT_EQ(card->accessibleName().toStdString(), name);
  }
  EXPECT_EQ(button->accessibleName().toStdString(), "Send Default direct");
}

// A mode card's description wraps to as many lines as it takes: in narrow cards with large
// text the longer ones run past four lines, whole.
TEST(HeroView, ModeCardDescriptionsWrapWhole) {
  StillOn still;
  View v = Build(Snap(), false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  p.largeText = true;
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  QWidget* cards = nullptr;
  kit::Build(&host, [&] { cards = ModeCardsView(*v.ui, p, &host, false); });
  l->addWidget(cards);
  l->addStretch(1);
  QImage img = ui::testing::Grab(&host, 420, 420);
  Keep(img, "hero-mode-cards-narrow-large");
  int longest = 0;
  for (const char* mode : {"rule", "global", "direct"}) {
    SCOPED_TRACE(mode);
    auto* card = cards->findChild<QAbstractButton*>(mode);
    ASSERT_NE(card, nullptr);
    controls::Text* desc = nullptr;
    for (auto* w : card->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text().size() > 30) desc = t;
    ASSERT_NE(desc, nullptr);
    int lines = static_cast<int>(std::lround(desc->height() / QFontMetricsF(desc->font()).lineSpacing()));
    longest = std::max(longest, lines);
    EXPECT_GE(desc->height(), desc->heightForWidth(desc->width())) << "shown whole";
  }
  EXPECT_GT(longest, 4);
  EXPECT_TRUE(ui::testing::CutShort(cards).isEmpty()) << ui::testing::CutShort(cards).join(", ").toStdString();
}

// In the phone form the cards stand one under another, each as high as its description needs
// at the card's width, with normal and with large text.
TEST(HeroView, PhoneModeCardsAreAsHighAsTheirDescriptions) {
  StillOn still;
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large text" : "normal text");
    View v = Build(
        Snap(), false, "en", 390, 900,
        [&](UI& ui, const theme::Pal& p, QWidget* parent) {
          ui.winW.Set(390);
          return HeroExpandedPhone(ui, p, parent, 390);
        },
        "paper", [large](theme::Pal& p) { p.largeText = large; });
    Keep(RenderWidget(v.host.get(), 390, 900), std::string("hero-phone-mode-cards-") + (large ? "large" : "normal"));
    auto* cards = v.w->findChild<QWidget*>("mode-cards");
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(ui::testing::CutShort(cards).isEmpty()) << ui::testing::CutShort(cards).join(", ").toStdString();
    for (const char* mode : {"rule", "global", "direct"}) {
      auto* card = cards->findChild<QAbstractButton*>(mode);
      ASSERT_NE(card, nullptr) << mode;
      EXPECT_GE(card->height(), card->heightForWidth(card->width())) << mode;
    }
  }
}

// The lock line under the exit follows each snapshot: the locked groups, the lock's own words,
// its error colour, and nothing once the lock is gone.
TEST(HeroView, TheLockLineFollowsTheSnapshot) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Takeover.Lock = app::Entry{};
  s.Routes[0].Locked = true;
  View v = Build(s, false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto text = [&]() -> controls::Text* { return v.w->findChild<controls::Text*>("lock-text"); };
  ASSERT_NE(text(), nullptr);
  EXPECT_EQ(text()->text().toStdString(), "Exit lock · refusing via the system proxy: AI 助手");
  struct Step {
    std::function<void(app::Snapshot&)> change;
    std::string want;  // empty: no line
    bool err;
  } steps[] = {
      {[](app::Snapshot& x) { x.Routes[1].Locked = true; }, "Exit lock · refusing via the system proxy: AI 助手, Streaming", false},
      {[](app::Snapshot& x) {
         x.Takeover.Lock->Detail = "held by policy";
         x.Takeover.Lock->Status = "error";
       },
       "held by policy", true},
      {[](app::Snapshot& x) { x.Takeover.Lock.reset(); }, "", false},
  };
  for (const auto& st : steps) {
    st.change(s);
    v.ui->snap.Set(s);
    Settle();
    if (st.want.empty()) {
      EXPECT_EQ(text(), nullptr);
      continue;
    }
    ASSERT_NE(text(), nullptr) << st.want;
    EXPECT_EQ(text()->text().toStdString(), st.want);
    EXPECT_EQ(text()->color(), st.err ? p.signal : p.ink2) << st.want;
  }
}

TEST(HeroView, OutsideNamesShowAsTheyAre) {
  StillOn still;
  settings::Settings set = settings::Defaults();
  set.HeroRoute = "g1";
  app::Snapshot s = Snap();
  s.Settings = set;
  View v = Build(s, false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  Keep(RenderWidget(v.host.get(), 420, 450), "hero-normal-markup-name");
  EXPECT_TRUE(Shows(v.w, "<b>x</b> Frankfurt 02"));
  EXPECT_TRUE(Shows(v.w, "AI 助手 traffic leaves through here, about 20%."));
}

TEST(HeroView, TakeoverOffAndNoProviders) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Takeover.On = false;
  s.Nodes.clear();
  View v = Build(s, false, "en", 420, 300, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 300);
  });
  Keep(RenderWidget(v.host.get(), 420, 300), "hero-normal-off");
  EXPECT_TRUE(Shows(v.w, "Not taken over"));
  EXPECT_TRUE(Shows(v.w, "Apps go online directly"));
  EXPECT_TRUE(Shows(v.w, "Add provider"));
  EXPECT_TRUE(Shows(v.w, "Add a provider's subscription and its nodes show up in the groups ›"));
}

TEST(HeroView, CompactForms) {
  StillOn still;
  struct Case {
    std::string size;
    int w, h;
    bool summary, extras;
  };
  for (bool dark : {false, true}) {
    for (const Case& c : std::vector<Case>{{"mini", 200, 100, false, false},
                                           {"strip", 420, 100, true, false},
                                           {"column", 200, 300, true, true},
                                           {"wide", 420, 300, true, true}}) {
      View v = Build(Snap(), dark, "en", c.w, c.h, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
        return HeroCompact(ui, p, parent, c.size);
      });
      std::string name = "hero-compact-" + c.size + (dark ? "-dark" : "-light");
      Keep(RenderWidget(v.host.get(), c.w, c.h), name);
      EXPECT_TRUE(Shows(v.w, "东京 01 · 很长很长的节点名字 Premium IPLC")) << name;
      EXPECT_EQ(v.w->findChild<QWidget*>("summary") != nullptr, c.summary) << name;
      // The exit takes the row's width: it is what the cell is for.
      QWidget* exit = v.w->findChild<QWidget*>("exit");
      ASSERT_TRUE(exit) << name;
      EXPECT_GT(exit->width(), c.w / 3) << name;
      EXPECT_EQ(v.w->findChild<QWidget*>("takeover") != nullptr, c.size != "mini") << name;
      if (c.extras) { EXPECT_TRUE(Shows(v.w, "Auto-pick fastest")) << name; }
    }
  }
}

// The provider and strategy lines stand where the frame's extras column puts them: the
// frame's gap between its rows (5) and the column's top margin (8) below the summary, with no
// margin of their own on top.
TEST(HeroView, TheCompactExtrasStandEightBelowTheSummary) {
  StillOn still;
  for (const std::string size : {"column", "wide"}) {
    SCOPED_TRACE(size);
    int w = size == "column" ? 200 : 420;
    View v = Build(Snap(), false, "en", w, 300, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      return HeroCompact(ui, p, parent, size);
    });
    QWidget* summary = nullptr;
    for (auto* x : v.w->findChildren<QWidget*>("summary"))
      if (x->isVisibleTo(v.w)) summary = x;
    controls::Text* from = nullptr;
    for (auto* x : v.w->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(x); t && t->text().startsWith("From ") && t->isVisibleTo(v.w)) from = t;
    ASSERT_TRUE(summary && from);
    int below = summary->mapTo(v.w, QPoint(0, summary->height())).y();
    EXPECT_EQ(from->mapTo(v.w, QPoint(0, 0)).y() - below, 5 + 8);
  }
}

// In the strip the summary stands on the exit text's baseline, and in every form the exit's
// flag badge stands on it too (its bottom edge on the baseline), whatever their sizes.
TEST(HeroView, TheCompactExitsFlagAndSummaryStandOnItsBaseline) {
  StillOn still;
  for (const std::string size : {"strip", "wide", "column"}) {
    SCOPED_TRACE(size);
    int w = size == "column" ? 200 : 420, h = size == "strip" ? 100 : 300;
    View v = Build(Snap(), false, "en", w, h, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      return HeroCompact(ui, p, parent, size);
    });
    auto baseline = [&](QWidget* t) {
      QFontMetricsF fm(t->font());
      QRect box = t->contentsRect();
      return t->mapTo(v.w, QPoint(0, 0)).y() + box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    };
    auto* text = v.w->findChild<QWidget*>("exit-text");
    auto* flag = v.w->findChild<QWidget*>("exit-flag");
    ASSERT_TRUE(text && flag);
    EXPECT_NEAR(flag->mapTo(v.w, QPoint(0, flag->height())).y(), baseline(text), 1.0) << "the badge's bottom";
    if (size == "strip") {
      QWidget* sub = nullptr;
      for (auto* x : v.w->findChildren<QWidget*>("summary"))
        if (x->isVisibleTo(v.w)) sub = x;
      ASSERT_NE(sub, nullptr);
      EXPECT_NEAR(baseline(sub), baseline(text), 1.0);
      Keep(RenderWidget(v.host.get(), w, h), "hero-compact-strip-baseline");
    }
  }
}

// The head's text buttons read as links in the deck line: 12.5 px, weight 600, ink and
// underlined, kept whole.
TEST(HeroView, TheHeadsAddProviderLinkIsUnderlined) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Nodes.clear();
  s.Exit = {};
  for (auto& r : s.Routes) r.Node.clear();
  View v = Build(s, false, "en", 1062, 690, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroExpanded(ui, p, parent, 1062);
  });
  auto* link = v.w->findChild<QAbstractButton*>("add-provider");
  ASSERT_NE(link, nullptr);
  auto* word = link->findChild<controls::Text*>();
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->text().toStdString(), "Add provider →");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  EXPECT_DOUBLE_EQ(controls::FontPx(word->font()), controls::FontPx(controls::MakeFont(p, {12.5, 600})));
  EXPECT_EQ(word->font().weight(), QFont::DemiBold);
  EXPECT_TRUE(word->font().underline());
  EXPECT_EQ(word->color(), p.ink);
  EXPECT_GE(link->width(), QFontMetrics(word->font()).horizontalAdvance(word->text())) << "whole, not cut";
  // It follows its sentence, 8 px after it, not at the line's far end.
  auto* message = v.w->findChild<QWidget*>("deck-message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(link->mapTo(v.w, QPoint()).x(), message->mapTo(v.w, QPoint(message->width(), 0)).x() + 8);
  Keep(RenderWidget(v.host.get(), 1062, 690), "hero-expanded-no-providers");
  // "Use a node" for a group sent direct in rule mode: the same link, 12 px after the share
  // sentence.
  app::Snapshot d = Snap();
  d.Routes[0].Direct = true;
  d.Settings = settings::Defaults();
  d.Settings->HeroRoute = "g1";
  View dv = Build(d, false, "en", 1062, 690, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroExpanded(ui, p, parent, 1062);
  });
  auto* use = dv.w->findChild<QAbstractButton*>("use-node");
  ASSERT_NE(use, nullptr);
  auto* useWord = use->findChild<controls::Text*>();
  ASSERT_NE(useWord, nullptr);
  EXPECT_EQ(useWord->text().toStdString(), "Use a node");
  EXPECT_DOUBLE_EQ(controls::FontPx(useWord->font()), controls::FontPx(word->font()));
  EXPECT_TRUE(useWord->font().underline());
  EXPECT_EQ(useWord->color(), p.ink);
  auto* sentence = dv.w->findChild<QWidget*>("share-word");
  ASSERT_NE(sentence, nullptr);
  int gap = use->mapTo(dv.w, QPoint()).x() - sentence->mapTo(dv.w, QPoint(sentence->width(), 0)).x();
  EXPECT_GE(gap, 12);
  EXPECT_LE(gap, 14);
  Keep(RenderWidget(dv.host.get(), 1062, 690), "hero-expanded-use-node");
}

TEST(HeroView, ModeIconsStayOnTheirSquare) {
  for (const std::string mode : {"rule", "global", "direct"}) {
    QRectF r = modeIconPath(mode).boundingRect();
    EXPECT_FALSE(r.isEmpty()) << mode;
    EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(r)) << mode << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
  EXPECT_TRUE(modeIconPath("tun").isEmpty());
}

TEST(HeroView, ExpandedHeadWithModeCards) {
  StillOn still;
  for (bool dark : {false, true}) {
    for (const std::string lang : {"en", "zh"}) {
      View v = Build(Snap(), dark, lang, 1062, 690, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
        return HeroExpanded(ui, p, parent, 1062);
      });
      Keep(RenderWidget(v.host.get(), 1062, 690), std::string("hero-expanded-") + (dark ? "dark-" : "light-") + lang);
      if (lang == "en") {
        EXPECT_TRUE(Shows(v.w, "Rule"));
        EXPECT_TRUE(Shows(v.w, "Global"));
        EXPECT_TRUE(Shows(v.w, "Current"));
        EXPECT_TRUE(Shows(v.w, "about 70% of today's traffic"));
      }
    }
  }
  // A click on the head folds the open cell; the close button too.
  View v = Build(Snap(), false, "en", 1062, 690, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroExpanded(ui, p, parent, 1062);
  });
  // Each card leads with its mode's icon: the current mode's in ink, the others in mute.
  theme::Pal pal = theme::WindowPal(*theme::Palette(false), nullptr, false);
  for (const std::string mode : {"rule", "global", "direct"}) {
    auto* icon = v.w->findChild<QWidget*>(QString::fromStdString("modeicon-" + mode));
    ASSERT_NE(icon, nullptr) << mode;
    EXPECT_EQ(icon->size(), QSize(17, 17)) << mode;
    QImage img(icon->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    icon->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y).alpha() > strongest.alpha()) strongest = img.pixelColor(x, y);
    ASSERT_GT(strongest.alpha(), 200) << mode;
    QColor want = controls::Q(mode == v.ui->snap.Peek()->Mode ? pal.ink : pal.mute);
    EXPECT_NEAR(strongest.red(), want.red(), 3) << mode;
    EXPECT_NEAR(strongest.blue(), want.blue(), 3) << mode;
  }
  v.ui->home.x.Set("hero");
  static_cast<QAbstractButton*>(v.w->findChild<QWidget*>("hero-head"))->click();
  Settle();
  EXPECT_EQ(v.ui->home.x.Peek(), "");
}

// A controller stand-in for mode changes: like the real one it puts the busy key "mode" on the
// snapshot when a change begins, and every answer waits until the test lets it go. The snapshot
// without the key is the test's to send: it comes after the answer, as the controller's does.
struct HeldModes {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  bool released = false;
  Status set(UI* ui, const std::string& m) {
    kit::Post([ui] { ui->snap.Update([](app::Snapshot& s) { s.Pending.push_back("mode"); }); });
    std::unique_lock lock(mu);
    calls.push_back(m);
    cv.wait(lock, [&] { return released; });
    return {};
  }
  void releaseAll() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  }
  size_t count() {
    std::lock_guard lock(mu);
    return calls.size();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
};

View ModeCardsHero(const std::shared_ptr<HeldModes>& held) {
  View v = Build(Snap(), false, "en", 1062, 690, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroExpanded(ui, p, parent, 1062);
  });
  auto acts = std::make_shared<Actions>();
  UI* u = v.ui.get();
  acts->setMode = [held, u](const std::string& m) { return held->set(u, m); };
  v.ui->app = acts;
  return v;
}

QAbstractButton* ModeCard(QWidget* w, const std::string& mode) {
  auto* cards = w->findChild<QWidget*>("mode-cards");
  return cards ? cards->findChild<QAbstractButton*>(QString::fromStdString(mode)) : nullptr;
}

// Global, then Direct before the snapshot without the busy key came: Direct is asked for too,
// and the cards end on it.
TEST(HeroView, AModeAskedWhileAChangeIsPendingIsSent) {
  StillOn still;
  auto held = std::make_shared<HeldModes>();
  View v = ModeCardsHero(held);
  ASSERT_NE(ModeCard(v.w, "global"), nullptr);
  ModeCard(v.w, "global")->click();
  ASSERT_TRUE(WaitUntil([&] { return held->count() == 1 && v.ui->snap.Peek()->Pending.size() == 1; }));
  ModeCard(v.w, "direct")->click();
  // The first answer comes back while the snapshot still lists the key.
  held->releaseAll();
  EXPECT_TRUE(WaitUntil([&] { return held->count() == 2; })) << "the second choice was dropped";
  Settle();
  EXPECT_EQ(held->seen(), (std::vector<std::string>{"global", "direct"}));
  v.ui->snap.Update([&](app::Snapshot& s) {
    s.Mode = held->seen().back();
    s.Pending.clear();
  });
  Settle();
  EXPECT_TRUE(Shows(ModeCard(v.w, "direct"), "Current"));
  EXPECT_FALSE(Shows(ModeCard(v.w, "global"), "Current"));
}

// What a click asks for while Rule is the snapshot's mode: a card that is not current starts a
// change at once, whatever is pending; the current card starts nothing, pending or not.
TEST(HeroView, ModeCardClicksStartAChangeAtOnce) {
  StillOn still;
  struct Case {
    std::string name;
    std::vector<std::string> clicks;
    std::vector<std::string> want;  // the changes the controller sees, in order
  };
  const std::vector<Case> cases = {
      {"two cards", {"global", "direct"}, {"global", "direct"}},
      {"the same card twice", {"global", "global"}, {"global", "global"}},
      {"three cards", {"global", "direct", "global"}, {"global", "direct", "global"}},
      {"the current card while a change is pending", {"global", "rule"}, {"global"}},
      {"the current card", {"rule"}, {}},
  };
  for (const auto& c : cases) {
    auto held = std::make_shared<HeldModes>();
    View v = ModeCardsHero(held);
    size_t asked = 0;
    for (const auto& m : c.clicks) {
      ASSERT_NE(ModeCard(v.w, m), nullptr) << c.name << ": " << m;
      ModeCard(v.w, m)->click();
      if (m != "rule") {
        ++asked;
        EXPECT_TRUE(WaitUntil([&] { return held->count() == asked; })) << c.name << ": " << m << " never started";
      }
      Settle();
    }
    EXPECT_EQ(v.ui->pending("mode"), !c.want.empty()) << c.name;
    held->releaseAll();
    Settle();
    EXPECT_EQ(held->seen(), c.want) << c.name;
  }
}

// The hint button under the hero is one line: where the hero is narrower than its sentence it
// is cut with "…", and its tooltip and name keep it whole.
TEST(HeroView, TheHintButtonIsOneLineCutShort) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Takeover.On = false;
  s.Nodes.clear();
  for (int width : {420, 900}) {
    SCOPED_TRACE(width);
    View v = Build(s, false, "en", width, 300, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      return HeroNormal(ui, p, parent, width, 300);
    });
    Keep(RenderWidget(v.host.get(), width, 300), "hero-hint-" + std::to_string(width));
    auto* b = v.w->findChild<QAbstractButton*>("add-provider-hint");
    ASSERT_NE(b, nullptr);
    auto* t = b->findChild<controls::Text*>();
    ASSERT_NE(t, nullptr);
    const std::string whole = "Add a provider's subscription and its nodes show up in the groups ›";
    EXPECT_EQ(b->accessibleName().toStdString(), whole);
    EXPECT_EQ(b->toolTip().toStdString(), whole);
    EXPECT_LE(t->height(), std::ceil(QFontMetricsF(t->font()).lineSpacing()) + 2) << "one line";
    EXPECT_EQ(t->elided(), width == 420);
    EXPECT_LE(b->mapTo(v.w, QPoint(b->width(), 0)).x(), v.w->width());
  }
}

// The pick block is drawn in the accent the user chose, the exit's text on it in the accent's
// text colour, also while the window is not the active one.
TEST(HeroView, ThePickBlockKeepsTheAccentInAnInactiveWindow) {
  StillOn still;
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    theme::Pal drawn;
    View v = Build(
        Snap(), false, "en", 420, 450,
        [&](UI& ui, const theme::Pal& p, QWidget* parent) {
          drawn = p;
          return HeroNormal(ui, p, parent, 420, 450);
        },
        "paper",
        [&](theme::Pal& p) {
          p.pick = "block";
          p.active = [active] { return active; };
        });
    QImage img = RenderWidget(v.host.get(), 420, 450);
    Keep(img, std::string("hero-pick-block-") + (active ? "active" : "inactive"));
    auto* block = v.w->findChild<QWidget*>("pick-block");
    ASSERT_NE(block, nullptr);
    QPoint at = block->mapTo(v.host.get(), QPoint(3, block->height() / 2));
    QColor got = img.pixelColor(at * img.devicePixelRatio());
    QColor want = controls::Q(drawn.accent);
    EXPECT_NEAR(got.red(), want.red(), 3);
    EXPECT_NEAR(got.green(), want.green(), 3);
    EXPECT_NEAR(got.blue(), want.blue(), 3);
    auto* text = block->findChild<controls::Text*>("exit-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->color(), drawn.onAccent);
  }
}

TEST(HeroView, PickStylesAndConsoleLooks) {
  StillOn still;
  for (const std::string pick : {"bracket", "block"}) {
    for (bool dark : {false, true}) {
      View v = Build(
          Snap(), dark, "en", 420, 450,
          [&](UI& ui, const theme::Pal& p, QWidget* parent) { return HeroNormal(ui, p, parent, 420, 450); }, "paper",
          [&](theme::Pal& p) { p.pick = pick; });
      Keep(RenderWidget(v.host.get(), 420, 450), "hero-pick-" + pick + (dark ? "-dark" : "-light"));
      EXPECT_NE(v.w->findChild<QWidget*>("pick-block"), nullptr) << pick;
    }
  }
  // On a console skin a failed test is a failure tag.
  app::Snapshot s = Snap();
  s.Nodes[0].Delay = 0;
  s.Nodes[0].History.edit().back() = 0;
  View v = Build(
      s, true, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) { return HeroNormal(ui, p, parent, 420, 450); },
      "paper", [](theme::Pal& p) { p.console = true; });
  Keep(RenderWidget(v.host.get(), 420, 450), "hero-console-timeout");
  EXPECT_EQ(v.w->findChild<QWidget*>("delay"), nullptr);
  EXPECT_TRUE(Shows(v.w, "Timeout"));
}

// A pick block's padding reaches out past the exit's place: with any pick style the exit's
// text starts where an unpicked exit's does, in the board's block and in the head, and the
// lines under it stay where they are.
TEST(HeroView, PickStylesKeepTheExitTextInPlace) {
  StillOn still;
  struct Face {
    std::string name;
    int w, h;
    std::function<QWidget*(UI&, const theme::Pal&, QWidget*)> make;
  };
  std::vector<Face> faces = {
      {"normal", 420, 450, [](UI& ui, const theme::Pal& p, QWidget* parent) { return HeroNormal(ui, p, parent, 420, 450); }},
      {"head", 1062, 690, [](UI& ui, const theme::Pal& p, QWidget* parent) { return HeroExpanded(ui, p, parent, 1062); }},
  };
  for (bool shortName : {false, true}) {
    app::Snapshot s = Snap();
    if (shortName) s.Nodes[0].Display = "Tokyo 01";
    for (const Face& f : faces) {
      std::optional<QPoint> text0;
      std::optional<int> deck0;
      for (const std::string pick : {"", "bracket", "block"}) {
        std::string name = f.name + (pick.empty() ? "-none" : "-" + pick) + (shortName ? "-short" : "-long");
        View v = Build(s, false, "en", f.w, f.h, f.make, "paper", [&](theme::Pal& p) { p.pick = pick; });
        auto* text = v.w->findChild<QWidget*>("exit-text");
        auto* deck = v.w->findChild<QWidget*>("hero-deck");
        ASSERT_NE(text, nullptr) << name;
        ASSERT_NE(deck, nullptr) << name;
        EXPECT_EQ(v.w->findChild<QWidget*>("pick-block") != nullptr, !pick.empty()) << name;
        QPoint at = text->mapTo(v.w, QPoint(0, 0));
        int deckY = deck->mapTo(v.w, QPoint(0, 0)).y();
        if (pick == "block" && f.name == "head") Keep(RenderWidget(v.host.get(), f.w, f.h), "hero-head-pick-block");
        if (!text0) {
          text0 = at;
          deck0 = deckY;
          continue;
        }
        EXPECT_EQ(at.x(), text0->x()) << name;
        // With a short name the size is the same for every style, so the whole exit is.
        if (shortName) {
          EXPECT_EQ(at.y(), text0->y()) << name;
          EXPECT_EQ(deckY, *deck0) << name;
        }
      }
    }
  }
}

// The board's delay figure and its "ms" share one baseline.
TEST(HeroView, TheDelayAndItsUnitShareABaseline) {
  StillOn still;
  for (int h : {260, 450}) {
    View v = Build(Snap(), false, "en", 420, h, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      return HeroNormal(ui, p, parent, 420, static_cast<float>(h));
    });
    auto* fig = v.w->findChild<QWidget*>("delay");
    auto* unit = v.w->findChild<QWidget*>("delay-unit");
    ASSERT_NE(fig, nullptr) << h;
    ASSERT_NE(unit, nullptr) << h;
    auto baseline = [&](QWidget* t) {
      QFontMetricsF fm(t->font());
      QRect box = t->contentsRect();
      return t->mapTo(v.w, QPoint(0, 0)).y() + box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    };
    EXPECT_NEAR(baseline(fig), baseline(unit), 1.0) << h;
    EXPECT_GT(controls::FontPx(fig->font()), controls::FontPx(unit->font())) << h;
  }
}

// The group button reaches 2 px to each side and 1 px up and down past its place: the state
// line's words stand as they would without it.
TEST(HeroView, TheGroupButtonReachesPastItsPlace) {
  StillOn still;
  View v = Build(Snap(), false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  QAbstractButton* b = nullptr;
  for (auto* x : v.w->findChildren<QAbstractButton*>())
    if (x->objectName() == "hero-route") b = x;
  ASSERT_NE(b, nullptr);
  auto* state = v.w->findChild<QWidget*>("hero-state");
  ASSERT_NE(state, nullptr);
  QWidget* region = b->parentWidget();
  QLayout* row = state->layout();
  ASSERT_NE(row, nullptr);
  QRect cell;
  for (int i = 0; i < row->count(); ++i)
    if (row->itemAt(i)->widget() == region) cell = row->itemAt(i)->geometry();
  ASSERT_TRUE(cell.isValid());
  EXPECT_EQ(region->geometry(), cell.marginsAdded(QMargins(2, 1, 2, 1)));
  // The lead ends 5 before the button's place, the button's fill 3 after it.
  QWidget* lead = row->itemAt(0)->widget();
  EXPECT_EQ(cell.left() - (lead->geometry().right() + 1), 5);
  EXPECT_EQ(region->x() - (lead->geometry().right() + 1), 3);
}

// In the bar the landed exit's room is its headline and flag at 16 px, whatever the head's
// exit slot; the switch is the phone's 51 x 31; without a morph the exit stands in the row.
TEST(HeroView, TheBarReservesTheLandedExit) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Nodes[0].Display = "Frankfurt 02";
  View v = Build(s, false, "en", 390, 420, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    ui.winW.Set(390);
    return HeroExpandedPhone(ui, p, parent, 390);
  });
  auto* scroll = v.w->findChild<QScrollArea*>("hero-scroll");
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(120);
  Settle();
  auto* room = v.w->findChild<QWidget*>("exit-room");
  auto* rowExit = v.w->findChild<QWidget*>("bar-exit-text");
  auto* fly = v.w->findChild<QWidget*>("hero-bar-exit");
  auto* mode = v.w->findChild<QWidget*>("bar-mode");
  auto* anchor = v.w->findChild<QWidget*>("hero-head-body")->findChild<QWidget*>("hero-exit");
  ASSERT_TRUE(room && rowExit && fly && mode && anchor);
  EXPECT_TRUE(fly->isVisibleTo(v.host.get()));
  EXPECT_FALSE(rowExit->isVisibleTo(v.host.get()));
  Keep(RenderWidget(v.host.get(), 390, 420), "hero-bar-landed");
  // The fallback's exit at 16 px is as wide as the landed one.
  int landed = rowExit->sizeHint().width();
  EXPECT_NEAR(room->width(), landed, 2);
  EXPECT_LT(room->width(), anchor->width() * 16 / anchor->property("exitSize").toDouble() - 20);
  EXPECT_EQ(mode->x(), room->x() + room->width() + 12);
  EXPECT_EQ(room->x(), 26);
  EXPECT_NEAR(fly->width(), room->width(), 2);
  auto* sw = v.w->findChild<QWidget*>("bar-takeover");
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->size(), QSize(51, 31));
  // No exit size known: no flight, the exit at 16 px in the row itself.
  anchor->setProperty("exitSize", 0.0);
  scroll->verticalScrollBar()->setValue(0);
  scroll->verticalScrollBar()->setValue(120);
  Settle();
  EXPECT_FALSE(fly->isVisibleTo(v.host.get()));
  EXPECT_TRUE(rowExit->isVisibleTo(v.host.get()));
  EXPECT_EQ(room->width(), 0);
  auto* t = rowExit->findChild<QWidget*>("exit-text");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->font().pixelSize(), 16);
  EXPECT_TRUE(Shows(rowExit, "Frankfurt 02"));
  Keep(RenderWidget(v.host.get(), 390, 420), "hero-bar-fallback");
}

// The collapse button of the expanded hero reaches 4 px up and 6 px right into the head's
// padding, in the desktop form and in the phone form, 12 px after the head's text.
// The head itself is no button to a screen reader.
TEST(HeroView, TheCollapseButtonReachesIntoTheHeadsCorner) {
  StillOn still;
  for (bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "desktop");
    int w = phone ? 390 : 1062, h = phone ? 700 : 690;
    View v = Build(Snap(), false, "en", w, h, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      if (phone) ui.winW.Set(w);
      return phone ? HeroExpandedPhone(ui, p, parent, w) : HeroExpanded(ui, p, parent, w);
    });
    auto* head = v.w->findChild<QWidget*>("hero-head");
    auto* close = v.w->findChild<QWidget*>("hero-close");
    auto* body = v.w->findChild<QWidget*>("hero-head-body");
    ASSERT_TRUE(head && close && body);
    // The head folds the cell on a click but is no button and has no name: a plain container
    // whose texts are read as they are.
    auto* ai = QAccessible::queryAccessibleInterface(head);
    ASSERT_TRUE(ai);
    EXPECT_EQ(ai->role(), QAccessible::Client);
    EXPECT_TRUE(ai->text(QAccessible::Name).isEmpty());
    EXPECT_GT(ai->childCount(), 0);
    QRect c(close->mapTo(head, QPoint(0, 0)), close->size());
    EXPECT_EQ(c.top(), 18 - 4);
    EXPECT_EQ(c.right() + 1, head->width() - 26 + 6);
    EXPECT_LE(body->mapTo(head, QPoint(body->width(), 0)).x() + 12, c.left() + 0) << "12 px before the button";
    Keep(RenderWidget(v.host.get(), w, 200), std::string("hero-close-") + (phone ? "phone" : "desktop"));
  }
}

// In a bar that runs short (a wide landed exit at large text in a narrow window) the exit's
// room gives way: the mode word keeps its width and the switch and the collapse button stay
// inside the row.
TEST(HeroView, TheBarsExitRoomGivesWayWhenTheRowRunsShort) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Nodes[0].Display = "Frankfurt am Main Hetzner Premium Dedicated 02";
  View v = Build(
      s, false, "en", 360, 420,
      [&](UI& ui, const theme::Pal& p, QWidget* parent) {
        ui.winW.Set(360);
        return HeroExpandedPhone(ui, p, parent, 360);
      },
      "paper", [](theme::Pal& p) { p.largeText = true; });
  auto* scroll = v.w->findChild<QScrollArea*>("hero-scroll");
  auto* anchor = v.w->findChild<QWidget*>("hero-head-body")->findChild<QWidget*>("hero-exit");
  ASSERT_TRUE(scroll && anchor);
  // The exit lands at the size it has in the head: as wide as half the window.
  anchor->setProperty("exitSize", 16.0);
  scroll->verticalScrollBar()->setValue(120);
  Settle();
  auto* row = v.w->findChild<QWidget*>("hero-bar");
  auto* room = v.w->findChild<QWidget*>("exit-room");
  auto* mode = v.w->findChild<QWidget*>("bar-mode");
  auto* sw = v.w->findChild<QWidget*>("bar-takeover");
  auto* close = v.w->findChild<QWidget*>("bar-close");
  ASSERT_TRUE(row && room && mode && sw && close);
  Keep(RenderWidget(v.host.get(), 360, 420), "hero-bar-short");
  ASSERT_GT(room->sizeHint().width(), 0);
  EXPECT_LT(room->width(), room->sizeHint().width()) << "the room gave way";
  EXPECT_GE(mode->width(), mode->sizeHint().width());
  EXPECT_EQ(sw->size(), QSize(51, 31));
  EXPECT_LE(close->geometry().right() + 1, row->width() - 14) << "the collapse button stays in the row";
  EXPECT_GE(close->x(), sw->geometry().right() + 1);
}

TEST(HeroView, PhoneFormFadesTheBarInAsTheHeadScrollsAway) {
  StillOn still;
  for (bool dark : {false, true}) {
    View v = Build(Snap(), dark, "en", 390, 420, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      return HeroExpandedPhone(ui, p, parent, 390);
    });
    auto* scroll = v.w->findChild<QScrollArea*>("hero-scroll");
    ASSERT_NE(scroll, nullptr);
    auto* bar = v.w->findChild<QWidget*>("hero-bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisibleTo(v.host.get()));
    Keep(RenderWidget(v.host.get(), 390, 420), std::string("hero-phone-top-") + (dark ? "dark" : "light"));
    scroll->verticalScrollBar()->setValue(120);
    Settle();
    EXPECT_TRUE(bar->isVisibleTo(v.host.get()));
    EXPECT_TRUE(Shows(bar, "Rule"));
    auto* fly = v.w->findChild<QWidget*>("hero-bar-exit");
    ASSERT_NE(fly, nullptr);
    Keep(RenderWidget(v.host.get(), 390, 420), std::string("hero-phone-scrolled-") + (dark ? "dark" : "light"));
    scroll->verticalScrollBar()->setValue(0);
    Settle();
    EXPECT_FALSE(bar->isVisibleTo(v.host.get()));
  }
}

// The phone form's head reads the state by the phone's rules: with traffic not taken over it
// still names the exit the phone would use, where the desktop's head says it is not taken over.
TEST(HeroView, PhoneHeadFollowsThePhoneRules) {
  StillOn still;
  app::Snapshot s = Snap();
  s.Takeover.On = false;
  View desk = Build(s, false, "en", 1062, 690, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroExpanded(ui, p, parent, 1062);
  });
  auto* deskHead = desk.w->findChild<QWidget*>("hero-head-body");
  ASSERT_NE(deskHead, nullptr);
  EXPECT_FALSE(Shows(deskHead, "东京 01 · 很长很长的节点名字 Premium IPLC"));
  View phone = Build(s, false, "en", 390, 700, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    ui.winW.Set(390);
    return HeroExpandedPhone(ui, p, parent, 390);
  });
  auto* head = phone.w->findChild<QWidget*>("hero-head-body");
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(Shows(head, "东京 01 · 很长很长的节点名字 Premium IPLC")) << Texts(head).join(" / ").toStdString();
  Keep(RenderWidget(phone.host.get(), 390, 700), "hero-phone-head-off");
}

TEST(HeroView, TheGroupMenuStoresTheChoice) {
  StillOn still;
  View v = Build(Snap(), false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  auto pick = [&](const std::string& key) {
    QAbstractButton* menuBtn = nullptr;
    for (auto* b : v.w->findChildren<QAbstractButton*>())
      if (b->objectName() == "hero-route") menuBtn = b;
    if (!menuBtn) return false;
    menuBtn->click();
    Settle();
    QAbstractButton* entry = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      for (auto* b : top->findChildren<QAbstractButton*>())
        if (b->objectName() == QString::fromStdString(key) && b->isVisible()) entry = b;
    if (!entry) return false;
    entry->click();
    Settle();
    return true;
  };
  ASSERT_TRUE(pick("route:g1"));
  EXPECT_EQ(v.ui->shownSettings().HeroRoute, "g1");
  EXPECT_TRUE(Shows(v.w, "<b>x</b> Frankfurt 02"));
  // Choosing "default" stores nothing.
  ASSERT_TRUE(pick("route:default"));
  EXPECT_EQ(v.ui->shownSettings().HeroRoute, "");
}

// The group menu takes the width its entries need, up to 340 px: short group and exit names
// give a narrower menu.
TEST(HeroView, TheGroupMenuIsAtMost340Wide) {
  StillOn still;
  app::Snapshot s = Snap();
  for (auto& n : s.Nodes) n.Display = "Tokyo";
  View v = Build(s, false, "en", 420, 450, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
    return HeroNormal(ui, p, parent, 420, 450);
  });
  QAbstractButton* menuBtn = nullptr;
  for (auto* b : v.w->findChildren<QAbstractButton*>())
    if (b->objectName() == "hero-route") menuBtn = b;
  ASSERT_NE(menuBtn, nullptr);
  menuBtn->click();
  Settle();
  QWidget* menu = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "pop-menu" && top->isVisible()) menu = top;
  ASSERT_NE(menu, nullptr);
  QWidget* panel = menu->layout()->itemAt(0)->widget();
  ASSERT_NE(panel, nullptr);
  EXPECT_LT(panel->width(), 340);
  EXPECT_GE(panel->width(), panel->sizeHint().width()) << "its entries keep their one line";
  menu->close();
  Settle();
}

TEST(HeroView, TheBoardMountsTheHeroFaces) {
  StillOn still;
  i18n::Set("en");
  app::Snapshot s = Snap();
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  auto ui = FixtureUI(s, o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  RegisterHero();
  std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1062, 690);
  page->show();
  Settle();
  Keep(RenderWidget(page.get(), 1062, 690), "hero-board");
  auto* cell = page->findChild<QWidget*>("cell-hero");
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(cell->findChild<QWidget*>("hero-normal"), nullptr);
  EXPECT_TRUE(Shows(cell, "Change node"));
  // "Change node" opens the expanded hero.
  QAbstractButton* change = nullptr;
  for (auto* b : cell->findChildren<QAbstractButton*>())
    if (b->objectName() == "change") change = b;
  ASSERT_NE(change, nullptr);
  change->click();
  Settle();
  EXPECT_EQ(ui->home.x.Peek(), "hero");
  EXPECT_NE(cell->findChild<QWidget*>("hero-expanded"), nullptr);
  Keep(RenderWidget(page.get(), 1062, 690), "hero-board-expanded");
  // Another cell open: the hero folds to a compact face.
  ui->home.x.Set("traffic");
  Settle();
  bool compact = false;
  for (auto* w : cell->findChildren<QWidget*>())
    if (w->objectName().startsWith("hero-compact-")) compact = true;
  EXPECT_TRUE(compact);
}


// The mode cards' background and border move to their new colours over 150 ms, easing out,
// when the current mode changes and when the pointer comes onto a card; they never snap.
TEST(HeroView, ModeCardsColoursMoveOver150ms) {
  kit::SetStill(false);
  i18n::Set("en");
  RenderOptions o;
  auto ui = FixtureUI(Snap(), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  QWidget* cards = nullptr;
  kit::Build(&host, [&] { cards = ModeCardsView(*ui, p, &host, false); });
  host.resize(700, 200);
  host.show();
  Settle();
  auto card = [&](const char* mode) { return cards->findChild<controls::Button*>(mode); };
  ASSERT_NE(card("global"), nullptr);
  EXPECT_EQ(card("rule")->rest.border(), p.ink);
  EXPECT_EQ(card("rule")->rest.fill(), p.card);
  EXPECT_EQ(card("global")->rest.border(), p.hair);
  auto running = [](QObject* o) {
    for (auto* a : o->findChildren<QVariantAnimation*>())
      if (a->state() == QAbstractAnimation::Running) return a;
    return static_cast<QVariantAnimation*>(nullptr);
  };
  // The mode changes: the effects run, no frame yet.
  ui->snap.Update([](app::Snapshot& s) { s.Mode = "global"; });
  kit::Flush();
  for (const char* mode : {"global", "rule"}) {
    SCOPED_TRACE(mode);
    QVariantAnimation* a = running(card(mode));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->duration(), 150);
    EXPECT_EQ(a->easingCurve().type(), QEasingCurve::BezierSpline);
  }
  EXPECT_EQ(card("global")->rest.border(), p.hair);
  EXPECT_EQ(card("rule")->rest.border(), p.ink);
  EXPECT_TRUE(WaitUntil([&] { return card("global")->rest.border() == p.ink && card("global")->rest.fill() == p.card; }));
  EXPECT_TRUE(WaitUntil([&] { return card("rule")->rest.border() == p.hair; }));
  EXPECT_EQ(card("global")->rest.borderWidth, 1.5f);
  EXPECT_EQ(card("rule")->rest.borderWidth, 1.0f);
  // The pointer comes onto a card that is not current: its background moves to the hover
  // colour.
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(card("direct"), &enter);
  kit::Flush();
  ASSERT_NE(running(card("direct")), nullptr);
  EXPECT_EQ(card("direct")->rest.fill().a, 0);
  EXPECT_TRUE(WaitUntil([&] { return card("direct")->rest.fill() == p.hover; }));
  EXPECT_EQ(card("direct")->rest.border(), p.hair);
}

// The phone's expanded hero keeps fresh the test of the exit its headline shows: with the
// takeover on that is the default route's exit record, not the group's own node; with it off,
// the group's own node.
TEST(HeroView, ThePhoneKeepsTheShownExitsTestFresh) {
  StillOn still;
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "taken over" : "not taken over");
    app::Snapshot s = Snap();
    s.Takeover.On = on;
    s.Exit = app::Exit{s.Nodes[1].Name, s.Nodes[1].Where};
    s.Routes[2].Main.URL = "http://probe.test/default";
    View v = Build(s, false, "en", 390, 700, [&](UI& ui, const theme::Pal& p, QWidget* parent) {
      ui.watch(parent, "win");
      ui.winW.Set(390);
      return HeroExpandedPhone(ui, p, parent, 390);
    });
    Settle();
    std::vector<std::string> nodes;
    for (const auto& t : v.ui->seen["win"].tests) {
      if (t.URL == "http://probe.test/default") nodes.push_back(t.Node);
    }
    EXPECT_EQ(nodes, std::vector<std::string>{on ? s.Nodes[1].Name : s.Nodes[0].Name});
  }
}

}  // namespace
}  // namespace hero_view_test
}  // namespace zorel::ui::home
