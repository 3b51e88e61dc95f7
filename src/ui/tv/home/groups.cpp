// The route group cards of the TV home page, four to a row.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/hero/hero.h"
#include "ui/tv/home/tv_home.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;

// Every part of the card reads one memo, so the name, exit, delay and accessible name come from
// the same snapshot. With faces the memo only looks its id up in the map tvGroups shares among all
// cards; with null it queries the route itself. The widget tree is built once and afterwards only
// its texts, colours and visibility follow the memo.
QWidget* tvGroupCard(UI& ui, const Pal& p, QWidget* parent, const std::string& id,
                     kit::Memo<std::map<std::string, tvCardFace>>* faces) {
  UI* u = &ui;
  std::string key = "tv-group:" + id;
  auto* card = tvCard(parent, key, p, "");
  card->setMinimumWidth(0);
  card->setMinimumHeight(96);
  // Ignored makes the layout disregard the card's own width hint, so a long group or node name
  // cannot widen its column; the equal stretch factors in tvGroups decide the width.
  card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = static_cast<QVBoxLayout*>(card->layout());
  kit::Build(card, [&] {
    // The card's words, computed once per snapshot for all of its parts.
    auto* face = kit::MakeMemo<tvCardFace>([u, p, id, faces] {
      // An id the shared map does not hold gets an empty name and the exit of a default RouteView
      // instead of failing.
      if (faces) {
        const auto& all = faces->Get();
        auto it = all.find(id);
        return it == all.end() ? tvCardFace{std::string(), tvGroupExit(*u, p, app::RouteView{})} : it->second;
      }
      app::RouteView r = u->route(id);
      return tvCardFace{r.Name, tvGroupExit(*u, p, r)};
    });
    auto exit = [face] { return face->Get().exit; };
    kit::Watch(card, [face, card] { card->setAccessibleName(QS(face->Get().name + " · " + face->Get().exit.text)); });

    auto* top = new QWidget(card);
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(10);
    auto* sq = new controls::Box(top);
    sq->setFixedSize(10, 10);
    sq->look.fill = controls::Fixed(p.routeColor(id));
    sq->look.radius = 3;
    tl->addWidget(sq, 0, Qt::AlignVCenter);
    auto* name = controls::WordOf(
        top, p, [face] { return face->Get().name; }, FontSpec{tvScale.body + 1, 700}, controls::Fixed(p.ink));
    name->setObjectName("tv-group-name");
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tl->addWidget(name, 1);
    col->addWidget(top);
    col->addStretch(1);

    auto* bottom = new QWidget(card);
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(8);
    auto* word = MakeText(
        bottom, p, [exit] { return exit().text; }, FontSpec{tvScale.small, 400}, controls::Fixed(p.ink2));
    word->setObjectName("tv-group-exit");
    word->setMinimumWidth(0);
    word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tvShimmer(word, [u, id] { return u->pending("node:" + id); });
    bl->addWidget(word, 1, Qt::AlignBaseline);
    auto* delay = MakeText(
        bottom, p, [exit] { return exit().delay; }, FontSpec{tvScale.small, 600, true}, [exit] { return exit().color; });
    delay->setObjectName("tv-group-delay");
    delay->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // tvGroupExit leaves the delay empty for rejected, direct, nodeless and untested groups;
    // hiding the label then gives its room to the exit text.
    kit::Watch(delay, [delay, exit] { delay->setVisible(!exit().delay.empty()); });
    bl->addWidget(delay, 0, Qt::AlignBaseline);
    col->addWidget(bottom);
  });
  QObject::connect(card, &QAbstractButton::clicked, card, [u, id] { tvGroupOk(*u, id); });
  tvRefocus(ui, card, key);
  return card;
}

QWidget* tvGroups(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // Rebuilt only when groups come, go or move; a change inside a group updates its card.
  auto ids = [u] {
    std::string joined;
    for (const auto& r : phoneGroupsShown(*u)) {
      if (!joined.empty()) joined += "\n";
      joined += r.ID;
    }
    return joined;
  };
  auto* region = kit::Rebuild<std::string>(parent, ids, [u, p, ids](QWidget* at) -> QWidget* {
    // Read untracked: the region is already rebuilt through its key, and the builder needs the IDs
    // only once.
    std::string joined = kit::Untracked(ids);
    std::vector<std::string> list;
    // Splits the joined IDs again. For "a\nb" the loop takes "a", moves from to 2, takes "b" and
    // stops at 4, past the size of 3. An empty string is kept out by the condition and gives no
    // entry. This relies on no ID holding a line feed.
    for (size_t from = 0; !joined.empty() && from <= joined.size();) {
      size_t nl = joined.find('\n', from);
      if (nl == std::string::npos) nl = joined.size();
      list.push_back(joined.substr(from, nl - from));
      from = nl + 1;
    }
    if (list.empty()) {
      auto* t = MakeText(at, p, TvT("还没有分组", "No route groups yet"), FontSpec{tvScale.body, 400},
                         controls::Fixed(p.mute));
      t->setObjectName("tv-groups-empty");
      return t;
    }
    auto* grid = new QWidget(at);
    kit::Memo<std::map<std::string, tvCardFace>>* faces = nullptr;
    // The memo is made inside the grid's Build, and the cards below receive the pointer, so this
    // must come before the rows. One pass over the nodes then serves the whole grid instead of one
    // lookup per card.
    kit::Build(grid, [&] { faces = kit::MakeMemo<std::map<std::string, tvCardFace>>([u, p] { return tvCardFaces(*u, p); }); });
    grid->setObjectName("tv-groups");
    auto* gl = new QVBoxLayout(grid);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(static_cast<int>(tvScale.gap));
    // Six groups give two rows: the first holds cards 0 to 3, the second cards 4 and 5 and two
    // spacers.
    for (size_t i = 0; i < list.size(); i += 4) {
      auto* row = new QWidget(grid);
      auto* rl = new QHBoxLayout(row);
      rl->setContentsMargins(0, 0, 0, 0);
      rl->setSpacing(static_cast<int>(tvScale.gap));
      for (size_t k = i; k < i + 4; ++k) {
        if (k < list.size()) {
          rl->addWidget(tvGroupCard(*u, p, row, list[k], faces), 1);
        } else {
          // Keeps every card of the grid as wide as those of a full row.
          auto* spacer = new QWidget(row);
          spacer->setObjectName("tv-group-spacer");
          spacer->setMinimumWidth(0);
          spacer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          rl->addWidget(spacer, 1);
        }
      }
      gl->addWidget(row);
    }
    return grid;
  });
  return region;
}

}  // namespace zorel::ui
