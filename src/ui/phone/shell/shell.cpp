// The phone shell: the router over the tabs page and the sub-pages, the page report, the watch
// that keeps page and path in step, Back and Escape.
#include "ui/phone/shell/shell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPointer>
#include <QResizeEvent>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/hooks.h"
#include "ui/base/skin/surface.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;

namespace {

// A widget whose children are placed by a function of its size.
class Placed : public QWidget {
 public:
  explicit Placed(QWidget* parent) : QWidget(parent) {}
  std::function<void(QSize)> place;
  void refit() {
    if (place) place(size());
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    refit();
  }
};

// The router's view: one page per route of the stack, the top one shown and the ones below
// kept hidden; a page ends when its route leaves the stack.
class RouterView : public QWidget {
 public:
  using ViewFn = std::function<QWidget*(std::shared_ptr<kit::Route>, QWidget*)>;
  RouterView(QWidget* parent, std::shared_ptr<kit::Router> router, ViewFn view)
      : QWidget(parent), router_(std::move(router)), view_(std::move(view)) {
    setObjectName("phone-router");
    kit::Watch(this, [this] {
      auto stack = router_->stack();
      kit::Untracked([&] {
        sync(stack);
        return 0;
      });
    });
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    for (auto& [r, w] : pages_) w->setGeometry(rect());
  }

 private:
  void sync(const std::vector<std::shared_ptr<kit::Route>>& stack) {
    std::erase_if(pages_, [&](auto& pw) {
      bool keep = std::find(stack.begin(), stack.end(), pw.first) != stack.end();
      if (!keep) delete pw.second;
      return !keep;
    });
    std::vector<std::pair<std::shared_ptr<kit::Route>, QWidget*>> next;
    for (const auto& r : stack) {
      auto it = std::find_if(pages_.begin(), pages_.end(), [&](auto& pw) { return pw.first == r; });
      if (it != pages_.end()) {
        next.push_back(*it);
        continue;
      }
      auto* holder = new QWidget(this);
      holder->setObjectName(QS("route:" + r->path));
      auto* l = new QVBoxLayout(holder);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(0);
      kit::Build(holder, [&] {
        if (QWidget* w = view_(r, holder)) l->addWidget(w);
      });
      holder->setGeometry(rect());
      next.push_back({r, holder});
    }
    pages_ = std::move(next);
    QWidget* focus = QApplication::focusWidget();
    bool focusHere = focus && isAncestorOf(focus);
    for (size_t i = 0; i < pages_.size(); ++i) {
      QWidget* w = pages_[i].second;
      bool top = i + 1 == pages_.size();
      w->setVisible(top);
      if (top) w->raise();
    }
    // The keyboard follows the page that came on top (its back button first).
    if (focusHere && !pages_.empty()) {
      QWidget* top = pages_.back().second;
      QWidget* now = QApplication::focusWidget();
      if (!now || !top->isAncestorOf(now))
        for (QWidget* c : top->findChildren<QWidget*>())
          if (c->isVisibleTo(top) && (c->focusPolicy() & Qt::TabFocus)) {
            c->setFocus(Qt::OtherFocusReason);
            break;
          }
    }
  }

  std::shared_ptr<kit::Router> router_;
  ViewFn view_;
  std::vector<std::pair<std::shared_ptr<kit::Route>, QWidget*>> pages_;
};

QWidget* TabBody(UI& ui, const Pal& p, QWidget* parent, const std::string& key) {
  if (auto build = UI::partBuilder("phone:" + key))
    if (QWidget* w = build(ui, p, parent)) return w;
  if (auto build = UI::pageBuilder(key))
    if (QWidget* w = build(ui, p, parent)) return w;
  return PagePlaceholder(ui, p, parent, key);
}

// What the router shows for one route.
QWidget* RouteView(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
  if (route->path == "/") {
    route->title.Set("Zorel");
    return phoneTabsPage(ui, p, parent);
  }
  if (const phoneDef* def = phoneDefFor(route->path, &route->params)) return phoneSubPage(ui, p, route, def->build, parent);
  // An unknown path draws nothing and goes away on the next turn, unless another page came
  // above it meanwhile.
  std::weak_ptr<kit::Router> weak = ui.phone.router;
  std::string path = route->path;
  kit::Post([weak, path] {
    if (auto r = weak.lock())
      if (r->pathPeek() == path) r->back();
  });
  return nullptr;
}

}  // namespace

std::string phoneShownPage(const std::string& path, const std::string& tab) {
  if (path == "/") return tab;
  if (path.rfind("/providers", 0) == 0) return "providers";
  return "home";
}

bool phoneTakesBack(UI& ui) {
  bool deeper = ui.phone.router->canBack();
  return deeper || ui.page.Get() != "home" || !ui.home.x.Get().empty() || ui.phone.nodePickOpen.Get();
}

void phoneFoldHome(UI& ui) {
  if (PhoneHomeHooks& h = phoneHomeHooks(); h.fold) {
    h.fold(ui);
    return;
  }
  // The board's own fold, with what the phone board adds to it.
  kit::Untracked([&] {
    ui.home.fold();
    ui.phone.nodePickOpen.Set(false);
    if (ui.phone.tabTaken) {
      ui.home.dtab.Set(ui.phone.tabBefore);
      ui.phone.tabTaken = false;
    }
    return 0;
  });
}

void phoneEscape(UI& ui) {
  kit::Untracked([&] {
    if (ui.phone.router->canBackPeek()) {
      phoneBack(ui);
      return 0;
    }
    const std::string x = ui.home.x.Peek();
    if (ui.page.Peek() == "home" && !x.empty()) {
      PhoneHomeHooks& h = phoneHomeHooks();
      std::string svc = h.service ? h.service(ui) : std::string();
      if (x == "routes" && ui.home.dtab.Peek() == "rules" && !svc.empty() && h.popService) {
        h.popService(ui);
      } else if (x == "routes" && !ui.home.sub.Peek().empty() && !ui.phone.groupDirect.Peek()) {
        if (h.setGroup) h.setGroup(ui, "");
        else ui.home.sub.Set("");
      } else {
        phoneFoldHome(ui);
      }
      return 0;
    }
    ui.page.Set("home");
    return 0;
  });
}

QWidget* phoneTabsPage(UI& ui, const Pal& p, QWidget* parent) {
  auto* page = new Box(parent);
  page->setObjectName("phone-tabs");
  page->look.fill = Fixed(p.paper);
  auto* col = page->column();
  auto* tabs = new kit::Layers(page);
  tabs->setObjectName("phone-tab-holders");
  tabs->setMinimumHeight(0);
  col->addWidget(tabs, 1);
  UI* u = &ui;
  Pal pc = p;
  kit::Build(page, [&] {
    for (const phoneTabEntry& t : phoneTabs()) {
      std::string key = t.key;
      auto holder = std::make_shared<QPointer<QWidget>>();
      // Built on the first visit, then only hidden and shown.
      kit::Watch(tabs, [u, pc, tabs, key, holder] {
        bool current = phoneTab(*u) == key;
        kit::Untracked([&] {
          if (current && !*holder) {
            QWidget* h = tabs->layer("tab-" + key, [](QWidget* parent) { return new QWidget(parent); });
            h->setObjectName(QS("tab-" + key));
            auto* l = new QVBoxLayout(h);
            l->setSpacing(0);
            l->setContentsMargins(0, 0, 0, 0);
            kit::Build(h, [&] {
              kit::Watch(h, [u, pc, l] { l->setContentsMargins(0, 0, 0, static_cast<int>(decoFoot(*u, pc))); });
              if (QWidget* body = TabBody(*u, pc, h, key)) l->addWidget(body);
            });
            *holder = h;
          }
          if (*holder) {
            holder->data()->setVisible(current);
            if (current) holder->data()->raise();
          }
          return 0;
        });
      });
    }
    col->addWidget(kit::Rebuild<bool>(
        page, [u] { return phoneTabBarShown(*u); },
        [u, pc](QWidget* parent) -> QWidget* {
          if (!kit::Untracked([&] { return phoneTabBarShown(*u); })) return nullptr;
          return phoneTabBar(*u, pc, parent);
        }));
  });
  return page;
}

QWidget* phoneSubPage(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, const PhoneBuild& build,
                      QWidget* parent) {
  auto* frame = new Box(parent);
  frame->setObjectName("phone-sub");
  frame->look.fill = Fixed(p.paper);
  auto* col = frame->column();
  UI* u = &ui;
  Pal pc = p;
  kit::Build(frame, [&] {
    // The bar.
    auto* bar = new Box(frame);
    bar->setObjectName("subbar");
    bar->look.fill = Fixed(p.paper);
    bar->setFixedHeight(60);
    auto* bl = bar->row(2, QMargins(4, 4, 16, 0));
    bl->setAlignment(Qt::AlignVCenter);
    auto* back = new Button(bar);
    back->setObjectName("back");
    back->setFixedSize(44, 44);
    back->rest.radius = back->press.radius = p.r(22);
    back->hasPress = true;
    back->press.fill = Fixed(p.hair2);
    back->ring = [pc] { return pc.accLine(); };
    back->setAccessibleName(QS(std::string(i18n::T("返回", "Back"))));
    auto* backLay = back->row(0);
    backLay->setAlignment(Qt::AlignCenter);
    backLay->addWidget(phoneChevron(back, true, Fixed(p.ink)), 0, Qt::AlignCenter);
    back->follow();
    QObject::connect(back, &QAbstractButton::clicked, back, [u] { phoneBack(*u); });
    bl->addWidget(back, 0, Qt::AlignVCenter);
    // The title keeps the last one seen while the page showed on top.
    auto stored = std::make_shared<std::string>();
    auto* title = WordOf(
        bar, p,
        [u, route, stored] {
          if (phoneShown(*u, *route)) *stored = u->phone.router->title();
          return *stored;
        },
        {22, 700, false, 0, true}, Fixed(p.ink));
    title->setObjectName("subtitle");
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    kit::SetRole(title, QAccessible::Heading);
    bl->addWidget(title, 1, Qt::AlignVCenter);
    col->addWidget(bar);
    // The body.
    auto* body = new QWidget(frame);
    body->setObjectName("subbody");
    auto* l = new QVBoxLayout(body);
    l->setSpacing(0);
    l->setContentsMargins(0, 0, 0, 0);
    kit::Watch(body, [u, pc, l] { l->setContentsMargins(0, 0, 0, static_cast<int>(decoFoot(*u, pc))); });
    if (build)
      if (QWidget* w = build(ui, p, route, body)) l->addWidget(w);
    col->addWidget(body, 1);
  });
  return frame;
}

QWidget* phoneView(UI& ui, const Pal& p, QWidget* parent) {
  auto* root = new kit::Layers(parent);
  root->setObjectName("phone-view");
  UI* u = &ui;
  Pal pc = p;
  auto router = ui.phone.router;
  kit::Build(root, [&] {
    // The page the window shows, as the path gives it.
    kit::Watch(root, [u, root, router] {
      std::string page = phoneShownPage(router->path(), phoneTab(*u));
      kit::Untracked([&] {
        u->setViewPage(root, page);
        return 0;
      });
    });
    // A page change closes the sub-pages, unless it returns to the page of the last push.
    auto last = std::make_shared<std::string>(ui.page.Peek());
    kit::Watch(root, [u, router, last] {
      std::string v = u->page.Get();
      if (v == *last) return;
      *last = v;
      kit::Untracked([&] {
        if (v != u->phone.pageAt)
          while (router->canBackPeek()) router->back();
        return 0;
      });
    });
    // Escape is the shell's while Back belongs to it; else it does nothing here.
    ui.escWindow(
        root, [u] { phoneEscape(*u); }, [u] { return kit::Untracked([&] { return phoneTakesBack(*u); }); });

    auto* frame = new QWidget(root);
    frame->setObjectName("phone-frame");
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    auto* shell = new Box(frame);
    shell->setObjectName("phone");
    shell->look.fill = Fixed(p.paper);
    shell->setMinimumHeight(0);
    fl->addWidget(shell, 1);
    auto* placed = new Placed(shell);
    auto* sl = shell->column();
    sl->addWidget(placed);
    auto* routerView = new RouterView(placed, router, [u, pc](std::shared_ptr<kit::Route> r, QWidget* parent) {
      return RouteView(*u, pc, std::move(r), parent);
    });
    // The skin's decoration over the pages, clear of the tab bar while it shows.
    QWidget* deco = skin::SkinSurface(placed, std::make_shared<const Pal>(p), "window", "window");
    if (deco) {
      deco->setObjectName("phone-deco");
      deco->setAttribute(Qt::WA_TransparentForMouseEvents);
      SetA11y(deco, A11y::Hidden);
    }
    auto foot = std::make_shared<int>(0);
    placed->place = [routerView, deco, foot](QSize s) {
      routerView->setGeometry(0, 0, s.width(), s.height());
      if (deco) {
        deco->setGeometry(0, 0, s.width(), std::max(0, s.height() - *foot));
        deco->raise();
      }
    };
    if (deco)
      kit::Watch(deco, [u, router, foot, placed] {
        int f = router->path() == "/" && phoneTabBarShown(*u) ? 81 : 0;
        if (f == *foot) return;
        *foot = f;
        placed->refit();
      });

    // The window's bar goes on top, made last so that the keyboard starts in the pages.
    fl->insertWidget(0, PhoneWindowBar(ui, p, frame));

    // Beside the router: the quick node sheet, then the splash over everything.
    if (auto sheet = UI::partBuilder("phone:nodeSheet"))
      // The sheet places itself over the window when it opens; it belongs to the shell.
      if (QWidget* w = sheet(ui, p, root); w && !w->parent()) w->setParent(root);
    if (QWidget* s = phoneSplash(ui, p, root)) s->raise();
  });
  return root;
}

namespace {
const bool kPhoneView = [] {
  UI::registerPart("phone:view", [](UI& ui, const Pal& p, QWidget* parent) { return phoneView(ui, p, parent); });
  UI::registerPart("phone:rail", [](UI& ui, const Pal& p, QWidget* parent) { return navRail(ui, p, parent); });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
