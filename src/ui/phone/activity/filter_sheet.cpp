// The narrow window's filter sheet: header, one section per dimension (a head with its
// summary; the open section's mode switch, search, options and "Clear this") and the foot
// with Reset and Apply. The sections edit a working copy that only Apply hands over.
#include "ui/phone/activity/filter_sheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/activity/parts.h"
#include "ui/phone/kit/sheet.h"

namespace zorel::ui {

using namespace controls;
using phoneact::Fmt;

namespace {

// The state that the parts of one open sheet share through a shared_ptr held by their lambdas. The
// form stays as it was when the body was built, while the draft takes the edits. There is a single
// expanded id and a single search text, because at most one section is open; an empty id means
// none is.
struct FilterState {
  phoneFilterSpec form;
  kit::Signal<phoneFilterPicks> draft;
  kit::Signal<std::string> expanded, q;
  // Edits one dimension's pick in a copy of the whole map and sets the draft once, so watchers see
  // the finished change. Taking out the last value leaves an entry with no values, which counts as
  // the default just as a missing entry does.
  void setPick(const std::string& id, const std::function<phoneFilterPick(const phoneFilterPick&)>& edit) {
    phoneFilterPicks next = clone(draft.Peek());
    next[id] = edit(pickOf(next, id));
    draft.Set(std::move(next));
  }
};

// The same font at another weight: keeps the family (the skin's label face) and spacing.
void Reweigh(Text* t, int weight) {
  // Starts from the widget's present font, so it has to run after any change of family or spacing.
  // The clamp keeps the number within the range that the cast to a font weight can carry.
  QFont f = t->font();
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
  t->setFont(f);
}

// An option label: the skin's label face without a word's capitals (it is the data's own text).
Text* LabText(QWidget* parent, const Pal& p, FontSpec f, ColorFn color) {
  auto* t = new Text(parent, p, f, std::move(color));
  if (!p.label.empty() || p.caps) {
    QFont font = t->font();
    if (!p.label.empty()) font.setFamilies(FaceFamilies(p.label));
    // A skin with capitals gets its wider letter spacing here, while the text itself keeps the
    // case it came with.
    if (p.caps) font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    t->setFont(font);
  }
  return t;
}

// The mode switch's track: a 44-px target whose 40-px face is drawn centred in it.
class TrackFace : public Box {
 public:
  using Box::Box;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    controls::PaintTouchFace(g, rect(), 40, look);
  }
};

// A mode segment: 44 px to touch, its chosen fill 34 px high centred across its width.
class SegFace : public Button {
 public:
  using Button::Button;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    controls::PaintTouchFace(g, rect(), 34, drawnLook());
    // The focus ring follows the same 34-px face as the fill, not the 44-px touch area, so the two
    // outlines stay together.
    paintFocusRing(g, controls::TouchFaceRect(rect(), 34));
  }
};

Button* Pressable(QWidget* parent, const Pal& p, const std::string& key) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->press.fill = Fixed(p.hair2);
  b->hasPress = true;
  b->ring = Fixed(p.accentLine);
  return b;
}

// The 22 x 22 mark: a radio circle with a dot, or a rounded square with a "✓". A change of
// choice moves its colours over 150 ms (ease-out): the border from hair to the mark colour and
// the fill, dot and tick from clear to full.
QWidget* Mark(QWidget* parent, const Pal& p, std::function<bool()> chosen, bool single, std::function<Color()> color) {
  // Kept outside the widget because the painter and the watch both need it: the watch and its
  // animation write t, the painter reads it.
  struct Shade {
    double t = -1;  // 0 plain … 1 chosen; below 0 before the first look
  };
  auto shade = std::make_shared<Shade>();
  auto* m = new phoneact::Painted(parent, 22, 22, [p, shade, single, color](QPainter& g, QRectF r) {
    // The value of -1 before the first watch run is drawn as plain.
    double t = std::clamp(shade->t, 0.0, 1.0);
    Color c = color();
    // The inset of 0.8 is half of the 1.6 pen, which keeps the whole stroke inside the 22-px mark;
    // without it the outer half of the border would be cut off.
    QRectF box = r.adjusted(0.8, 0.8, -0.8, -0.8);
    g.setPen(QPen(Q(theme::Mix(p.hair, c, t)), 1.6));
    if (single) {
      g.setBrush(Qt::NoBrush);
      g.drawEllipse(box);
      if (t > 0) {
        g.setPen(Qt::NoPen);
        g.setBrush(Q(theme::Alpha(c, t)));
        g.drawEllipse(r.center(), 5.5, 5.5);
      }
      return;
    }
    float rad = p.r(6);
    g.setBrush(t > 0 ? QBrush(Q(theme::Alpha(c, t))) : QBrush(Qt::NoBrush));
    g.drawRoundedRect(box, rad, rad);
    if (t > 0) {
      g.setPen(Q(theme::Alpha(p.paper, t)));
      g.setFont(MakeFont(p, FontSpec{14, 800}));
      g.drawText(r, Qt::AlignCenter, QStringLiteral("\u2713"));
    }
  });
  m->setProperty("chosen", false);
  SetA11y(m, A11y::Hidden);  // the option's button carries the name and the state
  QPointer<QWidget> mp(m);
  kit::Watch(m, [m, mp, shade, chosen, color] {
    bool on = chosen();
    // Called only to subscribe to what the colour depends on, so that switching between "Only
    // these" and "All but these" also repaints marks whose choice didn't change.
    color();
    double to = on ? 1 : 0;
    m->setProperty("chosen", on);
    // The first run jumps to the right state, so a sheet doesn't open with all its chosen marks
    // animating; the still flag takes the same path.
    if (shade->t < 0 || kit::Still()) {
      shade->t = to;
      m->update();
      return;
    }
    // The choice is the same and just the colour may have changed, so one repaint is enough.
    if (shade->t == to) {
      m->update();
      return;
    }
    // Starts from the shade now on screen, so a mark tapped again halfway, say at 0.4, goes back
    // from 0.4 without a jump. The guarded pointer covers a mark that is destroyed while the
    // animation still has steps to run.
    kit::Animate(m, shade->t, to, 150, QEasingCurve(QEasingCurve::OutCubic), [mp, shade, on](double v) {
      if (!mp || mp->property("chosen").toBool() != on) return;  // a later change took over
      shade->t = v;
      mp->update();
    });
  });
  return m;
}

// One option as a full-width button. Its mark, checked state and label weight all come from the
// draft, and a tap only edits the draft, so what is shown cannot drift from what Apply will hand
// over.
QWidget* OptionRow(const Pal& p, std::shared_ptr<FilterState> s, const phoneFilterDim& d, const phoneFilterOpt& o,
                   QWidget* parent) {
  auto* b = Pressable(parent, p, "opt:" + o.ID);
  b->setMinimumHeight(44);
  auto* l = b->row(12, QMargins(16, 0, 16, 0));
  std::string id = d.ID, opt = o.ID;
  auto chosen = [s, d, opt] { return phoneFilterChosen(d, pickOf(s->draft.Get(), d.ID), opt); };
  auto color = [s, d, p] {
    // Chosen marks take the signal colour when the pick leaves them out. A single choice has no
    // such mode, so its Exclude flag is ignored.
    bool ex = !d.Single && pickOf(s->draft.Get(), d.ID).Exclude;
    return ex ? p.signal : p.ink;
  };
  l->addWidget(Mark(b, p, chosen, d.Single, color));
  auto* label = LabText(b, p, FontSpec{15, 400}, Fixed(p.ink2));
  label->setText(o.Label);
  // The label asks for no width, so a long name is clipped in the room between the mark and the
  // count and doesn't widen the sheet.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setMinimumWidth(0);
  CellClip(label, o.Label);
  l->addWidget(label, 1);
  if (o.Count >= 0) {
    auto* n = new Text(b, p, FontSpec{13, 400, true}, Fixed(p.faint));
    n->setText(std::to_string(o.Count));
    n->setMinimumWidth(n->sizeHint().width());
    l->addWidget(n);
  }
  b->setAccessibleName(QS(o.Label));
  b->setCheckable(true);
  Pal pc = p;
  kit::Watch(b, [b, label, chosen, pc] {
    bool on = chosen();
    b->setChecked(on);
    label->setColor(Fixed(on ? pc.ink : pc.ink2));
    Reweigh(label, on ? 600 : 400);
  });
  QObject::connect(b, &QAbstractButton::clicked, [s, d, opt] {
    s->setPick(d.ID, [&](const phoneFilterPick& old) { return phoneFilterTap(d, old, opt); });
  });
  return b;
}

QWidget* ModeSwitch(const Pal& p, std::shared_ptr<FilterState> s, const phoneFilterDim& d, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("mode");
  auto* outer = new QHBoxLayout(w);
  outer->setContentsMargins(16, 0, 16, 6);
  outer->setSpacing(4);
  auto* track = new TrackFace(w);
  track->setFixedHeight(controls::kTouchTarget);
  track->look.fill = Fixed(p.paper2);
  // The caps are half the height of the drawn faces: 20 for the 40-px track and 17 for the 34-px
  // segment below, so a large skin radius ends in a pill shape.
  track->look.radius = std::min(p.r(10), 20.f);
  auto* tl = track->row(2, QMargins(3, 0, 3, 0));
  std::string id = d.ID;
  for (bool ex : {false, true}) {
    std::string label = ex ? Tr("排除选中的", "All but these") : Tr("只看选中的", "Only these");
    auto* seg = new SegFace(track);
    seg->setFixedHeight(controls::kTouchTarget);
    seg->setObjectName(ex ? "mode:true" : "mode:false");
    seg->ring = Fixed(p.accentLine);
    // A dimension without a pick reads as Exclude = false, so "Only these" is the one marked at
    // the start.
    auto chosen = [s, id, ex] { return pickOf(s->draft.Get(), id).Exclude == ex; };
    seg->rest.fill = [chosen, p] { return chosen() ? p.paper : theme::kClear; };
    seg->rest.radius = std::min(p.r(8), 17.f);
    seg->follow();
    auto* sl = seg->row(0, QMargins(12, 0, 12, 0));
    auto* t = Word(seg, p, label, FontSpec{13, 600}, [chosen, p] { return chosen() ? p.ink : p.mute; });
    t->setAlign(Qt::AlignCenter);
    sl->addWidget(t);
    // The extra 24 px are the segment's two side margins of 12, so the word is never squeezed.
    seg->setMinimumWidth(t->sizeHint().width() + 24);
    SetA11y(seg, A11y::Radio);
    seg->setAccessibleName(QS(label));
    kit::Watch(seg, [seg, chosen] { SetChosen(seg, chosen()); });
    QObject::connect(seg, &QAbstractButton::clicked, [s, id, ex] {
      // Only the mode changes and the values stay: {a, b} as "Only these" becomes everything but a
      // and b. With no values the filter still stands at its default in either mode.
      s->setPick(id, [&](const phoneFilterPick& old) { return phoneFilterPick{old.Values, ex}; });
    });
    tl->addWidget(seg);
  }
  outer->addWidget(track);
  outer->addStretch(1);
  return w;
}

QWidget* Body(const Pal& p, std::shared_ptr<FilterState> s, const phoneFilterDim& d, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("body");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 10);
  col->setSpacing(0);
  if (d.Exclude) col->addWidget(ModeSwitch(p, s, d, w));
  // The same constant decides when phoneFilterVisible starts to filter and when phoneFilterNeed
  // adds room for the field, so the search box, its effect and its height all begin at 13 options.
  if (d.Opts.size() >= kPhoneFilterSearchFrom) {
    auto* row = new QWidget(w);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(16, 2, 16, 6);
    auto* field = new Box(row);
    field->look.fill = Fixed(p.paper2);
    field->look.radius = p.r(10);
    field->setMinimumHeight(40);
    auto* fl = field->row(8, QMargins(12, 0, 12, 0));
    auto* glyph = phoneact::Magnifier(field, 17, p.mute);
    glyph->setObjectName("q-glyph");
    SetA11y(glyph, A11y::Hidden);
    fl->addWidget(glyph);
    auto* in = new controls::Field(field, p, 38);
    in->bare = true;
    in->setObjectName("q");
    in->setFont(MakeFont(p, FontSpec{15, 400}));
    in->setPlaceholderText(QS(Fmt("在 %d 个里找", "Find among %d", static_cast<int>(d.Opts.size()))));
    in->setAccessibleName(QS(Tr("搜索", "Search") + " " + d.Title));
    in->setText(QS(s->q.Peek()));
    // textEdited fires for the user's typing but not for setText, so the watch below can write
    // into the field without sending the text round again.
    QObject::connect(in, &QLineEdit::textEdited, in, [s](const QString& t) { s->q.Set(t.toStdString()); });
    // The field follows the search text back, so Reset or a new expansion empties what it shows.
    kit::Watch(in, [in, s] {
      QString now = QS(s->q.Get());
      // Setting equal text would move the cursor to the end, which would disturb typing in the
      // middle of a word; the comparison leaves the field alone when it already agrees.
      if (in->text() != now) in->setText(now);
    });
    fl->addWidget(in, 1);
    rl->addWidget(field, 1);
    col->addWidget(row);
  }
  // Depends on the draft as well as the search text, because chosen options stay listed. Taking
  // out an option that doesn't match the search therefore removes its row at once.
  auto visible = [s, d] { return phoneFilterVisible(d, pickOf(s->draft.Get(), d.ID), s->q.Get()); };
  auto* none = new Text(w, p, FontSpec{14, 400}, Fixed(p.faint));
  none->setObjectName("none");
  none->setText(Tr("没有可选的", "Nothing to choose"));
  QWidget* nonePad = phoneact::Pad(none, QMargins(16, 8, 16, 8));
  // The padded wrapper is hidden and not just the text, so the padding leaves no gap above the
  // options.
  kit::Watch(none, [nonePad, visible] { nonePad->setVisible(visible().empty()); });
  col->addWidget(nonePad);
  Pal pc = p;
  // Options are keyed by their id, so narrowing a search changes which rows are there without
  // treating the remaining ones as new.
  col->addWidget(kit::List<phoneFilterOpt>(
      w, visible, [](const phoneFilterOpt& o) { return o.ID; },
      [pc, s, d](const phoneFilterOpt& o, QWidget* at) { return OptionRow(pc, s, d, o, at); }));
  // A single choice always has an option in force, so there is nothing to clear and this button is
  // left out.
  if (!d.Single) {
    auto* cr = new QWidget(w);
    auto* cl = new QHBoxLayout(cr);
    cl->setContentsMargins(16, 4, 16, 0);
    auto* clear = new Button(cr);
    clear->setObjectName("clear");
    clear->setMinimumHeight(44);
    clear->ring = Fixed(p.accentLine);
    auto* bl = clear->row(0, QMargins(2, 0, 2, 0));
    auto* t = Word(clear, p, Tr("清除这一项", "Clear this"), FontSpec{14, 600, false, 0, false, true}, Fixed(p.mute));
    bl->addWidget(t);
    clear->setMinimumWidth(t->sizeHint().width() + 4);
    clear->setAccessibleName(QS(Tr("清除", "Clear") + " " + d.Title));
    std::string id = d.ID;
    QObject::connect(clear, &QAbstractButton::clicked, [s, id] {
      // The whole pick is replaced, so the mode goes back to "Only these" together with the
      // values.
      s->setPick(id, [](const phoneFilterPick&) { return phoneFilterPick{}; });
    });
    cl->addWidget(clear);
    cl->addStretch(1);
    // Visibility goes by the values alone; a changed mode with nothing chosen doesn't bring the
    // button up.
    kit::Watch(cr, [cr, s, id] { cr->setVisible(!pickOf(s->draft.Get(), id).Values.empty()); });
    col->addWidget(cr);
  }
  return w;
}

// A section's body coming in: its height opens from 0 and its opacity rises from 0 over
// 180 ms (ease-out); then the layout has it whole again. Nothing moves under the still flag.
void filterBodyIn(QWidget* body) {
  if (!body || kit::Still()) return;
  auto* fx = new QGraphicsOpacityEffect(body);
  fx->setOpacity(0);
  body->setGraphicsEffect(fx);
  // The height is closed and the opacity set to 0 before the animation starts, so the body cannot
  // flash at full size for a frame.
  body->setMaximumHeight(0);
  QPointer<QWidget> bp(body);
  kit::Animate(body, 0, 1, 180, QEasingCurve(QEasingCurve::OutCubic), [bp](double t) {
    if (!bp) return;
    // The end state removes both limits. If the height cap stayed, the body could not grow later,
    // when clearing a search brings options back; removing the effect also deletes it and ends the
    // extra drawing step it costs.
    if (t >= 1) {
      bp->setMaximumHeight(QWIDGETSIZE_MAX);
      bp->setGraphicsEffect(nullptr);
      return;
    }
    // The wanted height is asked for at each step, so a body whose options change midway still
    // ends at its right size. With a hint of 200 px, t = 0.5 gives 100.
    bp->setMaximumHeight(static_cast<int>(std::lround(bp->sizeHint().height() * t)));
    // The effect is looked up through the widget instead of being captured, because the final step
    // deletes it and a captured pointer would then dangle.
    if (auto* e = dynamic_cast<QGraphicsOpacityEffect*>(bp->graphicsEffect())) e->setOpacity(t);
  });
}

// A head that is always there and a body that exists only while this section is the expanded one.
// The head's summary, weight and chevron are read from the shared state, so they follow edits made
// in the body, Reset, and the opening of another section.
QWidget* Section(const Pal& p, std::shared_ptr<FilterState> s, bool notFirst, const phoneFilterDim& d, QWidget* parent) {
  auto* sec = new QWidget(parent);
  sec->setObjectName(QS(d.ID));
  auto* col = new QVBoxLayout(sec);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (notFirst) col->addWidget(phoneact::Line(sec, p.hair2));
  auto* head = Pressable(sec, p, "head");
  head->setMinimumHeight(52);
  auto* hl = head->row(8, QMargins(16, 0, 16, 0));
  auto* title = Word(head, p, d.Title, FontSpec{15, 600}, Fixed(p.ink));
  title->setMinimumWidth(title->sizeHint().width());
  hl->addWidget(title);
  std::string id = d.ID;
  auto atDefault = [s, d] { return phoneFilterAtDefault(d, pickOf(s->draft.Get(), d.ID)); };
  auto summary = [s, d] { return phoneFilterSummary(pickOf(s->draft.Get(), d.ID), d); };
  auto* sum = WordOf(head, p, summary, FontSpec{14, 400}, [atDefault, p] { return atDefault() ? p.faint : p.ink2; });
  sum->setObjectName("summary");
  sum->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  // The summary gives way to the title, which has its full text width as minimum, and is aligned
  // to the right in what remains.
  sum->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  sum->setMinimumWidth(0);
  hl->addWidget(sum, 1);
  auto open = [s, id] { return s->expanded.Get() == id; };
  hl->addWidget(Chevron(head, open, Fixed(p.mute)));
  Pal pc = p;
  kit::Watch(head, [head, sum, summary, atDefault, open, d, pc] {
    head->setAccessibleName(QS(d.Title + " · " + summary()));
    SetExpanded(head, open());
    Reweigh(sum, atDefault() ? 400 : 600);
  });
  QObject::connect(head, &QAbstractButton::clicked, [s, id] {
    // Tapping the open head closes it and leaves no section open. Opening another moves the one
    // expanded id, which closes the former section by itself. The search text is emptied because
    // it is shared: words typed for one section would otherwise filter the next.
    if (s->expanded.Peek() == id) s->expanded.Set("");
    else {
      s->expanded.Set(id);
      s->q.Set("");
    }
  });
  col->addWidget(head);
  // A section opened after the sheet is built lets its body in from no height and opacity 0.
  auto first = std::make_shared<bool>(true);
  col->addWidget(kit::Rebuild<bool>(
      sec, open, [pc, s, d, first](QWidget* at) -> QWidget* {
        // The flag falls on the first run even when no body is built. The section open from the
        // start thus appears at once, while one that began closed animates the first time it is
        // opened.
        bool entering = !*first;
        *first = false;
        // Read untracked, so the rebuild depends on open alone. A closed section returns null and
        // drops its body, search field included.
        if (!kit::Untracked([&] { return s->expanded.Peek() == d.ID; })) return nullptr;
        QWidget* body = Body(pc, s, d, at);
        if (entering) filterBodyIn(body);
        return body;
      }));
  return sec;
}

}  // namespace

QWidget* phoneFilterContent(const Pal& p, kit::Signal<bool>* open, std::function<phoneFilterSpec()> formFn,
                            QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("pf");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto s = std::make_shared<FilterState>();
  // The form is asked for once and without subscribing, so data that changes behind an open sheet
  // neither rebuilds it nor touches the user's edits. The draft and the expanded section are set
  // before any section is built, because the sections read both while building.
  s->form = kit::Untracked(formFn);
  s->draft.Set(clone(s->form.Cur));
  s->expanded.Set(phoneFilterExpandAt(s->form));
  w->setAccessibleName(QS(s->form.Title));
  kit::Build(w, [&] {
    // Header.
    auto* head = new QWidget(w);
    head->setMinimumHeight(40);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(16, 0, 16, 6);
    auto* title = Word(head, p, s->form.Title, FontSpec{17, 650}, Fixed(p.ink));
    title->setObjectName("pf-title");
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    hl->addWidget(title, 1);
    col->addWidget(head);
    // Sections.
    auto* scroll = new QScrollArea(w);
    scroll->setObjectName("pf-body");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent because setWidget takes ownership of it. The stretch added after the sections
    // keeps them at the top when the sheet is taller than they are.
    auto* measure = new QWidget();
    measure->setObjectName("pf-measure");
    measure->setAutoFillBackground(false);
    auto* ml = new QVBoxLayout(measure);
    ml->setContentsMargins(0, 0, 0, 12);
    ml->setSpacing(0);
    for (size_t i = 0; i < s->form.Dims.size(); ++i) ml->addWidget(Section(p, s, i > 0, s->form.Dims[i], measure));
    ml->addStretch(1);
    scroll->setWidget(measure);
    col->addWidget(scroll, 1);
    // Foot.
    auto count = kit::MakeMemo<int>([s] {
      // A form without a count function gives -1, which phoneFilterApplyLabel turns into the plain
      // "Apply". Otherwise the function runs again for each change of the draft, so its cost is
      // felt at every tap.
      if (!s->form.Count) return -1;
      return s->form.Count(clone(s->draft.Get()));
    });
    auto* foot = new QWidget(w);
    foot->setObjectName("pf-foot");
    auto* fc = new QVBoxLayout(foot);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->setSpacing(0);
    fc->addWidget(phoneact::Line(foot, p.hair2));
    auto* fl = new QHBoxLayout();
    fl->setContentsMargins(16, 10, 16, 6);
    fl->setSpacing(10);
    fc->addLayout(fl);
    auto* reset = new Button(foot);
    reset->setObjectName("pf-reset");
    reset->setFixedHeight(48);
    auto allDefault = [s] { return phoneFilterAllDefault(s->form, s->draft.Get()); };
    // Disabled, it is drawn at half strength.
    reset->rest.fill = [allDefault, p] { return allDefault() ? theme::Alpha(p.paper2, 0.5) : p.paper2; };
    reset->follow();
    reset->rest.radius = p.r(12);
    reset->ring = Fixed(p.accentLine);
    auto* rl = reset->row(0, {});
    auto* rt = Word(reset, p, Tr("重置", "Reset"), FontSpec{15, 600},
                    [allDefault, p] { return allDefault() ? theme::Alpha(p.ink, 0.5) : p.ink; });
    rt->setAlign(Qt::AlignCenter);
    rl->addWidget(rt);
    reset->setAccessibleName(QS(Tr("重置", "Reset")));
    reset->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    kit::Watch(reset, [reset, s] {
      bool all = phoneFilterAllDefault(s->form, s->draft.Get());
      reset->setEnabled(!all);
      reset->update();
    });
    QObject::connect(reset, &QAbstractButton::clicked, [s] {
      // An empty map puts every dimension at its default, not back to the picks the sheet opened
      // with: if it opened with {a} chosen, Reset leaves nothing chosen. The user still has to
      // press Apply for this to take effect.
      s->draft.Set({});
      s->q.Set("");
    });
    fl->addWidget(reset, 1);
    auto* apply = new Button(foot);
    apply->setObjectName("pf-done");
    apply->setFixedHeight(48);
    apply->rest.fill = Fixed(p.accent);
    apply->rest.radius = p.r(12);
    apply->ring = Fixed(p.accentLine);
    // The whole button, its label included, is drawn at 0.85 while pressed.
    auto* dim = new QGraphicsOpacityEffect(apply);
    dim->setOpacity(0.85);
    // The effect stays installed and is merely switched on and off. The connections use it as
    // their context object, so they end when the button deletes it.
    dim->setEnabled(false);
    apply->setGraphicsEffect(dim);
    QObject::connect(apply, &QAbstractButton::pressed, dim, [dim] { dim->setEnabled(true); });
    QObject::connect(apply, &QAbstractButton::released, dim, [dim] { dim->setEnabled(false); });
    auto* al = apply->row(0, {});
    std::string unit = s->form.Unit;
    auto* at = WordOf(apply, p, [count, unit] { return phoneFilterApplyLabel(count->Get(), unit); }, FontSpec{15, 650, true},
                      Fixed(p.onAccent));
    at->setObjectName("pf-done-text");
    at->setAlign(Qt::AlignCenter);
    al->addWidget(at);
    apply->setAccessibleName(QS(Tr("确定", "Apply")));
    apply->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QObject::connect(apply, &QAbstractButton::clicked, [s, open] {
      // The picks are handed over before the sheet is told to close. Closing in another way never
      // reaches this line, so the draft is dropped. Both the apply function and the open signal
      // may be absent.
      if (s->form.Apply) s->form.Apply(clone(s->draft.Peek()));
      if (open) open->Set(false);
    });
    fl->addWidget(apply, 2);
    col->addWidget(foot);
  });
  return w;
}

// Wraps phoneFilterContent in the shared sheet. The content needs its height known before it
// exists, so the form is measured separately here and the body asks for a form of its own when it
// is built.
QWidget* phoneFilterSheet(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open,
                          std::function<phoneFilterSpec()> form) {
  // The resting height, worked out at each opening from the form then in force: what the
  // content needs, up to the largest height, with no floor of its own.
  auto need = std::make_shared<float>(0);
  auto shown = std::make_shared<phoneFilterSpec>();
  // Fills the two shared values that the height callbacks read later: the form and its need in
  // pixels. The section counted as open is the one the sheet starts with, so expanding another one
  // afterwards doesn't change these figures.
  auto measure = [form, need, shown] {
    *shown = kit::Untracked(form);
    *need = phoneFilterNeed(phoneFilterExpandAt(*shown), 0, *shown);
  };
  // Measured once before the sheet is made, so the callbacks have a real form and height even if
  // they are asked before the first opening.
  measure();
  QWidget* sheet = nullptr;
  kit::Build(host, [&] {
    kit::Watch(host, [open, measure] {
      // Measures on opening only; closing keeps the old figures, so the sheet doesn't change size
      // while it goes away. The form is read untracked, which leaves the open signal as the one
      // thing that triggers this.
      if (open->Get()) kit::Untracked([&] {
          measure();
          return 0;
        });
    });
    Pal pc = p;
    std::string title = kit::Untracked(form).Title;
    // The title and subtitle are empty because the content draws its own header; the sheet's
    // accessible name is set separately below.
    sheet = phoneSheetOf(
        ui, host, p, open, [] { return std::string(); }, [] { return std::string(); },
        [need](float) { return *need; },
        // The sheet builds its body at each opening: a new working copy from a new form.
        [pc, open, form](QWidget* body, QVBoxLayout* col) { col->addWidget(phoneFilterContent(pc, open, form, body)); });
    // Gives the resting place as a share of the window height. A need of 600 px in a 500-px window
    // would be 1.2, so the limit of (500 - 56) / 500 = 0.888 applies and the sections scroll. If
    // the sheet is of another type, this is skipped and the height function above is all it has.
    if (auto* sh = dynamic_cast<phonekit::Sheet*>(sheet)) {
      // A desktop window has no safe-area insets.
      sh->detentOf = [shown](float, float H) { return phoneFilterHeight(phoneFilterExpandAt(*shown), H, 0, 0, *shown); };
    }
    if (sheet) sheet->setAccessibleName(QS(title));
  });
  return sheet;
}

}  // namespace zorel::ui
