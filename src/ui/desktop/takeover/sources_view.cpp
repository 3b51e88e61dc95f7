#include "ui/desktop/takeover/sources_view.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <memory>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/takeover/card.h"
#include "ui/desktop/takeover/grid.h"
#include "ui/window/helpers.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;
using namespace std::chrono_literals;

namespace {

constexpr auto kSrcEvery = 3s;
constexpr auto kSrcProbeAge = 60s;

std::string SrcBusyKey(const std::string& id) { return "source:" + id; }

bool InList(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}


// One way of a source: its name, its probe time, and "In use" or "Use this".
QWidget* SourceWay(UI* u, QWidget* parent, const Pal& p, const SourceRowView& row, size_t i) {
  const devtools::Source& s = row.src;
  std::string mirror = i == 0 ? std::string() : s.Mirrors[i - 1];
  std::string name = i < row.ways.size() ? row.ways[i] : mirror;
  struct Way : controls::Box {
    Color hair;
    using controls::Box::Box;
    void paintEvent(QPaintEvent* e) override {
      controls::Box::paintEvent(e);
      QPainter(this).fillRect(QRect(0, 0, width(), 1), controls::Q(hair));
    }
  };
  auto* w = new Way(parent);
  w->hair = p.hair2;
  w->setObjectName(QS(mirror.empty() ? std::string("official") : mirror));
  w->setMinimumHeight(36);
  auto* l = w->row(12, {0, 4, 0, 4});
  l->setAlignment(Qt::AlignVCenter);
  // A mirror is named by its host, set in the monospaced face; the official source by words.
  Pal face = p;
  if (!mirror.empty()) face.font = "SF Mono, Menlo, monospace";
  auto* t = controls::MakeText(w, face, name, FontSpec{12.5}, Fixed(p.ink));
  t->setObjectName("way-name");
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  t->setMinimumWidth(0);
  kit::SetTip(t, name);
  l->addWidget(t, 1);
  const devtools::Probe* pr = probeOf(s, mirror);
  if (std::string ms = msWord(pr); !ms.empty()) {
    auto* m = controls::MakeText(w, p, ms, FontSpec{12}, Fixed(pr->OK ? p.mute : p.signal));
    m->setObjectName("way-ms");
    m->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(m);
  }
  if (mirror == s.Mirror) {
    auto* in = controls::MakeText(w, p, std::string(T("使用中", "In use")), FontSpec{12, 600}, Fixed(p.good));
    in->setObjectName("way-in-use");
    in->setContentsMargins(11, 0, 11, 0);
    in->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(in);
  } else if (!row.busy) {
    auto* b = controls::MakeButton(w, p, std::string(T("用这个", "Use this")), 0, 28);
    b->setObjectName("way-use");
    b->setAccessibleName(QS(std::string(T("用这个", "Use this")) + " " + name));
    std::string id = s.ID;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, mirror] {
      if (!u->app || !u->app->setToolSource) return;
      u->doAction(SrcBusyKey(id), [f = u->app->setToolSource, id, mirror](const Context&) { return f(id, mirror); });
    });
    l->addWidget(b);
  }
  return w;
}

// One registry's row, built from its view.
QWidget* SourceRow(UI* u, QWidget* parent, const Pal& p, const SourceRowView& row, std::function<bool()> first) {
  const devtools::Source& s = row.src;
  std::string id = s.ID;
  PanelUI* st = &panelOf(*u);
  bool open = kit::Untracked([&] { return st->srcOpen.Peek() == id; });
  auto toggle = [st, id] { st->srcOpen.Set(st->srcOpen.Peek() == id ? std::string() : id); };
  Content status = [p, row](QWidget* host, QBoxLayout* into) {
    if (row.busy) {
      auto* t = controls::MakeText(host, p, std::string(T("切换中…", "Switching…")), FontSpec{12, 600}, Fixed(p.mute));
      t->setObjectName("src-status");
      controls::Shimmer(t, true, p);
      into->addWidget(t);
      return;
    }
    const devtools::Probe* cur = currentProbe(row.src);
    std::string ms = msWord(cur);
    auto* t = controls::MakeText(host, p, ms, FontSpec{12, 600}, Fixed(cur && !cur->OK ? p.warn : p.good));
    t->setObjectName("src-status");
    into->addWidget(t);
  };
  Content actions = [u, p, row, open, toggle](QWidget* host, QBoxLayout* into) {
    if (row.busy) return;
    if (!row.fix.kind.empty()) {
      auto* b = TbIn(host, p, std::string(T("修复", "Fix")), true);
      b->setObjectName("src-fix");
      kit::SetTip(b, fixWord(row.fix.kind, row.fix.mirror));
      devtools::Source src = row.src;
      SourceFix fix = row.fix;
      QObject::connect(b, &QAbstractButton::clicked, b, [u, src, fix] { fixSource(*u, src, fix); });
      into->addWidget(b);
    }
    auto* more = TbIn(host, p, std::string(open ? T("收起", "Hide") : T("更改", "Change")), false);
    more->setObjectName("src-change");
    QObject::connect(more, &QAbstractButton::clicked, more, toggle);
    into->addWidget(more);
  };
  Content below;
  if (open)
    below = [u, p, row](QWidget* host, QBoxLayout* into) {
      auto* ways = new QWidget(host);
      ways->setObjectName("src-ways");
      auto* wl = new QVBoxLayout(ways);
      wl->setContentsMargins(0, 6, 0, 0);
      wl->setSpacing(0);
      for (size_t i = 0; i <= row.src.Mirrors.size(); i++) wl->addWidget(SourceWay(u, ways, p, row, i));
      into->addWidget(ways);
    };
  auto* r = GridRow(parent, p, Live<bool>(std::move(first)), s.Tool, row.sub, status, actions, below, toggle);
  r->setAccessibleName(QS(s.Tool + " " + row.sub));
  return r;
}

// The heading's "Fix": every fixable source's fix, in list order.
QWidget* FixAllLink(UI* u, QWidget* parent, const Pal& p, std::shared_ptr<kit::Memo<SourcesView>*> view) {
  auto* l = SecLink(parent, p, std::string(T("修复", "Fix")));
  l->setObjectName("src-fix-all");
  l->setAccessibleName(QS(std::string(T("修复", "Fix"))));
  QObject::connect(l, &QAbstractButton::clicked, l, [u, view] {
    // The list is read once, as it is now.
    SourcesView now = kit::Untracked([&] { return (*view)->Peek(); });
    for (const auto& r : now.rows)
      if (r.src.Down() && !r.fix.kind.empty()) fixSource(*u, r.src, r.fix);
  });
  return l;
}

// The select-like button that shows and hides the list.
QWidget* ListToggle(UI* u, QWidget* parent, const Pal& p) {
  PanelUI* st = &panelOf(*u);
  auto* b = new controls::Button(parent);
  b->setObjectName("src-toggle");
  auto color = controls::CtlFrame(b, p, 0, 28);
  auto* row = qobject_cast<QBoxLayout*>(b->layout());
  row->setSpacing(4);
  auto text = [st] { return std::string(st->srcList.Get() ? T("收起", "Hide") : T("展开", "Show")); };
  row->addWidget(controls::CtlWord(b, p, text, color, 500));
  row->addWidget(controls::Chevron(b, [st] { return st->srcList.Get(); }, color));
  kit::Watch(b, [b, text] { b->setAccessibleName(QS(text())); });
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QAbstractButton::clicked, b, [st] { st->srcList.Set(!st->srcList.Peek()); });
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

}  // namespace

SourcesView sourcesView(const std::vector<devtools::Source>& all, const std::vector<std::string>& busy,
                        const settings::Settings& shown) {
  SourcesView v;
  v.head = sourcesHead(shown, all);
  for (const auto& s : all) {
    SourceRowView r;
    r.src = s;
    r.busy = InList(busy, SrcBusyKey(s.ID));
    r.ways.push_back(wayName("", shown, s.ID));
    for (const auto& m : s.Mirrors) r.ways.push_back(wayName(m, shown, s.ID));
    r.sub = s.Mirror.empty() ? r.ways.front() : Sprintf(T("镜像 %s", "Mirror %s"), wayName(s.Mirror, shown, s.ID));
    r.fix = sourceFix(shown, s);
    v.rows.push_back(std::move(r));
  }
  return v;
}

void fixSource(UI& ui, const devtools::Source& s, const SourceFix& fix) {
  UI* u = &ui;
  std::string id = s.ID;
  if (fix.kind == "route") {
    std::weak_ptr<UI> self = ui.weak_from_this();
    std::function<void()> probe = ui.app ? ui.app->probeSources : nullptr;
    ui.changeSetting(
        "", [id](settings::Settings& st) { removeSourceService(st, id); },
        [probe] {
          if (probe) probe();
        },
        [self](const std::string& err) {
          if (auto l = self.lock()) l->toast(err);
        });
    return;
  }
  if (fix.kind != "mirror" && fix.kind != "official") return;
  if (!u->app || !u->app->setToolSource) return;
  std::string mirror = fix.kind == "mirror" ? fix.mirror : std::string();
  u->doAction(SrcBusyKey(id), [f = u->app->setToolSource, id, mirror](const Context&) { return f(id, mirror); });
}

QWidget* SourcesSection(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  PanelUI* st = &panelOf(ui);
  auto* w = new QWidget(parent);
  w->setObjectName("sources-section");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // The view's one computation per snapshot; the routes are built again only when the sources
  // or the routing change.
  auto view = std::make_shared<kit::Memo<SourcesView>*>(nullptr);
  kit::Build(w, [&] {
    struct Last {
      bool has = false;
      std::vector<devtools::Source> all;
      std::vector<std::string> busy;
      routes::Plan routing;
      std::vector<routes::UserRule> rules;
      SourcesView v;
    };
    auto last = std::make_shared<Last>();
    *view = kit::MakeMemo<SourcesView>([u, last] {
      std::shared_ptr<const app::Snapshot> s = u->snap.Get();
      std::shared_ptr<const settings::Settings> over = u->over.Get();
      const settings::Settings& shown = over ? *over : SettingsOf(*s);
      std::vector<std::string> busy;
      for (const auto& k : s->Pending)
        if (k.rfind("source:", 0) == 0) busy.push_back(k);
      if (last->has && last->all == s->Sources && last->busy == busy && last->routing == shown.Routing &&
          last->rules == shown.Rules)
        return last->v;
      last->has = true;
      last->all = s->Sources;
      last->busy = busy;
      last->routing = shown.Routing;
      last->rules = shown.Rules;
      last->v = sourcesView(s->Sources, busy, shown);
      return last->v;
    });
  });
  kit::Watch(w, [w, view] { w->setVisible(!(*view)->Get().rows.empty()); });

  // The heading, rebuilt only when its line, warning or fix changes.
  col->addWidget(kit::Rebuild<SourcesHead>(w, [view] { return (*view)->Get().head; }, [u, p, st, view](QWidget* in) -> QWidget* {
    SourcesHead h = kit::Untracked([&] { return (*view)->Peek().head; });
    Content right = [u, p, h, view](QWidget* host, QBoxLayout* into) {
      if (h.fix) into->addWidget(FixAllLink(u, host, p, view));
      into->addWidget(ListToggle(u, host, p));
    };
    auto* head = SecHead(in, p, std::string(T("下载源", "Download sources")), h.line,
                         [st] { st->srcList.Set(!st->srcList.Peek()); }, right, h.warn ? p.warn : p.ink2);
    head->setObjectName("src-head");
    head->setAccessibleName(QS(std::string(T("下载源", "Download sources")) + " " + h.line));
    return head;
  }));

  // The rows, while the list is open.
  col->addWidget(kit::Rebuild<bool>(w, [st] { return st->srcList.Get(); }, [u, p, st, view](QWidget* in) -> QWidget* {
    if (!kit::Untracked([&] { return st->srcList.Peek(); })) {
      auto* none = new QWidget(in);
      none->setFixedHeight(0);
      return none;
    }
    return RowsCard(in, p, [u, p, st, view](QWidget* host, QBoxLayout* into) {
      auto ids = [view] {
        std::vector<std::string> out;
        for (const auto& r : (*view)->Get().rows) out.push_back(r.src.ID);
        return out;
      };
      into->addWidget(kit::List<std::string>(
          host, ids, [](const std::string& id) { return id; },
          [u, p, st, view](const std::string& id, QWidget* at) -> QWidget* {
            auto rowOf = [view, id] {
              for (const auto& r : (*view)->Get().rows)
                if (r.src.ID == id) return r;
              return SourceRowView{};
            };
            auto first = [view, id] {
              const auto& rows = (*view)->Get().rows;
              return !rows.empty() && rows.front().src.ID == id;
            };
            using Key = std::pair<SourceRowView, bool>;
            return kit::Rebuild<Key>(
                at, [rowOf, st, id] { return Key{rowOf(), st->srcOpen.Get() == id}; },
                [u, p, rowOf, first](QWidget* region) -> QWidget* {
                  SourceRowView r = kit::Untracked(rowOf);
                  return SourceRow(u, region, p, r, first);
                });
          }));
    });
  }));

  // Re-read the sources at once and every 3 s while the section is mounted (and probe them
  // when the last probe is older than a minute).
  if (ui.app && ui.app->refreshSources) {
    every(w, std::chrono::duration_cast<std::chrono::milliseconds>(kSrcEvery), [u] {
      u->doAction([f = u->app->refreshSources] {
        f(kSrcProbeAge);
        return Status{};
      });
    });
  }
  return w;
}

void RegisterSources() {
  UI::registerPart("takeover:sources", [](UI& ui, const Pal& p, QWidget* parent) { return SourcesSection(ui, parent, p); });
}

namespace {
const bool kRegisteredSources = (RegisterSources(), true);
}

}  // namespace zorel::ui::takeover
