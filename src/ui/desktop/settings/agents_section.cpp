// The agent access section: what an agent's change does, the lines that connect an agent,
// whether the agent server runs, and the agents' recent changes.
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "base/json.h"
#include "i18n/i18n.h"
#include "ui/base/controls/parts.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/tip.h"
#include "mcp/endpoint.h"
#include "ui/desktop/settings/agents.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

std::string ShellQuote(const std::string& s) {
  static const std::string special = " \t'\"\\$`!*?[](){};&|<>#~";
  if (!s.empty() && s.find_first_of(special) == std::string::npos) return s;
  // Inside single quotes a POSIX shell takes every character literally except the single quote.
  // Each of those is therefore written as: close the quotes, an escaped quote, open them again.
  // The word it's becomes 'it'\''s', and an empty word becomes '', which keeps it as an argument
  // instead of letting it vanish from the command line.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The ordered JSON type keeps insertion order, so command is printed before args. The path goes in
// without shell quoting: the program and its arguments are separate values here, and the JSON
// writer does the escaping that strings need.
std::string McpJSON(const std::string& path) {
  nlohmann::ordered_json server;
  server["command"] = path;
  server["args"] = nlohmann::ordered_json::array({"mcp"});
  nlohmann::ordered_json root;
  root["mcpServers"]["zorel"] = server;
  return root.dump(2);
}

// Asks Linux for the running program's own link. If that cannot be read, the bare name is
// returned, which leaves finding the program to the search path. If only the second step fails,
// the link's target is returned as it was read. The error_code overloads report such failures
// without throwing.
std::string RunningExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "zorel";
  std::filesystem::path real = std::filesystem::canonical(exe, ec);
  return ec ? exe.string() : real.string();
}

std::function<std::string()> SelfPath = RunningExecutable;

namespace {
// Text without a newline is returned whole, since find then gives npos.
std::string First(const std::string& s) { return s.substr(0, s.find('\n')); }
}  // namespace

std::vector<std::pair<std::string, std::string>> McpStatusRows(const std::optional<std::string>& server,
                                                                const std::string& socket,
                                                                const std::optional<HttpView>& http) {
  // Presence is tested before the value is looked at, so an absent server is never dereferenced.
  // The error "address in use\ndetails" gives "Stopped · address in use".
  std::string sv = !server ? "—"
                   : server->empty() ? Tr("运行中", "Running")
                                     : Tr("未运行", "Stopped") + " · " + First(*server);
  std::vector<std::pair<std::string, std::string>> rows = {{Tr("服务", "Server"), sv},
                                                           {Tr("套接字", "Socket"), socket.empty() ? "—" : socket}};
  // The HTTP row exists only when a state was passed in, so the result has two or three pairs.
  // Without an error its value is the address.
  if (http)
    rows.push_back({"HTTP", http->error.empty() ? http->url : Tr("未运行", "Stopped") + " · " + First(http->error)});
  return rows;
}

// Everything other than the two named outcomes reads as applied, an empty or unknown word
// included. The colour choice in ChangeList falls through the same way, so a new outcome needs
// both places changed.
std::string OutcomeWord(const std::string& outcome) {
  if (outcome == "denied") return Tr("被拒绝", "Denied");
  if (outcome == "failed") return Tr("失败", "Failed");
  return Tr("已应用", "Applied");
}

// ChangeList uses this line as the visible text, the accessible text and the tip, and also as part
// of the key that detects changes. Only the first line of an error takes part.
std::string ChangeLine(const mcp::agentChange& c) {
  std::string line = c.Client + " · " + c.What.String();
  if (!c.Error.empty()) line += " · " + First(c.Error);
  return line;
}

// The numbers are positions in the "ask", "allow", "deny" arrays and in the pick list's labels in
// McpRows; reordering one of them means reordering all.
int PolicyIndex(const std::string& policy) {
  if (policy == "allow") return 1;
  if (policy == "deny") return 2;
  return 0;
}

namespace {

// The copy button of a snippet: the text to the clipboard, then the toast.
Button* CopyBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                const std::string& text) {
  UI* u = &ui;
  std::string label = Tr("复制", "Copy");
  // The closure owns copies of the title and the text, so it stays valid after the arguments are
  // gone.
  auto copy = [u, title, text] {
    QApplication::clipboard()->setText(QS(text));
    StateOf(*u).toast(Tr("已复制", "Copied ") + title);
  };
  // The TV helper may return null, in which case an ordinary button is made and connected here.
  // Both routes get the same object name and the same copy action.
  Button* b = tvRowButton(ui, parent, p, key + "-copy", label, nullptr, copy);
  if (!b) {
    b = Btn(parent, p, label);
    b->setObjectName(QS(key + "-copy"));
    QObject::connect(b, &QAbstractButton::clicked, b, copy);
  }
  // Several snippets each have a copy button, so the title is added to tell them apart, as in
  // "Copy Claude Code".
  b->setAccessibleName(QS(label + " " + title));
  return b;
}

// The monospaced faces: "SF Mono, Menlo" as named; where neither is installed, the fixed-pitch
// face the toolkit picks for the hint stands in.
void MonoFaces(QFont& f) {
  f.setFamilies({"SF Mono", "Menlo"});
  f.setStyleHint(QFont::Monospace);
}

// The snippets' monospaced face: the settings window's small size, the TV's description size.
void SnippetFrame(QWidget* w, const Pal& p) {
  QFont f = MakeFont(p, {tvSized(11.5, tvOptScale.desc), 400});
  MonoFaces(f);
  w->setFont(f);
}

// A selectable block of text with its copy button.
Row Snippet(UI& ui, const std::string& key, std::string title, std::string note, std::string text) {
  UI* u = &ui;
  // The name is copied before title is moved into Opt in the next statement; the closure still
  // needs it for the accessible name and the copy button.
  std::string name = title;
  Row r = Opt(std::move(title), std::move(note), [u, key, name, text](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    bool tv = tvRowScope();
    if (tv) l->setSpacing(12);
    auto* frame = new Box(holder);
    frame->look.fill = Fixed(tv ? p.paper : p.card);
    frame->look.border = Fixed(p.hair);
    frame->look.radius = p.r(tv ? 10 : 7);
    auto* fl = frame->column(0, tv ? QMargins(14, 10, 14, 10) : QMargins(10, 7, 10, 7));
    auto* label = new QLabel(frame);
    label->setObjectName(QS(key + "-text"));
    // Plain text is set explicitly because QLabel otherwise guesses the format and could render
    // text that looks like markup instead of showing it as it is.
    label->setTextFormat(Qt::PlainText);
    label->setText(QS(text));
    // A remote only moves between controls: on the TV the text is no stop of its own.
    if (tv) label->setTextInteractionFlags(Qt::NoTextInteraction);
    else label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapping together with a minimum width of zero lets a long command or path shrink with the
    // window instead of forcing the row wider.
    label->setWordWrap(true);
    label->setMinimumWidth(0);
    label->setAccessibleName(QS(name));
    SnippetFrame(label, p);
    QPalette qp = label->palette();
    qp.setColor(QPalette::WindowText, Q(p.ink2));
    label->setPalette(qp);
    fl->addWidget(label);
    l->addWidget(frame, 1, Qt::AlignTop);
    // The button gets the same captured string the label shows, so what is copied matches what is
    // read, without the line breaks that wrapping adds on screen.
    l->addWidget(CopyBtn(*u, holder, p, key, name, text), 0, Qt::AlignTop);
    return holder;
  });
  r.wide = true;
  return r;
}

// The one-line command field: its whole text is selected whenever it gains the focus, and a
// click's release does not undo that.
class CmdLine : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  // Marks the button as down before the base class handles the press, so the delayed check from
  // focusInEvent can tell a click from keyboard focus.
  void mousePressEvent(QMouseEvent* e) override {
    pressed_ = true;
    QLineEdit::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The base class finishes the click first; selecting before that would let its own handling of
    // the release come after the selection. A release with nothing pending, such as a later click
    // in a field that already has the focus, leaves the user's cursor or selection alone.
    QLineEdit::mouseReleaseEvent(e);
    pressed_ = false;
    if (pending_) {
      pending_ = false;
      selectAll();
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    pending_ = false;
    // The zero timer puts the decision off until the events in progress are done, since a click
    // gives the field focus before the press arrives. If the button is down by then, selecting
    // waits for the release; with focus from the keyboard, or a click already over, it happens at
    // once. With this as its context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, this, [this] {
      if (pressed_) pending_ = true;
      else selectAll();
    });
  }
  void focusOutEvent(QFocusEvent* e) override {
    // Losing the focus before the release cancels the waiting selection, so a field that no longer
    // has the focus does not select itself.
    pending_ = false;
    QLineEdit::focusOutEvent(e);
  }

 private:
  bool pressed_ = false, pending_ = false;
};

}  // namespace

// The one-line counterpart of Snippet, for a command that should scroll sideways rather than wrap.
// It stands outside the unnamed namespace so that other sources can build the same row.
Row CmdSnippet(UI& ui, const std::string& key, std::string title, std::string note, std::string command) {
  UI* u = &ui;
  std::string name = title;
  Row r = Opt(std::move(title), std::move(note), [u, key, name, command](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* f = new CmdLine(holder);
    f->setObjectName(QS(key + "-line"));
    f->setAccessibleName(QS(name));
    f->setReadOnly(true);
    f->setText(QS(command));
    // setText leaves the cursor at the end, which would scroll a long command to its tail; moving
    // it to the start shows the beginning.
    f->setCursorPosition(0);
    f->setFrame(false);
    SnippetFrame(f, p);
    f->setTextMargins(10, 0, 10, 0);
    // On the TV the line stands on the paper inside its card, as high as the pill beside it.
    bool tv = tvRowScope();
    if (tv) l->setSpacing(12);
    theme::Color fill = tv ? p.paper : p.card;
    QPalette qp = f->palette();
    qp.setColor(QPalette::Base, Q(fill));
    qp.setColor(QPalette::Text, Q(p.ink2));
    f->setPalette(qp);
    f->setFixedHeight(tv ? 46 : 30);
    // On the TV the field takes no focus, so the remote goes straight to the copy button.
    if (tv) f->setFocusPolicy(Qt::NoFocus);
    auto* frame = new Box(holder);
    frame->look.border = Fixed(p.hair);
    frame->look.fill = Fixed(fill);
    frame->look.radius = p.r(tv ? 10 : 7);
    // The one-pixel margin keeps the field's own background from painting over the frame's border.
    frame->column(0, {1, 1, 1, 1})->addWidget(f);
    l->addWidget(frame, 1);
    l->addWidget(CopyBtn(*u, holder, p, key, name, command));
    return holder;
  });
  r.wide = true;
  return r;
}

namespace {

QWidget* StatusBlock(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* box = new Box(parent);
  box->setObjectName("mcp-status");
  box->look.border = Fixed(theme::kClear);
  auto* col = box->column(0, {0, 11, 0, 11});
  auto* inner = new QWidget(box);
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(0, 0, 0, 0);
  col->addWidget(inner);
  // Asked again on every snapshot; the lines are made again only when they changed.
  auto last = std::make_shared<std::optional<std::vector<std::pair<std::string, std::string>>>>();
  kit::Watch(inner, [u, inner, il, p, last] {
    // These two reads only subscribe the watch; their values are not used. What is shown comes
    // from the controller's functions and httpState, which are asked again whenever either signal
    // changes.
    StateOf(*u).outside.Get();
    u->snap.Get();
    // Signals read while asking and building are kept from becoming further triggers, so only the
    // two above run this again.
    kit::Untracked([&] {
      std::optional<std::string> server;
      std::string socket;
      // The controller and each function are checked separately. Without them the server stays
      // unset and the socket empty, and McpStatusRows shows both as dashes.
      if (u->app && u->app->agentServer) server = u->app->agentServer();
      if (u->app && u->app->agentSocket) socket = u->app->agentSocket();
      std::optional<HttpView> http;
      if (auto st = mcp::httpState()) http = HttpView{st->URL, st->Error};
      auto rows = McpStatusRows(server, socket, http);
      if (*last && **last == rows) return;
      *last = rows;
      // The old lines go before the new ones are added, as the layout would otherwise hold both. A
      // child created under a visible parent starts hidden, hence the show call.
      kit::ClearLayout(il);
      auto* kv = KV(inner, p, rows);
      il->addWidget(kv);
      kv->show();
    });
  });
  // The hair2 line that closes the status rows, as under each change below.
  TableRowRule(box, p);
  return box;
}

QWidget* ChangeList(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* box = new QWidget(parent);
  box->setObjectName("mcp-changes");
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  // The optional tells "nothing drawn yet" from "drawn with an empty log". An empty log gives an
  // empty key, so with a plain string the first pass would count as unchanged and the "None yet"
  // line would not be made.
  auto last = std::make_shared<std::optional<std::string>>();
  kit::Watch(box, [u, box, l, p, last] {
    StateOf(*u).outside.Get();
    u->snap.Get();
    kit::Untracked([&] {
      std::vector<mcp::agentChange> log;
      if (u->app && u->app->agentChanges) log = u->app->agentChanges();
      // The list is made again only when an entry came or changed.
      std::string key;
      // The key joins time, outcome and line, with control characters between fields and entries
      // so that neighbouring texts do not run together. The outcome is included because an entry
      // can keep its time and line while its result differs.
      for (const auto& c : log)
        key += std::to_string(c.At.time_since_epoch().count()) + "\x1f" + c.Outcome + "\x1f" + ChangeLine(c) + "\x1e";
      if (*last && **last == key) return;
      *last = key;
      kit::ClearLayout(l);
      if (log.empty()) {
        auto* none = MakeText(box, p, Tr("还没有", "None yet"), {12, 400}, Fixed(p.mute));
        none->setContentsMargins(8, 8, 8, 8);
        none->setAccessible(Tr("还没有", "None yet"));
        l->addWidget(none);
        none->show();
        return;
      }
      for (size_t i = 0; i < log.size(); ++i) {
        const mcp::agentChange& c = log[i];
        auto* row = new Box(box);
        row->setObjectName(QS("chg" + std::to_string(i)));
        row->look.fill = Fixed(theme::kClear);
        auto* rl = row->row(10, {0, 7, 0, 7});
        // The stored time is cast to the system clock's own duration because to_time_t takes no
        // other. Fractions of a second are lost, and QDateTime then formats the clock in local
        // time.
        auto at = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(c.At));
        std::string clock = QDateTime::fromSecsSinceEpoch(at).toString("HH:mm:ss").toStdString();
        // The clock in the monospaced face, so the times line up down the list; it and the
        // outcome keep their width in a narrow window, where only the line is cut.
        auto* t = MakeText(row, p, clock, {11.5, 400, true}, Fixed(p.mute));
        QFont clockFont = t->font();
        MonoFaces(clockFont);
        t->setFont(clockFont);
        t->setObjectName("chg-time");
        t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        t->setAccessible(clock);
        rl->addWidget(t);
        std::string word = OutcomeWord(c.Outcome);
        // Only a failed change in a console palette gets the tag; every other case is a coloured
        // word. Both carry the same object name, so a lookup by name finds either.
        if (c.Outcome == "failed" && p.console) {
          QWidget* tag = FailTag(row, p, word, 10.5);
          tag->setObjectName("chg-outcome");
          rl->addWidget(tag);
        } else {
          Color col = c.Outcome == "denied" ? p.warn : c.Outcome == "failed" ? p.signal : p.good;
          auto* o = MakeText(row, p, word, {11.5, 600}, Fixed(col));
          o->setObjectName("chg-outcome");
          o->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
          o->setAccessible(word);
          rl->addWidget(o);
        }
        std::string line = ChangeLine(c);
        auto* lt = MakeText(row, p, line, {12, 400}, Fixed(p.ink));
        lt->setObjectName("chg-line");
        // With no minimum width and the row's only stretch, this text gives way first when space
        // runs out; the tip still holds the full line.
        lt->setMinimumWidth(0);
        lt->setAccessible(line);
        kit::SetTip(lt, line);
        rl->addWidget(lt, 1);
        l->addWidget(row);
        auto* hair = new Box(box);
        hair->setFixedHeight(1);
        hair->look.fill = Fixed(p.hair2);
        l->addWidget(hair);
        row->show();
        hair->show();
      }
    });
  });
  return box;
}

}  // namespace

std::vector<Row> McpRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  rows.push_back(Note(Tr("让 Claude Code 等 agent 通过 MCP 读取并修改 Zorel 的配置",
                         "Let agents such as Claude Code read and change Zorel's configuration over MCP")));
  std::string title = Tr("agent 变更时", "When an agent makes a change");
  rows.push_back(Opt(title,
                     Tr("读取总是允许；修改时先问你、直接允许，或一律拒绝",
                        "Reading is always allowed; a change asks you first, goes through, or is refused"),
                     [u, title](QWidget* parent, const Pal& p) -> QWidget* {
                       auto* holder = new QWidget(parent);
                       static const char* values[] = {"ask", "allow", "deny"};
                       // The stored policy passes through PolicyIndex before it is shown, so an
                       // empty or unknown value appears as "ask" instead of leaving no segment
                       // chosen. Showing it does not write it back; only a choice goes through
                       // SetOpt.
                       auto* v = Mirror<std::string>(
                           holder, [u] { return std::string(values[PolicyIndex(u->shownSettings().MCPPolicy)]); },
                           [u](const std::string& val) {
                             SetOpt(*u, "mcppolicy", [val](settings::Settings& s) { s.MCPPolicy = val; });
                           });
                       auto* l = new QHBoxLayout(holder);
                       l->setContentsMargins(0, 0, 0, 0);
                       auto* seg = Segmented(holder, p, v,
                                             {{"ask", Tr("询问", "Ask")},
                                              {"allow", Tr("始终允许", "Always allow")},
                                              {"deny", Tr("不允许", "Don't allow")}});
                       seg->setAccessibleName(QS(title));
                       l->addWidget(seg);
                       return holder;
                     }));
  // The same choice where a row is a pick list (the TV's pill).
  rows.back().key = "mcppolicy";
  // Labels, the index from PolicyIndex and the values array share one order. Choosing index 1
  // stores "allow"; an index outside 0 to 2 is ignored before the array is read.
  rows.back().pick = std::make_shared<Row::Pick>(Row::Pick{
      {Tr("询问", "Ask"), Tr("始终允许", "Always allow"), Tr("不允许", "Don't allow")},
      [u] { return PolicyIndex(u->shownSettings().MCPPolicy); },
      [u](int i) {
        static const char* values[] = {"ask", "allow", "deny"};
        if (i < 0 || i > 2) return;
        std::string val = values[i];
        SetOpt(*u, "mcppolicy", [val](settings::Settings& s) { s.MCPPolicy = val; });
      }});
  rows.push_back(Heading(Tr("接入 agent", "Connect an agent")));
  // The path is asked once per build, so both snippets name the same program.
  std::string path = SelfPath();
  // Only the path is quoted, as it may hold spaces: "/opt/my app/zorel" gives -- '/opt/my
  // app/zorel' mcp. The part after the double dash is the command the client will start, with the
  // same mcp argument as in McpJSON.
  rows.push_back(Snippet(ui, "mcpClaude", "Claude Code", Tr("在终端运行这条命令", "Run this command in a terminal"),
                         "claude mcp add --scope user zorel -- " + ShellQuote(path) + " mcp"));
  rows.push_back(Snippet(ui, "mcpJSON", Tr("其他客户端", "Other clients"),
                         Tr("加到客户端的 MCP 配置里（stdio）；Zorel 没开时会自己打开",
                            "Add this to the client's MCP config (stdio); Zorel opens itself when it isn't running"),
                         McpJSON(path)));
  Row status;
  status.kind = Row::Block;
  status.control = [u](QWidget* parent, const Pal& p) { return StatusBlock(*u, p, parent); };
  rows.push_back(status);
  rows.push_back(Heading(Tr("最近的 agent 变更", "Recent agent changes")));
  Row changes;
  changes.kind = Row::Block;
  changes.control = [u](QWidget* parent, const Pal& p) { return ChangeList(*u, p, parent); };
  rows.push_back(changes);
  return rows;
}

}  // namespace zorel::ui::setwin
