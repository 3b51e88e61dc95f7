// The pick list: a sheet of options, the current one marked with a check.
#include <QBoxLayout>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

using namespace controls;

namespace {

// The reserved width beside the texts: the mark (12 + 18), and a trail (12 + 150) when any
// option has one.
float PickReserve(const std::vector<phoneOpt>& opts) {
  // One trail is enough to narrow the estimate for every row, also for rows without one; an empty
  // list gives 30.
  for (const phoneOpt& o : opts)
    if (!o.Trail.empty()) return 192;
  return 30;
}

}  // namespace

// The height estimate has to mirror the rows built in phonePick: the label at size 15, the sub
// under it and the widths in PickReserve. If a row changes and this doesn't, the sheet's resting
// height no longer fits its list.
float phonePickNeed(const Pal& p, const std::vector<phoneOpt>& opts, float width) {
  std::vector<phoneLine> lines;
  lines.reserve(opts.size());
  for (const phoneOpt& o : opts) lines.push_back({o.Label, 15, o.Sub});
  return phoneRowsNeed(p, lines, width, PickReserve(opts));
}

// Calls options both for the height estimate and for the rows, so it must be repeatable. IDs
// decide the check, the rules and what pick receives; two options with one ID would both be
// marked.
QWidget* phonePick(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                   std::function<std::vector<phoneOpt>()> options, std::function<std::string()> current,
                   std::function<void(const std::string&)> pick) {
  Pal pc = p;
  auto contentH = [pc, options](float w) { return phonePickNeed(pc, options(), w); };
  auto body = [pc, open, options, current, pick](QWidget* box, QVBoxLayout* col) {
    // The list and the rules' watchers share this one result instead of each calling options.
    auto* opts = kit::MakeMemo<std::vector<phoneOpt>>(options);
    QWidget* list = kit::List<phoneOpt>(
        box, [opts] { return opts->Get(); }, [](const phoneOpt& o) { return o.ID; },
        [pc, open, opts, current, pick](const phoneOpt& o, QWidget* parent) -> QWidget* {
          auto* item = new QWidget(parent);
          auto* il = new QVBoxLayout(item);
          il->setContentsMargins(0, 0, 0, 0);
          il->setSpacing(0);
          QWidget* rule = phoneRule(item, pc);
          il->addWidget(rule);
          std::string id = o.ID;
          // The rule lies above its row and hides on the first. It is watched because the order
          // can change: in a, b, c the rules of b and c show, and once a goes, b's hides.
          kit::Watch(rule, [rule, opts, id] {
            const auto& all = opts->Get();
            rule->setVisible(!all.empty() && all.front().ID != id);
          });
          Button* row = phoneRow(item, pc);
          row->setObjectName(QString::fromStdString("pick:" + id));
          SetA11y(row, A11y::Radio);
          row->setAccessibleName(QString::fromStdString(o.Label));
          auto* rl = static_cast<QHBoxLayout*>(row->layout());
          auto* texts = new QWidget(row);
          texts->setAttribute(Qt::WA_TransparentForMouseEvents);
          texts->setMinimumWidth(0);
          // An ignored width hint lets a long label wrap in the space left instead of widening the
          // row.
          texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          auto* tl = new QVBoxLayout(texts);
          tl->setContentsMargins(0, 0, 0, 0);
          tl->setSpacing(2);
          std::string label = o.Label, sub = o.Sub, trail = o.Trail;
          auto* lt = MakeText(texts, pc, label, {15, 500}, Fixed(pc.ink));
          lt->setWrap(2);
          lt->setObjectName("pick-label");
          tl->addWidget(lt);
          if (!sub.empty()) {
            auto* st = MakeText(texts, pc, sub, {13, 400}, Fixed(pc.mute));
            st->setWrap(2);
            st->setObjectName("pick-sub");
            tl->addWidget(st);
          }
          rl->addWidget(texts, 1);
          if (!trail.empty()) {
            auto* tr = MakeText(row, pc, trail, {14, 400}, Fixed(pc.mute));
            tr->setObjectName("pick-trail");
            tr->setMaximumWidth(150);
            tr->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            tr->setMinimumWidth(0);
            rl->addWidget(tr);
          }
          auto* mark = MakeText(row, pc, [current, id] { return current() == id ? std::string("✓") : std::string(); },
                                {16, 700}, [pc] { return pc.accLine(); });
          mark->setObjectName("pick-mark");
          // The width stays 18 with or without the check, so the texts don't shift when the choice
          // moves.
          mark->setFixedWidth(18);
          mark->setAlign(Qt::AlignCenter);
          SetA11y(mark, A11y::Hidden);
          rl->addWidget(mark);
          kit::Watch(row, [row, current, id] { SetChosen(row, current() == id); });
          QObject::connect(row, &QAbstractButton::clicked, row, [open, current, pick, id] {
            // Read before the sheet closes and pick runs. A click on the option already chosen
            // just closes the sheet.
            bool same = kit::Untracked([&] { return current() == id; });
            if (open) open->Set(false);
            if (!same && pick) pick(id);
          });
          il->addWidget(row);
          return item;
        });
    col->addWidget(list);
  };
  return phoneSheetFit(ui, host, p, open, title, "", contentH, body);
}

}  // namespace zorel::ui
