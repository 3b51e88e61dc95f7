// The TV providers tab: a row per provider (OK updates it), the row that opens receiving a
// link from a phone, and the way to the desktop's providers page. Without providers, the
// receiving library's empty state alone.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/base/controls/format.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/model.h"
#include "ui/tv/pages/pages.h"
#include "ui/window/ago_clock.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;

// Gives the column stretch 1, so it takes the row's spare width, and what is added to the row
// later sits to its right at its own size. Call it at the point in the row where the titles
// belong: the layout is appended, not inserted.
QVBoxLayout* tvTitleColumn(QHBoxLayout* row) {
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->setContentsMargins(0, 0, 0, 0);
  row->addLayout(col, 1);
  return col;
}

namespace {

// The Ignored width policy keeps the text's own length out of the layout, so a very long name
// can't widen the row or push out what follows the title.
controls::Text* Title(QWidget* parent, const Pal& p, controls::TextFn text) {
  auto* t = controls::WordOf(parent, p, std::move(text), FontSpec{tvScale.body + 1, 700}, tvInk(p, p.ink));
  t->setObjectName("title");
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return t;
}

QWidget* SendRow(UI& ui, const Pal& p, QWidget* parent) {
  const std::string title = TvT("从手机发送链接", "Send a link from a phone");
  auto* row = tvRow(ui, parent, "tv-prov-add", p, title);
  // The cast is unchecked and relies on tvRow laying the row out with a QHBoxLayout; another
  // layout there would make it undefined behavior.
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  auto* plus = MakeText(row, p, std::string("+"), FontSpec{26, 300}, tvInk(p, p.ink2));
  plus->setFixedWidth(22);
  // A click on the plus falls through to the row, which is the button.
  plus->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->addWidget(plus);
  auto* col = tvTitleColumn(l);
  col->addWidget(Title(row, p, [title] { return title; }));
  auto* sub = MakeText(row, p, TvT("手机扫码后粘贴，不用在这里输入", "Paste it on a phone instead of typing it here"),
                       FontSpec{tvScale.small, 400}, tvInk(p, p.mute));
  sub->setObjectName("sub");
  sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(sub);
  UI* u = &ui;
  // The row is also the connection's context, so the handler goes with it; the UI it points to
  // must outlive the row.
  QObject::connect(row, &QAbstractButton::clicked, row, [u] { tvOpenFrom(*u, "tv-prov-add", false); });
  return row;
}

}  // namespace

// Keeps only the id and looks the provider up again at each reading, so a new snapshot changes the
// row's name, line and word in place without building the row anew.
QWidget* tvProviderRow(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  UI* u = &ui;
  Pal pc = p;
  auto view = [u, id] { return providers::provByID(u->snap.Get()->Providers, id); };
  // A row is busy while its own update runs; a renewal of every subscription leaves the rows alone.
  auto busy = [u, id] {
    const auto& pending = u->snap.Get()->Pending;
    // Either source is enough: the UI's own pending keys or the snapshot's list. For the id "a"
    // both are asked for "provider:a", which must stay the key the click handler gives doAction,
    // or the row wouldn't see its own update.
    return u->pending("provider:" + id) || std::find(pending.begin(), pending.end(), "provider:" + id) != pending.end();
  };
  auto* row = tvRow(ui, parent, "tv-prov:" + id, p, "");
  // The row is made with an empty name; its accessible name is set here, where it can follow the
  // snapshot.
  kit::Watch(row, [row, view] { row->setAccessibleName(QS(tvProvLabel(view()))); });
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  auto* col = tvTitleColumn(l);
  col->addWidget(Title(row, p, [view] { return view().Name; }));
  auto sub = [view] {
    app::ProviderView pv = view();
    // An age follows the shared clock of relative times, not only new snapshots.
    if (!pv.UpdatedAt.empty()) (void)AgoClock().Get();
    return tvProvSub(pv, controls::Now());
  };
  // Text and color both come from sub, so an error message and the signal color follow the same
  // facts.
  auto* line = MakeText(
      row, p, [sub] { return sub().text; }, FontSpec{tvScale.small, 400},
      [sub, pc] { return sub().error ? pc.signal : pc.mute; });
  line->setObjectName("sub");
  line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(line);
  // The update word, shimmering while the provider is worked on; none for a local file.
  auto* word = kit::Rebuild<bool>(
      row, [view] { return view().Kind != "file"; },
      [pc, busy](QWidget* at) -> QWidget* {
        auto* w = MakeText(at, pc, TvT("更新", "Update"), FontSpec{tvScale.small + 1, 600}, tvInk(pc, pc.ink2));
        w->setObjectName("word");
        tvShimmer(w, busy);
        return w;
      });
  // Without this the word would take the click that is meant for the row under it.
  word->setAttribute(Qt::WA_TransparentForMouseEvents);
  word->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The builder above makes the word for either value, so it is this watch that keeps it off a
  // local file's row. A hidden widget takes no room in the layout.
  kit::Watch(word, [word, view] { word->setVisible(view().Kind != "file"); });
  l->addWidget(word);
  QObject::connect(row, &QAbstractButton::clicked, row, [u, id, view, busy] {
    if (!u->app || !u->app->updateProvider) return;
    // A click reads the present values once; Untracked keeps these reads from subscribing anything
    // to the snapshot.
    app::ProviderView pv = kit::Untracked(view);
    if (!tvProvUpdates(pv, kit::Untracked(busy))) return;
    // The action holds its own copies of the function and the id and nothing of the row, so it can
    // finish even if the row goes meanwhile.
    u->doAction("provider:" + id, [f = u->app->updateProvider, id](const Context& ctx) { return f(ctx, id); });
  });
  return row;
}

// The region's key is only whether the provider list is empty. Going from 0 to 1 provider swaps
// the whole page; going from 1 to 2 leaves the page and changes the list inside it.
QWidget* tvProviders(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* region = kit::Rebuild<bool>(
      parent, [u] { return u->snap.Get()->Providers.empty(); },
      [u, pc](QWidget* at) -> QWidget* {
        // Read without subscribing: the choice holds for this build, and the region's key above
        // brings the next one.
        bool none = kit::Untracked([&] { return u->snap.Peek()->Providers.empty(); });
        return tvPage(at, "tv-providers", [u, pc, none](QWidget* panel, QVBoxLayout* column) {
          // Rows keep their own room below.
          column->setSpacing(0);
          if (none) {
            // The receiving library's empty state; nothing without it.
            if (tvEmpty(*u) && tvHooks().emptyView)
              if (QWidget* e = tvHooks().emptyView(*u, pc, panel)) column->addWidget(e);
            // Takes the height left over, so the empty state stays at the top; with no empty state
            // it is all the page has.
            column->addStretch(1);
            return;
          }
          column->addWidget(tvSection(panel, pc, TvT("节点来源", "Node sources")));
          // Rows are keyed by provider ID, not by name or place, so a renamed provider keeps its
          // key and its row picks up the new name through its own lookup.
          auto* list = kit::List<std::string>(
              panel,
              [u] {
                std::vector<std::string> ids;
                for (const auto& pv : u->snap.Get()->Providers) ids.push_back(pv.ID);
                return ids;
              },
              [](const std::string& id) { return id; },
              [u, pc](const std::string& id, QWidget* at) { return tvProviderRow(*u, pc, at, id); });
          list->setObjectName("tv-prov-list");
          column->addWidget(list);
          column->addWidget(SendRow(*u, pc, panel));
          column->addWidget(tvFullLink(*u, panel, pc, TvT("管理提供商", "Manage providers")));
          column->addStretch(1);
        });
      });
  region->setObjectName("tv-providers-at");
  return region;
}

}  // namespace zorel::ui
