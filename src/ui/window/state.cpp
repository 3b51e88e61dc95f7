// The overall state: the state items, the state pill in the title bar and the state list
// that opens under it, with each issue's words and buttons.
#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/notes_opener.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;
using theme::Color;

namespace {

// The text (zh, en) in the current language with its printf directives filled from the
// arguments; the compiler checks both texts against them (the catalogue's rows keep the
// directives of their Chinese text).
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] std::string Fill(const char* zh, const char* en, ...);
// The copy into a string gives vsnprintf a terminated format. The result holds at most 511 bytes
// and anything longer is cut there, so the values filled in should be short, such as a version or
// a percentage.
std::string Fill(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}

// A missing record, or one whose status is not a string, gives nullopt, which the pill takes as no
// update. Without a numeric percent the record keeps its default.
std::optional<UpdateRec> UpdateOf(const app::Snapshot& s) {
  const Json& u = s.Update;
  if (!u.is_object() || !u.contains("status") || !u["status"].is_string()) return std::nullopt;
  UpdateRec r;
  r.status = u["status"].get<std::string>();
  if (u.contains("percent") && u["percent"].is_number()) r.percent = u["percent"].get<int>();
  return r;
}

// Reads the snapshot with Get, so a caller that must not come to depend on it wraps the call in
// Untracked.
std::optional<UpdateLine> LineOf(UI& u) { return updateLine(*u.snap.Get()); }

// A value that is no object, a missing key and a value that is no string all give the empty text,
// so callers have one case to test. The key is looked up before it is indexed because the object
// is const and cannot grow an entry.
std::string JsonText(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return {};
  return j[key].get<std::string>();
}

// The version the last update went from.
std::string UpdatedFrom(const app::Snapshot& s) {
  const Json& i = s.UpdateInfo;
  if (!i.is_object() || !i.contains("just")) return {};
  return JsonText(i["just"], "from");
}

// The opener lives in a static made on first use. It is empty until SetNotesOpener fills it, and a
// later call replaces it.
NotesOpener& Opener() {
  static NotesOpener open;
  return open;
}

}  // namespace

void SetNotesOpener(NotesOpener open) { Opener() = std::move(open); }

// Does nothing while no opener is set. The list calls it in two ways: an empty from with next true
// for a version that was found, and the old version with next false after an update.
void OpenNotes(UI& ui, const std::string& from, bool next) {
  if (Opener()) Opener()(ui, from, next);
}

// Any word other than the three tested reads as Off. stateColor divides the states in the same
// way, so a new state has to be added to both.
std::string stateName(const std::string& state) {
  if (state == "ok") return std::string(i18n::T("正常", "OK"));
  if (state == "degraded") return std::string(i18n::T("部分可用", "Partly working"));
  if (state == "error") return std::string(i18n::T("异常", "Error"));
  return std::string(i18n::T("未接管", "Off"));
}

Color stateColor(const Pal& p, const std::string& state) {
  if (state == "ok") return p.good;
  if (state == "degraded") return p.warn;
  if (state == "error") return p.signal;
  return p.faint;
}

// The levels are those stateItems hands out: info for an update, error, and warn, which takes the
// last line.
Color dotColor(const Pal& p, const std::string& level) {
  if (level == "info") return p.accent;
  if (level == "error") return p.signal;
  return p.warn;
}

// Works out the one line that stands for the update in both the pill and the list. The status of a
// running update is tried first; a status not named here, the empty one included, falls through to
// the record of the last update restart. With neither there is no line.
std::optional<UpdateLine> updateLine(const app::Snapshot& s) {
  const std::string d1(i18n::T("在后台下载并装好，期间网络不受影响；装好后再决定什么时候重启",
                               "Downloads and installs in the background without touching the network; you choose when to restart"));
  const std::string d2(i18n::T("重启时网络会中断几秒；不重启的话，下次打开 Zorel 时生效",
                               "The network drops for a few seconds while Zorel restarts; otherwise the update takes effect the next time Zorel opens"));
  UpdateLine l;
  const Json& u = s.Update;
  std::string status = JsonText(u, "status");
  std::string version = JsonText(u, "version");
  // A percent that is missing or not a number counts as 0, so a download that has just begun reads
  // 0%.
  int percent = u.is_object() && u.contains("percent") && u["percent"].is_number() ? u["percent"].get<int>() : 0;
  // The main line of a found version with notes opens them; notes of white space alone are
  // none, as the settings row reads them.
  auto notesLink = [&] {
    if (TrimAsciiSpace(JsonText(u, "notes")).empty()) return;
    l.open = true;
    l.tip = Fill("查看 %s 的更新内容", "See what's new in %s", version.c_str());
  };
  if (status == "available") {
    l.dot = "accent";
    l.text = Fill("新版本 %s", "Version %s", version.c_str());
    l.shortText = i18n::T("有新版本", "Update available");
    l.detail = d1;
    l.actions.push_back({"update-start", std::string(i18n::T("升级", "Update")), d1});
    notesLink();
    return l;
  }
  // One status covers two phases, split by the percentage: 99 still reads as a download that can
  // be cancelled, while 100 falls to the next branch, which reads as installing and offers no
  // button.
  if (status == "downloading" && percent <= 99) {
    l.text = l.shortText = Fill("下载 %d%%", "Downloading %d%%", percent);
    l.percent = percent;
    l.actions.push_back({"update-cancel", std::string(i18n::T("取消", "Cancel")), ""});
    return l;
  }
  if (status == "downloading") {
    l.text = l.shortText = i18n::T("正在安装…", "Installing…");
    l.busy = true;
    return l;
  }
  if (status == "ready") {
    l.dot = "accent";
    l.text = Fill("%s 已就绪 · 重启以完成更新", "%s is ready · restart to finish", version.c_str());
    l.shortText = i18n::T("重启以完成更新", "Restart to update");
    l.detail = d2;
    l.actions.push_back({"update-restart", std::string(i18n::T("立即重启", "Restart now")), d2});
    notesLink();
    return l;
  }
  if (status == "restarting") {
    l.text = l.shortText = i18n::T("正在重启…", "Restarting…");
    l.busy = true;
    return l;
  }
  if (status == "failed") {
    std::string err = JsonText(u, "error");
    l.dot = "signal";
    l.text = l.shortText = i18n::T("升级失败", "Update failed");
    // Only the first line of the error stands in the list; the tip holds all of it. Without a line
    // break find returns npos, and substr then takes the whole text.
    l.detail = err.substr(0, err.find('\n'));
    l.tip = err;
    l.actions.push_back({"update-retry", std::string(i18n::T("重试", "Retry")), d1});
    return l;
  }
  // No update under way: how the last update restart went, until the user dismisses it.
  const Json& info = s.UpdateInfo;
  if (!info.is_object() || !info.contains("just") || !info["just"].is_object()) return std::nullopt;
  const Json& just = info["just"];
  // Only a boolean true counts as success. A missing field or one of another type reads as an
  // update that did not finish.
  bool ok = just.contains("ok") && just["ok"].is_boolean() && just["ok"].get<bool>();
  if (ok) {
    l.dot = "accent";
    l.text = l.shortText = Fill("已升级到 %s", "Updated to %s", JsonText(just, "to").c_str());
    l.actions.push_back({"update-log", std::string(i18n::T("查看更新内容", "See what's new")), ""});
  } else {
    l.dot = "signal";
    // This names the running version from the snapshot, not the record's target, which was not
    // reached.
    l.text = Fill("升级没有完成，现在仍是 %s", "The update did not finish: still on %s", s.Version.c_str());
    l.shortText = i18n::T("升级没有完成", "Update didn't finish");
  }
  // Both outcomes can be dismissed. The order matters, since the pill shows the first action:
  // after a success that is the notes, after a failure it is this one.
  l.actions.push_back({"update-dismiss", std::string(i18n::T("知道了", "Dismiss")), ""});
  return l;
}

// Issues come first and the update last, so the front item, which the pill shows, is an update
// only when no issue stands. In the off state the issues are left out, but the update still
// appears.
std::vector<StateItem> stateItems(const app::Snapshot& s, const std::optional<UpdateLine>& up) {
  std::vector<StateItem> out;
  if (s.State != "off") {
    std::vector<std::optional<app::Issue>> seq;
    seq.push_back(s.FirstIssue);
    for (const auto& m : s.More) {
      // An empty slot keeps its place.
      if (m.Text.empty() && m.Level.empty()) seq.push_back(std::nullopt);
      else seq.push_back(m);
    }
    for (size_t i = 0; i < seq.size(); ++i) {
      if (!seq[i]) continue;
      const app::Issue& is = *seq[i];
      StateItem it;
      // The key is the place in the sequence, counted before empty slots are dropped. With the
      // second of three slots empty the keys are issue-0 and issue-2, so an entry keeps its key
      // when a neighbour comes or goes.
      it.key = "issue-" + std::to_string(i);
      // Whatever is not an error becomes a warning; the info level is left to updates.
      it.level = is.Level == "error" ? "error" : "warn";
      it.shortText = it.text = is.Text;
      it.detail = is.Detail;
      it.issue = is;
      out.push_back(std::move(it));
    }
  }
  if (up) {
    StateItem it;
    it.key = "update";
    it.level = up->dot == "signal" ? "error" : "info";
    it.shortText = up->shortText;
    it.text = up->text;
    it.detail = up->detail;
    it.up = up;
    out.push_back(std::move(it));
  }
  return out;
}

// Expects an update that is downloading or restarting. It changes to the installing words at 100,
// the same point at which updateLine does.
std::string pillProgress(const UpdateRec& u) {
  if (u.status == "restarting") return std::string(i18n::T("正在重启…", "Restarting…"));
  if (u.percent >= 100) return std::string(i18n::T("正在安装…", "Installing…"));
  return Fill("正在更新 %d%%", "Updating %d%%", u.percent);
}

// Chooses the colours first and the words after them, in the same order of precedence: a running
// update, then the front item, then the plain state. A running download therefore covers an issue,
// which stays in the list. Pass the line made from the same snapshot, or the colours and words may
// disagree.
PillFace pillFace(const Pal& p, const app::Snapshot& s, const std::optional<UpdateRec>& update,
                  const std::optional<UpdateLine>& up) {
  PillFace f;
  f.progress = update && (update->status == "downloading" || update->status == "restarting");
  f.bg = p.hair2;
  f.dot = stateColor(p, s.State);
  f.strong = p.ink;
  auto items = stateItems(s, up);
  if (f.progress) {
    f.bg = theme::Alpha(p.accent, 0.2);
    f.dot = p.accent;
  } else if (!items.empty() && items.front().up) {
    f.bg = theme::Alpha(p.accent, 0.2);
    f.dot = items.front().up->dot == "signal" ? p.signal : p.accent;
    if (items.front().level == "error") {
      f.bg = theme::Alpha(p.signal, 0.14);
      f.strong = p.signal;
    }
  } else if (s.State == "error") {
    f.bg = theme::Alpha(p.signal, 0.14);
    f.strong = p.signal;
  } else if (s.State == "degraded") {
    f.bg = theme::Alpha(p.warn, 0.16);
    f.strong = p.warn;
  }
  if (f.progress) {
    f.word = pillProgress(*update);
    f.percent = std::clamp(update->percent, 0, 100);
    f.busy = up ? up->busy : false;
  } else if (!items.empty()) {
    f.word = items.front().shortText;
    // The front item is spelled out and the others are only counted: three items give the first
    // one's short text and +2.
    f.more = static_cast<int>(items.size()) - 1;
    if (items.front().issue) f.act = items.front().issue->Label;
    else if (items.front().up && !items.front().up->actions.empty()) f.act = items.front().up->actions.front().label;
  } else {
    f.word = stateName(s.State);
    // Nothing to report: the words are the bare name of the state, drawn in a softer ink without a
    // count or an action.
    f.quiet = true;
  }
  return f;
}

// Packs what an entry shows into one string, which the list uses to tell whether the entry must be
// built again. A field that Entry draws but this leaves out would keep its old look on screen when
// it changes.
std::vector<StateSaid> stateSaid(UI& ui, const std::vector<StateItem>& items) {
  std::vector<StateSaid> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const StateItem& it = items[i];
    std::string said = "\"" + it.level + "\"\"" + it.text + "\"\"" + it.detail + "\"";
    if (it.issue) {
      const app::Issue& is = *it.issue;
      // The button's current word is asked for here, so a change of its label or busy mark also
      // changes the string and brings a new entry.
      auto w = ui.issueWord(is);
      said += "{" + is.Level + "|" + is.Text + "|" + is.Short + "|" + is.Detail + "|" + is.Action + "|" + is.Label + "}";
      said += "\"" + w.label + "\"" + (w.busy ? "1" : "0");
    }
    if (it.up) {
      const UpdateLine& u = *it.up;
      said += "\"" + u.note + "\"\"" + u.tip + "\"" + std::to_string(u.percent) + (u.busy ? "1" : "0") + (u.open ? "1" : "0");
      for (const auto& a : u.actions) said += "\"" + a.key + "\"\"" + a.label + "\"\"" + a.tip + "\"";
    }
    // Each entry but the first gets a separator above it. The flag is part of the result because
    // an entry that moves to the top must lose its line.
    out.push_back({it.key, said, i > 0});
  }
  return out;
}

// Counts the distinct nodes in use by routes that are not direct and averages the delays of those
// with a usable test. Nodes at 40 ms and 61 ms and a third one untested give 3 exits and 50 ms:
// 101 / 2, rounded down.
std::string calmLine(const app::Snapshot& s, int64_t active) {
  std::vector<std::string> met;
  int64_t sum = 0, count = 0;
  for (const auto& r : s.Routes) {
    if (r.Direct || r.Node.empty()) continue;
    // A node shared by several routes counts once, with the delay that holds for the first of
    // those routes.
    if (std::find(met.begin(), met.end(), r.Node) != met.end()) continue;
    met.push_back(r.Node);
    for (const auto& n : s.Nodes) {
      if (n.Name != r.Node) continue;
      // The node's result on this route's own test target wins over its overall one.
      int64_t delay = n.Delay;
      bool tested = n.Tested;
      if (const auto* t = app::testOf(n, r.ID)) {
        delay = t->Delay;
        tested = t->Tested;
      }
      // An untested node, or one with a delay of zero or less, still counts as an exit but stays
      // out of the average.
      if (tested && delay > 0) {
        sum += delay;
        ++count;
      }
      break;
    }
  }
  // Without a usable delay a dash stands for the average, which also keeps the division from a
  // zero count. This is why the average is passed to the format as text.
  std::string avg = count ? std::to_string(sum / count) : "—";
  std::string fmt(i18n::T("%d 个出口 · 平均 %s ms · %d 个连接", "%d exits · %s ms on average · %d connections"));
  char buf[256];
  // Both languages must keep the same directives in the same order, because the arguments are
  // passed by position. The casts match %d, which takes an int.
  std::snprintf(buf, sizeof buf, fmt.c_str(), static_cast<int>(met.size()), avg.c_str(), static_cast<int>(active));
  return buf;
}

// ---- the pill ----

namespace {

// The list's texts wrap to their whole length: an issue's instructions are never cut short.
constexpr int kStateWholeText = 1000;

// The update's progress track of the state list.
class UpdateTrack : public QWidget {
 public:
  // The percentage is fixed for the life of the widget. A new one reaches the screen through a new
  // entry, because stateSaid includes it.
  UpdateTrack(QWidget* parent, const Pal& p, int percent) : QWidget(parent), p_(p), percent_(percent) {
    setObjectName("update-bar");
    setFixedSize(56, 3);
    setAccessibleName(QS(std::to_string(percent) + "%"));
    setProperty("percent", percent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    qreal r = 2 * p_.round;
    g.setBrush(Q(p_.hair));
    g.drawRoundedRect(QRectF(rect()), r, r);
    if (percent_ <= 0) return;
    g.setBrush(Q(p_.accent));
    // The filled part is a share of the whole track: 25 percent of 56 px is 14 px.
    g.drawRoundedRect(QRectF(0, 0, width() * percent_ / 100.0, height()), r, r);
  }

 private:
  Pal p_;
  int percent_;
};

// The pill's progress line along its bottom edge, the given share of the pill's width.
class PillBar : public QWidget {
 public:
  // The bar is a child of the pill but in no layout, so it follows the pill's size through an
  // event filter. It lets the mouse through to the pill and stays hidden until a percentage gives
  // it some width.
  PillBar(QWidget* pill, Color accent) : QWidget(pill), accent_(accent) {
    setObjectName("state-bar");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    pill->installEventFilter(this);
    hide();
  }
  void setPercent(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    setProperty("percent", percent_);
    place();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parentWidget() && e->type() == QEvent::Resize) place();
    // False lets the event go on to the pill, which still has to handle its own resize.
    return false;
  }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Q(accent_)); }

 private:
  void place() {
    QWidget* pill = parentWidget();
    // Whole pixels, rounded down: 33 percent of a 200 px pill is 66 px. A share that comes to 0 px
    // hides the bar.
    int w = pill->width() * percent_ / 100;
    setVisible(percent_ > 0 && w > 0);
    setGeometry(0, pill->height() - 2, w, 2);
    // Widgets added to the pill later would otherwise lie over the bar.
    raise();
  }
  Color accent_;
  int percent_ = 0;
};

// The frameless popup that holds the list. Its parent is the pill's window, while the pill itself
// only serves to place it. Qt may close a popup on its own, so its hiding is written back to
// stateOpen, which StatePill watches in order to delete it.
class Popover : public QWidget {
 public:
  Popover(UI& ui, QWidget* anchor) : QWidget(anchor->window(), Qt::Popup | Qt::FramelessWindowHint), ui_(ui), anchor_(anchor) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName("state-popover");
  }
  void place() {
    // The sums below use the popup's own width and height, so it must take the size of its content
    // first.
    adjustSize();
    // The panel stands inside the popup's margins (room for its shadow): its end edge lines up
    // with the pill's, its top 6 px under the pill, or its bottom 6 px above it when the screen
    // has no room below.
    QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    QPoint top = anchor_->mapToGlobal(QPoint(0, 0));
    // Left to right, a 100 px pill at 500 and a 380 px popup with a right margin of 20 give x =
    // 500 + 100 - 380 + 20 = 240. The popup then ends at 620 and the panel inside it at 600, where
    // the pill ends.
    int x = anchor_->isRightToLeft() ? top.x() - m.left() : top.x() + anchor_->width() - width() + m.right();
    // The popup starts right at the pill's lower edge; its top margin is what makes the visible
    // gap.
    int y = top.y() + anchor_->height();
    QScreen* screen = anchor_->screen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. The bottom margin is
    // left out of the test, as it holds only shadow and may run past the screen.
    if (room.isValid() && y + height() - m.bottom() > room.bottom() + 1)
      y = top.y() - kGap - (height() - m.top() - m.bottom()) - m.top();
    move(x, y);
  }
  // Between the pill and the panel.
  static constexpr int kGap = 6;

 protected:
  void hideEvent(QHideEvent* e) override {
    QWidget::hideEvent(e);
    // A click outside hides the popup without going through the pill. Without this line stateOpen
    // would stay true, and the next click on the pill would only set it to false.
    ui_.stateOpen.Set(false);
  }

 private:
  UI& ui_;
  QWidget* anchor_;
};

// The pill may shrink to nothing: what its words don't fit is clipped at its edge.
class StatePillButton : public Button {
 public:
  using Button::Button;
  QSize minimumSizeHint() const override { return {0, Button::minimumSizeHint().height()}; }
};

}  // namespace

QWidget* updateBar(QWidget* parent, const Pal& p, int percent) { return new UpdateTrack(parent, p, percent); }

// Builds the title bar's pill around one computed face. Separate watchers take the colours, the
// progress bar and the words from it, and others open and close the list through stateOpen. The
// handlers keep a pointer to ui, which must outlive the pill, and their own copy of the palette.
QWidget* StatePill(UI& ui, const Pal& p, QWidget* parent) {
  auto* b = new StatePillButton(parent);
  b->setObjectName("state");
  Adorned(b, p, "status-pill", 999);
  kit::SetTip(b, std::string(i18n::T("查看状态", "See how things stand")));
  b->setMaximumWidth(460);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  b->ring = [p] { return p.accLine(); };
  UI* u = &ui;
  Pal pc = p;
  kit::Build(b, [&] {
    auto* face = kit::MakeMemo<PillFace>([u, pc] {
      auto s = u->snap.Get();
      return pillFace(pc, *s, UpdateOf(*s), LineOf(*u));
    });
    // The background animates between faces over 200 ms.
    auto bg = std::make_shared<Color>(face->Peek().bg);
    // The colours on screen are shared between the painting functions and the animations. They
    // start at the current face, so the first paint is already right.
    auto dot = std::make_shared<Color>(face->Peek().dot);
    b->rest.radius = 999 * p.round;
    // Open or under the pointer, the face's background mixes half in hover; that change
    // animates over the same 200 ms as a change of face.
    auto lit = std::make_shared<double>(0.0);
    auto litRun = std::make_shared<QPointer<QVariantAnimation>>();
    b->rest.fill = [b, bg, lit, pc] { return theme::Mix(*bg, pc.hover, 0.5 * *lit); };
    b->follow();
    kit::Watch(b, [u, b, lit, litRun] {
      double to = u->stateOpen.Get() || b->hovered() ? 1 : 0;
      double from = *lit;
      // Nothing to animate when the mix already stands at its target, as on the first run with the
      // list closed and the pointer elsewhere.
      if (from == to) return;
      kit::Untracked([&] {
        // From where the last change had got to: only one runs at a time.
        if (*litRun) (*litRun)->stop();
        *litRun = kit::Animate(b, 0, 1, 200, QEasingCurve::OutCubic, [=](double t) {
          *lit = from + (to - from) * t;
          b->update();
        });
        return 0;
      });
    });
    auto* row = b->row(6, QMargins(11, 4, 11, 4));
    auto* dotBox = new Box(b);
    dotBox->setFixedSize(7, 7);
    dotBox->look.radius = p.r(4);
    dotBox->look.fill = [dot] { return *dot; };
    row->addWidget(dotBox);
    kit::Watch(b, [face, bg, dot, b, dotBox] {
      PillFace f = face->Get();
      // Each change starts from the colours now on screen, which may lie between two faces, so
      // there is no jump.
      Color fromBg = *bg, fromDot = *dot;
      kit::Animate(b, 0, 1, 200, QEasingCurve::OutCubic, [=](double t) {
        *bg = theme::Mix(fromBg, f.bg, t);
        *dot = theme::Mix(fromDot, f.dot, t);
        b->update();
        dotBox->update();
      });
    });
    // The download's share along the pill's bottom edge.
    auto* bar = new PillBar(b, p.accent);
    kit::Watch(bar, [bar, face] { bar->setPercent(face->Get().percent); });
    // The words, rebuilt only when the face apart from its colours changes.
    auto* words = kit::MakeMemo<PillFace>([face] {
      PillFace f = face->Get();
      // With both colours blanked, faces that differ only in them count as equal and the words
      // stay. The strong colour is kept, because the action word is drawn in it.
      f.bg = f.dot = Color{};
      return f;
    });
    auto* region = new QWidget(b);
    auto* regionLay = new QHBoxLayout(region);
    regionLay->setContentsMargins(0, 0, 0, 0);
    // The words cover most of the button, so they must let clicks and the pointer through to it.
    region->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(region, 1);
    region->setObjectName("state-words");
    kit::Watch(region, [region, words, pc, b] {
      PillFace f = words->Get();
      kit::Untracked([&] {
        // The old words are deleted at once and not later, so the layout never holds two sets side
        // by side.
        for (QWidget* c : region->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete c;
        auto* wl = new QWidget(region);
        auto* l = new QHBoxLayout(wl);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        Text* word = nullptr;
        if (f.progress) {
          word = Word(wl, pc, f.word, {12, 600, true}, Fixed(pc.ink));
          if (f.busy) Shimmer(word, true, pc);
        } else if (f.quiet) {
          word = Word(wl, pc, f.word, {12, 600}, Fixed(pc.ink2));
        } else {
          word = Word(wl, pc, f.word, {12, 600}, Fixed(pc.ink));
          word->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
          // Lets the word shrink below its text's width, so a narrow title bar takes room from it
          // first.
          word->setMinimumWidth(0);
        }
        l->addWidget(word, 1);
        if (!f.progress && !f.quiet) {
          // The count and the action stand whole; only the word gives way.
          auto whole = [](Text* t) {
            t->setSizePolicy(QSizePolicy::Fixed, t->sizePolicy().verticalPolicy());
            return t;
          };
          if (f.more > 0) l->addWidget(whole(MakeText(wl, pc, "+" + std::to_string(f.more), {11, 600}, Fixed(pc.mute))));
          if (!f.act.empty()) {
            l->addWidget(whole(MakeText(wl, pc, "·", {12, 400}, Fixed(pc.mute))));
            l->addWidget(whole(MakeText(wl, pc, f.act, {12, 700}, Fixed(f.strong))));
          }
        }
        region->layout()->addWidget(wl);
        b->setAccessibleName(QS(f.word));
        // The property holds the pill's full text, with count and action, while the accessible
        // name is the word alone. An available update reads as Update available · Update.
        b->setProperty("shownText", QS(f.word + (f.more > 0 ? " +" + std::to_string(f.more) : "") + (f.act.empty() ? "" : " · " + f.act)));
        // New words change the size the pill asks for, and the layout around it has to hear of it.
        b->updateGeometry();
        return 0;
      });
    });
    // The list closes when its last item goes, and when a modal question comes up.
    auto count = std::make_shared<size_t>(kit::Untracked([&] { return stateItems(*u->snap.Peek(), LineOf(*u)).size(); }));
    kit::Watch(b, [u, count] {
      size_t n = stateItems(*u->snap.Get(), LineOf(*u)).size();
      // Only the step from some items to none closes the list. A list opened on the calm summary,
      // with no items before or after, stays open.
      if (*count > 0 && n == 0) kit::Untracked([&] { u->stateOpen.Set(false); return 0; });
      *count = n;
    });
    kit::Watch(b, [u] {
      bool modal = u->quitOpen.Get() || !u->lockAsk.Get().empty() || u->drop.open.Get() || u->linkOpen.Get();
      if (modal) kit::Untracked([&] { u->stateOpen.Set(false); return 0; });
    });
    QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->stateOpen.Set(!u->stateOpen.Peek()); });
    // The popover with the list.
    auto pop = std::make_shared<QPointer<Popover>>();
    kit::Watch(b, [u, b, pop, pc] {
      bool open = u->stateOpen.Get();
      kit::Untracked([&] {
        // One popup at most: it is made on opening and let go on closing. The QPointer also turns
        // null if the popup is destroyed together with its window.
        if (open && !*pop) {
          auto* w = new Popover(*u, b);
          auto* l = new QVBoxLayout(w);
          l->setContentsMargins(20, Popover::kGap, 20, 36);
          l->addWidget(StateList(*u, pc, w));
          *pop = w;
          // Placed only after the list is in it, since place() measures the content, and before it
          // is shown, so it does not appear elsewhere first.
          w->place();
          w->show();
        } else if (!open && *pop) {
          // Deleted later and not at once, because the popup's own hideEvent may be what led here
          // and is then still running.
          pop->data()->deleteLater();
          *pop = nullptr;
        }
        return 0;
      });
    });
  });
  return b;
}

// ---- the list ----

namespace {

// The dot of an entry or the calm summary, 5 px down so that it stands level with the middle
// of the first line beside it.
QVBoxLayout* DotColumn(QWidget* dot) {
  // The layout has no parent yet; the caller's addLayout takes it over. The stretch keeps the dot
  // at the top when the text beside it wraps to more lines.
  auto* l = new QVBoxLayout;
  l->setContentsMargins(0, 5, 0, 0);
  l->setSpacing(0);
  l->addWidget(dot);
  l->addStretch(1);
  return l;
}

// Builds one item: a separator if asked for, the dot, and a column of main line, detail, note and
// buttons. The content is fixed when it is built; a change reaches the screen when the list builds
// the entry again.
QWidget* Entry(UI& ui, const Pal& p, QWidget* parent, const StateItem& item, bool rule) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS(item.key));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (rule) {
    // The separator stops 12 px short of either side.
    auto* line = new Box(w);
    line->setObjectName("state-rule");
    line->setFixedHeight(1);
    line->look.fill = Fixed(p.hair2);
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(12, 0, 12, 0);
    inset->addWidget(line);
    col->addLayout(inset);
  }
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 11, 12, 12);
  row->setSpacing(11);
  auto* dot = new Box(w);
  dot->setObjectName("state-dot");
  dot->setFixedSize(8, 8);
  dot->look.fill = Fixed(dotColor(p, item.level));
  dot->look.radius = p.r(4);
  row->addLayout(DotColumn(dot));
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  UI* u = &ui;
  if (item.up && item.up->open) {
    // The found version's notes, behind its line.
    auto* link = new Button(w);
    link->setObjectName("update-notes");
    link->setAccessibleName(QS(item.text));
    link->hasHover = true;
    if (!item.up->tip.empty()) kit::SetTip(link, item.up->tip);
    auto* ll = link->row(0, {});
    auto* main = MakeText(link, p, item.text, {13, 650}, Fixed(p.ink));
    main->setWrap(kStateWholeText);
    ll->addWidget(main, 1);
    link->follow();
    kit::Watch(main, [main, link] {
      QFont f = main->font();
      // The underline under the pointer is what marks the line as a link, as its colour is that of
      // a plain main line.
      f.setUnderline(link->hovered());
      main->setFont(f);
    });
    QObject::connect(link, &QAbstractButton::clicked, link, [u] {
      // The panel closes first, so the notes do not open underneath a popup.
      u->stateOpen.Set(false);
      OpenNotes(*u, "", true);
    });
    text->addWidget(link);
  } else {
    FontSpec f{13, 650};
    if (item.issue) f.lineHeight = 1.35;
    auto* main = MakeText(w, p, item.text, f, Fixed(p.ink));
    main->setWrap(kStateWholeText);
    if (item.up && !item.up->tip.empty()) kit::SetTip(main, item.up->tip);
    if (item.up && item.up->busy) Shimmer(main, true, p);
    text->addWidget(main);
  }
  if (!item.detail.empty()) {
    auto* d = MakeText(w, p, item.detail, {12, 400, false, 0, false, false, 1.5}, Fixed(p.ink2));
    d->setWrap(kStateWholeText);
    text->addWidget(d);
  }
  if (item.up && !item.up->note.empty()) text->addWidget(MakeText(w, p, item.up->note, {12, 400, true}, Fixed(p.mute)));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(14);
  buttons->setContentsMargins(0, 6, 0, 0);
  if (item.issue) {
    // The item is only borrowed for this call, while the click handlers run later, so they hold
    // copies of the texts they need.
    const app::Issue is = *item.issue;
    if (!is.Action.empty()) {
      // Read without tracking: a changed label arrives by way of stateSaid and a new entry, not
      // through this one.
      auto word = kit::Untracked([&] { return ui.issueWord(is); });
      auto* act = ActWord(w, p, word.label, Fixed(p.ink), word.busy);
      act->setObjectName("act");
      QObject::connect(act, &QAbstractButton::clicked, act, [u, a = is.Action] { u->issueAction(a); });
      // Its padding reaches past its place, so the word lines up with the text above.
      buttons->addWidget(new Overhang(w, act));
    }
    // An action of the form fix:id names a routing group. rfind from position 0 tests only the
    // start, and dropping four characters leaves the id: fix:video gives video.
    if (is.Action.rfind("fix:", 0) == 0) {
      auto* all = ActWord(w, p, std::string(i18n::T("改用全部节点自动", "Use all nodes")), Fixed(p.ink));
      all->setObjectName("all-auto");
      std::string id = is.Action.substr(4);
      QObject::connect(all, &QAbstractButton::clicked, all, [u, id] {
        // Unapplied scope edits on the routes screen would otherwise show over the new policy.
        u->undraftScope(id);
        u->changeRouting([id](settings::Settings& s) {
          // The group is looked up when the change is applied, and if it is gone by then nothing
          // is changed. The lists and both except flags are cleared along with the mode, so no
          // earlier narrowing stays in the policy.
          if (routes::GroupConf* g = s.Routing.group(id)) {
            g->Policy.Mode = "auto";
            g->Policy.Regions.clear();
            g->Policy.Providers.clear();
            g->Policy.Nodes.clear();
            g->Policy.ExceptProviders = false;
            g->Policy.ExceptNodes = false;
          }
        });
      });
      buttons->addWidget(new Overhang(w, all));
    }
  }
  if (item.up) {
    // How far the download is: a 56 × 3 track filled in the accent.
    if (int pct = item.up->percent; pct >= 0) {
      auto* track = updateBar(w, p, std::min(pct, 100));
      buttons->addWidget(track, 0, Qt::AlignVCenter);
    }
    for (const auto& a : item.up->actions) {
      auto* act = ActWord(w, p, a.label, Fixed(p.ink));
      act->setObjectName(QS(a.key));
      if (!a.tip.empty()) kit::SetTip(act, a.tip);
      QObject::connect(act, &QAbstractButton::clicked, act, [u, step = a.key] {
        // Every step closes the panel first: its answer shows in the pill. (Copied first: the
        // panel going may take this button and its handler with it.)
        UI* ui = u;
        std::string key = step;
        ui->stateOpen.Set(false);
        if (key == "update-log") {
          // The notes since the version updated from; the record has done its work.
          OpenNotes(*ui, UpdatedFrom(*ui->snap.Peek()), false);
          // The dismissal comes last, because the version the notes start from is read out of the
          // same record.
          ui->updateAction("update-dismiss");
          return;
        }
        ui->updateAction(key);
      });
      buttons->addWidget(new Overhang(w, act));
    }
  }
  // The row stands even when empty: an entry without buttons keeps its gap and margin above
  // it (a layout of no widgets would count as none at all).
  if (buttons->count() == 0) {
    auto* none = new QWidget(w);
    none->setFixedSize(0, 0);
    buttons->addWidget(none);
  }
  buttons->addStretch(1);
  text->addLayout(buttons);
  row->addLayout(text, 1);
  col->addLayout(row);
  return w;
}

// The entry shown when there are no items: the off state in fixed words, or the all good line with
// its figures. It ends with a button to the log.
QWidget* Calm(UI& ui, const Pal& p, QWidget* parent, bool off) {
  auto* w = new QWidget(parent);
  w->setObjectName("calm");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(12, 11, 12, 12);
  row->setSpacing(11);
  auto* dot = new Box(w);
  dot->setObjectName("state-dot");
  dot->setFixedSize(8, 8);
  dot->look.fill = Fixed(off ? p.faint : p.good);
  dot->look.radius = p.r(4);
  row->addLayout(DotColumn(dot));
  auto* col = new QVBoxLayout;
  col->setSpacing(3);
  col->addWidget(MakeText(w, p, off ? stateName("off") : std::string(i18n::T("一切正常", "All good")), {13, 650}, Fixed(p.ink)));
  UI* u = &ui;
  const FontSpec lineFont{12, 400, true, 0, false, false, 1.5};
  Text* line = off ? MakeText(w, p,
                              std::string(i18n::T("所有应用直接上网。打开主区域的总开关开始接管。",
                                                  "Every app goes online directly. Turn on the main switch to take over.")),
                              lineFont, Fixed(p.ink2))
                   : MakeText(w, p, [u] { return calmLine(*u->snap.Get(), u->tick.Get()->Active); }, lineFont, Fixed(p.ink2));
  line->setWrap(kStateWholeText);
  col->addWidget(line);
  auto* logRow = new QHBoxLayout;
  logRow->setContentsMargins(0, 6, 0, 0);
  auto* log = ActWord(w, p, std::string(i18n::T("查看日志", "View log")), Fixed(p.ink));
  log->setObjectName("state-log");
  QObject::connect(log, &QAbstractButton::clicked, log, [u] {
    // The panel closes before the page behind it changes.
    u->stateOpen.Set(false);
    u->page.Set("activity");
  });
  logRow->addWidget(new Overhang(w, log));
  logRow->addStretch(1);
  col->addLayout(logRow);
  row->addLayout(col, 1);
  return w;
}

}  // namespace

QWidget* StateEntry(UI& ui, const Pal& p, QWidget* parent, const StateItem& item, bool rule) {
  return Entry(ui, p, parent, item, rule);
}

QWidget* StateCalm(UI& ui, const Pal& p, QWidget* parent, bool off) { return Calm(ui, p, parent, off); }

// Builds the panel from two parts that share one memo of the items: the calm summary, and the list
// of entries. While there are items the summary has no widget, and without items the list is
// empty, so one of the two shows at a time.
QWidget* StateList(UI& ui, const Pal& p, QWidget* parent) {
  auto* panel = new Box(parent);
  panel->setObjectName("state-why");
  panel->look.fill = Fixed(p.sheet);
  panel->look.border = Fixed(p.hair);
  panel->look.radius = p.r(12);
  panel->look.sy = 16;
  panel->look.blur = 40;
  panel->look.shadow = Fixed(Color{0, 0, 0, 0x33});
  panel->setFixedWidth(340);
  auto* col = panel->column(0, QMargins(5, 5, 5, 5));
  UI* u = &ui;
  Pal pc = p;
  kit::Build(panel, [&] {
    auto* said = kit::MakeMemo<std::vector<StateSaid>>([u] { return stateSaid(*u, stateItems(*u->snap.Get(), LineOf(*u))); });
    col->addWidget(kit::Rebuild<int>(
        panel,
        [u, said] {
          // The number stands for what the summary shows: 0 for nothing because there are entries,
          // 1 for the off state, 2 for all good. New snapshots that leave it the same need no new
          // summary.
          if (!said->Get().empty()) return 0;
          return u->snap.Get()->State == "off" ? 1 : 2;
        },
        [u, said, pc](QWidget* parent) -> QWidget* {
          // Comes to the same number as the key above, but with Peek, so that building the widget
          // adds no dependencies of its own.
          int kind = kit::Untracked([&] { return said->Peek().empty() ? (u->snap.Peek()->State == "off" ? 1 : 2) : 0; });
          if (kind == 0) return nullptr;
          return Calm(*u, pc, parent, kind == 1);
        }));
    // An entry is known by its key, its packed text and its separator together. When any of these
    // changes it counts as another entry and is built anew, while the others keep their widgets.
    col->addWidget(kit::List<StateSaid>(
        panel, [said] { return said->Get(); },
        [](const StateSaid& s) { return s.key + "\x1f" + s.said + (s.rule ? "\x1f+" : ""); },
        [u, pc](const StateSaid& s, QWidget* parent) -> QWidget* {
          // StateSaid carries only the key and the packed text, so the full item is looked up
          // again in the current snapshot.
          auto items = kit::Untracked([&] { return stateItems(*u->snap.Peek(), LineOf(*u)); });
          for (const auto& it : items)
            if (it.key == s.key) return Entry(*u, pc, parent, it, s.rule);
          // The item may have gone since the key was made; there is then nothing to build.
          return nullptr;
        }));
  });
  return panel;
}

}  // namespace zorel::ui
