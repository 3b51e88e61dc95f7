#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QToolTip>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <atomic>
#include <future>
#include <thread>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/notes_opener.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::Texts;

app::Snapshot FixtureInWindow(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

struct Shown {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QImage img;
};

Shown Show(const char* fixture, RenderOptions o, bool setup = false) {
  Shown s;
  s.ui = FixtureUI(FixtureInWindow(fixture), o);
  s.ui->setup.on.Set(setup);
  s.img = RenderWindow(s.ui, o, &s.host);
  return s;
}

// The palette a fixture's window is drawn with: the default skin and accent.
theme::Pal DefaultPaper(bool dark) {
  theme::Pal p = dark ? theme::PaperDark() : theme::PaperLight();
  p.setAccent(theme::kDefaultAccent);
  return p;
}

QColor AtInWindow(const QImage& img, QWidget* host, QWidget* w, QPoint p) {
  QPoint g = w->mapTo(host, p);
  return img.pixelColor(g);
}

TEST(Window, MainShellShowsTitleBarWithTabsPillAndSettings) {
  for (bool dark : {false, true}) {
    for (const char* lang : {"en", "zh"}) {
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      auto s = Show("ok.json", o);
      Keep(s.img, std::string("window-main-") + (dark ? "dark" : "light") + "-" + lang);
      QWidget* bar = s.host->findChild<QWidget*>("titlebar");
      ASSERT_NE(bar, nullptr);
      bool en = std::string(lang) == "en";
      EXPECT_TRUE(Shows(bar, en ? "Proxy" : "代理"));
      EXPECT_TRUE(Shows(bar, en ? "Routes" : "路由组"));
      EXPECT_TRUE(Shows(bar, en ? "OK" : "正常"));
      EXPECT_TRUE(Shows(bar, en ? "Settings" : "设置"));
      // The selected tab is filled with the accent; the window's paper is the skin's.
      auto* home = s.host->findChild<QWidget*>("tabs")->findChild<QWidget*>("home");
      ASSERT_NE(home, nullptr);
      EXPECT_TRUE(home->property("selected").toBool());
      theme::Pal p = DefaultPaper(dark);
      EXPECT_EQ(AtInWindow(s.img, s.host.get(), home, QPoint(3, home->height() / 2)), controls::Q(p.accent));
      EXPECT_EQ(s.img.pixelColor(s.img.width() / 2, s.img.height() - 5), controls::Q(p.paper));
    }
  }
}

// The title bar's looks under the palette's pick style, glow and console flags, the warning
// dot of the providers tab, and the settings box on the settings page.
TEST(TitleBar, LooksFollowThePalette) {
  struct Case {
    const char* name;
    std::string pick;
    bool glow, console;
    bool trackFill, tabFill, shadow;
  } cases[] = {
      {"plain with glow", "", true, false, true, true, true},
      {"no glow", "", false, false, true, true, false},
      {"console", "", true, true, true, true, false},
      {"bracket", "bracket", true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ui = FixtureUI(FixtureInWindow("ok.json"), {});
    theme::Pal p = DefaultPaper(false);
    p.pick = c.pick;
    p.glow = c.glow ? theme::Alpha(p.accent, 0.6) : theme::kClear;
    p.console = c.console;
    QWidget host;
    host.resize(1060, 50);
    QWidget* bar = nullptr;
    kit::Build(&host, [&] { bar = TitleBar(*ui, p, &host); });
    bar->resize(1060, 50);
    host.show();
    Settle();
    auto* track = host.findChild<controls::Box*>("tabs");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(bool(track->look.fill), c.trackFill);
    if (c.trackFill) {
      EXPECT_EQ(track->look.fill(), p.hair2);
    }
    auto* home = host.findChild<QWidget*>("tabs")->findChild<controls::Button*>("home");
    auto* act = host.findChild<QWidget*>("tabs")->findChild<controls::Button*>("activity");
    ASSERT_TRUE(home && act);
    EXPECT_TRUE(home->property("selected").toBool());
    EXPECT_FALSE(act->property("selected").toBool());
    auto filled = [](controls::Button* b) { return b->rest.fill && b->rest.fill().a > 0; };
    EXPECT_EQ(filled(home), c.tabFill);
    EXPECT_FALSE(filled(act));
    if (c.tabFill) {
      EXPECT_EQ(home->rest.fill(), p.acc());
    }
    auto shadowed = [](controls::Button* b) { return b->rest.shadow && b->rest.shadow().a > 0 && b->rest.blur == 14; };
    EXPECT_EQ(shadowed(home), c.shadow);
    EXPECT_FALSE(shadowed(act));
    // Another page: the tabs all unselected; "settings" marks the settings box.
    auto* box = host.findChild<controls::Box*>("settings-on");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->look.fill().a, 0);
    ui->page.Set("settings");
    Settle();
    for (const char* t : {"home", "activity", "providers", "routes"})
      EXPECT_FALSE(track->findChild<QWidget*>(t)->property("selected").toBool()) << t;
    EXPECT_EQ(box->look.fill(), p.hair2);
    EXPECT_FALSE(filled(home));
    EXPECT_FALSE(shadowed(home));
    ui->page.Set("elsewhere");
    Settle();
    EXPECT_EQ(box->look.fill().a, 0);
  }
}

TEST(TitleBar, TheProvidersTabDotsWhileAProviderWarnsOrFails) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> providers;  // error, warning
    bool dot;
  } cases[] = {
      {"no providers", {}, false},
      {"all well", {{"", ""}, {"", ""}}, false},
      {"a warning only", {{"", ""}, {"", "expire"}}, true},
      {"an error only", {{"download failed", ""}}, true},
  };
  auto ui = FixtureUI(FixtureInWindow("ok.json"), {});
  theme::Pal p = DefaultPaper(false);
  QWidget host;
  kit::Build(&host, [&] { TitleBar(*ui, p, &host)->resize(1060, 50); });
  host.resize(1060, 50);
  host.show();
  auto* dot = host.findChild<QWidget*>("provider-warn");
  ASSERT_NE(dot, nullptr);
  for (const auto& c : cases) {
    app::Snapshot s = *ui->snap.Peek();
    s.Providers.clear();
    int i = 0;
    for (const auto& [err, warn] : c.providers) {
      app::ProviderView v;
      v.ID = "p" + std::to_string(i++);
      v.Name = v.ID;
      v.Error = err;
      v.Warn = warn;
      s.Providers.push_back(v);
    }
    ui->snap.Set(s);
    Settle();
    EXPECT_EQ(ui->providerWarn(), c.dot) << c.name;
    EXPECT_EQ(dot->isVisibleTo(&host), c.dot) << c.name;
  }
}

// At the narrowest window, with the pill's longest words, the settings button keeps its whole
// label: the pill gives way, the settings box does not.
TEST(TitleBar, TheSettingsBoxNeverShrinks) {
  for (const char* lang : {"en", "zh"}) {
    for (bool large : {false, true}) {
      std::string tag = std::string(lang) + (large ? "-large" : "");
      RenderOptions o;
      o.lang = lang;
      o.width = 960;
      app::Snapshot snap = FixtureInWindow("degraded.json");
      if (!snap.Settings) snap.Settings = settings::Settings{};
      snap.Settings->LargeText = large;
      Shown s;
      s.ui = FixtureUI(snap, o);
      s.img = RenderWindow(s.ui, o, &s.host);
      Keep(s.img, "titlebar-960-degraded-" + tag);
      auto* box = s.host->findChild<QWidget*>("settings-on");
      ASSERT_NE(box, nullptr);
      EXPECT_GE(box->width(), box->sizeHint().width()) << tag;
      auto* tabs = s.host->findChild<QWidget*>("tabs");
      EXPECT_GE(tabs->width(), tabs->sizeHint().width()) << tag;
      // The whole window stays inside the bar's width.
      auto* bar = s.host->findChild<QWidget*>("titlebar");
      auto* close = bar->findChild<QWidget*>("close");
      ASSERT_NE(close, nullptr);
      EXPECT_LE(close->mapTo(bar, QPoint(close->width(), 0)).x(), bar->width()) << tag;
    }
  }
}

// Menus and tooltips are windows of their own: they wear the skin's palette, in dark too.
// The main window's own background, under its content: the built-in paper of the light or the
// dark, not the palette's window colour (which follows the skin).
TEST(Window, ItsOwnBackgroundIsTheBuiltInPaperOfLightOrDark) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto ui = FixtureUI(FixtureInWindow("ok.json"), {});
    ui->dark.Set(dark);
    MainWindow win(ui);
    QPalette qp = win.palette();
    qp.setColor(QPalette::Window, Qt::red);
    win.setPalette(qp);
    win.resize(1060, 760);
    QImage img = win.grab().toImage();
    EXPECT_EQ(img.pixelColor(530, 380), dark ? QColor(0x17, 0x16, 0x15) : QColor(0xf6, 0xf4, 0xef));
  }
}

TEST(Window, MenusAndTooltipsTakeTheSkinsPalette) {
  double plainSize = 0;
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    o.lang = "en";
    auto s = Show("ok.json", o);
    theme::Pal p = DefaultPaper(dark);
    QMenu menu;
    menu.ensurePolished();  // as when it opens
    EXPECT_EQ(menu.palette().color(QPalette::Window), controls::Q(p.paper)) << dark;
    EXPECT_EQ(menu.palette().color(QPalette::WindowText), controls::Q(p.ink)) << dark;
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), controls::Q(p.ink)) << dark;
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), controls::Q(p.paper)) << dark;
    // In the skin's face, and larger with large text.
    EXPECT_EQ(menu.font().families().value(0), controls::MakeFont(*theme::Palette(dark), {13, 400}).families().value(0))
        << dark;
    EXPECT_EQ(menu.font().pixelSize(), 13) << dark;
    // The application's own font, which the platform's dialogs take: the body face.
    EXPECT_EQ(QApplication::font().families(), controls::FaceFamilies(theme::Palette(dark)->font)) << dark;
    plainSize = QApplication::font().pointSizeF();
    menu.addAction(QStringLiteral("Update now"));
    menu.addAction(QStringLiteral("每 6 小时自动更新「東京 01 · 很长的订阅名字」"));
    menu.adjustSize();
    Keep(menu.grab().toImage(), std::string("menu-") + (dark ? "dark" : "light"));
  }
  RenderOptions o;
  o.lang = "en";
  app::Snapshot large = FixtureInWindow("ok.json");
  if (!large.Settings) large.Settings = settings::Settings{};
  large.Settings->LargeText = true;
  auto ui = FixtureUI(large, o);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  QMenu menu;
  menu.ensurePolished();
  EXPECT_DOUBLE_EQ(controls::FontPx(menu.font()), 16.25) << "13 px, 1.25 times larger";
  EXPECT_DOUBLE_EQ(QApplication::font().pointSizeF(), plainSize * 1.25);
  EXPECT_EQ(QToolTip::font().pixelSize(), 15);
}

// Selected text in the window's fields is ink on a pale tint of the accent, whatever the
// accent: the accent's own text colour (near paper for the ink accent) would vanish on it.
TEST(Window, SelectedTextIsInkOnAPaleAccent) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    o.lang = "en";
    auto s = Show("ok.json", o);
    theme::Pal p = DefaultPaper(dark);
    QPalette qp = s.host->palette();
    EXPECT_EQ(qp.color(QPalette::HighlightedText), controls::Q(p.ink)) << dark;
    EXPECT_NEAR(qp.color(QPalette::Highlight).alphaF(), 0.25, 0.01) << dark;
  }
}

// A pack reloaded or reinstalled under the same id: the window is built again with it.
TEST(Window, ARebuiltSkinListRebuildsTheWindow) {
  RenderOptions o;
  o.lang = "en";
  auto s = Show("ok.json", o);
  QPointer<QWidget> bar = s.host->findChild<QWidget*>("titlebar");
  ASSERT_TRUE(bar);
  skin::SkinListTurn().Update([](int& n) { ++n; });
  Settle();
  EXPECT_FALSE(bar) << "the old views were kept";
  EXPECT_NE(s.host->findChild<QWidget*>("titlebar"), nullptr);
}

TEST(Window, ShellFollowsWidthAndSetup) {
  auto ui = FixtureUI(FixtureInWindow("ok.json"), {});
  EXPECT_EQ(ui->shellIn(599), "phone");
  EXPECT_EQ(ui->shellIn(600), "main");
  EXPECT_EQ(ui->shellIn(0), "main");
  ui->setup.on.Set(true);
  EXPECT_EQ(ui->shellIn(300), "setup");
  RenderOptions o;
  o.width = 420;
  o.height = 760;
  auto s = Show("ok.json", o);
  Keep(s.img, "window-phone-frame");
  EXPECT_NE(s.host->findChild<QWidget*>("phone"), nullptr);
  EXPECT_EQ(s.ui->shell, "phone");
}

// The routes page lives only in the main shell: a window narrowed below 600 px on it lands on
// the home board with its routes cell open, and widening it again keeps the board as it is.
TEST(Window, NarrowingOffTheRoutesPageOpensTheRoutesCell) {
  auto s = Show("ok.json", {});
  EXPECT_EQ(s.ui->shell, "main");
  QWidget* row = s.host->findChild<QWidget*>("main-row");
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->findChild<QWidget*>("main"), nullptr);
  s.ui->page.Set("routes");
  Settle();
  struct Step {
    int width;
    const char* shell;
    const char* page;
    const char* cell;
  } steps[] = {{599, "phone", "home", "routes"}, {1060, "main", "home", "routes"}};
  for (const auto& st : steps) {
    SCOPED_TRACE(st.width);
    s.ui->winW.Set(st.width);
    Settle();
    EXPECT_EQ(s.ui->shell, st.shell);
    EXPECT_EQ(s.ui->page.Peek(), st.page);
    EXPECT_EQ(s.ui->home.x.Peek(), st.cell);
  }
}

// Each of the window's dialogs shows while its own state asks for it: two asked at once both
// show, the later one over the earlier, and Escape closes the one on top.
TEST(Window, DialogsAskedAtOnceShowTogether) {
  auto s = Show("ok.json", {});
  ASSERT_FALSE(s.ui->snap.Peek()->Routes.empty());
  s.ui->lockAsk.Set(s.ui->snap.Peek()->Routes[0].ID);
  Settle();
  s.ui->drop.path.Set("/tmp/backup.zorel");
  s.ui->drop.open.Set(true);
  Settle();
  auto shown = [&](const char* name) {
    QWidget* w = s.host->findChild<QWidget*>(name);
    return w && w->isVisible();
  };
  EXPECT_TRUE(shown("lock-ask"));
  EXPECT_TRUE(shown("drop-import"));
  EXPECT_EQ(OpenDialog(*s.ui), "drop");
  EXPECT_TRUE(s.ui->runEscape());
  Settle();
  EXPECT_FALSE(s.ui->drop.open.Peek());
  EXPECT_FALSE(shown("drop-import"));
  EXPECT_TRUE(shown("lock-ask"));
  EXPECT_TRUE(s.ui->runEscape());
  Settle();
  EXPECT_EQ(s.ui->lockAsk.Peek(), "");
  EXPECT_FALSE(shown("lock-ask"));
  EXPECT_EQ(OpenDialog(*s.ui), "");
}

TEST(Window, PagesAreKeptWhenLeftAndTabsSwitchThem) {
  auto s = Show("ok.json", {});
  auto* pages = s.host->findChild<kit::Layers*>("pages");
  ASSERT_NE(pages, nullptr);
  auto* activity = s.host->findChild<QWidget*>("tabs")->findChild<QAbstractButton*>("activity");
  activity->click();
  Settle();
  EXPECT_EQ(s.ui->page.Peek(), "activity");
  QWidget* act = pages->find("activity");
  ASSERT_NE(act, nullptr);
  s.host->findChild<QWidget*>("tabs")->findChild<QAbstractButton*>("home")->click();
  Settle();
  EXPECT_TRUE(act->isHidden());
  s.ui->page.Set("activity");
  Settle();
  EXPECT_EQ(pages->find("activity"), act);  // the same layer, kept
  EXPECT_FALSE(act->isHidden());
  // An unknown page shows home.
  s.ui->page.Set("elsewhere");
  Settle();
  EXPECT_TRUE(s.ui->onPage("home"));
  EXPECT_FALSE(pages->find("home")->isHidden());
}

// The state list hangs 6 px under the pill with its panel's end edge on the pill's, and goes
// above the pill when the screen has no room for it below.
TEST(Window, TheStateListLinesUpWithThePillsEndEdge) {
  RenderOptions o;
  o.lang = "en";
  auto s = Show("degraded.json", o);
  QWidget* pill = s.host->findChild<QWidget*>("state");
  ASSERT_NE(pill, nullptr);
  auto panelRect = [&]() -> QRect {
    for (auto* w : QApplication::topLevelWidgets())
      if (w->objectName() == "state-popover" && w->isVisible())
        if (auto* panel = w->findChild<QWidget*>("state-why")) return QRect(panel->mapToGlobal(QPoint()), panel->size());
    return {};
  };
  QRect room = pill->screen()->availableGeometry();
  for (bool low : {false, true}) {
    SCOPED_TRACE(low ? "at the screen's bottom" : "room below");
    // The window's top at the screen's top, or so low that the pill nearly meets the bottom.
    s.host->move(room.left(), low ? room.bottom() - pill->mapTo(s.host.get(), QPoint(0, pill->height())).y() - 20 : room.top());
    Settle();
    s.ui->stateOpen.Set(true);
    Settle();
    QRect panel = panelRect();
    ASSERT_FALSE(panel.isEmpty());
    QRect at(pill->mapToGlobal(QPoint()), pill->size());
    EXPECT_EQ(panel.right(), at.right());
    if (low) EXPECT_EQ(panel.bottom() + 1 + 6, at.top());
    else EXPECT_EQ(panel.top(), at.bottom() + 1 + 6);
    s.ui->stateOpen.Set(false);
    Settle();
  }
}

// A long issue meets the pill's 460 px: only the issue's word gives way; the count, the dot
// between and the action stand whole. The pill itself may shrink to nothing.
TEST(Window, PillWordGivesWayTheCountAndActionDoNot) {
  i18n::Set("en");
  app::Snapshot snap = FixtureInWindow("degraded.json");
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "the system proxy was changed by another program ";
  if (snap.FirstIssue) snap.FirstIssue->Text = snap.FirstIssue->Short = longText;
  auto ui = FixtureUI(snap, {});
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget holder;
  auto* lay = new QHBoxLayout(&holder);
  lay->setContentsMargins(0, 0, 0, 0);
  QWidget* pill = StatePill(*ui, p, &holder);
  lay->addWidget(pill);
  RenderWidget(&holder, 600, 40);
  EXPECT_EQ(pill->minimumSizeHint().width(), 0);
  EXPECT_LE(pill->width(), 460);
  int whole = 0;
  for (auto* w : pill->findChildren<QWidget*>()) {
    auto* t = dynamic_cast<controls::Text*>(w);
    if (!t) continue;
    QString x = t->text();
    if (x == "+1" || x == QString::fromUtf8("·") || x == "Take over again") {
      ++whole;
      EXPECT_FALSE(t->elided()) << x.toStdString();
      EXPECT_GE(t->width(), t->sizeHint().width()) << x.toStdString();
    }
  }
  EXPECT_EQ(whole, 3);
}

TEST(Window, PillStatesInLightAndDark) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* word;
  } cases[] = {{"ok.json", "ok", "OK"}, {"degraded.json", "degraded", "The system proxy was changed"}, {"empty.json", "off", "Off"}};
  for (const auto& c : cases) {
    for (bool dark : {false, true}) {
      RenderOptions o;
      o.dark = dark;
      auto s = Show(c.fixture, o);
      auto* titlebar = s.host->findChild<QWidget*>("titlebar");
      ASSERT_NE(titlebar, nullptr);
      auto* pill = titlebar->findChild<QWidget*>("state");
      ASSERT_NE(pill, nullptr);
      QImage crop = s.img.copy(QRect(pill->mapTo(s.host.get(), QPoint(-10, -10)), pill->size() + QSize(20, 20)));
      Keep(crop, std::string("pill-") + c.name + (dark ? "-dark" : "-light"));
      EXPECT_TRUE(pill->property("shownText").toString().contains(c.word)) << c.name << ": " << pill->property("shownText").toString().toStdString();
    }
  }
  // An error state with a degraded word: the issue's label follows "·" and "+1" counts the other.
  auto s = Show("degraded.json", {});
  QString shown = s.host->findChild<QWidget*>("state")->property("shownText").toString();
  EXPECT_TRUE(shown.endsWith("The system proxy was changed by another program +1 · Take over again")) << shown.toStdString();
}

TEST(Window, StateListShowsIssuesWithTheirButtons) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto ui = FixtureUI(FixtureInWindow("degraded.json"), o);
    QWidget holder;
    theme::SetCurrentAccent("");
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    // Held in a layout as the window holds it, so wrapped titles get the height they need.
    auto* lay = new QVBoxLayout(&holder);
    lay->setContentsMargins(0, 0, 0, 0);
    QWidget* list = StateList(*ui, p, &holder);
    lay->addWidget(list);
    lay->addStretch();
    QImage img = RenderWidget(&holder, 360, 320);
    Keep(img, std::string("state-list-issues-") + (dark ? "dark" : "light"));
    EXPECT_TRUE(Shows(list, "Web traffic isn't going through Zorel now."));
    EXPECT_TRUE(Shows(list, "Take over again"));
    EXPECT_TRUE(Shows(list, "Provider «تجربة» failed to update"));
    EXPECT_NE(list->findChild<QWidget*>("issue-0"), nullptr);
    EXPECT_NE(list->findChild<QWidget*>("issue-1"), nullptr);
    // Clicking the providers action closes the list and opens the page.
    ui->stateOpen.Set(true);
    auto buttons = list->findChild<QWidget*>("issue-1")->findChildren<QAbstractButton*>("act");
    ASSERT_EQ(buttons.size(), 1);
    buttons[0]->click();
    Settle();
    EXPECT_FALSE(ui->stateOpen.Peek());
    EXPECT_EQ(ui->page.Peek(), "providers");
  }
}

// The list's action words reach past their places by their padding (6 at the sides, 5 above and
// below): each word's text starts where the entry's text does, and the next word keeps the row's
// gap of 14 from the text of the one before, not from its padding.
TEST(Window, StateListActionWordsSitWhereTheirTextWould) {
  i18n::Set("en");
  app::Snapshot snap = FixtureInWindow("ok.json");
  snap.State = "degraded";
  snap.FirstIssue = app::Issue{"warn", "No node of AI answers", "", "", "fix:ai", "Fix it"};
  auto ui = FixtureUI(snap, {});
  QWidget holder;
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto* lay = new QVBoxLayout(&holder);
  lay->setContentsMargins(0, 0, 0, 0);
  QWidget* list = StateList(*ui, p, &holder);
  lay->addWidget(list);
  lay->addStretch();
  RenderWidget(&holder, 360, 240);
  QWidget* entry = list->findChild<QWidget*>("issue-0");
  ASSERT_NE(entry, nullptr);
  auto* act = entry->findChild<QAbstractButton*>("act");
  auto* all = entry->findChild<QAbstractButton*>("all-auto");
  // The issue's own text, the column's first line.
  auto textNamed = [](QWidget* in, const QString& said) -> QWidget* {
    for (auto* w : in->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == said) return w;
    return nullptr;
  };
  QWidget* main = textNamed(entry, "No node of AI answers");
  ASSERT_TRUE(act && all && main);
  auto textOf = [entry](QAbstractButton* b) {
    QWidget* t = nullptr;
    for (auto* w : b->findChildren<QWidget*>())
      if (!t && dynamic_cast<controls::Text*>(w)) t = w;
    return t ? QRect(t->mapTo(entry, QPoint()), t->size()) : QRect();
  };
  QRect a = textOf(act), b = textOf(all);
  ASSERT_FALSE(a.isEmpty() || b.isEmpty());
  EXPECT_EQ(a.left(), main->geometry().left());
  EXPECT_EQ(b.left() - (a.right() + 1), 14);
  for (QAbstractButton* w : {act, all}) {
    QRect t = textOf(w);
    EXPECT_EQ(w->geometry(), t.marginsAdded(QMargins(6, 5, 6, 5))) << w->objectName().toStdString();
  }
  // The calm summary's "View log" lines up the same way.
  ui->snap.Update([](app::Snapshot& s) {
    s.State = "ok";
    s.FirstIssue.reset();
    s.More.clear();
  });
  Settle();
  RenderWidget(&holder, 360, 240);
  QWidget* calm = list->findChild<QWidget*>("calm");
  ASSERT_NE(calm, nullptr);
  auto* log = calm->findChild<QAbstractButton*>("state-log");
  QWidget* title = textNamed(calm, "All good");
  ASSERT_TRUE(log && title);
  QWidget* lt = nullptr;
  for (auto* w : log->findChildren<QWidget*>())
    if (!lt && dynamic_cast<controls::Text*>(w)) lt = w;
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(lt->mapTo(calm, QPoint()).x(), title->geometry().left());
}

// Between entries a separator inset 12 px from either side; the first entry has none, and the
// next one loses its separator when the first goes. Each dot stands 5 px below its text's top.
TEST(Window, StateListSeparatorsFollowTheFirstEntry) {
  i18n::Set("en");
  auto ui = FixtureUI(FixtureInWindow("degraded.json"), {});
  QWidget holder;
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto* lay = new QVBoxLayout(&holder);
  lay->setContentsMargins(0, 0, 0, 0);
  QWidget* list = StateList(*ui, p, &holder);
  lay->addWidget(list);
  lay->addStretch();
  RenderWidget(&holder, 360, 320);
  auto ruleOf = [&](const char* key) -> QWidget* {
    QWidget* e = list->findChild<QWidget*>(key);
    return e ? e->findChild<QWidget*>("state-rule") : nullptr;
  };
  QWidget* first = list->findChild<QWidget*>("issue-0");
  QWidget* second = list->findChild<QWidget*>("issue-1");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ruleOf("issue-0"), nullptr);
  QWidget* rule = ruleOf("issue-1");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->geometry().left(), 12);
  EXPECT_EQ(second->width() - rule->geometry().right() - 1, 12);
  // The dot beside the issue's text, 5 below the text's top.
  auto dotBelowText = [](QWidget* entry) {
    QWidget* dot = entry->findChild<QWidget*>("state-dot");
    QWidget* text = nullptr;
    for (auto* w : entry->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (dynamic_cast<controls::Text*>(w) && (!text || w->y() < text->y())) text = w;
    return dot && text ? dot->y() - text->y() : -1;
  };
  EXPECT_EQ(dotBelowText(first), 5);
  EXPECT_EQ(dotBelowText(second), 5);
  // The first issue clears: the other keeps its key and loses its separator.
  ui->snap.Update([](app::Snapshot& s) { s.FirstIssue.reset(); });
  Settle();
  RenderWidget(&holder, 360, 320);
  EXPECT_EQ(list->findChild<QWidget*>("issue-0"), nullptr);
  ASSERT_NE(list->findChild<QWidget*>("issue-1"), nullptr);
  EXPECT_EQ(ruleOf("issue-1"), nullptr);
  // The calm summary's dot stands the same way.
  ui->snap.Update([](app::Snapshot& s) {
    s.State = "ok";
    s.More.clear();
  });
  Settle();
  RenderWidget(&holder, 360, 320);
  QWidget* calm = list->findChild<QWidget*>("calm");
  ASSERT_NE(calm, nullptr);
  EXPECT_EQ(dotBelowText(calm), 5);
}

// An issue's text and detail show whole however long they are, and an issue with no action
// keeps the button row's place below its detail (the row's top margin 6 after the gap 3).
TEST(Window, StateEntryShowsItsTextsWholeAndKeepsItsButtonRow) {
  i18n::Set("en");
  auto ui = FixtureUI(FixtureInWindow("degraded.json"), {});
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  StateItem item;
  item.key = "issue-long";
  item.level = "warn";
  std::string words;
  for (int i = 0; i < 60; ++i) words += "authorize the resolver again ";
  item.text = words;
  item.detail = words + words;
  item.issue = app::Issue{};
  item.issue->Text = item.text;
  item.issue->Detail = item.detail;
  QWidget holder;
  auto* lay = new QVBoxLayout(&holder);
  lay->setContentsMargins(0, 0, 0, 0);
  QWidget* entry = StateEntry(*ui, p, &holder, item, false);
  lay->addWidget(entry);
  lay->addStretch();
  RenderWidget(&holder, 340, 2000);
  controls::Text* detail = nullptr;
  controls::Text* main = nullptr;
  for (auto* x : entry->findChildren<QWidget*>()) {
    auto* t = dynamic_cast<controls::Text*>(x);
    if (!t) continue;
    if (static_cast<size_t>(t->text().size()) > item.text.size() + 10) detail = t;
    else if (t->text().size() > 100) main = t;
  }
  ASSERT_TRUE(main && detail);
  EXPECT_FALSE(main->elided());
  EXPECT_FALSE(detail->elided());
  EXPECT_GT(detail->height(), 20 * 12);
  EXPECT_EQ(entry->height() - detail->geometry().bottom() - 1, 3 + 6 + 12);
}

TEST(Window, StateListCalmForms) {
  i18n::Set("en");
  app::Snapshot snap = FixtureInWindow("ok.json");
  for (auto& n : snap.Nodes) n.Tested = n.Delay > 0;
  auto ui = FixtureUI(snap, {});
  QWidget holder;
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget* list = StateList(*ui, p, &holder);
  Keep(RenderWidget(&holder, 360, 200), "state-list-calm");
  EXPECT_TRUE(Shows(list, "All good"));
  // Two exits (the direct route counts none); delays 100 and 151 average to 125.
  EXPECT_TRUE(Shows(list, "2 exits · 125 ms on average · 0 connections"));
  // A node's result on a route's own test target counts instead of its overall delay; a failed
  // one counts the exit but not in the average.
  struct Case {
    int64_t own;
    bool tested;
    const char* line;
  };
  for (const Case& c : {Case{201, true, "2 exits · 176 ms on average · 0 connections"},
                        Case{0, true, "2 exits · 151 ms on average · 0 connections"},
                        Case{0, false, "2 exits · 151 ms on average · 0 connections"}}) {
    ui->snap.Update([&](app::Snapshot& s) {
      for (auto& n : s.Nodes)
        if (n.Name.starts_with("东京 01")) n.Routes["g1"] = speed::NodeTest{.Delay = c.own, .Tested = c.tested};
    });
    Settle();
    EXPECT_TRUE(Shows(list, c.line)) << c.line << " | " << Texts(list).join(" / ").toStdString();
  }
  // A node whose last result has gone stale is no longer tested, whatever its history holds:
  // its exit counts, its delay does not.
  ui->snap.Update([](app::Snapshot& s) {
    for (auto& n : s.Nodes) {
      n.Routes.clear();
      if (n.Name.starts_with("东京 01")) n.Tested = false;
    }
  });
  Settle();
  EXPECT_TRUE(Shows(list, "2 exits · 151 ms on average · 0 connections")) << Texts(list).join(" / ").toStdString();
  ui->snap.Update([](app::Snapshot& s) { s.State = "off"; });
  Settle();
  EXPECT_TRUE(Shows(list, "Every app goes online directly."));
  EXPECT_TRUE(Shows(list, "Off"));
}

// A download in progress: the pill's bar and the list's track show how far it is.
TEST(Window, UpdateProgressBarsInThePillAndTheList) {
  i18n::Set("en");
  struct Case {
    int percent;
    const char* word;
    int bar;    // the pill bar's share of the pill's width
    int track;  // the list's track (-1: none)
  };
  for (const Case& c : {Case{42, "Updating 42%", 42, 42}, Case{0, "Updating 0%", 0, 0}, Case{130, "Installing…", 100, -1}}) {
    SCOPED_TRACE(c.percent);
    for (bool dark : {false, true}) {
      RenderOptions o;
      o.dark = dark;
      app::Snapshot snap = FixtureInWindow("ok.json");
      snap.Update = Json{{"status", "downloading"}, {"version", "1.4.0"}, {"percent", c.percent}};
      auto s = Shown{FixtureUI(snap, o), nullptr, {}};
      s.img = RenderWindow(s.ui, o, &s.host);
      auto* titlebar = s.host->findChild<QWidget*>("titlebar");
      ASSERT_NE(titlebar, nullptr);
      auto* pill = titlebar->findChild<QWidget*>("state");
      ASSERT_NE(pill, nullptr);
      EXPECT_TRUE(Shows(pill, c.word));
      auto* bar = pill->findChild<QWidget*>("state-bar");
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->isVisible(), c.bar > 0);
      if (c.bar > 0) {
        EXPECT_EQ(bar->width(), pill->width() * c.bar / 100);
        EXPECT_EQ(bar->geometry().bottom(), pill->height() - 1);
        theme::Pal p = DefaultPaper(dark);
        EXPECT_EQ(AtInWindow(s.img, s.host.get(), bar, QPoint(1, 1)), controls::Q(p.accent));
      }
      if (c.percent == 42) Keep(s.img, std::string("pill-update-42-") + (dark ? "dark" : "light"));
      QWidget holder;
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      QWidget* list = StateList(*s.ui, p, &holder);
      RenderWidget(&holder, 360, 200);
      auto* track = list->findChild<QWidget*>("update-bar");
      EXPECT_EQ(track != nullptr, c.track >= 0);
      if (track) {
        EXPECT_EQ(track->property("percent").toInt(), c.track);
        EXPECT_EQ(track->size(), QSize(56, 3));
      }
    }
  }
}

// The update line by the update record's state, then by how the last update restart went.
TEST(Window, UpdateLineFollowsTheUpdateState) {
  i18n::Set("en");
  struct Case {
    const char* update;
    const char* info;
    const char* dot;
    const char* text;
    const char* shortText;
    const char* detail;
    int percent;
    bool busy;
    std::vector<std::string> keys;
  } cases[] = {
      {R"({"status":"available","version":"1.4.0","notes":"- faster"})", "{}", "accent", "Version 1.4.0", "Update available",
       "Downloads and installs in the background without touching the network; you choose when to restart", -1, false,
       {"update-start"}},
      {R"({"status":"downloading","version":"1.4.0","percent":99})", "{}", "", "Downloading 99%", "Downloading 99%", "", 99,
       false, {"update-cancel"}},
      {R"({"status":"downloading","version":"1.4.0","percent":100})", "{}", "", "Installing…", "Installing…", "", -1, true, {}},
      {R"({"status":"ready","version":"1.4.0"})", "{}", "accent", "1.4.0 is ready · restart to finish", "Restart to update",
       "The network drops for a few seconds while Zorel restarts; otherwise the update takes effect the next time Zorel opens",
       -1, false, {"update-restart"}},
      {R"({"status":"restarting","version":"1.4.0"})", "{}", "", "Restarting…", "Restarting…", "", -1, true, {}},
      {R"({"status":"failed","version":"1.4.0","error":"disk full\nwhile writing\nzorel.part"})", "{}", "signal",
       "Update failed", "Update failed", "disk full", -1, false, {"update-retry"}},
      {"null", R"({"can":true,"just":{"from":"1.3.0","to":"1.4.0","ok":true}})", "accent", "Updated to 1.4.0",
       "Updated to 1.4.0", "", -1, false, {"update-log", "update-dismiss"}},
      {"null", R"({"can":true,"just":{"from":"1.3.0","to":"1.4.0","ok":false}})", "signal",
       "The update did not finish: still on 1.3.0", "Update didn't finish", "", -1, false, {"update-dismiss"}},
  };
  for (const auto& c : cases) {
    app::Snapshot s = FixtureInWindow("ok.json");
    s.Version = "1.3.0";
    s.Update = Json::parse(c.update);
    s.UpdateInfo = Json::parse(c.info);
    auto l = updateLine(s);
    ASSERT_TRUE(l) << c.update;
    EXPECT_EQ(l->dot, c.dot) << c.update;
    EXPECT_EQ(l->text, c.text) << c.update;
    EXPECT_EQ(l->shortText, c.shortText) << c.update;
    EXPECT_EQ(l->detail, c.detail) << c.update;
    EXPECT_EQ(l->percent, c.percent) << c.update;
    EXPECT_EQ(l->busy, c.busy) << c.update;
    std::vector<std::string> keys;
    for (const auto& a : l->actions) keys.push_back(a.key);
    EXPECT_EQ(keys, c.keys) << c.update;
  }
  // A found version with notes opens them from its line.
  struct Link {
    const char* update;
    const char* info;
    bool open;
    const char* tip;
  } links[] = {
      {R"({"status":"available","version":"1.4.0","notes":"- faster"})", "{}", true, "See what's new in 1.4.0"},
      {R"({"status":"available","version":"1.4.0"})", "{}", false, ""},
      {R"({"status":"ready","version":"1.4.0","notes":"- faster"})", "{}", true, "See what's new in 1.4.0"},
      {R"({"status":"downloading","version":"1.4.0","percent":40,"notes":"- faster"})", "{}", false, ""},
      {"null", R"({"just":{"from":"1.3.0","to":"1.4.0","ok":true}})", false, ""},
  };
  for (const auto& c : links) {
    app::Snapshot s = FixtureInWindow("ok.json");
    s.Update = Json::parse(c.update);
    s.UpdateInfo = Json::parse(c.info);
    auto l = updateLine(s);
    ASSERT_TRUE(l) << c.update;
    EXPECT_EQ(l->open, c.open) << c.update;
    EXPECT_EQ(l->tip, c.tip) << c.update;
  }
  // The whole failure text is the tooltip; nothing found and nothing to report is no line.
  app::Snapshot s = FixtureInWindow("ok.json");
  s.Update = Json::parse(R"({"status":"failed","version":"1.4.0","error":"a\nb\nc"})");
  EXPECT_EQ(updateLine(s)->tip, "a\nb\nc");
  s.Update = nullptr;
  s.UpdateInfo = Json{{"can", true}, {"latest", true}};
  EXPECT_FALSE(updateLine(s));
}

// A ready update leads the pill and the state list; its button asks the controller.
TEST(Window, ReadyUpdateInThePillAndItsButton) {
  for (bool dark : {false, true}) {
    i18n::Set("en");
    RenderOptions o;
    o.dark = dark;
    app::Snapshot snap = FixtureInWindow("ok.json");
    snap.Update = Json::parse(R"({"status":"ready","version":"1.4.0"})");
    auto ui = FixtureUI(snap, o);
    auto asked = std::make_shared<std::atomic<int>>(0);
    auto acts = std::make_shared<Actions>();
    acts->update = [asked](const std::string& key) {
      if (key == "update-restart") ++*asked;
      return Ok();
    };
    ui->app = acts;
    // Held in a column as the popover holds it, so wrapped lines get their height.
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    QWidget* list = StateList(*ui, p, &holder);
    column->addWidget(list, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    Keep(RenderWidget(&holder, 360, 240), std::string("state-list-update-") + (dark ? "dark" : "light"));
    for (auto* t : list->findChildren<controls::Text*>())
      if (t->hasHeightForWidth() && t->isVisible()) { EXPECT_GE(t->height(), t->heightForWidth(t->width())) << t->text().toStdString(); }
    EXPECT_TRUE(Shows(list, "1.4.0 is ready · restart to finish"));
    auto* restart = list->findChild<QAbstractButton*>("update-restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->toolTip().toStdString(),
              "The network drops for a few seconds while Zorel restarts; otherwise the update takes effect the next time Zorel opens");
    PillFace f = pillFace(p, snap, std::nullopt, updateLine(snap));
    EXPECT_EQ(f.word, "Restart to update");
    EXPECT_EQ(f.act, "Restart now");
    restart->click();
    for (int i = 0; i < 3000 && asked->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(asked->load(), 1);
  }
  // The line of a version with notes opens them and closes the list; after an update "See
  // what's new" opens the notes since the old version and dismisses the record.
  {
    i18n::Set("en");
    app::Snapshot snap = FixtureInWindow("ok.json");
    snap.Update = Json::parse(R"({"status":"ready","version":"1.4.0","notes":"- faster"})");
    auto ui = FixtureUI(snap, RenderOptions{});
    std::vector<std::pair<std::string, bool>> opened;
    auto dismissed = std::make_shared<std::atomic<int>>(0);
    auto acts = std::make_shared<Actions>();
    SetNotesOpener([&opened](UI&, const std::string& from, bool next) { opened.push_back({from, next}); });
    acts->update = [dismissed](const std::string& key) {
      if (key == "update-dismiss") ++*dismissed;
      return Ok();
    };
    ui->app = acts;
    QWidget holder;
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    QWidget* list = StateList(*ui, p, &holder);
    auto* notes = list->findChild<QAbstractButton*>("update-notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->accessibleName(), "1.4.0 is ready · restart to finish");
    EXPECT_EQ(notes->toolTip(), "See what's new in 1.4.0");
    ui->stateOpen.Set(true);
    notes->click();
    EXPECT_FALSE(ui->stateOpen.Peek());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(std::string(), true));
    snap.Update = nullptr;
    snap.UpdateInfo = Json::parse(R"({"just":{"from":"1.3.0","to":"1.4.0","ok":true}})");
    ui->setSnapshot(snap);
    Settle();
    list = StateList(*ui, p, &holder);
    auto* log = list->findChild<QAbstractButton*>("update-log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(list->findChild<QAbstractButton*>("update-notes"), nullptr);
    ui->stateOpen.Set(true);
    log->click();
    EXPECT_FALSE(ui->stateOpen.Peek());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], std::make_pair(std::string("1.3.0"), false));
    for (int i = 0; i < 3000 && dismissed->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dismissed->load(), 1);
    SetNotesOpener(nullptr);
  }
  // Any other step closes the list too, and every click is its own call: a Cancel pressed
  // while the call before it has not answered yet is not dropped.
  {
    i18n::Set("en");
    app::Snapshot snap = FixtureInWindow("ok.json");
    snap.Update = Json::parse(R"({"status":"downloading","version":"1.4.0","percent":40})");
    auto ui = FixtureUI(snap, RenderOptions{});
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = gate->get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto acts = std::make_shared<Actions>();
    acts->update = [calls, held](const std::string& key) {
      if (key == "update-cancel" && ++*calls == 1) held.wait();
      return Ok();
    };
    ui->app = acts;
    QWidget holder;
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    QWidget* list = StateList(*ui, p, &holder);
    auto* cancel = list->findChild<QAbstractButton*>("update-cancel");
    ASSERT_NE(cancel, nullptr);
    ui->stateOpen.Set(true);
    cancel->click();
    EXPECT_FALSE(ui->stateOpen.Peek());
    ui->stateOpen.Set(true);
    cancel->click();
    EXPECT_FALSE(ui->stateOpen.Peek());
    for (int i = 0; i < 3000 && calls->load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls->load(), 2);
    gate->set_value();
  }
  // A failed update with a long error in Chinese, in both languages and appearances: the
  // first line wraps in full, the rest stays in the tooltip.
  for (bool dark : {false, true}) {
    for (const char* lang : {"en", "zh"}) {
      i18n::Set(lang);
      RenderOptions o;
      o.dark = dark;
      app::Snapshot snap = FixtureInWindow("ok.json");
      snap.Update = Json::parse(
          R"({"status":"failed","version":"1.4.0-测试版本号很长的预发布标记","error":"下载更新失败：服务器「更新镜像·东京·第二备用节点」在三十秒内没有回应，请稍后再试\nsecond line"})");
      auto ui = FixtureUI(snap, o);
      QWidget holder;
      auto* column = new QVBoxLayout(&holder);
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      QWidget* list = StateList(*ui, p, &holder);
      column->addWidget(list, 0, Qt::AlignLeft | Qt::AlignTop);
      column->addStretch(1);
      Keep(RenderWidget(&holder, 360, 240), std::string("state-list-update-failed-") + (dark ? "dark-" : "light-") + lang);
      for (auto* t : list->findChildren<controls::Text*>())
        if (t->hasHeightForWidth() && t->isVisible()) { EXPECT_GE(t->height(), t->heightForWidth(t->width())) << t->text().toStdString(); }
      EXPECT_NE(list->findChild<QAbstractButton*>("update-retry"), nullptr);
    }
  }
  i18n::Set("en");
}

TEST(Window, FirstRunSetupStepsInLightAndDark) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = Show("empty.json", o, true);
    Keep(s.img, std::string("setup-step1-") + (dark ? "dark" : "light"));
    QWidget* setup = s.host->findChild<QWidget*>("setup");
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(Shows(setup, "Welcome to Zorel"));
    EXPECT_TRUE(Shows(setup, "For developers. All the way through."));
    EXPECT_TRUE(Shows(setup, "Add one later"));
    EXPECT_TRUE(Shows(setup, "Add nodes"));
    EXPECT_NE(setup->findChild<QWidget*>("art"), nullptr);
    // A provider arrives: step 2, named after it.
    app::Snapshot next = FixtureInWindow("ok.json");
    next.Takeover.On = false;
    next.Settings = s.ui->snap.Peek()->Settings;
    s.ui->snap.Set(next);
    QImage img = RenderWidget(s.host.get(), o.width, o.height);
    Keep(img, std::string("setup-step2-") + (dark ? "dark" : "light"));
    setup = s.host->findChild<QWidget*>("setup");
    EXPECT_TRUE(Shows(setup, "From 我的机场"));
    EXPECT_TRUE(Shows(setup, "4 nodes ready"));
    EXPECT_TRUE(Shows(setup, "Take over traffic"));
    // The way cards under it are the home board's, which this binary does not link (the
    // setup's own tests, which link it, read them).
    // Takeover on with a provider present ends the setup.
    s.ui->snap.Update([](app::Snapshot& x) { x.Takeover.On = true; });
    Settle();
    EXPECT_FALSE(s.ui->setup.on.Peek());
    EXPECT_EQ(s.ui->page.Peek(), "home");
  }
}

TEST(Window, SetupCompactAndChinese) {
  RenderOptions o;
  o.width = 700;
  o.lang = "zh";
  auto s = Show("empty.json", o, true);
  Keep(s.img, "setup-compact-zh");
  QWidget* setup = s.host->findChild<QWidget*>("setup");
  EXPECT_TRUE(Shows(setup, "欢迎使用 Zorel"));
  EXPECT_EQ(setup->findChild<QWidget*>("art"), nullptr);  // no illustration when compact
  i18n::Set("en");
}

TEST(Window, DetectionLineSaysWhatTheTextWillBeAddedAs) {
  i18n::Set("en");
  struct {
    std::string input, error, kind, detail;
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"https://sub.example.com/api/v1?token=x", "", "Subscription",
       "Downloads the nodes from sub.example.com, then updates them on schedule"},
      {"vmess://a\ntrojan://b\nVMESS://c", "", "Node links", "3 nodes (vmess · trojan)"},
      {"ss://one", "", "Node links", "1 node (ss)"},
      {"proxies:\n  - name: a", "", "Local file", "The proxies in a Clash / mihomo config"},
      {"hello there", "Not recognized: paste a subscription link, node links or a Clash config", "", ""},
  };
  for (const auto& c : cases) {
    DetectLine d = detectLine(c.input);
    EXPECT_EQ(d.error, c.error) << c.input;
    EXPECT_EQ(d.kind, c.kind) << c.input;
    EXPECT_EQ(d.detail, c.detail) << c.input;
  }
  EXPECT_EQ(provHost("https://h.example:8443"), "h.example:8443");
  EXPECT_EQ(provHost("h.example/x"), "h.example");
  i18n::Set("zh");
  EXPECT_EQ(detectLine("vmess://a\ntrojan://b\nVMESS://c").detail, "3 个节点（vmess · trojan）");
  i18n::Set("en");

  // In the setup's note, in both appearances, with a long and a Chinese text; an add error
  // takes the line's place while the text is the one that failed.
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = Show("empty.json", o, true);
    QWidget fake;
    s.ui->prov.input.Set("vmess://节点一\ntrojan://a-very-long-node-name-that-goes-on-and-on.example.com:443\nss://x");
    QImage img = RenderWidget(s.host.get(), o.width, o.height);
    Keep(img, std::string("setup-detect-") + (dark ? "dark" : "light"));
    QWidget* setup = s.host->findChild<QWidget*>("setup");
    EXPECT_TRUE(Shows(setup, "Will add as"));
    EXPECT_TRUE(Shows(setup, "Node links"));
    s.ui->prov.input.Set("what is this");
    img = RenderWidget(s.host.get(), o.width, o.height);
    EXPECT_TRUE(Shows(setup, "Not recognized: paste a subscription link, node links or a Clash config"));
    EXPECT_FALSE(Shows(setup, "Will add as"));
    s.ui->setWindow(&fake);
    s.ui->prov.input.Set("https://example.invalid/sub");
    s.ui->setupFail("HTTP 404: the server has no such subscription");
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return !s.ui->setup.err.Peek().msg.empty(); }));
    s.ui->setWindow(nullptr);
    img = RenderWidget(s.host.get(), o.width, o.height);
    Keep(img, std::string("setup-error-") + (dark ? "dark" : "light"));
    EXPECT_TRUE(Shows(setup, "HTTP 404: the server has no such subscription"));
    EXPECT_FALSE(Shows(setup, "Will add as"));
  }
}

TEST(Window, SetupErrorShowsOnlyForTheTextItFailedOn) {
  auto ui = FixtureUI(FixtureInWindow("empty.json"), {});
  QWidget fake;
  ui->setWindow(&fake);
  ui->prov.input.Set("  https://example.invalid/sub  ");
  ui->setupFail("HTTP 404");
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return !ui->setup.err.Peek().msg.empty(); }));
  EXPECT_EQ(ui->setup.err.Peek().input, "https://example.invalid/sub");
  EXPECT_EQ(ui->setupErrNow(), "HTTP 404");
  ui->prov.input.Set("https://example.invalid/other");
  EXPECT_EQ(ui->setupErrNow(), "");
  ui->prov.input.Set("https://example.invalid/sub");
  EXPECT_EQ(ui->setupErrNow(), "HTTP 404");
  ui->setWindow(nullptr);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The dialog of a dropped backup, in both appearances, with a long Latin and a Chinese file
// name: the name stays inside the card and the card inside the window.
TEST(Window, DropImportDialogInLightAndDark) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"long", "/home/user/Downloads/zorel-configuration-backup-from-the-office-laptop-2026-12-17-before-the-move.zorel"},
      {"cjk", "/home/用户/下载/我的代理配置备份（公司电脑，十二月）.zorel"}};
  for (const auto& c : cases) {
    for (bool dark : {false, true}) {
      RenderOptions o;
      o.dark = dark;
      Shown s;
      s.ui = FixtureUI(FixtureInWindow("ok.json"), o);
      s.ui->drop.path.Set(c.path);
      s.ui->drop.open.Set(true);
      s.img = RenderWindow(s.ui, o, &s.host);
      Keep(s.img, std::string("drop-import-") + c.name + (dark ? "-dark" : "-light"));
      auto* dialog = s.host->findChild<QWidget*>("drop-import");
      ASSERT_NE(dialog, nullptr) << c.name;
      ASSERT_TRUE(dialog->isVisible()) << c.name;
      auto* pass = s.host->findChild<QWidget*>("drop-pass");
      ASSERT_NE(pass, nullptr);
      // The password field's frame is the field: 32 high.
      EXPECT_EQ(pass->height(), 32) << c.name;
      QWidget* card = pass->parentWidget();
      QRect cardR(card->mapTo(s.host.get(), QPoint(0, 0)), card->size());
      EXPECT_TRUE(QRect(QPoint(0, 0), s.host->size()).contains(cardR)) << c.name;
      for (auto* child : card->findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        QRect r(child->mapTo(s.host.get(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(cardR.contains(r)) << c.name << ": " << child->metaObject()->className();
      }
    }
  }
}

}  // namespace
}  // namespace zorel::ui
