// The result lines under the activity tabs' filter bars: how many items the filter keeps, the
// tab's own controls and "Clear filter", and the connections tab's head with "Close all". The
// narrow form of the page builds the same lines, wrapping.
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPointer>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/reach.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/bar.h"
#include "ui/desktop/activity/page_parts.h"
#include "ui/desktop/activity/state.h"

namespace zorel::ui {

using namespace activity;
using namespace controls;
using namespace actpage;

namespace {

// The row of a result line's first part: side by side (gap 12) on the desktop, wrapping onto
// further lines (6 apart) in the narrow form. Items are added in order.
struct ResultItems {
  QWidget* w;
  QLayout* l;
  bool wraps;
  void add(QWidget* item) {
    item->setParent(w);
    l->addWidget(item);
  }
};

ResultItems ResultRow(QWidget* parent, bool phone) {
  auto* w = new QWidget(parent);
  w->setObjectName("result-items");
  if (phone) {
    auto* l = new WrapRow(w, 12, 6);
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return {w, l, true};
  }
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return {w, l, false};
}

// The line itself: the items (growing, free to shrink), then end at the right; at least 28
// high, 10 below.
QWidget* ResultFrame(QWidget* parent, const std::string& name, ResultItems items, QWidget* end) {
  auto* line = new QWidget(parent);
  line->setObjectName(QS(name));
  auto* l = new QHBoxLayout(line);
  l->setContentsMargins(0, 0, 0, 10);
  l->setSpacing(14);
  items.w->setParent(line);
  if (!items.wraps) static_cast<QHBoxLayout*>(items.l)->addStretch(1);
  l->addWidget(items.w, 1);
  if (end) {
    // An end whose target reaches past its place keeps the line at the place's height.
    end->setParent(line);
    controls::AddReaching(l, end, controls::ReachOf(end));
  }
  line->setMinimumHeight(28 + 10);
  return line;
}

std::string ConnUnit(ActivityState* st) {
  std::string word = statusWord(st->status.Get());
  std::string s = word == "active"    ? Tr("活跃", "active ")
                  : word == "closed"  ? Tr("已关闭", "closed ")
                  : word == "failed"  ? Tr("失败", "failed ")
                  : word == "blocked" ? Tr("已拦截", "blocked ")
                                      : std::string();
  std::string f = Tr("个%s连接", "%sconnections");
  if (auto at = f.find("%s"); at != std::string::npos) f.replace(at, 2, s);
  return f;
}

// "Clear filter" in the narrow form keeps the phone's touch height.
QWidget* ResultClear(QWidget* parent, const Pal& p, const std::string& key, std::function<bool()> filtered,
                     std::function<void()> clear, bool phone) {
  QWidget* b = ClearFilter(parent, p, key, std::move(filtered), std::move(clear));
  if (phone) b->setMinimumHeight(44);
  return b;
}

}  // namespace

QWidget* ActCount(QWidget* parent, const Pal& p, std::function<bool()> filtered, std::function<int()> number,
                  std::function<std::string()> unit) {
  auto* box = new QWidget(parent);
  box->setObjectName("count");
  // One text to a screen reader: "Showing 3 active connections".
  SetA11y(box, A11y::Text);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  auto* showing = MakeText(box, p, Tr("筛选出", "Showing"), FontSpec{13, 400}, Fixed(p.ink2));
  showing->setObjectName("showing");
  showing->setMinimumWidth(showing->sizeHint().width());
  l->addWidget(showing, 0, Qt::AlignBaseline);
  auto* num = MakeText(box, p, [number] { return std::to_string(number()); }, FontSpec{18, 700, true, 0, true},
                       Fixed(p.ink));
  num->setObjectName("count-number");
  l->addWidget(num, 0, Qt::AlignBaseline);
  auto* word = WordOf(box, p, unit, FontSpec{13, 400}, Fixed(p.ink2));
  word->setObjectName("count-unit");
  l->addWidget(word, 0, Qt::AlignBaseline);
  kit::Watch(box, [box, showing, num, word, filtered, number, unit] {
    bool on = filtered();
    showing->setVisible(on);
    num->setMinimumWidth(num->sizeHint().width());
    word->setMinimumWidth(word->sizeHint().width());
    std::string name = std::to_string(number()) + " " + unit();
    box->setAccessibleName(QS(on ? Tr("筛选出", "Showing") + " " + name : name));
    box->updateGeometry();
  });
  return box;
}

QWidget* ActResultLine(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, std::function<int()> count,
                       std::function<std::string()> unit, std::vector<QWidget*> extras, QWidget* end, QWidget* parent) {
  ActivityState* st = &Act(ui);
  bool phone = st->phone;
  ResultItems items = ResultRow(parent, phone);
  items.add(ActCount(items.w, p, [src] { return src->filtered(); }, std::move(count), std::move(unit)));
  for (QWidget* x : extras)
    if (x) items.add(x);
  items.add(ResultClear(
      items.w, p, src->key + "clear", [src] { return src->filtered(); },
      [src, st] {
        src->q->Set("");
        src->conds->Set({});
        st->pop.Set(false);
      },
      phone));
  return ResultFrame(parent, src->key + "result", items, end);
}

QWidget* ActResultHead(UI& ui, const Pal& p, QWidget* end, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  bool phone = st->phone;
  ResultItems items = ResultRow(parent, phone);
  QWidget* w = items.w;
  auto rows = ActRowsMemo(ui);
  // The rows shown; before the first poll has come back, the tick's count of active ones.
  auto number = [u, st, rows] {
    int n = static_cast<int>(rows->Get()->size());
    std::string word = statusWord(st->status.Get());
    if (st->conns.Get()->empty() && (word == "active" || word == "all")) n = static_cast<int>(u->tick.Get()->Active);
    return n;
  };
  items.add(ActCount(w, p, [st] { return st->filtered(); }, number, [st] { return ConnUnit(st); }));
  // "Close all": bordered, and in the danger frame while armed (built again when that flips).
  auto live = [rows] { return rows->Get()->live; };
  auto closeText = [st, live] {
    int n = static_cast<int>(live());
    if (st->armedNow()) return Fmt("确认断开 %d 个？", "Close %d? Click again", n);
    if (statusWord(st->status.Get()) == "all") return Fmt("断开其中 %d 个活跃", "Close the %d active", n);
    if (!st->filtered()) return Tr("全部断开", "Close all");
    return Fmt("断开这 %d 个", "Close these %d", n);
  };
  auto* closeHolder = kit::Rebuild<bool>(w, [st] { return st->armedNow(); }, [u, pc, st, rows, live, closeText](QWidget* at) -> QWidget* {
    bool armed = kit::Untracked([&] { return st->armedNow(); });
    auto* closeAll = new Button(at);
    closeAll->setObjectName("closeall");
    closeAll->setProperty("armed", armed);
    auto frame = CtlFrame(closeAll, pc, armed ? 2 : 0, 28);
    auto* cl = static_cast<QBoxLayout*>(closeAll->layout());
    auto* ct = CtlWord(closeAll, pc, closeText, frame, 500);
    cl->addWidget(ct);
    QPointer<QWidget> holder(at);
    kit::Watch(closeAll, [closeAll, holder, st, live, closeText, ct] {
      bool shown = live() > 0 || st->armedNow();
      if (holder && holder->isHidden() == shown) holder->setVisible(shown);
      closeAll->setAccessibleName(QS(closeText()));
      closeAll->setMinimumWidth(ct->sizeHint().width() + 2 * static_cast<int>(CtlPad(28)) + 2);
    });
    QObject::connect(closeAll, &QAbstractButton::clicked, [u, st, rows] {
      if (!st->armedNow()) {
        st->arm(true);
        return;
      }
      st->arm(false);
      ActClose(*u, rows->Peek()->liveIDs());
    });
    return closeAll;
  });
  closeHolder->setObjectName("closeall-holder");
  items.add(closeHolder);
  items.add(ResultClear(w, p, "clear", [st] { return st->filtered(); }, [st] { st->clearFilter(); }, phone));
  return ResultFrame(parent, "result", items, end);
}

}  // namespace zorel::ui
