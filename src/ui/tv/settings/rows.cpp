// A settings row in its TV form: a card with the title and the description, and its control:
// a choice pill, an edit pill, a TV switch, or the control as built.
#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/about.h"
#include "ui/desktop/settings/rows.h"
#include "ui/tv/settings/tv_settings.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;
using setwin::Row;

QWidget* tvChevron(QWidget* parent, const Pal& p, int size) {
  // One neutral character in a widget of its own: it keeps its direction beside any text.
  auto* t = MakeText(parent, p, std::string("›"), FontSpec{static_cast<float>(size), 300}, Fixed(p.mute));
  t->setObjectName("tv-chevron");
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  t->setAttribute(Qt::WA_TransparentForMouseEvents);
  controls::SetA11y(t, controls::A11y::Hidden);
  return t;
}

std::string tvChoiceLabel(const std::vector<std::string>& labels, int i) {
  if (i < 0 || i >= static_cast<int>(labels.size())) return "";
  return labels[static_cast<size_t>(i)];
}

bool tvSecret(const std::string& key, bool secretRow) { return secretRow || setwin::SecretKey(key); }

std::string tvEditShown(const std::string& value, bool secret) {
  if (value.empty()) return TvT("未填写", "Not set");
  return secret ? std::string("••••••") : value;
}

std::string tvRowKey(const Row& r, const std::string& sec, size_t place) {
  if (!r.key.empty()) return r.key;
  return sec + "." + std::to_string(place);
}

namespace {

// The pill both buttons share: 48 high, radius 24, a hairline border, the TV focus look.
Button* Pill(UI& ui, QWidget* parent, const Pal& p, const std::string& key) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->rest.border = Fixed(p.hair);
  b->rest.radius = 24;
  b->focusRing = false;
  b->setFixedHeight(48);
  b->setMinimumWidth(0);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  b->setFocusPolicy(Qt::StrongFocus);
  b->row(10, QMargins(20, 0, 14, 0));
  tvFocusRoom(b, p);
  tvRefocus(ui, b, key);
  return b;
}

void Chevron(Button* b, const Pal& p) {
  auto* c = tvChevron(b, p, 24);
  b->layout()->addWidget(c);
  static_cast<QHBoxLayout*>(b->layout())->setAlignment(c, Qt::AlignVCenter);
}



// The label block: the title over the description, in the TV option scale.
QWidget* Label(QWidget* parent, const Pal& p, const Row& r) {
  auto* texts = new QWidget(parent);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  auto* t = MakeText(texts, p, r.title, {tvOptScale.label, 600}, Fixed(p.ink));
  t->setWrap(2);
  t->setMinimumWidth(0);
  t->setAccessible(r.title);
  tl->addWidget(t);
  if (r.live || !r.desc.empty()) {
    Row row = r;
    auto* d = MakeText(texts, p, [row] { return row.text(); }, {tvOptScale.desc, 400}, Fixed(p.mute));
    d->setWrap(3);
    d->setLineHeight(1.35);
    d->setMinimumWidth(0);
    kit::Watch(d, [d, row] { d->setAccessible(row.text()); });
    tl->addWidget(d);
  }
  texts->setMinimumWidth(0);
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return texts;
}

// The card of a row.
Box* Card(QWidget* parent, const Pal& p, const std::string& key) {
  auto* card = new Box(parent);
  card->setObjectName(QS("tv-opt:" + key));
  card->look.fill = Fixed(p.card);
  card->look.radius = p.r(14);
  return card;
}

// A control as built: the focus look on it and on whatever in it takes the focus.
void FocusLook(QWidget* control, const Pal& p) {
  if (control->focusPolicy() != Qt::NoFocus) tvFocusRoom(control, p);
  for (QWidget* w : control->findChildren<QWidget*>())
    if (w->focusPolicy() != Qt::NoFocus) tvFocusRoom(w, p);
}

// One button of a row: the action pill, or the two-press danger button at TV size.
QWidget* ActPill(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const Row::Act& a) {
  QWidget* b = nullptr;
  if (a.danger) {
    auto* d = setwin::DangerButton(parent, p, a.label, a.run, setwin::DangerSize{52, 24, 14, tvOptScale.control - 0.5f});
    d->setObjectName(QS("tv-act:" + key));
    d->focusRing = false;
    d->setFocusPolicy(Qt::StrongFocus);
    tvFocusRoom(d, p);
    tvRefocus(ui, d, "tv-act:" + key);
    b = d;
  } else {
    b = tvOptButton(ui, parent, p, key, a.label, a.busy, a.run);
  }
  if (a.shown) {
    auto shown = a.shown;
    kit::Watch(b, [b, shown] { b->setVisible(shown()); });
  }
  return b;
}

// The control of a row in its TV form (null for a row without one).
QWidget* Control(UI& ui, const Pal& p, QWidget* parent, const Row& r, const std::string& key) {
  if (r.pick)
    return tvChoiceBtn(ui, parent, p, key, r.title, r.pick->index, r.pick->choose, r.pick->labels);
  if (r.flip) return tvOptSwitch(ui, parent, p, key, r.title, r.flip->on, r.flip->set, r.flip->off);
  if (r.act) {
    if (r.more.empty()) return ActPill(ui, parent, p, key, *r.act);
    // Several buttons: side by side, each shown while it may be pressed.
    auto* holder = new QWidget(parent);
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    l->addWidget(ActPill(ui, holder, p, key, *r.act));
    for (size_t i = 0; i < r.more.size(); ++i)
      if (r.more[i]) l->addWidget(ActPill(ui, holder, p, key + "." + std::to_string(i + 1), *r.more[i]));
    return holder;
  }
  if (r.edit && r.edit->field)
    return tvEditBtn(ui, parent, p, key, r.title, r.edit->value, r.edit->field, tvSecret(key, r.edit->secret));
  if (!r.control) return nullptr;
  // Any other control stays as built, with the TV focus look: the skin cards, the rows that
  // show a fact or a text to copy, and the global shortcut's recorder, which is left as it is
  // because a remote has no key chords to record.
  QWidget* c = nullptr;
  {
    TvRowScope scope;
    c = r.control(parent, p);
  }
  if (c) FocusLook(c, p);
  return c;
}

// A row's own buttons and switches take the pill and the switch of the TV option rows.
[[maybe_unused]] const bool kRowFormsLent = [] {
  auto& h = tvHooks();
  h.rowButton = [](UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                   std::function<bool()> busy, std::function<void()> run, TvTone tone) {
    return tvOptButton(ui, parent, p, key, label, std::move(busy), std::move(run), tone);
  };
  h.rowSwitch = [](UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                   std::function<bool()> on, std::function<void(bool)> set, std::function<bool()> off) {
    return tvOptSwitch(ui, parent, p, key, title, std::move(on), std::move(set), std::move(off));
  };
  // So does a choice that picks its form by the layout (the TUN card's stack): the choice
  // pill, which opens the choice panel. Outside the scope the phone kit picks the form.
  optSegTvHook() = [](UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                      std::function<int()> index, const std::vector<std::string>& labels,
                      std::function<void(int)> set) -> QWidget* {
    if (!tvRowScope()) return nullptr;
    return tvChoiceBtn(ui, parent, p, key, title, std::move(index), std::move(set), labels);
  };
  return true;
}();

}  // namespace

controls::Button* tvChoiceBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::function<int()> value, std::function<void(int)> set,
                              std::vector<std::string> labels) {
  std::string k = "tv-choice:" + key;
  Button* b = Pill(ui, parent, p, k);
  auto label = [value, labels] { return tvChoiceLabel(labels, value ? value() : -1); };
  auto* t = WordOf(b, p, label, {tvOptScale.control, 600}, Fixed(p.ink));
  t->setMinimumWidth(0);
  b->layout()->addWidget(t);
  static_cast<QHBoxLayout*>(b->layout())->setStretchFactor(t, 1);
  Chevron(b, p);
  kit::Watch(b, [b, title, label] { b->setAccessibleName(QS(title + ", " + label())); });
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, key, title, labels, value, set] {
    auto c = std::make_shared<tvChoice>();
    c->key = key;
    c->title = title;
    c->labels = labels;
    c->get = [value] { return value ? kit::Untracked([&] { return value(); }) : -1; };
    c->set = set;
    tvs(*u).choice.Set(c);
  });
  return b;
}

controls::Button* tvChoiceBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              int value, std::function<void(int)> set, std::vector<std::string> labels) {
  // The pick is shared by the pill and the panel's record: the panel may outlive the pill (the
  // page rebuilt under it) and still reads and sets it.
  auto held = std::make_shared<kit::Signal<int>>(value);
  return tvChoiceBtn(
      ui, parent, p, key, title, [held] { return held->Get(); },
      [held, set](int i) {
        held->Set(i);
        if (set) set(i);
      },
      std::move(labels));
}

controls::Button* tvEditBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                            std::function<std::string()> value,
                            std::function<QWidget*(QWidget* parent, const Pal& p)> field, bool secret) {
  std::string k = "tv-edit:" + key;
  bool masked = tvSecret(key, secret);
  Button* b = Pill(ui, parent, p, k);
  auto now = [value] { return value ? value() : std::string(); };
  auto shown = [now, masked] { return tvEditShown(now(), masked); };
  // The value in the monospaced face (SF Mono, Menlo where they exist; the installed one here).
  Pal mono = p;
  mono.font = "mono";
  Pal pal = p;
  auto* t = WordOf(b, mono, shown, {tvOptScale.control, 600}, [now, pal] { return now().empty() ? pal.mute : pal.ink; });
  t->setObjectName(QS(k + "-value"));
  t->setMinimumWidth(0);
  b->layout()->addWidget(t);
  static_cast<QHBoxLayout*>(b->layout())->setStretchFactor(t, 1);
  Chevron(b, p);
  kit::Watch(b, [b, title, shown] { b->setAccessibleName(QS(title + ", " + shown())); });
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, key, title, shown, field, masked] {
    auto e = std::make_shared<tvEdit>();
    e->key = key;
    e->title = title;
    // What the button shows: a secret stays masked in the record too.
    e->value = shown;
    e->draw = field;
    e->secret = masked;
    // A change typed into the field and not kept yet waits in the settings window's state.
    e->keep = [u, key] {
      auto& keep = setwin::StateOf(*u).keep;
      auto it = keep.find(key);
      if (it == keep.end() || !it->second) return;
      std::function<void()> fn = std::move(it->second);
      keep.erase(it);
      fn();
    };
    tvs(*u).edit.Set(e);
  });
  return b;
}

controls::Button* tvOptSwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::function<bool()> on, std::function<void(bool)> set, std::function<bool()> off) {
  std::string k = "tv-switch:" + key;
  auto* b = new Button(parent);
  b->setObjectName(QS(k));
  b->setAccessibleName(QS(title));
  b->setCheckable(true);
  b->focusRing = false;
  b->setFocusPolicy(Qt::StrongFocus);
  b->setFixedSize(48, 28);
  // Focused, it stays a switch: its face paints over the lift, the ring and shadow round it.
  b->rest.radius = 14;
  b->setProperty("tvOwnFace", true);
  tvSwitchFace(b, p, [on] { return on && on() ? 1.0 : 0.0; });
  tvFocusRoom(b, p);
  tvRefocus(ui, b, k);
  kit::Watch(b, [b, on, off] {
    bool v = on && on();
    if (b->isChecked() != v) b->setChecked(v);
    bool o = off && off();
    b->off = o;
    b->update();
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [b, on, set, off] {
    bool v = kit::Untracked([&] { return on && on(); });
    b->setChecked(v);  // the setting decides what it shows
    if (kit::Untracked([&] { return off && off(); }) || !set) return;
    set(!v);
  });
  return b;
}

controls::Button* tvOptButton(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                              std::function<bool()> busy, std::function<void()> run, TvTone tone) {
  std::string k = "tv-act:" + key;
  Button* b = Pill(ui, parent, p, k);
  b->setAccessibleName(QS(label));
  theme::Color ink = p.ink;
  if (tone == TvTone::Primary) {
    b->rest.fill = Fixed(p.accent);
    b->rest.border = Fixed(p.accent);
    ink = p.onAccent;
  } else if (tone == TvTone::Danger) {
    b->rest.border = Fixed(p.signal);
    ink = p.signal;
  }
  auto* t = Word(b, p, label, {16, 600}, Fixed(ink));
  t->setMinimumWidth(0);
  b->layout()->addWidget(t);
  static_cast<QHBoxLayout*>(b->layout())->setContentsMargins(20, 0, 20, 0);
  tvShimmer(b, [busy] { return busy && busy(); });
  QObject::connect(b, &QAbstractButton::clicked, b, [busy, run] {
    if (kit::Untracked([&] { return busy && busy(); }) || !run) return;
    run();
  });
  return b;
}

QWidget* tvOptRow(UI& ui, const Pal& p, QWidget* parent, const Row& r, const std::string& key) {
  QWidget* w = nullptr;
  // The software-update row has a TV form of its own (lent by the TV pages).
  if (r.key == "updaterow")
    if (UI::PageBuilder tvUpdate = UI::partBuilder("tv:updateRow")) return tvUpdate(ui, p, parent);
  if (r.kind == Row::Heading || r.kind == Row::Note) {
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    Text* t = nullptr;
    if (r.kind == Row::Heading) {
      // The settings rows' sub-heading at TV size: the skin's label face, 0.42 of a row's
      // height above it, 2 below, nothing at the sides.
      t = Word(holder, p, r.title, {tvOptScale.heading, 700}, Fixed(p.mute));
      t->setAccessible(r.title);
      kit::SetRole(t, QAccessible::Heading);
      l->setContentsMargins(0, static_cast<int>(std::lround(0.42f * tvOptScale.minRow)), 0, 2);
    } else {
      Row note = r;
      t = MakeText(holder, p, [note] { return note.live ? note.live() : note.title; }, {tvOptScale.desc, 400},
                   Fixed(p.mute));
      t->setWrap(1000);  // as many lines as the note takes
      kit::Watch(t, [t, note] { t->setAccessible(note.live ? note.live() : note.title); });
      // 2 at the sides and the row's padding below.
      l->setContentsMargins(2, 0, 2, static_cast<int>(std::lround(tvOptScale.pad)));
    }
    t->setMinimumWidth(0);
    l->addWidget(t);
    w = holder;
  } else if (r.kind == Row::Block) {
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    // A block of sub-options is indented under its row like a sub-option row.
    l->setContentsMargins(r.sub ? 30 : 0, 0, 0, static_cast<int>(6 + tvScale.extra));
    QWidget* c = nullptr;
    if (r.control) {
      TvRowScope scope;
      c = r.control(holder, p);
    }
    if (c) {
      FocusLook(c, p);
      l->addWidget(c);
    }
    w = holder;
  } else {
    auto* outer = new QWidget(parent);
    auto* ol = new QVBoxLayout(outer);
    ol->setContentsMargins(r.sub ? 30 : 0, 0, 0, static_cast<int>(6 + tvScale.extra));
    Box* card = Card(outer, p, key);
    ol->addWidget(card);
    int pad = static_cast<int>(tvOptScale.pad + 0.5f);
    // A wide row lays its control in a row under the texts, a TV pill at its start.
    bool tvForm = r.pick || r.flip || r.act || (r.edit && r.edit->field);
    if (r.wide) {
      auto* col = card->column(10, QMargins(22, pad + 2, 22, pad + 2));
      col->addWidget(Label(card, p, r));
      if (QWidget* c = Control(ui, p, card, r, key)) {
        auto* under = new QHBoxLayout;
        under->setContentsMargins(0, 0, 0, 0);
        if (tvForm) under->addWidget(c, 0, Qt::AlignLeft | Qt::AlignVCenter);
        else under->addWidget(c);
        col->addLayout(under);
      }
    } else {
      auto* line = card->row(static_cast<int>(tvOptScale.gap), QMargins(22, pad, 22, pad));
      card->setMinimumHeight(static_cast<int>(tvOptScale.minRow));
      line->addWidget(Label(card, p, r), 1, Qt::AlignVCenter);
      if (QWidget* c = Control(ui, p, card, r, key)) {
        auto* holder = new QWidget(card);
        auto* hl = new QHBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(10);
        c->setParent(holder);
        hl->addWidget(c, 0, Qt::AlignVCenter);
        line->addWidget(holder, 0, Qt::AlignVCenter);
        // The control takes at most 60% of the row.
        struct Cap : QObject {
          QPointer<QWidget> row, ctl;
          bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize && row && ctl) ctl->setMaximumWidth(row->width() * 3 / 5);
            return false;
          }
        };
        auto* cap = new Cap;
        cap->setParent(card);
        cap->row = card;
        cap->ctl = holder;
        card->installEventFilter(cap);
      }
    }
    w = outer;
  }
  if (r.show) {
    auto show = r.show;
    kit::Watch(w, [w, show] { w->setVisible(show()); });
  }
  return w;
}

}  // namespace zorel::ui
