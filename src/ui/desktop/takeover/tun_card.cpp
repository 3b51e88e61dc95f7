#include "ui/desktop/takeover/tun_card.h"

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/takeover/model.h"
#include "ui/window/helpers.h"
#include "ui/window/phone_choice.h"
#include "ui/window/tv_base.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;

namespace {


QWidget* Row(QWidget* parent, int gap, QBoxLayout** out) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  *out = l;
  return w;
}

// An option row: the label in a fixed column, then the option's content.
QVBoxLayout* Opt(QWidget* parent, QVBoxLayout* into, const Pal& p, const std::string& label, const char* key) {
  QBoxLayout* row = nullptr;
  auto* w = Row(parent, 12, &row);
  w->setObjectName(key);
  auto* lab = controls::MakeText(w, p, label, FontSpec{12}, Fixed(p.mute));
  lab->setFixedWidth(64);
  lab->setWrap(2);  // "Block STUN" needs two lines at this width
  lab->setContentsMargins(0, 3, 0, 0);
  row->addWidget(lab, 0, Qt::AlignTop);
  auto* content = new QWidget(w);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  row->addWidget(content, 1);
  into->addWidget(w);
  return col;
}

// A switch that follows getter and hands flips to setter, with its accessible name.
QWidget* Switch(QWidget* parent, const Pal& p, const std::string& name, const char* key, std::function<bool()> getter,
                std::function<void(bool)> setter) {
  QWidget* sw = appSwitchOf(
      [&](QWidget* par, kit::Signal<bool>* on) {
        auto* t = controls::Toggle(par, p, on);
        t->setAccessibleName(QS(name));
        t->setObjectName(key);
        return t;
      },
      parent, std::move(getter), std::move(setter));
  sw->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return sw;
}

}  // namespace

QWidget* TunCard(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* card = new controls::Box(parent);
  card->setObjectName("tun-card");
  card->look.fill = Fixed(p.card);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(11);
  card->follow();
  auto* col = card->column(0, {16, 14, 16, 14});

  // The header: title, status line and the switch.
  QBoxLayout* head = nullptr;
  auto* headW = Row(card, 10, &head);
  FontSpec titleF{16, 800};
  titleF.display = true;
  auto* title = controls::MakeText(headW, p, "TUN", titleF, Fixed(p.ink));
  title->setObjectName("tun-title");
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The TUN way's title: it flies between the way cards and this card.
  home::Share(title, home::entryMatch("tun"));
  head->addWidget(title);
  auto* status = controls::MakeText(
      headW, p, [u] { return tunStatus(*u->snap.Get()).text; }, FontSpec{12}, [u, p] { return tunStatusColor(p, *u->snap.Get()); });
  status->setObjectName("tun-status");
  status->setMinimumWidth(0);
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  head->addWidget(status, 1);
  QWidget* use = Switch(
      headW, p, std::string(T("使用 TUN", "Use TUN")), "tun-switch", [u] { return tunInUse(*u->snap.Get()); },
      [u](bool v) {
        if (!u->app || !u->app->setTun) return;
        // The busy key refuses a second flip until this one's answer is back.
        u->doAction(busyKey(kTun), [f = u->app->setTun, v](const Context&) { return f(v); });
      });
  kit::Watch(use, [u, use] { use->setEnabled(!u->pending(busyKey(kTun))); });
  head->addWidget(use);
  col->addWidget(headW);

  // The options block.
  auto* rule = new controls::Box(card);
  rule->look.fill = Fixed(p.hair2);
  rule->setFixedHeight(1);
  rule->follow();
  auto* opts = new controls::Box(card);
  opts->setObjectName("tun-options");
  auto* ol = opts->column(10, {0, 12, 0, 0});
  col->addSpacing(12);
  col->addWidget(rule);
  col->addWidget(opts);

  // Stack: the choice that takes the layout's form (the TV's choice pill inside the TV
  // settings, the phone's choice row in a narrow window, else a segmented control), keyed
  // "tun-stack" and built again when the window crosses over.
  std::string stackTitle(T("协议栈", "Stack"));
  auto* stack = Opt(opts, ol, p, stackTitle, "tun-stack-row");
  auto labels = std::make_shared<std::vector<std::string>>(tunStackLabels());
  std::function<int()> stackNow = [u] { return tunStackIndex(u->shownSettings()); };
  std::function<void(int)> pickStack = [u](int i) {
    if (i < 0 || i >= static_cast<int>(tunStacks().size())) return;
    std::string want = tunStacks()[i];
    if (want == u->shownSettings().TunStack) return;
    u->changeSetting("tunStack", [want](settings::Settings& s) { s.TunStack = want; });
  };
  auto narrow = [u] {
    int w = u->winW.Get();
    return w > 0 && w < 600 && bool(optSegHook());
  };
  // Built again in the scope it was first built in, so that a TV panel keeps the TV's form.
  auto* stackForm = kit::Rebuild<bool>(
      opts, narrow, tvInRowScope([u, p, labels, stackTitle, stackNow, pickStack, narrow](QWidget* at) -> QWidget* {
        auto* w = new QWidget(at);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        QWidget* c = nullptr;
        if (auto& seg = optSegHook()) c = seg(*u, w, p, "tun-stack", stackTitle, stackNow, *labels, pickStack);
        if (!c) {
          // Without the phone layout: the segmented control alone.
          c = controls::SegmentedBy(
              w, p, static_cast<int>(labels->size()), [labels](int i) { return (*labels)[i]; }, stackNow, pickStack,
              28);
          c->setObjectName("tun-stack");
          c->setAccessibleName(QS(stackTitle));
        }
        // The phone's row takes the width; the segments and the TV's pill stand at the start.
        if (kit::Untracked(narrow) && !tvRowScope()) {
          l->addWidget(c, 1);
        } else {
          l->addWidget(c, 0, Qt::AlignLeft);
          l->addStretch(1);
        }
        return w;
      }));
  stack->addWidget(stackForm);

  // DNS: always fake-ip while a gateway.
  auto* dns = Opt(opts, ol, p, "DNS", "tun-dns");
  auto* dseg = controls::SegmentedBy(
      opts, p, static_cast<int>(dnsModes().size()), [](int i) { return dnsModeLabels()[i]; },
      [u] { return dnsModeIndex(u->shownSettings()); },
      [u](int i) {
        settings::Settings shown = u->shownSettings();
        std::string want = dnsModes()[i];
        if (shown.Gateway || want == shown.DNSMode) return;
        u->changeSetting("dnsMode", [want](settings::Settings& s) { s.DNSMode = want; });
      },
      28);
  dseg->setAccessibleName("DNS");
  dns->addWidget(dseg, 0, Qt::AlignLeft);
  auto* dnsNote = controls::MakeText(opts, p, std::string(T("当网关时总是 fake-ip", "Always fake-ip while a gateway")), FontSpec{11.5},
                                     Fixed(p.mute));
  dnsNote->setObjectName("tun-dns-note");
  dns->addWidget(dnsNote);
  kit::Watch(dseg, [u, dseg, dnsNote] {
    bool gw = u->shownSettings().Gateway;
    dseg->setEnabled(!gw);
    dnsNote->setVisible(gw);
  });

  // STUN blocking, only while TUN is in use.
  auto* stun = Opt(opts, ol, p, std::string(T("禁用 STUN", "Block STUN")), "tun-stun");
  QBoxLayout* stunRow = nullptr;
  auto* stunW = Row(opts, 10, &stunRow);
  QWidget* stunSw = Switch(
      stunW, p, std::string(T("禁用 STUN", "Block STUN")), "stun-switch", [u] { return u->shownSettings().BlockSTUN; },
      [u](bool v) { u->changeSetting("blockStun", [v](settings::Settings& s) { s.BlockSTUN = v; }); });
  kit::Watch(stunSw, [u, stunSw] { stunSw->setEnabled(tunInUse(*u->snap.Get())); });
  stunRow->addWidget(stunSw);
  auto* stunText = controls::MakeText(
      stunW, p, [u] { return stunWord(tunInUse(*u->snap.Get()), u->shownSettings().BlockSTUN); }, FontSpec{12}, Fixed(p.ink2));
  stunText->setObjectName("stun-word");
  stunText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  stunRow->addWidget(stunText, 1);
  stun->addWidget(stunW);

  // Strict route: nothing forces it on here, so the switch always shows the setting.
  auto* strict = Opt(opts, ol, p, std::string(T("严格路由", "Strict route")), "tun-strict");
  QBoxLayout* strictRow = nullptr;
  auto* strictW = Row(opts, 10, &strictRow);
  strictRow->addWidget(Switch(
      strictW, p, std::string(T("严格路由", "Strict route")), "strict-switch", [u] { return u->shownSettings().StrictRoute; },
      [u](bool v) { u->changeSetting("strictRoute", [v](settings::Settings& s) { s.StrictRoute = v; }); }));
  auto* hint = controls::MakeText(strictW, p, std::string(T("可能影响访问局域网", "May affect reaching the LAN")), FontSpec{12}, Fixed(p.ink2));
  hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  strictRow->addWidget(hint, 1);
  strict->addWidget(strictW);

  return card;
}

}  // namespace zorel::ui::takeover
