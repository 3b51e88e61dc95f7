/*
 * Builds the filter bar of the activity lists and the sources that feed it for connections, the
 * log and devices. An ActSrc supplies fields, options, counts and pointers to two signals, the
 * typed words and the conditions; the chips, the query input and the popover lists read those
 * signals and write back to them, so no widget keeps its own copy of the filter. Which popover is
 * open, and for which field, sits in the ActivityState the sources share. Code that opens a
 * popover sets the field and its other settings first and pop last. Get inside a watch, memo or
 * look subscribes it to the value; handlers use Peek or Untracked to read without subscribing.
 */
#include "ui/desktop/activity/bar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cstdio>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/combo.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/popover.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"

namespace zorel::ui {

using namespace activity;
using namespace controls;

namespace {


// Only the first "%d" is replaced, and a text without one comes back unchanged: "%d active" with 3
// gives "3 active". The text is never used as a printf format, so other percent signs in a
// translation stay as they are.
std::string Fill(const std::string& f, long long n) {
  std::string out = f;
  auto at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

// The inserted text is not scanned again, so a label that itself contains "%s" is shown as it is.
std::string FillS(const std::string& f, const std::string& s) {
  std::string out = f;
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, s);
  return out;
}

// The look of a popup row: hover fill, rounded, pointer.
void MenuRow(Button* b, const Pal& p, std::function<bool()> checked = nullptr) {
  b->hasHover = true;
  b->rest.radius = b->hover.radius = p.r(6);
  b->hover.fill = Fixed(p.hover);
  if (checked) b->rest.fill = [checked, p] { return checked() ? p.hover : theme::kClear; };
  b->setCursor(Qt::PointingHandCursor);
  b->focusRing = true;
  b->follow();
}

// Text and colour are set once and follow no signal; callers that need changing text use MakeText
// or call setText from a watch.
Text* Plain(QWidget* parent, const Pal& p, const std::string& s, FontSpec f, Color c) {
  auto* t = new Text(parent, p, f, Fixed(c));
  t->setText(s);
  return t;
}

Color SwatchColor(const Pal& p, const std::string& id) { return p.routeColor(id); }

// The palette whose body face is the skin's label face: values and option labels are drawn
// in it, as the palette's own words are, but as they are (never in capitals).
Pal LabelPal(const Pal& p) {
  // Works on a copy, so the caller's palette keeps its body face. A skin with no label face falls
  // back to that body face.
  Pal lab = p;
  if (!p.label.empty()) lab.font = p.label;
  return lab;
}

// ---- the popover ----

QWidget* FieldList(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  // The handlers below keep this raw pointer, here and in the other builders, so the ActivityState
  // has to outlive the widgets. Clicking a row only writes popField; the popover's content is
  // keyed on that value and swaps this list for the field's value list.
  ActivityState* st = &Act(ui);
  auto* box = new QWidget(parent);
  box->setObjectName("fields");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  for (const activity::Field& f : src->fields) {
    auto* b = new Button(box);
    b->setObjectName(QS("field:" + f.id));
    MenuRow(b, p);
    auto* l = b->row(8, QMargins(8, 6, 8, 6));
    auto* name = Word(b, p, f.label(), {12.5, 400}, Fixed(p.ink));
    // Ignored lets a long name shrink instead of widening the popover; the count beside it keeps
    // its full width through the watch below.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(name, 1);
    std::string id = f.id;
    auto* n = MakeText(
        b, p,
        [src, id] {
          // With a condition on the field the row tells how many values are chosen, otherwise how
          // many options there are: two picked out of nine reads "2 chosen", none picked reads
          // "9".
          if (auto c = src->cond(id)) return Fill(i18n::Ts("已选 %d 项", "%d chosen"), static_cast<long long>(c->Values.size()));
          return Fill(i18n::Ts("%d 个", "%d"), static_cast<long long>(src->opts(id).size()));
        },
        {11, 400, true}, Fixed(p.mute));
    kit::Watch(n, [n] { n->setMinimumWidth(n->sizeHint().width()); });
    l->addWidget(n);
    l->addWidget(ChevronRight(b, p.faint));
    b->setAccessibleName(QS(f.label()));
    QObject::connect(b, &QAbstractButton::clicked, [st, src, id] {
      // The search words and the is / is not choice belong to the previously shown field, so they
      // are cleared before the new list is built from them.
      st->popQ.Set("");
      st->popNeg.Set(false);
      // A field that already has a condition has a chip, and its values are edited there. With
      // popPill true the add button's predicate fails and the chip's takes over; it is set before
      // popField so that the add button is already out when the field changes.
      if (src->cond(id)) st->popPill.Set(true);
      st->popField.Set(id);
    });
    col->addWidget(b);
  }
  if (!src->example.empty()) {
    auto* rule = new Box(box);
    rule->setFixedHeight(1);
    rule->look.fill = Fixed(p.hair2);
    col->addSpacing(4);
    col->addWidget(rule);
    auto* ex = Plain(box, p, src->example, {11, 400}, p.mute);
    ex->setWrap(3);
    // Its padding is the text's own.
    ex->setContentsMargins(8, 8, 8, 4);
    col->addWidget(ex);
  }
  return box;
}

// One tickable value. The row stores no state: tick, colours, weight and checked flag are derived
// from the condition in src, so a change made elsewhere, such as by the chip's × or a picked
// suggestion, shows here as well.
QWidget* ValueRow(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, const std::string& field, const Opt& o,
                  QWidget* parent) {
  ActivityState* st = &Act(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS("val:" + o.v));
  // Has to agree with the row height of 28 given to VList and with the height sum in ValueList.
  b->setFixedHeight(28);
  MenuRow(b, p);
  b->setAccessibleName(QS(o.label));
  kit::SetRole(b, QAccessible::CheckBox);
  std::string v = o.v;
  // No condition on the field means nothing is ticked. Reading through cond subscribes whoever
  // calls this, which is what keeps the looks below current.
  auto ticked = [src, field, v] {
    auto c = src->cond(field);
    return c && std::find(c->Values.begin(), c->Values.end(), v) != c->Values.end();
  };
  auto* l = b->row(8, QMargins(8, 0, 8, 0));
  auto* check = new Box(b);
  check->setFixedSize(14, 14);
  check->look.radius = p.r(4);
  check->look.fill = [ticked, p] { return ticked() ? p.ink : theme::kClear; };
  check->look.border = [ticked, p] { return ticked() ? theme::kClear : p.faint; };
  check->follow();
  auto* cl = check->row(0, {});
  auto* mark = Plain(check, p, "✓", {10, 700}, p.paper);
  mark->setAlign(Qt::AlignCenter);
  cl->addWidget(mark);
  l->addWidget(check);
  if (src->swatch)
    if (auto c = src->swatch(field, o.v)) l->addWidget(Swatch(b, 8, *c));
  Pal lab = LabelPal(p);
  auto* label = new Text(b, lab, {12, 400}, [ticked, p] { return ticked() ? p.ink : p.ink2; });
  label->setObjectName("label");
  label->setText(o.label);
  // The label takes the width left between the check box and the count, and CellClip handles a
  // text longer than that.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  CellClip(label, o.label);
  l->addWidget(label, 1);
  auto* n = MakeText(
      b, p,
      [src, field, v] {
        // A source without a count function and a count of zero both show a dash, so "0" never
        // appears. Otherwise countFmt words the number if the source has one, as "3 active" for
        // connections.
        int c = src->count ? src->count(field, v) : 0;
        return c > 0 ? (src->countFmt ? src->countFmt(c) : std::to_string(c)) : std::string("—");
      },
      {11, 400, true}, Fixed(p.mute));
  kit::Watch(n, [n] { n->setMinimumWidth(n->sizeHint().width()); });
  l->addWidget(n);
  // The checked flag is set from the condition here, after any flip the button does itself on a
  // click, so what is announced to assistive tools matches the tick that is drawn.
  kit::Watch(b, [b, ticked, mark, label, lab] {
    bool on = ticked();
    mark->setVisible(on);
    label->setFont(MakeFont(lab, {12, on ? 600 : 400}));
    b->setChecked(on);
  });
  b->setCheckable(true);
  QObject::connect(b, &QAbstractButton::clicked, [st, src, field, v] {
    // Before the field has a condition, the is / is not choice exists only in popNeg. toggleValue
    // gets it by pointer and may change it, so the result is written back once the conditions are
    // set.
    bool neg = st->popNeg.Peek();
    Conds next = toggleValue(src->conds->Peek(), field, v, &neg);
    // Worked out before next is moved into the signal, since its content cannot be relied on after
    // the move.
    bool gone = !condOf(next, field).has_value();
    src->conds->Set(std::move(next));
    st->popNeg.Set(neg);
    // The last value unticked in a chip's popover takes the chip, and the popover with it:
    // deleted, it never says it closed, so the state closes here, or the next chip made for
    // this field would open its popover unasked. Under the add button it stays open.
    if (gone && st->popPill.Peek() && st->popField.Peek() == field) st->pop.Set(false);
  });
  return b;
}

// The values of one field: heading with is / is not, search, rows, and a foot with the note and
// Clear. Two memos feed the rows: base holds the field's options and shown narrows them by popQ.
QWidget* ValueList(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, const std::string& field, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  activity::Field f = fieldOf(src->fields, field);
  auto* box = new QWidget(parent);
  box->setObjectName(QS("values:" + field));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Kept apart from shown so that typing in the search only narrows again and does not fetch,
  // count and sort the options for each letter.
  auto base = kit::MakeMemo<std::vector<Opt>>([src, field] {
    auto o = src->opts(field);
    // Sorting by count needs both a source that asks for it for this field and a way to count;
    // without either, the options keep the order the source gave.
    if (src->busiest && src->busiest(field) && src->count)
      o = busiestFirst(std::move(o), [&](const std::string& v) { return src->count(field, v); });
    return o;
  });
  auto shown = kit::MakeMemo<std::vector<Opt>>([base, st] { return narrow(base->Get(), st->popQ.Get()); });

  auto* head = new QWidget(box);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(6, 4, 6, 8);
  hl->setSpacing(8);
  auto* name = Word(head, p, f.label(), {13, 700}, Fixed(p.ink));
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hl->addWidget(name, 1);
  auto* seg = SegmentedBy(
      head, p, 2, [](int i) { return i == 0 ? i18n::Ts("是", "is") : i18n::Ts("不是", "is not"); },
      [src, st, field] {
        auto c = src->cond(field);
        return c ? (c->Neg ? 1 : 0) : (st->popNeg.Get() ? 1 : 0);
      },
      [src, st, field](int i) {
        if (src->cond(field)) src->conds->Set(setNeg(src->conds->Peek(), field, i == 1));
        else st->popNeg.Set(i == 1);
      },
      28);
  seg->setObjectName("neg");
  hl->addWidget(seg);
  col->addWidget(head);

  // Both activity and controls are opened by using directives and each has a Field, so the name
  // has to be qualified.
  auto* search = new controls::Field(box, p, 30);
  search->setObjectName(QS(src->key + "popq"));
  std::string ph = FillS(i18n::Ts("搜索%s", "Search %s"), f.label());
  search->setPlaceholderText(QS(ph));
  search->setAccessibleName(QS(ph));
  // Filled before textChanged is connected, so putting back the current words does not write them
  // to popQ again.
  search->setText(QS(st->popQ.Peek()));
  QObject::connect(search, &QLineEdit::textChanged, [st](const QString& s) { st->popQ.Set(s.toStdString()); });
  auto* sw = new QWidget(box);
  auto* sl = new QHBoxLayout(sw);
  sl->setContentsMargins(2, 0, 2, 6);
  sl->addWidget(search);
  col->addWidget(sw);
  QPointer<controls::Field> sp(search);
  // Eight options show no search, nine do. The size is taken from base, not shown: otherwise
  // typing until few rows matched would hide the very input being typed in.
  kit::Watch(sw, [sw, base, sp] {
    bool on = base->Get().size() > 8;
    sw->setVisible(on);
    // Focus is given in a later turn, as the popover may not be on screen yet. By then the content
    // may have been replaced, hence the guarded pointer and the second look at visibility.
    if (on && sp) kit::Post([sp] {
        if (sp && sp->isVisible()) sp->setFocus(Qt::PopupFocusReason);
      });
  });

  // The row builder runs long after this call returns, so it holds its own copy of the palette
  // rather than the reference.
  Pal pc = p;
  auto* list = VList<Opt>(
      box, p, [shown] { return shown->Get(); }, [](const Opt& o) { return o.v; },
      [u, pc, src, field](const Opt& o, QWidget* at) { return ValueRow(*u, pc, src, field, o, at); }, nullptr, 28);
  list->setObjectName("vals");
  list->setAccessibleName(QS(f.label()));
  col->addWidget(list);
  auto* none = Plain(box, p, i18n::Ts("没有匹配的项", "Nothing matches"), {12, 400}, p.mute);
  none->setObjectName("nothing");
  none->setContentsMargins(8, 10, 8, 10);
  none->setMinimumHeight(36);
  col->addWidget(none);
  // The list is as tall as its rows up to 320 px and scrolls beyond: 3 values give 84, 11 give
  // 308, and 12 would be 336 and are held at 320. With no match the list gives its place to the
  // "Nothing matches" text.
  kit::Watch(list, [list, none, shown] {
    size_t n = shown->Get().size();
    list->setFixedHeight(static_cast<int>(std::min<size_t>(n * 28, 320)));
    list->setVisible(n > 0);
    none->setVisible(n == 0);
  });

  auto* foot = new QWidget(box);
  foot->setObjectName("foot");
  auto* fc = new QVBoxLayout(foot);
  fc->setContentsMargins(0, 4, 0, 0);
  fc->setSpacing(0);
  auto* rule = new Box(foot);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair2);
  fc->addWidget(rule);
  auto* fl = new QHBoxLayout();
  fl->setContentsMargins(8, 8, 8, 2);
  fl->setSpacing(10);
  std::string note = src->note ? src->note(field) : std::string();
  auto* nt = Plain(foot, p, note, {11, 400}, p.mute);
  nt->setWrap(3);
  nt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  fl->addWidget(nt, 1);
  // Setting an empty value list is how a condition is removed, the same call the chip's × makes.
  // Under a chip this takes the chip as well, so the popover is closed with it.
  auto* clear = Link(foot, p, i18n::Ts("清除", "Clear"), [src, st, field] {
    src->conds->Set(setCond(src->conds->Peek(), field, {}, false));
    st->pop.Set(false);
  });
  clear->setObjectName("clear");
  fl->addWidget(clear);
  fc->addLayout(fl);
  col->addWidget(foot);
  // The rule, the note and Clear share one box, so it is hidden as a whole when there is neither a
  // condition to clear nor a note; otherwise a lone hairline would remain.
  kit::Watch(foot, [foot, clear, nt, src, field, note] {
    bool has = src->cond(field).has_value();
    clear->setVisible(has);
    nt->setVisible(!note.empty());
    foot->setVisible(has || !note.empty());
  });
  return box;
}

// Attaches the popover to anchor, open while pred holds.
void AttachPopover(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* anchor, std::function<bool()> pred) {
  // State and window drive each other: the watch at the end opens or closes the window when pred
  // changes, and onClosed writes back a closing the user made.
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  auto* pop = new Popover(anchor, p, src->label);
  pop->setObjectName(QS(src->key + "fpop"));
  pop->card()->look.fill = Fixed(p.sheet);
  // A soft shadow 10 px down, blurred 30 px, black at 41 of 255.
  pop->card()->look.sx = 0;
  pop->card()->look.sy = 10;
  pop->card()->look.blur = 30;
  pop->card()->look.shadow = Fixed(theme::Color{0, 0, 0, 41});
  pop->setWidth(290, false);
  pop->setSide(Side::Below, 6);
  // Closed by the window (a click outside, Escape) while it should be open: the state follows.
  pop->onClosed = [st, pred] {
    // A true pred means the user closed the window. When the popover closes because another chip
    // or the add button took over, pred is already false and pop has to stay true for the new
    // owner.
    if (kit::Untracked([&] { return pred(); })) st->pop.Set(false);
  };
  Pal pc = p;
  QWidget* content = nullptr;
  kit::Build(pop, [&] {
    // Built only while open: a closed popover reads nothing of the polled lists.
    content = kit::Rebuild<std::string>(
        pop->card(), [st, pred] { return pred() ? "open:" + st->popField.Get() : std::string(); },
        [u, pc, src, st, pred](QWidget* parent) -> QWidget* {
          // The builder reads without subscribing, so the key above alone decides on a rebuild. A
          // closed popover gets no content.
          if (!kit::Untracked([&] { return pred(); })) return nullptr;
          std::string f = kit::Untracked([&] { return st->popField.Peek(); });
          return f.empty() ? FieldList(*u, pc, src, parent) : ValueList(*u, pc, src, f, parent);
        });
  });
  pop->body()->addWidget(content);
  // The posted opening below can run after the chip and its popover were deleted, for example when
  // its condition was removed in the same turn; these pointers turn null then.
  QPointer<Popover> pp(pop);
  QPointer<QWidget> ap(anchor);
  kit::Watch(pop, [pp, ap, pred, st] {
    bool on = pred();
    st->popField.Get();  // a new content asks for a new size
    kit::Untracked([&] {
      if (!on) {
        if (pp && pp->isVisible()) pp->close();
        return 0;
      }
      // Opened once the anchor is laid out (a chip made in this same turn has no place yet).
      kit::Post([pp, ap, pred] {
        // Everything is checked again at this later moment, since the anchor may be gone or hidden
        // and the state may have closed or moved to another anchor.
        if (!pp || !ap || !ap->isVisible()) return;
        if (!kit::Untracked([&] { return pred(); })) return;
        // Already open means only the content changed, as when going from the field list to a
        // field's values, so the window is resized in place.
        if (pp->isVisible()) pp->adjustSize();
        else pp->open();
      });
      return 0;
    });
  });
}

// ---- the bar's pieces ----

// Whether the pointer is over a box and whether anything in it has the keyboard focus, as
// reactive values (a box framing a text input shows the input's hover and focus looks).
struct FieldState {
  kit::Signal<bool> hovered{false}, focused{false};
};

// Feeds a FieldState from Qt events. It is a child of the box and goes with it, while the state is
// shared with the looks that read it.
class FieldStateWatch : public QObject {
 public:
  FieldStateWatch(QWidget* box, std::shared_ptr<FieldState> st) : QObject(box), box_(box), st_(std::move(st)) {
    box->installEventFilter(this);
    // The signal covers the whole application, so focus moving between two children of the box
    // leaves focused true. When no widget here has the focus, now is null and the value turns
    // false. Passing this as context ends the connection with the watcher.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      st_->focused.Set(now && (now == box_ || box_->isAncestorOf(now)));
    });
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    // Qt sends the box no Leave when the pointer moves onto one of its children, so hovered holds
    // over the chips and the input too.
    if (o == box_ && e->type() == QEvent::Enter) st_->hovered.Set(true);
    if (o == box_ && e->type() == QEvent::Leave) st_->hovered.Set(false);
    // The filter only observes; the box still gets its events.
    return false;
  }

 private:
  QWidget* box_;
  std::shared_ptr<FieldState> st_;
};

std::shared_ptr<FieldState> FieldStateOf(QWidget* box) {
  auto st = std::make_shared<FieldState>();
  // Not a leak: the constructor makes the box the watcher's parent.
  new FieldStateWatch(box, st);
  return st;
}

// One condition as a chip: a main button that opens its values and an × that removes it. The chip
// is bound to a field id, not to a copy of the condition, so changed values update it in place.
QWidget* Chip(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, const std::string& field, QWidget* parent) {
  ActivityState* st = &Act(ui);
  activity::Field f = fieldOf(src->fields, field);
  // True for one field only, and only while popPill says that a chip owns the popover. The border,
  // its weight, the click handler and the popover all use this one test.
  auto open = [st, field] { return st->pop.Get() && st->popPill.Get() && st->popField.Get() == field; };
  auto* chip = new Box(parent);
  chip->setObjectName(QS(src->key + "chip:" + field));
  chip->look.fill = Fixed(p.hair2);
  chip->look.border = [open, p] { return open() ? p.ink : p.hair; };
  chip->look.radius = p.r(6);
  chip->follow();
  // The open chip's frame is heavier.
  kit::Watch(chip, [chip, open] {
    float w = open() ? 1.5f : 1.0f;
    if (chip->look.borderWidth != w) {
      chip->look.borderWidth = w;
      chip->update();
    }
  });
  chip->setMaximumWidth(360);
  chip->setFixedHeight(24);
  chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* l = chip->row(0, {});
  auto* edit = new Button(chip);
  edit->setObjectName("edit");
  auto* el = edit->row(5, QMargins(8, 2, 4, 2));
  el->addWidget(Plain(edit, p, f.label(), {12, 400}, p.mute));
  // Both words are made once and the watch below shows one of them, so switching is / is not needs
  // no new chip.
  auto* is = Plain(edit, p, i18n::Ts("是", "is"), {11, 500}, p.mute);
  auto* isNot = Plain(edit, p, i18n::Ts("不是", "is not"), {11, 600}, p.signal);
  el->addWidget(is);
  el->addWidget(isNot);
  // beyond, when given, receives how many values the text leaves out, for the "+N" beside it. The
  // condition can vanish shortly before the chip does, and the text is empty then.
  auto text = [src, field](int* beyond) {
    auto c = src->cond(field);
    if (!c) return std::string();
    return chipValues(*c, src->opts(field), beyond);
  };
  // The values in the skin's label face.
  Pal lab = LabelPal(p);
  auto* vals = MakeText(
      edit, lab, [text] { return text(nullptr); }, {12, 600}, Fixed(p.ink));
  vals->setObjectName("values");
  vals->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  el->addWidget(vals, 1);
  auto* more = new Text(edit, p, {12, 400}, Fixed(p.mute));
  el->addWidget(more);
  kit::Watch(edit, [edit, is, isNot, vals, more, text, src, field, f] {
    auto c = src->cond(field);
    bool neg = c && c->Neg;
    is->setVisible(!neg);
    isNot->setVisible(neg);
    int beyond = 0;
    std::string v = text(&beyond);
    more->setText(beyond > 0 ? Fill(" +%d", beyond) : "");
    more->setVisible(beyond > 0);
    // The values may shrink to nothing but never grow past their own text, so "+N" stays right
    // behind them instead of drifting to the chip's far end. With two values left out it reads "
    // +2".
    vals->setMinimumWidth(0);
    vals->setMaximumWidth(vals->sizeHint().width());
    CellClip(vals, v);
    edit->setAccessibleName(QS(f.label() + " " + v));
  });
  QObject::connect(edit, &QAbstractButton::clicked, [st, open, field] {
    // A click on the open chip closes it. open reads with Get, so it is wrapped to keep the
    // handler from subscribing.
    if (kit::Untracked(open)) {
      st->pop.Set(false);
      return;
    }
    // The target is complete before pop turns true. If another popover is open, changing field and
    // popPill already hands it over to this chip.
    st->popField.Set(field);
    st->popPill.Set(true);
    st->popQ.Set("");
    st->pop.Set(true);
  });
  l->addWidget(edit, 1);
  auto* x = new Button(chip);
  x->setObjectName("x");
  auto* xl = x->row(0, QMargins(3, 0, 7, 0));
  // The × turns signal while the pointer is anywhere over the chip: its two buttons cover it.
  auto* xt = new Text(x, p, {13, 400}, [edit, x, p] { return edit->hovered() || x->hovered() ? p.signal : p.mute; });
  xt->setText("×");
  xl->addWidget(xt);
  x->follow();
  x->setAccessibleName(QS(i18n::Ts("去掉这个条件", "Remove this condition")));
  kit::SetTip(x, i18n::Ts("去掉这个条件", "Remove this condition"));
  QObject::connect(x, &QAbstractButton::clicked, [st, src, field] {
    src->conds->Set(setCond(src->conds->Peek(), field, {}, false));
    // Removing one condition must not close a popover that is showing another field.
    if (st->popField.Peek() == field) st->pop.Set(false);
  });
  l->addWidget(x);
  AttachPopover(ui, p, src, chip, open);
  return chip;
}

QWidget* AddButton(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  ActivityState* st = &Act(ui);
  // The counterpart of the chips' test: with popPill false the popover belongs to this button,
  // whichever field it shows.
  auto open = [st] { return st->pop.Get() && !st->popPill.Get(); };
  auto* b = new Button(parent);
  b->setObjectName(QS(src->key + "fadd"));
  auto color = CtlFrame(b, p, 4, 26);
  b->rest.radius = b->hover.radius = b->press.radius = p.r(6);
  b->rest.fill = [open, p] { return open() ? p.hair2 : theme::kClear; };
  b->follow();
  std::string label = i18n::Ts("＋ 筛选", "＋ Filter");
  // The quiet word: ink2, ink under the pointer or pressed, and ink while its popover is open.
  auto* w = CtlWord(b, p, [label] { return label; }, [open, color, p] { return open() ? p.ink : color(); }, 600, 12);
  // The cast is unchecked: it relies on CtlFrame having given the button a box layout.
  auto* bl = static_cast<QBoxLayout*>(b->layout());
  bl->setContentsMargins(9, 0, 9, 0);
  bl->addWidget(w);
  b->setAccessibleName(QS(label));
  // The word's width plus the left and right margins of 9 set above.
  b->setMinimumWidth(w->sizeHint().width() + 18);
  kit::Watch(b, [b, open] { SetExpanded(b, open()); });
  QObject::connect(b, &QAbstractButton::clicked, [st, open] {
    if (kit::Untracked(open)) {
      st->pop.Set(false);
      return;
    }
    // An empty field means the list of fields. The other values are reset too, so nothing typed or
    // negated for an earlier field carries over.
    st->popField.Set("");
    st->popPill.Set(false);
    st->popQ.Set("");
    st->popNeg.Set(false);
    st->pop.Set(true);
  });
  AttachPopover(ui, p, src, b, open);
  return b;
}

// The query input with its suggestions.
QWidget* Input(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  UI* u = &ui;
  // The full suggestions behind the popup's rows. The combo knows only plain Suggestion entries,
  // so the height, drawing and pick callbacks look up the rest here; both lists need the same
  // order and length.
  auto cur = std::make_shared<std::vector<Sug>>();
  auto* combo = new ComboField(
      parent, p, src->q,
      [src, cur](const std::string& text) {
        std::vector<Sug> s = kit::Untracked(
            [&] { return suggest(src->fields, [&](const std::string& f) { return src->opts(f); }, text); });
        // A single suggestion offers no choice, so the popup stays away. cur is set after this, or
        // it would describe a row that is not shown.
        if (s.size() <= 1) s.clear();
        *cur = s;
        std::vector<Suggestion> out;
        std::string rest = dropLast(text);
        // The first member is the text left in the input after a pick. Plain words keep all of it;
        // for a field or value the last word was only typed to find the row, so dropLast takes it
        // off.
        for (const auto& x : s) out.push_back(Suggestion{x.kind == "kw" ? text : rest, x.label, x.key});
        return out;
      },
      30);
  combo->setObjectName(QS(src->key + "fq"));
  combo->bare = true;
  combo->setAccessibleName(QS(src->label));
  combo->setMinimumWidth(200);
  combo->minPopupWidth = 340;
  // A phone's rows are at least 48 px high, as its menus' rows are.
  const int rowH = Act(ui).phone ? 48 : 30;
  // The first row of a run of the same kind carries a heading 22 px high, so it is 52 instead of
  // 30, or 70 instead of 48 on a phone. For the kinds kw, field, field, val the headings fall on
  // rows 1 and 3, counted from 0.
  combo->rowHeight = [cur, rowH](size_t i) {
    if (i >= cur->size()) return rowH;
    const Sug& s = (*cur)[i];
    bool header = s.kind != "kw" && (i == 0 || (*cur)[i - 1].kind != s.kind);
    return header ? rowH + 22 : rowH;
  };
  Pal pc = p;
  combo->fillRow = [cur, src, pc](Button* b, const Suggestion&, size_t i) {
    if (i >= cur->size()) return;
    const Sug s = (*cur)[i];
    // The row carries its suggestion's key.
    b->setObjectName(QS(s.key));
    b->setCursor(Qt::PointingHandCursor);
    // The same test as in rowHeight; the two have to change together, or the heading would be cut
    // or leave a gap.
    bool header = s.kind != "kw" && (i == 0 || (*cur)[i - 1].kind != s.kind);
    auto* col = b->column(0, QMargins(0, 0, 0, 0));
    if (header) {
      auto* h = Word(b, pc, s.kind == "field" ? i18n::Ts("按字段筛选", "By field") : i18n::Ts("筛选为", "Filter to"),
                     {10, 600, false, 0.8}, Fixed(pc.mute));
      h->setContentsMargins(8, 8, 8, 3);
      h->setFixedHeight(22);
      col->addWidget(h);
    }
    auto* line = new QHBoxLayout();
    line->setContentsMargins(8, 0, 8, 0);
    line->setSpacing(8);
    col->addLayout(line, 1);
    std::string tag = s.kind == "kw" ? i18n::Ts("关键字", "Words") : s.kind == "field" ? i18n::Ts("字段", "Field")
                                                                               : fieldOf(src->fields, s.field).label();
    auto* t = Word(b, pc, tag, {10.5, 400}, Fixed(pc.mute));
    t->setFixedWidth(52);
    line->addWidget(t);
    std::string main = s.kind == "kw"      ? FillS(i18n::Ts("搜索 “%s”", "Search “%s”"), s.label)
                       : s.kind == "field" ? FillS(i18n::Ts("按 %s 筛选…", "Filter by %s…"), s.label)
                                           : s.label;
    if (s.kind == "val" && src->swatch)
      if (auto c = src->swatch(s.field, s.v)) line->addWidget(Swatch(b, 8, *c));
    // A value is named in the label face, as in the popover's value list.
    auto* m = Plain(b, s.kind == "val" ? LabelPal(pc) : pc, main, {12, 400}, pc.ink);
    m->setObjectName("main");
    m->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(m, 1);
    b->setAccessibleName(QS(tag + " " + main));
    if (s.kind == "kw") line->addWidget(Plain(b, pc, "↵", {11, 400}, pc.faint));
    else if (s.kind == "field") line->addWidget(ChevronRight(b, pc.faint));
    else {
      auto c = src->cond(s.field);
      bool has = c && std::find(c->Values.begin(), c->Values.end(), s.v) != c->Values.end();
      // A value already in the condition gets a tick in place of its count, and a count of zero
      // leaves the place empty.
      if (has) line->addWidget(Plain(b, pc, "✓", {12, 700}, pc.good));
      else if (int n = src->count ? kit::Untracked([&] { return src->count(s.field, s.v); }) : 0; n > 0)
        line->addWidget(Plain(b, pc, std::to_string(n), {11, 400, true}, pc.mute));
    }
  };
  combo->onPick = [u, src, cur](const Suggestion& picked) {
    // Matched by key, not by position. The last argument is false because the suggestion's own
    // text already lacks the last word, and dropping again would take a word the user meant to
    // keep.
    for (const auto& s : *cur)
      if (s.key == picked.detail) {
        ActPick(*u, *src, s, false);
        return;
      }
  };
  // Placeholder: longer with conditions, shorter in a narrow box.
  kit::Watch(combo, [combo, src] {
    bool more = !src->conds->Get().empty();
    // A width of 0 means the input has not been laid out, and it counts as wide until then.
    bool narrowBox = combo->width() > 0 && combo->width() < 380;
    combo->setPlaceholderText(QS(placeholder(src->fields, more, narrowBox)));
  });
  // Escape empties the words; Backspace in an empty input takes the last condition away.
  struct Keys : QObject {
    std::shared_ptr<ActSrc> src;
    ComboField* combo;
    bool eventFilter(QObject*, QEvent* e) override {
      // Width is no signal, so the watch above does not notice a resize; the placeholder is chosen
      // again here.
      if (e->type() == QEvent::Resize) {
        bool more = !src->conds->Peek().empty();
        bool narrowBox = combo->width() > 0 && combo->width() < 380;
        combo->setPlaceholderText(QS(placeholder(src->fields, more, narrowBox)));
        return false;
      }
      if (e->type() != QEvent::KeyPress) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      // Shortcuts with Ctrl, Shift or Alt pass through untouched; the keypad flag alone does not
      // count as a modifier.
      if (k->modifiers() & ~Qt::KeypadModifier) return false;
      // With no words left, Escape is not consumed and goes on to the input's own handling.
      if (k->key() == Qt::Key_Escape && !src->q->Peek().empty()) {
        src->q->Set("");
        combo->setText("");
        combo->suggest();
        return true;
      }
      // The input has to be truly empty, so deleting the last letter never takes a condition with
      // it; the next press does. The check for conditions also guards pop_back, which needs a
      // non-empty list.
      if (k->key() == Qt::Key_Backspace && combo->text().isEmpty() && !src->conds->Peek().empty()) {
        Conds c = src->conds->Peek();
        c.pop_back();
        src->conds->Set(c);
        return true;
      }
      return false;
    }
  };
  auto* keys = new Keys();
  // The combo owns the filter, so the raw pointer back to it stays valid for as long as the filter
  // receives events.
  keys->setParent(combo);
  keys->src = src;
  keys->combo = combo;
  combo->installEventFilter(keys);
  return combo;
}

}  // namespace

QWidget* ActFilterInput(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  return Input(ui, p, std::move(src), parent);
}

// The current conditions go in with the source's options. Get makes the caller follow them, so
// lists built on this update when a condition changes.
std::vector<Opt> ActSrc::opts(const std::string& field) const { return activity::opts(options, conds->Get(), field); }

std::optional<Cond> ActSrc::cond(const std::string& field) const { return condOf(conds->Get(), field); }

// Words made only of spaces, tabs or line ends count as no filter.
bool ActSrc::filtered() const {
  return !conds->Get().empty() || q->Get().find_first_not_of(" \t\r\n") != std::string::npos;
}

// Applies a picked suggestion. A value joins the conditions, a field opens its value list, and any
// other kind changes nothing here, since the typed words already are the query. dropWord is for
// callers whose input still holds the word that led to the pick.
void ActPick(UI& ui, const ActSrc& src, const Sug& s, bool dropWord) {
  ActivityState& st = Act(ui);
  if (s.kind == "val") {
    auto c = condOf(src.conds->Peek(), s.field);
    bool has = c && std::find(c->Values.begin(), c->Values.end(), s.v) != c->Values.end();
    // A pick only adds. toggleValue would untick a value already chosen, so that case is left
    // alone.
    if (!has) {
      bool neg = st.popNeg.Peek();
      src.conds->Set(toggleValue(src.conds->Peek(), s.field, s.v, &neg));
      st.popNeg.Set(neg);
    }
    if (dropWord) src.q->Set(dropLast(src.q->Peek()));
  } else if (s.kind == "field") {
    if (dropWord) src.q->Set(dropLast(src.q->Peek()));
    st.popField.Set(s.field);
    // Opened under the add button, because a field just picked may have no condition and so no
    // chip to hang from.
    st.popPill.Set(false);
    st.popQ.Set("");
    st.popNeg.Set(false);
    st.pop.Set(true);
  }
}

QWidget* ActPopoverContent(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  auto* card = new Box(parent);
  card->look.fill = Fixed(p.sheet);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(10);
  card->setFixedWidth(290);
  auto* col = card->column(0, QMargins(6, 6, 6, 6));
  // Read once without subscribing, so the card keeps the content it was made with even if popField
  // changes later.
  std::string f = Act(ui).popField.Peek();
  col->addWidget(f.empty() ? FieldList(ui, p, src, card) : ValueList(ui, p, src, f, card));
  return card;
}

// Lays out the bar: the framed box with chips, input and add button, then the optional side widget
// on the same row, and the optional result line below. Either of the two may be null.
QWidget* ActBar(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* side, QWidget* result, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS(src->key + "bar"));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(26, 10, 26, 0);
  col->setSpacing(8);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  col->addLayout(row);
  auto* box = new Box(w);
  box->setObjectName(QS(src->key + "fbar"));
  box->look.fill = Fixed(p.card);
  box->look.radius = p.r(7);
  // A text field's looks: the border mute under the pointer, the accent line with a soft ring
  // while anything in the box has the focus.
  auto state = FieldStateOf(box);
  box->look.border = [state, p] { return state->focused.Get() ? p.accentLine : state->hovered.Get() ? p.mute : p.hair; };
  box->follow();
  // The ring is drawn round the box on the bar, in its side margin.
  auto* ring = new controls::OuterRing(box, p, p.r(7), w);
  kit::Watch(box, [state, ring] { ring->setOn(state->focused.Get()); });
  box->setMinimumHeight(32);
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // One wrapping line: chips, the input and "＋ Filter", 6 apart and 4 between lines; the
  // input takes what its line leaves.
  auto* bl = new controls::WrapRow(box, 6, 4);
  bl->setContentsMargins(10, 2, 2, 2);
  UI* u = &ui;
  Pal pc = p;
  // The chips wrap among themselves too, when the box is narrower than they are; they are made
  // again when the set of conditions changes (a chip follows its own values).
  auto* chips = kit::Rebuild<std::vector<std::string>>(
      box,
      [src] {
        std::vector<std::string> out;
        // One id for each condition whose field this source offers; a condition on a field left
        // out gets no chip. Ticking another value in a condition leaves this list equal, so the
        // chips and an open popover stay.
        for (const auto& c : src->conds->Get())
          for (const auto& f : src->fields)
            if (f.id == c.Field) out.push_back(c.Field);
        return out;
      },
      [u, pc, src](QWidget* at) -> QWidget* {
        auto* w = new QWidget(at);
        auto* cl = new controls::WrapRow(w, 6, 4);
        // The same list read with Peek, so that building the chips adds no subscription besides
        // the key's.
        for (const std::string& f : kit::Untracked([&] {
               std::vector<std::string> out;
               for (const auto& c : src->conds->Peek())
                 for (const auto& fd : src->fields)
                   if (fd.id == c.Field) out.push_back(c.Field);
               return out;
             }))
          cl->addWidget(Chip(*u, pc, src, f, w));
        w->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        return w;
      });
  chips->setObjectName(QS(src->key + "chips"));
  chips->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  bl->addWidget(chips);
  QWidget* input = Input(ui, p, src, box);
  bl->addWidget(input);
  bl->setGrow(input);
  bl->addWidget(AddButton(ui, p, src, box));
  row->addWidget(box, 1);
  if (side) row->addWidget(side, 0);
  if (result) {
    result->setParent(w);
    col->addWidget(result);
  }
  // The bar ends in a hairline, under its result line.
  TableHeadRule(w, p);
  return w;
}

// ---- the sources ----

std::shared_ptr<ActSrc> ActConnSrc(UI& ui, const Pal& p) {
  // The source for connections. Its lambdas keep the UI's address, and the signals are borrowed
  // from the activity state, so both have to outlive the source.
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  auto s = std::make_shared<ActSrc>();
  // The key is put in front of the widgets' object names to tell the bars apart: here the input is
  // "fq", in the log "log-fq" and for devices "dev-fq".
  s->key = "";
  s->q = &st->q;
  s->conds = &st->conds;
  s->fields = connFields();
  // A touch edition's build has no source to filter by.
  if (activity::mobileBuild() && activity::mobileBuild()())
    std::erase_if(s->fields, [](const activity::Field& f) { return f.id == "src"; });
  // The snapshot is read with Get, so option lists follow each new one.
  s->options = [u](const std::string& f) { return connOptions(f, *ActIndex(*u), u->snap.Get()->Devices, ActRoutes(*u)); };
  s->count = [u](const std::string& f, const std::string& v) { return ActIndex(*u)->count(f, v); };
  s->countFmt = [](int n) { return Fill(i18n::Ts("%d 个活跃", "%d active"), n); };
  s->label = i18n::Ts("筛选连接", "Filter connections");
  s->example = i18n::Ts("也可以直接在框里输入，比如 route:游戏 或 app:cur", "Or type in the bar, as route:game or app:cur");
  s->note = [](const std::string& f) {
    return f == "src" ? i18n::Ts("本机是这台电脑上的应用，其余是经过网关的设备",
                           "This computer is its own apps; the rest are devices through the gateway")
                      : std::string();
  };
  // Only routes are sorted by how many connections use them; other fields keep their own order.
  s->busiest = [](const std::string& f) { return f == "route"; };
  Pal pc = p;
  s->swatch = [pc](const std::string& f, const std::string& v) -> std::optional<Color> {
    if (f != "route") return std::nullopt;
    return SwatchColor(pc, v);
  };
  return s;
}

std::shared_ptr<ActSrc> ActLogSrc(UI& ui, const Pal& p) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  auto s = std::make_shared<ActSrc>();
  s->key = "log-";
  s->q = &st->logQ;
  s->conds = &st->logConds;
  s->fields = logFields();
  // Options and counts walk the lines once per field and poll, however many rows ask.
  struct Cache {
    // The cache keeps the two lists it was computed from. Owning them also means a freed list's
    // address cannot come back for a new one and pass the comparison below by mistake.
    std::shared_ptr<const Logs> logs;
    std::shared_ptr<const Conns> conns;
    std::map<std::string, std::vector<Opt>> opts;
    std::map<std::string, std::map<std::string, int>> counts;
  };
  auto cache = std::make_shared<Cache>();
  auto fresh = [cache, st] {
    // Read with Get even when the cache is still good, so every caller subscribes to new lines.
    // Pointers are compared, not contents: another list object throws away options and counts
    // together.
    auto l = st->logs.Get();
    auto c = st->conns.Get();
    if (cache->logs != l || cache->conns != c) *cache = Cache{l, c, {}, {}};
  };
  s->options = [u, cache, fresh](const std::string& f) {
    fresh();
    auto it = cache->opts.find(f);
    if (it == cache->opts.end()) it = cache->opts.emplace(f, logOptions(f, *cache->logs, *cache->conns, ActRoutes(*u))).first;
    return it->second;
  };
  // The source is captured as a raw pointer. A shared one would make the source own itself through
  // its own function and never be freed.
  s->count = [cache, fresh, s = s.get()](const std::string& f, const std::string& v) {
    fresh();
    auto& byValue = cache->counts[f];
    // The first question about a field counts its options in one go, so a list of twenty rows
    // costs one walk rather than twenty. It asks options, not opts, so the conditions play no
    // part.
    if (byValue.empty()) {
      std::vector<std::string> values;
      for (const auto& o : s->options(f)) values.push_back(o.v);
      byValue = logCounts(*cache->logs, f, values);
    }
    auto it = byValue.find(v);
    // A value outside the current options, such as one still chosen whose lines are gone, is
    // counted alone and then remembered.
    if (it == byValue.end()) it = byValue.emplace(v, logCounts(*cache->logs, f, {v})[v]).first;
    return it->second;
  };
  s->countFmt = [](int n) { return Fill(i18n::Ts("%d 行", "%d lines"), n); };
  s->label = i18n::Ts("筛选日志", "Filter the log");
  s->example = i18n::Ts("也可以直接在框里输入，比如 kind:dns 或 app:arc", "Or type in the bar, as kind:dns or app:arc");
  s->note = [](const std::string& f) {
    return f == "app" || f == "route" ? i18n::Ts("提到它的行", "The lines that name it") : std::string();
  };
  Pal pc = p;
  s->swatch = [pc, u](const std::string& f, const std::string& v) -> std::optional<Color> {
    if (f != "route") return std::nullopt;
    // In the log a route value is its name, while colours go by id, so the name is looked up
    // first; a name no longer among the routes gets no swatch. The connections source passes its
    // value on directly.
    for (const auto& r : u->snap.Peek()->Routes)
      if (r.Name == v) return SwatchColor(pc, r.ID);
    return std::nullopt;
  };
  return s;
}

std::shared_ptr<ActSrc> ActDevSrc(UI& ui, const Pal& p) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  auto s = std::make_shared<ActSrc>();
  s->key = "dev-";
  s->q = &st->devQ;
  s->conds = &st->devConds;
  s->fields = devFields();
  // Options and counts both start from devicesOf, so a number always refers to the same set of
  // devices as the list it stands in.
  s->options = [u](const std::string& f) { return devOptions(f, devicesOf(u->snap.Get()->Devices), ActRoutes(*u)); };
  s->count = [u](const std::string& f, const std::string& v) { return devCount(devicesOf(u->snap.Get()->Devices), f, v); };
  s->countFmt = [](int n) { return Fill(i18n::Ts("%d 台", "%d"), n); };
  s->label = i18n::Ts("筛选设备", "Filter devices");
  s->example = i18n::Ts("也可以直接在框里输入名字、IP、MAC，或 via:手动", "Or type a name, IP or MAC in the bar, or via:manual");
  s->note = [](const std::string& f) {
    return f == "via" ? i18n::Ts("自动：地址由 Zorel 分配；手动：在设备上把网关指向这里",
                           "Automatic: Zorel gave it its address; manual: pointed here on the device")
                      : std::string();
  };
  Pal pc = p;
  s->swatch = [pc](const std::string& f, const std::string& v) -> std::optional<Color> {
    // "rules" and "bypass" are possible values of this field but get no colour.
    if (f != "route" || v == "rules" || v == "bypass") return std::nullopt;
    return SwatchColor(pc, v);
  };
  return s;
}

}  // namespace zorel::ui
