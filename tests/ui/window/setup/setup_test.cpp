// The first-run setup with what it borrows from the providers screen: a provider's routing
// lines and the dialog that asks before routing by its configuration, the paste that reads a
// picture's QR code, and the fade when the setup ends.
#include <gtest/gtest.h>
#include <QKeyEvent>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPointer>

#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/home/ways.h"
#include "ui/desktop/providers/page.h"
#include "ui/base/controls/widgets.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/setup_art.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

app::Snapshot Load(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// The routing switches the controller was asked for, in order.
struct Uses {
  std::mutex mu;
  std::vector<std::string> ids;
  size_t size() {
    std::lock_guard l(mu);
    return ids.size();
  }
  std::string last() {
    std::lock_guard l(mu);
    return ids.empty() ? "" : ids.back();
  }
};

struct Setup {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  std::shared_ptr<Uses> uses = std::make_shared<Uses>();
  QImage img;
  QWidget* find(const char* name) { return host->findChild<QWidget*>(name); }
  QWidget* in(const char* box, const char* name) {
    QWidget* b = find(box);
    return b ? b->findChild<QWidget*>(name) : nullptr;
  }
};

Setup Open(app::Snapshot s, RenderOptions o, const std::string& offer = "") {
  // The screens that lend the setup its pieces are linked in.
  static void (*volatile const lenders[])() = {&providers::RegisterProvidersPage};
  static QWidget* (*volatile const ways)(UI&, const theme::Pal&, QWidget*) = &home::EntryChoices;
  (void)lenders;
  (void)ways;
  Setup t;
  t.ui = FixtureUI(s, o);
  auto acts = std::make_shared<Actions>();
  auto uses = t.uses;
  acts->setImportedRouting = [uses](const std::string& id) {
    std::lock_guard l(uses->mu);
    uses->ids.push_back(id);
    return Ok();
  };
  t.ui->app = acts;
  t.ui->prov.offer.Set(offer);
  t.ui->setup.on.Set(true);
  t.img = RenderWindow(t.ui, o, &t.host);
  return t;
}

app::Snapshot WithRouting(Json routing, bool ruleSet) {
  app::Snapshot s = Load("ok.json");
  s.Takeover.On = false;
  app::ProviderView& f = s.Providers.front();
  f.Enabled = true;
  f.Name = "Clash 配置";
  f.Routing = std::move(routing);
  if (ruleSet) s.RuleSets = Json{{"ads", Json::object()}};
  return s;
}

void Click(QWidget* w) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  ASSERT_NE(b, nullptr);
  b->click();
  Settle();
}

TEST(Setup, SecondStepOffersTheProvidersOwnRouting) {
  for (bool dark : {false, true}) {
    for (bool ruleSet : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (ruleSet ? ", a rule set" : ", nothing of the user's"));
      RenderOptions o;
      o.dark = dark;
      auto t = Open(WithRouting(Json{{"groups", 4}, {"rules", 120}, {"remote", 2}}, ruleSet), o, "p1");
      i18n::Set("en");
      QWidget* box = t.find("routing");
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(Shows(box, "This config has 4 route groups and 120 rules of its own. Route by them, or only use its nodes?"));
      EXPECT_TRUE(Shows(box, "This config brings 2 subscriptions of its own; the core downloads their nodes once it is in use"));
      if (!ruleSet) Keep(t.img, std::string("setup-routing-offer-") + (dark ? "dark" : "light"));
      QWidget* offer = t.in("routing", "offer");
      ASSERT_NE(offer, nullptr);
      Click(offer->findChild<QAbstractButton*>("routing"));
      if (!ruleSet) {
        // Nothing of the user's would pause: it routes by the config at once.
        ASSERT_TRUE(WaitUntil([&] { return t.uses->size() == 1; }));
        EXPECT_EQ(t.uses->last(), "p1");
        EXPECT_FALSE(t.ui->prov.useOpen.Peek());
        EXPECT_EQ(t.ui->prov.offer.Peek(), "");
        continue;
      }
      // A rule set would pause: the dialog asks first, over the setup.
      EXPECT_TRUE(t.ui->prov.useOpen.Peek());
      QWidget* text = t.find("use-text");
      ASSERT_NE(text, nullptr);
      EXPECT_TRUE(text->isVisible());
      EXPECT_TRUE(Shows(text, "Your 0 rules and 1 rule sets pause"));
      Keep(RenderWidget(t.host.get(), o.width, o.height), std::string("setup-use-dialog-") + (dark ? "dark" : "light"));
      EXPECT_EQ(t.uses->size(), 0u);
      Click(t.find("use-yes"));
      ASSERT_TRUE(WaitUntil([&] { return t.uses->size() == 1; }));
      EXPECT_EQ(t.uses->last(), "p1");
      EXPECT_FALSE(t.ui->prov.useOpen.Peek());
    }
  }
}

// The routing lines are built again when the offer turns to this provider or away from it,
// not when it moves between other providers.
TEST(Setup, RoutingLinesStayWhileTheOfferNamesAnotherProvider) {
  i18n::Set("en");
  RenderOptions o;
  auto t = Open(WithRouting(Json{{"groups", 3}, {"rules", 9}}, false), o);
  QWidget* box = t.find("routing");
  ASSERT_NE(box, nullptr);
  QList<QWidget*> kids = box->findChildren<QWidget*>();
  ASSERT_FALSE(kids.isEmpty());
  std::vector<QPointer<QWidget>> before(kids.begin(), kids.end());
  t.ui->prov.offer.Set("p9");
  Settle();
  t.ui->prov.offer.Set("p8");
  Settle();
  for (const auto& w : before) EXPECT_FALSE(w.isNull());
  t.ui->prov.offer.Set("p1");
  Settle();
  EXPECT_NE(t.in("routing", "offer"), nullptr);
}

TEST(Setup, RoutingLinesFollowTheProvider) {
  i18n::Set("en");
  RenderOptions o;
  // No offer open: the setup still offers the config's groups.
  auto t = Open(WithRouting(Json{{"groups", 3}, {"rules", 9}}, false), o);
  i18n::Set("en");
  EXPECT_TRUE(Shows(t.find("routing"), "This config has 3 route groups and 9 rules"));
  EXPECT_EQ(t.in("routing", "offer"), nullptr);
  // In use: the count and the way back.
  t.ui->snap.Update([](app::Snapshot& s) { s.Providers.front().Routing = Json{{"groups", 3}, {"rules", 9}, {"inUse", true}}; });
  Settle();
  EXPECT_TRUE(Shows(t.find("routing"), "Using its 3 route groups"));
  Click(t.in("routing", "back"));
  ASSERT_TRUE(WaitUntil([&] { return t.uses->size() == 1; }));
  EXPECT_EQ(t.uses->last(), "");
  // A provider's usage changes: the lines are not rebuilt.
  QWidget* lines = t.in("routing", "routing");
  ASSERT_NE(lines, nullptr);
  QPointer<QWidget> kept = lines;
  t.ui->snap.Update([](app::Snapshot& s) { s.Providers.front().Nodes = 40; });
  Settle();
  EXPECT_TRUE(kept);
  // Without groups: nothing.
  t.ui->snap.Update([](app::Snapshot& s) { s.Providers.front().Routing = Json::object(); });
  Settle();
  EXPECT_EQ(t.in("routing", "routing"), nullptr);
  // A problem, in Chinese, with its file to choose.
  i18n::Set("zh");
  t.ui->snap.Update([](app::Snapshot& s) {
    s.Providers.front().Routing = Json{{"groups", 2}, {"problem", "缺少 rules.yaml"}, {"needsFile", "rules.yaml"}};
  });
  Settle();
  EXPECT_TRUE(Shows(t.find("routing"), "带路由组，但不能使用：缺少 rules.yaml"));
  EXPECT_NE(t.in("routing", "file"), nullptr);
  i18n::Set("en");
}

TEST(Setup, WayCardsSayWhatTheyAreBusyWith) {
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    RenderOptions o;
    o.lang = lang;
    app::Snapshot s = Load("ok.json");
    s.Takeover.On = false;
    s.Takeover.Tun.Status = "install";
    auto t = Open(s, o);
    i18n::Set(lang);
    bool en = std::string(lang) == "en";
    QWidget* tun = t.find("tun");
    ASSERT_NE(tun, nullptr);
    EXPECT_TRUE(Shows(tun, en ? "All apps · Needs authorization the first time" : "所有应用 · 首次需要授权"));
    t.ui->snap.Update([](app::Snapshot& x) { x.Pending = {"entry:tun", "entry:sys"}; });
    Settle();
    EXPECT_TRUE(Shows(t.find("tun"), en ? "Installing; confirm in the system dialog…" : "正在安装，请在系统弹窗中确认…"));
    EXPECT_TRUE(Shows(t.find("sys"), en ? "Taking over…" : "正在接管…"));
    Keep(RenderWidget(t.host.get(), o.width, o.height), std::string("setup-ways-busy-") + lang);
    t.ui->snap.Update([](app::Snapshot& x) { x.Pending.clear(); });
    Settle();
    EXPECT_TRUE(Shows(t.find("sys"), en ? "Browsers and most apps · Recommended" : "浏览器和大多数应用 · 推荐"));
  }
  i18n::Set("en");
}

TEST(Setup, PasteFillsTheFieldOrReadsTheClipboardsPicture) {
  i18n::Set("en");
  RenderOptions o;
  app::Snapshot s = Load("empty.json");
  auto t = Open(s, o);
  t.ui->setWindow(t.host.get());  // a code read reaches the field only while there is a window
  auto pictures = std::make_shared<std::atomic<int>>(0);
  auto acts = std::make_shared<Actions>(*t.ui->app);
  const std::string code = "vless://uuid@example.com:443#Tokyo";
  struct Case {
    const char* name;
    QString clipboard;  // the clipboard's text
    bool picture;       // a picture on the clipboard holding the code
    std::string field;  // the add field after the paste
  };
  const Case cases[] = {
      {"text", "  trojan://a@h:443#A\n", false, "trojan://a@h:443#A"},
      {"a picture", "", true, code},
      {"nothing", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acts->qrClipboard = [pictures, c, code](bool* picture) -> Result<std::string> {
      ++*pictures;
      *picture = c.picture;
      if (!c.picture) return std::string();
      return code;
    };
    t.ui->app = acts;
    t.ui->prov.input.Set("");
    QGuiApplication::clipboard()->setText(c.clipboard);
    int before = *pictures;
    t.ui->setupPaste();
    if (!c.field.empty()) ASSERT_TRUE(WaitUntil([&] { return t.ui->prov.input.Peek() == c.field; }));
    else {
      ASSERT_TRUE(WaitUntil([&] { return *pictures > before; }));
      Settle();
      EXPECT_EQ(t.ui->prov.input.Peek(), "");
    }
    // The text never reaches the picture reader.
    EXPECT_EQ(*pictures > before, c.clipboard.isEmpty());
  }
  QGuiApplication::clipboard()->clear();
  t.ui->setWindow(nullptr);
}

// The card's field is the providers' add field: keyed "add", and a focus request made while
// the setup shows (a paste, a QR code read) is taken by it once and goes, so the providers
// page's field, built later, does not take the focus for it.
TEST(Setup, TheAddFieldTakesAFocusRequestOnce) {
  i18n::Set("en");
  RenderOptions o;
  auto t = Open(Load("empty.json"), o);
  t.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  t.host->show();
  QApplication::setActiveWindow(t.host.get());
  Settle();
  auto* field = t.in("card", "add");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->accessibleName(), "Add provider");
  t.ui->prov.focus.Set(t.ui->prov.focus.Peek() + 1);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_EQ(t.ui->prov.focus.Peek(), 0) << "the request is left for the providers page";
}

TEST(Setup, FadesOutOverThePages) {
  i18n::Set("en");
  RenderOptions o;
  auto t = Open(Load("empty.json"), o);
  ASSERT_NE(t.find("setup"), nullptr);
  bool still = kit::Still();
  kit::SetStill(false);
  t.ui->setupLeave();
  Settle();
  EXPECT_EQ(t.find("setup"), nullptr);
  QWidget* fade = t.find("setup-fade");
  ASSERT_NE(fade, nullptr);
  QWidget* layer = fade->parentWidget()->parentWidget();
  EXPECT_TRUE(layer->isVisible());
  EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));  // the pages take the pointer at once
  ASSERT_TRUE(WaitUntil([&] { return !layer->isVisible(); }));
  kit::SetStill(still);
  // Under the still flag it goes at once.
  auto u = Open(Load("empty.json"), o);
  kit::SetStill(true);
  u.ui->setupLeave();
  Settle();
  EXPECT_EQ(u.find("setup"), nullptr);
  QWidget* gone = u.find("setup-fade");
  EXPECT_TRUE(gone == nullptr || !gone->isVisible() || !gone->parentWidget()->parentWidget()->isVisible());
  kit::SetStill(still);
}

// The first provider changes the step and nothing else: the illustration and the bar stay, so
// the flags grow in one by one; the old step fades up and out while the new one rises in.
TEST(Setup, AFirstProviderSwapsTheStepAndGrowsTheFlagsIn) {
  i18n::Set("en");
  bool still = kit::Still();
  kit::SetStill(false);
  RenderOptions o;
  o.width = 1200;
  o.height = 700;
  auto t = Open(Load("empty.json"), o);
  QPointer<QWidget> art = t.find("art");
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(SetupArtReady(art), 0);
  QPointer<QWidget> settings = t.in("bar", "settings");
  ASSERT_NE(settings, nullptr);
  QPointer<QWidget> step1 = t.find("step-box-0");
  ASSERT_NE(step1, nullptr);
  app::Snapshot ok = Load("ok.json");
  for (auto& n : ok.Nodes) n.Where.edit().Place = app::Place{"JP", "Tokyo", "🇯🇵", 35.68, 139.69};
  ok.Nodes[1].Where.edit().Place = app::Place{"DE", "Frankfurt", "🇩🇪", 50.11, 8.68};
  ok.Nodes[3].Where.edit().Place = app::Place{"SG", "Singapore", "🇸🇬", 1.35, 103.82};
  t.ui->snap.Update([&](app::Snapshot& s) {
    s.Providers = ok.Providers;
    s.Nodes = ok.Nodes;
  });
  Settle();
  EXPECT_TRUE(art) << "the illustration was built again";
  EXPECT_TRUE(settings) << "the bar was built again";
  EXPECT_FALSE(step1);
  QWidget* step2 = t.find("step-box-1");
  ASSERT_NE(step2, nullptr);
  QWidget* leaving = t.find("step-leaving");
  ASSERT_NE(leaving, nullptr);
  // Under way: the new step below its place and faded, the old one at or above its own.
  auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(step2->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 1);
  EXPECT_GT(step2->y(), 0);
  EXPECT_LE(step2->y(), 14);
  EXPECT_LE(leaving->y(), 0);
  EXPECT_GE(leaving->y(), -8);
  EXPECT_LT(SetupArtReady(art), 1);
  // Half way: the flags part grown, the two steps crossing.
  ASSERT_TRUE(WaitUntil([&] { return SetupArtReady(art) >= 0.4; }));
  if (t.find("step-leaving")) Keep(RenderWidget(t.host.get(), o.width, o.height), "setup-step-swap-under-way-light");
  EXPECT_LT(SetupArtReady(art), 1);
  ASSERT_TRUE(WaitUntil([&] { return t.find("step-leaving") == nullptr; }));
  EXPECT_EQ(step2->y(), 0);
  EXPECT_EQ(step2->graphicsEffect(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return SetupArtReady(art) == 1; }));
  Keep(RenderWidget(t.host.get(), o.width, o.height), "setup-step-two-flags-light");
  EXPECT_TRUE(art);
  // Every provider gone: back to the first step, the flags shrinking away.
  t.ui->snap.Update([](app::Snapshot& s) {
    s.Providers.clear();
    s.Nodes.clear();
  });
  Settle();
  EXPECT_NE(t.find("step-box-0"), nullptr);
  EXPECT_TRUE(art);
  ASSERT_TRUE(WaitUntil([&] { return SetupArtReady(art) == 0; }));
  kit::SetStill(still);
}

// In the phone layout the card's scan and file buttons share a row and the Add button has one
// of its own at the right; on a wider window all three share one. Crossing over rebuilds the
// buttons, not the step.
// The skip button's padding reaches past its place: the row keeps room for its text only, and
// the button stands over that room 6 px wider a side and 5 px taller above and below.
TEST(Setup, TheSkipButtonTakesOnlyItsTextsRoom) {
  i18n::Set("en");
  RenderOptions o;
  auto t = Open(Load("empty.json"), o);
  QWidget* skip = t.find("skip");
  QWidget* slot = t.find("skip-slot");
  ASSERT_TRUE(skip && slot);
  EXPECT_EQ(skip->geometry(), slot->geometry().adjusted(-6, -5, 6, 5));
  auto* text = skip->findChild<controls::Text*>();
  ASSERT_TRUE(text);
  EXPECT_EQ(slot->height(), text->sizeHint().height());
  EXPECT_EQ(skip->accessibleName(), "Add one later");
  Click(skip);
  EXPECT_FALSE(t.ui->setup.on.Peek());
}

// The footer's step name starts 14 px after the second mark (the row's 10 and its own 4), in
// both steps. In step 2 the routing lines stand right under the sub while the provider has no
// error (their own 10 px above is the only gap); an error line takes its 10 px with it.
TEST(Setup, TheStepNameAndTheErrorLineKeepTheirSpacing) {
  i18n::Set("en");
  RenderOptions o;
  for (const char* fixture : {"empty.json", "ok.json"}) {
    SCOPED_TRACE(fixture);
    app::Snapshot snap = Load(fixture);
    snap.Takeover.On = false;
    auto t = Open(snap, o);
    QWidget* foot = t.find("setup-foot");
    ASSERT_NE(foot, nullptr);
    QWidget* mark = foot->findChild<QWidget*>("mark-1");
    // The step's name (in capitals on skins that write kickers so).
    QString said = std::string(fixture) == "ok.json" ? "Take over traffic" : "Add nodes";
    QWidget* name = nullptr;
    for (auto* w : foot->findChildren<QWidget*>())
      if (auto* k = dynamic_cast<controls::Text*>(w); k && k->text().compare(said, Qt::CaseInsensitive) == 0) name = k;
    ASSERT_TRUE(mark && name);
    EXPECT_EQ(name->geometry().left() + name->contentsMargins().left() - (mark->geometry().right() + 1), 14);
  }
  app::Snapshot s = Load("ok.json");
  s.Takeover.On = false;
  s.Providers.front().Error = "";
  auto t = Open(s, o);
  QWidget* step = t.find("step-ready");
  ASSERT_NE(step, nullptr);
  QWidget* sub = step->findChild<QWidget*>("sub");
  QWidget* err = step->findChild<QWidget*>("provider-error");
  QWidget* routing = step->findChild<QWidget*>("routing");
  ASSERT_TRUE(sub && err && routing);
  EXPECT_FALSE(err->isVisible());
  EXPECT_EQ(routing->geometry().top(), sub->geometry().bottom() + 1);
  ASSERT_NE(routing->layout(), nullptr);
  EXPECT_EQ(routing->layout()->contentsMargins().top(), 10);
  t.ui->snap.Update([](app::Snapshot& s) { s.Providers.front().Error = "download failed: 403"; });
  Settle();
  ASSERT_TRUE(err->isVisible());
  EXPECT_EQ(err->geometry().top(), sub->geometry().bottom() + 1);
  EXPECT_EQ(err->contentsMargins().top(), 10);
  EXPECT_EQ(routing->geometry().top(), err->geometry().bottom() + 1);
}

// On the TV, Left on the bar's Settings button takes the focus to the card's Add button.
TEST(Setup, LeftFromSettingsGoesToAddOnTheTv) {
  tvSetNative();
  i18n::Set("en");
  RenderOptions o;
  auto t = Open(Load("empty.json"), o);
  QWidget* bar = t.find("bar");
  ASSERT_TRUE(bar);
  QWidget* settings = bar->findChild<QWidget*>("settings");
  QWidget* add = t.find("add-btn");
  ASSERT_TRUE(settings && add);
  t.host->activateWindow();
  settings->setFocus();
  Settle();
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(settings, &left);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), add);
}

// The card's Add button is keyed "add-btn" and keeps the name "Add" for a reader while an add
// runs (its label says "Adding…").
TEST(Setup, TheAddButtonKeepsItsNameWhileBusy) {
  i18n::Set("en");
  RenderOptions o;
  auto t = Open(Load("empty.json"), o);
  auto* add = qobject_cast<QWidget*>(t.find("add-btn"));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->accessibleName(), "Add");
  t.ui->snap.Update([](app::Snapshot& s) { s.Pending = {"add"}; });
  ASSERT_TRUE(WaitUntil([&] { return !add->isEnabled(); }));
  EXPECT_EQ(add->accessibleName(), "Add");
}

// On a console skin the card's Add is disabled outright while the field is empty, in the same
// hair-bordered look for rest, hover and press; with text it is free. Other skins leave an empty
// field's Add enabled in the unavailable look.
TEST(Setup, AConsoleSkinDisablesAnEmptyAdd) {
  i18n::Set("en");
  for (std::string skin : {"paper", "mrrobot"}) {
    SCOPED_TRACE(skin);
    RenderOptions o;
    o.skin = skin;
    o.dark = skin != "paper";
    auto t = Open(Load("empty.json"), o);
    auto* add = dynamic_cast<controls::Button*>(t.find("add-btn"));
    ASSERT_TRUE(add);
    t.ui->prov.input.Set("  ");
    Settle();
    EXPECT_EQ(add->isEnabled(), skin == "paper");
    if (skin != "paper") {
      EXPECT_EQ(add->hover.border(), add->rest.border());
    }
    t.ui->prov.input.Set("ss://x");
    Settle();
    EXPECT_TRUE(add->isEnabled());
  }
}

TEST(Setup, ThePhoneCardGivesAddARowOfItsOwn) {
  i18n::Set("en");
  RenderOptions o;
  o.width = 390;
  o.height = 800;
  auto t = Open(Load("empty.json"), o);
  Keep(t.img, "setup-phone-light-en");
  QPointer<QWidget> step = t.find("step-box-0");
  ASSERT_NE(step, nullptr);
  auto at = [&](const char* name) {
    QWidget* card = t.find("card");
    QWidget* w = card ? card->findChild<QWidget*>(name) : nullptr;
    return w && card ? QRect(w->mapTo(card, QPoint()), w->size()) : QRect();
  };
  for (int width : {390, 1200, 390}) {
    SCOPED_TRACE(width);
    t.host->resize(width, 800);
    t.ui->winW.Set(width);
    Settle();
    QWidget* card = t.find("card");
    ASSERT_NE(card, nullptr);
    QRect scan = at("scan-btn"), file = at("file"), add = at("add-btn");
    ASSERT_FALSE(scan.isEmpty() || file.isEmpty() || add.isEmpty());
    EXPECT_EQ(scan.center().y(), file.center().y());
    EXPECT_LT(scan.right(), file.left());
    if (width < 600) {
      EXPECT_GE(add.top(), file.bottom() + 8);  // a row of its own
      EXPECT_EQ(card->width() - 1 - add.right(), 10 + 1);  // at the right, inside the border
    } else {
      EXPECT_EQ(add.center().y(), file.center().y());
    }
    EXPECT_TRUE(step) << "the step was built again";
  }
}

}  // namespace
}  // namespace zorel::ui
