// One route group's phone page: its title follows the group (and a rename being typed), its
// body is the group's detail, an inner group's members, or a note that the group is gone.
// Registers the list's and the group's sub-pages and the quick node sheet.
#include <QUrl>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/imported_view.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/rules.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using controls::Box;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using i18n::T;

namespace {

const imported::GroupView* innerOf(UI& ui, const std::string& id, std::vector<imported::GroupView>* keep) {
  if (id.rfind("g:", 0) != 0) return nullptr;
  *keep = imported::innerGroups(*imported::groupsOf(ui.snap.Get()));
  return imported::innerGroup(*keep, id);
}

bool routeKnown(UI& ui, const std::string& id) {
  for (const auto& r : ui.snap.Get()->Routes)
    if (r.ID == id) return true;
  return false;
}

struct Kind {
  std::string kind;
  int width = 0;
  bool operator==(const Kind&) const = default;
};

Kind kindOf(UI& ui, const std::string& id) {
  std::vector<imported::GroupView> keep;
  if (innerOf(ui, id, &keep)) return {"inner", 0};
  if (!routeKnown(ui, id)) return {"gone", 0};
  return {"route", ui.winW.Get()};
}

std::string unescape(const std::string& raw) {
  QByteArray bytes = QByteArray::fromStdString(raw);
  QString s = QUrl::fromPercentEncoding(bytes);
  // A malformed escape decodes to replacement characters: keep the parameter as it came.
  if (s.contains(QChar(0xFFFD)) && !QString::fromStdString(raw).contains(QChar(0xFFFD))) return raw;
  return s.toStdString();
}

}  // namespace

std::string routesPhoneTitle(UI& ui, const std::string& id) {
  std::vector<imported::GroupView> keep;
  if (const auto* g = innerOf(ui, id, &keep)) return g->Name;
  RoutesUI& r = RoutesOf(ui);
  if (r.nameOf.Get() == id && r.nameErr.Get().empty() && !r.name.Get().empty()) return r.name.Get();
  for (const auto& v : ui.snap.Get()->Routes)
    if (v.ID == id) return v.Name;
  return std::string(T("路由组", "Route group"));
}

QWidget* routesPhoneDetail(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  UI* u = &ui;
  auto* region = kit::Rebuild<Kind>(
      parent, [u, id] { return kindOf(*u, id); },
      [u, p, id](QWidget* at) -> QWidget* {
        Kind k = kit::Untracked([&] { return kindOf(*u, id); });
        if (k.kind == "gone") {
          auto* t = MakeText(at, p, std::string(T("这个路由组已经删除。", "This route group is gone.")), FontSpec{15, 400},
                             controls::Fixed(p.mute));
          t->setObjectName("gone");
          t->setWrap(3);
          auto* box = new QWidget(at);
          auto* bl = new QVBoxLayout(box);
          bl->setContentsMargins(16, 16, 16, 16);
          t->setParent(box);
          bl->addWidget(t);
          bl->addStretch(1);
          return box;
        }
        if (k.kind == "inner") {
          // The inner group's page is the scroll view itself (keyed "inner:" and the name),
          // at the phone's side padding.
          auto* w = new QWidget(at);
          auto* l = new QVBoxLayout(w);
          l->setContentsMargins(0, 0, 0, 0);
          auto* page = InnerGroupPage(*u, p, id, w);
          if (auto* list = dynamic_cast<controls::VirtualList*>(page)) list->setPadding(QMargins(16, 0, 16, 24));
          l->addWidget(page, 1);
          return w;
        }
        auto* box = new Box(at);
        box->setObjectName("detail");
        box->look.fill = controls::Fixed(p.sheet);
        auto* l = box->column(0);
        l->addWidget(RoutesGroupDetail(*u, p, id, box), 1);
        return box;
      });
  region->setMinimumHeight(0);
  return region;
}

namespace {

const bool registered = [] {
  phonePage("/settings/routes", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
    route->title.Set(std::string(T("路由组", "Route groups")));
    return routesPhoneList(ui, p, parent);
  });
  phonePage("/settings/routes/{id}", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
    std::string id = unescape(route->param("id"));
    UI* u = &ui;
    route->titleFn = [u, id] { return routesPhoneTitle(*u, id); };
    auto* body = routesPhoneDetail(ui, p, parent, id);
    std::weak_ptr<kit::Route> weak = route;
    kit::Watch(body, [u, id, weak] {
      auto r = weak.lock();
      if (!r || !phoneShown(*u, *r)) return;
      if (kit::Untracked([&] { return u->home.sub.Get(); }) != id) kit::Untracked([&] { return openGroup(*u, id), 0; });
    });
    return body;
  });
  // The desktop detail's services header and name editor take their phone forms on a narrow
  // window.
  servicesHeadPhoneHook() = [](UI& ui, const Pal& p, const std::string& group, QWidget* parent) {
    return servicesHeadPhone(ui, p, group, parent);
  };
  groupRenamePhoneHook() = [](UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
    return groupRenamePhone(ui, p, id, parent);
  };
  UI::registerPart("phone:nodeSheet", [](UI& ui, const Pal& p, QWidget* parent) { return phoneRouteNodeSheet(ui, p, parent); });
  return true;
}();

}  // namespace

}  // namespace zorel::ui
