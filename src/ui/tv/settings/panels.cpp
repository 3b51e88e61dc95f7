// The TV's choice and edit side panels, on the TV sheet: the choice panel lists an option's
// values and OK on one applies it; the edit panel holds the option's real field at TV size.
#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/rows.h"
#include "ui/tv/settings/tv_settings.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;

namespace {

Text* PanelTitle(QWidget* parent, const Pal& p, const std::string& title) {
  auto* t = MakeText(parent, p, title, {tvScale.title, 800, false, 0, true}, Fixed(p.ink));
  t->setWrap(2);
  t->setAccessible(title);
  kit::SetRole(t, QAccessible::Heading);
  t->setMinimumWidth(0);
  return t;
}

Text* Hint(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = MakeText(parent, p, text, {tvScale.small, 400}, Fixed(p.mute));
  t->setWrap(3);
  t->setAccessible(text);
  t->setMinimumWidth(0);
  return t;
}

// Picks row i of the open choice: closes the panel, sends the focus back to the pill, then
// applies the value unless it is the current one.
void Pick(UI& ui, std::shared_ptr<tvChoice> c, int sel, int i) {
  tvShell& s = tvs(ui);
  if (s.choice.Peek() != c) return;
  s.choice.Set(nullptr);
  tvFocusBack(ui, "tv-choice:" + c->key);
  if (i != sel && c->set) c->set(i);
}

Button* ChoiceRow(UI& ui, QWidget* parent, const Pal& p, std::shared_ptr<tvChoice> c, int i, int sel) {
  std::string label = c->labels[static_cast<size_t>(i)];
  bool cur = i == sel;
  auto* b = new Button(parent);
  b->setObjectName(QS("tv-opt:" + std::to_string(i)));
  b->setAccessibleName(QS(label));
  kit::SetRole(b, QAccessible::RadioButton);
  b->setCheckable(true);
  b->setChecked(cur);
  b->setFocusPolicy(Qt::StrongFocus);
  b->focusRing = false;
  b->setMinimumHeight(58);
  b->rest.radius = p.r(12);
  if (cur) b->rest.fill = Fixed(p.card);
  auto* l = b->row(14, QMargins(18, 8, 18, 8));
  auto* t = Word(b, p, label, {tvScale.body + 1, cur ? 700 : 500}, Fixed(p.ink));
  t->setObjectName("tv-opt-word");
  t->setWrap(2);
  t->setMinimumWidth(0);
  l->addWidget(t, 1, Qt::AlignVCenter);
  if (cur) {
    auto* dot = new Box(b);
    dot->setFixedSize(10, 10);
    dot->look.fill = Fixed(p.accentLine);
    dot->look.radius = 5;
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(dot, 0, Qt::AlignVCenter);
  }
  tvFocusRoom(b, p);
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, b, [b, cur, u, c, sel, i] {
    b->setChecked(cur);
    // Posted: closing the panel ends this row.
    kit::Post([u, c, sel, i] { Pick(*u, c, sel, i); });
  });
  return b;
}

// The real field at TV size: at least 48 high with its text 10 from the top and bottom and 14
// from the sides, the option scale's control text, the full width unless the text field has a
// width of its own (its builder made it for the TV); the password form for a secret.
void TvField(QWidget* w, const Pal& p, bool secret) {
  std::vector<QLineEdit*> fields;
  if (auto* f = qobject_cast<QLineEdit*>(w)) fields.push_back(f);
  for (QLineEdit* f : w->findChildren<QLineEdit*>()) fields.push_back(f);
  QFont font = MakeFont(p, {tvOptScale.control, 400});
  for (QLineEdit* f : fields) {
    if (!f->property("fixedWidth").toBool()) {
      f->setMinimumWidth(0);
      f->setMaximumWidth(QWIDGETSIZE_MAX);
      f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    f->setFont(font);
    f->setTextMargins(14, 10, 14, 10);
    f->setMinimumHeight(48);
    if (secret) f->setEchoMode(QLineEdit::Password);
  }
  if (w->property("fixedWidth").toBool()) return;
  w->setMaximumWidth(QWIDGETSIZE_MAX);
  w->setMinimumWidth(0);
  w->setSizePolicy(QSizePolicy::Expanding, w->sizePolicy().verticalPolicy());
}

}  // namespace

QWidget* tvChoicePanel(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* region = kit::Rebuild<std::shared_ptr<tvChoice>>(
      parent, [u] { return tvs(*u).choice.Get(); },
      [u, p](QWidget* in) -> QWidget* {
        std::shared_ptr<tvChoice> c = tvs(*u).choice.Peek();
        if (!c) return nullptr;
        int sel = c->get ? c->get() : -1;
        return tvSheet(*u, in, "tv-choice", [u] { tvBack(*u); }, 480, p, [u, p, c, sel](QWidget* panel, QVBoxLayout* col) {
          col->setSpacing(0);
          col->addWidget(PanelTitle(panel, p, c->title));
          col->addSpacing(2);
          col->addWidget(Hint(panel, p, TvT("按确认键选择，按返回键关闭", "OK picks, back closes")));
          col->addSpacing(14);
          // The list reaches 12 past the column on both sides and pads its rows back in by as
          // much: the rows line up with the title, and a focused row's lift has room.
          auto* sa = new QScrollArea(panel);
          sa->setObjectName("tv-choice-list");
          sa->setFrameShape(QFrame::NoFrame);
          sa->setWidgetResizable(true);
          sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
          sa->viewport()->setAutoFillBackground(false);
          sa->setStyleSheet("background: transparent;");
          auto* inner = new QWidget;
          inner->setAutoFillBackground(false);
          auto* il = new QVBoxLayout(inner);
          il->setContentsMargins(12, 0, 12, 6);  // each row keeps 6 below it, the last one too
          il->setSpacing(6);
          Button* current = nullptr;
          for (int i = 0; i < static_cast<int>(c->labels.size()); ++i) {
            Button* row = ChoiceRow(*u, inner, p, c, i, sel);
            il->addWidget(row);
            if (i == sel) current = row;
          }
          il->addStretch(1);
          sa->setWidget(inner);
          tvAddReaching(col, sa, QMargins(12, 0, 12, 0), 1);
          if (current) {
            QPointer<Button> cp = current;
            kit::Post([cp] {
              if (!cp) return;
              kit::FocusOn(cp);
            });
          }
        });
      });
  region->setObjectName("tv-choice-region");
  return region;
}

void tvEditClose(UI& ui) {
  tvShell& s = tvs(ui);
  std::shared_ptr<tvEdit> e = s.edit.Peek();
  if (!e) return;
  if (e->keep) e->keep();
  s.edit.Set(nullptr);
  tvFocusBack(ui, "tv-edit:" + e->key);
}

QWidget* tvEditPanel(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* region = kit::Rebuild<std::shared_ptr<tvEdit>>(
      parent, [u] { return tvs(*u).edit.Get(); },
      [u, p](QWidget* in) -> QWidget* {
        std::shared_ptr<tvEdit> e = tvs(*u).edit.Peek();
        if (!e) return nullptr;
        return tvSheet(*u, in, "tv-edit", [u] { tvBack(*u); }, 560, p, [u, p, e](QWidget* panel, QVBoxLayout* col) {
          col->setSpacing(14);
          col->addWidget(PanelTitle(panel, p, e->title));
          Text* hint = Hint(panel, p,
                            TvT("按确认键输入，按返回键关闭；改动在离开输入框时保存",
                                "OK to type, back to close; a change is kept as you leave the field"));
          hint->setObjectName("tv-edit-hint");
          hint->setLineHeight(1.4);
          col->addWidget(hint);
          auto* row = new QWidget(panel);
          row->setObjectName("tv-edit-field");
          auto* rl = new QHBoxLayout(row);
          rl->setContentsMargins(0, 8, 0, 0);
          rl->setSpacing(0);
          QWidget* field = nullptr;
          if (e->draw)
            kit::Build(row, [&] {
              // The field's own buttons are the TV's too.
              TvRowScope scope;
              field = kit::Untracked([&] { return e->draw(row, p); });
            });
          if (field) {
            TvField(field, p, e->secret);
            rl->addWidget(field, 1);
            // The focus goes to the field (a list's adding field, the last one).
            QList<QLineEdit*> lines = field->findChildren<QLineEdit*>();
            QLineEdit* target = qobject_cast<QLineEdit*>(field);
            if (!target && !lines.isEmpty()) target = lines.back();
            QPointer<QWidget> tp = target ? static_cast<QWidget*>(target) : field;
            kit::Post([tp] {
              if (tp) kit::FocusOn(tp);
            });
          }
          col->addWidget(row);
          col->addStretch(1);
          auto* bar = new QWidget(panel);
          auto* bl = new QHBoxLayout(bar);
          bl->setContentsMargins(0, 0, 0, 0);
          bl->addStretch(1);
          auto* done = new Button(bar);
          done->setObjectName("tv-edit-done");
          done->setAccessibleName(QS(TvT("完成", "Done")));
          done->setFocusPolicy(Qt::StrongFocus);
          done->focusRing = false;
          done->setFixedHeight(48);
          done->rest.fill = Fixed(p.card);
          done->rest.radius = 24;
          auto* dl = done->row(0, QMargins(28, 0, 28, 0));
          dl->addWidget(Word(done, p, TvT("完成", "Done"), {tvScale.body - 1, 700}, Fixed(p.ink)), 0, Qt::AlignCenter);
          tvFocusRoom(done, p);
          QObject::connect(done, &QAbstractButton::clicked, done, [u] { kit::Post([u] { tvEditClose(*u); }); });
          bl->addWidget(done);
          col->addWidget(bar);
        });
      });
  region->setObjectName("tv-edit-region");
  return region;
}

namespace {
[[maybe_unused]] const bool kPanelsRegistered = [] {
  UI::registerPart("tv:choicePanel", [](UI& ui, const Pal& p, QWidget* parent) { return tvChoicePanel(ui, p, parent); });
  UI::registerPart("tv:editPanel", [](UI& ui, const Pal& p, QWidget* parent) { return tvEditPanel(ui, p, parent); });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
