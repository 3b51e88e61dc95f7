// The phone board's route-group exits and the add-rule button with its sheet.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/phone/kit/phonekit.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/routes.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"

namespace zorel::ui {

namespace {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;


// Prefers a string "name" (even an empty one), then a string "id". A missing or non-object config,
// or fields of other types, gives "", so callers need no check of their own.
std::string importedName(const app::Snapshot& s) {
  if (!s.Imported || !s.Imported->is_object()) return "";
  const Json& im = *s.Imported;
  if (im.contains("name") && im["name"].is_string()) return im["name"].get<std::string>();
  if (im.contains("id") && im["id"].is_string()) return im["id"].get<std::string>();
  return "";
}

}  // namespace

// Computes all that a group's exit line shows as one plain value, so phoneGroupExit can rebuild
// from it. Without a node it stops early, with only busy and text set and live left unset.
phoneExitFace phoneExitFaceOf(const app::Snapshot& s, const app::RouteView& r) {
  phoneExitFace f;
  // Set before the early return, so a group without a node can show a pending change too. The key
  // is the group's ID, not the node's: group "direct" looks for "node:direct".
  f.busy = std::find(s.Pending.begin(), s.Pending.end(), "node:" + r.ID) != s.Pending.end();
  const app::NodeView* n = r.Direct ? nullptr : home::nodeNamed(s, r.Node);
  if (!n) {
    if (r.Reject) f.text = home::noNodeWord(r);
    else if (r.Direct && r.ID != "direct" && !s.Imported) f.text = "—";
    else f.text = Tr("国内 · 局域网", "Domestic · LAN");
    return f;
  }
  // A copy, because the group's own test results are laid over it below and the snapshot is const.
  app::NodeView node = *n;
  // A node can hold a separate test result per group. The one for this group replaces all four
  // test fields together, so a delay is never paired with another test's error. Without an entry
  // the node's general result stays.
  if (auto it = node.Routes.find(r.ID); it != node.Routes.end()) {
    node.Delay = it->second.Delay;
    node.Tested = it->second.Tested;
    node.Refused = it->second.Refused;
    node.Error = it->second.Error;
  }
  f.live = true;
  // Name is the key the view looks the node up by again; Display, set below, is what the user
  // reads.
  f.node = node.Name;
  // Not drawn: the view hands it to seeOn together with the node's name.
  f.url = r.Main.URL;
  f.flag = controls::NodeFlag(node);
  f.text = node.Display;
  f.result = controls::fmtTest(node.Delay, node.Tested, node.Refused);
  // The order matters: an untested node is "mute" whatever its delay, and only a tested one with a
  // delay of 0 or less is "fail". Of tested nodes, 199 gives "good", 200 and 499 give "warn", 500
  // gives "signal".
  f.tone = !node.Tested ? "mute" : node.Delay <= 0 ? "fail" : node.Delay < 200 ? "good" : node.Delay < 500 ? "warn" : "signal";
  return f;
}

QWidget* phoneGroupExit(UI& ui, const Pal& p, QWidget* parent, const app::RouteView& r) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = r.ID;
  // Keeps the ID rather than r, which is a reference and may be gone when this runs again. The
  // group is fetched anew each time, so a changed node or target shows up; a group no longer found
  // falls back to a default RouteView.
  auto face = [u, id] {
    const app::Snapshot& s = *u->snap.Get();
    app::RouteView rv = u->route(id);
    return phoneExitFaceOf(s, rv.ID.empty() ? app::RouteView{} : rv);
  };
  return kit::Rebuild<phoneExitFace>(parent, face, [u, pc, face](QWidget* host) -> QWidget* {
    phoneExitFace f = kit::Untracked(face);
    auto* w = new QWidget(host);
    w->setObjectName("group-exit");
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    // Captures f and pc by reference, so it may be called only while this builder runs.
    auto text = [&](QWidget* par) {
      auto* t = controls::MakeText(par, pc, f.text, {13}, Fixed(pc.ink2));
      t->setObjectName("group-exit-text");
      // With the width hint ignored and no minimum, a long node name gives way instead of pushing
      // the result out of the row.
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      t->setMinimumWidth(0);
      controls::Shimmer(t, f.busy, pc);
      return t;
    };
    if (!f.live) {
      l->addWidget(text(w), 1);
      return w;
    }
    u->seeOn(w, "home", f.node, f.url);
    QWidget* label = controls::Flagged(w, pc, text, 13, [&] {
      app::NodeView n;
      if (auto hit = u->node(f.node)) n = *hit;
      return n;
    }());
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(label, 1);
    // Only the console skin draws a failure as a tag. In other skins "fail" goes to the branch
    // below, where it matches no named tone and takes the signal colour.
    if (pc.console && f.tone == "fail") {
      l->addWidget(controls::FailTag(w, pc, f.result, 12));
    } else {
      theme::Color c = f.tone == "mute" ? pc.mute : f.tone == "good" ? pc.good : f.tone == "warn" ? pc.warn : pc.signal;
      auto* res = controls::MakeText(w, pc, f.result, {13, 400, true}, Fixed(c));
      res->setObjectName("group-exit-result");
      res->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      l->addWidget(res);
    }
    return w;
  });
}

// ---- add rule ----

QWidget* phoneAddRuleButton(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* b = new controls::Button(parent);
  b->setObjectName("add-rule");
  std::string label = Tr("＋ 加规则", "＋ Add rule");
  b->setAccessibleName(QS(label));
  b->setFixedHeight(40);
  b->rest.radius = b->press.radius = pc.r(8);
  b->press.fill = Fixed(pc.hair2);
  b->hasPress = true;
  b->ring = [pc] { return pc.accentLine; };
  b->follow();
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = b->row(0, QMargins(8, 0, 8, 0));
  l->addWidget(controls::Word(b, pc, label, {13, 600}, [pc] { return pc.accLine(); }), 0, Qt::AlignCenter);
  // Only raises the shared flag; the sheet mounted by phoneAddRuleSheet is bound to the same flag
  // and does the rest.
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->phone.addRule.Set(true); });
  return b;
}

namespace {

std::string pausedText(const app::Snapshot& s) {
  return Sprintf(T("现在按「%s」的配置分流，你自己的规则暂停，这时加的也不会生效。到提供商把它改回「仅使用节点」后恢复。",
                   "Traffic is sorted by the config of “%s”: your own rules pause, and one added now won't apply. "
                   "Switch it back to “Use its nodes only” in Providers to bring them back."),
                 importedName(s));
}

}  // namespace

QWidget* phoneAddRuleNote(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("add-rule-paused");
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(16, 0, 16, 0);
  l->setSpacing(12);
  kit::Build(w, [&] {
    auto* t = controls::MakeText(
        w, pc,
        [u] { return pausedText(*u->snap.Get()); }, {15, 400, false, 0, false, false, 1.45}, Fixed(pc.ink2));
    t->setObjectName("add-rule-note");
    t->setWrap(1000);  // as many lines as the note takes
    // Any width, and the height its lines take at that width.
    QSizePolicy sp(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    t->setSizePolicy(sp);
    l->addWidget(t);
    controls::Button* go = phoneBtnSmall(w, pc, Tr("去提供商", "Go to Providers"));
    go->setObjectName("to-providers");
    QObject::connect(go, &QAbstractButton::clicked, go, [u] {
      // The flag lives in the window's state, not in this sheet, so it would stay raised after the
      // page changes unless cleared here.
      u->phone.addRule.Set(false);
      phoneHeroFold(*u);
      u->page.Set("providers");
    });
    l->addWidget(go, 0, Qt::AlignLeft);
  });
  return w;
}

// Mounts one of two sheets on the same flag: the paused note while a config is imported, else the
// group picker. The region depends only on whether a config is present; a new name for it reaches
// the note through the note's own text function.
QWidget* phoneAddRuleSheet(UI& ui, const Pal& p, QWidget* host) {
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<bool>(
      host, [u] { return u->snap.Get()->Imported.has_value(); },
      [u, pc](QWidget* h) -> QWidget* {
        bool imported = kit::Untracked([&] { return u->snap.Peek()->Imported.has_value(); });
        // The sheet lays itself over the window and ends with its holder, which the region
        // shows at no size (the sheet itself placed in the layout would show while closed).
        auto* holder = new QWidget(h);
        holder->setFixedSize(0, 0);
        if (imported) {
          // The note fits as its widgets measure, from the first opening on.
          SheetBody body = [u, pc](QWidget* b, QVBoxLayout* col) { col->addWidget(phoneAddRuleNote(*u, pc, b)); };
          phoneSheetFit(*u, holder, pc, &u->phone.addRule, Tr("你的规则暂停中", "Your rules are paused"), "",
                        phoneBodyNeed(body), body);
          return holder;
        }
        phonePick(
            *u, holder, pc, &u->phone.addRule, Tr("加到哪个路由组", "Add it to which route group"),
            [u] { return phoneRuleGroups(*u); }, [] { return std::string(); },
            [u](const std::string& id) {
              // Closes the picker before the group's rules open, so the two are not up together.
              u->phone.addRule.Set(false);
              phoneAddRuleTo(*u, id);
            });
        return holder;
      });
}

}  // namespace zorel::ui
