// The full page of a tab and the reorder pair of the desktop lists' items on TV.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/format.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/tv/pages/pages.h"
#include "ui/window/tv_moves.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::FontSpec;
using controls::QS;

// The tab is matched by exact text, and any unknown value ends at the home page. Builders are
// looked up by name on each call, so they must be registered before the page is opened.
QWidget* tvFull(UI& ui, const Pal& p, QWidget* parent, const std::string& tab) {
  auto* box = new Box(parent);
  box->setObjectName("tv-full");
  // A hairline along the top edge only.
  auto* line = new Box(box);
  line->setFixedHeight(1);
  line->look.fill = controls::Fixed(p.hair2);
  auto* col = box->column(0, QMargins(0, 0, 0, 0));
  col->addWidget(line);
  UI::PageBuilder build;
  if (tab == "activity")
    build = UI::pageBuilder("activity");
  else if (tab == "providers")
    build = UI::pageBuilder("providers");
  else if (tab == "settings")
    build = UI::partBuilder("tv:settingsList");
  else
    build = UI::pageBuilder("home");
  QWidget* page = nullptr;
  if (build) page = build(ui, p, box);
  // This catches both a missing builder and one that returned null, so the box always has a child
  // to fill the space under the hairline.
  if (!page) {
    page = new QWidget(box);
    page->setObjectName("tv-full-empty");
  }
  col->addWidget(page, 1);
  return box;
}

// Index 0 means up and index 1 down in all the arrays here, and also in the focus keys and object
// names. An empty function marks a direction the item cannot take; its button is still built, but
// disabled, so the pair keeps its shape.
QWidget* tvMoves(UI& ui, const Pal& p, QWidget* parent, const std::string& listKey, const std::string& name,
                 std::function<void()> up, std::function<void()> down) {
  const std::string keys[2] = {"tv-moved:" + listKey + ":0", "tv-moved:" + listKey + ":1"};
  // Taken before up and down are moved into acts further down; after that move they no longer tell
  // which directions exist.
  const bool can[2] = {bool(up), bool(down)};
  // The item has just reached an end of the list: its button there is off, so the waiting
  // focus goes to the other one.
  auto& s = tvs(ui);
  // Example: an item moved up to the first place leaves ":0" waiting while up is now impossible,
  // so ":1" waits instead. This has to precede the tvRefocus calls below, which are given these
  // keys. Stopping after one swap matters when neither direction is possible: the second turn
  // would swap the key straight back.
  for (int i = 0; i < 2; i++)
    if (s.refocus == keys[i] && !can[i]) {
      s.refocus = keys[1 - i];
      break;
    }
  auto* box = new QWidget(parent);
  box->setObjectName(QS("tv-moves:" + listKey));
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(2);
  const std::string labels[2] = {Sprintf(i18n::T("上移 %s", "Move %s up"), name),
                                 Sprintf(i18n::T("下移 %s", "Move %s down"), name)};
  std::function<void()> acts[2] = {std::move(up), std::move(down)};
  UI* u = &ui;
  for (int i = 0; i < 2; i++) {
    auto* b = new Button(box);
    b->setObjectName(QString::number(i));
    b->setFixedSize(34, 24);
    b->setFocusPolicy(Qt::StrongFocus);
    b->rest.radius = p.r(8);
    b->rest.border = controls::Fixed(can[i] ? p.hair : p.hair2);
    b->setAccessibleName(QS(labels[i]));
    b->setEnabled(can[i]);
    kit::SetRole(b, QAccessible::Button);
    auto* bl = b->row(0, QMargins(0, 0, 0, 0));
    auto* arrow = controls::MakeText(b, p, std::string(i == 0 ? "\u2191" : "\u2193"), FontSpec{15, 600},
                                     controls::Fixed(can[i] ? p.ink : p.faint));
    arrow->setAlign(Qt::AlignCenter);
    // Clicks on the arrow must pass through to the button beneath it.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    bl->addWidget(arrow, 1);
    tvFocusRoom(b, p);
    tvRefocus(ui, b, keys[i]);
    QObject::connect(b, &QAbstractButton::clicked, b, [u, act = acts[i], key = keys[i]] {
      // Calling an empty std::function throws, so a direction without an action ends here.
      if (!act) return;
      act();
      // The list is built again with the item in its new place: the button keeps the focus.
      tvFocusBack(*u, key);
    });
    l->addWidget(b);
  }
  return box;
}

namespace {

// The hook the desktop lists call: the pair, built again whenever the item's ends change.
QWidget* MovesHook(UI& ui, const Pal& p, QWidget* parent, const std::string& listKey, std::function<std::string()> name,
                   std::function<std::pair<bool, bool>()> can, std::function<void(bool)> move) {
  UI* u = &ui;
  Pal pc = p;
  using Key = std::pair<std::pair<bool, bool>, std::string>;
  // The name is part of the key because the buttons' accessible labels contain it: a renamed item
  // needs a new pair even if its ends stay the same.
  auto key = [can, name] { return Key(can(), name()); };
  auto* region = kit::Rebuild<Key>(parent, key, [u, pc, listKey, key, move](QWidget* at) {
    // The values are read again without tracking, so that only the region's own key decides when
    // it is built again.
    auto [c, name] = kit::Untracked(key);
    std::function<void()> up, down;
    // The hook has a single move function whose argument is true for up and false for down; a
    // direction that is not allowed keeps an empty function, which tvMoves shows as a disabled
    // button.
    if (c.first) up = [move] { move(true); };
    if (c.second) down = [move] { move(false); };
    return tvMoves(*u, pc, at, listKey, name, up, down);
  });
  region->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Room for exactly one pair: two buttons of 24 with a gap of 2 make 50 high, and each is 34
  // wide. A change to the button size in tvMoves must be repeated here.
  region->setFixedSize(34, 50);
  return region;
}

}  // namespace

void tvPagesRegister() {
  // The tab is read from the TV state when the part is built, since a part builder has no
  // parameter for it.
  UI::registerPart("tv:full",
                   [](UI& ui, const Pal& p, QWidget* parent) { return tvFull(ui, p, parent, tvs(ui).full.Peek()); });
  UI::registerPart("tv:activity", [](UI& ui, const Pal& p, QWidget* parent) { return tvActivity(ui, p, parent); });
  UI::registerPart("tv:providers", [](UI& ui, const Pal& p, QWidget* parent) { return tvProviders(ui, p, parent); });
  UI::registerPart("tv:settings", [](UI& ui, const Pal& p, QWidget* parent) { return tvSettings(ui, p, parent); });
  tvMovesHook() = MovesHook;
}

namespace {
// The comma expression lets a void call initialise a constant, which makes the registration run
// with the program's static initialisation.
const bool registered = (tvPagesRegister(), true);
}  // namespace

}  // namespace zorel::ui
