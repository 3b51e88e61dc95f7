/*
 * Splits a Markdown changelog into per-version entries, picks which of them to show, and displays
 * them in a frameless window; it also words the settings row that reports and starts updates.
 * Entries from ParseChangelog and NextEntry meet in ShownEntries, then EntryView passes their
 * notes through LinkIssues, Qt's Markdown reader and StyleNotes. ShowChangelog stores its
 * arguments in a per-UI state whose values are part of the key the view is rebuilt by, so a call
 * made while the window is open changes what it lists. UpdateRowText, UpdateRowButtons and
 * UpdateRowKey read the same snapshot fields and have to agree on what the statuses mean.
 */
#include "ui/desktop/settings/changelog.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <map>

#include "app/startup.h"
#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/settings/places.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/window.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
// A non-object, a missing key and a value that is not a string all come back as "", so callers
// treat them like an empty value.
std::string Str(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return {};
  return j[key].get<std::string>();
}

// Without a newline, find returns npos and substr keeps the whole string; "timeout\nretry later"
// gives "timeout".
std::string FirstInChangelog(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

// Entries keep the order of the text. Text before the first accepted heading is dropped, and a "##
// " line that changelogHeading rejects still ends the entry before it, so the lines below it
// belong to no entry.
std::vector<ChangelogEntry> ParseChangelog(std::string_view text) {
  std::string all;
  all.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the '\r' of a "\r\n" pair goes; a lone '\r' stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    all += text[i];
  }
  std::vector<ChangelogEntry> out;
  std::optional<ChangelogEntry> open;
  std::string body;
  auto close = [&] {
    if (open) {
      open->Notes = Trim(body);
      out.push_back(std::move(*open));
    }
    // Moving out of *open leaves the optional engaged, so without this reset the next close()
    // would push the emptied entry again.
    open.reset();
    body.clear();
  };
  size_t pos = 0;
  // The bound is inclusive so that text ending in a newline, or empty text, is read as one last
  // empty line; the loop then leaves through the npos break.
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    std::string_view line(all.data() + pos, (nl == std::string::npos ? all.size() : nl) - pos);
    // The third character must be a blank, so a "### " subheading does not split an entry and
    // stays in its notes.
    if (line.size() >= 3 && line.substr(0, 3) == "## ") {
      close();
      if (auto h = app::changelogHeading(line)) open = ChangelogEntry{h->version, h->date, "", false};
    } else if (open) {
      body += line;
      body += '\n';
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  // No heading follows the last entry, so it is stored here.
  close();
  return out;
}

// Gives nothing when the notes are missing or only whitespace, even if a version is known. The
// entry it does give has Next set, which ShownEntries relies on.
std::optional<ChangelogEntry> NextEntry(const app::Snapshot& s) {
  std::string notes = Trim(Str(s.Update, "notes"));
  if (notes.empty()) return std::nullopt;
  ChangelogEntry e{Str(s.Update, "version"), "", notes, true};
  std::string date = Str(s.Update, "date");
  if (!date.empty()) {
    QDateTime t = QDateTime::fromString(QString::fromStdString(date), Qt::ISODate);
    // The date is shown as the local day: 2024-05-01T23:30:00Z becomes 2024-05-02 at UTC+8. A date
    // that does not parse leaves the field empty.
    if (t.isValid()) e.Date = t.toLocalTime().toString("yyyy-MM-dd").toStdString();
  }
  return e;
}

// The result is a leading part of the joined list, cut just after `from`. With found 1.3, parsed
// 1.2, 1.1, 1.0 and from 1.1, the match is at index 2, so n is 3 and 1.3, 1.2, 1.1 are shown while
// *all is 4. An empty or unknown `from` cuts nothing.
std::vector<ChangelogEntry> ShownEntries(const std::vector<ChangelogEntry>& parsed,
                                         const std::optional<ChangelogEntry>& found, const std::string& from, bool next,
                                         size_t* all) {
  std::vector<ChangelogEntry> list;
  bool known = false;
  if (found)
    for (const auto& e : parsed) known = known || e.Version == found->Version;
  // A version the changelog already lists is not added a second time; its parsed entry is used,
  // and that one does not have Next set.
  if (found && !known) list.push_back(*found);
  list.insert(list.end(), parsed.begin(), parsed.end());
  // Counted before the cut, so that the caller can tell from size() < *all that entries were left
  // out.
  if (all) *all = list.size();
  size_t n = list.size();
  for (size_t i = 0; i < list.size(); ++i)
    if (!from.empty() && list[i].Version == from) {
      n = i + 1;
      break;
    }
  // list[0].Next holds when the found entry was put in front. If the changelog already had that
  // version, `next` has no effect and the cut by `from` stands.
  if (next && found && !list.empty() && list[0].Next) n = 1;
  list.resize(n);
  return list;
}

// Takes "GH-12" in any letter case, "#12" and "owner/name#12". The last form is linked when its
// path is this repository's own, and other repositories' references stay text.
std::optional<std::string> IssueLink(std::string_view ref, std::string_view repo) {
  // A build that names no repository has no issues to link to: the reference stays text.
  if (repo.empty()) return std::nullopt;
  std::string_view path, num;
  if (ref.size() > 3 && (ref.substr(0, 3) == "GH-" || ref.substr(0, 3) == "gh-" || ref.substr(0, 3) == "Gh-" ||
                         ref.substr(0, 3) == "gH-")) {
    num = ref.substr(3);
  } else {
    size_t hash = ref.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    path = ref.substr(0, hash);
    num = ref.substr(hash + 1);
  }
  // Nine digits at most keep the number within a 32-bit int: 999999999 is below 2147483647, so
  // neither the sum nor the cast below can overflow.
  if (num.empty() || num.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : num) {
    if (!Digit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // "#0" is refused, while leading zeros just vanish: "#007" links to issue 7.
  if (n <= 0) return std::nullopt;
  if (!path.empty()) {
    std::string own(repo);
    size_t host = own.find("://");
    // Skips the scheme and the host, leaving the "owner/name" part to compare with the reference's
    // path.
    if (host != std::string::npos) own = own.substr(own.find('/', host + 3) + 1);
    if (QString::fromUtf8(path.data(), static_cast<int>(path.size())).compare(QString::fromStdString(own),
                                                                             Qt::CaseInsensitive) != 0)
      return std::nullopt;
  }
  return Sprintf("%s/issues/%d", std::string(repo), static_cast<int>(n));
}

namespace {

// Marks the bytes of the notes that Markdown shows as code: fenced blocks (``` or ~~~, up to
// three blanks in, to a closing fence of the same mark at least as long) and code spans (a run
// of backticks to the next run of the same length). A reference there is text, not a link.
std::vector<bool> ChangelogCodeMask(const std::string& notes) {
  // One flag per byte of the notes, so LinkIssues can use the same index for both.
  std::vector<bool> code(notes.size(), false);
  size_t at = 0;
  char fence = 0;
  size_t fenceLen = 0;
  // The fence mark a line opens or closes with: its character and length (0 when none).
  auto fenceOf = [&](size_t start, size_t end, char& mark) -> size_t {
    size_t k = start;
    while (k < end && k - start < 3 && notes[k] == ' ') ++k;
    if (k >= end || (notes[k] != '`' && notes[k] != '~')) return 0;
    mark = notes[k];
    size_t n = 0;
    while (k + n < end && notes[k + n] == mark) ++n;
    // One or two marks are not a fence; backticks that few are left for the code span scan.
    if (n < 3) return 0;
    // An opening backtick fence's info text holds no backtick.
    if (mark == '`' && notes.find('`', k + n) < end) return 0;
    return n;
  };
  size_t textFrom = 0;  // where the text outside fences began
  // Works on a whole stretch between fences, so a span may cross a line break. In "`` a ` b ``"
  // the opening run is 2 long, the single backtick is passed over, and everything from the first
  // backtick to the last is marked, the backticks included.
  auto spans = [&](size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
      if (notes[i] != '`') {
        ++i;
        continue;
      }
      size_t run = 0;
      while (i + run < to && notes[i + run] == '`') ++run;
      // The closing run of the same length.
      size_t k = i + run, close = std::string::npos;
      while (k < to) {
        if (notes[k] != '`') {
          ++k;
          continue;
        }
        size_t r = 0;
        while (k + r < to && notes[k + r] == '`') ++r;
        if (r == run) {
          close = k;
          break;
        }
        // The whole run is stepped over, so that part of a longer run is not taken for a closer.
        k += r;
      }
      if (close == std::string::npos) {
        i += run;  // no closer: the backticks are plain text
        continue;
      }
      for (size_t m = i; m < close + run; ++m) code[m] = true;
      i = close + run;
    }
  };
  while (at < notes.size()) {
    size_t end = notes.find('\n', at);
    if (end == std::string::npos) end = notes.size();
    char mark = 0;
    size_t n = fenceOf(at, end, mark);
    if (fence) {
      // A fence opened with four backticks is not closed by three, nor by tildes, nor by a line
      // with text after the mark. fenceLen is at least 3, so when n is 0 the first test fails and
      // `mark` is not searched for.
      bool closes = n >= fenceLen && mark == fence && notes.find_first_not_of(" \t\r", notes.find(mark, at) + n) >= end;
      for (size_t m = at; m < end; ++m) code[m] = true;
      if (closes) {
        fence = 0;
        // Text outside the fence starts again after the closing line, so the next scan for spans
        // leaves the block alone.
        textFrom = end;
      }
    } else if (n) {
      // The text before the fence is scanned up to this line and no further, since a code span
      // must not pair a backtick outside the block with one inside it.
      spans(textFrom, at);
      fence = mark;
      fenceLen = n;
      for (size_t m = at; m < end; ++m) code[m] = true;
    }
    at = end + 1;
  }
  // A fence that is never closed runs to the end: its lines are already marked, and the text
  // before it was scanned when it opened.
  if (!fence) spans(textFrom, notes.size());
  return code;
}

}  // namespace

// Rewrites the Markdown source, not the finished document, so that the reader turns the results
// into ordinary links: "(#12)" becomes "([#12](...))". With an empty repo the notes come back
// unchanged.
std::string LinkIssues(const std::string& notes, std::string_view repo) {
  // The cast matters: isalnum is undefined for negative values, which the bytes of UTF-8 text have
  // where char is signed.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; };
  const std::vector<bool> code = ChangelogCodeMask(notes);
  std::string out;
  size_t i = 0;
  while (i < notes.size()) {
    if (code[i]) {
      out += notes[i++];
      continue;
    }
    // A reference starts at a word's start: "#12", "owner/name#12" or "GH-12".
    bool atStart = i == 0 || !(word(notes[i - 1]) || notes[i - 1] == '/' || notes[i - 1] == '[' || notes[i - 1] == '#');
    // A '[' before the reference means it is most likely link text already, and wrapping it again
    // would nest links.
    if (atStart) {
      // j ends the name part and `end` the digits after '#'. For "#12", j stays at i and end is i
      // + 3; for "GH-12" there is no '#', so the word itself is the reference.
      size_t j = i;
      while (j < notes.size() && (word(notes[j]) || notes[j] == '/')) ++j;
      size_t end = j;
      if (j < notes.size() && notes[j] == '#') {
        end = j + 1;
        while (end < notes.size() && Digit(notes[end])) ++end;
      }
      std::string ref = notes.substr(i, end - i);
      // What follows must not continue the word: "#12a" stays text.
      if (end > i && (end == notes.size() || !word(notes[end]))) {
        if (auto link = IssueLink(ref, repo)) {
          out += "[" + ref + "](" + *link + ")";
          i = end;
          continue;
        }
      }
      // A word that is no link is copied whole. For "other/repo#5" this leaves i at '#', which is
      // no start because a word character comes before it, so "#5" is not linked to this
      // repository by mistake.
      if (j > i) {
        out += notes.substr(i, j - i);
        i = j;
        continue;
      }
    }
    out += notes[i++];
  }
  return out;
}

// The order of the tests decides: a copy that cannot update says so whatever its status, and an
// empty status means there is no update under way to report.
std::string UpdateRowText(const app::Snapshot& s) {
  const Json& info = s.UpdateInfo;
  bool can = info.is_object() && info.contains("can") && info["can"].is_boolean() && info["can"].get<bool>();
  auto flag = [&](const char* k) { return info.is_object() && info.contains(k) && info[k].is_boolean() && info[k].get<bool>(); };
  if (!can)
    return Tr("这个版本不能自己升级：开发版，或由系统的包管理器负责更新",
              "This copy cannot update itself: it is a development build, or its package manager updates it");
  std::string status = Str(s.Update, "status"), version = Str(s.Update, "version");
  int percent = s.Update.is_object() && s.Update.contains("percent") && s.Update["percent"].is_number()
                    ? s.Update["percent"].get<int>()
                    : 0;
  const std::string d1 = Tr("在后台下载并装好，期间网络不受影响；装好后再决定什么时候重启",
                            "Downloads and installs in the background without touching the network; you choose when to restart");
  const std::string d2 = Tr("重启时网络会中断几秒；不重启的话，下次打开 Zorel 时生效",
                            "The network drops for a few seconds while Zorel restarts; otherwise the update takes effect the next time Zorel opens");
  if (status.empty()) {
    if (flag("checking")) return Tr("正在检查…", "Checking…");
    if (flag("latest")) return Sprintf(i18n::T("已是最新版本 %s", "%s is the latest version"), s.Version);
    return Sprintf(i18n::T("当前版本 %s", "Version %s"), s.Version);
  }
  if (status == "available") return Sprintf(i18n::T("新版本 %s", "Version %s"), version) + "，" + d1;
  if (status == "ready")
    return Sprintf(i18n::T("新版本 %s 已装好，重启后生效。", "Version %s is installed and takes effect after a restart. "),
                   version) +
           d2;
  if (status == "downloading" && percent < 100) return Sprintf(i18n::T("下载 %d%%", "Downloading %d%%"), percent);
  if (status == "failed") return Tr("升级失败", "Update failed") + "：" + FirstInChangelog(Str(s.Update, "error"));
  if (status == "restarting") return Tr("正在重启…", "Restarting…");
  // Reached by a download at 100 percent as well as by any status not named above.
  return Tr("正在安装…", "Installing…");
}

// Follows the same order of tests as UpdateRowText, so text and buttons match. An empty list is a
// valid answer, for example while restarting or once a download has reached 100 percent.
std::vector<UpdateButton> UpdateRowButtons(const app::Snapshot& s) {
  const Json& info = s.UpdateInfo;
  bool can = info.is_object() && info.contains("can") && info["can"].is_boolean() && info["can"].get<bool>();
  std::string status = Str(s.Update, "status"), version = Str(s.Update, "version");
  int percent = s.Update.is_object() && s.Update.contains("percent") && s.Update["percent"].is_number()
                    ? s.Update["percent"].get<int>()
                    : 0;
  // The update's own notes are offered only when there are some to read; otherwise the button
  // opens the whole changelog.
  UpdateButton notes = !status.empty() && !Trim(Str(s.Update, "notes")).empty()
                           ? UpdateButton{"update-notes", Sprintf(i18n::T("%s 更新内容", "What's new in %s"), version)}
                           : UpdateButton{"changelog", Tr("更新内容", "What's new")};
  if (!can) return {notes};
  if (status.empty()) return {notes, {"update-check", Tr("检查更新", "Check for updates")}};
  if (status == "available") return {notes, {"update-start", Tr("升级", "Update")}};
  if (status == "ready") return {notes, {"update-restart", Tr("立即重启", "Restart now")}};
  // "update-bar" is no button: UpdateRow draws the progress bar for that key and passes over the
  // empty label.
  if (status == "downloading" && percent < 100) return {{"update-bar", ""}, {"update-cancel", Tr("取消", "Cancel")}};
  // A retry sends the same key as the first start.
  if (status == "failed") return {notes, {"update-start", Tr("重试", "Retry")}};
  return {};
}

// Holds what the row's widgets depend on, so they are rebuilt when it changes. An update that can
// run, is not being checked for and stands at 42 percent gives "10|downloading|1.3|42|...";
// outside a running download the percent is fixed at -1. "latest" is left out because it changes
// only the text, which UpdateRow reads separately.
std::string UpdateRowKey(const app::Snapshot& s) {
  const Json& info = s.UpdateInfo;
  std::string status = Str(s.Update, "status");
  int percent = s.Update.is_object() && s.Update.contains("percent") && s.Update["percent"].is_number()
                    ? s.Update["percent"].get<int>()
                    : 0;
  bool can = info.is_object() && info.contains("can") && info["can"].is_boolean() && info["can"].get<bool>();
  bool checking = info.is_object() && info.contains("checking") && info["checking"].is_boolean() && info["checking"].get<bool>();
  // The notes as the row reads them (trimmed): whitespace alone is no notes, and notes of the
  // same length but other words are other notes.
  return std::to_string(can) + std::to_string(checking) + "|" + status + "|" + Str(s.Update, "version") + "|" +
         std::to_string(status == "downloading" && percent < 100 ? percent : -1) + "|" + std::string(i18n::Lang()) +
         "|" + Trim(Str(s.Update, "notes"));
}

// ---- the window ----

namespace {

struct ClogState {
  kit::Signal<std::string> from;
  kit::Signal<bool> next{false};
  // Becomes null by itself when the window is deleted on closing, which is how ShowChangelog knows
  // to make a new one.
  QPointer<QWidget> win;
};

// One per UI, dropped once its UI has ended (a window holds its UI, so none is open then); a
// new UI made where an ended one lay starts afresh.
struct ClogSlot {
  std::weak_ptr<const UI> owner;
  std::unique_ptr<ClogState> state;
};

std::map<const UI*, ClogSlot>& ClogSlots() {
  static std::map<const UI*, ClogSlot> all;
  return all;
}

// The slot at `keep` is spared even if its owner has ended, since Clog checks and renews that one
// itself; nullptr spares none.
void DropEndedClogs(const UI* keep) {
  auto& all = ClogSlots();
  for (auto it = all.begin(); it != all.end();)
    it = it->first != keep && it->second.owner.expired() ? all.erase(it) : std::next(it);
}

ClogState& Clog(UI& ui) {
  DropEndedClogs(&ui);
  std::weak_ptr<const UI> self = ui.weak_from_this();
  ClogSlot& s = ClogSlots()[&ui];
  // Neither owner ordering before the other means both share one control block. This also works
  // for an expired owner, so a new UI at a reused address is told apart from the old one.
  bool same = !s.owner.owner_before(self) && !self.owner_before(s.owner);
  if (!s.state || !same) {
    s.state = std::make_unique<ClogState>();
    s.owner = self;
  }
  return *s.state;
}

// Release notes come from outside: Markdown without raw HTML, no image or file is loaded,
// and only web links open (in the browser, through the controller).
class Notes : public QTextBrowser {
 public:
  Notes(QWidget* parent, UI* ui) : QTextBrowser(parent), ui_(ui) {
    // Clicks then only raise anchorClicked and the document never navigates away; the handler
    // below decides what opens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      QString scheme = url.scheme().toLower();
      if ((scheme != "http" && scheme != "https") || !ui_->app || !ui_->app->openURL) return;
      std::string link = url.toString().toStdString();
      // Function and link are captured by value, so the action depends on neither this widget nor
      // the QUrl.
      auto open = ui_->app->openURL;
      ui_->doAction([open, link] { return open(link); });
    });
  }
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
  // Makes the widget as tall as its text at the current width, plus 4 pixels. It has no scroll
  // bars of its own, so a stale height would cut text off; the window's scroll area does the
  // scrolling.
  void fit() {
    document()->setTextWidth(viewport()->width());
    setFixedHeight(static_cast<int>(document()->size().height()) + 4);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    // The base class goes first so that the viewport has its new width before fit() wraps the text
    // to it.
    QTextBrowser::resizeEvent(e);
    fit();
  }

 private:
  UI* ui_;
};

// The release notes' look, set on the document the Markdown reader made: lines at 1.5, 0.9 em
// between blocks and 0.7 em between list items; ### headings at the body size, 650, in ink,
// 1.1 em above and 0.3 em below; bold in ink, inline code in ink2 on hair2, quoted and struck
// text muted, links in the accent line at 500.
void StyleNotes(QTextDocument* doc, const Pal& p, const QFont& body) {
  double em = controls::FontPx(body);
  auto h3 = [](const QTextBlock& b) { return b.blockFormat().headingLevel() == 3; };
  // Any one of the three marks is enough, so a code block without a fence mark or a language is
  // still recognised.
  auto codeBlock = [](const QTextBlock& b) {
    QTextBlockFormat f = b.blockFormat();
    return f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage) ||
           f.nonBreakableLines();
  };
  QTextCursor c(doc);
  // Groups all the format changes into one edit of the document; it must be matched by the
  // endEditBlock after the loop.
  c.beginEditBlock();
  QTextBlock prev;
  for (QTextBlock b = doc->begin(); b.isValid(); prev = b, b = b.next()) {
    QTextBlockFormat bf = b.blockFormat();
    // The whole gap is put above a block and none below, so gaps never add up, and the first block
    // has none. With a 13 px body an ordinary gap is 11.7 px and one between list items 9.1 px.
    double above = 0;
    if (prev.isValid()) {
      // Tested first, so a heading directly below another heading still gets the wide gap.
      if (h3(b)) above = 1.1;
      else if (h3(prev)) above = 0.3;
      else if (b.textList() && prev.textList()) above = 0.7;
      else above = 0.9;
    }
    bf.setTopMargin(above * em);
    bf.setBottomMargin(0);
    // 1.5 times the text's size, as the window's other texts count it (a proportional height
    // would multiply the face's own line spacing); taller glyphs still get their room.
    bf.setLineHeight(std::round(1.5 * em), QTextBlockFormat::MinimumHeight);
    c.setPosition(b.position());
    c.setBlockFormat(bf);
    bool heading = h3(b), code = codeBlock(b);
    bool quoted = bf.intProperty(QTextFormat::BlockQuoteLevel) > 0;
    auto look = [&](QTextCharFormat f) {
      if (heading) {
        // The reader's size adjustment and point size have to go, or they would compete with the
        // pixel size set next.
        f.clearProperty(QTextFormat::FontSizeAdjustment);
        f.clearProperty(QTextFormat::FontPointSize);
        f.setProperty(QTextFormat::FontPixelSize, static_cast<int>(std::lround(em)));
        f.setFontWeight(650);
        f.setForeground(Q(p.ink));
      }
      // Returns early so that a link keeps its colour and weight inside headings, bold, quoted or
      // struck text.
      if (f.isAnchor()) {
        f.setForeground(Q(p.accentLine));
        f.setFontWeight(500);
        return f;
      }
      if (!heading && f.fontWeight() >= QFont::Bold) f.setForeground(Q(p.ink));
      // Fixed pitch outside a code block means inline code; code blocks are left without this
      // background.
      if (!code && f.fontFixedPitch()) {
        f.clearProperty(QTextFormat::FontPointSize);
        f.setProperty(QTextFormat::FontPixelSize, static_cast<int>(std::lround(em)));
        f.setForeground(Q(p.ink2));
        f.setBackground(Q(p.hair2));
      }
      // Comes last so that muted wins over the ink of bold text and the ink2 of inline code.
      if (!heading && (quoted || f.fontStrikeOut())) f.setForeground(Q(p.mute));
      return f;
    };
    // A block's own character format is separate from that of its fragments, so the loop below
    // would not reach it.
    if (heading) c.setBlockCharFormat(look(b.charFormat()));
    // The fragments first: a new format may merge neighbours and move the iterator's ground.
    struct Span {
      int at, length;
      QTextCharFormat format;
    };
    std::vector<Span> spans;
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (QTextFragment frag = it.fragment(); frag.isValid())
        spans.push_back({frag.position(), frag.length(), look(frag.charFormat())});
    for (const Span& sp : spans) {
      c.setPosition(sp.at);
      c.setPosition(sp.at + sp.length, QTextCursor::KeepAnchor);
      // This replaces the format outright, so look() starts from the fragment's own one; a blank
      // format would lose the link target.
      c.setCharFormat(sp.format);
    }
  }
  c.endEditBlock();
}

QWidget* ReleaseTag(QWidget* parent, const Pal& p, const std::string& text, bool accent) {
  auto* b = new Box(parent);
  b->look.fill = Fixed(accent ? p.accent : p.hair2);
  b->look.radius = 999 * p.round;
  auto* l = b->row(0, {8, 2, 8, 2});
  auto* t = MakeText(b, p, text, {11, 650}, Fixed(accent ? p.onAccent : p.ink2));
  t->setAccessible(text);
  l->addWidget(t);
  return b;
}

// The tags are independent of one another, so one version can carry several, and a plain older
// version has none.
QWidget* EntryView(UI& ui, const Pal& p, QWidget* parent, const ChangelogEntry& e, const app::Snapshot& s) {
  auto* col = new QWidget(parent);
  col->setObjectName(QS(e.Version));
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* v = MakeText(col, p, e.Version, {18, 700, false, 0, true}, Fixed(p.ink));
  v->setAccessible(e.Version);
  kit::SetRole(v, QAccessible::Heading);
  head->addWidget(v);
  std::string from = Str(s.UpdateInfo, "from");
  if (e.Version == s.Version) head->addWidget(ReleaseTag(col, p, Tr("当前版本", "Current"), true));
  if (!from.empty() && e.Version == from) head->addWidget(ReleaseTag(col, p, Tr("升级前版本", "Before the update"), false));
  if (e.Next)
    head->addWidget(ReleaseTag(col, p,
                        Str(s.Update, "status") == "ready" ? Tr("已装好，待重启", "Installed, restart to finish")
                                                           : Tr("新版本", "New version"),
                        false));
  head->addStretch(1);
  auto* d = MakeText(col, p, e.Date, {12, 400, true}, Fixed(p.mute));
  d->setAccessible(e.Date);
  head->addWidget(d);
  l->addLayout(head);
  auto* notes = new Notes(col, &ui);
  notes->setObjectName("notes");
  QFont f = MakeFont(p, {13, 400});
  // The same font goes to StyleNotes, whose margins and pixel sizes are computed from it; the two
  // must stay equal.
  notes->document()->setDefaultFont(f);
  notes->document()->setDefaultStyleSheet("");
  QPalette qp = notes->palette();
  qp.setColor(QPalette::Text, Q(p.ink2));
  // Lets the paper behind the notes show through.
  qp.setColor(QPalette::Base, Qt::transparent);
  qp.setColor(QPalette::Link, Q(p.accentLine));
  notes->setPalette(qp);
  notes->document()->setMarkdown(QS(LinkIssues(e.Notes, RepoURL())),
                                 QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));
  // Must follow setMarkdown, which replaces the document's content and with it any formats set
  // before.
  StyleNotes(notes->document(), p, f);
  notes->setAccessibleName(QS(e.Version));
  l->addWidget(notes);
  return col;
}

class DragHead : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The window is frameless, so the head stands in for a title bar and hands the drag to the
    // window system. windowHandle() is null until the native window exists.
    if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }
};

QWidget* View(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* root = new Box(parent);
  root->setObjectName("changelog");
  root->look.fill = Fixed(p.paper);
  auto* col = root->column(0);
  // Names the values the list is built from; anything new that the builder below reads from the
  // state or the snapshot should be added here too, or the list will not follow it.
  auto key = std::function<std::string()>([u] {
    ClogState& c = Clog(*u);
    const app::Snapshot& s = *u->snap.Get();
    return c.from.Get() + "|" + std::to_string(c.next.Get()) + "|" + s.Version + "|" + Str(s.UpdateInfo, "from") + "|" +
           Str(s.Update, "version") + "|" + Str(s.Update, "status") + "|" + std::to_string(Str(s.Update, "notes").size()) +
           "|" + Str(s.Update, "date");
  });
  col->addWidget(kit::Rebuild<std::string>(root, key, [u, p](QWidget* region) -> QWidget* {
    ClogState& c = Clog(*u);
    auto snap = u->snap.Peek();
    size_t all = 0;
    std::vector<ChangelogEntry> shown =
        ShownEntries(ParseChangelog(ChangelogText()), NextEntry(*snap), c.from.Peek(), c.next.Peek(), &all);
    auto* body = new QWidget(region);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    auto* head = new DragHead(body);
    head->setObjectName("changelog-head");
    head->setFixedHeight(50);
    auto* hl = new QHBoxLayout(head);
    // The left padding leaves room for the window's button; the title bar has no inset on the
    // right.
    hl->setContentsMargins(92, 0, 26, 0);
    hl->setSpacing(12);
    auto* title = MakeText(head, p, Tr("更新内容", "What's new"), {18, 700, false, 0, true}, Fixed(p.ink));
    title->setAccessible(Tr("更新内容", "What's new"));
    kit::SetRole(title, QAccessible::Heading);
    hl->addWidget(title, 1);
    // Offered when entries were left out. Clearing both `from` and `next` removes both cuts, after
    // which the button has no reason to appear.
    if (shown.size() < all) {
      auto* b = new Button(head);
      b->setObjectName("all");
      b->setAccessibleName(QS(Tr("查看全部版本", "All versions")));
      auto* t = MakeText(b, p, Tr("查看全部版本", "All versions"), {12.5, 600, false, 0, false, true}, Fixed(p.ink));
      b->row(0, {4, 4, 4, 4})->addWidget(t);
      b->setCursor(Qt::PointingHandCursor);
      QObject::connect(b, &QAbstractButton::clicked, b, [u] {
        // Posted rather than done inside the click handler, because the rebuild it leads to
        // replaces the region this button sits in.
        kit::Post([u] {
          Clog(*u).from.Set("");
          Clog(*u).next.Set(false);
        });
      });
      hl->addWidget(b);
    }
    // The window's own button, where a hidden title bar has its buttons: its mark at 18, 18.
    auto* close = IconBtn(head, p, "×", Tr("关闭", "Close"), 16);
    close->setObjectName("changelog-close");
    // Placed by hand and not added to the head's layout, whose content starts at 92 px.
    close->move(kWindowButtonAt);
    QObject::connect(close, &QAbstractButton::clicked, close, [close] { close->window()->close(); });
    bl->addWidget(head);
    auto* sa = new QScrollArea(body);
    sa->setObjectName("list");
    sa->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so resizing the window reaches the Notes widgets and
    // makes them fit their heights again.
    sa->setWidgetResizable(true);
    sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sa->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    auto* il = new QVBoxLayout(inner);
    il->setContentsMargins(26, 6, 26, 24);
    il->setSpacing(24);
    for (const ChangelogEntry& e : shown) il->addWidget(EntryView(*u, p, inner, e, *snap));
    // Keeps a short list at the top instead of spreading the entries over the height.
    il->addStretch(1);
    sa->setWidget(inner);
    bl->addWidget(sa, 1);
    return body;
  }));
  return root;
}

class ClogWin : public QWidget {
 public:
  explicit ClogWin(std::shared_ptr<UI> ui) : ui_(std::move(ui)) {
    setWindowFlag(Qt::Window);
    setWindowFlag(Qt::FramelessWindowHint);
    // Closing deletes the window, which clears the QPointer in its ClogState and gives up its hold
    // on the UI.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("changelog-window");
    setWindowTitle(QS(Tr("更新内容", "What's new")));
    resize(560, 620);
    setMinimumSize(420, 360);
    RememberWindowPlace(*ui_, this, "changelog");
  }

 protected:
  // The main window's Escape registrations (UI::escAway) answer keys of the main window only,
  // so this window of its own keeps their rule here: an Escape the key repeat sends (one still
  // held from the window that was in front) is ignored, and only a fresh press closes it.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
      if (!e->isAutoRepeat()) close();
      return;
    }
    // On macOS Qt reports the Command key as ControlModifier, so this is Cmd+W there.
    if (e->key() == Qt::Key_W && e->modifiers() == Qt::ControlModifier) {
      close();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  // Keeps the UI alive while the window is open; the view's handlers hold plain UI pointers and
  // rely on it.
  std::shared_ptr<UI> ui_;
};

}  // namespace

// Null when no window is open; asking also creates the UI's state if it has none yet.
QWidget* ChangelogWindow(UI& ui) { return Clog(ui).win.data(); }

size_t ChangelogStates() {
  DropEndedClogs(nullptr);
  return ClogSlots().size();
}

void ShowChangelog(UI& ui, const std::string& from, bool next) {
  ClogState& c = Clog(ui);
  // Set before anything else, so a window that is already open switches to the new range as well,
  // and the values are kept even when no window is made.
  c.from.Set(from);
  c.next.Set(next);
  if (!ui.app) return;
  if (c.win) {
    // Also brings back a minimised window, which raise() alone would not do.
    c.win->showNormal();
    c.win->raise();
    c.win->activateWindow();
    return;
  }
  // Needs a UI owned by a shared_ptr; shared_from_this throws otherwise.
  auto* win = new ClogWin(ui.shared_from_this());
  c.win = win;
  auto* lay = new QVBoxLayout(win);
  lay->setContentsMargins(0, 0, 0, 0);
  UI* u = &ui;
  kit::Build(win, [&] {
    // Two rebuilds are nested: this one answers to the look and renews palette and view together,
    // while the one inside View answers to the content and keeps the palette it was given.
    lay->addWidget(kit::Rebuild<std::string>(win, [u] { return LookKey(*u); }, [u, win](QWidget* region) {
      Pal p = LookPal(*u, win);
      QPalette qp = win->palette();
      // The window's own background is the built-in paper of the light or the dark, whatever
      // the skin; the view's root lays the skin's paper over it.
      qp.setColor(QPalette::Window, u->dark.Peek() ? QColor(0x17, 0x16, 0x15) : QColor(0xf6, 0xf4, 0xef));
      qp.setColor(QPalette::Base, Q(p.card));
      qp.setColor(QPalette::Button, Q(p.paper2));
      qp.setColor(QPalette::Text, Q(p.ink));
      qp.setColor(QPalette::WindowText, Q(p.ink));
      qp.setColor(QPalette::Mid, Q(p.hair));
      qp.setColor(QPalette::Dark, Q(p.hair));
      qp.setColor(QPalette::Light, Q(p.hair2));
      win->setPalette(qp);
      return View(*u, p, region);
    }));
  });
  win->show();
  win->raise();
  win->activateWindow();
  // Drawn once more when the window manager has placed it.
  QTimer::singleShot(100, win, [win] { win->update(); });
}

}  // namespace zorel::ui::setwin

namespace zorel::ui::setwin {

Row UpdateRow(UI& ui) {
  UI* u = &ui;
  Row r = Opt(Tr("软件更新", "Software update"), "", [u](QWidget* parent, const Pal& p) -> QWidget* {
    // Buttons are rebuilt on a new key only, so a change that affects just the text leaves them in
    // place.
    return kit::Rebuild<std::string>(parent, [u] { return UpdateRowKey(*u->snap.Get()); }, [u, p](QWidget* region) -> QWidget* {
      auto snap = u->snap.Peek();
      auto* holder = new QWidget(region);
      auto* l = new QHBoxLayout(holder);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(8);
      int percent = snap->Update.is_object() && snap->Update.contains("percent") && snap->Update["percent"].is_number()
                        ? snap->Update["percent"].get<int>()
                        : 0;
      for (const UpdateButton& b : UpdateRowButtons(*snap)) {
        if (b.key == "update-bar") {
          l->addWidget(updateBar(holder, p, percent), 0, Qt::AlignVCenter);
          continue;
        }
        // The check button alone has a busy state, read from the snapshot's "checking" flag
        // through a function instead of being fixed when the button is made.
        Button* btn = b.key == "update-check"
                          ? BusyButton(holder, p, b.label, b.label, 0,
                                       [u] {
                                         const Json& i = u->snap.Get()->UpdateInfo;
                                         return i.is_object() && i.contains("checking") && i["checking"].is_boolean() &&
                                                i["checking"].get<bool>();
                                       },
                                       28, true)
                          : Btn(holder, p, b.label);
        btn->setObjectName(QS(b.key));
        btn->setAccessibleName(QS(b.label));
        // `b` refers into a list that ends with the loop, so the click handler needs its own copy
        // of the key.
        std::string key = b.key;
        QObject::connect(btn, &QAbstractButton::clicked, btn, [u, key] {
          // The two notes keys open the window, on the coming version alone or on the full list;
          // the remaining keys go to the app's update function as they are.
          if (key == "update-notes") return ShowChangelog(*u, "", true);
          if (key == "changelog") return ShowChangelog(*u, "", false);
          if (!u->app || !u->app->update) return;
          auto f = u->app->update;
          // Each click its own call, none waiting for another's answer.
          u->call<Status>(
              "", [f, key](const Context&) { return f(key); },
              [u](Status st) {
                // Only a failure is reported here, as a toast.
                if (!st) ToastWhereSeen(*u, st.error().message());
              });
        });
        l->addWidget(btn);
      }
      return holder;
    });
  });
  // The text is read from the snapshot apart from the buttons, so it can change without a new
  // UpdateRowKey.
  r.live = [u] { return UpdateRowText(*u->snap.Get()); };
  // The TV draws its own update row in this row's place.
  r.key = "updaterow";
  return r;
}

}  // namespace zorel::ui::setwin
