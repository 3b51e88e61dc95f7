#include <gtest/gtest.h>

#include <QAccessible>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>

#include <atomic>
#include <tuple>
#include <mutex>
#include <condition_variable>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>

#include "base/time.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "routes/user_rule.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/controls/accessible.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/activity/model.h"
#include "ui/desktop/activity/page_parts.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/send_via.h"
#include "ui/base/controls/menu.h"
#include "ui/support/render.h"
#include "ui/window/ago_clock.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace rules_view_test {
namespace {

const std::string kToken = "tok3n-SECRET";

struct Fixture {
  std::shared_ptr<UI> ui;
  std::string work, set;  // a custom service and a rule-set service of "ai"
};

// A window root without a controller on the routes page, with the group "ai" holding a
// custom service, a rule set behind a link with a user part, its own rules and an off service.
Fixture rulesUI(bool dark, const std::string& lang, const std::string& workName = "Work") {
  i18n::Set(lang);
  settings::Settings s;
  Fixture f;
  f.work = s.Routing.AddService(s.Rules, "ai", workName);
  f.set = s.Routing.AddRuleSet(s.Rules, "ai", "Ads list", "https://user:" + kToken + "@rules.example:8443/ads.yaml?key=" + kToken);
  std::string off = s.Routing.AddService(s.Rules, "ai", "Paused");
  s.Routing.ToggleService(off);
  s.Rules = {{"suffix", "example.net", "ai", f.work, false},
             {"keyword", "shop", "ai", f.work, false},
             {"ip", "10.0.0.0/8", "ai", f.work, true},
             {"domain", "mine.example", "ai", "", false},
             {"domain", "paused.example", "ai", off, false}};
  app::Snapshot snap;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    snap.Routes.push_back(v);
  }
  snap.Mode = "rule";
  snap.Settings = s;
  snap.RuleSets[f.set] = {{"count", 1200}, {"updatedAt", "2026-01-01T00:00:00Z"},
                          {"preview", Json::array({{{"Kind", "suffix"}, {"Value", "ads.example"}, {"Text", "DOMAIN-SUFFIX,ads.example"}}})}};
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  f.ui = FixtureUI(snap, o);
  f.ui->page.Set("routes");
  openRoutes(*f.ui, "ai", "");
  f.ui->home.dtab.Set("rules");
  return f;
}

QImage render(const std::shared_ptr<UI>& ui, std::unique_ptr<QWidget>* host, bool dark = false, const std::string& lang = "en") {
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  return RenderWindow(ui, o, host);
}

template <class W = QWidget>
W* find(QWidget* host, const char* name) {
  return host->findChild<W*>(name);
}

// Every text and tooltip under w.
QString everything(QWidget* w) {
  QString all = testing::Texts(w).join("\n");
  for (auto* c : w->findChildren<QWidget*>()) all += "\n" + c->toolTip() + "\n" + c->accessibleName();
  return all;
}

void type(QLineEdit* f, const QString& text) {
  f->setText(text);
  Q_EMIT f->textEdited(text);
  testing::Settle();
}

void enter(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  testing::Settle();
}

bool hasRule(UI& ui, const std::string& kind, const std::string& value, const std::string& service) {
  for (const auto& r : ui.shownSettings().Rules)
    if (r.Kind == kind && r.Value == value && r.Service == service) return true;
  return false;
}

// The rule-order analysis runs off the window's loop. An imported configuration that comes
// while one is under way empties the order, and the late answer for the own plan before it
// does not bring that order back.
TEST(RuleOrder, AnImportedConfigurationOutrunsTheAnalysisUnderWay) {
  auto ui = UI::newUI(nullptr);
  auto actions = std::make_shared<Actions>();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> asked{0};
  actions->devOverlay = [&](const settings::Settings&) {
    asked++;
    std::unique_lock l(mu);
    cv.wait(l, [&] { return release; });
    devnet::Overlay o;
    o.Bypass = {"corp.example"};
    return o;
  };
  ui->app = actions;
  app::Snapshot s;
  s.Settings = settings::Defaults();
  ui->setSnapshot(s);
  QWidget owner;
  keepOrder(*ui, &owner);
  testing::Settle();
  ASSERT_TRUE(testing::WaitUntil([&] { return asked.load() == 1; }));
  app::Snapshot imported = *ui->snap.Peek();
  imported.Imported = Json::object();
  ui->snap.Set(imported);
  testing::Settle();
  ASSERT_TRUE(RulesOf(*ui).order.Peek());
  EXPECT_TRUE(RulesOf(*ui).order.Peek()->dev.Bypass.empty());
  {
    std::lock_guard l(mu);
    release = true;
  }
  cv.notify_all();
  ui->closeWork();  // the analysis has ended and posted its answer
  testing::Settle();
  ASSERT_TRUE(RulesOf(*ui).order.Peek());
  EXPECT_TRUE(RulesOf(*ui).order.Peek()->dev.Bypass.empty()) << "the answer for the plan before landed";
}

// Whether the own rules lead is settled as the tab opens: their last rule removed, "Added by
// me" keeps its place at the top instead of jumping to the end under the pointer.
TEST(RulesTabView, OwnRulesKeepTheirPlaceWhileTheTabIsOpen) {
  auto f = rulesUI(false, "en");
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto names = [&] {
    std::vector<std::string> order;
    for (auto* r : ServiceRowsIn(host.get()))
      order.push_back(r->accessibleName().toStdString());
    return order;
  };
  auto before = names();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.front(), "Added by me");
  f.ui->changeRouting([](settings::Settings& s) {
    std::erase_if(s.Rules, [](const routes::UserRule& r) { return r.Value == "mine.example"; });
  });
  testing::Settle();
  auto after = names();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "Added by me");
}

TEST(RulesTabView, ListsServicesInOrderWithoutSecrets) {
  auto f = rulesUI(false, "en");
  controls::SetNow([] { return *ParseRFC3339("2026-01-01T00:03:05Z"); });
  struct Restore {
    ~Restore() { controls::SetNow(nullptr); }
  } restore;
  std::unique_ptr<QWidget> host;
  QImage img = render(f.ui, &host);
  testing::Keep(img, "rules-tab-light-en");
  int listed = 0;
  for (const auto& r : routes::Build(f.ui->shownSettings().Routing, f.ui->shownSettings().Rules))
    if (r.ID == "ai") listed = rulesview::servicesListed(r.Services);
  for (std::string t : {"Services · " + std::to_string(listed), std::string("Added by me"), std::string("Ads list"),
                        std::string("1200 rules · updated 3 min ago · rules.example:8443"), std::string("Move here…"),
                        std::string("＋ Import rule set"), std::string("＋ New service")})
    EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(t))) << t;
  // The switched-off service's row, further down.
  bool offRow = false;
  for (auto* r : ServiceRowsIn(host.get()))
    if (r->accessibleName() == "Paused") offRow = testing::Texts(r).contains("Off: its traffic goes back to Other");
  EXPECT_TRUE(offRow);
  EXPECT_FALSE(everything(host.get()).contains(QString::fromStdString(kToken)));
  // Own rules first (they hold a rule), then the rule set, then the rest in plan order.
  auto rows = ServiceRowsIn(host.get());
  std::vector<std::string> order;
  for (auto* r : rows) order.push_back(r->accessibleName().toStdString());
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "Added by me");
  EXPECT_EQ(order[1], "Ads list");
  // Each row and the hair line under it span the list's scroll viewport; the head keeps the
  // 24 px padding, in line with the rows' own.
  auto* sc = host->findChild<QAbstractScrollArea*>("rules:ai");
  ASSERT_NE(sc, nullptr);
  QWidget* vp = sc->viewport();
  for (auto* r : rows) {
    SCOPED_TRACE(r->accessibleName().toStdString());
    QWidget* frame = r->parentWidget();
    EXPECT_EQ(r->mapTo(vp, QPoint(0, 0)).x(), 0);
    EXPECT_EQ(r->width(), vp->width());
    EXPECT_EQ(frame->width(), vp->width());
    EXPECT_EQ(frame->mapTo(vp, QPoint(0, 0)).x(), 0);
  }
  // The rules tab spans the detail: its scroll is as wide as the detail column.
  QWidget* detail = host->findChild<QWidget*>("detail-ai");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(sc->width(), detail->width());
  EXPECT_EQ(sc->mapTo(detail, QPoint(0, 0)).x(), 0);
  // Another group shown: the import form and the rule editors of this one close.
  openRuleSetImport(*f.ui);
  RulesOf(*f.ui).rule.Set("half typed");
  testing::Settle();
  openRoutes(*f.ui, "direct", "");
  testing::Settle();
  EXPECT_FALSE(RulesOf(*f.ui).rs.open.Peek());
  EXPECT_EQ(RulesOf(*f.ui).rule.Peek(), "");
}

// The list's row of a service follows its rules: after rules are added on the service page and
// the user goes Back, the row's summary (and what a screen reader hears) is the new one, though
// the list kept the row.
TEST(RulesTabView, ServiceRowSummaryFollowsTheRulesAfterBack) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto summaryOf = [&] {
    auto* row = ServiceRowIn(host.get(), f.work);
    auto* sum = row ? row->findChild<controls::Text*>("svc-summary") : nullptr;
    return std::make_pair(sum ? sum->text().toStdString() : std::string("<none>"),
                          row ? row->accessibleDescription().toStdString() : std::string());
  };
  auto before = summaryOf();
  ASSERT_NE(before.first, "<none>");
  QWidget* rowBefore = ServiceRowIn(host.get(), f.work);
  pushService(ui, f.work);
  testing::Settle();
  for (const char* v : {"one.example", "two.example"}) {
    auto* field = find<QLineEdit>(host.get(), "rule");
    ASSERT_NE(field, nullptr);
    type(field, v);
    enter(field);
  }
  popService(ui);
  testing::Settle();
  auto want = [&] {
    for (const auto& g : routes::Build(ui.shownSettings().Routing, ui.shownSettings().Rules))
      for (const auto& sv : g.Services)
        if (sv.ID == f.work) return rulesview::rowSummary(sv, ui.snap.Peek()->RuleSets).text;
    return std::string();
  }();
  auto after = summaryOf();
  EXPECT_EQ(ServiceRowIn(host.get(), f.work), rowBefore);  // the same row, kept
  EXPECT_NE(after.first, before.first);
  EXPECT_EQ(after.first, want);
  EXPECT_EQ(after.second, want);
}

TEST(RulesTabView, ServicePageAddsConflictsMovesAndEdits) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(ui, f.work);
  testing::Settle();
  render(f.ui, &host);
  ASSERT_NE(find(host.get(), ("svc:" + f.work).c_str()), nullptr);
  EXPECT_TRUE(testing::Shows(host.get(), "*.example.net"));
  // A rule's line is keyed by the rule's text; its row stands 28 px in from each side.
  {
    auto* line = find(host.get(), "DOMAIN-SUFFIX,example.net");
    ASSERT_NE(line, nullptr);
    auto kids = line->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(kids.isEmpty());
    EXPECT_EQ(kids.front()->x(), 28);
    EXPECT_EQ(kids.front()->width(), line->width() - 56);
  }
  auto* field = find<QLineEdit>(host.get(), "rule");
  ASSERT_NE(field, nullptr);

  // A domain with the kind left to detection: added, and the row shows at once.
  type(field, "*.example.org");
  EXPECT_TRUE(testing::Shows(host.get(), "Will add: *.example.org · Domain and subdomains"));
  // Add is drawn whole while it can add.
  auto* canAdd = dynamic_cast<controls::Button*>(find(host.get(), "add"));
  ASSERT_NE(canAdd, nullptr);
  EXPECT_FALSE(canAdd->off);
  EXPECT_DOUBLE_EQ(canAdd->shownOpacity(), 1.0);
  enter(field);
  EXPECT_TRUE(hasRule(ui, "suffix", "example.org", f.work));
  field = find<QLineEdit>(host.get(), "rule");
  EXPECT_TRUE(field->text().isEmpty());
  render(f.ui, &host);
  EXPECT_TRUE(testing::Shows(host.get(), "*.example.org"));

  // The same again: refused, and the typed value stays.
  field = find<QLineEdit>(host.get(), "rule");
  type(field, "*.example.org");
  enter(field);
  EXPECT_TRUE(testing::Shows(host.get(), "That rule is already in this service"));
  EXPECT_EQ(field->text().toStdString(), "*.example.org");

  // A rule the own-rules service holds: the conflict panel, then "Move it here" keeps the order.
  type(field, "DOMAIN,mine.example");
  enter(field);
  auto* move = find<QAbstractButton>(host.get(), "move-here");
  ASSERT_NE(move, nullptr);
  EXPECT_TRUE(testing::Shows(host.get(), "a rule belongs to one service"));
  testing::Keep(render(f.ui, &host), "rules-conflict");
  size_t before = ui.shownSettings().Rules.size();
  find<QAbstractButton>(host.get(), "move-here")->click();
  testing::Settle();
  EXPECT_EQ(ui.shownSettings().Rules.size(), before);
  EXPECT_TRUE(hasRule(ui, "domain", "mine.example", f.work));

  // An error hint: an IP rule typed as a name.
  RulesOf(ui).kind.Set("ip");
  testing::Settle();
  field = find<QLineEdit>(host.get(), "rule");
  type(field, "example.com");
  EXPECT_TRUE(testing::Shows(host.get(), "Not an IP or an IP range: example.com"));
  auto* add = dynamic_cast<controls::Button*>(find(host.get(), "add"));
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->off);  // drawn unavailable; Enter does nothing
  EXPECT_DOUBLE_EQ(add->shownOpacity(), 0.45);
  ASSERT_NE(add->graphicsEffect(), nullptr);
  EXPECT_TRUE(add->graphicsEffect()->isEnabled());
  size_t n = ui.shownSettings().Rules.size();
  enter(field);
  EXPECT_EQ(ui.shownSettings().Rules.size(), n);
  testing::Keep(render(f.ui, &host), "rules-add-error");
  RulesOf(ui).kind.Set("");
  type(find<QLineEdit>(host.get(), "rule"), "");

  // Edit: the keyword rule to a value another service holds is refused; to another group it moves.
  auto edits = host->findChildren<QAbstractButton*>("edit");
  ASSERT_FALSE(edits.empty());
  QAbstractButton* shopEdit = nullptr;
  for (auto* e : edits)
    if (e->parentWidget() && testing::Shows(e->parentWidget(), "shop")) shopEdit = e;
  ASSERT_NE(shopEdit, nullptr);
  // On the bus every row's Edit and Delete say which rule they act on.
  EXPECT_NE(shopEdit->accessibleDescription().indexOf("shop"), -1);
  for (auto* d : host->findChildren<QAbstractButton*>("delete"))
    if (d->parentWidget() == shopEdit->parentWidget()) { EXPECT_EQ(d->accessibleDescription(), shopEdit->accessibleDescription()); }
  shopEdit->click();
  testing::Settle();
  auto* ed = find<QLineEdit>(host.get(), "edit");
  ASSERT_NE(ed, nullptr);
  {
    // The dialog is keyed by the rule's text; its line runs under its column only, inside the
    // page's padding, and its kind picker keeps the control frame's left padding.
    std::string text = RulesOf(ui).editing.Peek();
    ASSERT_FALSE(text.empty());
    QWidget* dlg = find(host.get(), text.c_str());
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(dlg->findChild<QLineEdit*>("edit"), nullptr);
    auto* line = dlg->findChild<QWidget*>("edit-line");
    ASSERT_NE(line, nullptr);
    QWidget* col0 = dlg->findChild<QLineEdit*>("edit");
    EXPECT_EQ(line->x(), col0->mapTo(dlg, QPoint()).x());
    EXPECT_EQ(line->width(), dlg->width() - 2 * line->x());
    auto* kind = dlg->findChild<QWidget*>("edit-kind");
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(kind->layout(), nullptr);
    EXPECT_EQ(kind->layout()->contentsMargins(), QMargins(12, 0, 10, 0));
  }
  type(ed, "");
  RulesOf(ui).editKind.Set("ip");
  type(ed, "not-an-ip");
  EXPECT_TRUE(testing::Shows(host.get(), "Not an IP or an IP range: not-an-ip"));
  {
    // In error: the field's border is the signal colour and Save is dimmed.
    auto* ef = dynamic_cast<controls::Field*>(find<QLineEdit>(host.get(), "edit"));
    ASSERT_NE(ef, nullptr);
    EXPECT_TRUE(ef->inError());
    auto* save = dynamic_cast<controls::Button*>(find(host.get(), "save"));
    ASSERT_NE(save, nullptr);
    EXPECT_DOUBLE_EQ(save->shownOpacity(), 0.45);
  }
  testing::Keep(render(f.ui, &host), "rules-edit-error");
  RulesOf(ui).editKind.Set("keyword");
  ed = find<QLineEdit>(host.get(), "edit");  // drawn again: a new window
  ASSERT_NE(ed, nullptr);
  type(ed, "shop");
  {
    auto* ef = dynamic_cast<controls::Field*>(find<QLineEdit>(host.get(), "edit"));
    ASSERT_NE(ef, nullptr);
    EXPECT_FALSE(ef->inError());
    auto* save = dynamic_cast<controls::Button*>(find(host.get(), "save"));
    ASSERT_NE(save, nullptr);
    EXPECT_DOUBLE_EQ(save->shownOpacity(), 1.0);
  }
  RulesOf(ui).editRoute.Set("direct");
  testing::Settle();
  enter(find<QLineEdit>(host.get(), "edit"));
  EXPECT_TRUE(RulesOf(ui).editing.Peek().empty());
  EXPECT_TRUE(hasRule(ui, "keyword", "shop", ""));
  bool inDirect = false;
  for (const auto& r : ui.shownSettings().Rules)
    if (r.Value == "shop") inDirect = r.Route == "direct";
  EXPECT_TRUE(inDirect);

  // Escape closes an open dialog without saving.
  edits = host->findChildren<QAbstractButton*>("edit");
  ASSERT_FALSE(edits.empty());
  edits.front()->click();
  testing::Settle();
  EXPECT_FALSE(RulesOf(ui).editing.Peek().empty());
  EXPECT_TRUE(ui.runEscape());
  testing::Settle();
  EXPECT_TRUE(RulesOf(ui).editing.Peek().empty());

  // Delete through the dialog.
  auto dels = host->findChildren<QAbstractButton*>("delete");
  ASSERT_FALSE(dels.empty());
  size_t count = ui.shownSettings().Rules.size();
  dels.front()->click();
  testing::Settle();
  ASSERT_NE(find(host.get(), "item-del"), nullptr);
  EXPECT_TRUE(testing::Shows(host.get(), "What it matched follows the other rules."));
  find<QAbstractButton>(host.get(), "item-yes")->click();
  testing::Settle();
  EXPECT_EQ(ui.shownSettings().Rules.size(), count - 1);

  // Escape leaves the service page.
  EXPECT_TRUE(ui.runEscape());
  testing::Settle();
  EXPECT_TRUE(RoutesOf(ui).svc.Peek().empty());
}

// The rules tab and a service page with long Chinese and Japanese names, light and dark: the
// names are cut short with an ellipsis rather than pushing the buttons out.
TEST(RulesTabView, RendersLongCJKNames) {
  const std::string longWork = "工作用的服务名称非常非常长用来测试省略号是否正常显示・社内ツールと業務アプリケーション";
  const std::string longGroup = "人工智能服务与开发者工具的超长路由组名称・生成AIとクラウド開発ツール";
  for (const std::string lang : {"zh", "ja"})
    for (bool dark : {false, true}) {
      SCOPED_TRACE(lang + (dark ? " dark" : " light"));
      auto f = rulesUI(dark, lang, longWork);
      f.ui->snap.Update([&](app::Snapshot& s) {
        for (auto& r : s.Routes)
          if (r.ID == "ai") r.Name = longGroup;
      });
      std::string tag = lang + (dark ? "-dark" : "-light");
      std::unique_ptr<QWidget> host;
      testing::Keep(render(f.ui, &host, dark, lang), "routes-cjk-rules-" + tag);
      EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(longWork.substr(0, 9))));
      pushService(*f.ui, f.work);
      testing::Settle();
      testing::Keep(render(f.ui, &host, dark, lang), "routes-cjk-service-" + tag);
      EXPECT_TRUE(testing::Shows(host.get(), "example.net"));
    }
  i18n::Set("en");
}

TEST(RulesTabView, RuleSetPageMasksItsLink) {
  auto f = rulesUI(false, "en");
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(*f.ui, f.set);
  testing::Settle();
  QImage img = render(f.ui, &host);
  testing::Keep(img, "rules-set-page");
  EXPECT_NE(find(host.get(), "ruleset-body"), nullptr);
  EXPECT_EQ(find(host.get(), "rule"), nullptr);  // no rule input for a rule set
  EXPECT_TRUE(testing::Shows(host.get(), "https://•••@rules.example:8443/ads.yaml?key=•••"));
  EXPECT_TRUE(testing::Shows(host.get(), "*.ads.example"));
  EXPECT_TRUE(testing::Shows(host.get(), "1199 more, kept by the source; they can't be edited here."));
  EXPECT_FALSE(everything(host.get()).contains(QString::fromStdString(kToken)));
}

// The "more" line of a rule set's page counts the rules below the preview rows, also when the
// matcher previews none of them (a set of only process or port rules has no preview at all).
TEST(RulesTabView, RuleSetPageCountsTheRulesBeyondItsPreview) {
  struct Case {
    int previews;
    int count;
    const char* more;  // nullptr: no "more" line
    bool dark = false;
  } cases[] = {
      {0, 40, "40 more, kept by the source; they can't be edited here."},
      {0, 40, "40 more, kept by the source; they can't be edited here.", true},
      {5, 5, nullptr},
      {5, 6, "1 more, kept by the source; they can't be edited here."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.previews) + " of " + std::to_string(c.count) + (c.dark ? " dark" : ""));
    auto f = rulesUI(c.dark, "en");
    f.ui->snap.Update([&](app::Snapshot& s) {
      Json v = {{"count", c.count}, {"updatedAt", "2026-01-01T00:00:00Z"}};
      Json preview = Json::array();
      for (int i = 0; i < c.previews; ++i) {
        std::string host = "r" + std::to_string(i) + ".example";
        preview.push_back({{"Kind", "suffix"}, {"Value", host}, {"Text", "DOMAIN-SUFFIX," + host}});
      }
      if (!preview.empty()) v["preview"] = std::move(preview);  // the snapshot leaves an empty one out
      s.RuleSets[f.set] = std::move(v);
    });
    std::unique_ptr<QWidget> host;
    render(f.ui, &host, c.dark);
    pushService(*f.ui, f.set);
    testing::Settle();
    QImage img = render(f.ui, &host, c.dark);
    if (c.previews == 0) testing::Keep(img, std::string("rules-set-page-no-preview-") + (c.dark ? "dark" : "light"));
    EXPECT_EQ(static_cast<int>(host->findChildren<QWidget*>("preview-rule").size()), c.previews);
    bool anyMore = everything(host.get()).contains(" more, kept by the source");
    if (c.more) {
      EXPECT_TRUE(testing::Shows(host.get(), c.more));
    } else {
      EXPECT_FALSE(anyMore);
    }
  }
}

// "updated … ago" of a rule set ages with the window's 30-second clock, with no new snapshot.
TEST(RulesTabView, RuleSetUpdatedLineFollowsTheClock) {
  auto f = rulesUI(false, "en");
  controls::Clock::time_point at = *ParseRFC3339("2026-01-01T00:00:00Z");
  controls::Clock::time_point now = at + std::chrono::seconds(20);
  controls::SetNow([&now] { return now; });
  struct Restore {
    ~Restore() { controls::SetNow(nullptr); }
  } restore;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  // The set's row in the list: its count, when it was read and where from.
  auto rowWord = [&] {
    auto* row = ServiceRowIn(host.get(), f.set);
    auto* sum = row ? row->findChild<controls::Text*>("svc-summary") : nullptr;
    return sum ? sum->text().toStdString() : std::string("<none>");
  };
  EXPECT_EQ(rowWord(), "1200 rules · updated just now · rules.example:8443");
  pushService(*f.ui, f.set);
  testing::Settle();
  auto* state = find<controls::Text>(host.get(), "ruleset-state");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->text().contains(" · updated just now · updates daily")) << state->text().toStdString();
  struct Step {
    int seconds;
    const char* want;
  } steps[] = {{3 * 60 + 5, " · updated 3 min ago · "}, {2 * 3600, " · updated 2 h ago · "}};
  for (const auto& s : steps) {
    now = at + std::chrono::seconds(s.seconds);
    AgoClock().Set(AgoClock().Peek() + 1);
    testing::Settle();
    EXPECT_TRUE(state->text().contains(s.want)) << s.seconds << ": " << state->text().toStdString();
  }
  // A time that cannot be read shows as never, not as an empty part between two dots.
  f.ui->snap.Update([&](app::Snapshot& s) { s.RuleSets[f.set]["updatedAt"] = "yesterday"; });
  testing::Settle();
  state = find<controls::Text>(host.get(), "ruleset-state");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->text().contains(" · updated — · updates daily")) << state->text().toStdString();
  popService(*f.ui);
  testing::Settle();
  EXPECT_EQ(rowWord(), "1200 rules · updated — · rules.example:8443");
}

TEST(RulesTabView, TesterAnswersAndOpensTheGroup) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto* test = find<QLineEdit>(host.get(), "test");
  ASSERT_NE(test, nullptr);
  struct Case {
    std::string text, shows, object;
  } cases[] = {
      {"www.example.net", "", "see"},
      {"example.net:0", "Can't read it", "tester-line"},
      {"nowhere.invalid", "Fallback:", "tester-line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test = find<QLineEdit>(host.get(), "test");  // each render draws a new window
    ASSERT_NE(test, nullptr);
    type(test, QString::fromStdString(c.text));
    render(f.ui, &host);
    EXPECT_NE(find(host.get(), c.object.c_str()), nullptr);
    if (!c.shows.empty()) {
      bool seen = false;
      for (const auto& t : testing::Texts(host.get())) seen = seen || t.startsWith(QString::fromStdString(c.shows));
      EXPECT_TRUE(seen);
    }
    testing::Keep(render(f.ui, &host), "rules-tester-" + c.object);
  }
  type(find<QLineEdit>(host.get(), "test"), "www.example.net");
  ui.home.sub.Set("direct");
  testing::Settle();
  auto* see = find<QAbstractButton>(host.get(), "see");
  ASSERT_NE(see, nullptr);
  EXPECT_TRUE(see->accessibleName().startsWith("View "));
  see->click();
  testing::Settle();
  EXPECT_EQ(ui.home.sub.Peek(), "ai");
  EXPECT_EQ(RoutesOf(ui).svc.Peek(), f.work);
}

// A host whose way depends on the DNS answer is looked up among the live connections again
// each time the activity screen shows a new connection list, not only with a new snapshot.
TEST(RulesTabView, TheTesterAsksAgainWithEachNewConnectionList) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  auto actions = std::make_shared<Actions>();
  std::atomic<int> asked{0};
  actions->connections = [&] {
    asked++;
    return std::vector<app::ConnView>{};
  };
  ui.app = actions;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  type(find<QLineEdit>(host.get(), "test"), "unknown.net");
  ASSERT_TRUE(testing::WaitUntil([&] { return asked.load() == 1; }));
  for (int n = 2; n <= 3; n++) {
    ui.act.connsGen.Set(ui.act.connsGen.Peek() + 1);
    testing::Settle();
    EXPECT_TRUE(testing::WaitUntil([&] { return asked.load() == n; })) << n;
  }
}

TEST(RulesTabView, HiddenRulesBanner) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  // A keyword rule of the first group hides the later group's domains.
  auto order = ui.shownSettings().Routing.MovableOrder();
  ui.changeRouting([&](settings::Settings& s) {
    s.Rules.push_back({"keyword", "example", order[0], "", false});
  });
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  ASSERT_NE(order[0], "ai") << "the keyword rule must go to a group of the test's own";
  EXPECT_NE(find(host.get(), "hidden"), nullptr);
  EXPECT_TRUE(testing::Shows(host.get(), "2 of your rules never match: a group above takes them first. Drag their group up, or change the rule in the way."));
  testing::Keep(render(f.ui, &host), "rules-banner");
}

TEST(RulesTabView, RuleSetHeadsMoveWithAltArrowsAndTheMouse) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::string second;
  ui.changeRouting([&](settings::Settings& s) { second = s.Routing.AddRuleSet(s.Rules, "ai", "Second list", "https://two.example/x.list"); });
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto sets = [&] {
    std::vector<std::string> ids;
    for (const auto& r : routes::Build(ui.shownSettings().Routing, ui.shownSettings().Rules))
      if (r.ID == "ai")
        for (const auto& s : r.Services)
          if (!s.Source.empty()) ids.push_back(s.ID);
    return ids;
  };
  ASSERT_EQ(sets(), (std::vector<std::string>{f.set, second}));
  struct Case {
    std::string row;
    Qt::Key key;
    std::vector<std::string> want;
  } cases[] = {
      {second, Qt::Key_Up, {second, f.set}},
      {second, Qt::Key_Up, {second, f.set}},  // already first: nothing moves
      {second, Qt::Key_Down, {f.set, second}},
  };
  for (const auto& c : cases) {
    auto* row = ServiceRowIn(host.get(), c.row);
    ASSERT_NE(row, nullptr);
    QKeyEvent k(QEvent::KeyPress, c.key, Qt::AltModifier);
    QApplication::sendEvent(row, &k);
    testing::Settle();
    EXPECT_EQ(sets(), c.want);
  }
  // With the mouse: a head dragged onto another takes its place and opens no page; a short
  // move is still a click.
  std::vector<std::string> before = sets();
  auto drag = [&](const std::string& from, const std::string& onto, int steps) {
    render(f.ui, &host);
    auto* a = ServiceRowIn(host.get(), from);
    auto* b = ServiceRowIn(host.get(), onto);
    ASSERT_TRUE(a && b);
    QPoint start = a->rect().center(), end = a->mapFromGlobal(b->mapToGlobal(b->rect().center()));
    auto send = [&](QEvent::Type t, QPoint at, Qt::MouseButtons held) {
      QMouseEvent m(t, at, a->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(a, &m);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, start + (end - start) * i / steps, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, steps ? end : start, Qt::NoButton);
    testing::Settle();
  };
  drag(before[1], before[0], 8);
  EXPECT_EQ(sets(), (std::vector<std::string>{before[1], before[0]}));
  EXPECT_EQ(RoutesOf(ui).svc.Peek(), "");
  drag(before[1], before[1], 0);
  EXPECT_EQ(RoutesOf(ui).svc.Peek(), before[1]);
}

// The rules tab of a group the shown settings build holds the service stack; of a group they
// do not build (a route view left over from a group that is gone) it is empty: no list head,
// no add controls.
TEST(RulesTabView, AGroupNotBuiltHasAnEmptyTab) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  theme::Pal p = theme::PaperLight();
  for (std::string id : {"ai", "gone-group"}) {
    SCOPED_TRACE(id);
    bool builtGroup = id == "ai";
    QWidget root;
    QWidget* tab = RulesTab(ui, p, id, &root);
    root.resize(700, 600);
    tab->resize(700, 600);
    root.show();
    testing::Settle();
    EXPECT_EQ(tab->findChild<QWidget*>(QString::fromStdString("rules-stack:" + id)) != nullptr, builtGroup);
    EXPECT_EQ(tab->findChild<QWidget*>("stack-list") != nullptr, builtGroup);
    if (!builtGroup) { EXPECT_TRUE(tab->findChildren<QWidget*>().isEmpty()) << testing::Texts(tab).join(" | ").toStdString(); }
  }
}

TEST(RulesTabView, AServicePageSlidesOverTheListAndBack) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  // The list layer holds the list's scroll; no page layer names a service yet.
  auto* list = host->findChild<QWidget*>("stack-list");
  auto* scroll = host->findChild<QWidget*>("rules:ai");
  ASSERT_TRUE(list && scroll);
  EXPECT_TRUE(list->isAncestorOf(scroll));
  EXPECT_TRUE(list->isVisible());
  QString pageKey = QString::fromStdString("stack-page:" + f.work);
  EXPECT_EQ(host->findChild<QWidget*>(pageKey), nullptr);
  bool still = kit::Still();
  kit::SetStill(false);
  pushService(ui, f.work);
  testing::Settle();
  // Coming in from the right, keyed by its service; at rest the page covers the list, which
  // stays built.
  auto* page = host->findChild<QWidget*>(pageKey);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testing::WaitUntil([&] { return page->isVisible() && page->x() == 0 && !list->isVisible(); }));
  EXPECT_EQ(host->findChild<QWidget*>("rules:ai"), scroll);
  EXPECT_NE(page->findChild<QWidget*>("rule-box"), nullptr);
  popService(ui);
  testing::Settle();
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(page->testAttribute(Qt::WA_TransparentForMouseEvents));  // leaving: no input
  ASSERT_TRUE(testing::WaitUntil([&] { return !page->isVisible() && list->x() == 0; }));
  EXPECT_EQ(page->findChild<QWidget*>("rule-box"), nullptr);
  EXPECT_EQ(host->findChild<QWidget*>(pageKey), nullptr) << "the page layer names no service at rest";
  kit::SetStill(still);
}

// Escape on the routes page leaves a service page of the rules tab, reading the state when it is
// pressed: while a rule is being edited it is held and leaves nothing, and on another tab or
// another page it is not this page's.
TEST(RulesTabView, EscapeLeavesTheServicePageOnlyOnTheRulesTabWithNoRuleEdited) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(ui, f.work);
  testing::Settle();
  ASSERT_EQ(RoutesOf(ui).svc.Peek(), f.work);
  ASSERT_TRUE(testing::WaitUntil([&] {
    auto* shown = host->findChild<QWidget*>(QString::fromStdString("svc:" + f.work));
    return shown && shown->isVisible();
  }));
  // A rule being edited that has no editor shown: the page holds the key and keeps the page.
  RulesOf(ui).editing.Set("no such rule");
  testing::Settle();
  EXPECT_TRUE(ui.runEscape());
  testing::Settle();
  EXPECT_EQ(RoutesOf(ui).svc.Peek(), f.work);
  RulesOf(ui).editing.Set("");
  testing::Settle();
  // Another tab: the service page stays for when the rules tab comes back.
  ui.home.dtab.Set("");
  testing::Settle();
  ui.runEscape();
  testing::Settle();
  EXPECT_EQ(RoutesOf(ui).svc.Peek(), f.work);
  ui.home.dtab.Set("rules");
  testing::Settle();
  EXPECT_TRUE(ui.runEscape());
  testing::Settle();
  EXPECT_TRUE(RoutesOf(ui).svc.Peek().empty());
}

// Whether w is among the items assistive technology lists under its parent.
bool listedUnder(QWidget* w) {
  QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(w->parentWidget());
  if (!parent) return false;
  for (int i = 0; i < parent->childCount(); ++i)
    if (QAccessibleInterface* c = parent->child(i); c && c->object() == w) return true;
  return false;
}

TEST(RulesTabView, TheDetailFollowsTheShownBodysScrollAndTheLeavingPageLeavesTheBus) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  RoutesUI& r = RoutesOf(ui);
  // The list published its scroll once it was built.
  ASSERT_TRUE(testing::WaitUntil([&] { return r.dsc.Peek() != nullptr; }));
  std::shared_ptr<ScrollState> listState = r.dsc.Peek();
  QString pageKey = QString::fromStdString("stack-page:" + f.work);
  EXPECT_EQ(host->findChild<QWidget*>(pageKey), nullptr);
  bool still = kit::Still();
  kit::SetStill(false);
  pushService(ui, f.work);
  testing::Settle();
  auto* page = host->findChild<QWidget*>(pageKey);
  ASSERT_NE(page, nullptr);
  // The page's body is now the scroll the title follows, and the page is on the bus.
  ASSERT_TRUE(testing::WaitUntil([&] { return r.dsc.Peek() && r.dsc.Peek() != listState && page->x() == 0; }));
  EXPECT_TRUE(listedUnder(page));
  std::shared_ptr<ScrollState> pageState = r.dsc.Peek();
  popService(ui);
  testing::Settle();
  // Sliding out (still painted unless the machine stalled for the whole slide), but gone from
  // the bus at once; the list's scroll is followed again.
  EXPECT_FALSE(listedUnder(page)) << "painted now: " << page->isVisible();
  EXPECT_EQ(r.dsc.Peek(), listState);
  ASSERT_TRUE(testing::WaitUntil([&] { return !page->isVisible(); }));
  EXPECT_FALSE(listedUnder(page));
  // Opened again, the new page publishes a state of its own.
  pushService(ui, f.work);
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return r.dsc.Peek() && r.dsc.Peek() != listState && listedUnder(page) && page->x() == 0; }));
  EXPECT_NE(r.dsc.Peek(), pageState);
  popService(ui);
  ASSERT_TRUE(testing::WaitUntil([&] { return r.dsc.Peek() == listState && !page->isVisible(); }));
  kit::SetStill(true);

  // The title folds while the followed scroll goes down, leaving the bus with it.
  auto* fold = host->findChild<QWidget*>("title-fold");
  ASSERT_NE(fold, nullptr);
  int open = fold->height();
  ASSERT_GT(open, 0);
  auto st = std::make_shared<ScrollState>();
  st->serial = 1u << 30;
  st->ymax.Set(600);
  republishScroll(ui, st);
  testing::Settle();
  st->y.Set(40);
  testing::Settle();
  EXPECT_EQ(controls::A11yOf(fold), controls::A11y::Hidden);
  EXPECT_FALSE(listedUnder(fold));
  EXPECT_LT(fold->maximumHeight(), open);
  {
    QImage shot(host->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    host->render(&shot);
    testing::Keep(shot, "rules-title-folded");
  }
  st->y.Set(0);
  testing::Settle();
  EXPECT_TRUE(listedUnder(fold));
  EXPECT_GE(fold->maximumHeight(), open);
  // A name error for this group keeps it open whatever the scroll.
  r.nameOf.Set("ai");
  r.nameErr.Set("bad name");
  st->y.Set(80);
  testing::Settle();
  EXPECT_TRUE(listedUnder(fold));
  kit::SetStill(still);
}

// While the rule field has the focus the box wears the soft ring, 3 px outside it on an
// ancestor with room, and loses it with the focus.
TEST(RulesTabView, TheRuleBoxRingsWhileItsFieldHasTheFocus) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(ui, f.work);
  testing::Settle();
  render(f.ui, &host);
  host->activateWindow();
  QWidget* box = host->findChild<QWidget*>("rule-box");
  ASSERT_NE(box, nullptr);
  auto* field = box->findChild<QLineEdit*>("rule");
  ASSERT_NE(field, nullptr);
  field->setFocus();
  testing::Settle();
  ASSERT_TRUE(field->hasFocus());
  QWidget* ring = nullptr;
  for (auto* w : host->findChildren<QWidget*>("field-ring"))
    if (w->isVisible()) ring = w;
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->geometry(), QRect(box->mapTo(ring->parentWidget(), QPoint(0, 0)), box->size()).adjusted(-3, -3, 3, 3));
  field->clearFocus();
  testing::Settle();
  EXPECT_FALSE(ring->isVisible());
}

// The add-rule input's parts stand in the editor's own column, 8 apart; a refused add shows
// in the hint line and leaves the box's border as it was.
TEST(RulesTabView, TheAddRuleInputsPartsAndItsBorder) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(ui, f.work);
  testing::Settle();
  render(f.ui, &host);
  auto* box = dynamic_cast<controls::Box*>(host->findChild<QWidget*>("rule-box"));
  QWidget* hint = host->findChild<QWidget*>("rule-hint");
  ASSERT_TRUE(box && hint);
  ASSERT_FALSE(host->findChild<QWidget*>("resolve")->isVisible());
  EXPECT_EQ(hint->mapTo(host.get(), QPoint(0, 0)).y() - box->mapTo(host.get(), QPoint(0, box->height())).y(), 8);
  EXPECT_EQ(hint->parentWidget(), box->parentWidget());
  theme::Color rest = box->look.border();
  RulesOf(ui).ruleErr.Set("That rule is already in this service");
  testing::Settle();
  EXPECT_TRUE(testing::Shows(hint, "That rule is already in this service"));
  EXPECT_EQ(box->look.border(), rest);
}

TEST(RulesTabView, AppPanelAndImportedCard) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(ui, f.work);
  RulesUI& r = RulesOf(ui);
  r.kind.Set("app");
  r.picker.at = std::chrono::steady_clock::now();
  r.picker.apps.Set({{"", "firefox", "", 4}, {"", "curl", "", 0}, {"", "sshd-helper", "", 0}});
  testing::Settle();
  render(f.ui, &host);
  auto* field = host->findChild<QAbstractButton*>("apps-pick");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(host->findChild<QWidget*>("rule-box")->findChild<QLineEdit*>("rule"), nullptr);
  EXPECT_TRUE(testing::Shows(field, "Choose apps…"));
  // The field opens the panel; the search box takes a typed name, the options tick.
  field->click();
  testing::Settle();
  ASSERT_TRUE(r.appsOpen.Peek());
  auto* pop = field->findChild<QWidget*>("apps-pop");
  ASSERT_NE(pop, nullptr);
  ASSERT_TRUE(testing::WaitUntil([&] { return pop->isVisible(); }));
  auto* search = pop->findChild<QLineEdit*>("rule");
  ASSERT_NE(search, nullptr);
  // Program names are typed in a face whose letters all take the same width.
  EXPECT_TRUE(QFontInfo(search->font()).fixedPitch()) << QFontInfo(search->font()).family().toStdString();
  type(search, "zorel-fixture-app");
  EXPECT_NE(pop->findChild<QWidget*>("use-typed"), nullptr);
  EXPECT_TRUE(testing::Shows(pop, "No running app has “zorel-fixture-app” in its name; it can be added all the same."));
  enter(search);
  EXPECT_EQ(r.apps.Peek(), std::vector<std::string>{"zorel-fixture-app"});
  EXPECT_EQ(r.rule.Peek(), "");
  auto* fox = pop->findChild<QAbstractButton*>("app:firefox");
  ASSERT_NE(fox, nullptr);
  EXPECT_EQ(fox->accessibleName(), "firefox, 4 connections");
  EXPECT_FALSE(fox->isChecked());
  fox->click();
  testing::Settle();
  EXPECT_TRUE(fox->isChecked());
  for (const char* t : {"Apps with connections", "Running apps", "Add from folder…"})
    EXPECT_TRUE(testing::Shows(pop, t)) << t;
  // Every chosen name has its tag, however many there are.
  {
    std::vector<std::string> many;
    for (int i = 0; i < 9; ++i) many.push_back("tool" + std::to_string(i));
    r.apps.Set(many);
    testing::Settle();
    for (const auto& n : many) EXPECT_NE(host->findChild<QWidget*>(QString::fromStdString("tag:" + n)), nullptr) << n;
    EXPECT_FALSE(testing::Shows(host.get(), "+3"));
  }
  // A name no rule can hold stays chosen with its message.
  r.apps.Set({"zorel-fixture-app", "firefox", "bad,name"});
  testing::Settle();
  testing::Keep(pop->grab().toImage(), "rules-app-panel");
  testing::Keep(render(f.ui, &host), "rules-app-field");
  EXPECT_NE(host->findChild<QWidget*>("tag:firefox"), nullptr);
  host->findChild<QAbstractButton*>("add")->click();
  testing::Settle();
  EXPECT_TRUE(hasRule(ui, "app", "firefox", f.work));
  EXPECT_TRUE(hasRule(ui, "app", "zorel-fixture-app", f.work));
  EXPECT_EQ(r.apps.Peek(), std::vector<std::string>{"bad,name"});
  EXPECT_EQ(r.ruleErr.Peek().rfind("bad,name：", 0), 0u) << r.ruleErr.Peek();
  EXPECT_FALSE(r.appsOpen.Peek());
  // Now the rule is there, its option says so.
  r.apps.Set({});
  testing::Settle();
  host->findChild<QAbstractButton*>("apps-pick")->click();
  testing::Settle();
  ASSERT_TRUE(testing::WaitUntil([&] {
    auto* p = host->findChild<QWidget*>("apps-pop");
    return p && p->isVisible() && p->findChild<QAbstractButton*>("app:firefox");
  }));
  EXPECT_TRUE(testing::Shows(host->findChild<QWidget*>("apps-pop")->findChild<QAbstractButton*>("app:firefox"), "Added"));
  r.appsOpen.Set(false);
  r.kind.Set("");
  testing::Settle();

  // Under an imported configuration: its card, no tester; "Back to Zorel's routing" asks once.
  auto actions = std::make_shared<Actions>();
  std::atomic<int> asked{0};
  actions->setImportedRouting = [&](const std::string& id) -> Status {
    EXPECT_EQ(id, "");
    ++asked;
    return Ok();
  };
  ui.app = actions;
  auto snap = *ui.snap.Peek();
  snap.Imported = Json{{"name", "Office <b>cfg</b>"}, {"rules", 12}, {"pausedRules", 3}, {"pausedSets", 1},
                       {"groups", Json::array({Json{{"name", "Proxy"}}})}, {"unused", Json::array({"dns", "tun"})},
                       {"dnsFill", Json::array({"nameserver", "hosts"})},
                       {"dnsSkipped", Json::array({"a", "b", "c", "d", "e", "f"})}};
  ui.setSnapshot(snap);
  testing::Settle();
  QImage img = render(f.ui, &host);
  testing::Keep(img, "rules-imported-card");
  EXPECT_EQ(host->findChild<QWidget*>("tester"), nullptr);
  EXPECT_TRUE(testing::Shows(host.get(), "Routing from Office <b>cfg</b> · 1 route groups · 12 rules, in the config's order"));
  EXPECT_TRUE(testing::Shows(host.get(), "Not used from this config: dns, tun. DNS, TUN and local ports follow Zorel's own settings."));
  auto* back = host->findChild<QAbstractButton*>("back");
  ASSERT_NE(back, nullptr);
  back->click();
  back->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return asked.load() >= 1 && !ui.pending("imported-routing"); }));
  EXPECT_EQ(asked.load(), 1);

  // The DNS copy: offer, confirm step naming what changes, the toast with what changed.
  std::atomic<int> filled{0};
  actions->fillImportedDNS = [&]() -> Result<std::vector<std::string>> {
    ++filled;
    return std::vector<std::string>{"nameserver"};
  };
  EXPECT_TRUE(testing::Shows(host.get(), "Its DNS servers, nameserver policy and hosts can be copied into Zorel's settings, once."));
  auto* ask = host->findChild<QWidget*>("dns-fill")->findChild<QAbstractButton*>("ask");
  ASSERT_NE(ask, nullptr);
  ask->click();
  testing::Settle();
  img = render(f.ui, &host);
  testing::Keep(img, "rules-imported-dns-confirm");
  EXPECT_TRUE(testing::Shows(host.get(), "The config's nameserver, hosts will replace the same entries in Settings › DNS; nothing else changes, and the DNS mode, listener and hijack stay Zorel's. Later updates of the config won't change them."));
  EXPECT_TRUE(testing::Shows(host.get(), "6 entries can't be held and are skipped: a, b, c, d and more"));
  ui.setWindow(host.get());  // toasts are shown
  // The toasts as they come (the toaster takes them off the list once shown).
  std::vector<std::string> seen;
  QObject watcher;
  kit::Watch(&watcher, [&] {
    for (const auto& t : ui.toasts.Get()) seen.push_back(t);
  });
  host->findChild<QWidget*>("dns-fill")->findChild<QAbstractButton*>("fill")->click();
  testing::Settle();
  EXPECT_FALSE(RulesOf(ui).fillDNS.Peek());
  const QString copied = "Copied nameserver; change them in Settings › DNS";
  ASSERT_TRUE(testing::WaitUntil([&] {
    if (std::find(seen.begin(), seen.end(), copied.toStdString()) != seen.end()) return true;
    for (auto* t : host->findChildren<QWidget*>("toast"))
      if (testing::Shows(t, copied)) return true;
    return false;
  })) << filled.load();
  EXPECT_EQ(filled.load(), 1);
  ui.setWindow(nullptr);
  // A confirmation left open closes when the configuration has nothing left to copy.
  RulesOf(ui).fillDNS.Set(true);
  snap.Imported->erase("dnsFill");
  ui.setSnapshot(snap);
  testing::Settle();
  EXPECT_FALSE(RulesOf(ui).fillDNS.Peek());
  render(f.ui, &host);
  EXPECT_EQ(host->findChild<QWidget*>("dns-fill"), nullptr);
  ui.app = nullptr;
}

// The running apps are listed for a window only, once while a listing runs or within 5 seconds
// of the last; a listing that arrives while the panel is open shows in the rows it keeps: their
// connections, in the text and in the accessible name, follow the newest listing.
TEST(RulesTabView, TheAppListFollowsEachListing) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  auto actions = std::make_shared<Actions>();
  std::atomic<int> listings{0};
  actions->runningApps = [&] {
    ++listings;
    return std::vector<app::AppChoice>{{"", "firefox", "", 4}, {"", "curl", "", 0}};
  };
  ui.app = actions;
  std::unique_ptr<QWidget> host;
  pushService(ui, f.work);
  RulesUI& r = RulesOf(ui);
  r.kind.Set("app");
  testing::Settle();
  render(f.ui, &host);
  ASSERT_NE(host->findChild<QAbstractButton*>("apps-pick"), nullptr);
  testing::Settle();
  EXPECT_EQ(listings.load(), 0) << "no window: nothing listed";
  ui.setWindow(host.get());
  // The field built again for a window lists once; built again at once, it lists nothing more.
  for (int i = 0; i < 2; ++i) {
    r.kind.Set("");
    testing::Settle();
    r.kind.Set("app");
    testing::Settle();
    render(f.ui, &host);
    ASSERT_TRUE(testing::WaitUntil([&] { return !r.picker.busy && r.picker.at != std::chrono::steady_clock::time_point{}; }));
  }
  EXPECT_EQ(listings.load(), 1);
  auto* field = host->findChild<QAbstractButton*>("apps-pick");
  ASSERT_NE(field, nullptr);
  field->click();
  testing::Settle();
  auto* pop = field->findChild<QWidget*>("apps-pop");
  ASSERT_NE(pop, nullptr);
  auto option = [&](const char* key) -> QAbstractButton* {
    pop->findChild<controls::VirtualList*>("apps")->layoutNow();
    return pop->findChild<QAbstractButton*>(key);
  };
  ASSERT_NE(option("app:firefox"), nullptr);
  EXPECT_EQ(option("app:firefox")->accessibleName(), "firefox, 4 connections");
  option("app:firefox")->click();
  testing::Settle();
  // A newer listing: firefox made more connections, curl made its first.
  r.picker.apps.Set({{"", "firefox", "", 9}, {"", "curl", "", 1}});
  r.picker.listed.Set(r.picker.listed.Peek() + 1);
  testing::Settle();
  for (auto [key, name, word] : {std::tuple{"app:firefox", "firefox, 9 connections", "9 conns"},
                                 std::tuple{"app:curl", "curl, 1 connections", "1 conns"}}) {
    SCOPED_TRACE(key);
    auto* row = option(key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName().toStdString(), name);
    EXPECT_TRUE(testing::Shows(row, word)) << testing::Texts(row).join(" | ").toStdString();
  }
  EXPECT_TRUE(option("app:firefox")->isChecked()) << "still ticked";
  r.appsOpen.Set(false);
  r.kind.Set("");
  testing::Settle();
  ui.setWindow(nullptr);
  ui.app = nullptr;
}

// Choosing another rule kind keeps the typed value (only its error goes); a folder dialog that
// can't open says why in the input's error line, while a cancelled one says nothing.
TEST(RulesTabView, KindChoiceKeepsTheValueAndAFailedFolderPickSaysWhy) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  pushService(ui, f.work);
  testing::Settle();
  render(f.ui, &host);
  RulesUI& r = RulesOf(ui);
  r.rule.Set("cdn.example.org");
  r.ruleErr.Set("old error");
  auto* kind = host->findChild<QAbstractButton*>("kind");
  ASSERT_NE(kind, nullptr);
  kind->click();
  testing::Settle();
  controls::PopMenu* menu = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
  ASSERT_NE(menu, nullptr);
  auto* suffix = menu->findChild<QAbstractButton*>("kind-suffix");
  ASSERT_NE(suffix, nullptr);
  suffix->click();
  testing::Settle();
  EXPECT_EQ(r.kind.Peek(), "suffix");
  EXPECT_EQ(r.rule.Peek(), "cdn.example.org");
  EXPECT_EQ(r.ruleErr.Peek(), "");
  // Choosing the kind already chosen does nothing: the error and the "added" warning stay.
  r.ruleErr.Set("old error");
  r.added.Set("some key");
  kind->click();
  testing::Settle();
  menu = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
  ASSERT_NE(menu, nullptr);
  auto* again = menu->findChild<QAbstractButton*>("kind-suffix");
  ASSERT_NE(again, nullptr);
  again->click();
  testing::Settle();
  EXPECT_EQ(r.kind.Peek(), "suffix");
  EXPECT_EQ(r.ruleErr.Peek(), "old error");
  EXPECT_EQ(r.added.Peek(), "some key");
  EXPECT_EQ(r.rule.Peek(), "cdn.example.org");

  struct {
    std::string name;
    Result<std::string> picked;
    std::string err;
    bool window;
  } cases[] = {{"cancelled", std::string(), "", true},
               {"failed: no word, as for a cancel", Fail("no folder dialog on this desktop"), "", true},
               {"no window to stand over: no dialog", Fail("no window"), "", false}};
  auto actions = std::make_shared<Actions>();
  ui.app = actions;
  r.kind.Set("app");
  r.picker.at = std::chrono::steady_clock::now();
  r.picker.apps.Set({{"", "firefox", "", 4}});
  testing::Settle();
  render(f.ui, &host);
  auto* field = host->findChild<QAbstractButton*>("apps-pick");
  ASSERT_NE(field, nullptr);
  field->click();
  testing::Settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> asked{0};
    Result<std::string> answer = c.picked;
    actions->pickFolder = [&asked, answer](const Context&) -> Result<std::string> {
      ++asked;
      return answer;
    };
    r.ruleErr.Set("");
    ui.setWindow(c.window ? host.get() : nullptr);
    auto* folder = host->findChild<QAbstractButton*>("apps-folder");
    ASSERT_NE(folder, nullptr);
    folder->click();
    ASSERT_TRUE(testing::WaitUntil([&] {
      testing::Settle();
      return asked.load() == (c.window ? 1 : 0) && !r.scanning.Peek();
    }));
    testing::Settle();
    EXPECT_EQ(asked.load(), c.window ? 1 : 0);
    EXPECT_EQ(r.ruleErr.Peek(), c.err);
  }
  ui.setWindow(nullptr);
  r.appsOpen.Set(false);
  r.kind.Set("");
  testing::Settle();
  ui.app = nullptr;
}

// A screen reader hears a service row's rules as well as its name, and each rule row's buttons
// by the rule they act on.
TEST(RulesTabView, RowsAndTheirButtonsCarryNamesThatTellThemApart) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto* row = ServiceRowIn(host.get(), f.work);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->accessibleName(), "Work");
  EXPECT_EQ(row->accessibleDescription(), "3 rules · *.example.net, shop and more");
  pushService(ui, f.work);
  testing::Settle();
  render(f.ui, &host);
  QStringList names;
  for (auto* b : host->findChildren<QAbstractButton*>())
    if (b->objectName() == "edit" || b->objectName() == "delete") names << b->accessibleName();
  for (const char* want : {"Edit rule *.example.net", "Delete rule *.example.net", "Edit rule shop", "Delete rule shop"})
    EXPECT_TRUE(names.contains(want)) << want << " in " << names.join(", ").toStdString();
  EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << names.join(", ").toStdString();
}

// A service pulled in from another group opens in its new group at once.
TEST(RulesTabView, APulledServiceOpens) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  popService(ui);
  pullService(ui, "default", f.work);
  EXPECT_EQ(RoutesOf(ui).svc.Peek(), f.work);
  EXPECT_EQ(RoutesOf(ui).reveal.Peek(), f.work);
  bool moved = false;
  for (const auto& r : routes::Build(ui.shownSettings().Routing, ui.shownSettings().Rules))
    for (const auto& s : r.Services) moved = moved || (s.ID == f.work && r.ID == "default");
  EXPECT_TRUE(moved);
}

// "Delete service" counts the service's rules when its dialog opens, from the settings shown
// then: rules added or removed on the page since it opened count. A rule set counts the rules
// of its saved copy. Confirming leaves the service's page and removes the service.
TEST(RulesTabView, DeleteServiceCountsItsRulesWhenItsDialogOpens) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto ask = [&] {
    auto* more = find<QAbstractButton>(host.get(), "svc-more");
    EXPECT_NE(more, nullptr);
    if (!more) return QString();
    more->click();
    testing::Settle();
    controls::PopMenu* menu = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
    EXPECT_NE(menu, nullptr);
    if (!menu) return QString();
    auto* del = menu->findChild<QAbstractButton*>("delete-svc");
    EXPECT_NE(del, nullptr);
    if (!del) return QString();
    del->click();
    testing::Settle();
    auto* dialog = find(host.get(), "item-del");
    EXPECT_NE(dialog, nullptr);
    return dialog ? testing::Texts(dialog).join(" | ") : QString();
  };
  auto close = [&] {
    EXPECT_TRUE(ui.runEscape());
    testing::Settle();
  };
  auto rulesOfWork = [&](const std::function<void(std::vector<routes::UserRule>&)>& change) {
    ui.changeRouting([&](settings::Settings& s) { change(s.Rules); });
    testing::Settle();
  };
  pushService(ui, f.work);
  testing::Settle();
  render(f.ui, &host);
  struct {
    std::string name;
    std::function<void()> before;
    std::string says;
  } cases[] = {
      {"as built", [] {}, "Its 3 rules go with it; what they matched follows the other rules."},
      {"a rule added since",
       [&] { rulesOfWork([&](auto& rules) { rules.push_back({"domain", "new.example", "ai", f.work, false}); }); },
       "Its 4 rules go with it; what they matched follows the other rules."},
      {"one rule left, said as the count of rules it is",
       [&] {
         rulesOfWork([&](auto& rules) {
           bool kept = false;
           std::erase_if(rules, [&](auto& r) {
             if (r.Service != f.work) return false;
             if (!kept) return !(kept = true);
             return true;
           });
         });
       },
       "Its 1 rules go with it; what they matched follows the other rules."},
      {"every rule removed since",
       [&] { rulesOfWork([&](auto& rules) { std::erase_if(rules, [&](auto& r) { return r.Service == f.work; }); }); },
       "This service has no rules; deleting it doesn't change current traffic."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    QString shown = ask();
    EXPECT_TRUE(shown.contains(QString::fromStdString(c.says))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Delete service “Work”?")) << shown.toStdString();
    close();
  }
  // A rule set: its saved copy's 1200 rules; deleting it leaves the page and the plan.
  popService(ui);
  pushService(ui, f.set);
  testing::Settle();
  render(f.ui, &host);
  QString shown = ask();
  EXPECT_TRUE(shown.contains("Its 1200 rules go with it; what they matched follows the other rules."))
      << shown.toStdString();
  find<QAbstractButton>(host.get(), "item-yes")->click();
  testing::Settle();
  EXPECT_TRUE(RoutesOf(ui).svc.Peek().empty());
  bool left = false;
  for (const auto& r : routes::Build(ui.shownSettings().Routing, ui.shownSettings().Rules))
    for (const auto& s : r.Services) left = left || s.ID == f.set;
  EXPECT_FALSE(left);
}

TEST(RulesTabView, SendViaMenuRendersOnItsOwn) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  app::ConnView c;
  c.c.Host = "cdn.example.net";
  c.c.Process = "/usr/bin/firefox";
  c.c.Rule = "DomainSuffix";
  c.c.Payload = "example.net";
  c.Route = "ai";
  theme::Pal pal = *theme::Palette(false);
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto* page = host->findChild<QWidget*>("routes-page");
  ASSERT_NE(page, nullptr);
  // The palette of the window as drawn.
  auto* box = new QWidget(page);
  auto* l = new QHBoxLayout(box);
  auto* btn = qobject_cast<QAbstractButton*>(ActRouteBtn(ui, pal, c, box));
  ASSERT_NE(btn, nullptr);
  l->addWidget(btn);
  l->addWidget(MineTag(box, pal));
  box->resize(360, 48);
  box->show();
  testing::Settle();
  testing::Keep(testing::Grab(box, 360, 48), "send-via-button");
  EXPECT_EQ(btn->accessibleName(), "Send via…");
  btn->click();
  testing::Settle();
  controls::PopMenu* menu = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
  ASSERT_NE(menu, nullptr);
  testing::Keep(testing::Grab(menu, menu->width(), menu->height()), "send-via-menu");
  QStringList texts = testing::Texts(menu);
  EXPECT_TRUE(texts.join("\n").contains("Only cdn.example.net via…"));
  EXPECT_TRUE(texts.join("\n").contains("Everything from firefox via…"));
  EXPECT_TRUE(texts.join("\n").contains("Remove this rule"));
  // The groups to send it by are one of a set: every item that can be marked is a radio item.
  int radios = 0;
  for (auto* item : menu->findChildren<QAbstractButton*>()) {
    if (!item->isCheckable()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::RadioButton) << item->objectName().toStdString();
    radios++;
  }
  EXPECT_GE(radios, 2);
  menu->close();
}

// The activity detail marks a connection that a rule of the user's routed with the routes
// screen's "Yours" tag (the lent one: 10.5/600 ink2 on hair2 beside the rule); a connection that
// a built-in rule, a rule set or the final match routed shows none.
TEST(RulesTabView, TheActivityDetailTagsTheUsersOwnRule) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  theme::Pal pal = theme::PaperLight();
  ASSERT_TRUE(UI::partBuilder("mineTag"));
  struct Case {
    std::string name, rule, payload;
    bool mine;
  } cases[] = {
      {"a rule of a custom service", "DomainSuffix", "example.net", true},
      {"a rule of the group's own", "Domain", "mine.example", true},
      {"a rule set", "RuleSet", "rs-" + f.set, false},
      {"a built-in rule", "GeoSite", "openai", false},
      {"the final match", "Match", "", false},
  };
  settings::Settings s = ui.shownSettings();
  auto built = routes::Build(s.Routing, s.Rules);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::ConnView conn;
    conn.c.ID = "c1";
    conn.c.Host = "x.example.net";
    conn.c.Rule = c.rule;
    conn.c.Payload = c.payload;
    conn.Route = "ai";
    actpage::Detail d;
    d.id = "c1";
    d.conn = conn;
    d.rule = c.payload.empty() ? c.rule : c.rule + "," + c.payload;
    d.route = "ai";
    d.at = activity::ruleAt(conn, s.Rules, built, false);
    EXPECT_EQ(d.at.mine, c.mine);
    QWidget box;
    auto* l = new QVBoxLayout(&box);
    l->addWidget(actpage::DetailPane(ui, pal, d, &box));
    box.resize(420, 700);
    box.show();
    testing::Settle();
    auto* row = box.findChild<QWidget*>("rule-row");
    ASSERT_NE(row, nullptr);
    auto* tag = row->findChild<QWidget*>("mine");
    EXPECT_EQ(tag != nullptr, c.mine);
    if (!tag) continue;
    auto* lent = dynamic_cast<controls::Box*>(tag);
    ASSERT_NE(lent, nullptr);
    ASSERT_TRUE(lent->look.fill);
    EXPECT_EQ(lent->look.fill(), pal.hair2);
    auto* word = tag->findChild<controls::Text*>();
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->text(), "Yours");
    EXPECT_EQ(word->color(), pal.ink2);
    EXPECT_EQ(word->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(tag->isVisibleTo(&box));
  }
}

// The routes screen lends the activity views its address tester and its "Send via…" button;
// the button reads the connection the activity page names in its state.
TEST(RulesTabView, LendsTheTesterAndTheSendViaButton) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  theme::Pal pal = *theme::Palette(false);
  auto tester = UI::partBuilder("addressTester");
  auto send = UI::partBuilder("actRouteBtn");
  ASSERT_TRUE(tester);
  ASSERT_TRUE(send);
  QWidget box;
  auto* l = new QHBoxLayout(&box);
  QWidget* bar = tester(ui, pal, &box);
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(bar->findChild<QLineEdit*>("test"), nullptr);
  l->addWidget(bar);
  app::ConnView c;
  c.c.Host = "cdn.example.net";
  c.Route = "ai";
  Act(ui).routeConn = c;
  auto* btn = qobject_cast<QAbstractButton*>(send(ui, pal, &box));
  ASSERT_NE(btn, nullptr);
  l->addWidget(btn);
  box.resize(900, 60);
  box.show();
  testing::Settle();
  btn->click();
  testing::Settle();
  controls::PopMenu* menu = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(testing::Texts(menu).join("\n").contains("Only cdn.example.net via…"));
  menu->close();
  testing::Settle();
}

// The detail's two tab buttons: keyed by the tab they open, a muted caption that takes ink2 under
// the pointer and ink, heavier, while open; the rules tab's count small and muted beside it.
TEST(RulesTabView, TabButtonsKeysAndLook) {
  auto f = rulesUI(false, "en");
  UI& ui = *f.ui;
  std::unique_ptr<QWidget> host;
  render(f.ui, &host);
  auto* strategy = host->findChild<controls::Button*>("tab:");
  auto* rules = host->findChild<controls::Button*>("tab:rules");
  ASSERT_TRUE(strategy && rules);
  EXPECT_EQ(strategy->accessibleName(), "This group's strategy");
  EXPECT_EQ(rules->accessibleName(), "Group rules");
  auto caption = [](QWidget* b) { return b->findChild<controls::Text*>("tab-caption"); };
  ASSERT_TRUE(caption(strategy) && caption(rules));
  auto colour = [](controls::Text* t) { return controls::Q(t->color()); };
  // The window's mute, as the head's summary shows it.
  auto* summary = host->findChild<controls::Text*>("head-summary");
  ASSERT_NE(summary, nullptr);
  const QColor mute = colour(summary);
  // Open: ink at 650; closed: mute at 500, ink2 while hovered.
  const QColor open = colour(caption(rules));
  EXPECT_NE(open, mute);
  EXPECT_EQ(caption(rules)->font().weight(), QFont::Weight(650));
  EXPECT_EQ(colour(caption(strategy)), mute);
  EXPECT_EQ(caption(strategy)->font().weight(), QFont::Weight(500));
  EXPECT_DOUBLE_EQ(controls::FontPx(caption(strategy)->font()), 12.5);
  QEnterEvent in(QPointF(2, 2), QPointF(2, 2), strategy->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(strategy, &in);
  testing::Settle();
  const QColor hovered = colour(caption(strategy));
  EXPECT_NE(hovered, mute);
  EXPECT_NE(hovered, open);
  QEvent out(QEvent::Leave);
  QApplication::sendEvent(strategy, &out);
  testing::Settle();
  EXPECT_EQ(colour(caption(strategy)), mute);
  auto* count = rules->findChild<controls::Text*>("tab-count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(colour(count), mute);
  EXPECT_DOUBLE_EQ(controls::FontPx(count->font()), 10.5);
  EXPECT_EQ(strategy->findChild<controls::Text*>("tab-count"), nullptr);
  // The two texts share a baseline.
  auto baseline = [&](controls::Text* t) {
    return t->mapTo(rules, QPoint(0, t->contentsRect().bottom() + 1)).y() - QFontMetrics(t->font()).descent();
  };
  EXPECT_NEAR(baseline(count), baseline(caption(rules)), 1);
  // Choosing the strategy tab moves the heavier ink caption over.
  strategy->click();
  testing::Settle();
  EXPECT_EQ(ui.home.dtab.Peek(), "");
  EXPECT_EQ(caption(strategy)->font().weight(), QFont::Weight(650));
  EXPECT_EQ(caption(rules)->font().weight(), QFont::Weight(500));
}

TEST(RulesTabView, RendersInBothThemesAndLanguages) {
  struct {
    bool dark;
    std::string lang, file;
  } cases[] = {{true, "en", "rules-tab-dark-en"}, {false, "zh", "rules-tab-light-zh"}, {true, "zh", "rules-tab-dark-zh"}};
  for (const auto& c : cases) {
    auto f = rulesUI(c.dark, c.lang, "خدمة طويلة جداً للاختبار 一个非常非常长的中文服务名称用于测试换行和截断");
    std::unique_ptr<QWidget> host;
    testing::Keep(render(f.ui, &host, c.dark, c.lang), c.file);
    pushService(*f.ui, f.work);
    testing::Settle();
    testing::Keep(render(f.ui, &host, c.dark, c.lang), c.file + "-service");
    EXPECT_NE(find(host.get(), ("svc:" + f.work).c_str()), nullptr);
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace rules_view_test
}  // namespace zorel::ui
