// The route group detail's phone forms: its services header (with the sheet that moves a
// service in from another group) and its Rename button (with the sheet that holds the name
// editor). The desktop detail hands over to them while the window is narrow.
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLayout>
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
#include "ui/phone/kit/sheet.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using i18n::T;

namespace {

// A row that wraps: its items go on one line while they fit at their natural widths and
// otherwise break onto more lines; on each line the items share what width is left, so the
// three header buttons stay whole on a narrow window and fill the row on a wide one.
class ServicesGrowRow : public QLayout {
 public:
  ServicesGrowRow(QWidget* parent, int gap) : QLayout(parent), gap_(gap) { setContentsMargins(0, 0, 0, 0); }
  ~ServicesGrowRow() override {
    for (auto* i : items_) delete i;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    auto* it = items_[i];
    items_.erase(items_.begin() + i);
    return it;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
  QSize sizeHint() const override {
    int w = 0, h = 0;
    for (auto* i : items_) {
      w += i->sizeHint().width() + (w ? gap_ : 0);
      h = std::max(h, i->sizeHint().height());
    }
    return {w, h};
  }
  QSize minimumSize() const override {
    int w = 0, h = 0;
    for (auto* i : items_) {
      w = std::max(w, i->minimumSize().width());
      h = std::max(h, i->sizeHint().height());
    }
    return {w, h};
  }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    place(r, true);
  }

 private:
  int place(const QRect& r, bool apply) const {
    int y = r.y(), width = std::max(0, r.width());
    size_t i = 0;
    while (i < items_.size()) {
      // The line: as many items as fit at their natural widths, at least one.
      size_t end = i;
      int used = 0, lineH = 0;
      while (end < items_.size()) {
        int w = items_[end]->sizeHint().width();
        int next = used + (end > i ? gap_ : 0) + w;
        if (end > i && next > width) break;
        used = next;
        lineH = std::max(lineH, items_[end]->sizeHint().height());
        ++end;
      }
      int n = static_cast<int>(end - i);
      int extra = std::max(0, width - used);
      int x = r.x();
      for (size_t k = i; k < end; ++k) {
        int share = extra / n + (static_cast<int>(k - i) < extra % n ? 1 : 0);
        int w = std::min(width, items_[k]->sizeHint().width() + share);
        if (apply) items_[k]->setGeometry(QRect(x, y, w, lineH));
        x += w + gap_;
      }
      y += lineH + (end < items_.size() ? gap_ : 0);
      i = end;
    }
    return y - r.y();
  }
  std::vector<QLayoutItem*> items_;
  int gap_;
};

}  // namespace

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
        row->setObjectName("services-buttons");
        auto* rl = new ServicesGrowRow(row, 8);
        auto* pull = provPhoneBtn(row, p, std::string(T("移入服务…", "Move here…")), true);
        pull->setObjectName("pull");
        pull->setAccessibleName(QS(std::string(T("移入服务…", "Move here…"))));
        if (m.pulls.empty()) {
          // Nothing to move in: the button stays in its place, unavailable and dimmed.
          pull->setEnabled(false);
          auto* dim = new QGraphicsOpacityEffect(pull);
          dim->setOpacity(0.5);
          pull->setGraphicsEffect(dim);
        }
        auto* open = phoneRoutesSheetOpen("pull:" + id);
        QObject::connect(pull, &QAbstractButton::clicked, pull, [open] { open->Set(true); });
        pull->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        rl->addWidget(pull);
        auto* imp = provPhoneBtn(row, p, std::string(T("＋ 导入规则集", "＋ Import rule set")), false);
        imp->setObjectName("ruleset");
        QObject::connect(imp, &QAbstractButton::clicked, imp, [u] { openRuleSetImport(*u); });
        imp->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        rl->addWidget(imp);
        auto* add = provPhoneBtn(row, p, std::string(T("＋ 新建服务", "＋ New service")), false);
        add->setObjectName("new-svc");
        QObject::connect(add, &QAbstractButton::clicked, add, [u, id] { newService(*u, id); });
        add->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        rl->addWidget(add);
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
              // Each caption takes 37 px; the first one 16 less, its top padding being 4.
              return phoneRowsNeed(p, lines, width, groups == 1 ? 150.f : 0.f) + (groups > 1 ? 37.f * groups - 16.f : 0.f);
            },
            [u, p, id, m, open](QWidget* body, QVBoxLayout* col) {
              bool captions = m.pulls.size() > 1;
              for (size_t gi = 0; gi < m.pulls.size(); ++gi) {
                const auto& pl = m.pulls[gi];
                if (captions) {
                  auto* cap = phoneSec(body, p, pl.group);
                  if (gi == 0) phoneTextPad(cap, QMargins(16, 4, 16, 4));
                  col->addWidget(cap);
                }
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
  auto* b = provPhoneBtn(parent, p, std::string(T("重命名", "Rename")), false);
  b->setObjectName("rename");
  auto* open = phoneRoutesSheetOpen("rename:" + id);
  QObject::connect(b, &QAbstractButton::clicked, b, [u, open] {
    RoutesOf(*u).focusName = true;
    open->Set(true);
  });
  QWidget* sheet = phoneSheetFit(
      ui, b, p, open, std::string(T("重命名路由组", "Rename route group")), "", [](float) { return 120.f; },
                [u, p, id, open](QWidget* body, QVBoxLayout* col) {
                  // The sheet's body below the title: 4 px under it, 16 at the sides, 24 at the
                  // foot (the sheet's own), 8 between its rows.
                  col->setContentsMargins(16, 4, 16, 0);
                  col->setSpacing(8);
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
                  err->setMinimumWidth(0);
                  err->setWrap(3);
                  // Only while there is a reason to show: no empty line and gap otherwise.
                  kit::Watch(err, [err, u, id] {
                    RoutesUI& r = RoutesOf(*u);
                    err->setVisible(r.nameOf.Get() == id && !r.nameErr.Get().empty());
                  });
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
  // Turning the phone (or resizing the window) fits the sheet to the new size.
  if (auto* s = dynamic_cast<phonekit::Sheet*>(sheet)) s->refit = true;
  return b;
}

}  // namespace zorel::ui
