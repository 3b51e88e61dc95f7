#include "ui/desktop/activity/state.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>


#include "i18n/i18n.h"
#include "routes/build.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

using namespace activity;

void PollLink::stop() {
  {
    std::lock_guard l(mu);
    stopped = true;
  }
  cv.notify_all();
}

bool PollLink::sleep(Duration d) {
  std::unique_lock l(mu);
  return !cv.wait_for(l, d, [&] { return stopped; });
}

bool PollLink::runOnLoop(std::function<void()> fn) {
  struct Slot {
    bool running = false, done = false, dropped = false;
  };
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard l(mu);
    if (stopped) return false;
  }
  // The posted function holds the link: it may run after the task gave up on it.
  kit::Post([self = shared_from_this(), slot, fn = std::move(fn)] {
    auto& mu = self->mu;
    {
      std::lock_guard l(mu);
      if (slot->dropped) return;
      slot->running = true;
    }
    fn();
    {
      std::lock_guard l(mu);
      slot->done = true;
    }
    self->cv.notify_all();
  });
  std::unique_lock l(mu);
  cv.wait(l, [&] { return slot->done || (stopped && !slot->running); });
  if (!slot->done) slot->dropped = true;
  return slot->done;
}

ActivityState::ActivityState() {
  if (auto* app = QCoreApplication::instance()) {
    auto l = link;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [l] { l->stop(); });
  }
}

ActivityState::~ActivityState() {
  link->stop();
  delete disarm;
}

namespace {

// A long polled list is freed on a worker when its last holder lets it go: freeing thousands
// of connection records takes the window's loop time it needs for the frame.
constexpr size_t kFreeOffLoop = 1000;

std::shared_ptr<const Conns> Held(Conns c) {
  if (c.size() < kFreeOffLoop) return std::make_shared<const Conns>(std::move(c));
  return std::shared_ptr<const Conns>(new Conns(std::move(c)), [](const Conns* p) {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
      QThreadPool::globalInstance()->start([p] { delete p; });
    else
      delete p;
  });
}

}  // namespace

MadeConnIndex makeConnIndex(const Conns& conns, ConnIndexBase base) {
  MadeConnIndex out;
  out.index = indexConns(conns, base.dev, base.prev.get());
  out.base = std::move(base);
  return out;
}

DevNames ActIndexDevs(const app::Snapshot& snap) {
  DevNames dev;
  if (snap.Devices.is_array())
    for (const auto& d : snap.Devices) {
      std::string ip = GetString(d, "ip");
      if (!ip.empty()) dev[ip] = GetString(d, "name");
    }
  return dev;
}

void ActivityState::apply(Conns c, Logs l, MadeConnIndex made, const DevNames* dev) {
  std::shared_ptr<const Conns> list = Held(std::move(c));
  // Taken before the list is set, so that nothing reading the index on the way makes it again.
  if (made.index && dev && made.base.dev == *dev && made.base.prev == index) {
    index = std::move(made.index);
    indexOf = list;
    indexDev = std::move(made.base.dev);
  }
  ++applied;
  conns.Set(std::move(list));
  if (auto merged = mergeLogs(*logs.Peek(), std::move(l), lastSeq)) logs.Set(std::make_shared<const Logs>(std::move(*merged)));
}

std::string ActivityState::sig() { return activity::sig(q.Get(), statusWord(status.Get()), conds.Get()); }

int ActivityState::newErrors() { return activity::newErrors(*logs.Get(), errSeen.Get()); }

void ActivityState::showErrors(UI& ui) {
  ui.act.tab.Set("logs");
  logQ.Set("");
  // The conditions go too: the list must show the errors the button counted.
  logConds.Set({});
  level.Set(4);
}

void ActivityState::arm(bool on) {
  delete disarm;
  disarm = nullptr;
  if (!on) {
    armed.Set("");
    return;
  }
  armed.Set(kit::Untracked([&] { return sig(); }));
  disarm = new QTimer();
  disarm->setSingleShot(true);
  QObject::connect(disarm, &QTimer::timeout, [this] {
    disarm->deleteLater();
    disarm = nullptr;
    armed.Set("");
  });
  disarm->start(3000);
}

bool ActivityState::filtered() {
  if (!conds.Get().empty()) return true;
  return q.Get().find_first_not_of(" \t\r\n") != std::string::npos;
}

void ActivityState::clearFilter() {
  conds.Set({});
  q.Set("");
  pop.Set(false);
}

void ActivityState::showConnsOf(UI& ui, const std::string& field, const std::string& value) {
  ui.act.tab.Set("conns");
  open.Set("");
  pop.Set(false);
  conds.Set(Conds{Cond{field, false, {value}}});
  q.Set("");
  status.Set(4);
}

void ActivityState::showAllConns(UI& ui) {
  ui.act.tab.Set("conns");
  open.Set("");
  clearFilter();
  status.Set(4);
}

bool ActivityState::armedNow() {
  const std::string& a = armed.Get();
  return !a.empty() && a == sig();
}

ActivityState& Act(UI& ui) {
  if (!ui.act.st) ui.act.st = std::make_shared<ActivityState>();
  return *ui.act.st;
}

namespace {

bool WindowVisible(UI& ui) { return ui.window() && ui.window()->isVisible(); }

// One fetch, off the window's loop, merged on it (paused or not).
void FetchOnce(UI& ui) {
  if (!ui.app || !ui.app->connections || !ui.app->logs) return;
  std::weak_ptr<UI> wu = ui.weak_from_this();
  uint64_t after = Act(ui).lastSeq;
  uint64_t gen = Act(ui).applied;
  std::shared_ptr<Actions> a = ui.app;
  ui.call<std::pair<Conns, Logs>>(
      "", [a, after](const Context&) { return std::make_pair(a->connections(), a->logs(after)); },
      [wu, gen](std::pair<Conns, Logs> got) {
        // A poll merged while this fetch ran may have shown a newer list, and the polls go on:
        // this answer is dropped rather than shown over it.
        if (auto u = wu.lock(); u && Act(*u).applied == gen) {
          Act(*u).apply(std::move(got.first), std::move(got.second));
          u->act.conns.Set(static_cast<int>(Act(*u).conns.Peek()->size()));
          u->act.connsGen.Set(u->act.connsGen.Peek() + 1);
        }
      });
}

}  // namespace

void ActPoll(UI& ui) {
  ActivityState& st = Act(ui);
  if (st.polling || st.paused.Peek() || !ui.app || !ui.app->connections || !ui.app->logs || !ui.window()) return;
  st.polling = true;
  std::weak_ptr<UI> wu = ui.weak_from_this();
  std::shared_ptr<Actions> a = ui.app;
  std::shared_ptr<PollLink> link = st.link;
  // On the window's pool, so quitting stops it (the pool's cancel stops the link) and no
  // thread of it outlives the controller.
  bool queued = ui.background([wu, a, link](const Context& ctx) {
    ctx.OnCancel([link] { link->stop(); });
    PollIO io;
    // The value index of each polled list is made here, off the loop, from what the loop
    // handed over at the last step (each step waits for the loop, so one runs at a time).
    auto base = std::make_shared<ConnIndexBase>();
    auto made = std::make_shared<MadeConnIndex>();
    io.fetch = [a, base, made](uint64_t after) {
      auto got = std::make_pair(a->connections(), a->logs(after));
      *made = makeConnIndex(got.first, std::move(*base));
      return got;
    };
    io.post = [link](std::function<void()> fn) { return link->runOnLoop(std::move(fn)); };
    io.cursor = [wu, base]() -> uint64_t {
      auto u = wu.lock();
      if (!u) return 0;
      *base = ActIndexBase(*u);
      return Act(*u).lastSeq;
    };
    io.keep = [wu, base, made](Conns c, Logs l) {
      auto u = wu.lock();
      if (!u) return false;
      ActivityState& s = Act(*u);
      if (u->page.Peek() != "activity" || s.paused.Peek() || !WindowVisible(*u)) {
        s.polling = false;
        return false;
      }
      DevNames dev = ActIndexDevs(*u->snap.Peek());
      s.apply(std::move(c), std::move(l), std::move(*made), &dev);
      *made = {};
      *base = ActIndexBase(*u);
      u->act.conns.Set(static_cast<int>(s.conns.Peek()->size()));
      u->act.connsGen.Set(u->act.connsGen.Peek() + 1);
      return true;
    };
    io.wait = [link] { return link->sleep(std::chrono::seconds(1)); };
    pollWith(io);
  });
  if (!queued) st.polling = false;
}

void ActClose(UI& ui, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  ActivityState& st = Act(ui);
  st.conns.Set(std::make_shared<const Conns>(closeLocal(*st.conns.Peek(), ids, std::chrono::system_clock::now())));
  if (!ui.app || !ui.app->closeConns) return;
  std::weak_ptr<UI> wu = ui.weak_from_this();
  std::shared_ptr<Actions> a = ui.app;
  ui.call<Status>(
      "", [a, ids](const Context&) { return a->closeConns(ids); },
      [wu](Status s) {
        auto u = wu.lock();
        if (!u || s) return;
        u->toast(s.error().message());
        FetchOnce(*u);
      });
}

Ctx ActCtx(UI& ui) {
  Ctx x;
  auto snap = ui.snap.Get();
  if (snap->Devices.is_array())
    for (const auto& d : snap->Devices) {
      std::string ip = GetString(d, "ip");
      if (ip.empty()) continue;
      std::string name = GetString(d, "name");
      x.dev[ip] = name.empty() ? std::string(i18n::T("未命名设备", "Unnamed device")) : name;
    }
  for (const auto& r : snap->Routes) {
    x.routes[r.ID] = r.Name;
    if (r.Direct) x.direct.insert(r.ID);
  }
  // The route list behind rule words, made again only when the shown settings may have changed.
  ActivityState& st = Act(ui);
  auto over = ui.over.Get();
  if (!st.ruleRoutes || st.ruleSnap != snap || st.ruleOver != over) {
    settings::Settings s = ui.shownSettings();
    st.ruleRoutes = std::make_shared<const std::vector<routes::Route>>(routes::Build(s.Routing, s.Rules));
    st.ruleSnap = snap;
    st.ruleOver = over;
  }
  x.ruleWord = [list = st.ruleRoutes](const Conn& c) { return app::RuleName(*list, c.c); };
  x.now = std::chrono::system_clock::now();
  return x;
}

ConnIndexBase ActIndexBase(UI& ui) {
  ConnIndexBase b;
  b.dev = ActIndexDevs(*ui.snap.Peek());
  b.prev = Act(ui).index;
  return b;
}

std::shared_ptr<const ConnIndex> ActIndex(UI& ui) {
  ActivityState& st = Act(ui);
  auto conns = st.conns.Get();
  auto snap = ui.snap.Get();
  // The values and their counts are read by the condition popover (the phone's filter sheet
  // too) and by the suggestions of typed words. The poll's worker makes them with each polled
  // list; the loop makes them only for a list changed here (connections closed) or devices
  // renamed since the poll, and only while a reader is open: else the chips name their values
  // from the last ones made.
  bool wanted = st.pop.Get() || !st.q.Get().empty();
  if (!st.index) {
    st.indexDev = ActIndexDevs(*snap);
    st.index = indexConns(*conns, st.indexDev);
    st.indexOf = conns;
  } else if (wanted) {
    DevNames dev = ActIndexDevs(*snap);
    if (st.indexOf != conns || st.indexDev != dev) {
      st.index = indexConns(*conns, dev, st.index.get());
      st.indexDev = std::move(dev);
      st.indexOf = conns;
    }
  }
  return st.index;
}

std::vector<RouteRef> ActRoutes(UI& ui) {
  std::vector<RouteRef> out;
  for (const auto& r : ui.snap.Get()->Routes) out.push_back(RouteRef{r.ID, r.Name});
  return out;
}

std::vector<std::string> RowSet::liveIDs() const {
  std::vector<std::string> out;
  out.reserve(live);
  for (uint32_t i : at)
    if ((*all)[i].c.Status == "active") out.push_back((*all)[i].c.ID);
  return out;
}

std::shared_ptr<const RowSet> ActRowSet(UI& ui) {
  ActivityState& st = Act(ui);
  Ctx x = ActCtx(ui);
  std::string key = st.sig() + '\0' + st.sort.Get() + '\0' + (st.asc.Get() ? "true" : "false");
  auto out = std::make_shared<RowSet>();
  out->all = st.conns.Get();
  out->at = filterIdx(*out->all, st.q.Get(), st.conds.Get(), statusWord(st.status.Get()), st.asc.Get(), st.sort.Get(), x);
  if (st.hold.Get() && key == st.heldSort && st.held) {
    std::vector<std::string_view> ids;
    ids.reserve(st.held->size());
    for (size_t i = 0; i < st.held->size(); ++i) ids.push_back((*st.held)[i].c.ID);
    out->at = holdOrderIdx(ids, *out->all, out->at);
  }
  for (uint32_t i : out->at) out->live += (*out->all)[i].c.Status == "active";
  st.held = out;
  st.heldSort = key;
  ++st.rowsMade;
  return out;
}

std::shared_ptr<RowsMemo> ActRowsMemo(UI& ui) {
  ActivityState& st = Act(ui);
  if (st.rows) return st.rows;
  UI* u = &ui;
  return std::make_shared<RowsMemo>([u] { return ActRowSet(*u); });
}

Conns ActRows(UI& ui) {
  ActivityState& st = Act(ui);
  auto r = st.rows ? st.rows->Get() : ActRowSet(ui);
  Conns out;
  out.reserve(r->size());
  for (size_t i = 0; i < r->size(); ++i) out.push_back((*r)[i]);
  return out;
}

std::pair<theme::Color, theme::Color> actLogColors(const theme::Pal& p, const std::string& word) {
  std::string l = activity::level(word);
  if (l == "debug") return {p.faint, p.mute};
  if (l == "error") return {p.signal, p.signal};
  if (l == "warning") return {p.warn, p.warn};
  return {p.mute, p.ink2};
}

}  // namespace zorel::ui
