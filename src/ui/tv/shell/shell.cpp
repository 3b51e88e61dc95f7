/*
 * Builds the root view of a TV window as a stack: a base layer with the top bar and one page area,
 * then the overlays above it. Signals drive it: a change of tab or full page rebuilds the page
 * area, and a change of an overlay's state rebuilds that overlay alone. Pages and overlays come
 * from builders looked up by part name. tvInstall lends the view, back and focus functions to the
 * window through tvHooks.
 */
#include "ui/tv/shell/shell.h"

#include <QVBoxLayout>

#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

using namespace controls;

bool tvKnownTab(const std::string& page) {
  for (const auto& t : tvTabs())
    if (t.id == page) return true;
  return false;
}

// Both names go in, so opening a full page over an unchanged tab still changes the key: "home"
// gives "tv-page:home:", and with "settings" open "tv-page:home:settings".
std::string tvPageKey(const std::string& page, const std::string& full) { return "tv-page:" + page + ":" + full; }

std::string tvPagePart(const std::string& page, const std::string& full) {
  // An open full page wins over the tab: "settings" with a full page gives "tv:full", without one
  // "tv:settings".
  if (!full.empty()) return "tv:full";
  if (page == "activity" || page == "providers" || page == "settings") return "tv:" + page;
  return "tv:home";
}

namespace {

// A registered part, or an empty element when the library that draws it is not linked.
QWidget* tvPart(UI& ui, const Pal& p, QWidget* parent, const std::string& name) {
  // A builder that returns null ends in the same placeholder as a part with no builder, so callers
  // can add the result to a layout unchecked.
  if (auto build = UI::partBuilder(name))
    if (QWidget* w = build(ui, p, parent)) return w;
  auto* w = new QWidget(parent);
  w->setObjectName(QS("tv-missing:" + name));
  return w;
}

// The page of the current tab or the open full page.
QWidget* tvPageOf(UI& ui, const Pal& p, QWidget* parent, const std::string& page, const std::string& full) {
  auto* box = new QWidget(parent);
  box->setObjectName(QS(tvPageKey(page, full)));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  std::string part = tvPagePart(page, full);
  kit::Build(box, [&] {
    if (part == "tv:settings") {
      // The settings tab: a TV page whose body is the settings part.
      Pal pc = p;
      UI* u = &ui;
      l->addWidget(tvPage(box, "tv-settings", [u, pc](QWidget* panel, QVBoxLayout* column) {
        if (auto build = UI::partBuilder("tv:settings"))
          if (QWidget* body = build(*u, pc, panel)) tvAddReaching(column, body);
        column->addStretch(1);
      }));
    } else {
      l->addWidget(tvPart(ui, p, box, part));
    }
  });
  return box;
}

// An overlay over the shell, built while on() holds (rebuilt when what it shows changes) and
// hidden, with nothing in it, otherwise.
template <class K>
void tvOverlay(UI& ui, const Pal& p, kit::Layers* stack, const std::string& part, std::function<K()> key,
               std::function<bool(const K&)> on) {
  auto* holder = stack->layer(part, [part](QWidget* parent) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName(QS(part));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    w->hide();
    return w;
  });
  // The callbacks below run again on later changes, after this function has returned, so they hold
  // a copy of the palette and a pointer to the UI, never these references.
  Pal pc = p;
  UI* u = &ui;
  holder->layout()->addWidget(kit::Rebuild<K>(holder, key, [u, pc, holder, part, key, on](QWidget* parent) -> QWidget* {
    K k = kit::Untracked([&] { return key(); });
    bool shown = on(k);
    // An empty overlay must be hidden as well as empty: a visible layer would lie over the page
    // and take its mouse events.
    holder->setVisible(shown);
    if (!shown) return nullptr;
    return tvPart(*u, pc, parent, part);
  }));
}

}  // namespace

QWidget* tvView(UI& ui, const Pal& p, QWidget* parent) {
  tvShell& s = tvs(ui);
  auto* stack = new kit::Layers(parent);
  stack->setObjectName("tv-view");
  s.c = parent->window();
  UI* u = &ui;
  Pal pc = p;
  kit::Build(stack, [&] {
    kit::SpatialFocus(stack);
    // A page name another layout left ("routes", say) is no tab here: home.
    kit::Watch(stack, [u] {
      std::string page = u->page.Get();
      if (!tvKnownTab(page)) kit::Untracked([&] {
          u->page.Set("home");
          return 0;
        });
    });
    // A picked group that left the snapshot closes its picker.
    kit::Watch(stack, [u] {
      tvShell& sh = tvs(*u);
      std::string pick = sh.pick.Get();
      // An empty ID in the looked-up route means the group is gone; clearing the pick then hides
      // "tv:picker".
      if (!pick.empty() && u->route(pick).ID.empty()) kit::Untracked([&] {
          sh.pick.Set("");
          return 0;
        });
    });

    stack->layer("tv", [u, pc](QWidget* parent) -> QWidget* {
      auto* root = new Box(parent);
      root->setObjectName("tv");
      root->look.fill = Fixed(pc.paper);
      auto* col = root->column(0);
      kit::Build(root, [&] {
        col->addWidget(tvTopBar(*u, pc, root));
        auto* area = new QWidget(root);
        area->setObjectName("tv-pages");
        area->setMinimumHeight(0);
        area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* al = new QVBoxLayout(area);
        al->setContentsMargins(0, 0, 0, 0);
        col->addWidget(area, 1);
        kit::Build(area, [&] {
          al->addWidget(kit::Rebuild<std::string>(
              area, [u] { return tvPageKey(u->page.Get(), tvs(*u).full.Get()); },
              [u, pc](QWidget* parent) -> QWidget* {
                // Read untracked, so the key function above stays the one trigger of a rebuild.
                auto [page, full] = kit::Untracked([&] { return std::pair{u->page.Peek(), tvs(*u).full.Peek()}; });
                // This builder may see an unknown name before the watch above has reset it, so it
                // falls back to home itself.
                if (!tvKnownTab(page)) page = "home";
                u->setViewPage(parent, full.empty() ? page : full);
                return tvPageOf(*u, pc, parent, page, full);
              }));
        });
      });
      return root;
    });

    // The overlays, each while its state holds, in this order.
    tvOverlay<std::string>(ui, pc, stack, "tv:picker", [u] { return tvs(*u).pick.Get(); },
                           [](const std::string& v) { return !v.empty(); });
    // The key is the pointer, not the record's contents: a fresh record counts as a change even
    // for the same row.
    tvOverlay<std::shared_ptr<tvChoice>>(ui, pc, stack, "tv:choicePanel", [u] { return tvs(*u).choice.Get(); },
                                         [](const std::shared_ptr<tvChoice>& v) { return v != nullptr; });
    tvOverlay<std::shared_ptr<tvEdit>>(ui, pc, stack, "tv:editPanel", [u] { return tvs(*u).edit.Get(); },
                                       [](const std::shared_ptr<tvEdit>& v) { return v != nullptr; });
    tvOverlay<bool>(ui, pc, stack, "tv:nearbyCode", [u] { return tvs(*u).nearCode.Get(); },
                    [](const bool& v) { return v; });
  });
  return stack;
}

void tvInstall() {
  // Sets just these four hooks and leaves the rest of the table alone: the row code fills
  // rowButton and rowSwitch in it during static initialization too, in no fixed order.
  TvHooks& h = tvHooks();
  h.view = [](UI& ui, const Pal& p, QWidget* parent) { return tvView(ui, p, parent); };
  h.takesBack = [](UI& ui) { return tvTakesBack(ui); };
  h.back = [](UI& ui) { tvBack(ui); };
  h.keepFocus = [](UI& ui) { tvKeepFocus(ui); };
}

}  // namespace zorel::ui
