// Receiving from a phone on the TV: the status line, starting and dropping receivers, the QR
// square, and the empty state that listens only once the user asked.
#include <gtest/gtest.h>

#include <QLabel>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QApplication>
#include <QVBoxLayout>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "ui/base/controls/qr_square.h"
#include "i18n/i18n.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/section_icon.h"
#include "ui/desktop/settings/window.h"
#include "ui/support/render.h"
#include "ui/tv/receiving/recv.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/render.h"
#include "ui/window/view.h"
#include "recv_fixture.h"
#include "ui/tv/settings/tv_settings.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {
namespace {

using namespace std::chrono_literals;
using testing::Settle;
using tvrecv::Clock;

// Checks the status text as a pure function: recvStatus gets plain facts and one fixed time, so
// the table needs no receiver, socket or widget, and each countdown comes out exactly.
TEST(TvRecvStatus, EveryRowAndTheCountdown) {
  i18n::Set("en");
  auto now = Clock::now();
  // One row of the table. The facts in f are filled by position: settings, starting, no network,
  // failure text, a flag that is true where a receiver's state is given, and that state. A field
  // added in the middle would shift the values in each row.
  struct Case {
    std::string name;
    RecvFacts f;
    std::string text;
    bool bad;
  };
  // Builds a running state whose deadline lies left seconds after the shared now. Seconds are a
  // double so that rounding can be tested: 599.5 must read 9:59 and 299.9 must read 4:59, rounded
  // down, and -5 gives a deadline already past. The cast is needed because the clock counts in
  // whole ticks.
  auto serving = [&](double left, std::string err = "", std::string msg = "") {
    tvrecv::recvState st;
    st.running = true;
    st.stopsAt = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left));
    st.lastErr = err;
    st.lastMsg = msg;
    return st;
  };
  // No deadline is set, because the expected text has no countdown while a link or form is being
  // worked on. The same state reads "Saving" for the settings page and "Adding" for a link, so
  // only the first fact decides the word.
  tvrecv::recvState adding;
  adding.running = true;
  adding.adding = true;
  // States that carry just a reason for the end. Timing out and too many misses have their own
  // sentences; a link added reads plain "Stopped", the same as having no receiver at all.
  tvrecv::recvState timedOut, misses, added;
  timedOut.end = tvrecv::recvTimedOut;
  misses.end = tvrecv::recvTooManyMisses;
  added.end = tvrecv::recvAdded;
  // The order counts: the Chinese check at the end of the test picks "link waiting" by its index,
  // 8, so a row added above it shifts that index. In the failed form's row the error and the
  // message are the same text, which must be printed once and still turn the status bad. A failed
  // link gets the prefix "Not added: " instead, and its 61 seconds read 1:01.
  std::vector<Case> cases = {
      {"starting", {false, true, false, "", false, {}}, "Getting ready", false},
      {"no net", {false, false, true, "", false, {}}, "This device isn't on Wi-Fi or a wired network", true},
      {"failed", {false, false, false, "can't listen on 10.0.0.9:0", false, {}}, "can't listen on 10.0.0.9:0", true},
      {"saving", {true, false, false, "", true, adding}, "Saving", false},
      {"adding", {false, false, false, "", true, adding}, "Adding", false},
      {"settings waiting", {true, false, false, "", true, serving(599.5)}, "Stops after 9:59 unused", false},
      {"settings after a form", {true, false, false, "", true, serving(599.5, "", "Saved 2")},
       "Saved 2\nStops after 9:59 unused", false},
      {"settings after a failed form", {true, false, false, "", true, serving(30, "Not saved: x", "Not saved: x")},
       "Not saved: x\nStops after 0:30 unused", true},
      {"link waiting", {false, false, false, "", true, serving(299.9)}, "Waiting. Stops in 4:59", false},
      {"link after a failure", {false, false, false, "", true, serving(61, "the subscription answered 403")},
       "Not added: the subscription answered 403\nWaiting. Stops in 1:01", true},
      {"no time left", {false, false, false, "", true, serving(-5)}, "Waiting. Stops in 0:00", false},
      {"timed out", {false, false, false, "", true, timedOut}, "Timed out. This address no longer works.", true},
      {"misses", {false, false, false, "", true, misses}, "Too many wrong requests, so it stopped", true},
      {"added", {false, false, false, "", true, added}, "Stopped", true},
      {"nothing", {false, false, false, "", false, {}}, "Stopped", true},
  };
  for (const auto& c : cases) {
    auto [text, bad] = recvStatus(c.f, now);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(bad, c.bad) << c.name;
  }
  // 125 seconds are 2 minutes and 5 seconds, with the seconds padded to two digits. A deadline an
  // hour ago stays at 0:00 and doesn't go negative.
  EXPECT_EQ(recvCountdown(now + 125s, now), "2:05");
  EXPECT_EQ(recvCountdown(now - 1h, now), "0:00");
  // The language is set for the whole process, so it has to go back to English before the next
  // test compares texts.
  i18n::Set("zh");
  EXPECT_EQ(recvStatus(cases[8].f, now).first, "等待发送，4:59 后停止");
  i18n::Set("en");
}

// Walks one window's state through a link receiver, a settings receiver that replaces it, and
// none. Starting again must end the earlier receiver and not leave two addresses serving.
TEST_F(TvRecvFixture, StartsOnTheAddressAndDropsTheOldReceiverWhenStartedAgain) {
  tvRecv& t = tv(*ui);
  EXPECT_TRUE(t.again());
  EXPECT_FALSE(t.live());
  tvOpen(*ui, false);
  ASSERT_TRUE(t.live()) << t.statusText();
  EXPECT_TRUE(t.open.Peek());
  // Shares ownership of the first receiver, so its end can still be read after the second tvOpen
  // has put another in t.r.
  auto first = t.r;
  std::string url1 = t.url();
  EXPECT_TRUE(url1.starts_with("http://127.0.0.1:")) << url1;
  EXPECT_TRUE(t.bmp.has_value());
  EXPECT_FALSE(t.again());
  // Compares 19 characters, up to the minute digit, so the seconds that pass since the start can't
  // fail the test.
  EXPECT_EQ(t.statusText().substr(0, 19), "Waiting. Stops in 4");
  tvOpen(*ui, true);
  // The replaced receiver ends with recvStopped, the reason for a stop from this side, and not as
  // timed out or added. The new one must also have another address, so a phone still holding the
  // old one can't reach the settings page with it.
  EXPECT_EQ(first->state().end, tvrecv::recvStopped);
  EXPECT_FALSE(first->state().running);
  EXPECT_NE(t.url(), url1);
  EXPECT_TRUE(t.settings);
  EXPECT_EQ(t.statusText().substr(0, 12), "Stops after ");
  t.drop();
  EXPECT_FALSE(t.live());
  EXPECT_TRUE(t.again());
  EXPECT_EQ(t.statusText(), "Stopped");
}

TEST_F(TvRecvFixture, NoAddressAndAStartErrorOfferStartAgainAndAnEmptySquare) {
  tvRecv& t = tv(*ui);
  auto host = Host();
  // The square is built once, before any start, and kept through the failures, the good start and
  // the drop, so it has to follow the state by itself.
  QWidget* sq = t.code(host.get(), pal, 260, 12, 16);
  // The accessible name tells whether a code is drawn: it is "QR code" with one and empty without.
  auto shown = [&] { return !sq->accessibleName().isEmpty(); };
  for (std::string addr : {std::string(), std::string("192.0.2.77")}) {
    tvLanLookup() = [addr] { return addr; };
    tvStart(*ui, false, false);
    Settle();
    SCOPED_TRACE(addr);
    EXPECT_FALSE(t.r);
    EXPECT_FALSE(t.live());
    EXPECT_TRUE(t.again());
    // The second part of the status is the bad flag, and it goes with the signal colour.
    EXPECT_TRUE(t.status().second);
    EXPECT_EQ(t.statusColor(pal), pal.signal);
    EXPECT_FALSE(shown());
    if (addr.empty()) {
      EXPECT_TRUE(t.noNet);
      EXPECT_EQ(t.statusText(), "This device isn't on Wi-Fi or a wired network");
    } else {
      EXPECT_FALSE(t.failed.empty());
      // A listen error is shown word for word, with no prefix, so the status must equal the stored
      // text.
      EXPECT_EQ(t.statusText(), t.failed);
    }
  }
  // A start that succeeds has to clear the earlier failure: the code returns and the colour goes
  // back to ink2.
  tvLanLookup() = [] { return std::string("127.0.0.1"); };
  tvStart(*ui, false, false);
  Settle();
  EXPECT_TRUE(shown());
  EXPECT_EQ(sq->accessibleName(), "QR code");
  EXPECT_EQ(t.statusColor(pal), pal.ink2);
  t.drop();
  Settle();
  EXPECT_FALSE(shown());
}

// The providers' empty state starts an inline link receiver on the loop's next turn, so that
// the first provider can come from a phone at once; one taken down before that turn starts
// none, and leaving it stops its receiver.
TEST_F(TvRecvFixture, TheEmptyStateListensFromTheNextTurn) {
  // The sockets open beforehand are the baseline, since the test process may already listen
  // elsewhere. The later checks compare against this set and not against an empty one.
  auto before = ListeningHere();
  {
    // The block destroys host and view before Settle gives the loop a turn, so the start they
    // queued must find its view gone.
    auto gone = Host();
    gone->layout()->addWidget(tvEmptyView(*ui, pal, gone.get()));
  }
  Settle();
  EXPECT_FALSE(tv(*ui).r) << "a view taken down before its turn starts nothing";
  EXPECT_EQ(ListeningHere(), before);
  auto host = Host();
  QWidget* empty = tvEmptyView(*ui, pal, host.get());
  host->layout()->addWidget(empty);
  EXPECT_FALSE(tv(*ui).r) << "not while the view is built";
  EXPECT_EQ(host->findChild<QWidget*>("tv-show-code"), nullptr);
  // The card stands 24 below whatever the page puts above it.
  auto* first = host->findChild<QWidget*>("tv-first");
  ASSERT_TRUE(first);
  // This turn of the loop both lays out the card and runs the queued start, so the checks on
  // position and receiver have to come after it.
  Settle();
  EXPECT_EQ(first->mapTo(empty, QPoint(0, 0)).y(), 24);
  ASSERT_TRUE(tv(*ui).r);
  auto after = ListeningHere();
  ASSERT_EQ(after.size(), before.size() + 1);
  std::string url = tv(*ui).url();
  std::string port = url.substr(url.rfind(':') + 1, url.find('/', 8) - url.rfind(':') - 1);
  EXPECT_TRUE(after.count("127.0.0.1:" + port)) << url;
  EXPECT_TRUE(tv(*ui).inlined);
  EXPECT_TRUE(host->findChild<QWidget*>("tv-code"));
  EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(url)));
  // Leaving the empty state stops its receiver.
  auto r = tv(*ui).r;
  // Destroying the host takes the view down; r, copied before, keeps the receiver's state
  // readable.
  host.reset();
  Settle();
  EXPECT_FALSE(r->state().running);
  EXPECT_EQ(r->state().end, tvrecv::recvStopped);
}

TEST_F(TvRecvFixture, ThePageOpensClosesAndGivesTheFocusBack) {
  auto host = Host();
  // The frame is in place before anything opens. The page exists as a child only while it is open,
  // so the checks look for the widget itself and not for its visibility.
  host->layout()->addWidget(tvFrame(*ui, pal, host.get()));
  Settle();
  EXPECT_EQ(host->findChild<QWidget*>("tv-recv"), nullptr);
  tvOpenFrom(*ui, "tv-prov-add", false);
  Settle();
  ASSERT_TRUE(host->findChild<QWidget*>("tv-recv"));
  EXPECT_TRUE(testing::Shows(host.get(), "Send a link from a phone"));
  EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(tv(*ui).url())));
  auto* again = host->findChild<QWidget*>("tv-again");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->isVisible());
  // Closing empties the window's state, so the receiver has to be copied before OK is pressed on
  // Close.
  auto r = tv(*ui).r;
  Ok(host->findChild<QAbstractButton*>("tv-close"));
  Settle();
  EXPECT_EQ(host->findChild<QWidget*>("tv-recv"), nullptr);
  EXPECT_EQ(r->state().end, tvrecv::recvStopped);
  EXPECT_FALSE(tv(*ui).r);
  // tvOpenFrom stored the name of the control to give the focus back to, and it must survive the
  // closing. This host has no such control, so only the name is checked.
  EXPECT_EQ(tvs(*ui).recvFrom, "tv-prov-add");
}

// A link added closes the page whoever started the receiver: one the providers' empty state
// started inline while the page stood open closes it too.
TEST_F(TvRecvFixture, ALinkAddedClosesThePage) {
  auto host = Host();
  host->layout()->addWidget(tvFrame(*ui, pal, host.get()));
  // In the inline round tvStart replaces the receiver tvOpen had just started, while the page
  // stays open.
  for (bool inlined : {false, true}) {
    SCOPED_TRACE(inlined ? "inline" : "opened");
    tvOpen(*ui, false);
    if (inlined) tvStart(*ui, false, true);
    Settle();
    tvRecv& t = tv(*ui);
    ASSERT_TRUE(t.open.Peek());
    ASSERT_TRUE(t.r);
    EXPECT_EQ(t.inlined, inlined);
    // Ends the receiver with the reason for an added link, so no phone or controller is needed.
    // changed() then tells the window to look at the state again, which closes the page.
    t.r->stop(tvrecv::recvAdded);
    t.changed();
    Settle();
    EXPECT_FALSE(t.open.Peek());
    EXPECT_EQ(host->findChild<QWidget*>("tv-recv"), nullptr);
    t.drop();
  }
}

// A receiver does not outlive its window: the state of a UI that went is stopped and
// forgotten at the next look of any window at its own.
TEST_F(TvRecvFixture, AReceiverStopsWithItsWindow) {
  // Uses a UI of its own, because the fixture's is shared by its tests and lives until the process
  // ends.
  auto other = FixtureUI(app::Snapshot{}, RenderOptions{});
  tvOpen(*other, false);
  auto r = tv(*other).r;
  ASSERT_TRUE(r && r->state().running);
  // The test must not keep the receiver alive itself, so it holds a weak pointer and lets go of r.
  // The receiver may then be freed or merely stopped; both pass.
  std::weak_ptr<tvrecv::linkReceiver> gone = r;
  r.reset();
  other.reset();
  tv(*ui);  // any window's next look at its state
  auto left = gone.lock();
  EXPECT_TRUE(!left || !left->state().running) << "the ended UI's receiver still serves";
}

TEST_F(TvRecvFixture, TheTickRunsOnlyWhileItsViewIsMounted) {
  tvRecv& t = tv(*ui);
  auto host = Host();
  auto* view = new QWidget(host.get());
  host->layout()->addWidget(view);
  tvTicker(*ui, view);
  Settle();
  // Each tick raises rev, which makes it a count that can be watched without reading any text.
  int before = t.rev.Peek();
  EXPECT_TRUE(testing::WaitUntil([&] { return t.rev.Peek() > before; }, std::chrono::milliseconds(2500)));
  // A mounted view that is hidden still ticks.
  view->hide();
  int hidden = t.rev.Peek();
  EXPECT_TRUE(testing::WaitUntil([&] { return t.rev.Peek() > hidden; }, std::chrono::milliseconds(2500)));
  delete view;
  int gone = t.rev.Peek();
  // The condition never holds, so this is a plain wait of 1.3 seconds in which a tick left over
  // from the deleted view would show.
  testing::WaitUntil([] { return false; }, std::chrono::milliseconds(1300));
  EXPECT_EQ(t.rev.Peek(), gone);
}

// Calls the setup twice on purpose: the phone section must come first and must not be inserted a
// second time. It is also the section chosen at the start.
TEST_F(TvRecvFixture, ThePhoneSectionIsPutFirstOnce) {
  tvSettingsOnce(*ui);
  tvSettingsOnce(*ui);
  auto host = Host();
  host->layout()->addWidget(tvFrame(*ui, pal, host.get()));
  Settle();
  const auto& secs = setwin::Sections();
  ASSERT_FALSE(secs.empty());
  EXPECT_EQ(secs[0].id, "phone");
  EXPECT_NE(secs[1].id, "phone");
  // The icon's outline has to stay between 1 and 23 on both axes.
  EXPECT_TRUE(QRectF(1, 1, 22, 22).contains(setwin::SectionIconPath("phone").boundingRect()));
  EXPECT_FALSE(setwin::SectionIconPath("phone").isEmpty());
  EXPECT_EQ(setwin::StateOf(*ui).section.Peek(), "phone");
  host->layout()->addWidget(tvPhoneSection(*ui, pal, host.get()));
  Settle();
  auto* open = host->findChild<QAbstractButton*>("tv-phone-open");
  ASSERT_TRUE(open);
  Ok(open);
  Settle();
  EXPECT_TRUE(tv(*ui).open.Peek());
  EXPECT_TRUE(tv(*ui).settings);
  EXPECT_TRUE(tv(*ui).live());
  EXPECT_EQ(tvs(*ui).recvFrom, "tv-phone-open");
}

// The section's page (the first row of "All settings") holds the note and the Open row.
TEST_F(TvRecvFixture, ThePhoneSectionsPageHasItsBody) {
  tvSettingsOnce(*ui);
  EXPECT_TRUE(setwin::SectionBuilt("phone"));
  // The section has to offer rows to the generic settings page too, and that page's Open must lead
  // to the same receive page.
  std::vector<setwin::Row> rows = setwin::SectionRows(*ui, "phone");
  ASSERT_FALSE(rows.empty());
  auto host = Host();
  host->layout()->addWidget(setwin::SectionRowsView(*ui, pal, host.get(), "phone"));
  Settle();
  EXPECT_TRUE(testing::Shows(host.get(), "Set up from a phone"));
  EXPECT_TRUE(testing::Shows(host.get(), "Add Providers and rules, and change the theme color and core options, in a phone's browser"));
  auto* open = host->findChild<QAbstractButton*>("tv-phone-open");
  ASSERT_TRUE(open);
  // Nothing listens before the person presses Open.
  EXPECT_FALSE(tv(*ui).live());
  Ok(open);
  Settle();
  EXPECT_TRUE(tv(*ui).open.Peek());
  EXPECT_TRUE(tv(*ui).settings);
}

// On the TV the section's note and its Open row are the TV settings' own note and option row.
TEST_F(TvRecvFixture, ThePhoneSectionOnTheTvIsAnOptionRow) {
  tvSettingsOnce(*ui);
  // The section is chosen before the view is built, so the phone's page is there from the start.
  tvs(*ui).setSec.Set("phone");
  auto host = Host();
  Pal p = tvLook(pal);
  host->layout()->addWidget(tvSettingsAll(*ui, p, host.get()));
  Settle();
  ASSERT_TRUE(host->findChild<QWidget*>("tv-sec-page:phone"));
  // The row the section draws elsewhere must be absent here, as the option row takes its place.
  EXPECT_FALSE(host->findChild<QWidget*>("tv-phone-row"));
  EXPECT_TRUE(testing::Shows(host.get(), "Add Providers and rules, and change the theme color and core options, in a phone's browser"));
  auto* card = host->findChild<QWidget*>("tv-opt:phone");
  ASSERT_TRUE(card);
  EXPECT_TRUE(testing::Shows(card, "Set up from a phone"));
  EXPECT_TRUE(testing::Shows(card, "Shows a code: scan it with a phone to open the settings page"));
  EXPECT_GE(card->height(), 72);
  auto* line = qobject_cast<QBoxLayout*>(card->layout());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->spacing(), 24);
  auto* open = card->findChild<QAbstractButton*>("tv-phone-open");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->height(), 48);  // the TV settings' pill
  // The name joins the button's word and the row's title, because "Open" alone says nothing when
  // read without the row.
  EXPECT_EQ(open->accessibleName(), "Open · Set up from a phone");
  Ok(open);
  Settle();
  EXPECT_TRUE(tv(*ui).open.Peek());
  EXPECT_TRUE(tv(*ui).settings);
  EXPECT_EQ(tvs(*ui).recvFrom, "tv-phone-open");
  tv(*ui).open.Set(false);
  Settle();
  for (bool dark : {false, true}) {
    ui->dark.Set(dark);
    auto shown = std::make_unique<controls::Box>();
    Pal look = tvLook(LookPal(*ui, shown.get()));
    shown->look.fill = controls::Fixed(look.paper);
    auto* sl = shown->column(0, QMargins(0, 0, 0, 0));
    kit::Build(shown.get(), [&] { sl->addWidget(tvSettingsAll(*ui, look, shown.get())); });
    testing::Keep(RenderWidget(shown.get(), 1280, 720), std::string("tv-phone-section-") + (dark ? "dark" : "light"));
  }
  // The fixture's teardown resets neither dark nor the chosen section, and the UI is shared, so
  // both are put back here.
  ui->dark.Set(false);
  tvs(*ui).setSec.Set("");
}

TEST_F(TvRecvFixture, SendButtonOnlyWithProviders) {
  auto host = Host();
  QWidget* b = tvSendButton(*ui, pal, host.get());
  host->layout()->addWidget(b);
  Settle();
  EXPECT_FALSE(b->isVisible());
  // Changes a copy of the current snapshot, so the settings stay as they were and just the
  // provider is new. The button already built must then appear without a rebuild.
  app::Snapshot s = *ui->snap.Peek();
  app::ProviderView pv;
  pv.ID = "p1";
  pv.Name = "One";
  s.Providers.push_back(pv);
  ui->setSnapshot(s);
  Settle();
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(b->height(), 38);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The receive page and the empty state's panel as a TV shows them: light and dark, both
// languages, standard and large text.
TEST_F(TvRecvFixture, RendersOfThePageWithItsCodeAndCountdown) {
  // As long as a LAN address gets: the address must show whole.
  tvLanLookup() = [] { return std::string("127.100.200.250"); };
  // Two looks, two languages and two text sizes give 8 names, and page and empty state double that
  // to 16 pictures, such as tv-recv-dark-zh-large-empty.
  for (bool dark : {false, true})
    for (const char* lang : {"en", "zh"})
      for (bool large : {false, true}) {
        app::Snapshot snap;
        settings::Settings set = settings::Defaults();
        set.Language = lang;
        set.SkinStill = true;
        set.LargeText = large;
        snap.Settings = set;
        ui->setSnapshot(snap);
        ui->dark.Set(dark);
        // The scale is one variable shared by all windows, so it is set before the widgets are
        // built.
        tvScale = tvScaleFor(large);
        std::string name = std::string("tv-recv-") + (dark ? "dark" : "light") + "-" + lang + (large ? "-large" : "");
        SCOPED_TRACE(name);
        for (bool page : {true, false}) {
          auto host = std::make_unique<controls::Box>();
          Pal p = LookPal(*ui, host.get());
          host->look.fill = controls::Fixed(p.paper);
          auto* l = host->column(0, QMargins(40, 40, 40, 40));
          kit::Build(host.get(), [&] {
            if (page) {
              l->addWidget(tvFrame(*ui, p, host.get()));
            } else {
              l->addWidget(tvEmptyView(*ui, p, host.get()), 0, Qt::AlignTop);
              l->addStretch(1);
            }
          });
          if (page) tvOpen(*ui, false);
          Settle();  // the empty state starts its receiver on the next turn
          QImage img = RenderWidget(host.get(), 1280, 720);
          testing::Keep(img, name + (page ? "" : "-empty"));
          EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(tv(*ui).url())));
          QString wait = std::string(lang) == "en" ? "Waiting. Stops in 4:" : "等待发送，4:";
          // The count reads 4:59 just after the start; drawing the picture may use up a second, so
          // 4:58 passes too.
          EXPECT_TRUE(testing::Shows(host.get(), wait + "59") || testing::Shows(host.get(), wait + "58"));
          if (page) {
            auto* url = host->findChild<controls::Text*>("tv-url");
            ASSERT_TRUE(url);
            // The address may have to be typed by hand, so it must not be cut short, even in large
            // text.
            EXPECT_FALSE(url->elided());
          } else {
            // The empty state's address can be selected, to be copied by hand.
            auto* url = host->findChild<QLabel*>("tv-url");
            ASSERT_TRUE(url);
            EXPECT_EQ(url->text().toStdString(), tv(*ui).url());
            EXPECT_TRUE(url->textInteractionFlags() & Qt::TextSelectableByMouse);
            EXPECT_EQ(url->focusPolicy(), Qt::NoFocus);
          }
          auto* code = host->findChild<QWidget*>("tv-code");
          ASSERT_TRUE(code);
          EXPECT_EQ(code->width(), page ? 260 : 200);
          // The code fills the square inside its inner space.
          if (auto* sq = dynamic_cast<controls::QrSquare*>(code); sq && sq->hasCode()) {
            int inner = page ? 12 : 8;
            // On the page that is 260 - 2 * 12 = 236 a side, in the empty state 200 - 2 * 8 = 184.
            EXPECT_EQ(sq->codeRect(), QRect(inner, inner, code->width() - 2 * inner, code->width() - 2 * inner));
          }
          tv(*ui).open.Set(false);
          testing::Settle();
          // In the empty state's round open is already false, so drop() is what ends the receiver
          // here, and the next round starts its own with a full countdown.
          tv(*ui).drop();
        }
      }
  // Scale and look outlive the test, so they go back to standard text and light before the last
  // picture and the tests after it.
  tvScale = tvScaleFor(false);
  ui->dark.Set(false);
  // Off the network: the failure in the signal colour, an empty square and "Start again".
  app::Snapshot snap;
  settings::Settings set = settings::Defaults();
  set.Language = "en";
  set.SkinStill = true;
  snap.Settings = set;
  ui->setSnapshot(snap);
  tvLanLookup() = [] { return std::string(); };
  auto host = std::make_unique<controls::Box>();
  Pal p = LookPal(*ui, host.get());
  host->look.fill = controls::Fixed(p.paper);
  auto* l = host->column(0, QMargins(0, 0, 0, 0));
  kit::Build(host.get(), [&] { l->addWidget(tvFrame(*ui, p, host.get())); });
  // The page opens although nothing could start, so the person sees the reason and a way to try
  // again.
  tvOpen(*ui, true);
  testing::Keep(RenderWidget(host.get(), 1280, 720), "tv-recv-settings-nonet-light-en");
  EXPECT_TRUE(testing::Shows(host.get(), "This device isn't on Wi-Fi or a wired network"));
  EXPECT_TRUE(testing::Shows(host.get(), "Set up from a phone"));
  auto* again = host->findChild<QWidget*>("tv-again");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isVisible());
  // With no receiver there is no address, so its box is hidden and not shown empty.
  EXPECT_EQ(host->findChild<QWidget*>("tv-url-box")->isVisible(), false);
}

}  // namespace
}  // namespace zorel::ui
