#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVariantAnimation>
#include <QTextDocument>
#include <QTextBlock>

#include <map>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/skin/skins.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/about.h"
#include "ui/desktop/settings/changelog.h"
#include "ui/desktop/settings/section_icon.h"
#include "backup/bundle.h"
#include "skin/pack.h"
#include "skin/registry.h"
#include "testing/testing.h"
#include "ui/desktop/settings/window.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {
namespace {

using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// A controller stand-in for the write path: it keeps the stored settings and refuses what
// refuse() says, saving nothing then.
struct FakeStore {
  std::mutex mu;
  settings::Settings stored = settings::Defaults();
  std::function<std::string(const settings::Settings&)> refuse;
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) -> Status {
      std::lock_guard l(mu);
      settings::Settings next = stored;
      change(next);
      if (refuse) {
        std::string why = refuse(next);
        if (!why.empty()) return Fail(Error(why));
      }
      stored = next;
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard l(mu);
      return stored;
    };
    return a;
  }
};

std::shared_ptr<UI> MakeUI(std::shared_ptr<Actions> a, const std::string& lang = "en", bool dark = false) {
  skin::LoadSkins();
  auto ui = UI::newUI(std::move(a));
  app::Snapshot s;
  settings::Settings set = settings::Defaults();
  set.Language = lang;
  set.SkinStill = true;
  s.Settings = set;
  s.Core.State = "running";
  s.Core.Version = "1.19.2";
  ui->setSnapshot(s);
  ui->dark.Set(dark);
  i18n::Set(lang);
  return ui;
}

// The pane in a bare host at the window's default size.
// Holds a row's flash at ms after its start (the flash's animation, paused there).
void HoldFlash(QWidget* row, int ms) {
  for (auto* a : row->findChildren<QVariantAnimation*>("settings-flash")) {
    a->pause();
    a->setCurrentTime(ms);
    return;
  }
  ADD_FAILURE() << "the row has no flash";
}

std::unique_ptr<QWidget> Pane(UI& ui) {
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(host.get(), [&] { l->addWidget(SettingsPane(ui, LookPal(ui, host.get()), host.get())); });
  host->resize(760, 660);
  host->show();
  Settle();
  return host;
}

int ToastCount(QWidget* host) {
  int n = 0;
  for (QWidget* w : host->findChildren<QWidget*>("settings-toast"))
    if (w->isVisible()) ++n;
  return n;
}

TEST(SettingsWrite, RefusedSwitchReturnsToOffWithItsToastOnce) {
  FakeStore fake;
  fake.refuse = [](const settings::Settings& s) { return s.AllowLan ? std::string("Port 7899 is taken by another program") : ""; };
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("inbound");
  auto host = Pane(*ui);
  // Two refusals of the same text show one toast.
  SetOpt(*ui, "lan", [](settings::Settings& s) { s.AllowLan = true; });
  EXPECT_TRUE(ui->shownSettings().AllowLan);  // shown at once
  SetOpt(*ui, "lan2", [](settings::Settings& s) { s.AllowLan = true; });
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek() && ToastCount(host.get()) > 0; }));
  Settle();
  EXPECT_FALSE(ui->shownSettings().AllowLan);
  EXPECT_FALSE(fake.stored.AllowLan);
  EXPECT_EQ(ToastCount(host.get()), 1);
  EXPECT_TRUE(Shows(host.get(), "Port 7899 is taken by another program"));
}

TEST(SettingsWrite, TwoQuickChangesKeepTheOverlayUntilTheSecondLands) {
  FakeStore fake;
  std::mutex gate;
  gate.lock();
  auto a = fake.actions();
  auto save = a->updateSettings;
  std::atomic<int> saves{0};
  a->updateSettings = [&](std::function<void(settings::Settings&)> change) {
    if (saves++ == 0) std::lock_guard hold(gate);  // the first save waits for the test
    return save(change);
  };
  auto ui = MakeUI(a);
  SetOpt(*ui, "port", [](settings::Settings& s) { s.MixedPort = 7001; });
  ASSERT_TRUE(WaitUntil([&] { return saves.load() == 1; }));
  SetOpt(*ui, "hidden", [](settings::Settings& s) { s.StartHidden = true; });
  gate.unlock();
  ASSERT_TRUE(WaitUntil([&] { return saves.load() == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_EQ(ui->shownSettings().MixedPort, 7001);
  EXPECT_TRUE(ui->shownSettings().StartHidden);
  EXPECT_EQ(fake.stored.MixedPort, 7001);
  EXPECT_TRUE(fake.stored.StartHidden);
}

TEST(SettingsWrite, AToastQueuedWhileClosedShowsOnTheNextOpening) {
  FakeStore fake;
  fake.refuse = [](const settings::Settings& s) { return s.MixedPort == 80 ? std::string("Port 80 is taken by Zorel itself") : ""; };
  auto ui = MakeUI(fake.actions());
  SetOpt(*ui, "port", [](settings::Settings& s) { s.MixedPort = 80; });
  ASSERT_TRUE(WaitUntil([&] { return !StateOf(*ui).toasts.Peek().empty(); }));
  auto host = Pane(*ui);
  EXPECT_EQ(ToastCount(host.get()), 1);
  EXPECT_TRUE(StateOf(*ui).toasts.Peek().empty());
}

TEST(SettingsWrite, APortTypedInTheFieldIsSaved) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("inbound");
  auto host = Pane(*ui);
  auto* f = host->findChild<QLineEdit*>("field-port");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text(), QString::number(settings::Defaults().MixedPort));
  f->setText("7123");
  Q_EMIT f->editingFinished();
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.MixedPort == 7123 && !ui->over.Peek(); }));
  EXPECT_EQ(f->text(), "7123");
}

QAbstractButton* ButtonNamed(QWidget* host, const QString& name) {
  for (auto* b : host->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->accessibleName() == name) return b;
  return nullptr;
}

TEST(SettingsSearch, FindsRowsJumpsAndFlashesTheClickedTitle) {
  auto ui = MakeUI(nullptr);
  State& st = StateOf(*ui);
  auto host = Pane(*ui);
  EXPECT_TRUE(Shows(host.get(), "General"));

  st.query.Set("PORT");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Mixed port"));
  EXPECT_TRUE(Shows(host.get(), "HTTP port"));
  EXPECT_TRUE(Shows(host.get(), "SOCKS port"));
  EXPECT_FALSE(Shows(host.get(), "Language"));
  Keep(Grab(host.get(), 760, 660), "settings-search-port");

  st.query.Set("inbound");  // a section's name lists its rows
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Allow LAN connections"));

  st.query.Set("zzzz nothing");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "No settings match"));

  st.query.Set("port");
  Settle();
  auto* b = ButtonNamed(host.get(), "HTTP port");
  ASSERT_TRUE(b);
  b->click();
  Settle();
  EXPECT_EQ(st.section.Peek(), "inbound");
  EXPECT_EQ(st.query.Peek(), "");
  auto* lit = host->findChild<controls::Box*>("row:HTTP port");
  auto* other = host->findChild<controls::Box*>("row:Mixed port");
  ASSERT_TRUE(lit && other);
  HoldFlash(lit, 300);  // the flash plays, motion off or not: read it at its top
  // The row's title is marked, not the row.
  EXPECT_GT(lit->property("flash").toDouble(), 0);
  EXPECT_FALSE(lit->look.fill && lit->look.fill().a > 0);
  EXPECT_FALSE(other->property("flash").toDouble() > 0);
}

// The flash rises eased out, holds, dips to 0.15, holds again and fades out by 1.9 s.
TEST(SettingsSearch, TheFlashFollowsItsTimeline) {
  struct Case {
    double ms, level;
  } cases[] = {{0, 0}, {120, 1}, {300, 1}, {600, 0.15}, {780, 1}, {1000, 1}, {1900, 0}, {2500, 0}};
  for (const Case& c : cases) EXPECT_NEAR(FlashLevel(c.ms), c.level, 1e-6) << c.ms;
  // Eased, not straight lines: halfway up it is already past the middle, halfway down the
  // dip it has passed neither end.
  EXPECT_GT(FlashLevel(60), 0.6);
  EXPECT_GT(FlashLevel(450), FlashLevel(510));
  EXPECT_NEAR(FlashLevel(510), 0.575, 0.01);
  EXPECT_LT(FlashLevel(1300), 1);
  EXPECT_GT(FlashLevel(1300), 0.95);
}

// A section once built is kept: returning shows the same rows, and a jump from the results
// to a kept section flashes exactly the clicked row there.
TEST(SettingsSearch, AKeptSectionShowsTheSameRowsAndAJumpFlashesThere) {
  auto ui = MakeUI(nullptr);
  State& st = StateOf(*ui);
  st.section.Set("inbound");
  auto host = Pane(*ui);
  auto* http = host->findChild<controls::Box*>("row:HTTP port");
  ASSERT_TRUE(http);
  st.section.Set("general");
  Settle();
  EXPECT_FALSE(http->isVisibleTo(host.get()));
  EXPECT_TRUE(Shows(host.get(), "Language"));
  st.section.Set("inbound");
  Settle();
  EXPECT_EQ(host->findChild<controls::Box*>("row:HTTP port"), http);
  EXPECT_TRUE(http->isVisibleTo(host.get()));
  EXPECT_FALSE(Shows(host.get(), "Language"));
  // From General, a search and a click on one result.
  st.section.Set("general");
  st.query.Set("port");
  Settle();
  kit::SetStill(true);  // motion off: the flash plays all the same
  auto* b = ButtonNamed(host.get(), "HTTP port");
  ASSERT_TRUE(b);
  b->click();
  Settle();
  EXPECT_EQ(st.section.Peek(), "inbound");
  EXPECT_FALSE(st.searching());
  EXPECT_TRUE(http->isVisibleTo(host.get()));
  HoldFlash(http, 300);
  EXPECT_GT(http->property("flash").toDouble(), 0);
  auto* mixed = host->findChild<controls::Box*>("row:Mixed port");
  ASSERT_TRUE(mixed);
  EXPECT_FALSE(mixed->property("flash").toDouble() > 0);
  // The results ended with the search: nothing of them is left behind.
  EXPECT_EQ(ButtonNamed(host.get(), "HTTP port"), nullptr);
  int rows = 0;
  for (auto* r : host->findChildren<controls::Box*>("row:HTTP port")) rows += r != http;
  EXPECT_EQ(rows, 0);
}

// Typing on keeps the rows already found; a row's condition that changes during a search adds
// it to the results or takes it out at once.
TEST(SettingsSearch, ResultsFollowTypingAndConditions) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  State& st = StateOf(*ui);
  auto host = Pane(*ui);
  st.query.Set("p");
  Settle();
  // Rows past the first screenful come a turn after the frame.
  ASSERT_TRUE(WaitUntil([&] { return ButtonNamed(host.get(), "SOCKS port") != nullptr; }));
  auto* b = ButtonNamed(host.get(), "SOCKS port");
  st.query.Set("port");
  Settle();
  EXPECT_EQ(ButtonNamed(host.get(), "SOCKS port"), b);
  EXPECT_FALSE(Shows(host.get(), "Language"));
  st.query.Set("socks port");
  Settle();
  EXPECT_EQ(ButtonNamed(host.get(), "SOCKS port"), b);
  EXPECT_EQ(ButtonNamed(host.get(), "HTTP port"), nullptr);
  // Sub-options hidden on their page while the row above is off are still found; a group
  // whose condition is off (the fake-ip rows under redir-host) is not.
  struct Case {
    const char* query;
    const char* title;
    bool on;
    bool shows;
  } cases[] = {
      {"allowed addresses", "Allowed addresses", false, true},
      {"allowed addresses", "Allowed addresses", true, true},
      {"authentication", "Authentication", false, true},
      {"start hidden", "Start hidden", false, true},
      {"fake-ip range", "Fake-IP range", false, false},
      {"fake-ip range", "Fake-IP range", true, true},
  };
  for (const Case& c : cases) {
    ui->changeSetting("lan", [c](settings::Settings& s) {
      s.AllowLan = c.on;
      s.StartHidden = c.on;
      s.DNSMode = c.on ? "fake-ip" : "redir-host";
    });
    st.query.Set(c.query);
    Settle();
    EXPECT_TRUE(WaitUntil([&] { return (ButtonNamed(host.get(), c.title) != nullptr) == c.shows; })) << c.title << c.on;
    EXPECT_EQ(Shows(host.get(), "No settings match"), !c.shows) << c.title << c.on;
    // A title in the results says where a click takes it.
    if (QAbstractButton* b = ButtonNamed(host.get(), c.title)) { EXPECT_EQ(b->toolTip(), "Show on its page"); }
  }
  ASSERT_TRUE(WaitUntil([&] { return !ui->over.Peek(); }));
}

TEST(SettingsSearch, SidebarChoiceEndsTheSearch) {
  auto ui = MakeUI(nullptr);
  State& st = StateOf(*ui);
  auto host = Pane(*ui);
  // Assistive technology hears the shown section as the selected tab, and none during a search.
  auto selected = [&](const char* id) {
    auto* b = host->findChild<QAbstractButton*>(QString("nav:") + id);
    QAccessibleInterface* a = b ? QAccessible::queryAccessibleInterface(b) : nullptr;
    return a && a->role() == QAccessible::PageTab && a->state().selected;
  };
  EXPECT_TRUE(selected("general"));
  st.query.Set("port");
  Settle();
  EXPECT_FALSE(selected("general"));
  auto* nav = host->findChild<QAbstractButton*>("nav:about");
  ASSERT_TRUE(nav);
  nav->click();
  Settle();
  EXPECT_EQ(st.section.Peek(), "about");
  EXPECT_FALSE(st.searching());
  EXPECT_TRUE(Shows(host.get(), "Core version"));
  EXPECT_TRUE(Shows(host.get(), "1.19.2"));
  EXPECT_TRUE(selected("about"));
  EXPECT_FALSE(selected("general"));
}

// The icon's colour as drawn: the unpremultiplied colour of its most opaque pixel.
QColor DrawnColour(QWidget* icon) {
  QImage img(icon->size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  icon->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  img = img.convertToFormat(QImage::Format_ARGB32);
  QColor best(0, 0, 0, 0);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QColor c = img.pixelColor(x, y);
      if (c.alpha() > best.alpha()) best = c;
    }
  return best;
}

bool Near(const QColor& a, const QColor& b) {
  return a.alpha() >= 128 && std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
         std::abs(a.blue() - b.blue()) <= 12;
}

TEST(SettingsIcons, EverySectionHasItsOwnIconInTheSidebarAndTheResults) {
  // Each section's drawing: present, inside the 24-unit square, and unlike every other one.
  std::map<std::string, QPainterPath> drawn;
  for (const Section& s : Sections()) {
    QPainterPath path = SectionIconPath(s.id);
    EXPECT_FALSE(path.isEmpty()) << s.id;
    EXPECT_TRUE(QRectF(1, 1, 22, 22).contains(path.boundingRect())) << s.id;
    for (const auto& [other, o] : drawn) EXPECT_FALSE(path == o) << s.id << " draws as " << other;
    drawn[s.id] = path;
  }
  EXPECT_TRUE(SectionIconPath("no-such-section").isEmpty());

  struct Case {
    std::string lang;
    bool dark;
    std::string shown;  // the selected section
  };
  for (const Case& c : std::vector<Case>{{"en", false, "general"}, {"en", true, "dns"}, {"zh", false, "about"}, {"zh", true, "mcp"}}) {
    SCOPED_TRACE(c.lang + (c.dark ? " dark " : " light ") + c.shown);
    auto ui = MakeUI(nullptr, c.lang, c.dark);
    State& st = StateOf(*ui);
    st.section.Set(c.shown);
    auto host = Pane(*ui);
    theme::Pal p = LookPal(*ui, host.get());
    for (const Section& s : Sections()) {
      if (!SectionBuilt(s.id)) continue;
      auto* item = host->findChild<QAbstractButton*>(QString::fromStdString("nav:" + s.id));
      ASSERT_TRUE(item) << s.id;
      // The icon is decoration: the item is still known by the section's name alone.
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
      ASSERT_TRUE(a) << s.id;
      EXPECT_EQ(a->text(QAccessible::Name).toStdString(), s.name()) << s.id;
      auto* icon = item->findChild<QWidget*>(QString::fromStdString("secicon:" + s.id));
      ASSERT_TRUE(icon) << s.id;
      EXPECT_EQ(icon->size(), QSize(16, 16)) << s.id;
      EXPECT_EQ(item->findChildren<QWidget*>(QRegularExpression("^secicon:")).size(), 1) << s.id;
      // On the selected item the icon takes the colour of the text on the accent, else the muted one.
      QColor want = controls::Q(s.id == c.shown ? p.onAccent : p.mute);
      QColor got = DrawnColour(icon);
      EXPECT_TRUE(Near(got, want)) << s.id << " drawn " << got.name().toStdString() << " want " << want.name().toStdString();
    }
    if (c.lang == "en") {
      // Every icon large, to look the drawings over.
      QWidget sheet;
      sheet.setAttribute(Qt::WA_DontShowOnScreen, true);
      sheet.setAutoFillBackground(true);
      QPalette bg;
      bg.setColor(QPalette::Window, controls::Q(p.paper2));
      sheet.setPalette(bg);
      auto* sl = new QHBoxLayout(&sheet);
      for (const Section& s : Sections()) sl->addWidget(SectionIcon(&sheet, s.id, 48, controls::Fixed(p.ink2)));
      sheet.show();
      Settle();
      Keep(Grab(&sheet, 14 * 54 + 12, 64), std::string("settings-icons-sheet") + (c.dark ? "-dark" : "-light"));
    }
    Keep(Grab(host.get(), 760, 660), "settings-icons-" + c.lang + (c.dark ? "-dark" : "-light"));

    // The search results: each section's heading carries its icon and keeps its name.
    st.query.Set(c.lang == "zh" ? "端口" : "port");
    Settle();
    int heads = 0;
    for (const Section& s : Sections()) {
      QAbstractButton* head = nullptr;
      for (auto* b : host->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->objectName().startsWith("nav:") && b->accessibleName().toStdString() == s.name() &&
            b->findChild<QWidget*>(QString::fromStdString("secicon:" + s.id)))
          head = b;
      if (!head) continue;
      ++heads;
      auto* hi = head->findChild<QWidget*>(QString::fromStdString("secicon:" + s.id));
      EXPECT_EQ(hi->size(), QSize(13, 13)) << s.id;
      EXPECT_TRUE(Near(DrawnColour(hi), controls::Q(p.mute))) << s.id;
      EXPECT_EQ(head->findChildren<QWidget*>(QRegularExpression("^secicon:")).size(), 1) << s.id;
    }
    EXPECT_GE(heads, 1);
    Keep(Grab(host.get(), 760, 660), "settings-icons-search-" + c.lang + (c.dark ? "-dark" : "-light"));
  }
  i18n::Set("en");
}

TEST(SettingsRender, EverySectionLightDarkChineseEnglish) {
  for (std::string lang : {"en", "zh"})
    for (bool dark : {false, true}) {
      auto ui = MakeUI(nullptr, lang, dark);
      for (const Section& s : Sections()) {
        if (!SectionBuilt(s.id)) continue;
        StateOf(*ui).section.Set(s.id);
        auto host = Pane(*ui);
        EXPECT_TRUE(Shows(host.get(), QString::fromStdString(s.name()))) << s.id;
        EXPECT_TRUE(testing::CutShort(host.get()).isEmpty()) << s.id << " " << testing::CutShort(host.get()).join(", ").toStdString();
        Keep(Grab(host.get(), 760, 660), "settings-" + s.id + "-" + lang + (dark ? "-dark" : "-light"));
      }
    }
  i18n::Set("en");
}

TEST(SettingsWindow, OpeningWithoutAControllerIsOnlyCounted) {
  auto ui = MakeUI(nullptr);
  OpenSettings(*ui);
  EXPECT_EQ(StateOf(*ui).opened, 1);
  EXPECT_EQ(SettingsWindow(*ui), nullptr);
}

TEST(SettingsWindow, OneWindowKeepsItsSectionAcrossClosing) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  OpenSettings(*ui);
  EXPECT_EQ(SettingsWindow(*ui), w);  // never a second window
  StateOf(*ui).section.Set("look");
  Settle();
  w->close();
  ASSERT_TRUE(WaitUntil([&] { return SettingsWindow(*ui) == nullptr; }));
  OpenSettings(*ui);
  ASSERT_TRUE(SettingsWindow(*ui));
  Settle();
  EXPECT_TRUE(Shows(SettingsWindow(*ui), "Light and dark"));
  // The row speaks of this computer, the word the text lookup puts in place of "Mac".
  EXPECT_TRUE(Shows(SettingsWindow(*ui), "Light, dark, or as the computer is set"));
  // Every segmented choice of the section is a settings row's 28-high track, named by its row.
  std::vector<std::string> named;
  for (auto* seg : SettingsWindow(*ui)->findChildren<QWidget*>())
    if (seg->accessibleName() == "Text size" || seg->accessibleName() == "Light and dark" ||
        seg->accessibleName() == "Borders") {
      if (seg->height() != 28 && seg->sizeHint().height() != 28) continue;
      named.push_back(seg->accessibleName().toStdString());
    }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"Borders", "Light and dark", "Text size"}));
  SettingsWindow(*ui)->close();
  Settle();
}

// Escape: nothing while a text control has the focus (the search field too), else it clears
// the search, and only then closes the window.
TEST(SettingsWindow, EscapeLeavesTextFieldsThenClearsTheSearchThenCloses) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  w->show();
  Settle();
  auto* find = w->findChild<QLineEdit*>("settings-find");
  ASSERT_TRUE(find);
  State& st = StateOf(*ui);
  st.query.Set("port");
  Settle();
  auto escape = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    Settle();
  };
  w->activateWindow();
  find->setFocus(Qt::OtherFocusReason);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), find);
  escape();
  EXPECT_EQ(st.query.Peek(), "port");
  EXPECT_TRUE(SettingsWindow(*ui));
  find->clearFocus();
  w->setFocus(Qt::OtherFocusReason);
  Settle();
  escape();
  EXPECT_EQ(st.query.Peek(), "");
  ASSERT_TRUE(SettingsWindow(*ui));
  escape();
  EXPECT_TRUE(WaitUntil([&] { return SettingsWindow(*ui) == nullptr; }));
}

// Under 720 px the sidebar is 12 narrower in both forms; only the window tightens its side
// padding, and the page's header is 56 high where the window's is the title bar's 50.
TEST(SettingsWindow, UnderSevenTwentyTheSidebarNarrowsInBothForms) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  OpenSettings(*ui);
  QWidget* win = SettingsWindow(*ui);
  ASSERT_TRUE(win);
  win->show();
  auto page = std::make_unique<QWidget>();
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(page.get());
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(page.get(), [&] { l->addWidget(SettingsPage(*ui, LookPal(*ui, page.get()), page.get())); });
  page->show();
  struct Case {
    int width, side;
  } cases[] = {{900, 196}, {700, 184}, {760, 196}};
  for (const Case& c : cases) {
    win->resize(c.width, 660);
    page->resize(c.width, 660);
    Settle();
    for (QWidget* host : {win, page.get()}) {
      auto* side = host->findChild<QWidget*>("settings-side");
      ASSERT_TRUE(side);
      EXPECT_EQ(side->width(), c.side) << c.width << (host == win ? " window" : " page");
    }
    auto* winPane = win->findChild<QWidget*>("settings-body-inner");
    ASSERT_TRUE(winPane && winPane->layout());
    EXPECT_EQ(winPane->layout()->contentsMargins().left(), c.width < 720 ? 14 : 26) << c.width;
    auto* pagePane = page->findChild<QWidget*>("settings-body-inner");
    ASSERT_TRUE(pagePane && pagePane->layout());
    EXPECT_EQ(pagePane->layout()->contentsMargins().left(), 26) << c.width;
  }
  win->close();
  Settle();
}

// The window rings the focused control from outside in its ink at 0.75 and starts on the
// built-in paper; the main window's page keeps its own focus look, stands under a hairline and
// keeps its scroll places apart from the window's.
TEST(SettingsWindow, TheWindowAndThePageEachHaveTheirOwnLookAndPlaces) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    FakeStore fake;
    auto ui = MakeUI(fake.actions(), "en", dark);
    State& st = StateOf(*ui);
    st.section.Set("dns");
    OpenSettings(*ui);
    QWidget* win = SettingsWindow(*ui);
    ASSERT_TRUE(win);
    win->show();
    win->activateWindow();
    Settle();
    EXPECT_EQ(win->palette().color(QPalette::Window), dark ? QColor("#171615") : QColor("#f6f4ef"));
    EXPECT_TRUE(win->autoFillBackground());
    theme::Pal p = LookPal(*ui, win);
    controls::Switch* sw = nullptr;
    for (auto* w : win->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<controls::Switch*>(w); s && !sw && s->isVisible()) sw = s;
    ASSERT_TRUE(sw);
    sw->setFocus(Qt::TabFocusReason);
    Settle();
    ASSERT_TRUE(sw->hasFocus());
    auto* ring = win->findChild<QWidget*>("focus-ring");
    ASSERT_TRUE(ring && ring->isVisible());
    // 2 outside the switch, 2 wide: 4 beyond each edge.
    QRect at(sw->mapTo(ring->parentWidget(), QPoint(0, 0)), sw->size());
    EXPECT_EQ(ring->geometry(), at.adjusted(-4, -4, 4, 4));
    QImage shot = ring->grab().toImage();
    QColor mid = shot.pixelColor(shot.width() / 2, 1);
    QColor ink = controls::Q(p.ink);
    EXPECT_NEAR(mid.red(), ink.red(), 40);
    EXPECT_NEAR(mid.alpha(), 191, 40);  // 0.75 of the ink's opacity
    Keep(win->grab().toImage(), std::string("settings-window-focus-") + (dark ? "dark" : "light"));
    // Off the switch, the ring goes.
    sw->clearFocus();
    Settle();
    EXPECT_FALSE(ring->isVisible());

    // The main window's page: its own look and places.
    auto page = std::make_unique<QWidget>();
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = new QVBoxLayout(page.get());
    l->setContentsMargins(0, 0, 0, 0);
    theme::Pal pp = LookPal(*ui, page.get());
    kit::Build(page.get(), [&] { l->addWidget(SettingsPage(*ui, pp, page.get())); });
    page->resize(760, 500);
    page->show();
    Settle();
    EXPECT_FALSE(controls::WindowDrawsFocus(page->findChild<QScrollArea*>("settings-body")));
    auto* edge = page->findChild<QWidget*>("settings-page-edge");
    ASSERT_TRUE(edge && edge->isVisible());
    EXPECT_EQ(edge->geometry(), QRect(0, 0, page->width(), 1));
    QImage pic = page->grab().toImage();
    Keep(pic, std::string("settings-page-top-") + (dark ? "dark" : "light"));
    QColor top = pic.pixelColor(400, 0), want = controls::Q(theme::Over(pp.hair2, pp.paper));
    EXPECT_NEAR(top.red(), want.red(), 2);
    EXPECT_NEAR(top.green(), want.green(), 2);
    EXPECT_NEAR(top.blue(), want.blue(), 2);
    auto* body = page->findChild<QScrollArea*>("settings-body");
    ASSERT_TRUE(body);
    ASSERT_GT(body->verticalScrollBar()->maximum(), 30);
    body->verticalScrollBar()->setValue(30);
    Settle();
    EXPECT_EQ(st.scrolls["set:dns"], 30);
    EXPECT_EQ(st.scrolls.count("dns") ? st.scrolls["dns"] : 0, 0);
    EXPECT_EQ(win->findChild<QScrollArea*>("settings-body")->verticalScrollBar()->value(), 0);
    win->close();
    Settle();
  }
}

// A skin registered or removed while the window is open (a developer reload, a gallery
// install) shows in its skin picker without reopening it.
TEST(SettingsWindow, TheSkinPickerFollowsTheSkinList) {
  skin::LoadSkins();
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("look");
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  Settle();
  ASSERT_TRUE(w->findChild<QWidget*>("skin-paper"));
  EXPECT_FALSE(w->findChild<QWidget*>("skin-latecomer"));
  zorel::testing::TempDir t;
  std::string dir = t / "latecomer";
  zorel::testing::WriteFile(dir + "/skin.json", R"({"format": 1, "id": "latecomer", "version": "1.0.0", "minApp": "0.5.0",
    "names": {"zh": "后来", "en": "Latecomer"}, "accent": "#123456", "light": {"paper": "#ffffff", "paper2": "#f0f0f0",
    "card": "#ffffff", "sheet": "#ffffff", "ink": "#000000", "ink2": "#333333", "mute": "#555555", "faint": "#aaaaaa",
    "hair": "#dddddd", "hair2": "#eeeeee", "hover": "#f5f5f5", "signal": "#c00000", "good": "#008000", "warn": "#a06000",
    "route": {"default": "#0050c0", "ai": "#7030a0", "media": "#c02060", "dev": "#207050", "direct": "#606060"}}})");
  ASSERT_TRUE(zorel::skin::Register(dir));
  EXPECT_TRUE(WaitUntil([&] { return SettingsWindow(*ui)->findChild<QWidget*>("skin-latecomer") != nullptr; }));
  zorel::skin::Unregister("latecomer");
  EXPECT_TRUE(WaitUntil([&] { return SettingsWindow(*ui)->findChild<QWidget*>("skin-latecomer") == nullptr; }));
  SettingsWindow(*ui)->close();
  Settle();
}

QLineEdit* FieldOf(QWidget* host, const std::string& key) {
  return host->findChild<QLineEdit*>(QString::fromStdString("field-" + key));
}

// A field of the backup section, named by its key alone.
QLineEdit* BackupField(QWidget* host, const std::string& key) {
  return host->findChild<QLineEdit*>(QString::fromStdString(key));
}

void Commit(QLineEdit* f, const QString& text) {
  f->setText(text);
  Q_EMIT f->textEdited(text);
  Q_EMIT f->editingFinished();
}

TEST(SettingsFields, TextsAndListsStoreWhatIsTidied) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("dns");
  auto host = Pane(*ui);
  // A range typed with blanks around it is stored without them; the same text again writes nothing.
  auto* range = FieldOf(host.get(), "fakerange");
  ASSERT_TRUE(range);
  Commit(range, "  10.0.0.1/16 ");
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.FakeIPRange == "10.0.0.1/16" && !ui->over.Peek(); }));
  // A hosts entry with blanks around its "=" is stored as key=value.
  auto* hosts = FieldOf(host.get(), "hosts");
  ASSERT_TRUE(hosts);
  hosts->setText(" router.lan = 192.168.1.1 ");
  Q_EMIT hosts->returnPressed();
  ASSERT_TRUE(WaitUntil([&] { return core::Items(fake.stored.Hosts).size() == 1 && !ui->over.Peek(); }));
  EXPECT_EQ(core::Items(fake.stored.Hosts)[0], "router.lan=192.168.1.1");
  EXPECT_TRUE(hosts->text().isEmpty());
  Settle();
  EXPECT_TRUE(Shows(host.get(), "router.lan=192.168.1.1"));
  // Removing the entry stores the list without it.
  auto* rm = ButtonNamed(host.get(), "Remove router.lan=192.168.1.1");
  ASSERT_TRUE(rm);
  rm->click();
  ASSERT_TRUE(WaitUntil([&] { return core::Items(fake.stored.Hosts).empty() && !ui->over.Peek(); }));
}

TEST(SettingsFields, AnEditLeftInAFieldIsStoredWhenTheWindowCloses) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("controller");
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  Settle();
  auto* f = FieldOf(w, "ctl");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->placeholderText(), "Off");
  f->setText("127.0.0.1:9090");
  Q_EMIT f->textEdited(f->text());
  w->close();
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.ExtController == "127.0.0.1:9090" && !ui->over.Peek(); }));
  EXPECT_TRUE(StateOf(*ui).keep.empty());
}

// A look that changes while a field is being typed in (the desktop turning dark, a skin pack
// landing) builds the pane again: the new field goes on with what was typed, nothing half-typed
// is saved, and finishing the edit saves it. In the settings window and the main window's page.
TEST(SettingsFields, TypingGoesOnAcrossALookChange) {
  for (bool page : {false, true}) {
    SCOPED_TRACE(page ? "main window's page" : "settings window");
    FakeStore fake;
    auto ui = MakeUI(fake.actions());
    StateOf(*ui).section.Set("inbound");
    std::unique_ptr<QWidget> host;
    QWidget* w = nullptr;
    if (page) {
      host = std::make_unique<QWidget>();
      host->setAttribute(Qt::WA_DontShowOnScreen, true);
      host->resize(1100, 760);
      ui->setWindow(host.get());
      BuildRoot(*ui, host.get());
      host->show();
      ui->page.Set("settings");
      w = host.get();
    } else {
      OpenSettings(*ui);
      w = SettingsWindow(*ui);
    }
    ASSERT_TRUE(w);
    Settle();
    QPointer<QLineEdit> f = FieldOf(w, "port");
    ASSERT_TRUE(f);
    int before = fake.stored.MixedPort;
    f->setText("80");
    f->setCursorPosition(1);
    Q_EMIT f->textEdited(f->text());
    ui->dark.Set(true);
    Settle();
    EXPECT_TRUE(f.isNull()) << "the look change built the field again";
    QLineEdit* g = FieldOf(w, "port");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->text(), "80");
    EXPECT_EQ(g->cursorPosition(), 1);
    Settle();
    EXPECT_EQ(fake.stored.MixedPort, before) << "nothing half-typed is saved";
    g->setText("8080");
    Q_EMIT g->textEdited(g->text());
    Q_EMIT g->editingFinished();
    ASSERT_TRUE(WaitUntil([&] { return fake.stored.MixedPort == 8080 && !ui->over.Peek(); }));
    EXPECT_TRUE(StateOf(*ui).keep.empty());
    if (!page) SettingsWindow(*ui)->close();
  }
}

// An edit whose field the new pane does not have (the section changed with the look) is saved
// as it was typed rather than lost.
TEST(SettingsFields, AnEditNoNewFieldTakesIsSavedAsTyped) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("controller");
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  Settle();
  auto* f = FieldOf(w, "ctl");
  ASSERT_TRUE(f);
  f->setText("127.0.0.1:9091");
  Q_EMIT f->textEdited(f->text());
  StateOf(*ui).section.Set("general");
  ui->dark.Set(true);
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.ExtController == "127.0.0.1:9091" && !ui->over.Peek(); }));
  EXPECT_TRUE(StateOf(*ui).carried.empty());
  w->close();
}

TEST(SettingsFields, ANumberThatIsNotWholeIsAToastAndWritesNothing) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("inbound");
  auto host = Pane(*ui);
  auto* f = FieldOf(host.get(), "port");
  ASSERT_TRUE(f);
  int before = fake.stored.MixedPort;
  Commit(f, "80x");
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return Shows(host.get(), "Mixed port must be a whole number"); }));
  EXPECT_EQ(f->text(), QString::number(before));
  // Blanks round the stored number write nothing; a port beyond the range is the checks' to refuse.
  fake.refuse = [](const settings::Settings& s) {
    return s.MixedPort < 1 || s.MixedPort > 65535 ? std::string("The port must be between 1 and 65535") : "";
  };
  Commit(f, QString(" %1 ").arg(before));
  Settle();
  EXPECT_FALSE(ui->over.Peek());
  Commit(f, "0");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "The port must be between 1 and 65535") && !ui->over.Peek(); }));
  EXPECT_EQ(fake.stored.MixedPort, before);
  // No toast while the window closes.
  StateOf(*ui).toasts.Set({});
  StateOf(*ui).closing = true;
  Commit(f, "abc");
  StateOf(*ui).closing = false;
  EXPECT_TRUE(StateOf(*ui).toasts.Peek().empty());
}

TEST(SettingsFields, LoginsShowNoPasswordAndTheFieldEmptiesAfterAddAndCancel) {
  FakeStore fake;
  fake.stored.Language = "en";
  fake.stored.AllowLan = true;
  fake.stored.Authentication = std::vector<std::string>{"alice:s3cret-pw"};
  auto ui = MakeUI(fake.actions());
  app::Snapshot s = *ui->snap.Peek();
  s.Settings = fake.stored;
  s.Settings->Language = "en";
  ui->setSnapshot(s);
  StateOf(*ui).section.Set("inbound");
  auto host = Pane(*ui);
  Keep(Grab(host.get(), 760, 660), "settings-inbound-logins");
  EXPECT_TRUE(Shows(host.get(), "alice:••••"));
  auto everything = [&] {
    QString all = testing::Texts(host.get()).join("\n");
    for (auto* c : host->findChildren<QWidget*>()) {
      all += "\n" + c->toolTip() + "\n" + c->accessibleName();
      if (auto* e = qobject_cast<QLineEdit*>(c)) all += "\n" + e->text();
    }
    return all;
  };
  EXPECT_FALSE(everything().contains("s3cret-pw"));
  auto* user = host->findChild<QLineEdit*>("auth-user");
  auto* pass = host->findChild<QLineEdit*>("auth-password");
  ASSERT_TRUE(user && pass);
  EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(pass->text().isEmpty());
  // Cancel empties both.
  user->setText("bob");
  pass->setText("typed-secret");
  host->findChild<QAbstractButton*>("auth-cancel")->click();
  EXPECT_TRUE(user->text().isEmpty());
  EXPECT_TRUE(pass->text().isEmpty());
  // A user with a colon is refused without the password in the toast.
  user->setText("b:ob");
  pass->setText("typed-secret");
  host->findChild<QAbstractButton*>("auth-add")->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Authentication must be user:password: b:ob:••••"); }));
  EXPECT_TRUE(pass->text().isEmpty());
  EXPECT_FALSE(everything().contains("typed-secret"));
  // Add stores the login and empties the fields; the list shows it masked.
  user->setText("bob");
  pass->setText("typed-secret");
  Q_EMIT pass->returnPressed();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return core::Items(fake.stored.Authentication).size() == 2 && !ui->over.Peek();
  }));
  EXPECT_EQ(core::Items(fake.stored.Authentication)[1], "bob:typed-secret");
  EXPECT_TRUE(user->text().isEmpty());
  EXPECT_TRUE(pass->text().isEmpty());
  Settle();
  EXPECT_TRUE(Shows(host.get(), "bob:••••"));
  EXPECT_FALSE(everything().contains("typed-secret"));
  // Removing a login.
  auto* rm = ButtonNamed(host.get(), "Remove alice");
  ASSERT_TRUE(rm);
  rm->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return core::Items(fake.stored.Authentication) == std::vector<std::string>{"bob:typed-secret"} && !ui->over.Peek();
  }));
  // With LAN connections off, the LAN lists are not shown.
  ui->changeSetting("lan", [](settings::Settings& st) { st.AllowLan = false; });
  Settle();
  auto* hidden = host->findChild<QLineEdit*>("auth-user");
  EXPECT_TRUE(!hidden || !hidden->isVisible());
  EXPECT_TRUE(Shows(host.get(), "Devices on the same network can use Zorel as their proxy"));
  EXPECT_TRUE(Shows(host.get(), "Bypass"));
}

TEST(SettingsAbout, RowsLinksAndTheTwoPressReset) {
  FakeStore fake;
  fake.stored.Language = "en";
  fake.stored.Bypass = std::vector<std::string>{};
  fake.stored.HTTPPort = 8081;
  auto a = fake.actions();
  std::mutex mu;
  std::vector<std::string> opened;
  a->openURL = [&](const std::string& url) -> Status {
    std::lock_guard l(mu);
    opened.push_back(url);
    return Ok();
  };
  auto ui = MakeUI(a);
  app::Snapshot s = *ui->snap.Peek();
  s.Settings = fake.stored;
  s.Settings->Language = "en";
  s.Version = "1.3.0";
  s.Core.Error = "bind: address already in use\nsecond line";
  s.Core.State = "error";
  ui->setSnapshot(s);
  StateOf(*ui).section.Set("about");
  auto host = Pane(*ui);
  Keep(Grab(host.get(), 760, 660), "settings-about-error");
  for (const char* t : {"Zorel", "1.3.0", "Core version", "Error · bind: address already in use", "Interface font", "Project",
                        "Software update", "Running config", "Restore defaults"})
    EXPECT_TRUE(Shows(host.get(), t)) << t;
  EXPECT_FALSE(Shows(host.get(), "second line"));
  // The logo tile is a picture of the name beside it: screen readers skip it.
  QWidget* tile = host->findChild<QWidget*>("logo-tile");
  ASSERT_TRUE(tile);
  EXPECT_EQ(controls::A11yOf(tile), controls::A11y::Hidden);
  host->findChild<QAbstractButton*>("guide")->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return !opened.empty();
  }));
  EXPECT_EQ(opened[0], GuideURL("en"));
  // The first press arms; the second runs the reset, which keeps the HTTP port.
  auto* reset = host->findChild<QAbstractButton*>("reset");
  ASSERT_TRUE(reset);
  reset->click();
  Settle();
  EXPECT_EQ(reset->accessibleName(), "Press again to confirm");
  EXPECT_FALSE(ui->over.Peek());
  reset->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return !core::Items(fake.stored.Bypass).empty() && !ui->over.Peek();
  }));
  EXPECT_EQ(fake.stored.HTTPPort, 8081);
  EXPECT_EQ(reset->accessibleName(), "Restore defaults");
  // A search for "reset" lists the reset row but neither the head nor the information.
  StateOf(*ui).query.Set("restore");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Restore defaults"));
  // The section's own view waits hidden behind the results; none of its information shows.
  for (QWidget* info : host->findChildren<QWidget*>("about-info")) EXPECT_FALSE(info->isVisibleTo(host.get()));
  EXPECT_FALSE(Shows(host.get(), "Core version"));
}

TEST(SettingsSections, ConditionsFollowTheShownSettingsAndTheSnapshot) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("dns");
  auto host = Pane(*ui);
  EXPECT_TRUE(Shows(host.get(), "Fake-IP range"));
  // Picking redir-host hides the fake-ip rows at once, before the save.
  ui->changeSetting("dnsmode", [](settings::Settings& s) { s.DNSMode = "redir-host"; });
  Settle();
  EXPECT_FALSE(Shows(host.get(), "Fake-IP range"));
  EXPECT_FALSE(Shows(host.get(), "Fake-IP filter"));
  // With TUN on, the built-in DNS shows on and cannot be switched.
  app::Snapshot s = *ui->snap.Peek();
  s.Takeover.Tun.Status = "on";
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(Shows(host.get(), "TUN is on, so the built-in DNS is always on"));
  auto* sw = host->findChild<controls::Switch*>("switch-dns");
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->isEnabled());
  // Start hidden shows under Open at login only while one of them is on.
  StateOf(*ui).section.Set("general");
  Settle();
  EXPECT_FALSE(Shows(host.get(), "Start hidden"));
  s.OpenAtLogin = true;
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(Shows(host.get(), "Start hidden"));
}

// A jump lights only the rows the section shows: a row its condition hides takes no flash,
// and the keyboard focus stays where it was.
TEST(SettingsSearch, AJumpLightsNoHiddenRowAndLeavesTheFocus) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  State& st = StateOf(*ui);
  auto host = Pane(*ui);
  ui->changeSetting("dnsmode", [](settings::Settings& s) { s.DNSMode = "redir-host"; });
  Settle();
  QWidget* before = QApplication::focusWidget();
  st.query.Set("fake-ip");
  Settle();
  st.jump("dns", "", std::chrono::steady_clock::now());
  Settle();
  EXPECT_EQ(st.section.Peek(), "dns");
  for (const char* title : {"row:Fake-IP range", "row:Fake-IP filter"}) {
    auto* row = host->findChild<controls::Box*>(title);
    if (!row) continue;
    EXPECT_FALSE(row->isVisibleTo(host.get())) << title;
    EXPECT_TRUE(row->findChildren<QVariantAnimation*>("settings-flash").isEmpty()) << title;
  }
  // Their condition turning true while the jump's light stands lights them as they show.
  ui->changeSetting("dnsmode", [](settings::Settings& s) { s.DNSMode = "fake-ip"; });
  Settle();
  for (const char* title : {"row:Fake-IP range", "row:Fake-IP filter"}) {
    auto* row = host->findChild<controls::Box*>(title);
    ASSERT_TRUE(row) << title;
    EXPECT_TRUE(row->isVisibleTo(host.get())) << title;
    EXPECT_FALSE(row->findChildren<QVariantAnimation*>("settings-flash").isEmpty()) << title;
  }
  // A title jump flashes its row and moves no focus.
  st.query.Set("port");
  Settle();
  st.jump("inbound", "HTTP port", std::chrono::steady_clock::now());
  Settle();
  auto* http = host->findChild<controls::Box*>("row:HTTP port");
  ASSERT_TRUE(http);
  EXPECT_FALSE(http->findChildren<QVariantAnimation*>("settings-flash").isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), before);
}

// A sub-option's hairline starts at its indent, 16 in; in the results its title is a button
// keyed "title" that stands on its own.
TEST(SettingsRows, ASubOptionsHairlineStartsAtItsIndent) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  ui->changeSetting("hidden", [](settings::Settings& s) { s.StartHidden = true; });
  StateOf(*ui).section.Set("general");
  auto host = Pane(*ui);
  auto* row = host->findChild<controls::Box*>("row:Start hidden");
  ASSERT_TRUE(row && row->isVisibleTo(host.get()));
  QImage img = row->grab().toImage();
  int y = img.height() - 1;
  EXPECT_NE(img.pixel(8, y), img.pixel(40, y));
  EXPECT_EQ(img.pixel(40, y), img.pixel(img.width() - 8, y));
  StateOf(*ui).query.Set("start hidden");
  Settle();
  QAbstractButton* title = nullptr;
  for (auto* b : host->findChildren<QAbstractButton*>("title"))
    if (b->isVisibleTo(host.get()) && b->accessibleName() == "Start hidden") title = b;
  ASSERT_TRUE(title);
}

// A row's description wraps to as many lines as it takes: in a narrow column a long one
// runs past three lines rather than being cut short.
TEST(SettingsRows, ADescriptionIsNeverCutShort) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  StateOf(*ui).section.Set("dns");
  auto host = Pane(*ui);
  int longOnes = 0;
  for (auto* box : host->findChildren<controls::Box*>()) {
    if (!box->objectName().startsWith("row:")) continue;
    for (auto* x : box->findChildren<QWidget*>()) {
      auto* t = dynamic_cast<controls::Text*>(x);
      if (!t || !t->hasHeightForWidth() || t->text().size() < 60) continue;
      ++longOnes;
      QFontMetricsF fm(t->font());
      EXPECT_GT(t->heightForWidth(60), 3.5 * fm.lineSpacing()) << t->text().toStdString();
    }
  }
  EXPECT_GT(longOnes, 0);
}

TEST(SettingsFields, AnActionRunsOnceForADoubleClickAndSaysItsOutcome) {
  FakeStore fake;
  auto a = fake.actions();
  std::mutex gate;
  gate.lock();
  std::atomic<int> runs{0};
  a->flushDNS = [&]() -> Status {
    ++runs;
    std::lock_guard hold(gate);
    return Fail(Error("The core is not running"));
  };
  auto ui = MakeUI(a);
  StateOf(*ui).section.Set("dns");
  auto host = Pane(*ui);
  auto* b = host->findChild<QAbstractButton*>("action-flush");
  ASSERT_TRUE(b);
  b->click();
  Settle();
  b->click();
  EXPECT_FALSE(b->isEnabled());
  gate.unlock();
  ASSERT_TRUE(WaitUntil([&] { return ToastCount(host.get()) > 0; }));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(Shows(host.get(), "The core is not running"));
}

// An action row whose hook the window was not given says it can't be done; it never reports
// the action as done.
TEST(SettingsFields, AnActionWithoutItsHookSaysItCannotBeDone) {
  struct Case {
    const char* section;
    const char* button;
    const char* done;
  };
  const std::vector<Case> cases = {{"dns", "action-flush", "DNS cache flushed"},
                                   {"geo", "action-geonow", "Downloading; the core loads the files when done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    FakeStore fake;
    auto a = fake.actions();
    a->flushDNS = nullptr;
    a->updateGeo = nullptr;
    auto ui = MakeUI(a);
    StateOf(*ui).section.Set(c.section);
    auto host = Pane(*ui);
    auto* b = host->findChild<QAbstractButton*>(c.button);
    ASSERT_TRUE(b);
    b->click();
    ASSERT_TRUE(WaitUntil([&] { return ToastCount(host.get()) > 0; }));
    EXPECT_TRUE(Shows(host.get(), "This can't be done here: this Zorel has no such action"));
    EXPECT_FALSE(Shows(host.get(), c.done));
  }
}

TEST(SettingsRender, AgentAccessWithThirtyChanges) {
  auto a = std::make_shared<Actions>();
  a->agentChanges = [] {
    std::vector<mcp::agentChange> log;
    for (int i = 0; i < 30; ++i)
      log.push_back({SysTime{} + std::chrono::hours(i), i % 3 == 0 ? "claude-code" : "مساعد الوكيل",
                     {"切换模式", "switch the mode to global"},
                     i % 3 == 1 ? "denied" : i % 3 == 2 ? "failed" : "applied",
                     i % 3 == 2 ? "core refused the configuration\nsecond line" : ""});
    return log;
  };
  a->agentServer = [] { return std::optional<std::string>(""); };
  a->agentSocket = [] { return std::string("/home/me/.local/share/zorel/mcp.sock"); };
  for (bool dark : {false, true}) {
    auto ui = MakeUI(a, "en", dark);
    StateOf(*ui).section.Set("mcp");
    auto host = Pane(*ui);
    EXPECT_TRUE(Shows(host.get(), "Running"));
    EXPECT_TRUE(Shows(host.get(), "/home/me/.local/share/zorel/mcp.sock"));
    int rows = 0;
    for (int i = 0; i < 40; ++i)
      if (host->findChild<QWidget*>(QString("chg%1").arg(i))) ++rows;
    EXPECT_EQ(rows, 30);
    EXPECT_TRUE(Shows(host.get(), "Denied"));
    auto* sa = host->findChild<QScrollArea*>("settings-body");
    ASSERT_TRUE(sa);
    sa->verticalScrollBar()->setValue(sa->verticalScrollBar()->maximum() / 3);
    Settle();
    Keep(Grab(host.get(), 760, 660), std::string("settings-mcp-30-") + (dark ? "dark" : "light"));
  }
}

TEST(WhatsNew, NotesAreMarkdownWithoutHTMLAndOnlyWebLinksOpen) {
  FakeStore fake;
  auto a = fake.actions();
  std::mutex mu;
  std::vector<std::string> opened;
  a->openURL = [&](const std::string& url) -> Status {
    std::lock_guard l(mu);
    opened.push_back(url);
    return Ok();
  };
  for (bool dark : {false, true}) {
    auto ui = MakeUI(a, "en", dark);
    app::Snapshot s = *ui->snap.Peek();
    s.Version = "0.1.0";
    s.Update = Json{{"status", "ready"},
                    {"version", "0.2.0"},
                    {"notes", "### Fixed\n- the tray, see #12\n- <span style=\"font-size:80px\">big</span>\n"
                              "- ![img](file:///etc/hostname) [local](file:///etc/passwd) [site](https://example.com/x)"}};
    s.UpdateInfo = Json{{"can", true}};
    ui->setSnapshot(s);
    ShowChangelog(*ui, "", true);
    QWidget* w = ChangelogWindow(*ui);
    ASSERT_TRUE(w);
    Settle();
    EXPECT_TRUE(Shows(w, "Installed, restart to finish"));
    // The window's own background is the built-in paper; each entry is keyed by its version.
    EXPECT_EQ(w->palette().color(QPalette::Window), dark ? QColor("#171615") : QColor("#f6f4ef"));
    EXPECT_TRUE(w->findChild<QWidget*>("0.2.0"));
    auto* all = w->findChild<QAbstractButton*>("all");
    ASSERT_TRUE(all);  // the found notes alone: the rest is one click away
    auto* notes = w->findChild<QTextBrowser*>("notes");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->toPlainText().contains("<span style=\"font-size:80px\">big</span>"));
    Keep(Grab(w, 560, 620), std::string("whatsnew-next-") + (dark ? "dark" : "light"));
    Q_EMIT notes->anchorClicked(QUrl("file:///etc/passwd"));
    Q_EMIT notes->anchorClicked(QUrl("https://example.com/x"));
    all->click();
    Settle();
    EXPECT_TRUE(Shows(w, "0.1.0"));
    EXPECT_TRUE(Shows(w, "Current"));
    EXPECT_FALSE(w->findChild<QAbstractButton*>("all"));
    Keep(Grab(w, 560, 620), std::string("whatsnew-all-") + (dark ? "dark" : "light"));
    w->close();
    Settle();
    EXPECT_FALSE(ChangelogWindow(*ui));
  }
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(mu);
    return opened.size() >= 2;
  }));
  std::lock_guard l(mu);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/x", "https://example.com/x"}));
}

// The release notes' Markdown in the window's look: spacing, line height, the ### heading,
// bold, inline code, quotes and links.
TEST(WhatsNew, NotesTakeTheWindowsMarkdownLook) {
  FakeStore fake;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto ui = MakeUI(fake.actions(), "en", dark);
    app::Snapshot s = *ui->snap.Peek();
    s.Update = Json{{"status", "available"},
                    {"version", "9.9.9"},
                    {"notes", "Intro with **bold** and `code` words\n\n### Fixed\n\n- one, see #12\n- two\n  - nested\n\n"
                              "> quoted\n\nAfter"}};
    s.UpdateInfo = Json{{"can", true}};
    ui->setSnapshot(s);
    ShowChangelog(*ui, "", true);
    QWidget* w = ChangelogWindow(*ui);
    ASSERT_TRUE(w);
    Settle();
    auto* notes = w->findChild<QTextBrowser*>("notes");
    ASSERT_TRUE(notes);
    Keep(Grab(w, 560, 620), std::string("whatsnew-markdown-") + (dark ? "dark" : "light"));
    theme::Pal p = LookPal(*ui, w);
    QTextDocument* doc = notes->document();
    QFont body = doc->defaultFont();
    double em = body.pixelSize() > 0 ? body.pixelSize() : body.pointSizeF() * 96.0 / 72.0;
    auto color = [](const QTextCharFormat& f) { return f.foreground().color(); };
    auto fragment = [&](const QString& text) {
      for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
          if (it.fragment().text().contains(text)) return it.fragment().charFormat();
      ADD_FAILURE() << "no fragment " << text.toStdString();
      return QTextCharFormat();
    };
    auto block = [&](const QString& text) {
      for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(text)) return b;
      ADD_FAILURE() << "no block " << text.toStdString();
      return QTextBlock();
    };
    // Every line at least 1.5 times the text's size; the gaps above each block.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      SCOPED_TRACE(b.text().toStdString());
      EXPECT_EQ(b.blockFormat().lineHeightType(), int(QTextBlockFormat::MinimumHeight));
      EXPECT_DOUBLE_EQ(b.blockFormat().lineHeight(), std::round(1.5 * em));
      EXPECT_DOUBLE_EQ(b.blockFormat().bottomMargin(), 0);
    }
    struct Gap {
      const char* block;
      double above;
    };
    for (const Gap& g : std::vector<Gap>{{"Intro", 0}, {"Fixed", 1.1}, {"one", 0.3}, {"two", 0.7}, {"nested", 0.7},
                                         {"quoted", 0.9}, {"After", 0.9}}) {
      SCOPED_TRACE(g.block);
      EXPECT_NEAR(block(g.block).blockFormat().topMargin(), g.above * em, 0.01);
    }
    // The heading: the body's size, 650, ink.
    QTextBlock h = block("Fixed");
    EXPECT_EQ(h.blockFormat().headingLevel(), 3);
    QTextCharFormat hf = fragment("Fixed");
    EXPECT_FALSE(hf.hasProperty(QTextFormat::FontSizeAdjustment));
    EXPECT_EQ(hf.intProperty(QTextFormat::FontPixelSize), static_cast<int>(std::lround(em)));
    EXPECT_EQ(hf.fontWeight(), 650);
    EXPECT_EQ(color(hf), controls::Q(p.ink));
    // Bold in ink, code in ink2 on hair2, quotes muted, plain text in ink2, links in the accent line.
    EXPECT_EQ(color(fragment("bold")), controls::Q(p.ink));
    QTextCharFormat code = fragment("code");
    EXPECT_EQ(color(code), controls::Q(p.ink2));
    EXPECT_EQ(code.background().color(), controls::Q(p.hair2));
    EXPECT_EQ(color(fragment("quoted")), controls::Q(p.mute));
    EXPECT_EQ(notes->palette().color(QPalette::Text), controls::Q(p.ink2));
    QTextCharFormat link = fragment("#12");
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(color(link), controls::Q(p.accentLine));
    EXPECT_EQ(link.fontWeight(), 500);
    w->close();
    Settle();
  }
}

// Escape and Ctrl+W close the window wherever the focus is in it; other keys, and an Escape
// the key repeat sends, leave it open, and the next opening makes a new window.
TEST(WhatsNew, EscapeAndCtrlWCloseTheWindow) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  struct Key {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool closes;
    bool repeat = false;
  };
  const std::vector<Key> keys = {{"W", Qt::Key_W, Qt::NoModifier, false},
                                 {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, false},
                                 {"held Escape", Qt::Key_Escape, Qt::NoModifier, false, true},
                                 {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
                                 {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    ShowChangelog(*ui, "", false);
    QPointer<QWidget> w = ChangelogWindow(*ui);
    ASSERT_TRUE(w);
    Settle();
    auto* notes = w->findChild<QTextBrowser*>("notes");
    ASSERT_TRUE(notes);
    QKeyEvent press(QEvent::KeyPress, k.key, k.mods, QString(), k.repeat);
    QApplication::sendEvent(notes, &press);
    Settle();
    EXPECT_EQ(ChangelogWindow(*ui) == nullptr, k.closes);
    if (k.closes) {
      ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
    } else {
      w->close();
    }
    Settle();
  }
}

// A UI's "What's new" state goes once the UI has ended.
TEST(WhatsNew, TheStateOfAnEndedUIIsDropped) {
  FakeStore fake;
  size_t before = ChangelogStates();
  {
    auto ui = MakeUI(fake.actions());
    ShowChangelog(*ui, "0.0.1", false);
    ASSERT_TRUE(ChangelogWindow(*ui));
    EXPECT_EQ(ChangelogStates(), before + 1);
    ChangelogWindow(*ui)->close();
    Settle();
  }
  Settle();
  EXPECT_EQ(ChangelogStates(), before);
}

TEST(SettingsRender, UpdateRowByState) {
  Json can = {{"can", true}};
  struct Case {
    const char* name;
    Json update;
    const char* shows;
  } cases[] = {
      {"none", nullptr, "Check for updates"},
      {"available", {{"status", "available"}, {"version", "0.2.0"}, {"notes", "- x"}}, "What's new in 0.2.0"},
      {"downloading", {{"status", "downloading"}, {"version", "0.2.0"}, {"percent", 40}}, "Downloading 40%"},
      {"failed", {{"status", "failed"}, {"version", "0.2.0"}, {"error", "disk full\nmore"}}, "Update failed：disk full"},
  };
  for (const Case& c : cases) {
    auto ui = MakeUI(nullptr, "en", std::string(c.name) == "failed");
    app::Snapshot s = *ui->snap.Peek();
    s.Version = "0.1.0";
    s.Update = c.update;
    s.UpdateInfo = can;
    s.Core.Error = "the core stopped: exit status 1\nconfig line 3: unknown key";
    ui->setSnapshot(s);
    StateOf(*ui).section.Set("about");
    auto host = Pane(*ui);
    EXPECT_TRUE(Shows(host.get(), c.shows)) << c.name;
    Keep(Grab(host.get(), 760, 660), std::string("settings-update-") + c.name);
  }
}

TEST(SettingsLook, SkinCardsAndSwatchesStoreTheirChoice) {
  FakeStore fake;
  auto ui = MakeUI(fake.actions());
  // A skin with a long Chinese name and one with a right-to-left name beside the built-in ones.
  std::vector<theme::SkinPals> skins = theme::Skins();
  ASSERT_FALSE(skins.empty());
  auto named = [&](const std::string& id, const std::string& zh, const std::string& en) {
    theme::SkinPals s = skins.front();
    auto pack = std::make_shared<zorel::skin::Pack>();
    pack->ID = id;
    pack->Names = {{"zh", zh}, {"en", en}};
    pack->Notes = {{"en", "<b>bold</b><img src=x>"}};
    for (auto* pal : {&s.light, &s.dark})
      if (*pal) {
        *pal = std::make_shared<theme::Pal>(**pal);
        (*pal)->pack = pack;
      }
    s.id = id;
    s.accent = "#FF5FA2";
    return s;
  };
  std::vector<theme::SkinPals> more = skins;
  more.push_back(named("long", "一个名字非常非常非常长的中文皮肤名称", "A skin with a very very long name indeed"));
  more.push_back(named("rtl", "جلد عربي", "جلد عربي طويل"));
  theme::SetSkins(more);
  for (bool dark : {false, true})
    for (std::string lang : {"en", "zh"}) {
      auto u2 = MakeUI(nullptr, lang, dark);
      StateOf(*u2).section.Set("look");
      auto host = Pane(*u2);
      auto* sa = host->findChild<QScrollArea*>("settings-body");
      ASSERT_TRUE(sa);
      sa->verticalScrollBar()->setValue(sa->verticalScrollBar()->maximum());
      Settle();
      Keep(Grab(host.get(), 760, 660), "settings-look-skins-" + lang + (dark ? "-dark" : "-light"));
    }
  i18n::Set("en");
  StateOf(*ui).section.Set("look");
  auto host = Pane(*ui);
  auto* card = host->findChild<QAbstractButton*>("skin-rtl");
  ASSERT_TRUE(card);
  card->click();
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.Skin == "rtl" && !ui->over.Peek(); }));
  EXPECT_EQ(fake.stored.Accent, "#FF5FA2");
  Settle();
  auto* indigo = host->findChild<QAbstractButton*>("accent-#4B3BF5");
  ASSERT_TRUE(indigo);
  indigo->click();
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.Accent == "#4B3BF5" && !ui->over.Peek(); }));
  Settle();
  // A colour typed wrong is refused with its toast and nothing is stored.
  auto* f = FieldOf(host.get(), "accent");
  ASSERT_TRUE(f);
  Commit(f, "#12345");
  Settle();
  EXPECT_TRUE(Shows(host.get(), "The theme color must be #RRGGBB"));
  EXPECT_EQ(fake.stored.Accent, "#4B3BF5");
  Commit(f, "");
  ASSERT_TRUE(WaitUntil([&] { return fake.stored.Accent == "ink" && !ui->over.Peek(); }));
  theme::SetSkins(skins);
}

TEST(SettingsBackup, FilesWebdavAndUndoThroughTheButtons) {
  FakeStore fake;
  auto a = fake.actions();
  std::mutex mu;
  std::vector<std::string> calls;
  std::mutex gate;
  app::WebdavConfig saved;
  saved.URL = "https://dav.example.com/dav";
  saved.User = "me@example.com";
  saved.Password = "stored-secret";
  saved.BackupPassword = "stored-bp";
  saved.AutoMinutes = 90;
  a->exportConfig = [&](const std::string& path, const std::string& pass) -> Status {
    std::lock_guard l(mu);
    calls.push_back("export " + path + " [" + pass + "]");
    return Ok();
  };
  a->importConfigMode = [&](const std::string& path, const std::string& pass, const std::string& mode) -> Status {
    std::lock_guard hold(gate);  // the test holds an import to see the busy button
    std::lock_guard l(mu);
    calls.push_back("import " + mode + " " + path + " [" + pass + "]");
    if (pass.empty()) return Fail(backup::errNeedPassword());
    return Ok();
  };
  a->webdavConfig = [&] {
    std::lock_guard l(mu);
    return saved;
  };
  a->saveWebDAV = [&](const app::WebdavConfig& c) -> Result<std::string> {
    std::lock_guard l(mu);
    saved = c;
    if (c.Password.empty()) saved.Password = "stored-secret";
    calls.push_back("save");
    return std::string();
  };
  auto ui = MakeUI(a);
  State& st = StateOf(*ui);
  st.pickFile = [](bool save) { return std::string(save ? "/tmp/out/zorel.zorel" : "/tmp/in/backup.zorel"); };
  st.section.Set("backup");
  auto host = Pane(*ui);
  // The WebDAV fields are filled from the saved record, the passwords never.
  ASSERT_TRUE(WaitUntil([&] { return BackupField(host.get(), "webdav-url")->text() == "https://dav.example.com/dav"; }));
  EXPECT_EQ(BackupField(host.get(), "webdav-auto")->text(), "1");
  EXPECT_TRUE(BackupField(host.get(), "webdav-pass")->text().isEmpty());
  EXPECT_TRUE(BackupField(host.get(), "webdav-bp")->text().isEmpty());
  EXPECT_EQ(BackupField(host.get(), "webdav-pass")->echoMode(), QLineEdit::Password);
  // The fields' faces are "SF Mono, Menlo"; where neither is installed a fixed-pitch face stands in.
  for (const char* key : {"webdav-url", "backup-pass", "webdav-keep"}) {
    QFont f = BackupField(host.get(), key)->font();
    EXPECT_EQ(f.families(), (QStringList{"SF Mono", "Menlo"})) << key;
    EXPECT_TRUE(QFontInfo(f).fixedPitch()) << key << " " << QFontInfo(f).family().toStdString();
  }
  // No undo until the snapshot says there is something to undo.
  auto* undo = host->findChild<QAbstractButton*>("config-undo");
  ASSERT_TRUE(undo);
  EXPECT_FALSE(undo->isVisible());

  auto click = [&](const char* key) {
    auto* b = host->findChild<QAbstractButton*>(key);
    ASSERT_TRUE(b) << key;
    b->click();
  };
  click("config-export");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Exported to zorel.zorel (not encrypted)"); }));
  // An import of a sealed file without its password points at the field; a second click while
  // the first runs does nothing.
  gate.lock();
  click("config-import");
  Settle();
  auto* imp = host->findChild<QAbstractButton*>("config-import");
  EXPECT_FALSE(imp->isEnabled());
  imp->click();
  gate.unlock();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "This file has a password: fill in “Configuration file password” above, then import again"); }));
  auto* pass = BackupField(host.get(), "backup-pass");
  pass->setText("pw");
  Q_EMIT pass->textEdited("pw");
  click("config-import-merge");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Imported (merge: only the Providers this machine lacked were added); this machine's ports, LAN and takeover settings are as they were"); }));
  // After an overwrite the snapshot keeps the undo point: the button shows without reopening.
  app::Snapshot s = *ui->snap.Peek();
  s.CanUndoImport = true;
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(undo->isVisible());
  {
    std::lock_guard l(mu);
    EXPECT_EQ(calls, (std::vector<std::string>{"export /tmp/out/zorel.zorel []", "import overwrite /tmp/in/backup.zorel []",
                                               "import compatible /tmp/in/backup.zorel [pw]"}));
  }
  // Save: a bad interval is refused before anything is written; a good one saves and lets
  // the typed passwords go.
  auto* autoF = BackupField(host.get(), "webdav-auto");
  autoF->setText("721");
  Q_EMIT autoF->textEdited("721");
  click("webdav-save");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "The auto-backup interval must be 0–720 hours"); }));
  autoF->setText("2");
  Q_EMIT autoF->textEdited("2");
  auto* wp = BackupField(host.get(), "webdav-pass");
  wp->setText(" new pass ");
  Q_EMIT wp->textEdited(" new pass ");
  auto* url = BackupField(host.get(), "webdav-url");
  url->setText("  https://dav.example.org/x  ");
  Q_EMIT url->textEdited(url->text());
  click("webdav-save");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Saved WebDAV settings"); }));
  Settle();
  EXPECT_TRUE(wp->text().isEmpty());
  std::lock_guard l(mu);
  EXPECT_EQ(saved.URL, "https://dav.example.org/x");
  EXPECT_EQ(saved.Password, " new pass ");
  EXPECT_EQ(saved.BackupPassword, "stored-bp");
  EXPECT_EQ(saved.AutoMinutes, 120);
}

}  // namespace
}  // namespace zorel::ui::setwin
