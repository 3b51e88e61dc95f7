// The open routes cell of the phone board: the route groups in match order and, once a group
// is selected, the strip of group chips over that group's detail.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/flag_text.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/rules.h"
#include "ui/phone/home/board.h"
#include "ui/phone/home/ghost.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using controls::Fixed;
using controls::Q;
using controls::QS;
using theme::Color;

std::vector<phoneChip> phoneChips(UI& ui) {
  std::vector<phoneChip> out;
  out.push_back({"all", std::string(i18n::T("全部", "All")), false, ""});
  const routesview::MatchOrder& m = MatchOrderOf(ui);
  for (const auto& g : m.groups) out.push_back({g.ID, g.Name, true, g.ID});
  if (m.hasDefault) out.push_back({m.def.ID, m.def.Name, true, m.def.ID});
  if (auto groups = imported::groupsOf(ui.snap.Get()))
    for (const auto& g : imported::innerGroups(*groups)) out.push_back({"g:" + g.Name, g.Name, true, ""});
  return out;
}

namespace {

// A layer that holds one child filling it, shifted by an offset and faded by an opacity.
class Layer : public QWidget {
 public:
  explicit Layer(QWidget* parent) : QWidget(parent) {}
  void setChild(QWidget* c) {
    child_ = c;
    fit();
  }
  void pose(double dx, double dy, double opacity) {
    dx_ = dx;
    dy_ = dy;
    if (opacity >= 0.999) {
      if (fx_) {
        setGraphicsEffect(nullptr);
        fx_ = nullptr;
      }
    } else {
      if (!fx_) {
        fx_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(fx_);
      }
      fx_->setOpacity(opacity);
    }
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { fit(); }

 private:
  void fit() {
    if (child_) child_->setGeometry(rect().translated(static_cast<int>(std::lround(dx_)), static_cast<int>(std::lround(dy_))));
  }
  QPointer<QWidget> child_;
  double dx_ = 0, dy_ = 0;
  QGraphicsOpacityEffect* fx_ = nullptr;
};

// Layers stacked in one place, each as large as the holder.
class Stack : public QWidget {
 public:
  explicit Stack(QWidget* parent) : QWidget(parent) {}

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (auto* c : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->setGeometry(rect());
  }
  void childEvent(QChildEvent* e) override {
    QWidget::childEvent(e);
    if (e->added() && e->child()->isWidgetType()) static_cast<QWidget*>(e->child())->setGeometry(rect());
  }
};

// Enters a layer from (dx, dy) at opacity 0 after delay ms, with the board's motion.
void EnterFrom(Layer* l, double dx, double dy, int delay) {
  if (kit::Still()) {
    l->pose(0, 0, 1);
    return;
  }
  l->pose(dx, dy, 0);
  QPointer<Layer> keep = l;
  auto run = [keep, dx, dy] {
    if (!keep) return;
    kit::Animate(keep, 0, 1, kit::kSmoothMs, kit::Smooth(), [keep, dx, dy](double t) {
      if (keep) keep->pose(dx * (1 - t), dy * (1 - t), t);
    });
  };
  if (delay > 0) QTimer::singleShot(delay, l, run);
  else run();
}

// One chip: a pill with an optional swatch and the label; checked while it is the selection.
class Chip : public QAbstractButton {
 public:
  Chip(QWidget* parent, const Pal& p, phoneChip c, std::function<bool()> checked)
      : QAbstractButton(parent), pal_(p), chip_(std::move(c)), checked_(std::move(checked)) {
    setObjectName(QS("chip:" + chip_.key));
    setAccessibleName(QS(chip_.label));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::SetRole(this, QAccessible::CheckBox);
    kit::Watch(this, [this] {
      bool on = checked_();
      kit::Untracked([&] {
        bool was = isChecked();
        setChecked(on);
        updateGeometry();
        update();
        // The selected chip scrolls into view once the strip is laid out.
        if (on && !was) {
          QPointer<Chip> self = this;
          QTimer::singleShot(0, this, [self] {
            if (!self) return;
            for (QWidget* w = self->parentWidget(); w; w = w->parentWidget())
              if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(self, 16, 0);
                break;
              }
          });
        }
        return 0;
      });
    });
  }
  // The whole name on one line, however long: the strip scrolls. Measured at the checked
  // weight, so that checking a chip does not move its neighbours.
  QSize sizeHint() const override {
    QFontMetricsF fm(controls::MakeFont(pal_, {13, 700}));
    double w = 12 + fm.horizontalAdvance(QS(chip_.label)) + 12;
    if (chip_.colour) w += 8 + 6;
    return {static_cast<int>(std::ceil(w)), 44};
  }

 protected:
  void nextCheckState() override {}  // the selection decides
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    bool on = isChecked();
    QRectF pill = QRectF(rect()).adjusted(0.75, 5.75, -0.75, -5.75);
    Color fill = on ? pal_.card : isDown() ? pal_.hair2 : theme::kClear;
    g.setPen(on ? QPen(Q(pal_.ink), 1.5) : QPen(Q(pal_.hair), 1));
    g.setBrush(Q(fill));
    g.drawRoundedRect(pill, 17, 17);
    double x = 12;
    if (chip_.colour) {
      Color c = chip_.route.empty() ? pal_.hair : pal_.routeColor(chip_.route);
      g.setPen(Qt::NoPen);
      g.setBrush(Q(c));
      g.drawRoundedRect(QRectF(x, 18, 8, 8), 2, 2);
      x += 8 + 6;
    }
    g.setPen(Q(pal_.ink));
    g.setFont(controls::MakeFont(pal_, {13, on ? 700 : 500}));
    controls::DrawFlagText(g, QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, QS(chip_.label));
    if (hasFocus()) {
      g.setPen(QPen(Q(pal_.accLine()), 2));
      g.setBrush(Qt::NoBrush);
      g.drawRoundedRect(pill.adjusted(-2, -2, 2, 2), 19, 19);
    }
  }

 private:
  Pal pal_;
  phoneChip chip_;
  std::function<bool()> checked_;
};

// Back in the open routes cell: leaves an open service of the rules tab, else returns to the
// list, or folds the cell when the group was opened from elsewhere.
void BackInCell(UI& ui) {
  kit::Untracked([&] {
    if (ui.home.dtab.Get() == "rules" && !RoutesOf(ui).svc.Get().empty()) popService(ui);
    else if (!ui.phone.groupDirect.Get()) phoneSetGroup(ui, "");
    else phoneFold(ui);
    return 0;
  });
}

// The detail head's collapse folds the phone board (its open row and borrowed tab too).
QWidget* Head(UI& ui, const Pal& p, QWidget* parent) {
  auto* head = home::DetailHead(ui, p, parent, "routes", std::string(i18n::T("分组策略", "Route groups")),
                                std::string(i18n::T("按顺序匹配", "Matched in order")), nullptr);
  if (auto* fold = head->findChild<QAbstractButton*>("fold")) {
    QObject::disconnect(fold, &QAbstractButton::clicked, nullptr, nullptr);
    UI* u = &ui;
    QObject::connect(fold, &QAbstractButton::clicked, fold, [u] { phoneFold(*u); });
  }
  return head;
}

}  // namespace

QWidget* phoneGroupStrip(UI& ui, const Pal& p, QWidget* parent, std::function<std::string()> selected) {
  UI* u = &ui;
  auto* strip = new controls::Box(parent);
  strip->setObjectName("group-strip");
  strip->look.fill = Fixed(p.paper);
  strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* col = strip->column(0, QMargins(0, 16, 0, 0));
  // The head row is one kicker line high: the 44-px back and collapse buttons reach over the
  // strip's top padding and the chips' top (and 2 px past its sides) instead of making it taller.
  // The row is a layout of the strip's own, so nothing between clips them.
  auto* head = new QHBoxLayout;
  head->setContentsMargins(16, 0, 16, 0);
  head->setSpacing(2);
  auto* back = new controls::Button(strip);
  back->setObjectName("group-back");
  back->setFixedSize(44, 44);
  back->press.fill = Fixed(p.hair2);
  back->press.radius = back->rest.radius = p.r(22);
  back->hasPress = true;
  back->ring = [p] { return p.accLine(); };
  auto* bl = back->row(0);
  bl->setAlignment(Qt::AlignCenter);
  bl->addWidget(phoneChevron(back, true, Fixed(p.ink)), 0, Qt::AlignCenter);
  kit::Watch(back, [u, back] {
    bool direct = u->phone.groupDirect.Get();
    back->setAccessibleName(QS(direct ? std::string(i18n::T("返回主控", "Back to Control"))
                                      : std::string(i18n::T("返回分组列表", "Back to the groups"))));
  });
  QObject::connect(back, &QAbstractButton::clicked, back, [u] { BackInCell(*u); });
  back->follow();
  phoneOverhang(head, back, QMargins(18, 14, 0, 14), 0, Qt::AlignVCenter);
  // The kicker carries the list head's fly key: it flies between the list head and the strip.
  head->addWidget(home::CellKicker(strip, p, "routes", std::string(i18n::T("分组策略", "Route groups"))), 0,
                  Qt::AlignVCenter);
  head->addStretch(1);
  auto* fold = controls::IconBtn(strip, p, "×", std::string(i18n::T("收起", "Collapse")), 18);
  fold->setObjectName("group-fold");
  fold->setFixedSize(44, 44);
  QObject::connect(fold, &QAbstractButton::clicked, fold, [u] { phoneFold(*u); });
  phoneOverhang(head, fold, QMargins(0, 16, 14, 16), 0, Qt::AlignVCenter);
  col->addLayout(head);
  col->addSpacing(3);

  auto* chips = new QScrollArea(strip);
  chips->setObjectName("group-chips");
  chips->setFrameShape(QFrame::NoFrame);
  chips->setFixedHeight(44);
  chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chips->setWidgetResizable(true);
  chips->viewport()->setAutoFillBackground(false);
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(16, 0, 16, 0);
  rl->setSpacing(6);
  Pal pc = p;
  auto isSel = [selected](const std::string& key) {
    return [selected, key] { return selected() == key; };
  };
  auto* all = new Chip(row, p, phoneChip{"all", std::string(i18n::T("全部", "All")), false, ""}, isSel("all"));
  QObject::connect(all, &QAbstractButton::clicked, all, [u] {
    u->phone.groupDirect.Set(false);
    phoneSetGroup(*u, "");
  });
  rl->addWidget(all);
  auto* rest = kit::List<phoneChip>(
      row,
      [u] {
        auto c = phoneChips(*u);
        c.erase(c.begin());
        return c;
      },
      [](const phoneChip& c) { return c.key + "\x1f" + c.label; },
      [u, pc, isSel](const phoneChip& c, QWidget* parent) -> QWidget* {
        auto* chip = new Chip(parent, pc, c, isSel(c.key));
        std::string key = c.key;
        QObject::connect(chip, &QAbstractButton::clicked, chip, [u, key] { phoneSetGroup(*u, key); });
        return chip;
      },
      true, 6);
  rest->setObjectName("group-chip-list");
  rl->addWidget(rest);
  rl->addStretch(1);
  chips->setWidget(row);
  row->setAutoFillBackground(false);  // setWidget turned it on
  col->addWidget(chips);
  col->addSpacing(5);
  auto* rule = new controls::Box(strip);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair);
  col->addWidget(rule);
  strip->follow();
  return strip;
}

QWidget* phoneRoutesExpanded(UI& ui, const Pal& p, QWidget* parent, float) {
  UI* u = &ui;
  ui.home.listFrom = 0;
  auto* root = new Stack(parent);
  root->setObjectName("routes-x");
  kit::Build(root, [&] {
    auto* sel = kit::MakeMemo<std::string>([u] { return phoneGroupSel(*u); });
    auto selected = [sel] { return sel->Get(); };

    // The list layer: lifted and faded by the reveal value, off to taps once a group shows.
    auto* list = new Layer(root);
    list->setObjectName("list-view");
    auto* listBody = new QWidget(list);
    auto* ll = new QVBoxLayout(listBody);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    QPointer<QWidget> listHead = Head(ui, p, listBody);
    ll->addWidget(listHead);
    ll->addWidget(routesPhoneList(ui, p, listBody), 1);
    list->setChild(listBody);

    // The group layer: the strip over the selected group's detail.
    auto* group = new Stack(root);
    group->setObjectName("group-host");
    group->setAttribute(Qt::WA_NoSystemBackground);
    auto reveal = std::make_shared<double>(0);
    auto toGroup = std::make_shared<bool>(false);
    auto anim = std::make_shared<QPointer<QVariantAnimation>>();
    // The list goes out of sight once it has faded for a group, and is back in place (if still
    // lifted and clear) as soon as the selection clears, so its head can take the strip's
    // kicker flying back.
    auto apply = [list, reveal, toGroup] {
      double r = *reveal;
      list->pose(0, -40 * r, (1 - r) * (1 - r));
      list->setVisible(!*toGroup || r < 0.999);
    };
    apply();
    kit::Watch(list, [sel, list, reveal, toGroup, anim, apply] {
      bool on = !sel->Get().empty();
      *toGroup = on;
      kit::Untracked([&] {
        apply();
        list->setAttribute(Qt::WA_TransparentForMouseEvents, on);
        list->setEnabled(!on);
        // Out of assistive technology's tree too, for the whole fade.
        controls::SetA11y(list, on ? controls::A11y::Hidden : controls::A11y::Auto);
        double to = on ? 1 : 0;
        if (*anim) (*anim)->stop();
        if (std::abs(*reveal - to) < 1e-6) {
          apply();
          return 0;
        }
        *anim = kit::Animate(list, *reveal, to, kit::kSmoothMs, kit::Smooth(), [reveal, apply](double v) {
          *reveal = v;
          apply();
        });
        if (!*anim) {
          *reveal = to;
          apply();
        }
        return 0;
      });
    });
    // Clearing the selection fades the group view out (with the delayed motion) as the list
    // comes back; another group slides the old detail out to the left.
    auto groupShown = std::make_shared<QPointer<QWidget>>();
    kit::Rebuild<bool>(
        group,
        [sel, groupShown, root, listHead] {
          bool on = !sel->Get().empty();
          if (!on && *groupShown)
            kit::Untracked([&] {
              // The strip's kicker flies back to the list head as the view fades.
              if (auto* fl = phonehome::FlyOut(*groupShown); fl && listHead) fl->entering(listHead, false);
              phonehome::Ghost(*groupShown, root, kit::kSmoothMs, kit::Smooth(), 0, 12, 50);
              return 0;
            });
          return on;
        },
        [u, p, sel, selected, groupShown, listHead](QWidget* host) -> QWidget* {
          *groupShown = nullptr;
          if (kit::Untracked([&] { return sel->Get().empty(); })) {
            host->hide();
            return nullptr;
          }
          host->show();
          auto* layer = new Layer(host);
          layer->setObjectName("group-view-layer");
          auto* view = new controls::Box(layer);
          view->setObjectName("group-view");
          view->look.fill = Fixed(p.sheet);
          auto* col = view->column(0);
          QWidget* strip = phoneGroupStrip(*u, p, view, selected);
          col->addWidget(strip);
          // The list head's kicker flies to the strip's (no flight when the cell opens on a
          // group: the list was never shown).
          if (listHead && listHead->isVisible())
            if (auto* fl = phonehome::FlightsOver(host)) {
              fl->leaving(nullptr, listHead, false);
              fl->entering(strip, false);
            }
          auto* details = new Stack(view);
          details->setObjectName("group-details");
          details->setMinimumHeight(0);
          col->addWidget(details, 1);
          auto detailShown = std::make_shared<QPointer<QWidget>>();
          kit::Rebuild<std::string>(
              details,
              [sel, detailShown, details] {
                std::string id = sel->Get();
                if (!id.empty() && *detailShown && (*detailShown)->objectName() != QS("detail:" + id))
                  kit::Untracked([&] {
                    phonehome::Ghost(*detailShown, details, kit::kSmoothMs, kit::Smooth(), -24, 0);
                    return 0;
                  });
                return id;
              },
              [u, p, sel, detailShown](QWidget* dhost) -> QWidget* {
                std::string id = kit::Untracked([&] { return sel->Get(); });
                if (id.empty()) return nullptr;
                auto* dl = new Layer(dhost);
                *detailShown = dl;
                dl->setObjectName(QS("detail:" + id));
                auto* d = routesPhoneDetail(*u, p, dl, id);
                dl->setChild(d);
                EnterFrom(dl, 24, 0, 0);
                return dl;
              });
          view->follow();
          layer->setChild(view);
          *groupShown = layer;
          EnterFrom(layer, 0, 12, 50);
          return layer;
        });
    group->raise();
  });
  return root;
}

}  // namespace zorel::ui
