// The address tester of the routes page's bar and the top notes of its detail column (the
// imported configuration's card or the hidden-rules banner), the rule-order analysis and the
// tester's lookups run off the window's loop, and the rule-set views: the import form and a
// rule-set service's body.
#include <QEvent>
#include <QHBoxLayout>
#include <thread>
#include <algorithm>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/format.h"
#include "base/time.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "routes/text.h"
#include "routes/user_rule.h"
#include "ruleset/store.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/outset.h"
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"
#include "ui/window/ui.h"
#include "ui/window/ago_clock.h"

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

namespace {


// The rule-set match of the controller's store, for a worker (never the window's loop).
routes::SetMatch matcherOf(const std::shared_ptr<Actions>& actions) {
  if (!actions || !actions->matchRuleSet) return nullptr;
  return [actions](const std::string& id, const std::string& host, const std::string& addr) {
    return actions->matchRuleSet(id, host, addr);
  };
}

devnet::Overlay overlayOf(const std::shared_ptr<Actions>& actions, const settings::Settings& s) {
  if (!actions || !actions->devOverlay) return {};
  return actions->devOverlay(s);
}

// Runs work on the window's pool, or here when the window has no controller (the headless
// renderer and the view tests). False when the pool refused it (the window is closing).
bool offLoop(UI& ui, std::function<void()> work) {
  if (!ui.app) {
    work();
    return true;
  }
  return ui.background([work = std::move(work)](const Context&) { work(); });
}

}  // namespace

// ---- the rule-order analysis ----

void keepOrder(UI& ui, QWidget* owner) {
  UI* u = &ui;
  kit::Watch(owner, [u] {
    RulesUI& r = RulesOf(*u);
    settings::Settings s = u->shownSettings();
    auto snap = u->snap.Get();
    bool imported = bool(snap->Imported);
    std::string sets = snap->RuleSets.dump();
    std::string dev = snap->Dev.dump();
    kit::Untracked([&] {
      if (imported) {
        // An analysis still under way belongs to the own plan that no longer routes: its
        // answer must not land after this.
        ++r.orderGen;
        r.orderPlan.reset();
        r.order.Set(std::make_shared<const rm::RouteOrder>());
        return;
      }
      if (r.orderPlan && *r.orderPlan == s.Routing && r.orderRules == s.Rules && r.orderSets == sets && r.orderDev == dev)
        return;
      uint64_t gen = ++r.orderGen;
      auto actions = u->app;
      std::weak_ptr<UI> self = u->weak_from_this();
      bool started = offLoop(*u, [actions, self, gen, s] {
        auto built = routes::Build(s.Routing, s.Rules);
        auto order = std::make_shared<const rm::RouteOrder>(rm::orderOf(built, overlayOf(actions, s), matcherOf(actions)));
        auto land = [self, gen, order] {
          auto ui = self.lock();
          if (!ui) return;
          RulesUI& rr = RulesOf(*ui);
          if (gen == rr.orderGen) rr.order.Set(order);
        };
        if (actions) kit::Post(land);
        else land();
      });
      // The inputs count as seen only once their analysis is under way: a task the pool
      // refused leaves them unseen, so the next run starts it again.
      if (!started) return;
      r.orderPlan = s.Routing;
      r.orderRules = s.Rules;
      r.orderSets = sets;
      r.orderDev = dev;
    });
  });
}

// ---- the address tester ----

namespace {

void keepTester(UI& ui, QWidget* owner) {
  UI* u = &ui;
  kit::Watch(owner, [u] {
    RulesUI& r = RulesOf(*u);
    std::string text = r.test.Get();
    settings::Settings s = u->shownSettings();
    (void)u->snap.Get();  // a rule set updated, a connection made: asked again
    (void)u->act.connsGen.Get();  // the activity screen's connection list shown anew: the same
    kit::Untracked([&] {
      uint64_t gen = ++r.testGen;
      if (routes::trimSpace(text).empty()) {
        r.found.Set(std::make_shared<const TesterFound>());
        return;
      }
      auto actions = u->app;
      std::weak_ptr<UI> self = u->weak_from_this();
      offLoop(*u, [actions, self, gen, s, text] {
        auto built = routes::Build(s.Routing, s.Rules);
        auto found = std::make_shared<TesterFound>();
        found->e = rm::explainTyped(text, built, s.Rules, overlayOf(actions, s), matcherOf(actions));
        if (!found->e.ex.Sure && !found->e.host.empty() && actions && actions->connections)
          for (auto& c : actions->connections())
            if (c.c.Host == found->e.host || c.c.IP == found->e.host) found->conns.push_back(std::move(c));
        std::shared_ptr<const TesterFound> done = found;
        auto land = [self, gen, done] {
          auto ui = self.lock();
          if (!ui) return;
          RulesUI& rr = RulesOf(*ui);
          if (gen == rr.testGen) rr.found.Set(done);
        };
        if (actions) kit::Post(land);
        else land();
      });
    });
  });
}

rm::Answer answerNow(UI& ui) {
  RulesUI& r = RulesOf(ui);
  auto f = r.found.Get();
  if (!f) return {};
  auto built = BuiltRoutes(ui);
  auto snap = ui.snap.Get();
  return rm::testerAnswer(
      f->e, snap->Mode, f->conns, *built, [&ui](const std::string& id) { return kit::Untracked([&] { return ui.route(id); }); },
      [snap](const app::RouteView& v) { return routesview::exitWord(*snap, v); });
}

QWidget* AnswerView(UI& ui, const Pal& p, const rm::Answer& a, QWidget* parent) {
  switch (a.kind) {
    case rm::Answer::None:
      return nullptr;
    case rm::Answer::Line: {
      auto* t = MakeText(parent, p, a.text, FontSpec{12, 400}, controls::Fixed(a.signal ? p.signal : p.ink2));
      t->setObjectName("tester-line");
      t->setMinimumWidth(0);
      kit::SetTip(t, a.tip);
      return t;
    }
    case rm::Answer::Dev: {
      auto* chip = new Box(parent);
      chip->setObjectName("dev");
      chip->look.fill = controls::Fixed(p.paper);
      chip->look.radius = p.r(6);
      auto* l = chip->row(6, QMargins(8, 4, 8, 4));
      l->addWidget(controls::Swatch(chip, 8, p.faint));
      // The chip and its word may shrink to nothing beside a long explanation.
      auto* word = MakeText(chip, p, a.text, FontSpec{12.5, 600}, controls::Fixed(p.ink));
      word->setMinimumWidth(0);
      l->addWidget(word, 1);
      chip->setMinimumWidth(0);
      chip->setAccessibleName(QS(a.access));
      kit::SetTip(chip, a.tip);
      return chip;
    }
    case rm::Answer::See: {
      auto* b = new Button(parent);
      b->setObjectName("see");
      b->rest.fill = controls::Fixed(p.paper);
      b->hover.fill = controls::Fixed(p.hover);
      b->hasHover = true;
      b->rest.radius = b->hover.radius = p.r(6);
      b->ring = [p] { return p.accLine(); };
      auto* l = b->row(6, QMargins(8, 4, 8, 4));
      l->addWidget(controls::Swatch(b, 8, p.routeColor(a.group)));
      auto* t = MakeText(b, p, a.text, FontSpec{12.5, 600}, controls::Fixed(p.ink));
      t->setMinimumWidth(0);
      l->addWidget(t, 1);
      {
        // The right chevron, in an 11 × 11 box.
        auto* icon = new QWidget(b);
        icon->setFixedSize(11, 11);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* il = new QHBoxLayout(icon);
        il->setContentsMargins(0, 0, 0, 0);
        il->addWidget(controls::ChevronRight(icon, p.faint), 0, Qt::AlignCenter);
        l->addWidget(icon);
      }
      b->setAccessibleName(QS(a.access));
      kit::SetTip(b, a.tip);
      b->follow();
      UI* u = &ui;
      std::string group = a.group, svc = a.service;
      QObject::connect(b, &QAbstractButton::clicked, b, [u, group, svc] { openRoutes(*u, group, svc); });
      return b;
    }
  }
  return nullptr;
}

}  // namespace

QWidget* TesterBar(UI& ui, const Pal& p, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  UI* u = &ui;
  // A narrow window's bar is taller, with larger words; the input then takes the free width.
  const bool phone = ui.shell == "phone";
  // The bar looks like one field: its border turns mute under the pointer, and the accent with
  // a soft ring (3 px outside the frame, the room kept around it) while the input has the focus.
  constexpr int kRing = 3;
  auto* bar = new Box(parent);
  bar->setObjectName("tester");
  auto* looks = new controls::FieldLooks(bar);
  bar->installEventFilter(looks);
  bar->shadowRoom = kRing;
  bar->look.fill = controls::Fixed(p.card);
  bar->look.radius = (phone ? 10 : 7) * p.round;
  bar->look.border = [p, looks] { return looks->focus.Get() ? p.accentLine : looks->over.Get() ? p.mute : p.hair; };
  bar->look.spread = kRing;
  bar->look.shadow = [p, looks] { return looks->focus.Get() ? theme::Alpha(p.accentLine, 0.16) : theme::kClear; };
  bar->follow();
  bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  bar->setFixedHeight((phone ? 44 : 32) + 2 * kRing);
  if (phone) {
    kit::Watch(bar, [bar, u] {
      int w = u->winW.Get();
      bar->setFixedWidth(std::max(200, std::min(380, w - 40)) + 2 * kRing);
    });
  } else {
    bar->setFixedWidth(380 + 2 * kRing);
  }
  auto* l = bar->row(8, QMargins(12 + kRing, kRing, 4 + kRing, kRing));
  auto* label = MakeText(bar, p, std::string(T("测试", "Test")), FontSpec{phone ? 14.0 : 12.0, 600}, controls::Fixed(p.ink2));
  label->setObjectName("tester-label");
  l->addWidget(label);
  auto* f = new controls::Field(bar, p, phone ? 36 : 26);
  f->bare = true;
  f->setFrame(false);
  f->setObjectName("test");
  f->setFont(controls::MakeFont(p, FontSpec{phone ? 15.0 : 12.5, 400}));
  f->setTextMargins(2, 4, 2, 4);
  f->setAccessibleName(QS(std::string(T("测试地址", "Address to test"))));
  f->setPlaceholderText(QS(std::string(T("域名或 IP", "Domain or IP"))));
  f->installEventFilter(looks);
  if (phone) {
    // The input and the explanation share the free width (basis 0 both).
    f->setMinimumWidth(0);
    f->setSizePolicy(QSizePolicy::Ignored, f->sizePolicy().verticalPolicy());
    l->addWidget(f, 1);
  } else {
    f->setFixedWidth(172);
    l->addWidget(f);
  }
  f->setText(QS(r.test.Peek()));
  QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) { r.test.Set(s.toStdString()); });
  keepTester(ui, bar);
  // Where the address goes, at the bar's end, in the width left.
  auto* end = new QWidget(bar);
  end->setObjectName("tester-end");
  end->setMinimumWidth(0);
  auto* el = new QHBoxLayout(end);
  el->setContentsMargins(0, 0, 0, 0);
  el->setSpacing(0);
  el->addStretch(1);
  auto* answer = kit::Rebuild<rm::Answer>(
      end, [u] { return answerNow(*u); },
      [u, p](QWidget* at) -> QWidget* { return AnswerView(*u, p, kit::Untracked([u] { return answerNow(*u); }), at); });
  answer->setObjectName("tester-answer");
  answer->setMinimumWidth(0);
  el->addWidget(answer, 0, Qt::AlignVCenter);
  if (phone) end->setSizePolicy(QSizePolicy::Ignored, end->sizePolicy().verticalPolicy());
  l->addWidget(end, 1);
  return bar;
}

QWidget* HiddenBanner(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return kit::Rebuild<std::string>(
      parent,
      [u] {
        auto o = RulesOf(*u).order.Get();
        return o ? rm::bannerKey(*o) : std::string();
      },
      [u, p](QWidget* at) -> QWidget* {
        auto o = kit::Untracked([u] { return RulesOf(*u).order.Get(); });
        if (!o || o->hidden.empty()) return nullptr;
        auto built = kit::Untracked([u] { return BuiltRoutes(*u); });
        rm::Banner b = rm::hiddenBanner(*o, *built, [u](const std::string& id) {
          return kit::Untracked([&] { return u->route(id).Name; });
        });
        auto* outer = new QWidget(at);
        auto* ol = new QVBoxLayout(outer);
        ol->setContentsMargins(26, 0, 26, 12);
        auto* box = new Box(outer);
        box->setObjectName("hidden");
        box->look.fill = controls::Fixed(p.hair2);
        box->look.radius = p.r(10);
        auto* col = box->column(4, QMargins(14, 9, 14, 9));
        auto* head = MakeText(box, p, b.head, FontSpec{12, 400}, controls::Fixed(p.ink));
        head->setWrap(3);
        col->addWidget(head);
        for (size_t i = 0; i < b.links.size(); ++i) {
          const auto& lk = b.links[i];
          auto* btn = new Button(box);
          btn->setObjectName(QS("h" + std::to_string(i)));
          btn->setAccessibleName(QS(lk.shown + " " + lk.tail));
          btn->ring = [p] { return p.accLine(); };
          auto* bl = btn->row(8);
          auto* shown = MakeText(btn, p, lk.shown, FontSpec{12, 400}, controls::Fixed(p.ink));
          QFont f = shown->font();
          f.setFamilies({"SF Mono", "Menlo", "monospace"});
          shown->setFont(f);
          bl->addWidget(shown);
          auto* tail = MakeText(btn, p, lk.tail, FontSpec{11.5, 400}, controls::Fixed(p.mute));
          tail->setMinimumWidth(0);
          bl->addWidget(tail, 1);
          btn->follow();
          std::string group = lk.group, svc = lk.service;
          QObject::connect(btn, &QAbstractButton::clicked, btn, [u, group, svc] { openRoutes(*u, group, svc); });
          col->addWidget(btn);
        }
        if (!b.more.empty()) col->addWidget(MakeText(box, p, b.more, FontSpec{11.5, 400}, controls::Fixed(p.mute)));
        ol->addWidget(box);
        return outer;
      });
}

QWidget* RoutesTop(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("routes-top");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  keepOrder(ui, w);
  // The DNS copy's confirmation closes when there is nothing left to copy.
  kit::Watch(w, [u] {
    const auto& im = u->snap.Get()->Imported;
    bool offered = im && im->contains("dnsFill") && (*im)["dnsFill"].is_array() && !(*im)["dnsFill"].empty();
    if (!offered) kit::Untracked([&] {
        RulesOf(*u).fillDNS.Set(false);
        return 0;
      });
  });
  // Under an imported configuration its card; otherwise the banner of rules that never match.
  auto* notes = kit::Rebuild<std::string>(
      w,
      [u] {
        const auto& im = u->snap.Get()->Imported;
        if (!im) return std::string();
        Json k = Json::array({im->value("name", ""), im->contains("groups") ? (*im)["groups"].size() : 0,
                              im->value("rules", 0), im->value("pausedRules", 0), im->value("pausedSets", 0),
                              im->value("unused", Json::array()), im->value("dnsFill", Json::array()),
                              im->value("dnsSkipped", Json::array())});
        return k.dump();
      },
      [u, p](QWidget* at) -> QWidget* {
        if (u->snap.Peek()->Imported) return ImportedNotes(*u, p, at);
        // The banner 12 px under the column's top, its box reaching 4 px past the column's
        // edges (laid out by geometry: a layout takes a negative margin for "the style's own"),
        // so that with its own 26 px a side the banner stands 22 px in, as the imported card
        // does; the room is there only while it shows.
        auto* box = new QWidget(at);
        box->setObjectName("hidden-box");
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 12, 0, 0);
        bl->setSpacing(0);
        bl->addItem(new OutsetItem(HiddenBanner(*u, p, box), QMargins(4, 0, 4, 0)));
        kit::Watch(box, [u, box] {
          auto o = RulesOf(*u).order.Get();
          box->setVisible(o && !o->hidden.empty());
        });
        return box;
      });
  col->addWidget(notes);
  return w;
}

namespace {

// The imported configuration card's padding at its sides and its foot.
constexpr int kCardPadX = 12, kCardPadBottom = 10;
constexpr int kDNSFillPadX = 26, kDNSFillPadBottom = 12;

std::vector<std::string> strings(const Json& o, const char* key) {
  std::vector<std::string> out;
  if (!o.contains(key) || !o[key].is_array()) return out;
  for (const auto& x : o[key])
    if (x.is_string()) out.push_back(x.get<std::string>());
  return out;
}

// The offer to copy the imported configuration's DNS entries into the settings, once, with a
// confirm step that names what changes. Its box is padded 26 a side and 12 below; the card
// reaches it out by as much, so its content keeps to the card's padding.
QWidget* DNSFillNote(UI& ui, const Pal& p, const std::vector<std::string>& fill,
                     const std::vector<std::string>& skipped, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("dns-fill");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(kDNSFillPadX, 0, kDNSFillPadX, kDNSFillPadBottom);
  col->setSpacing(0);
  auto* body = kit::Rebuild<bool>(
      w, [u] { return RulesOf(*u).fillDNS.Get(); },
      [u, p, fill, skipped](QWidget* at) -> QWidget* {
        RulesUI& r = RulesOf(*u);
        auto* b = new QWidget(at);
        auto* bl = new QVBoxLayout(b);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(6);
        if (!r.fillDNS.Peek()) {
          auto* row = new QHBoxLayout();
          row->setSpacing(8);
          auto* note = MakeText(b, p,
                                std::string(T("其中的 DNS 服务器、域名策略和 hosts 可以一次性填进 Zorel 的设置。",
                                              "Its DNS servers, nameserver policy and hosts can be copied into Zorel's settings, once.")),
                                FontSpec{12, 400}, controls::Fixed(p.mute));
          note->setWrap(3);
          note->setMinimumWidth(0);
          row->addWidget(note, 1);
          auto* ask = controls::Link(b, p, std::string(T("把其中的 DNS 填入设置…", "Copy its DNS into settings…")),
                                     [u] { RulesOf(*u).fillDNS.Set(true); });
          ask->setObjectName("ask");
          row->addWidget(ask, 0, Qt::AlignTop);
          bl->addLayout(row);
          return b;
        }
        auto* what = MakeText(b, p, rulesview::dnsFillAsk(fill), FontSpec{12, 400}, controls::Fixed(p.ink));
        what->setWrap(4);
        what->setMinimumWidth(0);
        bl->addWidget(what);
        std::string skip = rulesview::dnsSkippedLine(skipped);
        if (!skip.empty()) {
          auto* s = MakeText(b, p, skip, FontSpec{12, 400}, controls::Fixed(p.mute));
          s->setObjectName("dns-skipped");
          s->setWrap(2);
          s->setMinimumWidth(0);
          bl->addWidget(s);
        }
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        auto* fillBtn = controls::Btn(b, p, std::string(T("确认填入", "Copy them")));
        fillBtn->setObjectName("fill");
        fillBtn->setAccessibleName(QS(std::string(T("确认填入", "Copy them"))));
        QObject::connect(fillBtn, &QAbstractButton::clicked, fillBtn, [u] {
          // The step closes at once; this button goes with it after the handler.
          kit::Post([u] { RulesOf(*u).fillDNS.Set(false); });
          if (!u->app || !u->app->fillImportedDNS) return;
          auto actions = u->app;
          std::weak_ptr<UI> self = u->weak_from_this();
          u->call<Result<std::vector<std::string>>>(
              "dns-fill", [actions](const Context&) { return actions->fillImportedDNS(); },
              [self](Result<std::vector<std::string>> res) {
                auto ui = self.lock();
                if (!ui) return;
                if (!res) ui->toast(res.error().message());
                else ui->toast(rulesview::dnsFilledToast(*res));
              });
        });
        row->addWidget(fillBtn);
        auto* cancel = controls::Link(b, p, std::string(T("取消", "Cancel")), [u] { RulesOf(*u).fillDNS.Set(false); });
        cancel->setObjectName("cancel");
        row->addWidget(cancel);
        row->addStretch(1);
        bl->addLayout(row);
        return b;
      });
  col->addWidget(body);
  return w;
}

}  // namespace

QWidget* ImportedNotes(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Json im = ui.snap.Peek()->Imported.value_or(Json::object());
  auto* outer = new QWidget(parent);
  auto* ol = new QVBoxLayout(outer);
  ol->setContentsMargins(22, 12, 22, 4);
  auto* card = new Box(outer);
  card->setObjectName("imported");
  card->look.fill = controls::Fixed(p.card);
  card->look.border = controls::Fixed(p.hair);
  card->look.radius = p.r(10);
  auto* col = card->column(6, QMargins(kCardPadX, 10, kCardPadX, kCardPadBottom));
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  int groups = im.contains("groups") && im["groups"].is_array() ? int(im["groups"].size()) : 0;
  auto* head = MakeText(card, p,
                        Sprintf(T("路由来自「%s」 · %d 个路由组 · %d 条规则，按配置里的顺序生效",
                                  "Routing from %s · %d route groups · %d rules, in the config's order"),
                                im.value("name", std::string()), groups, im.value("rules", 0)),
                        FontSpec{12.5, 600}, controls::Fixed(p.ink));
  head->setWrap(2);
  head->setMinimumWidth(0);
  row->addWidget(head, 1);
  auto* back = controls::Btn(card, p, std::string(T("改回 Zorel 路由", "Back to Zorel's routing")));
  back->setObjectName("back");
  back->setAccessibleName(QS(std::string(T("改回 Zorel 路由", "Back to Zorel's routing"))));
  kit::Watch(back, [u, back] {
    back->off = u->pending("imported-routing");
    back->update();
  });
  QObject::connect(back, &QAbstractButton::clicked, back, [u] {
    if (!u->app || !u->app->setImportedRouting) return;
    auto actions = u->app;
    std::weak_ptr<UI> self = u->weak_from_this();
    // In flight from the click until the answer: a double click asks once.
    u->call<Status>(
        "imported-routing", [actions](const Context&) { return actions->setImportedRouting(""); },
        [self](Status st) {
          auto ui = self.lock();
          if (ui && !st) ui->toast(st.error().message());
        });
  });
  row->addWidget(back);
  col->addLayout(row);
  int pausedRules = im.value("pausedRules", 0), pausedSets = im.value("pausedSets", 0);
  std::string note;
  if (pausedRules + pausedSets > 0)
    note = Sprintf(T("你的 %d 条规则和 %d 个规则集已暂停，改回 Zorel 路由后恢复。",
                     "Your %d rules and %d rule sets are paused until you go back to Zorel's routing. "),
                   pausedRules, pausedSets);
  note += T("新建路由组、改规则和测试一个地址现在不可用；实际命中了哪条规则，可以在「活动」里看。",
            "New route groups, rule changes and testing an address aren't available now; Activity shows which rule each connection matched.");
  auto* n = MakeText(card, p, note, FontSpec{12, 400}, controls::Fixed(p.mute));
  n->setWrap(4);
  col->addWidget(n);
  if (im.contains("unused") && im["unused"].is_array() && !im["unused"].empty()) {
    std::string list;
    for (const auto& x : im["unused"])
      if (x.is_string()) list += (list.empty() ? "" : std::string(T("、", ", "))) + x.get<std::string>();
    auto* un = MakeText(card, p,
                        Sprintf(T("这份配置里的 %s 不会生效：DNS、TUN 和本机端口用的是 Zorel 自己的设置。",
                                  "Not used from this config: %s. DNS, TUN and local ports follow Zorel's own settings."),
                                list),
                        FontSpec{12, 400}, controls::Fixed(p.mute));
    un->setWrap(4);
    col->addWidget(un);
  }
  std::vector<std::string> fill = strings(im, "dnsFill"), skipped = strings(im, "dnsSkipped");
  if (!fill.empty())
    col->addItem(new OutsetItem(DNSFillNote(ui, p, fill, skipped, card), QMargins(kDNSFillPadX, 0, kDNSFillPadX, kDNSFillPadBottom)));
  ol->addWidget(card);
  return outer;
}

// ---- rule sets ----

void openRuleSetImport(UI& ui) {
  RuleSetDraft& d = RulesOf(ui).rs;
  d.live->store(++d.gen);
  d.asked.clear();
  d.text.Set("");
  d.checking.Set(false);
  d.checked.Set(nullptr);
  d.err.Set("");
  d.dup.Set("");
  d.importing.Set(false);
  d.open.Set(true);
}

void closeRuleSetImport(UI& ui) {
  RuleSetDraft& d = RulesOf(ui).rs;
  d.open.Set(false);
  d.checking.Set(false);
  d.live->store(++d.gen);
}

namespace {

std::string ruleSetCount(int64_t count, int64_t skipped) {
  std::string s = Sprintf(T("%d 条规则", "%d rules"), count);
  if (skipped > 0) s += Sprintf(T("，跳过 %d 条不支持的", ", %d unsupported skipped"), skipped);
  return s;
}

// A new source: a duplicate is named at once; any other is read and checked off the loop
// after the typing pauses, and only the newest answer lands.
void checkDraft(UI& ui, const std::string& text) {
  RuleSetDraft& d = RulesOf(ui).rs;
  if (text == d.asked) return;
  d.asked = text;
  uint64_t gen = ++d.gen;
  d.live->store(gen);
  d.checked.Set(nullptr);
  d.err.Set("");
  d.dup.Set("");
  d.checking.Set(false);
  if (text.empty()) return;
  settings::Settings s = kit::Untracked([&] { return ui.shownSettings(); });
  if (auto found = routes::FindSource(routes::Build(s.Routing, s.Rules), text)) {
    d.dup.Set(found->ID);
    return;
  }
  // Whether the text is a link or a path at all is the check's to say, after the pause.
  if (!ui.app || !ui.app->checkRuleSet) return;
  d.checking.Set(true);
  auto actions = ui.app;
  std::weak_ptr<UI> self = ui.weak_from_this();
  auto live = d.live;
  ui.background([actions, self, gen, text, live](const Context& ctx) {
    // The typing pause: a link typed letter by letter is read once, for its last letter.
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ctx.Done() || live->load() != gen) return;
    }
    if (ctx.Done()) return;
    auto r = actions->checkRuleSet(ctx, text);
    kit::Post([self, gen, r = std::move(r)] {
      auto u = self.lock();
      if (!u) return;
      RuleSetDraft& dd = RulesOf(*u).rs;
      if (dd.gen != gen) return;
      dd.checking.Set(false);
      if (r) dd.checked.Set(std::make_shared<const ruleset::Checked>(*r));
      else dd.err.Set(r.error().message());
    });
  });
}

void doImport(UI& ui, const std::string& group) {
  RulesUI& r = RulesOf(ui);
  RuleSetDraft& d = r.rs;
  auto checked = d.checked.Peek();
  if (!checked || d.importing.Peek() || !ui.app || !ui.app->importRuleSet) return;
  d.importing.Set(true);
  auto actions = ui.app;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool started = ui.call<Result<std::string>>(
      "import-set:" + group, [actions, checked, group](const Context&) { return actions->importRuleSet(*checked, group); },
      [self](Result<std::string> res) {
        auto u = self.lock();
        if (!u) return;
        RuleSetDraft& dd = RulesOf(*u).rs;
        dd.importing.Set(false);
        if (!res) {
          // The source stays asked: nothing is read again until the text changes.
          dd.err.Set(res.error().message());
          dd.checked.Set(nullptr);
          return;
        }
        closeRuleSetImport(*u);
        RoutesOf(*u).svc.Set(*res);
        clearRuleDraft(*u);
      });
  if (!started) d.importing.Set(false);
}

}  // namespace

QWidget* RuleSetImport(UI& ui, const Pal& p, const std::string& group, QWidget* parent) {
  RuleSetDraft& d = RulesOf(ui).rs;
  UI* u = &ui;
  auto* card = new Box(parent);
  card->setObjectName("import");
  card->look.fill = controls::Fixed(p.card);
  card->look.border = controls::Fixed(p.hair);
  card->look.radius = p.r(10);
  auto* col = card->column(6, QMargins(14, 12, 14, 12));
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* f = new controls::Field(card, p, 32);
  f->setObjectName("src");
  f->setAccessibleName(QS(std::string(T("规则集来源", "Rule set source"))));
  f->setPlaceholderText("https://example.com/rules.yaml");
  QFont mf = f->font();
  mf.setFamilies({"SF Mono", "Menlo", "monospace"});
  f->setFont(mf);
  f->setText(QS(d.text.Peek()));
  QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) {
    RulesOf(*u).rs.text.Set(s.toStdString());
  });
  QObject::connect(f, &QLineEdit::returnPressed, f, [u, group] { doImport(*u, group); });
  kit::Watch(f, [u, f] {
    std::string t = RulesOf(*u).rs.text.Get();
    if (f->text().toStdString() != t) f->setText(QS(t));
    kit::Untracked([&] { checkDraft(*u, std::string(routes::trimSpace(t))); });
  });
  kit::Post([f = QPointer<QWidget>(f)] {
    if (f) f->setFocus();
  });
  row->addWidget(f, 1);
  auto* file = controls::MakeButton(card, p, std::string(T("选择文件…", "Choose file…")), 0, 32);
  file->setObjectName("file");
  QObject::connect(file, &QAbstractButton::clicked, file, [u] {
    if (!u->app || !u->app->pickRuleSetFile) return;
    auto actions = u->app;
    std::weak_ptr<UI> self = u->weak_from_this();
    u->call<Result<std::string>>(
        "ruleset-file", [actions](const Context& ctx) { return actions->pickRuleSetFile(ctx); },
        [self](Result<std::string> r) {
          auto ui = self.lock();
          if (!ui) return;
          if (!r) ui->toast(r.error().message());
          else if (!r->empty()) RulesOf(*ui).rs.text.Set(*r);
        });
  });
  row->addWidget(file);
  col->addLayout(row);
  auto* status = kit::Rebuild<std::string>(
      card,
      [u] {
        RuleSetDraft& dd = RulesOf(*u).rs;
        auto c = dd.checked.Get();
        return std::string(dd.checking.Get() ? "c" : "-") + '\0' + dd.dup.Get() + '\0' + dd.err.Get() + '\0' +
               (c ? c->Source : "");
      },
      [u, p, group](QWidget* at) -> QWidget* {
        RuleSetDraft& dd = RulesOf(*u).rs;
        auto* w = new QWidget(at);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        if (dd.checking.Peek()) {
          auto* t = MakeText(w, p, std::string(T("正在下载并检查…", "Downloading and checking…")), FontSpec{11.5, 400}, controls::Fixed(p.mute));
          controls::Shimmer(t, true, p);
          l->addWidget(t);
        } else if (!dd.dup.Peek().empty()) {
          std::string dup = dd.dup.Peek();
          settings::Settings s = kit::Untracked([u] { return u->shownSettings(); });
          std::string dupGroup;
          for (const auto& r : routes::Build(s.Routing, s.Rules))
            for (const auto& sv : r.Services)
              if (sv.ID == dup) dupGroup = r.ID;
          auto* rl = new QHBoxLayout();
          rl->setSpacing(8);
          rl->addWidget(MakeText(w, p, Sprintf(T("已经导入到「%s」了", "Already imported to %s"),
                                               kit::Untracked([&] { return u->route(dupGroup).Name; })),
                                 FontSpec{11.5, 400}, controls::Fixed(p.ink2)));
          // A link-looking word, underlined: 11.5 px, weight 600, ink (ink2 under the pointer).
          std::string seeText(T("查看", "View"));
          auto* see = new controls::Button(w);
          see->setObjectName("see");
          see->setAccessibleName(QS(seeText));
          see->ring = [p] { return p.accLine(); };
          see->row(0)->addWidget(MakeText(see, p, seeText, FontSpec{11.5, 600, false, 0, false, true},
                                          [p, see] { return see->hovered() ? p.ink2 : p.ink; }));
          see->follow();
          QObject::connect(see, &QAbstractButton::clicked, see, [u, dupGroup, dup] {
            closeRuleSetImport(*u);
            openRoutes(*u, dupGroup, dup);
          });
          rl->addWidget(see);
          rl->addStretch(1);
          l->addLayout(rl);
        } else if (!dd.err.Peek().empty()) {
          auto* t = MakeText(w, p, dd.err.Peek(), FontSpec{11.5, 400}, controls::Fixed(p.signal));
          t->setWrap(4);
          t->setObjectName("import-err");
          l->addWidget(t);
        } else if (auto c = dd.checked.Peek()) {
          l->addWidget(MakeText(w, p,
                                ruleSetCount(int64_t(c->Set.Rules.size()), c->Set.Skipped) + " · " +
                                    Sprintf(T("来自 %s", "from %s"), rm::ruleSetWhere(c->Source)),
                                FontSpec{11.5, 600}, controls::Fixed(p.ink2)));
          settings::Settings s = kit::Untracked([u] { return u->shownSettings(); });
          std::string title;
          for (const auto& r : routes::Build(s.Routing, s.Rules))
            if (r.ID == group) title = routes::Title(r);
          auto* t = MakeText(w, p,
                             Sprintf(T("命中的流量走「%s」。和这个路由组里的其他规则一样，按它在列表里的位置匹配：上面的路由组先匹配。",
                                       "Matching traffic goes by %s. Like the group's other rules, it is tried where the group is in the list: the groups above come first."),
                                     title),
                             FontSpec{12, 400}, controls::Fixed(p.ink2));
          t->setWrap(3);
          l->addWidget(t);
        } else {
          l->addWidget(MakeText(w, p,
                                std::string(T("粘贴规则集链接，或选择本地 .yaml / .list 文件。",
                                              "Paste a link to a rule set, or choose a local .yaml or .list file.")),
                                FontSpec{11.5, 400}, controls::Fixed(p.faint)));
        }
        return w;
      });
  status->setObjectName("import-status");
  col->addWidget(status);
  auto* brow = new QHBoxLayout();
  brow->setSpacing(8);
  brow->addStretch(1);
  auto* cancel = controls::MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  cancel->setObjectName("cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] { closeRuleSetImport(*u); });
  brow->addWidget(cancel);
  auto* imp = controls::MakeButton(card, p, std::string(T("导入", "Import")), 1, 32);
  imp->setObjectName("import");
  imp->setAccessibleName(QS(std::string(T("导入", "Import"))));
  kit::Watch(imp, [u, imp] {
    RuleSetDraft& dd = RulesOf(*u).rs;
    // Drawn at 0.45 until a checked source can be imported.
    imp->setOff(!dd.checked.Get() || dd.importing.Get());
  });
  QObject::connect(imp, &QAbstractButton::clicked, imp, [u, group] { doImport(*u, group); });
  brow->addWidget(imp);
  col->addLayout(brow);
  return card;
}

QWidget* RuleSetBody(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  UI* u = &ui;
  std::string id = s.ID;
  bool local = ruleset::Local(s.Source);
  auto* w = new QWidget(parent);
  w->setObjectName("ruleset-body");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(6);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  // The link without its user part and query values; the import field keeps it whole.
  std::string shown = rm::maskedSource(s.Source);
  auto* src = MakeText(w, p, shown, FontSpec{12, 400}, controls::Fixed(p.ink2));
  QFont mf = src->font();
  mf.setFamilies({"SF Mono", "Menlo", "monospace"});
  src->setFont(mf);
  src->setObjectName("ruleset-source");
  src->setMinimumWidth(0);
  kit::SetTip(src, shown);
  row->addWidget(src, 1);
  std::string key = "ruleset:" + id;
  auto busy = [u, key] { return u->pending(key); };
  auto* upd = controls::MakeButton(w, p, std::string(local ? T("重新读取", "Read again") : T("更新", "Update")), 0, 28);
  upd->setObjectName("update");
  kit::Watch(upd, [upd, busy] {
    upd->off = busy();
    upd->update();
  });
  QObject::connect(upd, &QAbstractButton::clicked, upd, [u, id, key] {
    if (!u->app || !u->app->updateRuleSet) return;
    auto actions = u->app;
    std::weak_ptr<UI> self = u->weak_from_this();
    // The key stays in flight from the click until the answer: a double click starts one update.
    u->call<Status>(
        key, [actions, id](const Context& ctx) { return actions->updateRuleSet(ctx, id); },
        [self](Status st) {
          auto ui = self.lock();
          if (ui && !st) ui->toast(st.error().message());
        });
  });
  row->addWidget(upd);
  col->addLayout(row);
  auto* state = kit::Rebuild<std::string>(
      w,
      [u, id, busy] {
        const Json& sets = u->snap.Get()->RuleSets;
        std::string v = sets.is_object() && sets.contains(id) ? sets[id].dump() : "";
        return std::string(busy() ? "1" : "0") + v;
      },
      [u, p, id, local, busy](QWidget* at) -> QWidget* {
        auto* box = new QWidget(at);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        const Json& sets = u->snap.Peek()->RuleSets;
        const Json* v = sets.is_object() && sets.contains(id) ? &sets[id] : nullptr;
        Text* t;
        if (kit::Untracked(busy)) {
          t = MakeText(box, p, std::string(T("正在更新…", "Updating…")), FontSpec{11.5, 400}, controls::Fixed(p.mute));
          controls::Shimmer(t, true, p);
        } else if (!v) {
          t = MakeText(box, p, std::string(T("本地副本不见了，点更新重新获取", "The saved copy is gone. Update to fetch it again")),
                       FontSpec{11.5, 400}, controls::Fixed(p.signal));
        } else if (v->contains("error")) {
          t = MakeText(box, p,
                       Sprintf(T("更新失败，继续使用上次的 %d 条规则：%s", "Update failed; still using the last %d rules: %s"),
                               v->value("count", int64_t(0)), v->value("error", std::string())),
                       FontSpec{11.5, 400}, controls::Fixed(p.signal));
        } else {
          // "updated 3 min ago" ages with the window's clock of relative times, between
          // snapshots too.
          std::string count = ruleSetCount(v->value("count", int64_t(0)), v->value("skipped", int64_t(0)));
          std::string how(local ? T("本地文件，不自动更新", "local file, doesn't update by itself")
                                : T("每天自动更新", "updates daily"));
          // A time that does not parse reads as never: "updated —".
          SysTime at = ParseRFC3339(v->value("updatedAt", std::string())).value_or(SysTime{});
          t = MakeText(
              box, p,
              [count, how, at] {
                return count + " · " + Sprintf(T("%s更新", "updated %s"), routes::toLower(agoNow(at))) + " · " + how;
              },
              FontSpec{11.5, 400}, controls::Fixed(p.mute));
        }
        t->setWrap(3);
        t->setObjectName("ruleset-state");
        l->addWidget(t);
        // A set the matcher previews nothing of (only kinds it does not match here) still
        // tells how many rules the source keeps: the "more" line stands below no rows.
        int n = 0;
        if (v && v->contains("preview") && (*v)["preview"].is_array()) {
          for (const auto& r : (*v)["preview"]) {
            if (n >= 5) break;
            ++n;
            std::string kind = r.value("Kind", std::string()), value = r.value("Value", std::string());
            // Keyed by the rule's text, with a hairline below.
            auto* pr = new QWidget(box);
            pr->setObjectName(QS("preview:" + r.value("Text", kind + "," + value)));
            controls::TableRowRule(pr, p)->setObjectName("preview-rule");
            auto* pl = new QHBoxLayout(pr);
            pl->setContentsMargins(0, 5, 0, 5);
            pl->setSpacing(10);
            pl->addWidget(rulesparts::KindMark(pr, kind, p.mute));
            auto* vt = MakeText(pr, p, kind == "suffix" ? "*." + value : value, FontSpec{12.5, 400}, controls::Fixed(p.ink));
            QFont vf = vt->font();
            vf.setFamilies({"SF Mono", "Menlo", "monospace"});
            vt->setFont(vf);
            pl->addWidget(vt, 1);
            l->addWidget(pr);
          }
        }
        if (v) {
          int64_t count = v->value("count", int64_t(0));
          if (count > n)
            l->addWidget(MakeText(box, p,
                                  Sprintf(T("还有 %d 条，由来源维护，这里不能单独改。", "%d more, kept by the source; they can't be edited here."),
                                          count - n),
                                  FontSpec{11.5, 400}, controls::Fixed(p.mute)));
        }
        return box;
      });
  col->addWidget(state);
  return w;
}

}  // namespace zorel::ui
