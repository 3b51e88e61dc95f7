// A route group's services: a service's page (head, name editor, controls), the services head
// and list with its rule-set heads, and the item delete confirmation.
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QLinearGradient>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/plan.h"
#include "routes/services.h"
#include "routes/shadow.h"
#include "routes/text.h"
#include "routes/user_rule.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/ago_clock.h"
#include "ui/desktop/routes/apps_model.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/picker.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/popover.h"
#include "ui/window/tv_moves.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"


namespace zorel::ui {


using controls::Box;
using controls::Button;
using controls::ColorFn;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;
using i18n::T;
using theme::Color;
using Pal = theme::Pal;
namespace rm = rulesview;
using namespace rulesparts;

namespace rulesparts {

// ---- the service page ----

QWidget* ServiceName(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  std::string id = s.ID;
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  {
    // The label neither wraps nor shrinks beside the field.
    auto* label = Line(w, p, [] { return std::string(T("名字", "Name")); }, 12, controls::Fixed(p.mute));
    label->setMinimumWidth(label->sizeHint().width());
    label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
    row->addWidget(label);
  }
  auto* f = new controls::Field(w, p, 28);
  f->setObjectName("sname");
  f->setAccessibleName(QS(std::string(T("服务名字", "Service name"))));
  f->setFixedWidth(220);
  f->setError([&r, id] { return r.snameOf.Get() == id && !r.snameErr.Get().empty(); });
  UI* u = &ui;
  kit::Watch(f, [u, &r, id, f] {
    auto svc = serviceOf(built(*u), id);
    std::string name = svc ? svc->Name : "";
    kit::Untracked([&] {
      if (r.snameOf.Peek() == id && !r.snameErr.Peek().empty()) return;
      r.sname.Set(name);
      r.snameOf.Set(id);
      r.snameErr.Set("");
      if (f->text() != QS(name)) f->setText(QS(name));
    });
  });
  QObject::connect(f, &QLineEdit::textEdited, f, [u, &r, id](const QString& q) {
    std::string text = q.toStdString();
    r.sname.Set(text);
    r.snameOf.Set(id);
    std::string err = routes::ServiceNameError(builtNow(*u), id, text);
    r.snameErr.Set(err);
    if (err.empty()) u->changeSetting("sname:" + id, [id, text](settings::Settings& s) { s.Routing.RenameService(id, text); });
  });
  row->addWidget(f);
  row->addStretch(1);
  col->addLayout(row);
  auto err = [&r, id] { return r.snameOf.Get() == id ? r.snameErr.Get() : std::string(); };
  auto* e = Line(w, p, err, 11.5, controls::Fixed(p.signal));
  e->setObjectName("sname-err");
  e->setContentsMargins(36, 0, 0, 0);
  kit::Watch(e, [e, err] { e->setVisible(!err().empty()); });
  col->addWidget(e);
  return w;
}

QWidget* ServiceEditor(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("editor");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  // The editor spans the page edge to edge, so that the line under each rule does; everything
  // else keeps the page's side padding.
  auto padded = [col] {
    auto* l = new QVBoxLayout();
    l->setContentsMargins(kRuleEdge, 0, kRuleEdge, 0);
    l->setSpacing(8);
    col->addLayout(l);
    return l;
  };
  QVBoxLayout* top = padded();
  if (!s.Builtin && !s.Mine) top->addWidget(ServiceName(ui, p, s, w));
  if (!s.Source.empty()) {
    top->addWidget(RuleSetBody(ui, p, s, w));
    col->addStretch(1);
    return w;
  }
  if (!routes::Pointless(s.Group)) RuleInput(ui, p, s, w, top);
  if (s.Mine)
    top->addWidget(Line(w, p, [] { return std::string(T("在「活动」里点「让它走…」加的规则放在这里。", "Rules made with Send via… in Activity land here.")); },
                        12, controls::Fixed(p.mute), 2));
  UI* u = &ui;
  std::string id = s.ID;
  auto current = [u, id] {
    auto svc = serviceOf(built(*u), id);
    return svc ? *svc : routes::Service{};
  };
  auto* empty = Line(w, p, [] { return std::string(T("还没有规则，在上面加一条。", "No rules yet. Add one above.")); }, 12,
                     controls::Fixed(p.faint));
  empty->setObjectName("no-rules");
  empty->setContentsMargins(0, 6, 0, 6);
  kit::Watch(empty, [empty, current] { empty->setVisible(current().Rules.empty()); });
  top->addWidget(empty);
  auto* list = kit::List<RuleItem>(
      w,
      [current] {
        routes::Service svc = current();
        std::vector<RuleItem> items;
        for (const auto& l : svc.Rules) items.push_back({svc, l});
        return items;
      },
      [](const RuleItem& it) {
        // The row is rebuilt when what it shows changes.
        return it.l.Text + '\0' + (it.l.Off ? "1" : "0") + (it.l.Resolve ? "1" : "0") + (it.s.Off ? "1" : "0") +
               it.s.Group;
      },
      [u, p](const RuleItem& it, QWidget* at) { return RuleLine(*u, p, it, at); });
  list->setObjectName("rules");
  col->addWidget(list);
  auto* except = Line(w, p, [s] { return rm::exceptNote(s); }, 12, controls::Fixed(p.mute), 3);
  except->setVisible(!s.Except.empty());
  padded()->addWidget(except);
  col->addStretch(1);
  return w;
}

void moveServiceTo(UI& ui, const std::string& svc, const std::string& group) {
  ui.changeRouting([svc, group](settings::Settings& s) { s.Routing.MoveService(s.Rules, svc, group); });
  selectGroup(ui, group);
  RoutesOf(ui).svc.Set(svc);
  RoutesOf(ui).reveal.Set(svc);
}

QWidget* ServiceControls(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  UI* u = &ui;
  if (s.Builtin || !s.Source.empty()) {
    auto* t = TextBtn(w, p, "svc-toggle", std::string(s.Off ? T("启用", "Turn on") : T("停用", "Turn off")));
    std::string id = s.ID;
    QObject::connect(t, &QAbstractButton::clicked, t,
                     [u, id] { u->changeRouting([id](settings::Settings& st) { st.Routing.ToggleService(id); }); });
    l->addWidget(t);
  }
  if (!s.Mine) {
    auto* more = controls::SelectBtn(w, p, [] { return std::string(T("更多", "More")); }, [] { return false; }, 28);
    more->setObjectName("svc-more");
    more->setAccessibleName(QS(std::string(T("服务更多", "Service actions"))));
    QObject::connect(more, &QAbstractButton::clicked, more, [u, more, p, s] {
      auto list = builtNow(*u);
      std::vector<controls::MenuEntry> to;
      for (const auto& r : routes::Listed(list)) {
        if (r.ID == "default" || r.ID == s.Group) continue;
        std::string gid = r.ID, sid = s.ID;
        to.push_back(controls::MenuItem("to-" + gid, routes::Title(r), [u, sid, gid] { moveServiceTo(*u, sid, gid); }));
      }
      std::vector<controls::MenuEntry> entries = {controls::Submenu("move-to", std::string(T("移动到", "Move to")), to)};
      auto g = groupOf(list, s.Group);
      int others = 0;
      if (g)
        for (const auto& x : g->Services) others += x.Mine ? 0 : 1;
      if (g && !g->Direct && others >= 2) {
        std::string sid = s.ID;
        entries.push_back(controls::MenuItem("own-group", std::string(T("单独成组", "Own group")), [u, sid] {
          settings::Settings copy = kit::Untracked([&] { return u->shownSettings(); });
          std::string made = copy.Routing.SplitService(copy.Rules, sid);
          if (made.empty()) return;
          u->changeRouting([sid](settings::Settings& st) { st.Routing.SplitService(st.Rules, sid); });
          selectGroup(*u, made);
          RoutesOf(*u).svc.Set(sid);
        }));
      }
      if (s.Builtin && s.Changed) {
        std::string sid = s.ID;
        entries.push_back(controls::MenuItem("reset", std::string(T("恢复默认", "Reset")), [u, sid] {
          u->changeRouting([sid](settings::Settings& st) { st.Rules = st.Routing.RemoveService(st.Rules, sid); });
        }));
      }
      if (!s.Builtin) {
        auto e = controls::MenuItem("delete-svc", Sprintf(T("删除服务「%s」", "Delete service “%s”"), routes::ServiceTitle(s)),
                                    [u, s] { askDelete(*u, ItemDel{s.ID, {}, "", routes::ServiceTitle(s)}); });
        e.danger = true;
        entries.push_back(e);
      }
      (new controls::PopMenu(more, p, entries, 300))->open();
    });
    l->addWidget(more);
  }
  return w;
}

QScrollArea* Scroll(QWidget* parent, QWidget* content, QMargins m, const Pal& p) {
  auto* sc = new QScrollArea(parent);
  sc->setFrameShape(QFrame::NoFrame);
  // The bar in the look's colours: the style's own (light) palette draws a white track in the
  // dark look. The style draws it opaque, so the hairlines are laid over the paper first.
  {
    QScrollBar* bar = sc->verticalScrollBar();
    QPalette bp = bar->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) bp.setColor(role, controls::Q(p.paper));
    theme::Color handle = theme::Over(p.hair, p.paper), edge = theme::Over(p.hair2, p.paper);
    for (auto role : {QPalette::Button, QPalette::Light, QPalette::Midlight}) bp.setColor(role, controls::Q(edge));
    for (auto role : {QPalette::Mid, QPalette::Dark, QPalette::Shadow}) bp.setColor(role, controls::Q(handle));
    bp.setColor(QPalette::WindowText, controls::Q(p.mute));
    bar->setPalette(bp);
  }
  sc->setWidgetResizable(true);
  sc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setContentsMargins(m);
  sc->setWidget(content);
  sc->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return sc;
}

QWidget* ServicePage(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  auto* page = new Box(parent);
  page->setObjectName(QS("svc:" + s.ID));
  page->look.fill = controls::Fixed(p.sheet);
  auto* col = page->column(0);
  UI* u = &ui;
  auto* head = new Box(page);
  head->setObjectName("svc-head");
  auto* hl = head->row(6, QMargins(12, 8, 24, 8));
  auto* back = new Button(head);
  back->setObjectName("back");
  back->setAccessibleName(QS(std::string(T("返回分组规则", "Back to group rules"))));
  kit::SetTip(back, std::string(T("返回分组规则 · Esc", "Back to group rules · Esc")));
  ColorFn ink = controls::CtlFrame(back, p, 4, 28);
  auto* bl = back->layout();
  static_cast<QHBoxLayout*>(bl)->setContentsMargins(8, 0, 10, 0);
  static_cast<QHBoxLayout*>(bl)->setSpacing(6);
  bl->addWidget(new Chev(back, true, ink()));
  bl->addWidget(controls::CtlWord(back, p, [] { return std::string(T("分组规则", "Group rules")); }, ink, 500));
  QObject::connect(back, &QAbstractButton::clicked, back, [u] { popService(*u); });
  hl->addWidget(back);
  hl->addWidget(Line(head, p, [] { return std::string("/"); }, 12, controls::Fixed(p.faint)));
  hl->addSpacing(2);
  hl->addWidget(SourceMark(head, s, 15, p.mute));
  std::string id = s.ID;
  auto* title = MakeText(
      head, p,
      [u, id, s] {
        auto now = serviceOf(built(*u), id);
        return routes::ServiceTitle(now ? *now : s);
      },
      FontSpec{14, 650}, controls::Fixed(p.ink));
  title->setObjectName("svc-title");
  hl->addWidget(title, 1);
  auto* controls = kit::Rebuild<std::string>(
      head,
      [u, id] {
        auto now = serviceOf(built(*u), id);
        if (!now) return std::string();
        return now->ID + '\0' + now->Name + '\0' + (now->Off ? "1" : "0") + (now->Builtin ? "1" : "0") +
               (now->Changed ? "1" : "0") + (now->Mine ? "1" : "0") + '\0' + now->Source + '\0' + now->Group;
      },
      [u, id, p](QWidget* at) -> QWidget* {
        auto now = serviceOf(builtNow(*u), id);
        if (!now) return nullptr;
        return ServiceControls(*u, p, *now, at);
      });
  hl->addWidget(controls);
  auto* line = new Box(page);
  line->setFixedHeight(1);
  line->look.fill = controls::Fixed(p.hair2);
  col->addWidget(head);
  col->addWidget(line);
  auto* body = new QWidget();
  auto* bcol = new QVBoxLayout(body);
  // The editor keeps the side padding itself (its rule lines run edge to edge).
  bcol->setContentsMargins(0, 10, 0, 18);
  bcol->addWidget(ServiceEditor(ui, p, s, body));
  auto* sc = Scroll(page, body, QMargins(0, 0, 0, 0), p);
  sc->setObjectName(QS("svc-body:" + s.ID));
  detailScrollState(ui, sc);
  col->addWidget(sc, 1);
  return page;
}

// ---- the services list ----

}  // namespace rulesparts


std::function<QWidget*(UI&, const Pal&, const std::string&, QWidget*)>& servicesHeadPhoneHook() {
  static std::function<QWidget*(UI&, const Pal&, const std::string&, QWidget*)> hook;
  return hook;
}

void pullService(UI& ui, const std::string& group, const std::string& svc) {
  ui.changeRouting([svc, group](settings::Settings& s) { s.Routing.MoveService(s.Rules, svc, group); });
  clearRuleDraft(ui);
  // The moved service is opened and scrolled into view in its new group.
  RoutesUI& r = RoutesOf(ui);
  r.svc.Set(svc);
  r.reveal.Set(svc);
}

void newService(UI& ui, const std::string& group) {
  std::string name(T("新服务", "New service"));
  settings::Settings copy = kit::Untracked([&] { return ui.shownSettings(); });
  std::string id = copy.Routing.AddService(copy.Rules, group, name);
  if (id.empty()) return;
  ui.changeRouting([group, name](settings::Settings& s) { s.Routing.AddService(s.Rules, group, name); });
  clearRuleDraft(ui);
  pushService(ui, id);
  // Its row is scrolled into view once the list has it.
  RoutesOf(ui).reveal.Set(id);
}

namespace rulesparts {

QWidget* ServicesHead(UI& ui, const Pal& p, const std::string& group, QWidget* parent) {
  // A narrow window shows the phone form, when the phone pages are built in.
  int width = ui.winW.Peek();
  if (width > 0 && width < 600 && servicesHeadPhoneHook()) return servicesHeadPhoneHook()(ui, p, group, parent);
  auto* w = new QWidget(parent);
  w->setObjectName("services-head");
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 4, 0, 8);
  l->setSpacing(8);
  UI* u = &ui;
  auto* count = MakeText(
      w, p,
      [u, group] {
        auto g = groupOf(built(*u), group);
        return rm::servicesHead(g ? rm::servicesListed(g->Services) : 0);
      },
      FontSpec{11.5, 700}, controls::Fixed(p.mute));
  count->setObjectName("services-count");
  l->addWidget(count);
  if (routes::Pointless(group)) {
    l->addStretch(1);
    return w;
  }
  // A gap that gives way (up to 8 px) before the controls, which follow the count.
  l->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));
  auto* move = controls::SelectBtn(w, p, [] { return std::string(T("移入服务…", "Move here…")); }, [] { return false; }, 32);
  move->setObjectName("move-in");
  move->setAccessibleName(QS(std::string(T("移入已有服务…", "Move a service here…"))));
  move->setMinimumWidth(96);
  move->setMaximumWidth(200);
  QObject::connect(move, &QAbstractButton::clicked, move, [u, move, p, group] {
    std::vector<controls::MenuEntry> entries;
    for (const auto& r : builtNow(*u)) {
      if (r.ID == group) continue;
      for (const auto& s : r.Services) {
        if (s.Mine) continue;
        std::string sid = s.ID;
        entries.push_back(controls::MenuItem("pull-" + sid, routes::Title(r) + " / " + routes::ServiceTitle(s),
                                             [u, group, sid] { pullService(*u, group, sid); }));
      }
    }
    (new controls::PopMenu(move, p, entries, 320))->open();
  });
  // It grows into the free width, up to its 200 px.
  move->setSizePolicy(QSizePolicy::Expanding, move->sizePolicy().verticalPolicy());
  l->addWidget(move, 1);
  auto* imp = controls::MakeButton(w, p, std::string(T("＋ 导入规则集", "＋ Import rule set")), 0, 32);
  imp->setObjectName("import-set");
  QObject::connect(imp, &QAbstractButton::clicked, imp, [u] { openRuleSetImport(*u); });
  l->addWidget(imp);
  auto* add = controls::MakeButton(w, p, std::string(T("＋ 新建服务", "＋ New service")), 0, 32);
  add->setObjectName("new-service");
  QObject::connect(add, &QAbstractButton::clicked, add, [u, group] { newService(*u, group); });
  l->addWidget(add);
  l->addStretch(0);  // what the select leaves, once at 200 px
  return w;
}

// The property that marks a services list row, keyed by the bare service id.
constexpr const char* kServiceRowMark = "zorelServiceRow";

}  // namespace rulesparts

QWidget* ServiceRowIn(QWidget* root, const std::string& id) {
  if (!root) return nullptr;
  for (QWidget* w : root->findChildren<QWidget*>(QS(id)))
    if (w->property(rulesparts::kServiceRowMark).toBool()) return w;
  return nullptr;
}

std::vector<QWidget*> ServiceRowsIn(QWidget* root) {
  std::vector<QWidget*> out;
  if (!root) return out;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->property(rulesparts::kServiceRowMark).toBool()) out.push_back(w);
  return out;
}

namespace rulesparts {

// A rule-set head moves among the group's rule sets: dragged with the mouse onto another
// rule set's head it takes that one's place; Alt+Up / Alt+Down on a focused head moves it
// before the rule set above or after the one below (the keyboard's way).
class SetMover : public QObject {
 public:
  SetMover(QWidget* row, UI* u, std::string group, std::string id)
      : QObject(row), row_(row), u_(u), group_(std::move(group)), id_(std::move(id)) {}
  // Another rule set of the group is dragged over this head.
  kit::Signal<bool> over{false};

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: return key(static_cast<QKeyEvent*>(e)) || QObject::eventFilter(o, e);
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) pressAt_ = m->globalPosition().toPoint();
        dragging_ = false;
        return false;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!(m->buttons() & Qt::LeftButton) || pressAt_.isNull()) return false;
        if (!dragging_ && (m->globalPosition().toPoint() - pressAt_).manhattanLength() >= 6) {
          dragging_ = true;
          row_->setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) mark(headAt(m->globalPosition().toPoint()));
        return dragging_;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        pressAt_ = QPoint();
        if (!dragging_) return false;
        dragging_ = false;
        row_->unsetCursor();
        mark(nullptr);
        if (auto* b = qobject_cast<QAbstractButton*>(row_)) b->setDown(false);
        QWidget* onto = headAt(m->globalPosition().toPoint());
        if (onto && onto != row_) move(onto->property("setId").toString().toStdString());
        return true;  // a drag is not a click
      }
      default: return QObject::eventFilter(o, e);
    }
  }

 private:
  std::vector<std::string> sets() const {
    std::vector<std::string> out;
    if (auto g = groupOf(builtNow(*u_), group_))
      for (const auto& s : g->Services)
        if (!s.Source.empty()) out.push_back(s.ID);
    return out;
  }
  // The rule-set head of this group under a point of the screen.
  QWidget* headAt(QPoint global) const {
    QWidget* list = row_->window();
    for (const auto& id : sets()) {
      auto* w = ServiceRowIn(list, id);
      if (w && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global)) return w;
    }
    return nullptr;
  }
  // Where the head would land: the head under the pointer takes the hair fill.
  void mark(QWidget* onto) {
    if (onto == row_) onto = nullptr;
    SetMover* to = onto ? onto->findChild<SetMover*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (lit_ && lit_ != to) lit_->over.Set(false);
    lit_ = to;
    if (to) to->over.Set(true);
  }
  void move(const std::string& target) {
    if (target.empty() || target == id_) return;
    std::string id = id_;
    u_->changeRouting([id, target](settings::Settings& st) { st.Routing.MoveRuleSet(id, target); });
    UI* u = u_;
    kit::Post([u, id] {
      // The row is built again in its new place: the keyboard follows it.
      if (QWidget* w = u->window() ? ServiceRowIn(u->window(), id) : nullptr) w->setFocus();
    });
  }
  bool key(QKeyEvent* k) {
    if (!(k->modifiers() & Qt::AltModifier) || (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down)) return false;
    auto list = sets();
    auto it = std::find(list.begin(), list.end(), id_);
    if (it == list.end()) return true;
    if (k->key() == Qt::Key_Up && it != list.begin()) move(*(it - 1));
    if (k->key() == Qt::Key_Down && it + 1 != list.end()) move(*(it + 1));
    return true;
  }

  QWidget* row_;
  UI* u_;
  std::string group_, id_;
  QPoint pressAt_;
  bool dragging_ = false;
  QPointer<SetMover> lit_;
};

QWidget* ServiceRow(UI& ui, const Pal& p, const std::string& group, const routes::Service& s, QWidget* parent) {
  UI* u = &ui;
  std::string id = s.ID;
  auto* row = new Button(parent);
  // Keyed by the service's id; the mark tells it from another element of the same name.
  row->setObjectName(QS(id));
  row->setProperty(kServiceRowMark, true);
  row->setAccessibleName(QS(routes::ServiceTitle(s)));
  row->hover.fill = controls::Fixed(p.hover);
  row->hasHover = true;
  row->ring = [p] { return p.accLine(); };
  if (!s.Source.empty()) {
    // A rule set's head is dragged onto another's; the one under the pointer takes the hair fill.
    row->setProperty("setId", QS(id));
    auto* mover = new SetMover(row, u, group, id);
    row->installEventFilter(mover);
    row->rest.fill = [mover, p] { return mover->over.Get() ? p.hair : theme::kClear; };
    row->hover.fill = [mover, p] { return mover->over.Get() ? p.hair : p.hover; };
  }
  auto* l = row->row(10, QMargins(24, 9, 24, 9));
  if (s.Off) {
    auto* eff = new QGraphicsOpacityEffect(row);
    eff->setOpacity(0.5);
    row->setGraphicsEffect(eff);
  }
  l->addWidget(SourceMark(row, s, 16, p.mute));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = MakeText(row, p, routes::ServiceTitle(s), FontSpec{13, 600}, controls::Fixed(p.ink));
  title->setMinimumWidth(0);
  texts->addWidget(title);
  // The service as the shown settings build it now: the row outlives edits of its rules.
  auto summary = [u, s] {
    auto now = serviceOf(built(*u), s.ID);
    // A rule set's "updated … ago" ages with the window's clock of relative times.
    if (!s.Source.empty()) (void)AgoClock().Get();
    return rm::rowSummary(now ? *now : s, u->snap.Get()->RuleSets);
  };
  auto* sum = MakeText(row, p, [summary] { return summary().text; }, FontSpec{11.5, 400},
                       ColorFn([summary, p] { return summary().warn ? p.signal : p.mute; }));
  sum->setObjectName("svc-summary");
  sum->setMinimumWidth(0);
  texts->addWidget(sum);
  // The row's second line is its description on the bus: a screen reader hears the rules, not
  // only the service's name.
  kit::Watch(row, [row, summary] { row->setAccessibleDescription(QS(summary().text)); });
  l->addLayout(texts, 1);
  if (!s.Source.empty()) {
    // On TV: an up and a down button, moving the rule set among the group's rule sets.
    auto near = [u, group, id] {
      std::pair<std::string, std::string> out;
      auto g = groupOf(built(*u), group);
      if (!g) return out;
      std::vector<std::string> sets;
      for (const auto& sv : g->Services)
        if (!sv.Source.empty()) sets.push_back(sv.ID);
      auto it = std::find(sets.begin(), sets.end(), id);
      if (it == sets.end()) return out;
      if (it != sets.begin()) out.first = *(it - 1);
      if (it + 1 != sets.end()) out.second = *(it + 1);
      return out;
    };
    if (auto* moves = tvMovesFor(
            ui, p, row, "set:" + id, [title = routes::ServiceTitle(s)] { return title; },
            [near] {
              auto n = near();
              return std::make_pair(!n.first.empty(), !n.second.empty());
            },
            [u, id, near](bool up) {
              auto n = kit::Untracked(near);
              const std::string& target = up ? n.first : n.second;
              if (target.empty()) return;
              u->changeRouting([id, target](settings::Settings& st) { st.Routing.MoveRuleSet(id, target); });
            }))
      l->addWidget(moves, 0, Qt::AlignVCenter);
  }
  l->addWidget(new Chev(row, false, p.mute));
  row->follow();
  QObject::connect(row, &QAbstractButton::clicked, row, [u, id] { pushService(*u, id); });
  // Reveal: scrolled into view once, after layout.
  kit::Watch(row, [u, id, row] {
    if (RoutesOf(*u).reveal.Get() != id) return;
    kit::Untracked([&] { RoutesOf(*u).reveal.Set(""); });
    kit::Post([row = QPointer<QWidget>(row)] {
      if (!row) return;
      for (QWidget* w = row->parentWidget(); w; w = w->parentWidget())
        if (auto* sc = qobject_cast<QScrollArea*>(w)) {
          sc->ensureWidgetVisible(row);
          break;
        }
    });
  });
  return row;
}

// The list spans the rules tab's width: the note, the head and the import panel keep 24 px a
// side, the service rows (whose heads pad themselves) and the lines under them run edge to edge.
QWidget* ServicesList(UI& ui, const Pal& p, const std::string& group, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* col = new QVBoxLayout();
  col->setContentsMargins(24, 0, 24, 0);
  col->setSpacing(0);
  outer->addLayout(col);
  UI* u = &ui;
  if (routes::Pointless(group)) {
    auto* note = new Box(w);
    note->look.fill = controls::Fixed(p.hair2);
    note->look.radius = p.r(8);
    note->column(0, QMargins(12, 9, 12, 9))
        ->addWidget(Line(note, p,
                         [] {
                           return std::string(T("没命中上面任何规则的流量走这里。这里的规则排在最后，不会改变任何流量的去向，所以不能在这里加规则或服务；想让一个网站走这里的出口，就让上面的路由组都不认它。",
                                                "Traffic no rule above matched goes here. Rules here come last and change nothing, so none can be added here; to send a site out this way, leave it to no group above."));
                         },
                         12, controls::Fixed(p.mute), 4));
    col->addWidget(note);
    col->addSpacing(10);
  }
  col->addWidget(ServicesHead(ui, p, group, w));
  auto* imp = kit::Rebuild<bool>(
      w, [u] { return RulesOf(*u).rs.open.Get(); },
      [u, p, group](QWidget* at) -> QWidget* {
        if (!RulesOf(*u).rs.open.Peek()) return nullptr;
        // The card keeps 10 px from the service list below it.
        auto* place = new QWidget(at);
        place->setObjectName("import-place");
        auto* pl = new QVBoxLayout(place);
        pl->setContentsMargins(0, 0, 0, 10);
        pl->setSpacing(0);
        pl->addWidget(RuleSetImport(*u, p, group, place));
        return place;
      });
  col->addWidget(imp);
  // Whether the user's own rules lead is settled as the tab opens: the first rule added does
  // not move "Added by me" from the end to the top under the pointer.
  bool own = kit::Untracked([&] {
    auto g = groupOf(builtNow(*u), group);
    return g && rm::ownFirst(*g);
  });
  auto* list = kit::List<routes::Service>(
      w,
      [u, group, own] {
        auto g = groupOf(built(*u), group);
        if (!g) return std::vector<routes::Service>{};
        return rm::serviceList(*g, own);
      },
      [](const routes::Service& s) {
        // A row is rebuilt when its head changes (title, source, off).
        return s.ID + '\0' + routes::ServiceTitle(s) + '\0' + (s.Off ? "1" : "0") + s.Source;
      },
      [u, p, group](const routes::Service& s, QWidget* at) -> QWidget* {
        auto* frame = new QWidget(at);
        auto* fl = new QVBoxLayout(frame);
        fl->setContentsMargins(0, 0, 0, 0);
        fl->setSpacing(0);
        fl->addWidget(ServiceRow(*u, p, group, s, frame));
        auto* line = new Box(frame);
        line->setFixedHeight(1);
        line->look.fill = controls::Fixed(p.hair2);
        fl->addWidget(line);
        return frame;
      });
  list->setObjectName("services");
  outer->addWidget(list);
  outer->addStretch(1);
  return w;
}

// The item delete confirmation: a dialog over the routes screen, 400 wide (narrower on a
// narrow window).
QWidget* ItemDialog(UI& ui, const Pal& p, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  const ItemDel d = r.itemDel;
  UI* u = &ui;
  auto svcNow = d.svc.empty() ? std::nullopt : serviceOf(builtNow(ui), d.svc);
  // The rules that go with a service are counted now, from the settings shown at this moment:
  // rules added or removed since the menu opened count. A rule set's count is its saved copy's
  // (none saved yet: 0).
  int count = 0;
  if (svcNow && svcNow->Source.empty()) {
    for (const auto& rule : kit::Untracked([&] { return ui.shownSettings(); }).Rules) count += rule.Service == d.svc;
  } else if (svcNow) {
    const Json& sets = ui.snap.Peek()->RuleSets;
    if (sets.is_object() && sets.contains(d.svc)) count = sets[d.svc].value("count", 0);
  }
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "item-del", 400, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  ui.escAway(scrim, [u] { RulesOf(*u).itemOpen.Set(false); });
  // A service that is gone by now leaves nothing to confirm: the dialog stays empty.
  if (!d.svc.empty() && !svcNow) return scrim;
  std::string title, body, yes;
  if (d.svc.empty()) {
    title = Sprintf(T("删除「%s」里的这条规则？", "Delete this rule of “%s”?"), d.in);
    body = std::string(T("删除后，匹配它的连接改按其他规则走。", "What it matched follows the other rules."));
    yes = std::string(T("删除规则", "Delete rule"));
  } else {
    title = Sprintf(T("删除服务「%s」？", "Delete service “%s”?"), d.in);
    body = count < 1 ? std::string(T("这个服务里没有规则，删除不影响现在的流量。",
                                       "This service has no rules; deleting it doesn't change current traffic."))
                       : Sprintf(T("它的 %d 条规则会一起删除，匹配它们的连接改按其他规则走。",
                                   "Its %d rules go with it; what they matched follows the other rules."),
                                 count);
    yes = std::string(T("删除服务", "Delete service"));
  }
  auto* t = MakeText(card, p, title, FontSpec{18, 700}, controls::Fixed(p.ink));
  t->setWrap(2);
  col->addWidget(t);
  if (d.svc.empty()) {
    auto* v = MakeText(card, p, d.text, FontSpec{12.5, 400}, controls::Fixed(p.ink));
    v->setFont(mono(p, 12.5));
    col->addWidget(v);
  }
  {
    auto* why = Line(card, p, [body] { return body; }, 12.5, controls::Fixed(p.ink2), 3);
    if (auto* t = dynamic_cast<controls::Text*>(why)) t->setLineHeight(1.45);
    col->addWidget(why);
  }
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->setContentsMargins(0, 4, 0, 0);
  row->addStretch(1);
  auto* cancel = controls::MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  cancel->setObjectName("item-cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] { RulesOf(*u).itemOpen.Set(false); });
  row->addWidget(cancel);
  auto* ok = controls::MakeButton(card, p, yes, 2, 32);
  ok->setObjectName("item-yes");
  QObject::connect(ok, &QAbstractButton::clicked, ok, [u, d] {
    RulesOf(*u).itemOpen.Set(false);
    if (d.svc.empty()) {
      setRule(*u, true, d.rule);
      return;
    }
    popService(*u);
    std::string id = d.svc;
    // A service made from a rule set takes the set's stored file with it, once the change is
    // saved.
    auto svc = serviceOf(builtNow(*u), id);
    bool fromSet = svc && !svc->Source.empty();
    auto app = u->app;
    u->changeRouting([id](settings::Settings& s) { s.Rules = s.Routing.RemoveService(s.Rules, id); },
                     [app, id, fromSet] {
                       if (fromSet && app && app->deleteRuleSet) app->deleteRuleSet(id);
                     });
  });
  row->addWidget(ok);
  col->addLayout(row);
  return scrim;
}

}  // namespace rulesparts

}  // namespace zorel::ui
