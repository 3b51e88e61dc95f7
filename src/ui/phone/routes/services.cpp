// The route group detail's phone forms: its services header (with the sheet that moves a
// service in from another group) and its Rename button (with the sheet that holds the name
// editor). The desktop detail hands over to them while the window is narrow.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <map>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/services.h"
#include "routes/shadow.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/rules.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using i18n::T;

ServicesHeadMemo servicesHeadMemo(const std::vector<routes::Route>& built, const std::string& id) {
  ServicesHeadMemo m;
  for (const auto& r : built) {
    if (r.ID == id) {
      m.n = rulesview::servicesListed(r.Services);
      continue;
    }
    ServicesPull pull;
    pull.group = routes::Title(r);
    for (const auto& s : r.Services)
      if (!s.Mine) pull.svcs.push_back({s.ID, routes::ServiceTitle(s)});
    if (!pull.svcs.empty()) m.pulls.push_back(std::move(pull));
  }
  return m;
}

kit::Signal<bool>* phoneRoutesSheetOpen(const std::string& key) {
  // The open flags live as long as the process, one per sheet key, so that a sheet's state
  // outlives its page.
  static std::map<std::string, std::unique_ptr<kit::Signal<bool>>> flags;
  auto& f = flags[key];
  if (!f) f = std::make_unique<kit::Signal<bool>>(false);
  return f.get();
}

QWidget* servicesHeadPhone(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  auto memo = std::make_shared<ServicesHeadMemo>();
  return kit::Rebuild<ServicesHeadMemo>(
      parent,
      [u, id, memo] {
        *memo = servicesHeadMemo(*BuiltRoutes(*u), id);
        return *memo;
      },
      [u, p, id, memo](QWidget* at) -> QWidget* {
        const ServicesHeadMemo m = *memo;
        auto* w = new QWidget(at);
        w->setObjectName("services-head");
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 4, 0, 10);
        l->setSpacing(8);
        auto* cap = MakeText(w, p, Sprintf(T("服务 · %d", "Services · %d"), m.n), FontSpec{13, 600}, controls::Fixed(p.mute));
        cap->setObjectName("services-count");
        l->addWidget(cap);
        if (routes::Pointless(id)) return w;
        auto* row = new QWidget(w);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(8);
        auto* pull = phoneBtn(row, p, std::string(T("移入服务…", "Move here…")), false);
        pull->setObjectName("pull");
        pull->setEnabled(!m.pulls.empty());
        pull->setAccessibleName(QS(std::string(T("移入服务…", "Move here…"))));
        auto* open = phoneRoutesSheetOpen("pull:" + id);
        QObject::connect(pull, &QAbstractButton::clicked, pull, [open] { open->Set(true); });
        rl->addWidget(pull, 1);
        auto* imp = phoneBtn(row, p, std::string(T("＋ 导入规则集", "＋ Import rule set")), false);
        imp->setObjectName("ruleset");
        QObject::connect(imp, &QAbstractButton::clicked, imp, [u] { openRuleSetImport(*u); });
        rl->addWidget(imp, 1);
        auto* add = phoneBtn(row, p, std::string(T("＋ 新建服务", "＋ New service")), false);
        add->setObjectName("new-svc");
        QObject::connect(add, &QAbstractButton::clicked, add, [u, id] { newService(*u, id); });
        rl->addWidget(add, 1);
        l->addWidget(row);
        if (m.pulls.empty()) return w;
        // The move sheet: the services of the other groups, group by group.
        std::vector<phoneLine> lines;
        for (const auto& pl : m.pulls)
          for (const auto& s : pl.svcs) lines.push_back({s.title, 15, ""});
        size_t groups = m.pulls.size();
        phoneSheetFit(
            *u, w, p, open, std::string(T("移入已有服务", "Move a service here")),
            std::string(T("从其他路由组移到这里", "From another route group")),
            [p, lines, groups](float width) {
              return phoneRowsNeed(p, lines, width, groups == 1 ? 150.f : 0.f) + (groups > 1 ? 37.f * groups : 0.f);
            },
            [u, p, id, m, open](QWidget* body, QVBoxLayout* col) {
              bool captions = m.pulls.size() > 1;
              for (size_t gi = 0; gi < m.pulls.size(); ++gi) {
                const auto& pl = m.pulls[gi];
                if (captions) col->addWidget(phoneSec(body, p, pl.group));
                for (size_t si = 0; si < pl.svcs.size(); ++si) {
                  const auto& s = pl.svcs[si];
                  if (si > 0) col->addWidget(phoneRule(body, p));
                  auto* r = phoneRow(body, p);
                  r->setObjectName(QS("pull:" + s.id));
                  r->setAccessibleName(QS(s.title));
                  auto* rl2 = static_cast<QHBoxLayout*>(r->layout());
                  auto* t = MakeText(r, p, s.title, FontSpec{15, 500}, controls::Fixed(p.ink));
                  t->setWrap(2);
                  t->setMinimumWidth(0);
                  rl2->addWidget(t, 1);
                  if (!captions) {
                    auto* g = MakeText(r, p, pl.group, FontSpec{13, 400}, controls::Fixed(p.mute));
                    g->setMaximumWidth(150);
                    rl2->addWidget(g);
                  }
                  std::string sid = s.id;
                  QObject::connect(r, &QAbstractButton::clicked, r, [u, id, sid, open] {
                    open->Set(false);
                    pullService(*u, id, sid);
                  });
                  col->addWidget(r);
                }
              }
            });
        return w;
      });
}

QWidget* groupRenamePhone(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  auto* b = phoneBtn(parent, p, std::string(T("重命名", "Rename")), false);
  b->setObjectName("rename");
  auto* open = phoneRoutesSheetOpen("rename:" + id);
  QObject::connect(b, &QAbstractButton::clicked, b, [u, open] {
    RoutesOf(*u).focusName = true;
    open->Set(true);
  });
  phoneSheetFit(ui, b, p, open, std::string(T("重命名路由组", "Rename route group")), "", [](float) { return 120.f; },
                [u, p, id, open](QWidget* body, QVBoxLayout* col) {
                  auto* row = new QWidget(body);
                  row->setMinimumHeight(44);
                  auto* rl = new QHBoxLayout(row);
                  rl->setContentsMargins(8, 0, 8, 0);
                  rl->setSpacing(10);
                  rl->addWidget(controls::Swatch(row, 12, p.routeColor(id)));
                  // The editor's padding stands left of the title's place.
                  rl->addSpacing(-4);
                  rl->addWidget(RoutesNameEditor(*u, p, id, row, 17), 1);
                  col->addWidget(row);
                  auto* err = MakeText(
                      body, p,
                      [u, id] {
                        RoutesUI& r = RoutesOf(*u);
                        return r.nameOf.Get() == id ? r.nameErr.Get() : std::string();
                      },
                      FontSpec{13, 400}, controls::Fixed(p.signal));
                  err->setObjectName("rename-error");
                  col->addWidget(err);
                  auto* foot = new QWidget(body);
                  auto* fl = new QHBoxLayout(foot);
                  fl->setContentsMargins(0, 0, 0, 0);
                  fl->addStretch(1);
                  auto* done = phoneBtn(foot, p, std::string(T("完成", "Done")), true);
                  done->setObjectName("rename-done");
                  QObject::connect(done, &QAbstractButton::clicked, done, [open] { open->Set(false); });
                  fl->addWidget(done);
                  col->addWidget(foot);
                });
  return b;
}

}  // namespace zorel::ui
