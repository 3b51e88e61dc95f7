/*
 * Runs the form that creates or changes a composite node, made of an entry node and a landing
 * node. The state lives in ui.prov.chain: ChainOpen fills it, the dialog's controls edit its
 * signals, and ChainSubmit reads them and calls addComposite or editComposite, depending on
 * whether the form has an id. ChainOpen has to run before ChainDialog builds, because the dialog
 * copies the id once and titles itself from it. Success closes the dialog by clearing the open
 * signal; a failure leaves it open with the message in err.
 */
#include "ui/desktop/providers/composite.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QMenu>
#include <QTimer>

#include "i18n/i18n.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/providers/composite_model.h"
#include "ui/desktop/providers/field_frame.h"
#include "ui/window/view.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {


Text* Heading(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = Word(parent, p, text, {11, 700, false, 0.6}, Fixed(p.mute));
  t->setContentsMargins(0, 4, 0, 0);
  return t;
}

// A section: its heading with 4 px more above it, and the control under it closer than the
// column's 14 px gap (6 px less).
QVBoxLayout* Section(QVBoxLayout* col, QWidget* parent, const Pal& p, const std::string& text) {
  auto* s = new QVBoxLayout;
  s->setContentsMargins(0, 0, 0, 0);
  // Reads the column's spacing at the time of the call, so the column must have its spacing set
  // before its sections are added: 14 gives 8 here.
  s->setSpacing(col->spacing() - 6);
  s->addWidget(Heading(parent, p, text));
  col->addLayout(s);
  return s;
}

// A labelled select over values shown by their labels. The button reads the label of the
// value the signal holds now, or "—" while that value is not among them (a landing or entry
// from before the provider changed); the menu offers the values alone.
Button* ChainSelect(QWidget* parent, const Pal& p, const char* key, const std::string& label, kit::Signal<std::string>* v,
                    const std::vector<std::string>& values, const std::vector<std::string>& labels) {
  std::vector<Choice> choices;
  // Labels are matched to values by position. A value past the end of the labels, or one with an
  // empty label, is shown by the value itself.
  for (size_t i = 0; i < values.size(); ++i) choices.push_back({values[i], i < labels.size() ? labels[i] : values[i]});
  auto shown = [v, choices] {
    const std::string& now = v->Get();
    for (const auto& c : choices)
      if (c.value == now) return c.label.empty() ? c.value : c.label;
    return std::string("—");
  };
  auto* b = SelectBtn(parent, p, shown, [] { return false; }, 32);
  QObject::connect(b, &QAbstractButton::clicked, b, [b, v, choices] {
    // The menu is built anew at each click, so the check mark follows the value held at that
    // moment.
    QMenu* menu = OwnedMenu(b);
    auto* group = new QActionGroup(menu);
    for (const auto& c : choices) {
      QAction* a = menu->addAction(kit::PlainMenuText(QS(c.label.empty() ? c.value : c.label)));
      a->setCheckable(true);
      a->setChecked(c.value == v->Peek());
      // An action group is exclusive by default, so at most one entry is checked.
      group->addAction(a);
      // The value is copied into the handler, since the loop variable is gone by the time the
      // entry is chosen.
      QObject::connect(a, &QAction::triggered, b, [v, value = c.value] { v->Set(value); });
    }
    // popup returns at once, so the menu has to live on after this handler; that is why it is not
    // a local object.
    menu->popup(b->mapToGlobal(QPoint(0, b->height())));
  });
  b->setObjectName(key);
  kit::Watch(b, [b, label] { b->setAccessibleName(QS(label)); });
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return b;
}

}  // namespace

QWidget* ChainBtn(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* b = MakeButton(parent, p, std::string(T("创建复合节点…", "Create composite node…")), 0, 38);
  b->setObjectName("chain-new");
  kit::SetTip(b, std::string(T("先经过一个节点（入口），再从另一个节点（落地）出去",
                       "Go through one node (the entry), then out by another (the landing)")));
  // A null provider opens the form for a new node.
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { ChainOpen(*u, nullptr); });
  return b;
}

void ChainOpen(UI& ui, const app::ProviderView* pv) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Peek();
  NodesBy by = nodesBy(s->Nodes);
  // The starting values come from the provider being changed, if there is one, and from the
  // providers that may serve as a landing or entry.
  ChainFields f = chainOpen(pv, chainCandidates(s->Providers, by));
  ChainForm& c = ui.prov.chain;
  c.hadLink = f.hadLink;
  c.linkKind = f.linkKind;
  c.id = f.id;
  c.from.Set(f.from);
  // The link is not filled in when changing a node; hadLink makes the field say that leaving it
  // empty keeps the old one.
  c.link.Set("");
  c.landing.Set(f.landing);
  c.entryFrom.Set(f.entryFrom);
  c.entry.Set(f.entry);
  c.err.Set("");
  // Set last, so whatever reacts to the dialog opening finds the whole form filled in.
  c.open.Set(true);
}

void ChainSubmit(UI& ui) {
  ChainForm& c = ui.prov.chain;
  // The form is copied before the call starts, so edits made while it runs do not alter what is
  // sent.
  std::string from = c.from.Peek(), entryFrom = c.entryFrom.Peek(), entry = c.entry.Peek();
  // An empty provider means the landing comes from a pasted link, so a node name left over from an
  // earlier choice is dropped.
  std::string landing = from.empty() ? std::string() : c.landing.Peek();
  std::string link = c.link.Peek(), id = c.id;
  if (!ui.app) return;
  UI* u = &ui;
  // The reply can arrive after the window is gone. The weak pointer lets done find that out before
  // it touches u.
  std::weak_ptr<UI> self = ui.weak_from_this();
  // Handles both replies: an error text keeps the dialog open, while an empty one closes it and
  // opens the provider whose id is given.
  auto done = [self, u](const std::string& err, const std::string& open) {
    if (!self.lock()) return;
    if (!err.empty()) {
      u->prov.chain.err.Set(err);
      return;
    }
    u->prov.chain.open.Set(false);
    // Cleared only on success; after a failure the pasted link stays in the field for another try.
    u->prov.chain.link.Set("");
    if (!open.empty()) u->prov.open.Set(open);
  };
  // An id marks a change to an existing node; without one a new node is added.
  if (!id.empty()) {
    if (!ui.app->editComposite) return;
    auto edit = ui.app->editComposite;
    // The dialog's busy test looks for this same key, "provider:" and the id.
    ui.call<Status>(
        "provider:" + id,
        [edit, id, link, landing, from, entryFrom, entry](const Context&) { return edit(id, link, landing, from, entryFrom, entry); },
        [done, id](Status st) { done(st ? std::string() : std::string(st.error().message()), id); });
    return;
  }
  if (!ui.app->addComposite) return;
  auto add = ui.app->addComposite;
  ui.call<Result<app::ProviderView>>(
      "add", [add, landing, from, entryFrom, entry, link](const Context&) { return add(landing, from, entryFrom, entry, link); },
      [done](Result<app::ProviderView> r) {
        if (!r)
          done(std::string(r.error().message()), "");
        else
          done("", r->ID);
      });
}

QWidget* ChainDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // The closures below outlive this call, so they take a copy of the palette, not the reference.
  Pal pc = p;
  ChainForm& c = ui.prov.chain;
  // What the dialog offers is read once, at opening.
  std::shared_ptr<const app::Snapshot> s = ui.snap.Peek();
  // The node map and the candidates are shared with closures that run after this function returns.
  // A snapshot arriving while the dialog is open does not change the lists.
  auto by = std::make_shared<NodesBy>(nodesBy(s->Nodes));
  auto cands = std::make_shared<std::vector<app::ProviderView>>(chainCandidates(s->Providers, *by));
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "chain", 420, &scrim);
  col->setSpacing(14);
  auto* card = col->parentWidget();
  std::string id = c.id;
  auto* title = MakeText(card, p, std::string(id.empty() ? T("新建复合节点", "New composite node") : T("修改复合节点", "Change composite node")),
                         {18, 700}, Fixed(p.ink));
  title->setObjectName("chain-title");
  col->addWidget(title);
  auto* intro = MakeText(card, p,
                         std::string(T("先连上入口，再从落地节点出去。落地节点在国内直连不上，或者想用自己的家宽、VPS 当出口时用。之后它和别的节点一样，可以选、可以放进路由组。",
                               "Connects to the entry first, then goes out by the landing node: for a landing you can't reach "
                               "directly, or your own home line or VPS as the exit. After that it's a node like any other, to "
                               "pick or put in a route group.")),
                         {12, 400}, Fixed(p.mute));
  intro->setWrap(5);
  col->addWidget(intro);
  QVBoxLayout* landingHead = Section(col, card, p, std::string(T("落地", "LANDING")));
  {
    // The empty value stands for pasting a link; the region below tests for it to choose between a
    // node list and the link field.
    std::vector<std::string> values = {""}, labels = {std::string(T("粘贴一条节点链接", "Paste a node link"))};
    for (const auto& pv : *cands) {
      values.push_back(pv.ID);
      labels.push_back(pv.Name);
    }
    landingHead->addWidget(ChainSelect(card, p, "chain-from", std::string(T("落地从哪来", "Where the landing comes from")), &c.from, values, labels));
  }
  // Rebuilt when the landing's provider changes: a select over that provider's nodes, or the link
  // field when none is chosen.
  auto* landing = kit::Rebuild<std::string>(card, [u] { return u->prov.chain.from.Get(); }, [u, pc, by](QWidget* at) -> QWidget* {
    ChainForm& c = u->prov.chain;
    std::string from = kit::Untracked([&] { return c.from.Peek(); });
    if (!from.empty()) {
      std::vector<std::string> values, labels;
      if (auto it = by->find(from); it != by->end())
        for (const auto& n : it->second) {
          // The signal stores the plain node name; the display name is only the label. A provider
          // without an entry in the map gives an empty list, and the button shows the dash.
          values.push_back(plainName(n.Name));
          labels.push_back(n.Display.empty() ? plainName(n.Name) : n.Display.str());
        }
      return ChainSelect(at, pc, "chain-landing", std::string(T("落地节点", "Landing node")), &c.landing, values, labels);
    }
    // The link's field in the shared field frame, growing from one line to three; its ring is
    // drawn on the dialog's card around the region.
    auto* frame = new FieldFrame(at, pc, at->parentWidget());
    frame->setObjectName("chain-link-box");
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(1, 1, 1, 1);
    // The text is bound to the form's signal, so a link typed here is still held if the region is
    // rebuilt for a provider and back.
    auto* area = new Area(frame, pc, &c.link, 1, 3);
    area->setObjectName("chain-link");
    fl->addWidget(area);
    frame->setInner(area);
    area->setAccessibleName(QS(std::string(T("落地节点链接", "Landing node link"))));
    area->setPlaceholderText(QS(c.hadLink ? std::string(T("留空就用原来的链接", "Leave it empty to keep the link it has"))
                                          : std::string(T("落地节点的链接：ss://、vmess://、trojan://、hysteria2:// …",
                                                  "The landing node's link: ss://, vmess://, trojan://, hysteria2:// …"))));
    area->setFont(MakeFont(pc, {12.5, 400}));
    // Padding 8 px above and below, 10 at the sides (with the frame's 1 px).
    area->document()->setDocumentMargin(7);
    // Replaces the margins set above. With the document's 7 px this makes 3 + 7 = 10 at the sides
    // and 1 + 7 = 8 above and below.
    fl->setContentsMargins(3, 1, 3, 1);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no height limits of its own, the text area follows the height that fit gives the frame.
    area->setMinimumHeight(0);
    area->setMaximumHeight(QWIDGETSIZE_MAX);
    QFontMetrics fm(area->font());
    auto fit = [frame, area, fm] {
      // Clamped to one to three lines; a longer text scrolls inside the field.
      int lines = std::clamp(static_cast<int>(area->document()->lineCount()), 1, 3);
      // With a line spacing of 17, two lines make 34 + 18 = 52 px. If the padding changes, the
      // constant part has to change with it.
      int h = fm.lineSpacing() * lines + 16 + 2;
      if (frame->height() == h && frame->minimumHeight() == h) return;
      frame->setFixedHeight(h);
    };
    QObject::connect(area, &QPlainTextEdit::textChanged, frame, fit);
    // textChanged has not fired for the text already present, so the first height is set by hand.
    fit();
    return frame;
  });
  col->addWidget(landing);
  QVBoxLayout* entryHead = Section(col, card, p, std::string(T("入口", "ENTRY")));
  // With no candidates there is no entry select at all, and the confirm button below is drawn as
  // off.
  if (cands->empty()) {
    auto* none = MakeText(card, p, std::string(T("还没有可以当入口的节点：先添加一个订阅", "No node to be the entry yet: add a subscription first")),
                          {12, 400}, Fixed(p.warn));
    none->setObjectName("chain-none");
    none->setWrap(2);
    entryHead->addWidget(none);
  } else {
    std::vector<std::string> values, labels;
    for (const auto& pv : *cands) {
      values.push_back(pv.ID);
      labels.push_back(pv.Name);
    }
    entryHead->addWidget(ChainSelect(card, p, "chain-entry-from", std::string(T("入口在哪个提供商", "The entry's provider")), &c.entryFrom, values, labels));
    auto* entry = kit::Rebuild<std::string>(card, [u] { return u->prov.chain.entryFrom.Get(); }, [u, pc, by](QWidget* at) -> QWidget* {
      ChainForm& c = u->prov.chain;
      std::string from = kit::Untracked([&] { return c.entryFrom.Peek(); });
      // The empty value comes first and stands for the automatic choice, so it remains on offer
      // even when the provider has no nodes in the map.
      std::vector<std::string> values = {""}, labels = {std::string(T("自动选最快的节点（推荐）", "The fastest node, picked by itself (recommended)"))};
      if (auto it = by->find(from); it != by->end())
        for (const auto& n : it->second) {
          values.push_back(plainName(n.Name));
          labels.push_back(n.Display.empty() ? plainName(n.Name) : n.Display.str());
        }
      return ChainSelect(at, pc, "chain-entry", std::string(T("入口节点", "Entry node")), &c.entry, values, labels);
    });
    col->addWidget(entry);
  }
  // Reads the signals with Get, so the note's watcher depends on each of them and runs again on
  // any edit. The id, hadLink and linkKind are plain values that ChainOpen sets.
  auto fields = [u] {
    ChainForm& c = u->prov.chain;
    ChainFields f;
    f.id = c.id;
    f.from = c.from.Get();
    f.link = c.link.Get();
    f.landing = c.landing.Get();
    f.entryFrom = c.entryFrom.Get();
    f.entry = c.entry.Get();
    f.hadLink = c.hadLink;
    f.linkKind = c.linkKind;
    return f;
  };
  auto* note = MakeText(card, p, "", {12, 400}, Fixed(p.mute));
  note->setObjectName("chain-note");
  note->setWrap(3);
  kit::Watch(note, [note, fields, by, pc] {
    Noted n = chainNote(fields(), *by);
    note->setText(n.note);
    note->setColor(Fixed(n.bad ? pc.warn : pc.mute));
    // Hidden when empty, so that it takes no space in the column.
    note->setVisible(!n.note.empty());
  });
  col->addWidget(note);
  auto* err = MakeText(card, p, [u] { return u->prov.chain.err.Get(); }, {12, 400}, Fixed(p.signal));
  err->setObjectName("chain-error");
  err->setWrap(4);
  kit::Watch(err, [err, u] { err->setVisible(!u->prov.chain.err.Get().empty()); });
  col->addWidget(err);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* no = MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  no->setObjectName("chain-cancel");
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->prov.chain.open.Set(false); });
  row->addWidget(no);
  // Watches both keys ChainSubmit uses. The provider key is tested only when there is an id,
  // because a new node is pending under "add".
  auto busy = [u, id] { return u->pending("add") || (!id.empty() && u->pending("provider:" + id)); };
  bool can = !cands->empty();
  std::string word = std::string(id.empty() ? T("创建", "Create") : T("保存", "Save"));
  auto* ok = kit::Rebuild<bool>(card, busy, [u, pc, busy, can, word](QWidget* at) -> QWidget* {
    bool now = kit::Untracked(busy);
    auto* b = new Button(at);
    b->setObjectName("chain-ok");
    b->setAccessibleName(QS(word));
    ColorFn label = CtlFrame(b, pc, 1, 32);
    // The off look applies only when no entry exists and nothing is running; a running call gets
    // the shimmer instead.
    if (!can && !now) label = CtlOff(b, pc);
    auto* w = CtlWord(b, pc, [word] { return word; }, label, 600);
    b->layout()->addWidget(w);
    if (now) {
      b->busy = true;
      b->setEnabled(false);
      Shimmer(w, true, pc);
    }
    b->follow();
    QObject::connect(b, &QAbstractButton::clicked, b, [u, busy, can] {
      // Without candidates the button only looks off and still receives clicks, so the handler has
      // to refuse them. The busy state is read again in case a call began after the button was
      // built.
      if (!can || kit::Untracked(busy)) return;
      ChainSubmit(*u);
    });
    return b;
  });
  row->addWidget(ok);
  col->addLayout(row);
  // The defaults follow the choices: a landing provider preselects its first node; another
  // entry provider means the fastest of its nodes.
  kit::Watch(scrim, [u, by] {
    // The only tracked read: the landing is read and written untracked, so setting it does not run
    // this watcher again.
    std::string from = u->prov.chain.from.Get();
    kit::Untracked([&] {
      std::string want = chainLandingFor(from, u->prov.chain.landing.Peek(), *by);
      if (want != u->prov.chain.landing.Peek()) u->prov.chain.landing.Set(want);
      return 0;
    });
  });
  // Held in a shared pointer so the flag lasts from one run of the watcher to the next.
  auto first = std::make_shared<bool>(true);
  kit::Watch(scrim, [u, by, cands, first] {
    std::string from = u->prov.chain.entryFrom.Get();
    kit::Untracked([&] {
      // The flag tells the first run, when the entry has just been filled in by ChainOpen, from a
      // later change of provider.
      auto [f, e] = chainEntryFor(from, u->prov.chain.entry.Peek(), *first, *cands, *by);
      *first = false;
      // This signal is the one the watcher tracks, so writing it brings another run; writing only
      // on a difference lets that settle. The flag is already cleared by then, so the second run
      // is not taken for the opening.
      if (f != u->prov.chain.entryFrom.Peek()) u->prov.chain.entryFrom.Set(f);
      if (e != u->prov.chain.entry.Peek()) u->prov.chain.entry.Set(e);
      return 0;
    });
  });
  // Escape does the same as Cancel: only the open signal changes, and the other fields keep their
  // values until ChainOpen sets them again.
  ui.escAway(scrim, [u] { u->prov.chain.open.Set(false); });
  return scrim;
}

}  // namespace zorel::ui::providers
