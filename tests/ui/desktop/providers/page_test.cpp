// The providers page drawn from snapshots (light and dark, English and Chinese) and driven
// through its controls with a controller stand-in that records calls and answers as told.
#include <gtest/gtest.h>
#include <atomic>
#include <set>

#include <QAbstractButton>
#include <QActionGroup>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QVariantAnimation>
#include <QHelpEvent>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/providers/composite.h"
#include "ui/base/controls/menu.h"
#include "ui/desktop/providers/node_row.h"
#include "ui/desktop/providers/page_parts.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/scan_icon.h"
#include "ui/desktop/providers/share.h"
#include "ui/desktop/providers/table.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::providers {
namespace {

using app::ProviderView;

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;
constexpr auto kLimit = std::chrono::seconds(30);

// The check marks inside w (they have no meta-object of their own, so findChildren can't tell them).
std::vector<CheckMark*> MarksIn(QWidget* w) {
  std::vector<CheckMark*> out;
  for (auto* c : w->findChildren<QWidget*>())
    if (auto* m = dynamic_cast<CheckMark*>(c)) out.push_back(m);
  return out;
}

// A click on a node row's tick, as the pointer makes it.
void ClickTick(NodeRow* row) {
  ASSERT_NE(row, nullptr);
  QPointF at = QRectF(row->partRect(NodeRow::Tick)).center();
  ASSERT_FALSE(row->partRect(NodeRow::Tick).isEmpty());
  QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(row, &release);
}

const std::string kLongZh = "香港九龙湾高速专线联通移动电信三网优化原生解锁流媒体节点订阅服务商提供的超长名字一二三四五六七八九十甲乙丙丁戊己庚辛";

ProviderView Prov(const std::string& id, const std::string& name, const std::string& kind, bool on = true) {
  ProviderView p;
  p.ID = id;
  p.Name = name;
  p.Kind = kind;
  p.Enabled = on;
  return p;
}

app::NodeView Node(const std::string& display, const std::string& prov, int64_t delay, bool tested) {
  app::NodeView n;
  n.Display = display;
  n.Name = display + "\u200b\u2039" + prov;
  n.Provider = prov;
  n.Type = "trojan";
  n.Delay = delay;
  n.Tested = tested;
  return n;
}

app::Snapshot Fixture() {
  app::Snapshot s;
  s.State = "on";
  ProviderView sub = Prov("s1", kLongZh, "subscription");
  sub.Usage = Json{{"upload", 1 << 30}, {"download", 1 << 30}, {"total", int64_t(50) << 30}, {"expire", 0}};
  sub.Source = "https://sub.example.com/…";
  sub.Nodes = 3;
  ProviderView file = Prov("f1", "<b>Node</b> <img src=x> a very long local file name", "file");
  file.Error = "read /home/me/clash.yaml: no such file";
  ProviderView link = Prov("l1", "My links", "link");
  ProviderView off = Prov("o1", "Old airport", "subscription", false);
  off.Nodes = 7;
  s.Providers = {sub, file, link, off};
  s.Nodes = {Node("Tokyo 01", "s1", 80, true), Node("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "s1", 0, true),
             Node("Frankfurt extra-long-hostname.node.example.net", "s1", 250, true), Node("Link A", "l1", 0, false)};
  return s;
}

struct Page {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QImage img;
  Page(const app::Snapshot& s, RenderOptions o, std::shared_ptr<Actions> actions = nullptr) {
    RegisterProvidersPage();
    ui = FixtureUI(s, o);
    if (actions) ui->app = std::move(actions);
    ui->page.Set("providers");
    img = RenderWindow(ui, o, &host);
    ui->setWindow(host.get());  // toasts are shown
    // The toasts as they come (the toaster takes them off the list once shown).
    kit::Watch(host.get(), [this] {
      for (const auto& t : ui->toasts.Get()) seen.push_back(t);
    });
  }
  std::vector<std::string> seen;
  // Shown by the toaster now, or seen on the list.
  bool toasted(const std::string& text) {
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) return true;
    for (auto* t : host->findChildren<QWidget*>("toast"))
      if (Shows(t, QString::fromStdString(text))) return true;
    return false;
  }
  // The page among the window's pages (the title bar's tab carries the same key).
  QWidget* page() {
    auto* pages = host->findChild<QWidget*>("pages");
    return pages ? pages->findChild<QWidget*>("providers") : nullptr;
  }
  template <class W = QWidget>
  W* find(const char* name) {
    return host->findChild<W*>(name);
  }
  QImage again(const RenderOptions& o) { return RenderWidget(host.get(), o.width, o.height); }
};

TEST(ProvidersPage, SideListAndDetailInBothAppearancesAndLanguages) {
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      bool en = lang == "en";
      SCOPED_TRACE(std::string(dark ? "dark-" : "light-") + lang);
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      Page pg(Fixture(), o);
      Keep(pg.img, std::string("providers-") + (dark ? "dark-" : "light-") + lang);
      ASSERT_NE(pg.page(), nullptr);
      auto* side = pg.find("side");
      ASSERT_NE(side, nullptr);
      EXPECT_TRUE(Shows(side, en ? "LOCAL NODES" : "本地节点"));
      EXPECT_TRUE(Shows(side, en ? "DISABLED" : "已停用"));
      EXPECT_TRUE(Shows(side, en ? "Update all" : "全部更新"));
      // The first in side-list order opens: the subscription with its usage.
      EXPECT_EQ(pg.ui->prov.open.Peek(), "s1");
      auto* title = pg.find<controls::Text>("title");
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->text().toStdString(), kLongZh);
      EXPECT_TRUE(Shows(side, "2/3"));  // usable of tested nodes
      EXPECT_TRUE(Shows(side, "48.0 GB"));
      EXPECT_TRUE(Shows(side, en ? "7 nodes" : "7 个节点"));
      // The file with an error has a signal dot; the subscription a good one.
      auto* fileEntry = side->findChild<QWidget*>("f1");
      ASSERT_NE(fileEntry, nullptr);
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      auto dotOf = [](QWidget* entry) { return entry->findChild<QWidget*>("status-dot"); };
      ASSERT_NE(dotOf(fileEntry), nullptr);
      QColor fileDot = pg.img.pixelColor(dotOf(fileEntry)->mapTo(pg.host.get(), QPoint(3, 3)));
      EXPECT_EQ(fileDot, controls::Q(p.signal));
      QColor subDot = pg.img.pixelColor(dotOf(side->findChild<QWidget*>("s1"))->mapTo(pg.host.get(), QPoint(3, 3)));
      EXPECT_EQ(subDot, controls::Q(p.good));
      // The node table lists the open provider's nodes, right-to-left names included.
      auto* table = pg.find<controls::VirtualList>("rows");
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->count(), 4u);  // three nodes and the closing note
      EXPECT_EQ(table->keys().back(), "note");
      EXPECT_TRUE(Shows(table, "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"));
    }
  }
  i18n::Set("en");
}

// The example titles are 110 px wide, and as wide as the widest (plus 3 px) only with large
// text or a monospace face.
TEST(ProvidersPage, EmptyExampleTitleWidths) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large);
    RenderOptions o;
    Page pg(app::Snapshot{}, o);
    if (large) {
      pg.ui->changeSetting("largeText", [](settings::Settings& st) { st.LargeText = true; });
      pg.again(o);
    }
    ASSERT_NE(pg.page(), nullptr);
    std::vector<int> widths;
    int widest = 0;
    // Text carries no meta-object of its own: findChildren would hand back every widget.
    for (auto* w : pg.page()->findChildren<QWidget*>())
      for (const char* title : {"Subscription", "Node links", "Local file"})
        if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == title) {
          widths.push_back(t->width());
          widest = std::max(widest, QFontMetrics(t->font()).horizontalAdvance(t->text()));
        }
    ASSERT_EQ(widths.size(), 3u);
    for (int w : widths) EXPECT_EQ(w, large ? std::max(110, widest + 3) : 110);
  }
}

TEST(ProvidersPage, EmptyPageAndTheAddHint) {
  RenderOptions o;
  Page pg(app::Snapshot{}, o);
  Keep(pg.img, "providers-empty-light-en");
  EXPECT_TRUE(Shows(pg.page(), "No node sources yet"));
  EXPECT_EQ(pg.find("side"), nullptr);
  // A short window scrolls the empty state instead of squeezing its examples.
  for (int height : {760, 320}) {
    RenderOptions shortO;
    shortO.height = height;
    Page sp(app::Snapshot{}, shortO);
    auto* scroll = sp.find<QScrollArea>("empty-scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, height == 320) << height;
    EXPECT_TRUE(testing::CutShort(scroll->widget()).isEmpty()) << height;
    if (height == 320) Keep(sp.img, "providers-empty-short-light-en");
  }
  struct Case {
    std::string input, kind, detail, error;
  };
  std::vector<Case> cases = {
      {"https://sub.example.com/api/v1?token=abc", "Subscription", "· sub.example.com, Enter to add", ""},
      {"vmess://a\ntrojan://b", "Node links", "· 2 nodes (vmess · trojan), Enter to add", ""},
      {"proxies:\n  - name: a", "Local file", "· Clash config, Enter to add", ""},
      {"hello there", "", "", "Not recognized: paste a subscription link, node links or a Clash config"},
  };
  for (const auto& c : cases) {
    pg.ui->prov.input.Set(c.input);
    QImage img = pg.again(o);
    auto* hint = pg.find("hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible()) << c.input;
    // 44 px of padding on the left and 12 on the right, 1 px from the box's top and right.
    ASSERT_NE(hint->layout(), nullptr);
    EXPECT_EQ(hint->layout()->contentsMargins(), QMargins(44, 0, 12, 0));
    EXPECT_EQ(hint->parentWidget()->width() - hint->geometry().right() - 1, 1);
    EXPECT_EQ(hint->y(), 1);
    if (c.error.empty()) {
      EXPECT_EQ(pg.find<controls::Text>("hint-kind")->text().toStdString(), c.kind);
      EXPECT_EQ(pg.find<controls::Text>("hint-detail")->text().toStdString(), c.detail);
      Keep(img, "providers-hint-" + c.kind);
    } else {
      EXPECT_EQ(pg.find<controls::Text>("hint-error")->text().toStdString(), c.error);
      Keep(img, "providers-hint-error");
    }
  }
  // A detection put in place of the providers' own decides the hint: a kind, or its refusal.
  pg.ui->prov.detect = [](std::string_view text) -> Result<std::string> {
    if (text == "hi there") return std::string("subscription");
    return Fail("refused by the replacement");
  };
  pg.ui->prov.input.Set("hi there");
  pg.again(o);
  EXPECT_EQ(pg.find<controls::Text>("hint-kind")->text().toStdString(), "Subscription");
  pg.ui->prov.input.Set("https://sub.example.com/x");
  pg.again(o);
  EXPECT_EQ(pg.find<controls::Text>("hint-error")->text().toStdString(), "refused by the replacement");
  pg.ui->prov.detect = nullptr;
  pg.ui->prov.input.Set("   ");
  Settle();
  EXPECT_FALSE(pg.find("hint")->isVisible());
}

// A stand-in controller: records calls; answers with the error it is given.
struct Fake {
  std::mutex mu;
  std::vector<std::string> calls;
  std::string fail;  // empty: succeed
  std::string applyFail;  // a hide stored but its re-apply refused with this; empty: applied
  std::string share = "https://sub.example.com/api/v1/client/subscribe?token=abc";
  // While set, an add waits until released.
  std::condition_variable cv;
  bool hold = false;
  Status answer(const std::string& call) {
    std::lock_guard lock(mu);
    calls.push_back(call);
    if (fail.empty()) return {};
    return Fail(Error(fail));
  }
  size_t count(const std::string& prefix) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->moveProvider = [this](const std::string& id, const std::string& to) { return answer("move " + id + " " + to); };
    a->setProviderEnabled = [this](const std::string& id, bool on) {
      return answer("enable " + id + (on ? " on" : " off"));
    };
    a->deleteProvider = [this](const std::string& id) { return answer("delete " + id); };
    a->changeHidden = [this](const std::vector<std::string>& names, bool hide) -> Result<app::NodesHidden> {
      std::string all;
      for (const auto& n : names) all += "[" + n + "]";
      Status st = answer(std::string(hide ? "hide " : "show ") + all);
      if (!st) return Fail(st.error());
      app::NodesHidden out;
      if (hide) out.pickedBy = {"AI"};
      std::lock_guard lock(mu);
      if (!applyFail.empty()) out.applied = Fail(Error(applyFail));
      return out;
    };
    a->setProviderSource = [this](const Context&, const std::string& id, const std::string& link) -> Status {
      std::unique_lock lock(mu);
      calls.push_back("source " + id + " " + link);
      cv.wait(lock, [this] { return !hold; });
      if (fail.empty()) return {};
      return Fail(Error(fail));
    };
    a->renameProvider = [this](const std::string& id, const std::string& name) {
      return answer("rename " + id + " [" + name + "]");
    };
    a->setImportedRouting = [this](const std::string& id) { return answer("use [" + id + "]"); };
    a->addProviderFileAs = [this](const Context&, const std::string& name) { return answer("file-as [" + name + "]"); };
    a->shareText = [this](const std::string& id) -> Result<std::string> {
      std::lock_guard lock(mu);
      calls.push_back("share " + id);
      if (id == "f1") return Fail(Error("A local file has no link to share"));
      return share;
    };
    a->addComposite = [this](const std::string& landing, const std::string& from, const std::string& entryFrom,
                             const std::string& entry, const std::string& link) -> Result<app::ProviderView> {
      Status st = answer("composite [" + landing + "][" + from + "][" + entryFrom + "][" + entry + "][" + link + "]");
      if (!st) return Fail(st.error());
      app::ProviderView v;
      v.ID = "chain1";
      return v;
    };
    a->addProvider = [this](const Context&, const std::string& text) -> Result<app::ProviderView> {
      {
        std::unique_lock lock(mu);
        calls.push_back("add " + text);
        cv.wait(lock, [this] { return !hold; });
      }
      app::ProviderView v;
      v.ID = "new";
      v.Name = "New";
      v.Kind = "subscription";
      v.Enabled = true;
      return v;
    };
    return a;
  }
};

TEST(ProvidersPage, RefusedChangesLeaveNoFalseMessageAndNoWrongOrder) {
  Fake fake;
  fake.fail = "store: disk full";
  app::Snapshot s = Fixture();
  s.Providers[0].Routing = Json{{"groups", 3}, {"inUse", true}};
  RenderOptions o;
  Page pg(s, o, fake.actions());

  // Waits until the n-th call starting with prefix has had its answer handled.
  auto answered = [&](const std::string& prefix, size_t n) {
    bool ok = WaitUntil([&] { return fake.count(prefix) == n && pg.ui->inflight.Peek().empty(); }, kLimit);
    Settle();
    return ok;
  };
  const std::string routingOff =
      "This config's routing has stopped and Zorel's is in use. It comes back when you enable the Provider";

  // A refused move: the order before the drop comes back, and the error is shown.
  MoveProvider(*pg.ui, "s1", "l1");
  EXPECT_EQ(pg.ui->snap.Peek()->Providers[2].ID, "s1");  // shown at once
  ASSERT_TRUE(answered("move s1 l1", 1));
  EXPECT_TRUE(WaitUntil([&] { return pg.toasted("store: disk full"); }, kLimit));
  std::vector<std::string> ids;
  for (const auto& p : pg.ui->snap.Peek()->Providers) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "f1", "l1", "o1"}));

  // A refused switch-off of a provider whose routing is in use: no word of its routing.
  SetEnabled(*pg.ui, pg.ui->snap.Peek()->Providers[0], false);
  ASSERT_TRUE(answered("enable s1 off", 1));
  EXPECT_FALSE(pg.toasted(routingOff));

  // A refused delete: no "back on Zorel's routing".
  pg.ui->prov.delID = "s1";
  pg.ui->prov.delOpen.Set(true);
  QImage img = pg.again(o);
  Keep(img, "providers-delete-light-en");
  auto* yes = pg.find<QAbstractButton>("delete-yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_TRUE(Shows(pg.find("effects"), "Its route groups are in use; deleting goes back to Zorel's routing"));
  yes->click();
  ASSERT_TRUE(answered("delete s1", 1));
  EXPECT_FALSE(pg.toasted("Back on Zorel's routing"));
  EXPECT_FALSE(pg.ui->prov.delOpen.Peek());

  // Once the controller accepts, the message comes after the change.
  {
    std::lock_guard lock(fake.mu);
    fake.fail.clear();
  }
  SetEnabled(*pg.ui, pg.ui->snap.Peek()->Providers[0], false);
  ASSERT_TRUE(answered("enable s1 off", 2));
  EXPECT_TRUE(WaitUntil([&] { return pg.toasted(routingOff); }, kLimit));
}

// Texts are filled in one pass: a route group's name with a directive in it stays as it is,
// and the next value goes to the text's own next directive.
// Opens the delete dialog of provider s1 with one route group (its node: the fixture's first
// when empty) and tells whether the dialog's effects read `want`, with no provider marker in
// any line.
::testing::AssertionResult DeleteLineShows(const std::string& id, const std::string& name, const std::string& node,
                                           const std::string& want) {
  app::Snapshot s = Fixture();
  app::RouteView r;
  r.ID = id;
  r.Name = name;
  r.Node = node.empty() ? std::string(s.Nodes[0].Name) : node;
  s.Routes = {r};
  RenderOptions o;
  Page pg(s, o);
  pg.ui->prov.delID = "s1";
  pg.ui->prov.delOpen.Set(true);
  Settle();
  auto* effects = pg.find("effects");
  if (!effects) return ::testing::AssertionFailure() << "no effects";
  QStringList texts = ui::testing::Texts(effects);
  bool shows = Shows(effects, QString::fromStdString(want));
  pg.ui->prov.delOpen.Set(false);
  Settle();
  if (!shows) return ::testing::AssertionFailure() << texts.join(" | ").toStdString();
  for (const QString& t : texts)
    if (t.contains(QChar(0x2039))) return ::testing::AssertionFailure() << "a marker in " << t.toStdString();
  return ::testing::AssertionSuccess();
}

TEST(ProvidersPage, FillsPutOutsideNamesInOnce) {
  struct Case {
    std::string f;
    std::vector<std::string> vs;
    std::string want;
  } cases[] = {
      {"“%s” uses its %s and will move to another node", {"Pay %s now", "Tokyo 01"},
       "“Pay %s now” uses its Tokyo 01 and will move to another node"},
      {"“%s” uses its %s and will move to another node", {"50%d off", "%s"}, "“50%d off” uses its %s and will move to another node"},
      {"%d route groups, %d rules", {"3", "40"}, "3 route groups, 40 rules"},
      {"%s and %s", {"x"}, "x and %s"},
      {"Delete “%s”?", {"a", "b"}, "Delete “a”?"},
      {"no directive", {"x"}, "no directive"},
      {"ends in %", {"x"}, "ends in %"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillInPage(c.f, c.vs), c.want) << c.f;
  EXPECT_EQ(FillInPage("Delete “%s”?", std::string("%s%d")), "Delete “%s%d”?");

  // The delete dialog's line for a group named so.
  i18n::Set("en");
  EXPECT_TRUE(DeleteLineShows("pay", "Pay %s now", "", "“Pay %s now” uses its Tokyo 01 and will move to another node"));
}

// A route group whose node has left the snapshot (the subscription renewed without it) still
// names it as the user knows it in the delete dialog: its name without the provider marker.
TEST(ProvidersPage, TheDeleteDialogNamesALeftNodeWithoutItsMarker) {
  i18n::Set("en");
  EXPECT_TRUE(DeleteLineShows("g1", "AI", "Osaka 09\u200b\u2039s1", "“AI” uses its Osaka 09 and will move to another node"));
}

// The screen's action button: 28 px, the plain bordered style, or filled in signal with white
// text when strong (the television's panels).
TEST(ProvidersPage, TheActionButtonIsPlainOrStrong) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  for (bool strong : {false, true}) {
    SCOPED_TRACE(strong);
    auto* b = ProvBtn(&host, p, "Update", strong);
    EXPECT_EQ(b->height(), 28);
    ASSERT_TRUE(b->rest.fill);
    EXPECT_EQ(b->rest.fill(), strong ? p.signal : p.card);
    theme::Color label{};
    for (auto* w : b->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w)) label = t->color();
    EXPECT_EQ(label, strong ? theme::kWhite : p.ink);
  }
}

// The delete dialog's texts are never cut short: a long group name's effect line, keyed by
// its position, wraps onto as many lines as it needs, and so does the text above it.
TEST(ProvidersPage, TheDeleteDialogShowsLongLinesWhole) {
  i18n::Set("en");
  app::Snapshot s = Fixture();
  s.Providers[0].Name = "A provider named at some length";
  app::RouteView r;
  r.ID = "g1";
  r.Name = "A route group whose name runs on and on, for streaming, for work and for the rest of the family "
           "at home and abroad, so that it cannot fit in three lines of a dialog four hundred pixels wide";
  r.Node = std::string(s.Nodes[0].Name);
  s.Routes = {r};
  RenderOptions o;
  Page pg(s, o);
  pg.ui->prov.delID = "s1";
  pg.ui->prov.delOpen.Set(true);
  Settle();
  auto* effects = pg.find("effects");
  ASSERT_NE(effects, nullptr);
  // Text carries no meta-object of its own: findChildren would hand back every widget.
  auto* line = dynamic_cast<controls::Text*>(effects->findChild<QWidget*>("0"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().startsWith("“A route group whose name runs on"));
  EXPECT_FALSE(line->elided());
  ASSERT_NE(pg.find("delete"), nullptr);
  for (auto* w : pg.find("delete")->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w)) {
      EXPECT_FALSE(t->elided()) << t->text().toStdString();
    }
}

TEST(ProvidersPage, DoubleEnterAddsOnceAndOpensTheNewProvider) {
  Fake fake;
  fake.hold = true;
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  auto* field = pg.find<QPlainTextEdit>("add");
  ASSERT_NE(field, nullptr);
  pg.ui->prov.input.Set("https://sub.example.com/x");
  Settle();
  for (int i = 0; i < 2; ++i) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
  }
  ASSERT_TRUE(WaitUntil([&] { return fake.count("add ") == 1; }, kLimit));
  Settle();
  auto* word = pg.find<controls::Text>("add-word");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->text().toStdString(), "Adding…");
  {
    std::lock_guard lock(fake.mu);
    fake.hold = false;
  }
  fake.cv.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return pg.ui->prov.input.Peek().empty(); }, kLimit));
  EXPECT_EQ(fake.count("add "), 1u);
  EXPECT_EQ(pg.ui->prov.open.Peek(), "new");
}

TEST(ProvidersPage, RenameSendsATrimmedNewNameOnce) {
  Fake fake;
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  struct Case {
    std::string typed;
    bool escape;
    std::string sent;  // empty: nothing sent
  };
  std::vector<Case> cases = {
      {"  Home airport  ", false, "rename s1 [Home airport]"},
      {"Dropped", true, ""},
      {"   ", false, ""},
      {kLongZh, false, ""},  // unchanged
  };
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* name = pg.find<QAbstractButton>("name");
    ASSERT_NE(name, nullptr);
    name->click();
    Settle();
    auto* field = pg.find<QLineEdit>("rename");
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(c.typed));
    Q_EMIT field->textEdited(field->text());
    if (c.escape) {
      pg.ui->runEscape();
    } else {
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(field, &enter);
    }
    Settle();
    EXPECT_TRUE(pg.ui->prov.renaming.Peek().empty());
    if (!c.sent.empty()) {
      ASSERT_TRUE(WaitUntil([&] { return fake.count("rename") == before + 1; }, kLimit));
      ++before;
      EXPECT_EQ(fake.count(c.sent), 1u);
    }
    Settle();
    EXPECT_EQ(fake.count("rename"), before);
  }
}

TEST(ProvidersPage, TicksTakeNodesOutOfUseAndBack) {
  Fake fake;
  app::Snapshot s = Fixture();
  s.Providers[0].Hidden = {"Seoul 02"};  // the provider keeps plain names
  RenderOptions o;
  Page pg(s, o, fake.actions());
  Keep(pg.img, "providers-hidden-light-en");
  auto* table = pg.find<controls::VirtualList>("rows");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count(), 5u);  // the hidden node keeps a row, last before the note
  EXPECT_EQ(table->keys()[3], "Seoul 02\u200b\u2039s1");
  auto row = [&](const std::string& key) { return dynamic_cast<NodeRow*>(table->rowWidget(key)); };
  const std::string tokyo = "Tokyo 01\u200b\u2039s1", seoul = "Seoul 02\u200b\u2039s1";
  ASSERT_NE(row(tokyo), nullptr);
  ASSERT_NE(row(seoul), nullptr);
  ASSERT_TRUE(row(tokyo)->hasTick());
  EXPECT_EQ(row(tokyo)->tickLabel(), "Take out of use: route groups won't pick it, also after the subscription updates");
  EXPECT_EQ(row(seoul)->tickLabel(), "Bring back into use");
  EXPECT_TRUE(Shows(table, "Seoul 02"));
  // Out of use: an empty box, and a dash in every cell after the name.
  EXPECT_TRUE(row(tokyo)->ticked());
  EXPECT_FALSE(row(seoul)->ticked());
  EXPECT_EQ(row(seoul)->dashes(), 6);
  ClickTick(row(tokyo));
  ASSERT_TRUE(WaitUntil([&] { return fake.count("hide [" + tokyo + "]") == 1; }, kLimit));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return pg.toasted(
            "Removed Tokyo 01; it stays removed when the subscription updates. Route groups that picked it by hand: AI");
      },
      kLimit));
  ClickTick(row(seoul));
  ASSERT_TRUE(WaitUntil([&] { return fake.count("show [Seoul 02\u200b\u2039s1]") == 1; }, kLimit));
}

// A hide whose re-apply the core refused: the refusal is the answer, and no "Removed" toast
// claims it went through.
TEST(ProvidersPage, AHideWhoseReapplyIsRefusedSaysOnlyTheRefusal) {
  Fake fake;
  fake.applyFail = "core: config check failed";
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  i18n::Set("en");
  auto* table = pg.find<controls::VirtualList>("rows");
  ASSERT_NE(table, nullptr);
  const std::string tokyo = "Tokyo 01\u200b\u2039s1";
  auto* row = dynamic_cast<NodeRow*>(table->rowWidget(tokyo));
  ASSERT_NE(row, nullptr);
  ClickTick(row);
  ASSERT_TRUE(WaitUntil([&] { return fake.count("hide [" + tokyo + "]") == 1; }, kLimit));
  EXPECT_TRUE(WaitUntil([&] { return pg.toasted("core: config check failed"); }, kLimit));
  EXPECT_FALSE(pg.toasted(
      "Removed Tokyo 01; it stays removed when the subscription updates. Route groups that picked it by hand: AI"));
}

TEST(ProvidersPage, ChangeLinkIsOneChangeAtATimeInAnOpening) {
  Fake fake;
  fake.hold = true;
  fake.fail = "download: HTTP 404";
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  auto release = [&] {
    {
      std::lock_guard lock(fake.mu);
      fake.hold = false;
    }
    fake.cv.notify_all();
  };
  // Enter twice in quick succession: one change, and Save reads "Checking…" meanwhile.
  SourceOpen(*pg.ui, "s1");
  pg.ui->prov.srcText.Set("https://new.example.com/sub");
  Settle();
  SourceSave(*pg.ui);
  SourceSave(*pg.ui);
  ASSERT_TRUE(WaitUntil([&] { return fake.count("source s1") == 1; }, kLimit));
  EXPECT_TRUE(pg.ui->prov.srcBusy.Peek());
  QImage img = pg.again(o);
  Keep(img, "providers-source-busy-light-en");
  auto* yes = pg.find<QAbstractButton>("source-yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_FALSE(yes->isEnabled());
  // Closed and opened again while it runs: the new opening is not busy, and its Save starts a
  // change of its own (the controller's to refuse while the first runs).
  pg.ui->prov.srcOpen.Set(false);
  SourceOpen(*pg.ui, "s1");
  EXPECT_FALSE(pg.ui->prov.srcBusy.Peek());
  pg.ui->prov.srcText.Set("https://other.example.com/sub");
  pg.again(o);
  yes = pg.find<QAbstractButton>("source-yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_TRUE(yes->isEnabled());
  auto* input = pg.find<QLineEdit>("source-input");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->text().toStdString(), "https://other.example.com/sub");
  EXPECT_EQ(input->font().families(), QStringList({"SF Mono", "Menlo"}));
  SourceSave(*pg.ui);
  ASSERT_TRUE(WaitUntil([&] { return fake.count("source s1") == 2; }, kLimit));
  release();
  ASSERT_TRUE(WaitUntil([&] { return pg.ui->inflight.Peek().empty(); }, kLimit));
  Settle();
  EXPECT_FALSE(pg.ui->prov.srcBusy.Peek());
  // The failures land in the open dialog of that provider.
  EXPECT_TRUE(pg.ui->prov.srcOpen.Peek());
  EXPECT_EQ(pg.ui->prov.srcErr.Peek(), "download: HTTP 404");
  EXPECT_FALSE(pg.toasted("download: HTTP 404"));
  // The new opening's own failure shows in the dialog, which stays open.
  pg.ui->prov.srcErr.Set("");
  SourceSave(*pg.ui);
  ASSERT_TRUE(WaitUntil([&] { return pg.ui->prov.srcErr.Peek() == "download: HTTP 404"; }, kLimit));
  EXPECT_TRUE(pg.ui->prov.srcOpen.Peek());
  img = pg.again(o);
  Keep(img, "providers-source-error-light-en");
  EXPECT_TRUE(Shows(pg.find("source"), "download: HTTP 404"));
  // Success closes it with a word that the new link is in use.
  {
    std::lock_guard lock(fake.mu);
    fake.fail.clear();
  }
  SourceSave(*pg.ui);
  ASSERT_TRUE(WaitUntil([&] { return !pg.ui->prov.srcOpen.Peek(); }, kLimit));
  EXPECT_TRUE(WaitUntil([&] { return pg.toasted("Now using the new link"); }, kLimit));
}

// The change-link dialog names the provider as the latest snapshot does: a rename while it is
// open shows under the title.
TEST(ProvidersPage, ChangeLinkDialogFollowsTheProvidersName) {
  Fake fake;
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  SourceOpen(*pg.ui, "s1");
  Settle();
  auto* name = pg.find<controls::Text>("source-name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), kLongZh);
  app::Snapshot s = *pg.ui->snap.Peek();
  for (auto& v : s.Providers)
    if (v.ID == "s1") v.Name = "Renamed";
  pg.ui->snap.Set(s);
  Settle();
  ASSERT_EQ(pg.find<controls::Text>("source-name"), name);
  EXPECT_EQ(name->text().toStdString(), "Renamed");
}

// Closing the change-link dialog while it checks does not stop the change: its answer arrives
// after the dialog has gone, and never lands in a dialog opened on another provider since.
TEST(ProvidersPage, ChangeLinkAnswersAfterTheDialogClosed) {
  enum class Meanwhile { closed, reopened, other };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    std::string fail;
    bool openAfter;      // a dialog still shows
    std::string errAfter;  // what it (or the closed one) holds as the failure
    std::string toast;     // shown as a toast; empty: none
  } cases[] = {
      {"closed, succeeds", Meanwhile::closed, "", false, "", "Now using the new link"},
      {"closed, fails", Meanwhile::closed, "download: HTTP 404", false, "download: HTTP 404", "download: HTTP 404"},
      {"reopened on it, succeeds", Meanwhile::reopened, "", false, "", "Now using the new link"},
      {"reopened on it, fails", Meanwhile::reopened, "download: HTTP 404", true, "download: HTTP 404", ""},
      {"opened on another, succeeds", Meanwhile::other, "", true, "", "Now using the new link"},
      {"opened on another, fails", Meanwhile::other, "download: HTTP 404", true, "", "download: HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    fake.hold = true;
    fake.fail = c.fail;
    RenderOptions o;
    Page pg(Fixture(), o, fake.actions());
    SourceOpen(*pg.ui, "s1");
    pg.ui->prov.srcText.Set("https://new.example.com/sub");
    Settle();
    SourceSave(*pg.ui);
    ASSERT_TRUE(WaitUntil([&] { return fake.count("source s1") == 1; }, kLimit));
    pg.ui->prov.srcOpen.Set(false);  // Cancel or Esc while it reads "Checking…"
    Settle();
    if (c.meanwhile == Meanwhile::reopened) SourceOpen(*pg.ui, "s1");
    if (c.meanwhile == Meanwhile::other) SourceOpen(*pg.ui, "o1");
    Settle();
    {
      std::lock_guard lock(fake.mu);
      fake.hold = false;
    }
    fake.cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] { return pg.ui->inflight.Peek().empty(); }, kLimit));
    Settle();
    EXPECT_EQ(fake.count("source "), 1u);
    EXPECT_EQ(pg.ui->prov.srcOpen.Peek(), c.openAfter);
    EXPECT_EQ(pg.ui->prov.srcErr.Peek(), c.errAfter);
    if (c.meanwhile == Meanwhile::other) {
      EXPECT_EQ(pg.ui->prov.srcID, "o1");
    }
    if (!c.toast.empty()) {
      EXPECT_TRUE(WaitUntil([&] { return pg.toasted(c.toast); }, kLimit));
    }
    if (c.toast != "Now using the new link") {
      EXPECT_FALSE(pg.toasted("Now using the new link"));
    }
    if (c.toast.empty()) {
      EXPECT_FALSE(pg.toasted("download: HTTP 404"));
    }
    // The next opening starts without the failure of a change made before it.
    SourceOpen(*pg.ui, "s1");
    EXPECT_TRUE(pg.ui->prov.srcErr.Peek().empty());
  }
}

TEST(ProvidersPage, MarkupInANameShowsAsText) {
  RenderOptions o;
  o.width = 900;
  Page pg(Fixture(), o);
  auto* entry = pg.find("f1");
  ASSERT_NE(entry, nullptr);
  auto* name = entry->findChild<controls::Text*>("name");
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->elided());
  QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), name->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(name, &help);
  QString tip = QToolTip::text();
  ASSERT_FALSE(tip.isEmpty());
  EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText().toStdString(),
            "<b>Node</b> <img src=x> a very long local file name");
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// A provider whose nodes sit in three places, one hidden, with failures and history.
app::Snapshot TableFixture() {
  app::Snapshot s;
  s.State = "on";
  ProviderView sub = Prov("s1", kLongZh, "subscription");
  sub.Nodes = 6;
  sub.Hidden = {"Spare 09"};
  s.Providers = {sub};
  auto place = [](app::NodeView n, const char* flag, const char* city) {
    app::Place pl;
    pl.Flag = flag;
    pl.City = city;
    n.Where.edit().Place = pl;
    n.Where.edit().Source = "probe";
    n.Where.edit().IP = "203.0.113.9";
    return n;
  };
  const char* JP = "\U0001F1EF\U0001F1F5";
  const char* US = "\U0001F1FA\U0001F1F8";
  s.Nodes = {place(Node("Tokyo 01", "s1", 80, true), JP, "东京"),
             place(Node("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "s1", 0, true), US, "洛杉矶"),
             place(Node("Osaka very-long-hostname.node.example.net", "s1", 320, true), JP, "大阪"),
             place(Node("LA 2", "s1", 45, true), US, "洛杉矶"),
             Node("Nowhere", "s1", 0, false)};
  s.Nodes[0].History = {80, 90, 0, 70, 75, 82};
  s.Nodes[0].Ping = 12;
  s.Nodes[0].Type = "vmess";
  s.Nodes[2].History = std::vector<int64_t>(12, 0);
  app::RouteView ai;
  ai.ID = "ai";
  ai.Name = "AI";
  ai.Node = s.Nodes[0].Name;
  app::RouteView video;
  video.ID = "video";
  video.Name = "\u89c6\u9891\u6d41\u5a92\u4f53\u548c\u5f88\u957f\u7684\u540d\u5b57";
  video.Node = s.Nodes[0].Name;
  app::RouteView dflt;
  dflt.ID = "default";
  dflt.Name = "Default";
  dflt.Main.URL = "http://127.0.0.1:9/generate_204";
  s.Routes = {dflt, ai, video};
  return s;
}

std::vector<std::string> NodeKeys(controls::VirtualList* t) {
  std::vector<std::string> out;
  for (const auto& k : t->keys()) {
    size_t at = k.find("\u200b\u2039");
    out.push_back(at == std::string::npos ? k : k.substr(0, at));
  }
  return out;
}

TEST(ProvidersPage, NodeTableGroupsFoldsSortsAndFilters) {
  for (std::string skin : {"paper", "machine"}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(skin + "-" + lang);
      RenderOptions o;
      o.lang = lang;
      o.skin = skin;
      o.dark = skin == "machine";
      Fake fake;
      Page pg(TableFixture(), o, fake.actions());
      i18n::Set(lang);  // for what is built after the first drawing
      UI& ui = *pg.ui;
      bool en = lang == "en";
      auto* table = pg.find<controls::VirtualList>("rows");
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(NodeKeys(table), (std::vector<std::string>{"Tokyo 01", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
                                                           "Osaka very-long-hostname.node.example.net", "LA 2", "Nowhere",
                                                           "Spare 09", "more", "note"}));
      // Grouped by place with Japan folded: heads with their counts, the hidden group last.
      ui.prov.group.Set("place");
      ui.prov.shut.Set({"place:JP"});
      Settle();
      EXPECT_EQ(NodeKeys(table), (std::vector<std::string>{"g:JP", "g:US", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
                                                           "LA 2", "g:", "Nowhere", "g:~off", "Spare 09", "more", "note"}));
      QImage img = pg.again(o);
      Keep(img, "providers-table-grouped-" + skin + "-" + lang);
      auto* jp = table->rowWidget("g:JP");
      ASSERT_NE(jp, nullptr);
      EXPECT_TRUE(Shows(jp, en ? "Japan" : "日本")) << ui::testing::Texts(jp).join("|").toStdString();
      EXPECT_TRUE(Shows(jp, en ? "2 · 2 up" : "2 个 · 2 可用"));  // slow counts as usable
      EXPECT_TRUE(Shows(table->rowWidget("g:~off"), en ? "Not in use" : "不使用"));
      // Unfolding from the head's button.
      jp->findChild<QAbstractButton*>("fold")->click();
      Settle();
      EXPECT_TRUE(ui.prov.shut.Peek().empty());
      EXPECT_EQ(table->indexOf("Tokyo 01\u200b\u2039s1"), 1);
      // A failed delay: a failure tag on the console skin, the word in the signal colour elsewhere.
      auto* failed = table->rowWidget("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\u200b\u2039s1");
      ASSERT_NE(failed, nullptr);
      auto* failedRow = dynamic_cast<NodeRow*>(failed);
      ASSERT_NE(failedRow, nullptr);
      EXPECT_EQ(failedRow->partText(NodeRow::Delay), en ? "Timeout" : "超时");
      EXPECT_EQ(failedRow->failTagged(), skin == "machine");
      // History bars: twelve failures give twelve full-height bars and their tooltip.
      auto* osaka = table->rowWidget("Osaka very-long-hostname.node.example.net\u200b\u2039s1");
      ASSERT_NE(osaka, nullptr);
      auto* osakaRow = dynamic_cast<NodeRow*>(osaka);
      ASSERT_NE(osakaRow, nullptr);
      ASSERT_EQ(osakaRow->bars().size(), 12u);
      for (const auto& b : osakaRow->bars()) EXPECT_EQ(b.h, 14);
      EXPECT_EQ(osakaRow->partText(NodeRow::Hist), en ? "Last 12: 12 failed" : "最近 12 次：失败 12 次");
      // The used-by cell names both groups.
      auto* used = dynamic_cast<NodeRow*>(table->rowWidget("Tokyo 01\u200b\u2039s1"));
      ASSERT_NE(used, nullptr);
      EXPECT_NE(used->partText(NodeRow::Used).find("AI"), std::string::npos);

      // The delay head cycles ascending, descending, the provider's order.
      ui.prov.group.Set("");
      Settle();
      auto head = [&](const char* key) { return pg.find<QAbstractButton>(key); };
      std::vector<std::pair<std::string, int>> cycle;
      for (int i = 0; i < 3; ++i) {
        ASSERT_NE(head("h:delay"), nullptr);
        head("h:delay")->click();
        Settle();
        cycle.emplace_back(ui.prov.sortCol.Peek(), ui.prov.sortDir.Peek());
        if (i == 0) {
          EXPECT_EQ(NodeKeys(table), (std::vector<std::string>{"LA 2", "Tokyo 01", "Osaka very-long-hostname.node.example.net",
                                                               "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "Nowhere",
                                                               "Spare 09", "more", "note"}));
        }
      }
      EXPECT_EQ(cycle, (std::vector<std::pair<std::string, int>>{{"delay", 1}, {"delay", -1}, {"", 0}}));

      // A search that matches nothing: the message above the note, "Clear" offered; Escape in
      // the field clears the words only, "Clear" the filters too.
      ui.prov.states.Set({"good"});
      auto* q = pg.find<QLineEdit>("q");
      ASSERT_NE(q, nullptr);
      q->setFocus();
      for (char c : std::string("zzz")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(q, &press);
      }
      Settle();
      EXPECT_EQ(ui.prov.q.Peek(), "zzz");
      EXPECT_EQ(NodeKeys(table), (std::vector<std::string>{"msg", "note"}));
      EXPECT_TRUE(Shows(table, en ? "No node matches." : "没有符合条件的节点。"));
      auto* clear = pg.find<QWidget>("clear");
      ASSERT_NE(clear, nullptr);
      EXPECT_TRUE(clear->isVisible());
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(q, &esc);
      Settle();
      EXPECT_EQ(ui.prov.q.Peek(), "");
      EXPECT_EQ(ui.prov.states.Peek(), (std::set<std::string>{"good"}));
      static_cast<QAbstractButton*>(clear)->click();
      Settle();
      EXPECT_TRUE(ui.prov.states.Peek().empty());
      EXPECT_FALSE(clear->isVisible());
    }
  }
  i18n::Set("en");
}

// A node row paints its cells itself: assistive technology reads it as a row of a tick and
// seven cells, presses the tick, and the keyboard reaches it; its tooltips show names as text.
TEST(ProvidersPage, NodeRowsReadAsCellsAndTheirTickWorksByBusKeyAndPointer) {
  Fake fake;
  RenderOptions o;
  app::Snapshot s = TableFixture();
  s.Nodes[3].Display = "<b>Node</b> <img src=x> LA 2 with a name far too long for its column of the table";
  s.Nodes[4].Composite = true;
  Page pg(s, o, fake.actions());
  auto* table = pg.find<controls::VirtualList>("rows");
  ASSERT_NE(table, nullptr);
  auto row = [&](const std::string& key) { return dynamic_cast<NodeRow*>(table->rowWidget(key)); };
  const std::string tokyo = "Tokyo 01\u200b\u2039s1", la = "LA 2\u200b\u2039s1", nowhere = "Nowhere\u200b\u2039s1";
  ASSERT_NE(row(tokyo), nullptr);
  ASSERT_NE(row(la), nullptr);
  ASSERT_NE(row(nowhere), nullptr);
  QAccessibleInterface* r = QAccessible::queryAccessibleInterface(row(tokyo));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->role(), QAccessible::Row);
  EXPECT_EQ(r->text(QAccessible::Name).toStdString(), "Tokyo 01");
  struct Want {
    QAccessible::Role role;
    std::string name;
  };
  const std::vector<Want> cells = {
      {QAccessible::CheckBox, "Take out of use: route groups won't pick it, also after the subscription updates"},
      {QAccessible::Cell, "Tokyo 01"},
      {QAccessible::Cell, "Tokyo Measured"},
      {QAccessible::Cell, "vmess"},
      {QAccessible::Cell, "Last 12: 1 failed"},
      {QAccessible::Cell, "12 ms"},
      {QAccessible::Cell, "80 ms"},
      {QAccessible::Cell, "AI, \u89c6\u9891\u6d41\u5a92\u4f53\u548c\u5f88\u957f\u7684\u540d\u5b57"}};
  ASSERT_EQ(r->childCount(), static_cast<int>(cells.size()));
  QRect rowAt(row(tokyo)->mapToGlobal(QPoint(0, 0)), row(tokyo)->size());
  for (int i = 0; i < r->childCount(); ++i) {
    SCOPED_TRACE(i);
    QAccessibleInterface* c = r->child(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->role(), cells[static_cast<size_t>(i)].role);
    EXPECT_EQ(c->text(QAccessible::Name).toStdString(), cells[static_cast<size_t>(i)].name);
    EXPECT_EQ(c->parent(), r);
    EXPECT_EQ(r->indexOfChild(c), i);
    EXPECT_TRUE(rowAt.contains(c->rect())) << "a cell outside its row";
    EXPECT_EQ(r->childAt(c->rect().center().x(), c->rect().center().y()), c);
  }
  EXPECT_TRUE(r->child(0)->state().checked);
  // A composite node has no tick: seven cells, no keyboard stop.
  QAccessibleInterface* comp = QAccessible::queryAccessibleInterface(row(nowhere));
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->childCount(), 7);
  EXPECT_EQ(comp->child(0)->role(), QAccessible::Cell);
  EXPECT_EQ(row(nowhere)->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(row(nowhere)->partRect(NodeRow::Tick).isEmpty());
  // The tick from the bus, from the keyboard and from the pointer.
  QAccessibleActionInterface* act = r->child(0)->actionInterface();
  ASSERT_NE(act, nullptr);
  act->doAction(QAccessibleActionInterface::toggleAction());
  ASSERT_TRUE(WaitUntil([&] { return fake.count("hide [" + tokyo + "]") == 1; }, kLimit));
  row(la)->setFocus();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(row(la), &space);
  ASSERT_TRUE(WaitUntil([&] { return fake.count("hide [" + la + "]") == 1; }, kLimit));
  // A press outside the tick is not a click.
  QPointF off = QRectF(row(la)->partRect(NodeRow::Delay)).center();
  QMouseEvent press(QEvent::MouseButtonPress, off, row(la)->mapToGlobal(off), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(row(la), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, off, row(la)->mapToGlobal(off), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(row(la), &release);
  Settle();
  EXPECT_EQ(fake.count("hide [" + la + "]"), 1u);
  // Tooltips: the cut name with its state, markup shown as text; the composite's ping.
  struct Tip {
    std::string what;
    NodeRow* row;
    NodeRow::Part part;
    std::string want;
  };
  const std::vector<Tip> tips = {
      {"cut name", row(la), NodeRow::Name,
       "<b>Node</b> <img src=x> LA 2 with a name far too long for its column of the table \u00b7 Up"},
      {"exit network", row(la), NodeRow::Place, "203.0.113.9"},
      {"history", row(tokyo), NodeRow::Hist, "Last 12: 1 failed"},
      {"composite ping", row(nowhere), NodeRow::Ping,
       "A composite node has no ping: its traffic goes to the entry first, which a ping of the landing doesn't "
       "measure. See the delay"}};
  for (const auto& t : tips) {
    SCOPED_TRACE(t.what);
    QRect at = t.row->partRect(t.part);
    QPoint p = t.part == NodeRow::Ping ? QPoint(at.right() - 2, at.center().y())
              : t.part == NodeRow::Name ? at.center()
                                        : QPoint(at.left() + 8, at.center().y());
    QHelpEvent help(QEvent::ToolTip, p, t.row->mapToGlobal(p));
    QApplication::sendEvent(t.row, &help);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(), t.want);
    QToolTip::hideText();
  }
}

// Only the node rows in the table's view have their nodes measured, not the rows built just
// around it, and scrolling moves the measuring with the view. A short name's "via …" note
// follows the name, not the column's far end.
TEST(ProvidersPage, OnlyRowsInViewAreMeasuredAndTheDialerNoteFollowsTheName) {
  RenderOptions o;
  app::Snapshot s = TableFixture();
  s.Nodes[0].MissingDialer = "relay";
  app::NodeView proto = s.Nodes[3];
  for (int i = 0; i < 80; ++i) {
    app::NodeView n = proto;
    n.Display = "Bulk " + std::to_string(i);
    n.Name = n.Display + "\u200b\u2039s1";
    s.Nodes.push_back(n);
  }
  s.Providers[0].Nodes += 80;
  Page pg(s, o);
  auto* table = pg.find<controls::VirtualList>("rows");
  ASSERT_NE(table, nullptr);
  auto inView = [&] {
    std::set<std::string> out;
    for (const auto& k : table->keys()) {
      auto* w = dynamic_cast<NodeRow*>(table->rowWidget(k));
      if (w && !w->row().hidden && !w->isHidden() && w->geometry().intersects(table->viewport()->rect())) out.insert(k);
    }
    return out;
  };
  auto measured = [&] {
    std::set<std::string> out;
    for (const auto& k : table->keys())
      if (auto* w = dynamic_cast<NodeRow*>(table->rowWidget(k)); w && w->measured()) out.insert(k);
    return out;
  };
  auto pinged = [&] {
    const auto& p = pg.ui->seen["window"].pings;
    return std::set<std::string>(p.begin(), p.end());
  };
  ASSERT_FALSE(inView().empty());
  ASSERT_GT(table->builtRows(), inView().size()) << "rows are built around the view";
  EXPECT_EQ(measured(), inView());
  EXPECT_TRUE(WaitUntil([&] { return pinged() == inView(); }, kLimit));
  const std::set<std::string> top = inView();
  table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
  Settle();
  ASSERT_NE(inView(), top);
  EXPECT_EQ(measured(), inView());
  EXPECT_TRUE(WaitUntil([&] { return pinged() == inView(); }, kLimit));
  table->verticalScrollBar()->setValue(0);
  Settle();
  auto* tokyo = dynamic_cast<NodeRow*>(table->rowWidget("Tokyo 01\u200b\u2039s1"));
  ASSERT_NE(tokyo, nullptr);
  QRectF via = tokyo->viaRect(), cell = tokyo->partRect(NodeRow::Name);
  ASSERT_FALSE(via.isEmpty());
  EXPECT_LT(via.right(), cell.right() - 20) << "the note is not pinned to the column's end";
  EXPECT_GT(via.left(), cell.left() + 14);
  Keep(pg.again(o), "providers-table-dialer-note-light-en");
  // The same in dark and in Chinese: the note still follows the name.
  RenderOptions dark;
  dark.dark = true;
  dark.lang = "zh";
  Page zh(s, dark);
  auto* zt = zh.find<controls::VirtualList>("rows");
  ASSERT_NE(zt, nullptr);
  auto* zrow = dynamic_cast<NodeRow*>(zt->rowWidget("Tokyo 01\u200b\u2039s1"));
  ASSERT_NE(zrow, nullptr);
  EXPECT_LT(zrow->viaRect().right(), zrow->partRect(NodeRow::Name).right() - 20);
  Keep(zh.again(dark), "providers-table-dialer-note-dark-zh");
}

TEST(ProvidersPage, ManyTicksTakeAllShownOutAndBringAPartlyTickedGroupBack) {
  Fake fake;
  RenderOptions o;
  Page pg(TableFixture(), o, fake.actions());
  UI& ui = *pg.ui;
  auto* table = pg.find<controls::VirtualList>("rows");
  ASSERT_NE(table, nullptr);
  // The all-tick over the shown rows: a dash while one is hidden; its click brings it back.
  auto* all = pg.find<QAbstractButton>("ck:all");
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(MarksIn(all).size(), 1u);
  auto mark = MarksIn(all)[0];
  EXPECT_TRUE(mark->partial());
  EXPECT_FALSE(mark->checked());
  all->click();
  ASSERT_TRUE(WaitUntil([&] { return fake.count("show [Spare 09\u200b\u2039s1]") == 1; }, kLimit));
  // Narrowed to the US nodes (all in use), the tick takes just those out, with one toast.
  ui.prov.regions.Set({"US"});
  Settle();
  all = pg.find<QAbstractButton>("ck:all");
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(MarksIn(all).size(), 1u);
  EXPECT_TRUE(MarksIn(all)[0]->checked());
  all->click();
  const std::string want = "hide [\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\u200b\u2039s1][LA 2\u200b\u2039s1]";
  ASSERT_TRUE(WaitUntil([&] { return fake.count(want) == 1; }, kLimit));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return pg.toasted("Removed 2 nodes; they stay removed when the subscription updates. Route groups that picked "
                          "them by hand: AI");
      },
      kLimit));
  EXPECT_EQ(fake.count("hide "), 1u);
  // A group of only a composite node sends nothing.
  app::Snapshot s = *ui.snap.Peek();
  for (auto& n : s.Nodes) n.Composite = true;
  s.Providers[0].Hidden.clear();
  ui.setSnapshot(std::make_shared<const app::Snapshot>(s));
  ui.prov.regions.Set({});
  Settle();
  size_t before = fake.calls.size();
  pg.find<QAbstractButton>("ck:all")->click();
  Settle();
  EXPECT_EQ(fake.calls.size(), before);
}

TEST(ProvidersPage, StateFilterPopoverTicksAndCounts) {
  Fake fake;
  RenderOptions o;
  Page pg(TableFixture(), o, fake.actions());
  UI& ui = *pg.ui;
  auto* states = pg.find<QAbstractButton>("states");
  ASSERT_NE(states, nullptr);
  EXPECT_TRUE(Shows(states, "All states"));
  EXPECT_TRUE(Shows(states, "6"));
  states->click();
  Settle();
  EXPECT_TRUE(ui.prov.stOpen.Peek());
  auto* pop = pg.host->window()->findChild<QWidget*>("states-pop");
  if (!pop)
    for (auto* w : QApplication::topLevelWidgets())
      if (w->objectName() == "states-pop") pop = w;
  ASSERT_NE(pop, nullptr);
  ASSERT_TRUE(pop->isVisible());
  Keep(RenderWidget(pop, pop->width(), pop->height()), "providers-state-filter-light-en");
  {
    // A panel on the sheet colour.
    auto* card = dynamic_cast<controls::Box*>(pop->findChild<QWidget*>("popover-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->look.fill(), theme::WindowPal(*theme::Palette(false), nullptr, false).sheet);
  }
  // Five options with their counts ("untested" shows: one node is not tested).
  for (const char* k : {"o:good", "o:slow", "o:bad", "o:untested", "o:off"}) EXPECT_NE(pop->findChild<QWidget*>(k), nullptr) << k;
  EXPECT_TRUE(Shows(pop->findChild<QWidget*>("o:good"), "2"));
  // Unticking "Down" keeps the others; the button names the choice.
  pop->findChild<QAbstractButton*>("o:bad")->click();
  Settle();
  EXPECT_EQ(ui.prov.states.Peek(), (std::set<std::string>{"good", "slow", "untested", "off"}));
  EXPECT_TRUE(Shows(states, "Up, Slow or unsteady, Not tested, Not in use"));
  // Ticking it again stores no choice.
  pop = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (w->objectName() == "states-pop") pop = w;
  ASSERT_NE(pop, nullptr);
  pop->findChild<QAbstractButton*>("o:bad")->click();
  Settle();
  EXPECT_TRUE(ui.prov.states.Peek().empty());
  pop->findChild<QAbstractButton*>("states-done")->click();
  Settle();
  EXPECT_FALSE(ui.prov.stOpen.Peek());
  // The region filter shows while the nodes in use span more than one region.
  auto* regions = pg.find<QWidget>("regions");
  ASSERT_NE(regions, nullptr);
  EXPECT_TRUE(regions->isVisible());
}

// The trigger of a node filter gives way to a narrow bar, keeps the frame's left padding with
// 10 px on the right, and tells a screen reader whether its popover is open.
TEST(ProvidersPage, FilterTriggersShrinkAndSayWhetherTheyAreOpen) {
  Fake fake;
  RenderOptions o;
  Page pg(TableFixture(), o, fake.actions());
  UI& ui = *pg.ui;
  auto* bar = pg.find<QWidget>("filters");
  ASSERT_NE(bar, nullptr);
  for (const char* key : {"states", "regions"}) {
    SCOPED_TRACE(key);
    auto* b = pg.find<QAbstractButton>(key);
    ASSERT_NE(b, nullptr);
    QMargins m = b->layout()->contentsMargins();
    EXPECT_EQ(m.left(), 12);
    EXPECT_EQ(m.right(), 10);
    // Laid out at the bar's least width, the trigger is far narrower than it would like.
    ASSERT_NE(bar->layout(), nullptr);
    bar->layout()->setGeometry(QRect(0, 0, bar->layout()->minimumSize().width(), bar->height()));
    EXPECT_LT(b->width(), b->sizeHint().width() / 2);
    bar->layout()->setGeometry(QRect(0, 0, 1400, bar->height()));
    EXPECT_EQ(b->width(), b->sizeHint().width());
  }
  auto* states = pg.find<QAbstractButton>("states");
  auto expanded = [&] { return QAccessible::queryAccessibleInterface(states)->state().expanded; };
  EXPECT_FALSE(expanded());
  EXPECT_TRUE(states->accessibleDescription().isEmpty());
  states->click();
  Settle();
  ASSERT_TRUE(ui.prov.stOpen.Peek());
  EXPECT_TRUE(expanded());
  EXPECT_TRUE(states->accessibleDescription().isEmpty());
  ui.prov.stOpen.Set(false);
  Settle();
  EXPECT_FALSE(expanded());
}

// The location tag stands right after a short place name; a long one is cut so that the tag
// still fits at the column's end.
TEST(ProvidersPage, ExitLocationTagFollowsThePlaceName) {
  struct Case {
    const char* name;
    std::string city;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"short", "东京", false},
      {"long", "A place whose name is far too long for the exit location column of the node table", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    RenderOptions o;
    o.width = 1400;  // a place column wide enough to leave room after a short name and its tag
    app::Snapshot s = TableFixture();
    app::Place pl = *s.Nodes[0].Where->Place;
    pl.City = c.city;
    s.Nodes[0].Where.edit().Place = pl;
    s.Nodes[0].Where.edit().IP = "";
    Page pg(s, o, fake.actions());
    auto* table = pg.find<controls::VirtualList>("rows");
    ASSERT_NE(table, nullptr);
    auto* row = dynamic_cast<NodeRow*>(table->rowWidget("Tokyo 01\u200b\u2039s1"));
    ASSERT_NE(row, nullptr);
    QRect col = row->partRect(NodeRow::Place);
    QRectF tag = row->tagRect();
    ASSERT_FALSE(tag.isEmpty());
    EXPECT_GE(tag.left(), col.left() + 6);
    EXPECT_LE(tag.right(), col.x() + col.width() + 0.5);
    // Without an exit address the place's tooltip is its full name, and only when cut.
    std::string tip = row->tipAt(QPoint(col.left() + 2, row->height() / 2));
    ASSERT_GT(col.width(), 150);
    if (c.cut) {
      EXPECT_NEAR(tag.right(), col.x() + col.width(), 1);
      EXPECT_EQ(tip, c.city);
    } else {
      EXPECT_LT(tag.right(), col.x() + col.width() - 20) << "the tag is pushed to the column's end";
      EXPECT_EQ(tip, "");
    }
  }
}

// The table's closing note reads at one and a half lines of its 11.5 px text.
TEST(ProvidersPage, TableNoteHasItsLineHeight) {
  Fake fake;
  RenderOptions o;
  Page pg(TableFixture(), o, fake.actions());
  auto* note = pg.find<controls::Text>("note-text");
  ASSERT_NE(note, nullptr);
  QFont f = note->font();
  double px = controls::FontPx(f);
  EXPECT_DOUBLE_EQ(px, 11.5);
  int step = static_cast<int>(std::lround(px * 1.5));
  ASSERT_GE(step, QFontMetrics(f).height());
  EXPECT_EQ(note->sizeHint().height(), step);
  int lines = note->heightForWidth(200) / step;
  EXPECT_GT(lines, 1);
  EXPECT_EQ(note->heightForWidth(200), lines * step);
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

TEST(ProvidersPage, CompositeDialogNotesFailureAndSuccess) {
  for (std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    bool en = lang == "en";
    app::Snapshot s = Fixture();
    // A hysteria2 landing in the link provider and an entry without UDP in the subscription.
    s.Nodes[3].Type = "hysteria2";
    s.Nodes[3].Tested = true;
    s.Nodes[0].UDP = false;
    Fake fake;
    fake.fail = en ? "The entry and the landing can't be the same node" : "入口和落地不能是同一个节点";
    RenderOptions o;
    o.lang = lang;
    Page pg(s, o, fake.actions());
    i18n::Set(lang);  // for what is built after the first drawing
    UI& ui = *pg.ui;
    auto* btn = pg.find<QAbstractButton>("chain-new");
    ASSERT_NE(btn, nullptr);
    btn->click();
    Settle();
    ASSERT_TRUE(ui.prov.chain.open.Peek());
    // The subscription is the entry's provider; a landing provider preselects its first node.
    EXPECT_EQ(ui.prov.chain.entryFrom.Peek(), "s1");
    ui.prov.chain.from.Set("l1");
    Settle();
    EXPECT_EQ(ui.prov.chain.landing.Peek(), "Link A");
    ui.prov.chain.entry.Set("Tokyo 01");
    Settle();
    auto* note = pg.find<controls::Text>("chain-note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(),
              en ? "This entry doesn't carry UDP, and a hysteria2 landing goes by UDP alone: nothing would get through"
                 : "这个入口不支持 UDP，而 hysteria2 落地只走 UDP：这样什么都连不上");
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    EXPECT_EQ(note->color(), p.warn);
    Keep(pg.again(o), "providers-composite-udp-light-" + lang);
    // Another entry provider means the fastest of its nodes.
    ui.prov.chain.entryFrom.Set("l1");
    Settle();
    EXPECT_EQ(ui.prov.chain.entry.Peek(), "");
    ui.prov.chain.entryFrom.Set("s1");
    Settle();
    ui.prov.chain.entry.Set("Tokyo 01");
    Settle();
    // A refusal stays in the dialog with the fields as they were.
    pg.find<QAbstractButton>("chain-ok")->click();
    ASSERT_TRUE(WaitUntil([&] { return !ui.prov.chain.err.Peek().empty(); }, kLimit));
    EXPECT_EQ(fake.count("composite [Link A][l1][s1][Tokyo 01][]"), 1u) << [&] {
      std::string all;
      for (const auto& c : fake.calls) all += c + "\n";
      return all;
    }();
    EXPECT_TRUE(ui.prov.chain.open.Peek());
    EXPECT_EQ(ui.prov.chain.landing.Peek(), "Link A");
    Settle();
    EXPECT_TRUE(Shows(pg.find("chain-error"), QString::fromStdString(fake.fail)));
    // Accepted: the dialog closes and the new composite is the open provider.
    {
      std::lock_guard lock(fake.mu);
      fake.fail.clear();
    }
    // The controller's next snapshot lists it.
    app::Snapshot next = *ui.snap.Peek();
    next.Providers.push_back(Prov("chain1", "Home line", "composite"));
    next.Providers.back().Chain = Json{{"landing", "Link A"}, {"landingFrom", "l1"}, {"entryFrom", "s1"}, {"entryName", "Sub"}};
    ui.setSnapshot(std::make_shared<const app::Snapshot>(next));
    pg.find<QAbstractButton>("chain-ok")->click();
    ASSERT_TRUE(WaitUntil([&] { return !ui.prov.chain.open.Peek(); }, kLimit));
    Settle();
    EXPECT_EQ(ui.prov.open.Peek(), "chain1");
    auto* line = pg.find<controls::Text>("chain-line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(),
              en ? "Composite node · Entry Sub · fastest → landing Link A" : "复合节点 · 入口 Sub · 自动最快 → 落地 Link A");
    Keep(pg.again(o), "providers-composite-detail-light-" + lang);
  }
  i18n::Set("en");
}

// The dialog's selects read the label of the value they hold as it changes, "—" while it is
// none of theirs, and their menus offer their own values only: no row left over from the
// value they were built with.
TEST(ProvidersPage, CompositeSelectsFollowTheirValue) {
  app::Snapshot s = Fixture();
  Fake fake;
  RenderOptions o;
  Page pg(s, o, fake.actions());
  UI& ui = *pg.ui;
  ChainOpen(ui, nullptr);
  Settle();
  const QString fastest = "The fastest node, picked by itself (recommended)";
  ASSERT_TRUE(Shows(pg.find("chain-entry"), fastest));
  ui.prov.chain.entry.Set("a node gone since");
  Settle();
  EXPECT_TRUE(Shows(pg.find("chain-entry"), "—")) << testing::Texts(pg.find("chain-entry")).join("|").toStdString();
  ui.prov.chain.entry.Set("");
  Settle();
  EXPECT_TRUE(Shows(pg.find("chain-entry"), fastest));
  // A landing provider: its select is built while the landing still holds the value from
  // before, and the landing then becomes its first node.
  ui.prov.chain.landing.Set("from before");
  ui.prov.chain.from.Set("l1");
  Settle();
  ASSERT_EQ(ui.prov.chain.landing.Peek(), "Link A");
  auto* landing = pg.find<QAbstractButton>("chain-landing");
  ASSERT_NE(landing, nullptr);
  EXPECT_TRUE(Shows(landing, "Link A"));
  QStringList items;
  ASSERT_TRUE(testing::WithOpenMenu(landing, [&](QMenu* m) {
    for (QAction* a : m->actions()) items << a->text();
    m->close();
  }));
  EXPECT_EQ(items, QStringList{"Link A"});
  ui.prov.chain.landing.Set("from before");
  Settle();
  EXPECT_TRUE(Shows(pg.find("chain-landing"), "—"));
}

TEST(ProvidersPage, CompositeDialogWithoutAnEntryDoesNothing) {
  app::Snapshot s = Fixture();
  for (auto& pv : s.Providers) pv.Enabled = pv.ID == "f1";  // the file has no nodes
  Fake fake;
  RenderOptions o;
  Page pg(s, o, fake.actions());
  ChainOpen(*pg.ui, nullptr);
  Settle();
  EXPECT_TRUE(Shows(pg.find("chain-none"), "No node to be the entry yet: add a subscription first"));
  pg.find<QAbstractButton>("chain-ok")->click();
  Settle();
  EXPECT_EQ(fake.count("composite"), 0u);
  EXPECT_TRUE(pg.ui->prov.chain.open.Peek());
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

TEST(ProvidersPage, CopyAndShareWithACodeTooLongOrNoLink) {
  struct Case {
    const char* name;
    std::string id, share;
    bool code, text;
    std::string err;
  };
  std::vector<Case> cases = {
      {"subscription: code and link", "s1", "https://sub.example.com/api/v1/client/subscribe?token=abc", true, true, ""},
      {"too long for a code", "s1", "https://sub.example.com/?t=" + std::string(5000, 'x'), false, true,
       "Too long to fit in a QR code"},
      {"a local file", "f1", "", false, false, "A local file has no link to share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    fake.share = c.share;
    RenderOptions o;
    Page pg(Fixture(), o, fake.actions());
    i18n::Set("en");
    ShareOpen(*pg.ui, c.id);
    Settle();
    auto* dialog = pg.find("share");
    ASSERT_NE(dialog, nullptr);
    Keep(pg.again(o), std::string("providers-share-") + (c.code ? "code" : c.text ? "too-long" : "file") + "-light-en");
    EXPECT_EQ(pg.find("share-code") != nullptr, c.code);
    EXPECT_EQ(pg.find("share-save") != nullptr, c.code);
    EXPECT_EQ(pg.find("share-copy") != nullptr, c.text);
    auto* text = pg.find<QPlainTextEdit>("share-text");
    EXPECT_EQ(text != nullptr, c.text);
    if (text) {
      EXPECT_EQ(text->toPlainText().toStdString(), c.share);
    }
    if (c.err.empty()) {
      EXPECT_EQ(pg.find("share-error"), nullptr);
    } else {
      ASSERT_NE(pg.find("share-error"), nullptr);
      EXPECT_TRUE(Shows(pg.find("share-error"), QString::fromStdString(c.err)));
    }
    if (c.text) {
      pg.find<QAbstractButton>("share-copy")->click();
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.share);
      EXPECT_TRUE(WaitUntil([&] { return pg.toasted("Copied the subscription link"); }, kLimit));
    }
    pg.find<QAbstractButton>("share-done")->click();
    Settle();
    EXPECT_FALSE(pg.ui->prov.shareOpen.Peek());
    EXPECT_TRUE(pg.ui->prov.shareText.empty());
  }
  // Copying a link list names the node links; without a controller there is nothing to share.
  Fake fake;
  fake.share = "trojan://a@h:443#A\ntrojan://b@h:443#B";
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  i18n::Set("en");
  provCopy(*pg.ui, pg.ui->snap.Peek()->Providers[2]);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), fake.share);
  EXPECT_TRUE(WaitUntil([&] { return pg.toasted("Copied the node links"); }, kLimit));
  pg.ui->app = nullptr;
  provCopy(*pg.ui, pg.ui->snap.Peek()->Providers[0]);
  EXPECT_TRUE(WaitUntil([&] { return pg.toasted("Cannot share"); }, kLimit));
}

TEST(ProvidersPage, ShareDialogOfADeletedProviderKeepsItsTextAndLosesItsName) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Fake fake;
    fake.share = "trojan://a@h:443#A\ntrojan://b@h:443#B";
    RenderOptions o;
    o.dark = dark;
    Page pg(Fixture(), o, fake.actions());
    i18n::Set("en");
    UI& ui = *pg.ui;
    ShareOpen(ui, "l1");
    Settle();
    ASSERT_NE(pg.find("share"), nullptr);
    auto* name = pg.find<controls::Text>("share-name");
    auto* kind = pg.find<controls::Text>("share-kind");
    auto* copy = pg.find<QAbstractButton>("share-copy");
    ASSERT_TRUE(name && kind && copy);
    EXPECT_EQ(name->text().toStdString(), "My links");
    EXPECT_EQ(copy->accessibleName().toStdString(), "Copy links");
    EXPECT_TRUE(Shows(copy, "Copy links"));
    // The link list is deleted while the dialog is open.
    app::Snapshot next = *ui.snap.Peek();
    std::erase_if(next.Providers, [](const ProviderView& pv) { return pv.ID == "l1"; });
    ui.setSnapshot(std::make_shared<const app::Snapshot>(next));
    Settle();
    ASSERT_TRUE(ui.prov.shareOpen.Peek());
    ASSERT_EQ(pg.find("share-name"), name);  // the same dialog, not one built again
    EXPECT_EQ(name->text().toStdString(), "");
    EXPECT_EQ(kind->text().toStdString(), "");
    // The emptied lines are left out for screen readers; the dialog is named by what it does.
    EXPECT_EQ(controls::A11yOf(name), controls::A11y::Hidden);
    EXPECT_EQ(controls::A11yOf(kind), controls::A11y::Hidden);
    EXPECT_EQ(name->parentWidget()->accessibleName().toStdString(), "Share");
    EXPECT_EQ(copy->accessibleName().toStdString(), "Copy link");
    EXPECT_TRUE(Shows(copy, "Copy link"));
    EXPECT_FALSE(Shows(copy, "Copy links"));
    ASSERT_NE(pg.find("share-code"), nullptr);
    EXPECT_EQ(pg.find<QPlainTextEdit>("share-text")->toPlainText().toStdString(), fake.share);
    Keep(pg.again(o), std::string("providers-share-deleted-") + (dark ? "dark" : "light") + "-en");
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), fake.share);
    EXPECT_TRUE(WaitUntil([&] { return pg.toasted("Copied the subscription link"); }, kLimit));
  }
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

TEST(ProvidersPage, RoutingOfferRoutesAtOnceOrAsksFirst) {
  for (bool ruleSet : {false, true}) {
    SCOPED_TRACE(ruleSet ? "with a rule set" : "nothing of the user's");
    app::Snapshot s = Fixture();
    ProviderView& f = s.Providers[1];
    f.Error.clear();
    f.Routing = Json{{"groups", 4}, {"rules", 120}, {"remote", 2}};
    f.Name = "Clash config";
    if (ruleSet) s.RuleSets = Json{{"ads", Json::object()}};
    Fake fake;
    RenderOptions o;
    Page pg(s, o, fake.actions());
    i18n::Set("en");
    UI& ui = *pg.ui;
    // Just added: it opens with its offer open.
    ui.provAdded(f);
    Settle();
    auto* offer = pg.find("offer");
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(Shows(offer, "This config has 4 route groups and 120 rules of its own. Route by them, or only use its nodes?"));
    EXPECT_TRUE(Shows(pg.find("routing"), "This config brings 2 subscriptions of its own; the core downloads their nodes once it is in use"));
    if (!ruleSet) Keep(pg.again(o), "providers-routing-offer-light-en");
    offer->findChild<QAbstractButton*>("routing")->click();
    Settle();
    if (!ruleSet) {
      ASSERT_TRUE(WaitUntil([&] { return fake.count("use [f1]") == 1; }, kLimit));
      EXPECT_EQ(ui.prov.offer.Peek(), "");
      EXPECT_FALSE(ui.prov.useOpen.Peek());
    } else {
      EXPECT_TRUE(ui.prov.useOpen.Peek());
      EXPECT_EQ(ui.prov.offer.Peek(), "f1");  // the offer stays while the dialog asks
      ASSERT_NE(pg.find("use-text"), nullptr);
      EXPECT_TRUE(Shows(pg.find("use-text"), "Traffic is sorted by its 4 route groups and 120 rules. Your 0 rules and 1 rule sets pause"));
      Keep(pg.again(o), "providers-use-dialog-light-en");
      // "Cancel" is the plain 32-px button; "Use it" the standard 28-px text button, plain too.
      auto* no = dynamic_cast<controls::Button*>(pg.find<QAbstractButton>("use-no"));
      auto* yes = dynamic_cast<controls::Button*>(pg.find<QAbstractButton>("use-yes"));
      ASSERT_TRUE(no && yes);
      EXPECT_EQ(no->height(), 32);
      EXPECT_EQ(yes->height(), 28);
      EXPECT_EQ(yes->rest.fill(), no->rest.fill()) << "not the filled primary look";
      EXPECT_EQ(fake.count("use"), 0u);
      pg.find<QAbstractButton>("use-yes")->click();
      ASSERT_TRUE(WaitUntil([&] { return fake.count("use [f1]") == 1; }, kLimit));
      EXPECT_FALSE(ui.prov.useOpen.Peek());
      EXPECT_EQ(ui.prov.offer.Peek(), "");
    }
  }
}

TEST(ProvidersPage, RoutingProblemOffersAFileOnlyWhileEnabled) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "enabled" : "disabled");
    app::Snapshot s = Fixture();
    ProviderView& f = s.Providers[1];
    f.Enabled = on;
    f.Routing = Json{{"groups", 2}, {"problem", "it names the file rules.yaml, which no local file gives"}, {"needsFile", "rules.yaml"}};
    Fake fake;
    RenderOptions o;
    Page pg(s, o, fake.actions());
    i18n::Set("en");
    pg.ui->provSelect("f1");
    Settle();
    auto* problem = pg.find("routing-problem");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(Shows(problem, "Has route groups that can't be used: it names the file rules.yaml"));
    auto* routing = pg.find("routing");
    ASSERT_NE(routing, nullptr);
    auto* file = routing->findChild<QAbstractButton*>("file");
    EXPECT_EQ(file != nullptr, on);
    if (!on) continue;
    Keep(pg.again(o), "providers-routing-problem-light-en");
    // The link asks the controller for the file under the name the configuration needs; while
    // another add is under way it does nothing.
    pg.ui->snap.Update([](app::Snapshot& s) { s.Pending.push_back("add"); });
    Settle();
    file->click();
    Settle();
    EXPECT_EQ(fake.count("file-as"), 0u);
    pg.ui->snap.Update([](app::Snapshot& s) { s.Pending.clear(); });
    Settle();
    file = pg.find("routing")->findChild<QAbstractButton*>("file");
    ASSERT_NE(file, nullptr);
    file->click();
    ASSERT_TRUE(WaitUntil([&] { return fake.count("file-as [rules.yaml]") == 1 && pg.ui->inflight.Peek().empty(); }, kLimit));
    EXPECT_EQ(fake.count("file-as"), 1u);
  }
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

TEST(ProvidersPage, GaugeOpensItsPopoverAndAutoUpdateShowsItsChoice) {
  app::Snapshot s = Fixture();
  s.Providers[0].AutoUpdateMinutes = 90;
  s.Providers[0].Usage = Json{{"upload", int64_t(10) << 30}, {"download", int64_t(10) << 30}, {"total", int64_t(80) << 30},
                              {"expire", 4102444800}};
  s.Providers[0].Warn = "";
  Fake fake;
  RenderOptions o;
  Page pg(s, o, fake.actions());
  i18n::Set("en");
  auto* gauge = pg.find<QAbstractButton>("gauge");
  ASSERT_NE(gauge, nullptr);
  EXPECT_NE(pg.find("ring"), nullptr);
  gauge->click();
  Settle();
  EXPECT_TRUE(pg.ui->prov.gauge.Peek());
  QWidget* pop = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (w->objectName() == "gauge-popover" && w->isVisible()) pop = w;
  ASSERT_NE(pop, nullptr);
  Keep(RenderWidget(pop, pop->width(), pop->height()), "providers-gauge-popover-light-en");
  // A panel on the sheet colour, radius 12, padded 14 above and below and 16 at the sides by
  // itself alone: the card adds no margin of its own.
  {
    theme::Pal pal = theme::WindowPal(*theme::Palette(false), nullptr, false);
    auto* card = dynamic_cast<controls::Box*>(pop->findChild<QWidget*>("popover-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->look.fill(), pal.sheet);
    EXPECT_FLOAT_EQ(card->look.radius, pal.r(12));
    QWidget* panel = pop->findChild<QWidget*>("gauge-pop");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(0, 0)) << "no margin of the card's";
    EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(16, 14, 16, 14));
  }
  EXPECT_TRUE(Shows(pop->findChild<QWidget*>("gauge-percent"), "75%"));
  EXPECT_TRUE(Shows(pop->findChild<QWidget*>("gauge-expires"), "2100-01-01"));
  EXPECT_TRUE(Shows(pg.find("auto"), "Every 90 min"));
  Keep(pg.again(o), "providers-gauge-light-en");
  // Opening another provider closes it.
  pg.ui->provSelect("l1");
  Settle();
  EXPECT_FALSE(pg.ui->prov.gauge.Peek());
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The auto-update menu is its button's alone: a snapshot that rebuilds the head while the menu
// is open (an automatic update starting) takes the menu with the old button, once; the new
// head's button opens its own, whose choice reaches the controller.
TEST(ProvidersPage, AutoUpdateMenuGoesWithTheHeadRebuiltUnderIt) {
  i18n::Set("en");
  app::Snapshot s = Fixture();
  s.Providers[0].AutoUpdateMinutes = 90;
  Fake fake;
  std::vector<std::string> set;
  auto actions = fake.actions();
  actions->setAutoUpdate = [&set](const std::string& id, int64_t minutes) {
    set.push_back(id + " " + std::to_string(minutes));
    return Status{};
  };
  RenderOptions o;
  Page pg(s, o, actions);
  QPointer<QAbstractButton> old = pg.find<QAbstractButton>("auto");
  ASSERT_TRUE(old);
  QPointer<QMenu> menu;
  ASSERT_TRUE(testing::WithOpenMenu(old, [&](QMenu* m) {
    menu = m;
    app::Snapshot updating = s;
    updating.Providers[0].UpdatedAt = "2030-01-02T03:04:05Z";
    pg.ui->setSnapshot(updating);
    Settle();
    if (menu) menu->close();
  }));
  Settle();
  EXPECT_TRUE(old.isNull()) << "the head was rebuilt";
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(set.empty());
  auto* now = pg.find<QAbstractButton>("auto");
  ASSERT_TRUE(now);
  ASSERT_TRUE(testing::WithOpenMenu(now, [&](QMenu* m) {
    for (QAction* a : m->actions())
      if (!a->isChecked()) {
        a->trigger();
        break;
      }
    m->close();
  }));
  EXPECT_TRUE(testing::WaitUntil([&] { return !set.empty(); }));
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].rfind("s1 ", 0), 0u) << set[0];
  EXPECT_NE(set[0], "s1 90");
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The add bar's scan button: a 38 px square named "Scan QR" with its 17 px mark in the frame's
// text colour, in both appearances; a click opens the scan menu with its four sources.
TEST(ProvidersPage, ScanIconOpensTheScanMenu) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    Page pg(Fixture(), o);
    auto* scan = pg.find<controls::Button>("scan");
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->size(), QSize(38, 38));
    EXPECT_EQ(scan->accessibleName().toStdString(), "Scan QR");
    std::vector<ScanMark*> marks;
    for (auto* c : scan->findChildren<QWidget*>())
      if (auto* m = dynamic_cast<ScanMark*>(c)) marks.push_back(m);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->size(), QSize(17, 17));
    EXPECT_EQ(pg.find("scan-btn"), nullptr);
    // The mark is drawn: its centre bar carries the text colour, not the frame's fill.
    QImage mark = marks[0]->grab().toImage();
    QColor mid = mark.pixelColor(8, 8), fill = mark.pixelColor(8, 4);
    EXPECT_GT(std::abs(mid.lightness() - fill.lightness()), 40) << (dark ? "dark" : "light");
    Keep(pg.again(o), std::string("providers-scan-icon-") + (dark ? "dark" : "light"));
    scan->click();
    Settle();
    controls::PopMenu* menu = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
    if (!menu)
      for (auto* m : pg.host->findChildren<controls::PopMenu*>())
        if (m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> names;
    for (auto* e : menu->entries()) names.push_back(e->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"scan-camera", "scan-screen", "scan-picture", "scan-clipboard"}));
    menu->close();
  }
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The actions row and its More menu, kind by kind: a disabled provider has no update, reload
// or test and no routing choice; a link list copies and shares but has no link to change; a
// file reloads and its path item copies the path; a provider whose routing has a problem
// offers no routing choice; a composite changes its entry and landing.
TEST(ProvidersPage, TheActionsAndTheMoreMenuFollowTheKind) {
  i18n::Set("en");
  app::Snapshot s = Fixture();
  s.Providers[0].Routing = Json{{"groups", 3}, {"rules", 40}};
  s.Providers[1].Source = "/home/me/clash.yaml";
  ProviderView broken = Prov("b1", "Broken routing", "subscription");
  broken.Nodes = 2;
  broken.Routing = Json{{"groups", 3}, {"rules", 40}, {"problem", "no rules"}};
  ProviderView chain = Prov("c1", "Chained", "composite");
  chain.Chain = Json::object();
  chain.Nodes = 1;
  s.Providers.push_back(broken);
  s.Providers.push_back(chain);
  s.Providers[3].Routing = Json{{"groups", 3}, {"rules", 40}};
  s.Nodes.push_back(Node("Both", "b1", 10, true));
  s.Nodes.push_back(Node("Chain 1", "c1", 10, true));
  Fake fake;
  RenderOptions o;
  Page pg(s, o, fake.actions());
  struct Case {
    std::string id;
    std::vector<std::string> buttons, menu;
  } cases[] = {
      {"s1", {"update", "test", "copy", "more"}, {"copy-source", "nodes-only", "use-config", "change-link", "share", "delete"}},
      {"f1", {"reload", "more"}, {"copy-source", "delete"}},
      {"l1", {"copy", "more"}, {"share", "delete"}},
      {"o1", {"copy", "more"}, {"change-link", "share", "delete"}},
      {"b1", {"update", "test", "copy", "more"}, {"change-link", "share", "delete"}},
      {"c1", {"test", "chain", "more"}, {"delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    pg.ui->prov.open.Set(c.id);
    Settle();
    auto* row = pg.find("actions");
    ASSERT_NE(row, nullptr);
    // The row's buttons, left to right.
    std::vector<std::pair<int, std::string>> at;
    for (auto* b : row->findChildren<QAbstractButton*>()) {
      std::string n = b->objectName().toStdString();
      if (b->isVisibleTo(row) && (n == "update" || n == "reload" || n == "test" || n == "copy" || n == "chain" || n == "more"))
        at.push_back({b->mapTo(row, QPoint()).x(), n});
    }
    std::sort(at.begin(), at.end());
    std::vector<std::string> buttons;
    for (const auto& [x, n] : at) buttons.push_back(n);
    EXPECT_EQ(buttons, c.buttons);
    auto* more = row->findChild<QAbstractButton*>("more");
    ASSERT_NE(more, nullptr);
    more->click();
    Settle();
    controls::PopMenu* menu = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
    if (!menu)
      for (auto* m : pg.host->findChildren<controls::PopMenu*>())
        if (m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> names;
    for (auto* e : menu->entries())
      if (!e->objectName().isEmpty()) names.push_back(e->objectName().toStdString());
    EXPECT_EQ(names, c.menu);
    QPointer<QWidget> shown(menu);
    if (c.id == "f1") {
      // A file's path item copies the path and says so.
      QAbstractButton* path = nullptr;
      for (auto* e : menu->entries())
        if (e->objectName() == "copy-source") path = e;
      ASSERT_NE(path, nullptr);
      pg.seen.clear();
      path->click();
      Settle();
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/home/me/clash.yaml");
      EXPECT_TRUE(WaitUntil([&] { return pg.toasted("Copied /home/me/clash.yaml"); }, kLimit));
    }
    if (shown && shown->isVisible()) shown->close();
    Settle();
  }
}

// A snapshot of a provider that changes (a rename, an update, a node out of use, work on it)
// leaves its node table where it was; "Update all" stops shimmering when its work ends; the
// change-link dialog starts from the current link.
TEST(ProvidersPage, TheOpenProviderChangesInPlace) {
  Fake fake;
  app::Snapshot s = Fixture();
  for (int i = 0; i < 120; ++i) s.Nodes.push_back(Node("Extra " + std::to_string(i), "s1", 100 + i, true));
  s.Providers[0].Nodes = static_cast<int64_t>(s.Nodes.size());
  RenderOptions o;
  o.height = 640;
  Page pg(s, o, fake.actions());
  i18n::Set("en");
  auto* table = pg.find<controls::VirtualList>("rows");
  ASSERT_NE(table, nullptr);
  table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
  int at = table->verticalScrollBar()->value();
  ASSERT_GT(at, 0);
  auto* text = [&] {
    for (auto* c : pg.page()->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(c); t && t->text() == "Update all") return t;
    return static_cast<controls::Text*>(nullptr);
  }();
  ASSERT_NE(text, nullptr);
  struct Step {
    const char* name;
    std::function<void(app::Snapshot&)> change;
  };
  const Step steps[] = {
      {"renamed", [](app::Snapshot& x) { x.Providers[0].Name = "Renamed"; }},
      {"updated", [](app::Snapshot& x) { x.Providers[0].UpdatedAt = "2026-12-11T09:00:00-05:00"; }},
      {"a node out of use", [](app::Snapshot& x) { x.Providers[0].Hidden = {"Extra 3"}; }},
      {"being updated", [](app::Snapshot& x) { x.Pending = {"providers", "provider:s1"}; }},
      {"updated again", [](app::Snapshot& x) { x.Pending.clear(); }},
  };
  s = *pg.ui->snap.Peek();  // as the window holds it, settings and all
  for (const auto& st : steps) {
    st.change(s);
    pg.ui->snap.Set(s);
    Settle();
    EXPECT_EQ(pg.find<controls::VirtualList>("rows"), table) << st.name;
    EXPECT_EQ(table->verticalScrollBar()->value(), at) << st.name;
    EXPECT_EQ(text->property("shimmer").toBool(), !s.Pending.empty()) << st.name;
  }
  EXPECT_TRUE(Shows(pg.find("main:s1"), "Renamed"));
  // Another provider builds the pane again.
  QPointer<controls::VirtualList> was = table;
  pg.ui->provSelect("l1");
  Settle();
  EXPECT_TRUE(was.isNull());

  SourceOpen(*pg.ui, "s1");
  Settle();
  EXPECT_EQ(pg.ui->prov.srcText.Peek(), fake.share);
  auto* input = pg.find<QLineEdit>("source-input");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->text().toStdString(), fake.share);
}

// Under the header: a composite's current entry and the unresolved-names note of an enabled
// provider only.
TEST(ProvidersPage, CurrentEntryAndUnresolvedNames) {
  app::Snapshot s = Fixture();
  ProviderView comp = Prov("c1", "Chain", "composite");
  comp.Chain = Json{{"landing", "L"}, {"entryFrom", "s1"}, {"entryName", "Sub"}, {"entry", "Tokyo 01"}};
  s.Providers.push_back(comp);
  app::NodeView a = Node("Hop A", "c1", 90, true), b = Node("Hop B", "c1", 90, true);
  a.Entry = "Tokyo 01";
  s.Nodes.push_back(a);
  s.Nodes.push_back(b);
  s.Providers[0].NamesUnresolved = true;
  s.Providers[3].NamesUnresolved = true;  // disabled
  RenderOptions o;
  Page pg(s, o);
  i18n::Set("en");
  struct Case {
    const char* id;
    bool names;
    const char* entry;
  };
  for (const auto& c : {Case{"s1", true, nullptr}, Case{"o1", false, nullptr}, Case{"c1", false, "Tokyo 01"}}) {
    pg.ui->provSelect(c.id);
    Settle();
    auto* names = pg.find("names");
    EXPECT_EQ(names != nullptr && names->isVisibleTo(pg.page()), c.names) << c.id;
    if (c.names) {
      EXPECT_TRUE(Shows(names, "Node names not resolved"));
    }
    auto* cur = pg.find("current-entry");
    EXPECT_EQ(cur != nullptr, c.entry != nullptr) << c.id;
    if (c.entry) {
      EXPECT_TRUE(Shows(cur, "Current entry")) << c.id;
      EXPECT_TRUE(Shows(cur->findChild<QWidget*>("entry"), c.entry)) << c.id;
    }
  }
  Keep(pg.again(o), "providers-composite-entry-light-en");
  // No node with an entry: a dash.
  s = *pg.ui->snap.Peek();
  s.Nodes.erase(s.Nodes.end() - 2);
  pg.ui->snap.Set(s);
  Settle();
  EXPECT_TRUE(Shows(pg.find("current-entry")->findChild<QWidget*>("entry"), "—"));
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The side column is 200 px wide; its entries span it, and the section heads and the divider
// stand 10 px from its sides.
TEST(ProvidersPage, SideEntriesSpanTheColumnAndHeadsStandTenIn) {
  RenderOptions o;
  Page pg(Fixture(), o);
  auto* side = pg.find("side");
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->width(), 200);
  auto* list = side->findChild<controls::VirtualList*>("list");
  ASSERT_NE(list, nullptr);
  auto span = [&](QWidget* w) {
    QPoint at = w->mapTo(side, QPoint(0, 0));
    return std::pair{at.x(), side->width() - 1 - (at.x() + w->width())};  // left, right (less the edge line)
  };
  for (const char* key : {"p:s1", "p:l1", "p:o1"}) {
    QWidget* row = list->rowWidget(key);
    ASSERT_NE(row, nullptr) << key;
    EXPECT_EQ(span(row), (std::pair{0, 0})) << key;
  }
  for (const char* key : {"local", "off"}) {
    QWidget* head = list->rowWidget(key);
    ASSERT_NE(head, nullptr) << key;
    auto* word = head->findChild<controls::Text*>();
    ASSERT_NE(word, nullptr) << key;
    EXPECT_EQ(word->mapTo(side, QPoint(0, 0)).x(), 10) << key;
  }
  QWidget* rule = list->rowWidget("rule");
  ASSERT_NE(rule, nullptr);
  auto* line = rule->findChild<controls::Box*>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(span(line), (std::pair{10, 10}));
}

// A provider added grows into the side list; one removed shrinks away, kept (and out of
// reach) until it has gone.
TEST(ProvidersPage, SideEntriesGrowInAndShrinkAway) {
  RenderOptions o;
  Page pg(Fixture(), o);
  i18n::Set("en");
  kit::SetStill(false);
  auto* side = pg.find("side");
  ASSERT_NE(side, nullptr);
  auto* list = side->findChild<controls::VirtualList*>("list");
  ASSERT_NE(list, nullptr);
  auto held = [&](const char* kind) {
    std::vector<QVariantAnimation*> out;
    for (auto* a : list->findChildren<QVariantAnimation*>())
      if (a->objectName() == QLatin1String(kind) && a->state() != QAbstractAnimation::Stopped) {
        a->pause();
        out.push_back(a);
      }
    return out;
  };
  app::Snapshot s = *pg.ui->snap.Peek();
  s.Providers.insert(s.Providers.begin() + 1, Prov("s2", "New airport", "subscription"));
  pg.ui->snap.Set(s);
  // The views follow now, without a turn of the loop that could run the motion on.
  kit::Flush();
  ASSERT_NE(list->rowWidget("p:s2"), nullptr);
  auto grow = held("row-grow");
  ASSERT_EQ(grow.size(), 1u);
  QWidget* entry = list->rowWidget("p:s2");
  QWidget* below = list->rowWidget("p:f1");
  ASSERT_TRUE(below);
  // Early in its growth (the curve is quick at first and slow at the end).
  grow[0]->setCurrentTime(grow[0]->duration() / 10);
  list->layoutNow();
  int full = entry->height();
  EXPECT_GT(below->y() - entry->y(), 0);
  EXPECT_LT(below->y() - entry->y(), full) << "part grown";
  Keep(testing::Grab(pg.host.get(), o.width, o.height), "providers-side-entry-growing");
  grow[0]->setCurrentTime(grow[0]->duration());
  list->layoutNow();
  EXPECT_EQ(below->y() - entry->y(), full);
  EXPECT_TRUE(Shows(side, "New airport"));

  s.Providers.erase(s.Providers.begin() + 1);
  pg.ui->snap.Set(s);
  kit::Flush();
  ASSERT_LT(list->indexOf("p:s2"), 0);
  auto leave = held("row-leave");
  ASSERT_EQ(leave.size(), 1u);
  QPointer<QWidget> going = list->leavingRow("p:s2");
  ASSERT_TRUE(going);
  EXPECT_EQ(going.data(), entry) << "the same entry shrinks away";
  EXPECT_FALSE(going->isEnabled());
  EXPECT_EQ(controls::A11yOf(going), controls::A11y::Hidden);
  leave[0]->setCurrentTime(leave[0]->duration());
  Settle();
  EXPECT_TRUE(list->leavingKeys().empty());
  EXPECT_TRUE(going.isNull());
  EXPECT_FALSE(Shows(side, "New airport"));
}

void SideMouse(QWidget* w, QEvent::Type t, QPoint at, Qt::MouseButtons held) {
  QMouseEvent e(t, QPointF(at), w->mapToGlobal(QPointF(at)), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// "Update all" is the side list's first row, scrolling with the entries; the entries' faces
// stand 1 px apart. A dragged entry shows its grip in ink2 without the pointer over it, and
// the drop mark goes where the snapshot's order puts the provider: here a file dragged onto
// the link above it in that order (though below it in the list's sections) lands before it,
// and the mark stands over the link.
TEST(ProvidersPage, SideListRowsGapsGripAndDropMark) {
  i18n::Set("en");
  app::Snapshot s = Fixture();
  // The snapshot's order: the link first, the file last; the list shows the file above it.
  s.Providers = {s.Providers[2], s.Providers[0], s.Providers[3], s.Providers[1]};
  Fake fake;
  RenderOptions o;
  Page pg(s, o, fake.actions());
  theme::Pal pal = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto* list = pg.find("side")->findChild<controls::VirtualList*>("list");
  ASSERT_NE(list, nullptr);
  list->layoutNow();
  ASSERT_FALSE(list->keys().empty());
  EXPECT_EQ(list->keys().front(), "update-all");
  QWidget* all = pg.find("update-all");
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(list->isAncestorOf(all)) << "it scrolls with the entries";
  // The button at the top, 6 px below it the 1 px rule, 6 px below that the entries.
  EXPECT_EQ(all->y(), 0);
  EXPECT_EQ(all->parentWidget()->height(), 32 + 6 + 1 + 6);
  // The selected entry's fill stops 1 px short of the next entry.
  pg.ui->prov.open.Set("s1");
  Settle();
  QWidget* s1 = list->rowWidget("p:s1");
  QWidget* f1 = list->rowWidget("p:f1");
  ASSERT_TRUE(s1 && f1);
  EXPECT_EQ(f1->y(), s1->y() + s1->height()) << "rows edge to edge";
  {
    QImage img = RenderWidget(s1, s1->width(), s1->height());
    QColor face = img.pixelColor(s1->width() / 2, 2);
    EXPECT_EQ(img.pixelColor(s1->width() / 2, s1->height() - 2), face);
    EXPECT_NE(img.pixelColor(s1->width() / 2, s1->height() - 1), face) << "the gap";
  }
  // Drag the file onto the link.
  QWidget* l1 = list->rowWidget("p:l1");
  ASSERT_NE(l1, nullptr);
  auto* grip = f1->findChild<QWidget*>("grip");
  ASSERT_NE(grip, nullptr);
  EXPECT_FALSE(grip->isVisibleTo(f1)) << "not hovered, not dragged";
  SideMouse(f1, QEvent::MouseButtonPress, QPoint(10, 15), Qt::LeftButton);
  QPoint target = l1->geometry().center() - f1->pos();
  SideMouse(f1, QEvent::MouseMove, QPoint(10, 25), Qt::LeftButton);
  SideMouse(f1, QEvent::MouseMove, target, Qt::LeftButton);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f1, &leave);
  Settle();
  ASSERT_TRUE(list->dragging());
  EXPECT_TRUE(grip->isVisibleTo(f1)) << "shown while dragged";
  QImage dragged = RenderWidget(grip, grip->width(), grip->height());
  ASSERT_TRUE(list->dropMark()->isVisible());
  EXPECT_NEAR(list->dropMark()->geometry().center().y(), l1->geometry().top(), 2) << "over the link";
  SideMouse(f1, QEvent::MouseButtonRelease, target, Qt::NoButton);
  Settle();
  EXPECT_FALSE(list->dragging());
  EXPECT_FALSE(grip->isVisibleTo(f1));
  // Hovered away from the handle, the grip is faint: the dragged one was drawn otherwise.
  {
    QEnterEvent enter(QPointF(120, 10), QPointF(120, 10), f1->mapToGlobal(QPointF(120, 10)));
    QApplication::sendEvent(f1, &enter);
    Settle();
    ASSERT_TRUE(grip->isVisibleTo(f1));
    EXPECT_NE(RenderWidget(grip, grip->width(), grip->height()), dragged) << "ink2 while dragged, faint now";
  }
  ASSERT_TRUE(WaitUntil([&] { return fake.count("move f1 l1") == 1; }, kLimit));
  std::vector<std::string> order;
  for (const auto& pv : pg.ui->snap.Peek()->Providers) order.push_back(pv.ID);
  EXPECT_EQ(order, (std::vector<std::string>{"f1", "l1", "s1", "o1"}));
}

// The side list's drag cues: over an entry's left 24 px the pointer is a grabbing hand and
// the tooltip says what dragging does; elsewhere the entry is a plain pointer with no tip.
// The grip shows while the entry is hovered, and never with a single provider.
TEST(ProvidersPage, SideEntriesShowTheirDragHandle) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "single" : "many");
    app::Snapshot s = Fixture();
    if (single) s.Providers.resize(1);
    RenderOptions o;
    Page pg(s, o);
    auto* side = pg.find("side");
    ASSERT_NE(side, nullptr);
    auto* entry = dynamic_cast<controls::Button*>(side->findChild<QWidget*>(QString::fromStdString(s.Providers[0].ID)));
    ASSERT_NE(entry, nullptr);
    auto* grip = entry->findChild<QWidget*>("grip");
    ASSERT_NE(grip, nullptr);
    EXPECT_FALSE(grip->isVisibleTo(entry));
    QEnterEvent enter(QPointF(40, 10), QPointF(40, 10), entry->mapToGlobal(QPointF(40, 10)));
    QApplication::sendEvent(entry, &enter);
    Settle();
    EXPECT_EQ(grip->isVisibleTo(entry), !single) << "the grip shows on hover";
    if (!single) { EXPECT_LT(grip->geometry().right(), 24) << "inside the handle"; }
    struct At {
      int x;
      bool handle;
    };
    for (At at : {At{8, true}, At{120, false}}) {
      QPointF p(at.x, entry->height() / 2.0);
      QMouseEvent move(QEvent::MouseMove, p, entry->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(entry, &move);
      bool grab = at.handle && !single;
      EXPECT_EQ(entry->cursor().shape(), grab ? Qt::OpenHandCursor : Qt::PointingHandCursor) << at.x;
      QToolTip::hideText();
      ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }, kLimit));  // the tip shown before goes
      QHelpEvent help(QEvent::ToolTip, p.toPoint(), entry->mapToGlobal(p.toPoint()));
      QApplication::sendEvent(entry, &help);
      EXPECT_EQ(QToolTip::text().contains("Drag to reorder"), grab) << at.x;
      QToolTip::hideText();
    }
  }
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// Japanese in both looks over the fixture's long Chinese names: the side list and the detail
// keep every text inside its place.
TEST(ProvidersPage, JapaneseWithLongChineseNamesInBothLooks) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    RenderOptions o;
    o.dark = dark;
    o.lang = "ja";
    Page pg(Fixture(), o);
    Keep(pg.img, std::string("providers-ja-") + (dark ? "dark" : "light"));
    for (const char* part : {"side", "desk"}) {
      QWidget* w = pg.find(part);
      ASSERT_NE(w, nullptr) << part;
      EXPECT_TRUE(testing::CutShort(w).isEmpty()) << part << ": " << testing::CutShort(w).join(", ").toStdString();
    }
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The Add button of the add bar and the one the first-run setup's card borrows read "Adding…"
// while an add runs, and the word shimmers until it ends.
TEST(ProvidersPage, AddingShimmersOnBothAddButtons) {
  i18n::Set("en");
  struct Case {
    const char* name;
    bool setup;
    const char* button;
  };
  for (const Case& c : {Case{"add bar", false, "add-btn"}, Case{"setup card", true, "add-btn"}}) {
    SCOPED_TRACE(c.name);
    RegisterProvidersPage();
    RenderOptions o;
    app::Snapshot s = c.setup ? app::Snapshot{} : Fixture();
    std::shared_ptr<UI> ui = FixtureUI(s, o);
    ui->page.Set("providers");
    ui->setup.on.Set(c.setup);
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    ui->prov.input.Set("https://sub.example.com/x");
    Settle();
    auto* b = host->findChild<controls::Button*>(c.button);
    ASSERT_NE(b, nullptr);
    auto* word = b->findChild<controls::Text*>();
    ASSERT_NE(word, nullptr);
    EXPECT_FALSE(word->property("shimmer").toBool());
    for (bool adding : {true, false, true}) {
      app::Snapshot now = *ui->snap.Peek();
      now.Pending = adding ? std::vector<std::string>{"add"} : std::vector<std::string>{};
      ui->snap.Set(now);
      Settle();
      EXPECT_EQ(word->text().toStdString(), adding ? "Adding…" : "Add") << adding;
      EXPECT_EQ(word->property("shimmer").toBool(), adding);
      EXPECT_EQ(b->findChildren<QWidget*>("shimmer").size(), adding ? 1u : 0u) << "one band while adding";
      EXPECT_EQ(b->busy, adding);
      if (adding) Keep(RenderWidget(host.get(), o.width, o.height), std::string("providers-adding-") + (c.setup ? "setup" : c.button));
    }
  }
}

// The open provider's head: its name 24 px in the display face, at most 340 px wide,
// underlined with dots while the pointer is over it and shimmering while the provider is
// busy; beside it, on the same wrapping row, the gauge and the meta line; nothing between
// them and the lines under the head.
TEST(ProvidersPage, TheNameHeadsTheWrappingRowWithGaugeAndMeta) {
  i18n::Set("en");
  Fake fake;
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  auto* names = pg.find("head-names");
  ASSERT_NE(names, nullptr);
  for (const char* part : {"name", "gauge", "meta"})
    EXPECT_NE(names->findChild<QWidget*>(part), nullptr) << part;
  EXPECT_EQ(pg.find("subtitle"), nullptr);
  auto* name = pg.find<controls::Button>("name");
  auto* title = pg.find<controls::Text>("title");
  ASSERT_TRUE(name && title);
  EXPECT_EQ(title->font().pixelSize(), 24);
  EXPECT_EQ(title->font().weight(), QFont::Bold);
  EXPECT_LE(name->width(), 340);
  EXPECT_TRUE(title->elided()) << "the long name is cut at 340 px";
  // A short name takes its own width, and the gauge and meta line follow on its line.
  app::Snapshot s = *pg.ui->snap.Peek();
  s.Providers[0].Name = "Home";
  pg.ui->snap.Set(s);
  Settle();
  name = pg.find<controls::Button>("name");
  title = pg.find<controls::Text>("title");
  auto* gauge = pg.find("gauge");
  auto* meta = pg.find("meta");
  ASSERT_TRUE(name && title && gauge && meta);
  EXPECT_FALSE(title->elided());
  EXPECT_LT(name->width(), 340);
  EXPECT_LE(std::abs(gauge->geometry().center().y() - name->geometry().center().y()), 1);
  EXPECT_GT(gauge->x(), name->geometry().right());
  // The meta line wraps under them while the row is short of room, and joins them on a wide one.
  EXPECT_GT(meta->y(), name->geometry().bottom());
  Keep(pg.again(o), "providers-head-short-light-en");
  o.width = 1400;
  pg.host->resize(o.width, o.height);
  pg.ui->winW.Set(o.width);
  Settle();
  EXPECT_GT(meta->x(), gauge->geometry().right());
  EXPECT_LE(std::abs(meta->geometry().center().y() - name->geometry().center().y()), 1);
  Keep(pg.again(o), "providers-head-wide-light-en");

  // Hover: the dotted rule, drawn under the name and gone when the pointer leaves.
  auto hover = [&](bool in) {
    if (in) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), name->mapToGlobal(QPointF(5, 5)));
      QApplication::sendEvent(name, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(name, &leave);
    }
    Settle();
  };
  auto dark = [&] {
    // The darkest pixel in the rows under the text's baseline.
    QImage img = title->grab().toImage();
    QFontMetricsF fm(title->font());
    int base = static_cast<int>((title->height() - fm.height()) / 2 + fm.ascent());
    int least = 255;
    for (int y = base + 1; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) least = std::min(least, qGray(img.pixel(x, y)));
    return least;
  };
  int plain = dark();
  hover(true);
  EXPECT_TRUE(title->property("dotted").toBool());
  EXPECT_LT(dark(), plain - 60) << "dots under the name";
  Keep(pg.again(o), "providers-head-hover-light-en");
  hover(false);
  EXPECT_FALSE(title->property("dotted").toBool());

  // Busy: the name shimmers, and stops when the work ends.
  for (bool busy : {true, false}) {
    s = *pg.ui->snap.Peek();
    s.Pending = busy ? std::vector<std::string>{"provider:s1"} : std::vector<std::string>{};
    pg.ui->snap.Set(s);
    Settle();
    title = pg.find<controls::Text>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("shimmer").toBool(), busy) << busy;
    EXPECT_TRUE(Shows(pg.find("meta"), busy ? "Updating…" : "Updated")) << busy;
  }

  // A file that failed to read: its error under the head, in the lines' 11.5 px.
  pg.ui->provSelect("f1");
  Settle();
  auto* error = pg.find<controls::Text>("error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text().toStdString(), "read /home/me/clash.yaml: no such file");
  EXPECT_DOUBLE_EQ(controls::FontPx(error->font()), 11.5);
  EXPECT_TRUE(pg.find("detail-lines")->isAncestorOf(error));
  QWidget* head = pg.find("main:f1")->findChild<QWidget*>("name");
  ASSERT_NE(head, nullptr);
  EXPECT_GT(error->mapTo(pg.host.get(), QPoint()).y(), head->mapTo(pg.host.get(), QPoint()).y() + head->height() - 1);
  Keep(pg.again(o), "providers-head-error-light-en");
}

// The line under the header naming the dialers a provider's nodes lack follows the nodes, also
// when only their dialers change (another provider's routing switched on or off) and the view
// and the number of nodes stay.
TEST(ProvidersPage, TheMissingDialerLineFollowsTheNodes) {
  i18n::Set("en");
  Page pg(Fixture(), RenderOptions{});
  pg.ui->prov.open.Set("s1");
  Settle();
  auto line = [&]() -> std::string {
    auto* d = pg.find<controls::Text>("dialers");
    return d ? d->text().toStdString() : std::string();
  };
  EXPECT_EQ(line(), "");
  struct {
    const char* name;
    std::vector<std::string> dialers;  // of the first two nodes
    std::string want;
  } steps[] = {
      {"one node lacks its dialer", {"relay", ""},
       "1 nodes connect through relay, which the routing in use doesn't have, so they can't connect"},
      {"another dialer", {"relay", "hop"},
       "2 nodes connect through relay, hop, which the routing in use doesn't have, so they can't connect"},
      {"the dialers are there again", {"", ""}, ""},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    app::Snapshot s = *pg.ui->snap.Peek();
    s.Nodes[0].MissingDialer = st.dialers[0];
    s.Nodes[1].MissingDialer = st.dialers[1];
    pg.ui->setSnapshot(s);
    Settle();
    EXPECT_EQ(line(), st.want);
  }
}

// A provider busy under its key (an update or a test running): a confirmed delete, a new name,
// a flip of its Enabled switch and an interval are still sent (the controller answers for
// itself, a refusal coming back as a toast) and none is held back with a toast of its own.
TEST(ProvidersPage, ChangesOfABusyProviderStillGoToTheController) {
  i18n::Set("en");
  Fake fake;
  app::Snapshot s = Fixture();
  s.Providers[0].Name = "Home airport";
  s.Pending = {"provider:s1"};
  RenderOptions o;
  Page pg(s, o, fake.actions());
  std::atomic<int> autoSet{0};
  pg.ui->app->setAutoUpdate = [&](const std::string&, int64_t) {
    ++autoSet;
    return Status{};
  };
  pg.ui->prov.open.Set("s1");
  Settle();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool()> sent;
  };
  std::vector<Case> cases = {
      {"enabled switch",
       [&] {
         auto* sw = pg.find<QAbstractButton>("enabled-switch");
         ASSERT_NE(sw, nullptr);
         sw->click();
       },
       [&] { return fake.count("enable") == 1; }},
      {"rename", [&] { RenameProvider(*pg.ui, "s1", "Another name"); }, [&] { return fake.count("rename") == 1; }},
      {"auto-update",
       [&] {
         auto* b = pg.find<QAbstractButton>("auto");
         ASSERT_NE(b, nullptr);
         b->click();
         auto* menu = b->findChild<QMenu*>();
         ASSERT_NE(menu, nullptr);
         QAction* pick = nullptr;
         for (QAction* a : menu->actions())
           if (a->isCheckable() && !a->isChecked()) pick = a;
         ASSERT_NE(pick, nullptr);
         // One choice of several: the menu's items are exclusive.
         ASSERT_NE(pick->actionGroup(), nullptr);
         EXPECT_TRUE(pick->actionGroup()->isExclusive());
         pick->trigger();
         menu->close();
       },
       [&] { return autoSet.load() == 1; }},
      {"delete",
       [&] {
         pg.ui->prov.delID = "s1";
         pg.ui->prov.delOpen.Set(true);
         Settle();
         auto* yes = pg.find<QAbstractButton>("delete-yes");
         ASSERT_NE(yes, nullptr);
         yes->click();
       },
       [&] { return fake.count("delete s1") == 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    Settle();
    EXPECT_TRUE(WaitUntil(c.sent, kLimit));
  }
  EXPECT_FALSE(pg.ui->prov.delOpen.Peek());
  Settle();
  EXPECT_FALSE(pg.toasted("“Home airport” is busy with another change; try again once it is done"));
}

// The page's Ctrl+V: clipboard text fills the add field (trimmed); a picture is read for a
// code, and one without a code says so; with nothing usable nothing happens.
TEST(ProvidersPage, PasteFillsTheFieldOrReadsAPicture) {
  i18n::Set("en");
  Fake fake;
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  struct Case {
    const char* what;
    QString text;     // on the clipboard (empty: none)
    bool picture;     // a picture on the clipboard (read by the QR reader)
    std::string input, toast;
  };
  std::vector<Case> cases = {
      {"text", "  https://sub.example.com/x  ", false, "https://sub.example.com/x", ""},
      {"picture without a code", "", true, "", "No QR code in the picture on the clipboard"},
      {"nothing", "", false, "", ""},
  };
  std::atomic<bool> picture{false};
  std::atomic<int> reads{0};
  pg.ui->app->qrClipboard = [&](bool* pic) -> Result<std::string> {
    ++reads;
    *pic = picture.load();
    if (!*pic) return std::string();
    return Fail(Error("No QR code in the picture on the clipboard"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pg.ui->prov.input.Set("");
    pg.seen.clear();
    picture = c.picture;
    int before = reads.load();
    QGuiApplication::clipboard()->setText(c.text);
    // The focus is elsewhere: text pasted takes the keyboard to the add field.
    auto* field = pg.find<QPlainTextEdit>("add");
    ASSERT_NE(field, nullptr);
    field->clearFocus();
    ASSERT_NE(field->window()->focusWidget(), field);
    ASSERT_TRUE(pg.ui->prov.paste);
    pg.ui->prov.paste();
    if (c.text.isEmpty()) {
      ASSERT_TRUE(WaitUntil([&] { return reads.load() == before + 1 && pg.ui->inflight.Peek().empty(); }, kLimit));
    } else {
      EXPECT_EQ(reads.load(), before);  // text is never read as a picture
    }
    Settle();
    EXPECT_EQ(pg.ui->prov.input.Peek(), c.input);
    if (!c.text.isEmpty()) {
      EXPECT_EQ(field->window()->focusWidget(), field);
    }
    if (!c.toast.empty()) EXPECT_TRUE(WaitUntil([&] { return pg.toasted(c.toast); }, kLimit));
    else EXPECT_TRUE(pg.seen.empty()) << pg.seen.front();
  }
}

// With no providers the add field has the focus; a snapshot that comes while the list is
// still empty leaves the focus where the user moved it (here the Add button), and the field
// takes it again only when the list empties anew.
TEST(ProvidersPage, TheEmptyListFocusesTheAddFieldOnceNotOnEverySnapshot) {
  RenderOptions o;
  Page pg(app::Snapshot{}, o);
  auto* field = pg.find<QPlainTextEdit>("add");
  auto* add = pg.find("add-btn");
  ASSERT_TRUE(field && add);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == field; }, kLimit));
  add->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == add; }, kLimit));
  for (int i = 0; i < 3; i++) {
    app::Snapshot next = *pg.ui->snap.Peek();
    next.RuleCount = i + 1;  // a change elsewhere: still no provider
    pg.ui->snap.Set(next);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), add) << i;
  }
  app::Snapshot some = *pg.ui->snap.Peek();
  some.Providers = Fixture().Providers;
  pg.ui->snap.Set(some);
  Settle();
  ASSERT_EQ(pg.find("add-btn"), add);
  add->setFocus(Qt::TabFocusReason);
  Settle();
  some.Providers.clear();
  pg.ui->snap.Set(some);
  Settle();
  field = pg.find<QPlainTextEdit>("add");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == field; }, kLimit));
}

// Text typed while an add runs stays in the field when it ends; the unchanged field of a
// finished add is cleared (DoubleEnterAddsOnceAndOpensTheNewProvider). The focus request that
// filled the field is taken once, and the keypad's Enter adds as the main one does.
TEST(ProvidersPage, TextTypedWhileAnAddRunsStays) {
  Fake fake;
  fake.hold = true;
  RenderOptions o;
  Page pg(Fixture(), o, fake.actions());
  auto* field = pg.find<QPlainTextEdit>("add");
  ASSERT_NE(field, nullptr);
  pg.ui->prov.input.Set("https://sub.example.com/x");
  pg.ui->prov.focus.Set(1);
  Settle();
  EXPECT_EQ(pg.ui->prov.focus.Peek(), 0);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::sendEvent(field, &enter);
  ASSERT_TRUE(WaitUntil([&] { return fake.count("add ") == 1; }, kLimit));
  EXPECT_EQ(field->toPlainText().toStdString(), "https://sub.example.com/x");  // no line added
  pg.ui->prov.input.Set("https://sub.example.com/x\nvmess://more");
  {
    std::lock_guard lock(fake.mu);
    fake.hold = false;
  }
  fake.cv.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return pg.ui->prov.open.Peek() == "new" && pg.ui->inflight.Peek().empty(); }, kLimit));
  Settle();
  EXPECT_EQ(pg.ui->prov.input.Peek(), "https://sub.example.com/x\nvmess://more");
}

// Deleting the open provider opens the first of the others in side-list order (a file before
// a link listed ahead of it), with an empty search and no state or region filter; the sort and
// the grouping stay as the user set them.
TEST(ProvidersPage, DeletingTheOpenProviderOpensTheFirstLeft) {
  app::Snapshot fixture = Fixture();
  // In the snapshot the link comes before the file; the side list puts the file first.
  std::swap(fixture.Providers[1], fixture.Providers[2]);
  ASSERT_EQ(fixture.Providers[1].ID, "l1");
  struct Case {
    std::string open, next;
  };
  for (const Case& c : std::vector<Case>{{"s1", "f1"}, {"l1", "s1"}}) {
    SCOPED_TRACE(c.open);
    Fake fake;
    RenderOptions o;
    Page pg(fixture, o, fake.actions());
    UI& ui = *pg.ui;
    ui.provSelect(c.open);
    ui.prov.sortCol.Set("delay");
    ui.prov.sortDir.Set(-1);
    ui.prov.group.Set("place");
    ui.prov.q.Set("tok");
    ui.prov.states.Set({"good"});
    ui.prov.regions.Set({"JP"});
    Settle();
    ASSERT_EQ(ui.prov.open.Peek(), c.open);
    ui.prov.delID = c.open;
    ui.prov.delOpen.Set(true);
    Settle();
    auto* yes = pg.find<QAbstractButton>("delete-yes");
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(WaitUntil([&] { return fake.count("delete " + c.open) == 1 && ui.inflight.Peek().empty(); }, kLimit));
    // The controller's next snapshot no longer has it.
    app::Snapshot next = *ui.snap.Peek();
    std::erase_if(next.Providers, [&](const ProviderView& p) { return p.ID == c.open; });
    std::erase_if(next.Nodes, [&](const app::NodeView& n) { return n.Provider == c.open; });
    ui.snap.Set(next);
    Settle();
    EXPECT_EQ(ui.prov.open.Peek(), c.next);
    EXPECT_EQ(ui.prov.q.Peek(), "");
    EXPECT_TRUE(ui.prov.states.Peek().empty());
    EXPECT_TRUE(ui.prov.regions.Peek().empty());
    EXPECT_EQ(ui.prov.sortCol.Peek(), "delay");
    EXPECT_EQ(ui.prov.sortDir.Peek(), -1);
    EXPECT_EQ(ui.prov.group.Peek(), "place");
    auto* title = pg.find<controls::Text>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), provByID(next.Providers, c.next).Name);
    EXPECT_EQ(pg.find<QLineEdit>("q")->text().toStdString(), "");
  }
}

// The add field's placeholder follows its box: under 360 px wide the short text, otherwise
// the long one, in each language.
TEST(ProvidersPage, NarrowAddFieldShowsTheShortPlaceholder) {
  struct Case {
    std::string lang, shortText, longText;
  };
  std::vector<Case> cases = {
      {"en", "Paste a link", "Paste a subscription link, node links or a Clash config"},
      {"zh", "粘贴订阅或节点链接", "粘贴订阅链接、节点链接或 Clash 配置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    RenderOptions o;
    o.lang = c.lang;
    o.width = 700;
    Page pg(Fixture(), o);
    i18n::Set(c.lang);
    auto* box = pg.find("field");
    auto* field = pg.find<QPlainTextEdit>("add");
    ASSERT_TRUE(box && field);
    auto placeholder = [&] { return field->placeholderText().toStdString(); };
    // A window of 700 px leaves the field's box under 360 px.
    EXPECT_GT(box->width(), 0);
    EXPECT_LT(box->width(), 360);
    EXPECT_EQ(placeholder(), c.shortText);
    Keep(pg.img, "providers-narrow-add-" + c.lang);
    // Wider, and narrow again: it follows.
    o.width = 1280;
    pg.again(o);
    EXPECT_GE(box->width(), 360);
    EXPECT_EQ(placeholder(), c.longText);
    o.width = 700;
    pg.again(o);
    EXPECT_EQ(placeholder(), c.shortText);
    // At the edge itself.
    for (auto [w, text] : std::vector<std::pair<int, std::string>>{{359, c.shortText}, {360, c.longText}}) {
      box->resize(w, box->height());
      QCoreApplication::sendPostedEvents(box, QEvent::Resize);
      EXPECT_EQ(placeholder(), text) << w;
    }
  }
  i18n::Set("en");
}

// The bars of a node's last 12 results: placeholders for the missing ones, failures full height
// in the signal colour, quicker results taller, at least 3 px; and their tooltip.
TEST(ProvidersHistory, BarsOfTheLastTwelve) {
  i18n::Set("en");
  theme::Pal p = theme::PaperLight();
  std::vector<int64_t> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(i * 10);
  struct Case {
    const char* name;
    std::vector<int64_t> results;
    int placeholders;
    std::vector<double> heights;  // of the bars after the placeholders
    const char* tip;
  } cases[] = {
      {"the last 12 of 20", twenty, 0, {}, "Last 12: all fine"},
      {"3 results after 9 placeholders", {100, 200, 400}, 9, {11.2, 8.4, 3}, "Last 12: all fine"},
      {"12 failures", std::vector<int64_t>(12, 0), 0, std::vector<double>(12, 14), "Last 12: 12 failed"},
      {"all equal", std::vector<int64_t>(5, 150), 7, std::vector<double>(5, 3), "Last 12: all fine"},
      {"a failure among them", {-1, 100}, 10, {14, 3}, "Last 12: 1 failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bars = historyBars(p, c.results);
    ASSERT_EQ(bars.size(), 12u);
    for (int i = 0; i < c.placeholders; ++i) {
      EXPECT_TRUE(bars[size_t(i)].placeholder);
      EXPECT_EQ(bars[size_t(i)].h, 2);
      EXPECT_EQ(bars[size_t(i)].c, p.hair2);
    }
    for (size_t i = 0; i < c.heights.size(); ++i) {
      const auto& b = bars[size_t(c.placeholders) + i];
      EXPECT_FALSE(b.placeholder);
      EXPECT_NEAR(b.h, c.heights[i], 0.01) << i;
    }
    EXPECT_EQ(historyTip(c.results), c.tip);
  }
  // The last stored result stands at the right: of 20 rising delays, the slowest of the window
  // (200 ms) is the shortest bar, and the window's quickest (90 ms) the tallest.
  auto bars = historyBars(p, twenty);
  EXPECT_NEAR(bars.back().h, 3, 0.01);
  EXPECT_NEAR(bars.front().h, 14 * (1 - 90.0 / 250), 0.01);
  // Colours: failures in the signal colour; others the delay's colour at 0.8 of its alpha.
  auto mixed = historyBars(p, {0, 100, 300, 600});
  EXPECT_EQ(mixed[8].c, p.signal);
  for (auto [i, ms] : {std::pair{9, 100}, {10, 300}, {11, 600}}) {
    theme::Color want = delayColor(p, ms, true);
    want.a = uint8_t(std::lround(want.a * 0.8));
    EXPECT_EQ(mixed[size_t(i)].c, want) << ms;
  }
}

// The used-by cell's fitting: every chip before the first layout, as many as fit beside the
// count chip otherwise, and the count chip as high as its text with 1 px above and below.
TEST(ProvidersUsedBy, ChipsFitAndTheCountChip) {
  theme::Pal p = theme::PaperLight();
  std::vector<UsedChip> chips = {{"a", "Default", p.routeColor("a")},
                                 {"b", "人工智能", p.routeColor("b")},
                                 {"c", "Streaming", p.routeColor("c")}};
  QFont chip = controls::MakeFont(p, {12, 400}), more = controls::MakeFont(p, {11, 600});
  QFontMetricsF fm(chip), fmc(more);
  double w0 = 13 + fm.horizontalAdvance("Default");
  struct Case {
    const char* name;
    double width;
    int shown;
  } cases[] = {
      {"not laid out", 0, 3},
      {"room for all", 1000, 3},
      {"one beside +2", w0 + 6 + 12 + fmc.horizontalAdvance("+2") + 3, 1},
      {"only the count chip", 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsedFit f = fitUsed(chips, chip, more, 10, c.width, 32);
    EXPECT_EQ(f.shown, c.shown);
    if (c.shown == 3) {
      EXPECT_TRUE(f.more.isNull());
      continue;
    }
    ASSERT_FALSE(f.more.isNull());
    EXPECT_EQ(f.moreText, QString("+%1").arg(3 - c.shown));
    EXPECT_NEAR(f.more.height(), fmc.height() + 2, 0.01);
    EXPECT_NEAR(f.more.center().y(), 16, 0.01);
    EXPECT_NEAR(f.more.left(), c.shown ? 10 + w0 + 6 : 10, 0.01);
  }
  for (auto [lang, joined] : {std::pair{"en", "Default, 人工智能, Streaming"}, {"zh", "Default、人工智能、Streaming"}}) {
    i18n::Set(lang);
    EXPECT_EQ(usedNames(chips), joined) << lang;
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::providers
