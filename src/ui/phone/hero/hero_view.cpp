// The phone hero's faces: the normal face (group button, issue chip, headline, delay, swap
// pill, mode line, takeover and way rows) and the band face.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/flights.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"

namespace zorel::ui {

namespace {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;

QHBoxLayout* HRow(QWidget* w, int gap, QMargins m = {}) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(m);
  l->setSpacing(gap);
  return l;
}

QVBoxLayout* VCol(QWidget* w, int gap, QMargins m = {}) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(m);
  l->setSpacing(gap);
  return l;
}

struct BlockKey {
  phoneHero h;
  bool swap = false;
  bool operator==(const BlockKey&) const = default;
};

controls::Text* Headline(QWidget* parent, const Pal& p, const phoneHero& h, double size) {
  FontSpec f{size, 700, false, size >= 30 ? -0.5 : 0, true};
  theme::Color c = h.bad ? p.signal : h.ok ? p.ink : p.ink2;
  auto* t = controls::MakeText(parent, p, h.headline, f, Fixed(c));
  t->setObjectName("hero-headline");
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  t->setMinimumWidth(0);
  controls::Shimmer(t, h.busy, p);
  return t;
}

// The headline, with the exit's flag when there is one.
QWidget* HeadlineRow(QWidget* parent, const Pal& p, const phoneHero& h, int size) {
  if (h.ok)
    return controls::Flagged(parent, p, [&](QWidget* par) { return Headline(par, p, h, size); }, size, h.ex);
  auto* w = new QWidget(parent);
  HRow(w, 0)->addWidget(Headline(w, p, h, size), 1);
  return w;
}

// The delay row, laid into the block's column col (its widgets are col's children, so the
// swap pill may reach past the row): the delay, a spacer and the pill. The pill's 44 px reach
// 8 px above and below the row, which stays as tall as its other content (28 px for the pill).
void DelayRow(UI& ui, const Pal& p, QWidget* col, QVBoxLayout* into, const phoneHero& h) {
  auto* l = new QHBoxLayout;
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  into->addLayout(l);
  if (h.ok && h.ex.Tested) {
    if (h.ex.Delay > 0) {
      auto* d = new QWidget(col);
      d->setObjectName("delay");
      auto* dl = HRow(d, 0);
      FontSpec big{17, 700, true};
      auto* num = controls::MakeText(d, p, std::to_string(h.ex.Delay), big, Fixed(phoneDelayColor(p, h.ex.Delay)));
      num->setObjectName("delay-ms");
      dl->addWidget(num, 0, Qt::AlignBaseline);
      FontSpec unit{13, 400, true};
      dl->addWidget(controls::MakeText(d, p, " ms", unit, Fixed(p.mute)), 0, Qt::AlignBaseline);
      d->setAccessibleName(QS(std::to_string(h.ex.Delay) + " ms"));
      l->addWidget(d, 0, Qt::AlignVCenter);
    } else {
      l->addWidget(controls::FailedDelay(col, p, 14, h.ex), 0, Qt::AlignVCenter);
    }
  }
  l->addStretch(1);
  QWidget* pill = phoneSwapPill(ui, p, col, h.rid);
  pill->setObjectName("hero-swap");
  phoneOverhang(l, pill, QMargins(0, 8, 0, 8), 0, Qt::AlignVCenter);
}

}  // namespace

QWidget* phoneHeroGroup(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  struct Key {
    std::string caption;
    bool picks = false;
    bool operator==(const Key&) const = default;
  };
  return kit::Rebuild<Key>(
      parent, [u] { return Key{phoneHeroLabel(*u), phoneHeroPicks(*u)}; },
      [u, pc](QWidget* host) -> QWidget* {
        Key k = kit::Untracked([&] { return Key{phoneHeroLabel(*u), phoneHeroPicks(*u)}; });
        auto* b = new controls::Button(host);
        b->setObjectName("hero-route");
        std::string name = k.caption;
        if (k.picks) name += " · " + std::string(T("换一个路由组显示", "Show another route group"));
        b->setAccessibleName(QS(name));
        b->setMinimumHeight(40);
        b->rest.radius = b->press.radius = pc.r(8);
        b->press.fill = Fixed(pc.hair2);
        b->hasPress = k.picks;
        b->ring = [pc] { return pc.accentLine; };
        b->follow();
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* l = b->row(6, QMargins(8, 0, 8, 0));
        auto* cap = controls::Kicker(b, pc, k.caption);
        cap->setObjectName("hero-caption");
        cap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        cap->setMinimumWidth(0);
        l->addWidget(cap, 1, Qt::AlignVCenter);
        if (k.picks) l->addWidget(controls::Chevron(b, [] { return false; }, Fixed(pc.mute)), 0, Qt::AlignVCenter);
        QObject::connect(b, &QAbstractButton::clicked, b, [u] {
          if (kit::Untracked([&] { return phoneHeroPicks(*u); })) u->phone.heroPick.Set(true);
        });
        return b;
      });
}

QWidget* phoneSwapPill(UI& ui, const Pal& p, QWidget* parent, const std::string& rid) {
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<std::pair<bool, std::string>>(
      parent, [u, rid] { return phoneSwap(*u, rid); },
      [u, pc, rid](QWidget* host) -> QWidget* {
        auto [ok, name] = kit::Untracked([&] { return phoneSwap(*u, rid); });
        if (!ok) return nullptr;
        auto fmt = T("换「%s」的节点", "Change %s's node");
        controls::Button* b = phoneBtnSmall(host, pc, Sprintf(fmt, phoneShort(name, 8)));
        b->setObjectName("pick-node");
        b->setAccessibleName(QS(Sprintf(fmt, name)));
        QObject::connect(b, &QAbstractButton::clicked, b, [u, rid] { phoneHeroOpenCell(*u, "routes", rid); });
        return b;
      });
}

QWidget* phoneHeroNormal(UI& ui, const Pal& p, QWidget* parent, float w) {
  UI* u = &ui;
  Pal pc = p;
  auto* face = new QWidget(parent);
  face->setObjectName("phone-hero");
  auto* outer = VCol(face, 0);
  kit::Build(face, [&] {
    auto* top = new QWidget(face);
    auto* tl = VCol(top, 0, QMargins(16, 0, 16, 4));
    // Row 1: the group button, its text on the block's edge and its pressed face reaching
    // 8 px past it (the row starts 8 px further out), then the issue chip.
    auto* r1 = new QHBoxLayout;
    r1->setContentsMargins(8, 0, 16, 0);
    r1->setSpacing(8);
    r1->addWidget(phoneHeroGroup(ui, pc, top), 0, Qt::AlignLeft | Qt::AlignVCenter);
    r1->addStretch(1);
    r1->addWidget(phoneIssueChip(ui, pc, top), 0, Qt::AlignVCenter);
    outer->addLayout(r1);
    // Row 2: the headline and the delay, rebuilt from a fresh hero record.
    auto* r2 = new QWidget(top);
    r2->setObjectName("hero-block");
    r2->setMinimumHeight(76);
    auto* r2l = HRow(r2, 12, QMargins(0, 4, 0, 0));  // the 8 px below are the block's own
    QWidget* block = kit::Rebuild<BlockKey>(
        r2,
        [u] {
          phoneHero h = phoneHeroNow(*u);
          bool swap = phoneSwap(*u, h.rid).first;
          return BlockKey{h, swap};
        },
        [u, pc](QWidget* host) -> QWidget* {
          BlockKey k = kit::Untracked([&] {
            phoneHero h = phoneHeroNow(*u);
            return BlockKey{h, phoneSwap(*u, h.rid).first};
          });
          // The column keeps 8 px below the delay row (the block's bottom padding, which the
          // row above leaves out) for the swap pill's overhang.
          auto* col = new QWidget(host);
          auto* cl = VCol(col, 2, QMargins(0, 0, 0, 8));
          if (k.h.ok) kit::Untracked([&] { return phoneExit(*u, k.h.rid, col); });
          if (k.swap) {
            auto* b = new controls::Button(col);
            b->setObjectName("hero-exit");
            b->setAccessibleName(QS(k.h.headline));
            b->ring = [pc] { return pc.accentLine; };
            HRow(b, 0)->addWidget(HeadlineRow(b, pc, k.h, 32), 1);
            std::string rid = k.h.rid;
            QObject::connect(b, &QAbstractButton::clicked, b, [u, rid] { phoneHeroOpenCell(*u, "routes", rid); });
            cl->addWidget(b);
          } else {
            QWidget* hr = HeadlineRow(col, pc, k.h, 32);
            hr->setObjectName("hero-exit");
            cl->addWidget(hr);
          }
          DelayRow(*u, pc, col, cl, k.h);
          return col;
        });
    block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    r2l->addWidget(block, 1, Qt::AlignVCenter);
    tl->addWidget(r2);
    tl->addWidget(phoneModeLine(ui, pc, top, w));
    outer->addWidget(top);
    outer->addWidget(phoneMasterRow(ui, pc, face));
    if (QWidget* way = phoneWayRow(ui, pc, face)) outer->addWidget(way);
    outer->addStretch(1);
  });
  return face;
}

QWidget* phoneHeroStrip(UI& ui, const Pal& p, QWidget* parent, const std::string& kind) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName(QS("hero-" + kind));
  auto* l = HRow(w, 8, QMargins(16, 0, 16, 0));
  kit::Build(w, [&] {
    QWidget* head = kit::Rebuild<phoneHero>(
        w, [u] { return phoneHeroNow(*u); },
        [u, pc](QWidget* host) -> QWidget* {
          phoneHero h = kit::Untracked([&] { return phoneHeroNow(*u); });
          return HeadlineRow(host, pc, h, 16);
        });
    head->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(head, 1);
    auto* st = kit::MakeMemo<phoneTakeover>([u, pc] { return phoneTakeoverState(*u, pc); });
    auto* dot = new controls::Box(w);
    dot->setObjectName("hero-strip-dot");
    dot->setFixedSize(8, 8);
    dot->look.radius = pc.r(4);
    dot->look.fill = [st] { return st->Get().dot; };
    dot->follow();
    l->addWidget(dot, 0, Qt::AlignVCenter);
    kit::Signal<bool>* on = phoneTakeoverOn(ui, w);
    // The face the hero's switch builder gives its small switch (the phone's 51×31 toggle);
    // built here on the phone's own takeover call, which puts the switch back after a refusal.
    auto* sw = controls::Toggle(w, pc, on, true);
    sw->setObjectName("takeover");
    sw->setAccessibleName(QS(std::string(T("接管", "Take over"))));
    QPointer<QWidget> alive = w;
    QObject::connect(sw, &QAbstractButton::clicked, sw, [u, on, alive] {
      phoneSetTakeover(*u, on->Peek(), [u, on, alive] {
        if (alive) on->Set(u->snap.Peek()->Takeover.On);
      });
    });
    kit::Watch(sw, [u, sw] { sw->setEnabled(!u->pending("takeover")); });
    // The same element as the open hero's switch: the board's flight layer flies and scales it
    // between this band and the hero's other faces.
    home::Share(sw, home::heroSwitchMatch());
    l->addWidget(sw, 0, Qt::AlignVCenter);
  });
  return w;
}

}  // namespace zorel::ui
