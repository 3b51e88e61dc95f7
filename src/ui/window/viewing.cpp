// What the window looks at: widgets that show a node's delay or ping register it for as long
// as they live, and the window tells the controller the items of its active page, at most once
// per event-loop turn and only when they changed.
#include <algorithm>

#include "ui/base/kit/qt.h"
#include "ui/window/ui.h"

namespace zorel::ui {

namespace {

template <class K>
void AddCount(std::map<K, int>& m, const K& key, int delta) {
  int& n = m[key];
  n += delta;
  if (n < 1) m.erase(key);
}

std::string PageName(const std::string& page) {
  if (page == "routes" || page == "providers" || page == "activity" || page == "settings") return page;
  return "home";
}

}  // namespace

std::shared_ptr<UI::PageView> UI::ViewSet::bucket(const std::string& page) {
  auto& p = pages[page];
  if (!p) p = std::make_shared<PageView>();
  return p;
}

std::shared_ptr<UI::ViewSet> UI::viewOf(QWidget* w) {
  for (QObject* o = w; o; o = o->parent()) {
    auto it = views_.find(o);
    if (it != views_.end()) return it->second;
  }
  return nullptr;
}

void UI::watch(QWidget* view, const std::string& name) {
  auto set = std::make_shared<ViewSet>();
  set->win = name;
  views_[view] = set;
  std::weak_ptr<UI> self = weak_from_this();
  kit::ScopeOf(view)->onDispose([self, view] {
    if (auto ui = self.lock()) ui->views_.erase(view);
  });
}

void UI::setViewPage(QWidget* w, const std::string& page) {
  auto set = viewOf(w);
  if (!set) return;
  std::string p = PageName(page);
  set->tabbed = true;
  if (p == set->active) return;
  set->active = p;
  tellSoon(set);
}

void UI::seeOn(QWidget* w, const std::string& page, const std::string& node, const std::string& url) {
  if (node.empty() || url.empty()) return;
  speed::Target t{node, url};
  seeing(w, page, [t](PageView& v, int d) { AddCount(v.tests, t, d); });
}

void UI::seePingOn(QWidget* w, const std::string& page, const std::string& name) {
  if (name.empty()) return;
  seeing(w, page, [name](PageView& v, int d) { AddCount(v.pings, name, d); });
}

void UI::seeing(QWidget* w, const std::string& page, const std::function<void(PageView&, int)>& add) {
  auto set = viewOf(w);
  if (!set) return;
  std::shared_ptr<PageView> bucket = set->bucket(set->tabbed ? page : std::string());
  add(*bucket, +1);
  tellSoon(set);
  std::weak_ptr<UI> self = weak_from_this();
  std::weak_ptr<ViewSet> weakSet = set;
  kit::ScopeOf(w)->onDispose([self, weakSet, bucket, add] {
    add(*bucket, -1);
    auto ui = self.lock();
    auto set = weakSet.lock();
    if (ui && set) ui->tellSoon(set);
  });
}

void UI::tellSoon(const std::shared_ptr<ViewSet>& set) {
  if (!set->told) return;
  set->told = false;
  std::weak_ptr<UI> self = weak_from_this();
  std::weak_ptr<ViewSet> weakSet = set;
  kit::Post([self, weakSet] {
    auto ui = self.lock();
    auto set = weakSet.lock();
    if (ui && set) ui->tell(*set);
  });
}

void UI::tell(ViewSet& set) {
  set.told = true;
  Viewing now;
  auto it = set.pages.find(set.tabbed ? set.active : std::string());
  if (it != set.pages.end()) {
    for (const auto& [t, n] : it->second->tests) now.tests.push_back(t);
    for (const auto& [name, n] : it->second->pings) now.pings.push_back(name);
  }
  // The maps keep their keys ordered: by node, then by address; names in byte order.
  auto last = seen.find(set.win);
  if (last != seen.end() && last->second == now) return;
  seen[set.win] = now;
  if (app && app->setViewing) app->setViewing(set.win, now.tests, now.pings);
}

}  // namespace zorel::ui
