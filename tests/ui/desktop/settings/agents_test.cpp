#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/agents.h"
#include "ui/desktop/settings/approval.h"
#include "ui/desktop/settings/sections.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

TEST(AgentAccess, ShellQuoting) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/usr/bin/zorel", "/usr/bin/zorel"},
      {"/opt/My Apps/zorel", "'/opt/My Apps/zorel'"},
      {"/opt/it's/zorel", "'/opt/it'\\''s/zorel'"},
      {"/tmp/a\nb", "/tmp/a\nb"},  // a newline alone is not one of the special characters
      {"", "''"},
      {"/x/$HOME", "'/x/$HOME'"},
      {"/x/~y", "'/x/~y'"},
      {"/x/a;rm", "'/x/a;rm'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellQuote(c.in), c.out) << c.in;
}

TEST(AgentAccess, ClientConfigurationSnippet) {
  std::string j = McpJSON("/usr/bin/zorel");
  EXPECT_EQ(j.front(), '{');
  EXPECT_EQ(j.back(), '}');
  EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 9);  // ten lines
  EXPECT_NE(j.find("\n        \"mcp\"\n"), std::string::npos) << j;
  EXPECT_NE(j.find("\"command\": \"/usr/bin/zorel\""), std::string::npos);
  // A path with quotes stays valid JSON.
  EXPECT_NE(McpJSON("/a\"b").find("\"/a\\\"b\""), std::string::npos);
  EXPECT_FALSE(SelfPath().empty());
}

// The path in the snippets is asked of the replaceable SelfPath each time the section is built.
TEST(AgentAccessSection, SnippetsUseTheReplaceablePath) {
  auto was = SelfPath;
  SelfPath = [] { return std::string("/opt/zorel test/zorel"); };
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("mcp");
  auto host = fx::Pane(*ui);
  SelfPath = was;
  EXPECT_TRUE(testing::Shows(host.get(), "claude mcp add --scope user zorel -- '/opt/zorel test/zorel' mcp"));
  EXPECT_TRUE(testing::Shows(host.get(), "\"command\": \"/opt/zorel test/zorel\""));
  // Both blocks in the faces "SF Mono, Menlo" as named; a fixed-pitch face stands in where
  // neither is installed.
  for (const char* key : {"mcpClaude-text", "mcpJSON-text"}) {
    auto* w = host->findChild<QWidget*>(key);
    ASSERT_TRUE(w) << key;
    EXPECT_EQ(w->font().families(), (QStringList{"SF Mono", "Menlo"})) << key;
    EXPECT_TRUE(QFontInfo(w->font()).fixedPitch()) << key << " " << QFontInfo(w->font()).family().toStdString();
  }
}

TEST(AgentAccess, StatusRowsPolicyAndChangeWords) {
  i18n::Set("en");
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(McpStatusRows(std::nullopt, "", std::nullopt), (Rows{{"Server", "—"}, {"Socket", "—"}}));
  EXPECT_EQ(McpStatusRows(std::string(), "/d/mcp.sock", std::nullopt),
            (Rows{{"Server", "Running"}, {"Socket", "/d/mcp.sock"}}));
  EXPECT_EQ(McpStatusRows(std::string("address in use\nmore"), "/d/mcp.sock", HttpView{"https://127.0.0.1:7", "bind: no\nx"}),
            (Rows{{"Server", "Stopped · address in use"}, {"Socket", "/d/mcp.sock"}, {"HTTP", "Stopped · bind: no"}}));
  EXPECT_EQ(McpStatusRows(std::string(), "s", HttpView{"https://127.0.0.1:7", ""})[2].second, "https://127.0.0.1:7");

  struct P {
    std::string v;
    int i;
  } ps[] = {{"", 0}, {"ask", 0}, {"allow", 1}, {"deny", 2}, {"sometimes", 0}};
  for (const P& p : ps) EXPECT_EQ(PolicyIndex(p.v), p.i) << p.v;

  EXPECT_EQ(OutcomeWord("denied"), "Denied");
  EXPECT_EQ(OutcomeWord("failed"), "Failed");
  EXPECT_EQ(OutcomeWord("weird"), "Applied");
  mcp::agentChange c{SysTime{}, "claude", {"切换模式", "switch the mode"}, "failed", "core refused\nline two"};
  EXPECT_EQ(ChangeLine(c), "claude · switch the mode · core refused");
  c.Error.clear();
  EXPECT_EQ(ChangeLine(c), "claude · switch the mode");
}

// The log as the controller keeps it, newest first: applied, denied and failed in turn, one
// minute apart.
std::vector<mcp::agentChange> AgentLogOf(int n) {
  std::vector<mcp::agentChange> log;
  SysTime newest = std::chrono::system_clock::now();
  for (int i = 0; i < n; ++i) {
    std::string outcome = i % 3 == 0 ? "applied" : i % 3 == 1 ? "denied" : "failed";
    log.push_back({newest - std::chrono::minutes(i), "agent" + std::to_string(i),
                   {"改动 " + std::to_string(i), "a change numbered " + std::to_string(i) + " that says a good deal"},
                   outcome, outcome == "failed" ? "the core refused it\nsecond line" : ""});
  }
  return log;
}

std::string ClockOf(SysTime t) {
  auto s = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  return QDateTime::fromSecsSinceEpoch(s).toString("HH:mm:ss").toStdString();
}

TEST(AgentAccessSection, ChangeListAndStatusBlock) {
  fx::Store store;
  auto actions = store.actions();
  auto log = std::make_shared<std::vector<mcp::agentChange>>();
  actions->agentChanges = [log] { return *log; };
  auto ui = fx::MakeUI(actions);
  StateOf(*ui).section.Set("mcp");
  auto host = fx::Pane(*ui);
  EXPECT_TRUE(testing::Shows(host.get(), "None yet"));
  EXPECT_EQ(host->findChild<QWidget*>("chg0"), nullptr);
  // The rows run the section's whole width: only "None yet" has a padding at its sides.
  EXPECT_EQ(host->findChild<QWidget*>("mcp-changes")->layout()->contentsMargins(), QMargins());
  EXPECT_EQ(host->findChild<QWidget*>("mcp-status")->layout()->contentsMargins(), QMargins(0, 11, 0, 11));

  // The status rows end in the hair2 line, along the block's bottom edge.
  auto* status = host->findChild<QWidget*>("mcp-status");
  ASSERT_TRUE(status);
  auto* rule = status->findChild<QWidget*>("rule", Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->isVisibleTo(status));
  EXPECT_EQ(rule->geometry(), QRect(0, status->height() - 1, status->width(), 1));

  // A full log: 30 rows, newest first, each with its clock, outcome and line.
  *log = AgentLogOf(30);
  OutsideBump(ui)();
  testing::Settle();
  EXPECT_FALSE(testing::Shows(host.get(), "None yet"));
  for (int i = 0; i < 30; ++i) {
    auto* row = host->findChild<QWidget*>(QString("chg%1").arg(i));
    ASSERT_TRUE(row) << i;
    auto* clock = row->findChild<controls::Text*>("chg-time");
    auto* line = row->findChild<controls::Text*>("chg-line");
    ASSERT_TRUE(clock && line && row->findChild<QWidget*>("chg-outcome")) << i;
    EXPECT_EQ(clock->text().toStdString(), ClockOf((*log)[i].At)) << i;
    EXPECT_EQ(line->text().toStdString(), ChangeLine((*log)[i])) << i;
    if (i > 0) {
      auto* above = host->findChild<QWidget*>(QString("chg%1").arg(i - 1));
      EXPECT_LT(above->mapTo(host.get(), QPoint()).y(), row->mapTo(host.get(), QPoint()).y()) << i;
    }
  }
  EXPECT_EQ(host->findChild<QWidget*>("chg30"), nullptr);
  auto* first = host->findChild<QWidget*>("chg2");
  EXPECT_TRUE(first->findChild<controls::Text*>("chg-line")->text().endsWith(" · the core refused it"));
  EXPECT_EQ(first->findChild<controls::Text*>("chg-outcome")->text().toStdString(), "Failed");
  // The clock in the monospaced faces "SF Mono, Menlo", as the snippets; where neither is
  // installed a fixed-pitch face stands in.
  QFont clockFont = first->findChild<controls::Text*>("chg-time")->font();
  EXPECT_EQ(clockFont.families(), (QStringList{"SF Mono", "Menlo"}));
  EXPECT_TRUE(QFontInfo(clockFont).fixedPitch()) << QFontInfo(clockFont).family().toStdString();

  // However narrow the window, the line is what gets cut: the row's layout keeps the clock and
  // the outcome at their whole width (and the gaps between the three).
  host->resize(330, 660);
  testing::Settle();
  for (const char* name : {"chg0", "chg1", "chg2"}) {
    auto* row = host->findChild<QWidget*>(name);
    auto* clock = row->findChild<controls::Text*>("chg-time");
    auto* outcome = row->findChild<QWidget*>("chg-outcome");
    auto* line = row->findChild<controls::Text*>("chg-line");
    ASSERT_TRUE(row->layout()) << name;
    EXPECT_GE(row->layout()->minimumSize().width(), clock->sizeHint().width() + outcome->sizeHint().width() + 2 * 10)
        << name;
    EXPECT_TRUE(line->elided()) << name;
    EXPECT_EQ(clock->width(), clock->sizeHint().width()) << name;
    EXPECT_EQ(outcome->width(), outcome->sizeHint().width()) << name;
  }

  // The log emptied again (a new run): "None yet" once more.
  log->clear();
  OutsideBump(ui)();
  testing::Settle();
  EXPECT_TRUE(testing::Shows(host.get(), "None yet"));
  EXPECT_EQ(host->findChild<QWidget*>("chg0"), nullptr);
}

// The command field selects its whole text when it gains the focus: at once from the keyboard,
// and after the release for a click, whose press would otherwise undo the selection.
TEST(AgentAccessSection, CommandFieldSelectsItsWholeText) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  const QString command = QString::fromUtf8("export http_proxy=http://127.0.0.1:7890 # 终端代理");
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  auto* before = new QLineEdit(&host);
  l->addWidget(before);
  Row r = CmdSnippet(*ui, "devexports", "Terminal proxy", "note", command.toStdString());
  kit::Build(&host, [&] { l->addWidget(r.control(&host, LookPal(*ui, &host))); });
  host.resize(700, 120);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(testing::WaitUntil([&] { return host.isActiveWindow(); }));
  testing::Settle();
  auto* line = host.findChild<QLineEdit*>("devexports-line");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), command);

  // Tab from the field before it.
  before->setFocus();
  testing::Settle();
  ASSERT_EQ(QApplication::focusWidget(), before);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(before, &tab);
  testing::Settle();
  ASSERT_EQ(QApplication::focusWidget(), line);
  EXPECT_EQ(line->selectedText(), command);
  EXPECT_EQ(line->selectionStart(), 0);
  EXPECT_EQ(line->selectionLength(), command.size());

  // A click, through the window as the pointer's are: the focus comes first, then the press
  // places the cursor, and the release selects it all.
  before->setFocus();
  line->deselect();
  testing::Settle();
  QWindow* win = host.windowHandle();
  ASSERT_TRUE(win);
  auto click = [&](QEvent::Type type) {
    QPointF at = line->mapTo(&host, QPointF(line->width() / 2.0, line->height() / 2.0));
    QMouseEvent e(type, at, win->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(win, &e);
  };
  click(QEvent::MouseButtonPress);
  testing::Settle();
  ASSERT_EQ(QApplication::focusWidget(), line);
  EXPECT_FALSE(line->hasSelectedText()) << "the press alone selects nothing";
  click(QEvent::MouseButtonRelease);
  testing::Settle();
  EXPECT_EQ(line->selectedText(), command);
  // A second click in a field that has the focus already is the pointer's own.
  click(QEvent::MouseButtonPress);
  click(QEvent::MouseButtonRelease);
  testing::Settle();
  EXPECT_FALSE(line->hasSelectedText());
}

}  // namespace
}  // namespace zorel::ui::setwin
