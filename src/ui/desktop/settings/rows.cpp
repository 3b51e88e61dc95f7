/*
 * Builds the rows of the settings pages. A row carries a factory for its control and often a
 * second description of the same value (flip, pick, edit or act), so that another form of the page
 * can show it without that control. Values are read from the UI's shown settings and mostly
 * written through SetOpt. Text not yet committed lives in maps of the shared State, by row key:
 * CarryEdits reads it from the old fields while they still exist, TrackEdits gives it to the new
 * ones, and SettleCarried commits what nobody claimed. KeepEdits commits everything still pending
 * when the settings close.
 */
#include "ui/desktop/settings/rows.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPointer>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "i18n/i18n.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/base/controls/list.h"
#include "ui/desktop/settings/inbound.h"
#include "ui/desktop/settings/model.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using controls::Choice;
using theme::Pal;

std::string Tr(const char* zh, const char* en) { return std::string(i18n::T(zh, en)); }

// TextRow marks the edit of such a key as secret even when its field isn't a password field.
bool SecretKey(const std::string& key) { return key == "secret" || key == "tn-key"; }

namespace {

std::string TrimInRows(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

QWidget* Holder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  return holder;
}

}  // namespace

Row Opt(std::string title, std::string desc, std::function<QWidget*(QWidget*, const Pal&)> control) {
  Row r;
  r.title = std::move(title);
  r.desc = std::move(desc);
  r.control = std::move(control);
  return r;
}
Row Heading(std::string title) {
  Row r;
  r.kind = Row::Heading;
  r.title = std::move(title);
  return r;
}
Row Note(std::string text) {
  Row r;
  r.kind = Row::Note;
  r.title = std::move(text);
  return r;
}
// The text goes into live, not title, so it is asked for when shown instead of being fixed here.
Row Note(std::function<std::string()> text) {
  Row r;
  r.kind = Row::Note;
  r.live = std::move(text);
  return r;
}

// The flip and the switch are two ways to the same value: both read it with get and save it with
// put inside SetOpt. The closures hold a bare pointer to the UI, so the row must not be used after
// the UI has ended.
Row SwitchFn(UI& ui, std::string title, std::string desc, const std::string& key, Get get, Put put,
             std::function<bool()> off) {
  UI* u = &ui;
  // Copied first, because title is moved into the row while the control, built later, still needs
  // the name.
  std::string name = title;
  auto flip = std::make_shared<Row::Flip>();
  flip->on = [u, get] { return get(u->shownSettings()); };
  flip->set = [u, key, put](bool v) {
    SetOpt(*u, key, [put, v](settings::Settings& s) { put(s, v); });
  };
  flip->off = off;
  Row r = Opt(std::move(title), std::move(desc), [u, key, get, put, off, name](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* on = Mirror<bool>(
        holder, [u, get] { return get(u->shownSettings()); },
        [u, key, put](const bool& v) { SetOpt(*u, key, [put, v](settings::Settings& s) { put(s, v); }); });
    auto* sw = controls::Toggle(holder, p, on);
    sw->setAccessibleName(controls::QS(name));
    sw->setObjectName(controls::QS("switch-" + key));
    if (off) kit::Watch(sw, [sw, off] {
        bool o = off();
        sw->setEnabled(!o);
        sw->disabledLook = o;
        sw->update();
      });
    // The holder has no layout to size it, so it takes the switch's size.
    holder->setFixedSize(sw->size());
    return holder;
  });
  r.flip = flip;
  r.key = key;
  return r;
}

// SwitchFn's twin for a value that isn't a plain setting: on and change are the whole link to it,
// and nothing here goes through SetOpt.
Row ToggleRow(UI&, std::string title, std::string desc, const std::string& key, std::function<bool()> on,
              std::function<void(bool)> change, std::function<bool()> off) {
  std::string name = title;
  auto flip = std::make_shared<Row::Flip>();
  flip->on = on;
  flip->set = change;
  flip->off = off;
  Row r = Opt(std::move(title), std::move(desc), [key, on, change, off, name](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* v = Mirror<bool>(holder, on, [change](const bool& want) { change(want); });
    auto* sw = controls::Toggle(holder, p, v);
    sw->setAccessibleName(controls::QS(name));
    sw->setObjectName(controls::QS("switch-" + key));
    if (off) kit::Watch(sw, [sw, off] {
        bool o = off();
        sw->setEnabled(!o);
        sw->disabledLook = o;
        sw->update();
      });
    holder->setFixedSize(sw->size());
    return holder;
  });
  r.flip = flip;
  r.key = key;
  return r;
}

Row SwitchRow(UI& ui, std::string title, std::string desc, const std::string& key, bool settings::Settings::*field) {
  return SwitchFn(
      ui, std::move(title), std::move(desc), key, [field](const settings::Settings& s) { return s.*field; },
      [field](settings::Settings& s, bool v) { s.*field = v; });
}

Row SegmentRow(UI& ui, std::string title, std::string desc, const std::string& key,
               std::string settings::Settings::*field, std::vector<Choice> choices, std::string fallback,
               std::function<void(const std::string&)> before) {
  UI* u = &ui;
  std::string name = title;
  auto pick = std::make_shared<Row::Pick>();
  for (const Choice& c : choices) pick->labels.push_back(c.label);
  // The stored value's place, else the fallback's, else -1. With the choices a, b, c and the
  // fallback b, a stored "x" gives 1.
  pick->index = [u, field, choices, fallback] {
    std::string v = u->shownSettings().*field;
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i].value == v) return static_cast<int>(i);
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i].value == fallback) return static_cast<int>(i);
    return -1;
  };
  pick->choose = [u, key, field, choices, before](int i) {
    // The index comes from outside, and may be the -1 that index() returns.
    if (i < 0 || i >= static_cast<int>(choices.size())) return;
    std::string val = choices[static_cast<size_t>(i)].value;
    // The hook runs ahead of the save, here and in the control below, so it still finds the old
    // value in the settings.
    if (before) before(val);
    SetOpt(*u, key, [field, val](settings::Settings& s) { s.*field = val; });
  };
  Row r = Opt(std::move(title), std::move(desc),
             [u, key, field, choices, fallback, before, name](QWidget* parent, const Pal& p) -> QWidget* {
               auto* holder = Holder(parent);
               // The same choice as index() makes, but by value: an unknown value shows as the
               // fallback, and the stored one isn't changed until the user picks.
               auto valid = [choices, fallback](const std::string& v) {
                 for (const Choice& c : choices)
                   if (c.value == v) return v;
                 return fallback;
               };
               auto* v = Mirror<std::string>(
                   holder, [u, field, valid] { return valid(u->shownSettings().*field); },
                   [u, key, field, before](const std::string& val) {
                     if (before) before(val);
                     SetOpt(*u, key, [field, val](settings::Settings& s) { s.*field = val; });
                   });
               // A settings row's segmented track is 28 high.
               auto* seg = controls::Segmented(holder, p, v, choices, 28);
               seg->setAccessibleName(controls::QS(name));
               holder->layout()->addWidget(seg);
               return holder;
             });
  r.pick = pick;
  r.key = key;
  return r;
}

Row SelectRow(UI& ui, std::string title, std::string desc, const std::string& key,
              std::string settings::Settings::*field, std::vector<Choice> choices, std::string fallback) {
  UI* u = &ui;
  std::string name = title;
  // Shared by the pick and the drop-down so that both show the same choice: the stored value, else
  // the fallback, else -1 for neither.
  auto place = [u, field, choices, fallback] {
    std::string v = u->shownSettings().*field;
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i].value == v) return static_cast<int>(i);
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i].value == fallback) return static_cast<int>(i);
    return -1;
  };
  auto pick = std::make_shared<Row::Pick>();
  for (const Choice& c : choices) pick->labels.push_back(c.label);
  pick->index = place;
  pick->choose = [u, key, field, choices](int i) {
    if (i < 0 || i >= static_cast<int>(choices.size())) return;
    std::string val = choices[static_cast<size_t>(i)].value;
    SetOpt(*u, key, [field, val](settings::Settings& s) { s.*field = val; });
  };
  Row r = Opt(std::move(title), std::move(desc), [u, key, field, choices, place, name](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = Holder(parent);
    auto* v = Mirror<std::string>(
        holder,
        [choices, place] {
          int i = place();
          // With neither value among the choices there is no index to read, so the drop-down gets
          // an empty value.
          return i < 0 ? std::string() : choices[static_cast<size_t>(i)].value;
        },
        [u, key, field](const std::string& val) { SetOpt(*u, key, [field, val](settings::Settings& s) { s.*field = val; }); });
    // 32 high and 140 wide, whatever the chosen label.
    auto* sel = controls::Select(holder, p, v, choices, 32);
    sel->setAccessibleName(controls::QS(name));
    sel->setObjectName(controls::QS("select-" + key));
    sel->setFixedWidth(140);
    holder->layout()->addWidget(sel);
    return holder;
  });
  r.pick = pick;
  r.key = key;
  return r;
}

// The text a commit reads (and the edit is no longer pending): the field's own or, once the
// field has gone (a rebuild, another section), what was last typed in it.
static std::optional<std::string> TypedIn(UI* u, const std::string& key, const QPointer<controls::Field>& fp) {
  State& st = StateOf(*u);
  std::optional<std::string> t;
  // The live field comes first, for its text is the newest. With no field and nothing noted the
  // result is empty, and the commit that asked does nothing.
  if (fp) t = fp->text().toStdString();
  else if (auto it = st.typed.find(key); it != st.typed.end()) t = it->second;
  // All three records go together, and only after the text was copied out. From here Typing() is
  // false, so the stored value may fill the field again.
  st.keep.erase(key);
  st.reading.erase(key);
  st.typed.erase(key);
  return t;
}

static void NoteTyping(UI* u, const std::string& key, const QPointer<controls::Field>& fp, const std::function<void()>& commit) {
  State& st = StateOf(*u);
  // An entry in keep is also the mark of an uncommitted edit that Typing() looks for.
  st.keep[key] = commit;
  // This copy outlives the field, so that a commit after a rebuild still has a text to read.
  if (fp) st.typed[key] = fp->text().toStdString();
  st.reading[key] = [fp]() -> std::optional<State::Carried> {
    // An empty answer means that the field has gone; SettleCarried relies on this to tell whether
    // a pane was left standing.
    if (!fp) return std::nullopt;
    return State::Carried{fp->text().toStdString(), static_cast<int>(fp->cursorPosition()), fp->hasFocus()};
  };
}

// An edit registers how it is committed and read; a new field takes over what the one it
// replaces carried (its text, caret and focus), and the edit stays uncommitted.
static void TrackEdits(UI* u, const std::string& key, controls::Field* f, const std::function<void()>& commit) {
  QPointer<controls::Field> fp = f;
  // Qt sends textEdited only for the user's own changes, not for setText, so filling in the stored
  // value never counts as an edit.
  QObject::connect(f, &QLineEdit::textEdited, f, [u, key, fp, commit] { NoteTyping(u, key, fp, commit); });
  State& st = StateOf(*u);
  auto it = st.carried.find(key);
  if (it == st.carried.end()) return;
  State::Carried c = std::move(it->second);
  // Taken out of the map, which is how SettleCarried sees that a field has claimed it.
  st.carried.erase(it);
  f->setText(controls::QS(c.text));
  // After setText, which would move the caret to the end.
  f->setCursorPosition(c.cursor);
  // Called by hand because setText sent no textEdited; without it the carried text would count as
  // committed and be overwritten by the stored value.
  NoteTyping(u, key, fp, commit);
  // The field is still being built and may not be visible yet, so the focus waits for the next
  // turn of the event loop.
  if (c.focus)
    QTimer::singleShot(0, f, [fp] {
      if (fp && fp->isVisible()) fp->setFocus(Qt::OtherFocusReason);
    });
}

// Whether the field holds an edit not committed yet (the stored value must not replace it).
static bool Typing(UI* u, const std::string& key) { return StateOf(*u).keep.count(key) > 0; }

// The settings' text and number fields type in the monospaced face.
static QFont FieldFont(const Pal& p) {
  Pal mono = p;
  mono.font = "mono";
  return controls::MakeFont(mono, {12.5, 400});
}

// A commit parses the typed text as a whole number, cuts it to what an int holds and saves it only
// if it differs from the shown value. A typed 3000000000 thus reaches put as 2147483647, still too
// large for the range checks to take as something smaller.
Row NumRow(UI& ui, std::string title, std::string desc, const std::string& key, int min, int max,
           std::function<int(const settings::Settings&)> get, std::function<void(settings::Settings&, int)> put,
           std::string unit) {
  UI* u = &ui;
  std::string name = title;
  // The field takes any whole number; the settings' checks judge its range and say why.
  (void)min;
  (void)max;
  Row r = Opt(std::move(title), std::move(desc), [u, key, get, put, name, unit](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = Holder(parent);
    // A text field 76 wide in the 32-high field frame.
    auto* f = new controls::Field(holder, p, 32);
    f->setFixedWidth(76);
    f->setFont(FieldFont(p));
    f->setAccessibleName(controls::QS(name));
    f->setObjectName(controls::QS("field-" + key));
    kit::Watch(f, [f, u, get, key] {
      int v = get(u->shownSettings());
      // A refill under the caret would wipe what is being typed, and one after the focus has gone
      // would lose an edit not committed yet.
      if (!f->hasFocus() && !Typing(u, key)) f->setText(QString::number(v));
    });
    QPointer<controls::Field> fp = f;
    auto commit = [fp, u, key, get, put, name] {
      // Ends the pending state first, whatever becomes of the text below.
      auto typed = TypedIn(u, key, fp);
      if (!typed) return;
      int shown = get(u->shownSettings());
      auto v = ParseWhole(*typed);
      if (!v) {
        // While KeepEdits commits at closing, a text that is no number is dropped without a toast.
        if (!StateOf(*u).closing) StateOf(*u).toast(WholeToast(name));
        // With the focus still in the field the wrong text stays, so that the user can correct it.
        if (fp && !fp->hasFocus()) fp->setText(QString::number(shown));
        return;
      }
      // Beyond the setting's own type it is out of every range: the checks refuse it.
      int n = static_cast<int>(std::clamp<int64_t>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
      // A field that was only visited commits as well when it loses the focus; this keeps it from
      // saving anything.
      if (n == shown) return;
      SetOpt(*u, key, [put, n](settings::Settings& s) { put(s, n); });
    };
    TrackEdits(u, key, f, commit);
    // Sent on Enter, where the focus stays, and again when the focus leaves. The second commit
    // finds the value already stored; the field then shows what the settings hold, not what was
    // typed.
    QObject::connect(f, &QLineEdit::editingFinished, f, [f, commit, u, get] {
      commit();
      if (!f->hasFocus()) f->setText(QString::number(get(u->shownSettings())));
    });
    holder->layout()->addWidget(f);
    if (!unit.empty()) {
      auto* t = controls::MakeText(holder, p, unit, {12, 400}, controls::Fixed(p.mute));
      t->setMinimumWidth(26);
      holder->layout()->addWidget(t);
    }
    return holder;
  });
  auto edit = std::make_shared<Row::Edit>();
  edit->value = [u, get] { return std::to_string(get(u->shownSettings())); };
  edit->field = r.control;
  r.edit = edit;
  r.key = key;
  return r;
}

// The setter returns an empty string to accept a text, or the reason it refuses it. It runs twice
// for one edit, first on a copy of the settings and then inside SetOpt, so it should change
// nothing but the settings it is given. With opts.commit set it isn't called at all.
Row TextRow(UI& ui, std::string title, std::string desc, const std::string& key,
            std::function<std::string(const settings::Settings&)> get,
            std::function<std::string(settings::Settings&, const std::string&)> set, TextOpts opts) {
  UI* u = &ui;
  std::string name = title;
  Row r = Opt(std::move(title), std::move(desc), [u, key, get, set, opts, name](QWidget* parent, const Pal& p) -> QWidget* {
    auto* f = new controls::Field(parent, p, 32);
    f->setFont(FieldFont(p));
    f->setObjectName(controls::QS("field-" + key));
    f->setAccessibleName(controls::QS(opts.label.empty() ? name : opts.label));
    if (opts.width > 0) {
      // On the TV a field of a fixed width is wider by half again and more, and never narrower
      // than 180; the edit panel keeps that width.
      f->setFixedWidth(tvRowScope() ? std::max(static_cast<int>(std::lround(1.6 * opts.width)), 180) : opts.width);
      f->setProperty("fixedWidth", true);
    } else {
      f->setMinimumWidth(0);
    }
    if (opts.hint) {
      auto hint = opts.hint;
      kit::Watch(f, [f, hint] { f->setPlaceholderText(controls::QS(hint())); });
    } else if (!opts.placeholder.empty()) {
      f->setPlaceholderText(controls::QS(opts.placeholder));
    }
    if (opts.password) f->setEchoMode(QLineEdit::Password);
    if (opts.off) {
      auto off = opts.off;
      kit::Watch(f, [f, off] { f->setEnabled(!off()); });
    }
    kit::Watch(f, [f, u, get, key] {
      std::string v = get(u->shownSettings());
      if (!f->hasFocus() && !Typing(u, key)) {
        f->setText(controls::QS(v));
        f->setCursorPosition(0);  // a long link shows its start
      }
    });
    QPointer<controls::Field> fp = f;
    auto commit = std::make_shared<std::function<void()>>([fp, u, key, get, set, hand = opts.commit] {
      auto typed = TypedIn(u, key, fp);
      if (!typed) return;
      // Nothing is written while the text, blanks at its ends aside, is what is stored; else
      // the setter gets the text as typed, and trims it where its setting is kept trimmed.
      if (TrimInRows(*typed) == get(u->shownSettings())) return;
      std::string t = *typed;
      // The row's own commit takes over the saving, but gets only a text that differs from the one
      // shown.
      if (hand) {
        hand(t);
        return;
      }
      // The setter may refuse what was typed before anything is saved (its text is a toast).
      settings::Settings probe = u->shownSettings();
      std::string why = set(probe, t);
      if (!why.empty()) {
        StateOf(*u).toast(why);
        // Unlike in NumRow, a refused text is replaced even while the field has the focus.
        if (fp) fp->setText(controls::QS(get(u->shownSettings())));
        return;
      }
      SetOpt(*u, key, [set, t](settings::Settings& s) { set(s, t); });
    });
    TrackEdits(u, key, f, *commit);
    QObject::connect(f, &QLineEdit::editingFinished, f, [f, u, get, commit] {
      (*commit)();
      // Shows the text as the settings now hold it, which may differ from the typed one, for
      // instance when the setter trims it.
      if (!f->hasFocus()) {
        f->setText(controls::QS(get(u->shownSettings())));
        f->setCursorPosition(0);
      }
    });
    return f;
  });
  r.wide = opts.wide;
  auto edit = std::make_shared<Row::Edit>();
  // The same getter as the field uses, but never the uncommitted text.
  edit->value = [u, get] { return get(u->shownSettings()); };
  edit->field = r.control;
  edit->secret = opts.password || SecretKey(key);
  r.edit = edit;
  r.key = key;
  return r;
}

namespace {

// The list editor: one line per item with its remove button, and a field that adds. The
// lines are a virtual list (a Hosts table or a policy list may hold thousands of entries):
// only the lines in view are built, at most kListLines of them show at once and the rest
// scroll inside the box.
constexpr int kListLine = 26;
constexpr int kTvListLine = 56;
constexpr int kTvListLines = 8;  // as many as the TV's edit panel has room for
constexpr int kListLines = 10;

// One entry as the virtual list sees it. The key contains the text, so comparing key and index
// covers all three; an entry that moves up has a new index and no longer equals its old self.
struct ListItem {
  std::string text;
  size_t index = 0;
  std::string key;  // the text, made unique among equal entries
  bool operator==(const ListItem& o) const { return key == o.key && index == o.index; }
};

// Hands the wheel to the page around a list that has nothing to scroll. It filters the events of
// the list's viewport, and the list owns it.
class PassWheel : public QObject {
 public:
  explicit PassWheel(controls::VirtualList* list) : QObject(list), list_(list) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // A maximum above 0 means that lines are out of view, so the list keeps the wheel for itself.
    if (e->type() != QEvent::Wheel || list_->verticalScrollBar()->maximum() > 0) return false;
    // Starts above the list, which is a scroll area too and would otherwise find itself.
    for (QWidget* w = list_->parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        QCoreApplication::sendEvent(area->viewport(), e);
        // Taken here, so that the list doesn't handle the same turn of the wheel again.
        return true;
      }
    return false;
  }

 private:
  controls::VirtualList* list_;
};

// Gives equal entries different keys by counting the earlier ones. The list a, b, a gets the keys
// "a", "b" and "a" followed by the separator and 1. When the first a is removed the other takes
// over the plain key, which does no harm as their texts are the same.
std::vector<ListItem> ListItems(const std::vector<std::string>& list) {
  std::vector<ListItem> out;
  out.reserve(list.size());
  std::unordered_map<std::string, int> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    int n = seen[list[i]]++;
    out.push_back({list[i], i, n == 0 ? list[i] : list[i] + "\x1f" + std::to_string(n)});
  }
  return out;
}

// Shows the stored list itself and keeps no copy to edit: removing or adding reads the list anew
// from the settings, changes that and stores it, so a change made elsewhere in the meantime isn't
// undone.
QWidget* ListEditor(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& name,
                    std::function<std::vector<std::string>(const settings::Settings&)> get,
                    std::function<void(settings::Settings&, std::vector<std::string>)> put) {
  UI* u = &ui;
  auto* box = new controls::Box(parent);
  box->setObjectName(controls::QS("list-" + key));
  box->look.fill = controls::Fixed(p.card);
  box->look.border = controls::Fixed(p.hair);
  box->look.radius = p.r(7);
  auto* col = box->column(0, {1, 3, 1, 1});
  auto store = [u, key, get, put](std::vector<std::string> next) {
    next = TidyList(next);
    // Compared after tidying, so an addition that TidyList takes out again saves nothing.
    if (next == get(u->shownSettings())) return;
    SetOpt(*u, key, [put, next](settings::Settings& s) { put(s, next); });
  };
  // On the TV (the edit panel's token field) a line is as high as the pill that removes it.
  bool tv = tvRowScope();
  int lineH = tv ? kTvListLine : kListLine;
  // Each line remembers the index its item has now; a line whose item moved up keeps its
  // widget and learns the new index. Lines built later, as the list scrolls, keep the form.
  auto build = tvInRowScope([u, p, key, get, store, lineH](const ListItem& it, QWidget* at) -> QWidget* {
    auto* line = new QWidget(at);
    line->setProperty("listIndex", QVariant::fromValue<qulonglong>(it.index));
    auto* ll = new QHBoxLayout(line);
    ll->setContentsMargins(9, 0, 3, 0);
    ll->setSpacing(4);
    // A form that shows the list at another size (the phone's 15) says so on the list's box.
    double px = tvSized(12.5, tvOptScale.control);
    // The nearest ancestor with the property decides.
    for (QWidget* a = at; a; a = a->parentWidget()) {
      if (QVariant v = a->property("itemPx"); v.isValid()) {
        px = v.toDouble();
        break;
      }
    }
    auto* t = controls::MakeText(line, p, it.text, {px, 400}, controls::Fixed(p.ink2));
    t->setAccessible(it.text);
    t->setMinimumWidth(0);
    ll->addWidget(t, 1);
    std::string text = it.text;
    QPointer<QWidget> lp = line;
    auto remove = [u, get, store, text, lp] {
      if (!lp) return;
      // Read at the click, not captured when the line was built, since refresh may have given the
      // line another index by then.
      size_t i = lp->property("listIndex").toULongLong();
      std::vector<std::string> next = get(u->shownSettings());
      if (i >= next.size() || next[i] != text) return;  // the list moved under the click
      next.erase(next.begin() + static_cast<long>(i));
      // Posted, not stored within the click: the new list may take away this line and with it the
      // button whose signal is still being handled.
      kit::Post([store, next] { store(next); });
    };
    ll->addWidget(RemoveItemButton(*u, line, p, "remove-" + key + ":" + it.key, it.text, remove), 0, Qt::AlignVCenter);
    line->setFixedHeight(lineH);
    return line;
  });
  // A kept line has the same key and so the same text; only its index can be out of date.
  auto refresh = [](QWidget* line, const ListItem& it) {
    line->setProperty("listIndex", QVariant::fromValue<qulonglong>(it.index));
  };
  // The items are worked out again only when the list changed, not on every snapshot.
  auto last = std::make_shared<std::vector<ListItem>>();
  auto* lines = controls::VList<ListItem>(
      box, p,
      [u, get, last] {
        std::vector<std::string> list = get(u->shownSettings());
        bool same = list.size() == last->size();
        // Compares texts only and stops at the first difference; the indexes follow from the
        // order.
        for (size_t i = 0; same && i < list.size(); ++i) same = (*last)[i].text == list[i];
        if (!same) *last = ListItems(list);
        return *last;
      },
      [](const ListItem& it) { return it.key; }, build, refresh, lineH);
  lines->setObjectName(controls::QS("lines-" + key));
  lines->setFrameShape(QFrame::NoFrame);
  lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lines->viewport()->setAutoFillBackground(false);
  lines->setAccessibleName(controls::QS(name));
  // While every line shows, the wheel scrolls the page, not the still list.
  lines->viewport()->installEventFilter(new PassWheel(lines));
  size_t most = tv ? kTvListLines : kListLines;
  // The height follows the count up to the limit: 3 entries make 78 and 40 make 260, or 448 on the
  // TV. An empty list is hidden, leaving just the field that adds.
  kit::Watch(lines, [u, get, lines, lineH, most] {
    size_t n = get(u->shownSettings()).size();
    int shown = static_cast<int>(std::min<size_t>(n, most));
    lines->setFixedHeight(shown * lineH);
    lines->setVisible(n > 0);
  });
  col->addWidget(lines);
  auto* f = new controls::Field(box, p, 30);
  f->setObjectName(controls::QS("field-" + key));
  f->setAccessibleName(controls::QS(name));
  f->setPlaceholderText(controls::QS(Tr("输入后按回车添加", "Type, then Enter to add")));
  QPointer<controls::Field> fp = f;
  auto add = std::make_shared<std::function<void()>>([fp, u, key, get, store] {
    // Cleared before the check for blanks, so an emptied field leaves no pending edit behind.
    StateOf(*u).keep.erase(key);
    if (!fp || fp->text().trimmed().isEmpty()) return;
    std::vector<std::string> next = get(u->shownSettings());
    next.push_back(fp->text().toStdString());
    fp->clear();
    store(next);
  });
  QObject::connect(f, &QLineEdit::returnPressed, f, [add] { (*add)(); });
  // Only keep is filled, not reading: KeepEdits adds an item typed but not entered, while
  // CarryEdits passes it by.
  QObject::connect(f, &QLineEdit::textEdited, f, [u, key, add] { StateOf(*u).keep[key] = *add; });
  col->addWidget(f);
  return box;
}

}  // namespace

Row ListRow(UI& ui, std::string title, std::string desc, const std::string& key,
            std::function<std::vector<std::string>(const settings::Settings&)> get,
            std::function<void(settings::Settings&, std::vector<std::string>)> put) {
  UI* u = &ui;
  std::string name = title;
  Row r = Opt(std::move(title), std::move(desc), [u, key, get, put, name](QWidget* parent, const Pal& p) -> QWidget* {
    return ListEditor(*u, parent, p, key, name, get, put);
  });
  r.wide = true;
  auto edit = std::make_shared<Row::Edit>();
  // One line for a form without the list itself: the entries a and b read "a, b".
  edit->value = [u, get] {
    std::string out;
    for (const std::string& item : get(u->shownSettings())) out += (out.empty() ? "" : ", ") + item;
    return out;
  };
  edit->field = r.control;
  edit->list = true;
  r.edit = edit;
  r.key = key;
  return r;
}

namespace {

// Starts the work under the busy key unless it runs already; done (or the error) is a toast.
void StartAction(UI* u, const std::string& key, const std::string& done, const std::function<Status(Actions&)>& run) {
  // Checked without tracking, so starting an action never makes the surrounding code depend on the
  // busy state.
  if (!u->app || kit::Untracked([&] { return u->pending(key); })) return;
  // The work holds its own reference, so the actions last until it is done.
  std::shared_ptr<Actions> a = u->app;
  u->call<Status>(
      key, [a, run](const Context&) { return run(*a); },
      [u, done](Status st) { StateOf(*u).toast(st ? done : st.error().message()); });
}

}  // namespace

QAbstractButton* RemoveItemButton(UI& ui, QWidget* line, const Pal& p, const std::string& key, const std::string& item,
                                  std::function<void()> remove) {
  std::string removeName = Tr("删除", "Remove") + " " + item;
  QAbstractButton* x = tvRowButton(ui, line, p, key, "×", nullptr, remove);
  if (x) {
    // Each of these buttons shows the same sign, so the spoken name says which item it removes.
    x->setAccessibleName(controls::QS(removeName));
    return x;
  }
  x = controls::IconBtn(line, p, "×", removeName, 13);
  kit::SetTip(x, Tr("删除", "Remove"));
  QObject::connect(x, &QAbstractButton::clicked, x, std::move(remove));
  return x;
}

QWidget* ActionButton(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                      const std::string& done, std::function<Status(Actions&)> run) {
  UI* u = &ui;
  // The busy look follows the key that StartAction runs the work under; with two different keys
  // the button would never look busy.
  auto* b = controls::BusyButton(parent, p, label, label + "…", 0, [u, key] { return u->pending(key); }, 28);
  b->setObjectName(controls::QS("action-" + key));
  QObject::connect(b, &QAbstractButton::clicked, b, [u, key, done, run] { StartAction(u, key, done, run); });
  return b;
}

Row ActionRow(UI& ui, std::string title, std::string desc, const std::string& key, std::string label, std::string done,
              std::function<Status(Actions&)> run) {
  UI* u = &ui;
  Row r = Opt(std::move(title), std::move(desc), [u, key, label, done, run](QWidget* parent, const Pal& p) -> QWidget* {
    return ActionButton(*u, parent, p, key, label, done, run);
  });
  r.key = key;
  // The same action for a form that draws its own button; both start it under one key, so one
  // blocks the other while it runs.
  auto act = std::make_shared<Row::Act>();
  act->label = label;
  act->busy = [u, key] { return u->pending(key); };
  act->run = [u, key, done, run] { StartAction(u, key, done, run); };
  r.act = act;
  return r;
}

// What no new field claimed: committed as typed, unless its own field is still there (that pane
// was not built again), which keeps it.
static void SettleCarried(UI& ui) {
  State& st = StateOf(ui);
  std::map<std::string, State::Carried> left;
  // Walks a copy, because a commit below may rebuild the pane and so fill st.carried again.
  left.swap(st.carried);
  for (auto& [k, _] : left) {
    auto r = st.reading.find(k);
    // A reader that still answers has its field, so the edit simply goes on there.
    if (r != st.reading.end() && r->second && r->second()) continue;
    auto it = st.keep.find(k);
    if (it == st.keep.end() || !it->second) continue;
    // Copied because the commit erases its own entry from keep through TypedIn while it runs.
    auto fn = it->second;
    fn();
  }
}

// Call it before the old fields are destroyed, as their readers answer only while they live. Take
// "80" typed in a number field: if the rebuilt page has that field, it takes the 80 over, still
// uncommitted; if another section is shown instead, the 80 is saved a moment later.
void CarryEdits(UI& ui) {
  State& st = StateOf(ui);
  for (auto& [k, read] : st.reading)
    if (st.keep.count(k) && read)
      if (auto c = read()) st.carried[k] = std::move(*c);
  if (st.carried.empty()) return;
  // Runs on the next turn of the event loop, after a rebuild done in this one has let its fields
  // claim their texts. The UI may end before that, hence the weak pointer.
  QTimer::singleShot(0, qApp, [w = ui.weak_from_this()] {
    if (auto u = w.lock()) SettleCarried(*u);
  });
}

void KeepEdits(UI& ui) {
  State& st = StateOf(ui);
  // Read by NumRow's commit, to stay quiet about a text that is no number.
  st.closing = true;
  std::map<std::string, std::function<void()>> keep;
  // The commits erase their keys from st.keep, which must not be the map walked here.
  keep.swap(st.keep);
  for (auto& [k, fn] : keep)
    if (fn) fn();
  st.closing = false;
  // Leaves nothing for a SettleCarried still waiting for its turn, as the edits were committed
  // above.
  st.carried.clear();
}

}  // namespace zorel::ui::setwin
