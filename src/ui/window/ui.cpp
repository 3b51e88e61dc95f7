#include "ui/window/ui.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPixmap>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "provider/usage.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/window/held.h"
#include "ui/window/nodes.h"
#include "ui/window/tv_base.h"

namespace zorel::ui {

namespace {

std::map<std::string, UI::PageBuilder>& Pages() {
  static std::map<std::string, UI::PageBuilder> p;
  return p;
}

// From a worker: fn on the GUI loop. The worker never holds the UI itself, so the UI never
// ends on a worker's thread. Without an application (a headless run) fn runs here.
void PostBack(const std::weak_ptr<UI>& self, std::function<void()> fn) {
  if (QCoreApplication::instance()) {
    kit::Post(std::move(fn));
    return;
  }
  if (!self.expired()) fn();
}

}  // namespace

const settings::Settings& SettingsOf(const app::Snapshot& s) {
  return s.Settings ? *s.Settings : settings::Defaults();
}

bool HomeUI::moved() {
  (void)histVer.Get();
  for (const Tick& t : hist)
    if (t.Down > 0 || t.Up > 0) return true;
  return false;
}

void HomeUI::open(const std::string& cell, const std::string& sub) {
  if (column && x.Peek().empty() && colPlace) colY.Set(colPlace());
  x.Set(cell);
  this->sub.Set(sub);
  query.Set("");
  region.Set("");
}

void HomeUI::fold() {
  x.Set("");
  sub.Set("");
}

UI::UI(std::shared_ptr<Actions> actions) : app(std::move(actions)) {
  // What is built for the phone layout (a switch's size) asks the shared controls, which know
  // no window: they read this window's width test.
  controls::SetNarrowWindow(this, [this] {
    int w = winW.Peek();
    return w > 0 && w < 600;
  });
  watch_ = std::make_unique<kit::Scope>();
  // The camera's opening ends when its dialog is turned off, not when the dialog's widget
  // goes: a higher dialog or a rebuild replaces the widget while the opening still runs, and
  // its answer is still wanted when the dialog shows again.
  kit::MakeEffectIn(watch_.get(), [this] {
    if (!prov.camOpen.Get()) kit::Untracked([&] { provCameraClose(); });
  });
}

UI::~UI() {
  watch_.reset();
  controls::DropNarrowWindow(this);
  closeWork(kWorkBound);
  joinWork();
  if (indexed) dropIndex(indexed);
}

void UI::setWindow(QWidget* w) {
  win_ = w;
  hasWin_ = w != nullptr;
}

void UI::post(std::function<void()> fn) {
  if (!hasWin_) {
    fn();
    return;
  }
  kit::Post(std::move(fn));
}

// ---- snapshot, tick, settings ----

namespace {

// A snapshot this large is let go on a worker: freeing tens of thousands of node records takes
// the GUI thread milliseconds it needs for the frame.
constexpr size_t kRetireOffThread = 1000;

// Shows the snapshot, and lets the one it replaces go off the GUI thread when the window held
// it last.
// The providers in the order of ids (those not named keep their place at the end).
std::vector<app::ProviderView> InIdOrder(const std::vector<app::ProviderView>& ps, const std::vector<std::string>& ids) {
  std::vector<app::ProviderView> out;
  std::vector<bool> taken(ps.size(), false);
  for (const auto& id : ids)
    for (size_t i = 0; i < ps.size(); ++i)
      if (!taken[i] && ps[i].ID == id) {
        out.push_back(ps[i]);
        taken[i] = true;
        break;
      }
  for (size_t i = 0; i < ps.size(); ++i)
    if (!taken[i]) out.push_back(ps[i]);
  return out;
}

// Shows s with its index (made here when there is none).
void ShowSnapshot(UI& ui, std::shared_ptr<const app::Snapshot> s, std::shared_ptr<const NodeIndex> index) {
  if (!index) index = makeIndex(s);
  holdIndex(s, std::move(index));
  std::shared_ptr<const NodeIndex> oldIndex = ui.indexed ? dropIndex(ui.indexed) : nullptr;
  ui.indexed = s.get();
  std::shared_ptr<const app::Snapshot> old = ui.snap.Peek();
  ui.snap.SetShared(std::move(s));
  if (!old || old.use_count() > 1 || (old->Nodes.size() < kRetireOffThread && !old->Imported)) return;
  ui.background([old = std::move(old), oldIndex = std::move(oldIndex)](const Context&) mutable {
    oldIndex.reset();
    old.reset();
  });
}

// A copy of s with the same nodes keeps s's node index: nothing walks them again.
std::shared_ptr<const NodeIndex> SameNodesIndex(const app::Snapshot& copy, const app::Snapshot& s,
                                                std::shared_ptr<const NodeIndex> index) {
  if (!index) index = indexOf(s);
  return index ? std::make_shared<const NodeIndex>(copy, *index, NodeIndex::SameNodes{}) : nullptr;
}

void TakeSnapshot(UI& ui, std::shared_ptr<const app::Snapshot> s, std::shared_ptr<const NodeIndex> index) {
  // A reorder under way stays shown over the controller's snapshots until it is answered.
  if (!ui.prov.order.empty()) {
    ui.prov.base = s;
    auto shown = std::make_shared<app::Snapshot>(*s);
    shown->Providers = InIdOrder(s->Providers, ui.prov.order);
    index = SameNodesIndex(*shown, *s, std::move(index));
    s = std::move(shown);
  }
  ShowSnapshot(ui, std::move(s), std::move(index));
}

}  // namespace

void UI::setSnapshot(const app::Snapshot& s) { setSnapshot(std::make_shared<const app::Snapshot>(s)); }

void UI::setSnapshot(std::shared_ptr<const app::Snapshot> copy) {
  if (!copy) return;
  if (!hasWin_) {
    TakeSnapshot(*this, std::move(copy), nullptr);
    return;
  }
  // The node index is built here, on the caller's thread, not on the GUI loop.
  auto index = makeIndex(copy);
  std::weak_ptr<UI> self = weak_from_this();
  kit::Post([self, copy = std::move(copy), index = std::move(index)]() mutable {
    auto ui = self.lock();
    if (!ui) return;
    TakeSnapshot(*ui, std::move(copy), std::move(index));
    // What the settings window reads from the controller itself (not from the snapshot)
    // moves with it: the core's state decides what the tailnet node's log means.
    if (auto& redraw = settingsRedrawer()) redraw(*ui);
  });
}

void UI::editShown(const std::function<void(app::Snapshot&)>& edit) {
  // The shown snapshot is let go before the copy is shown, so that the one it replaces can be
  // freed off the GUI thread.
  std::shared_ptr<app::Snapshot> next;
  std::shared_ptr<const NodeIndex> index;
  {
    std::shared_ptr<const app::Snapshot> shown = snap.Peek();
    next = std::make_shared<app::Snapshot>(*shown);
    edit(*next);
    index = SameNodesIndex(*next, *shown, nullptr);
  }
  ShowSnapshot(*this, std::move(next), std::move(index));
}

void UI::settingsRedraw() {
  std::weak_ptr<UI> self = weak_from_this();
  kit::Post([self] {
    auto ui = self.lock();
    if (auto& redraw = settingsRedrawer(); ui && redraw) redraw(*ui);
  });
}

void UI::setTick(const Tick& t) {
  if (!hasWin_) {
    tick.Set(t);
    return;
  }
  bool post = false;
  {
    std::lock_guard lock(tickMu);
    bool same = t == tickLast;
    tickLast = t;
    // Held at the limit: a long idle run never overflows the count.
    tickSame = same ? std::min(tickSame + 1, static_cast<int>(kTickHistory)) : 0;
    // After a change the first tick and the next 89 like it reach the window, then no more
    // until one differs: an idle window is not refreshed for nothing.
    if (tickSame >= static_cast<int>(kTickHistory)) return;
    tickWait.push_back(t);
    while (tickWait.size() > kTickHistory) tickWait.pop_front();
    if (!tickPosted) post = tickPosted = true;
  }
  if (!post) return;
  std::weak_ptr<UI> self = weak_from_this();
  kit::Post([self] {
    if (auto ui = self.lock()) ui->drainTicks();
  });
}

void UI::drainTicks() {
  std::deque<Tick> got;
  {
    std::lock_guard lock(tickMu);
    got.swap(tickWait);
    tickPosted = false;
  }
  if (got.empty()) return;
  tick.Set(got.back());
  for (auto& t : got) home.hist.push_back(std::move(t));
  while (home.hist.size() > kTickHistory) home.hist.pop_front();
  home.histVer.Set(home.histVer.Peek() + 1);
}

settings::Settings UI::shownSettings() { return *shownSettingsShared(); }

std::shared_ptr<const settings::Settings> UI::shownSettingsShared() {
  if (auto o = over.Get()) return o;
  std::shared_ptr<const app::Snapshot> s = snap.Get();
  const settings::Settings& in = SettingsOf(*s);
  // The snapshot's record is shared with the snapshot itself; the defaults live for the program.
  return std::shared_ptr<const settings::Settings>(std::move(s), &in);
}

void UI::changeRouting(std::function<void(settings::Settings&)> change, std::function<void()> follow) {
  changeSetting("", std::move(change), std::move(follow));
}

void UI::changeSetting(const std::string& key, SettingsChange change, std::function<void()> follow,
                       std::function<void(const std::string&)> onErr) {
  settings::Settings shown = kit::Untracked([&] { return shownSettings(); });
  change(shown);
  over.Set(std::make_shared<const settings::Settings>(std::move(shown)));
  int seq = ++overSeq;
  if (!app) return;
  OrderedChanges* q = changes();
  if (!q || !q->submit(key, std::move(change), std::move(follow), seq, std::move(onErr))) {
    // Quitting: nothing is saved any more, and the window shows what is stored.
    if (seq == overSeq) over.Set(nullptr);
  }
}

OrderedChanges* UI::changes() {
  std::lock_guard lock(workMu_);
  if (closed_) return nullptr;
  if (!changes_) {
    std::weak_ptr<UI> self = weak_from_this();
    auto actions = app;
    changes_ = std::make_unique<OrderedChanges>(
        [actions](const SettingsChange& change) { return actions->updateSettings ? actions->updateSettings(change) : Ok(); },
        [actions] { return actions->storedSettings ? actions->storedSettings() : settings::Defaults(); },
        [self](Landed l) {
          PostBack(self, [self, l = std::move(l)] {
            auto ui = self.lock();
            if (!ui) return;
            ui->editShown([&](app::Snapshot& s) { s.Settings = l.stored; });
            // Only the newest change's answer ends the overlay: an older one's, arriving
            // first, leaves the newer edit showing.
            if (l.seq == ui->overSeq) ui->over.Set(nullptr);
            if (l.st) return;
            std::string err(l.st.error().message());
            if (l.onErr.empty()) ui->toasts.Update([&](std::vector<std::string>& t) { t.push_back(err); });
            for (const auto& f : l.onErr) f(err);
          });
        });
  }
  return changes_.get();
}

Workers* UI::workers() {
  std::lock_guard lock(workMu_);
  if (closed_) return nullptr;
  // Every action gets a thread of its own at once: one waiting on a long download never holds
  // up the next. Threads are made only when none is free and are kept for the next ones.
  if (!work_) work_ = std::make_unique<Workers>(std::numeric_limits<int>::max());
  return work_.get();
}

bool UI::background(std::function<void(const Context&)> fn) {
  Workers* w = workers();
  return w && w->run(std::move(fn));
}

bool UI::closeWork(Duration bound) {
  Workers* work;
  OrderedChanges* changes;
  {
    std::lock_guard lock(workMu_);
    closed_ = true;
    // Both stay made (closed) until the UI goes; workers() and changes() hand out neither.
    work = work_.get();
    changes = changes_.get();
  }
  // The settings first: a change typed before quitting is saved before the controller stops.
  bool ok = true;
  if (changes) ok = changes->close(bound) && ok;
  if (work) ok = work->close(bound) && ok;
  return ok;
}

void UI::joinWork() {
  Workers* work;
  {
    std::lock_guard lock(workMu_);
    work = work_.get();
  }
  if (work) work->join();
}

bool UI::joinWork(Duration bound) {
  Workers* work;
  {
    std::lock_guard lock(workMu_);
    work = work_.get();
  }
  return !work || work->join(bound);
}

bool UI::callImpl(const std::string& key, Opening::Ticket ticket,
                  std::function<std::function<void()>(const Context&)> work) {
  if (!key.empty() && kit::Untracked([&] { return pending(key); })) return false;
  Workers* pool = workers();
  if (!pool) return false;
  if (!key.empty()) inflight.Update([&](std::set<std::string>& s) { s.insert(key); });
  std::weak_ptr<UI> self = weak_from_this();
  bool queued = pool->run([self, key, ticket, work = std::move(work)](const Context& ctx) {
    std::function<void()> finish = work(ctx);
    PostBack(self, [self, key, ticket, finish = std::move(finish)] {
      auto ui = self.lock();
      if (!ui) return;
      if (!key.empty()) ui->inflight.Update([&](std::set<std::string>& s) { s.erase(key); });
      bool closed;
      {
        std::lock_guard lock(ui->workMu_);
        closed = ui->closed_;
      }
      // An answer after quitting began, or for an opening that closed or opened again since
      // the call, has nobody left to read it.
      if (!closed && ticket.live() && finish) finish();
    });
  });
  if (!queued && !key.empty()) inflight.Update([&](std::set<std::string>& s) { s.erase(key); });
  return queued;
}

void UI::doAction(std::function<Status()> action) {
  doAction("", [action = std::move(action)](const Context&) { return action(); });
}

void UI::browse(const std::string& url) {
  if (!app || !app->openURL) return;
  doAction([f = app->openURL, url] { return f(url); });
}

bool UI::doAction(const std::string& key, std::function<Status(const Context&)> action) {
  std::weak_ptr<UI> self = weak_from_this();
  return call<Status>(key, std::move(action), [self](Status st) {
    if (st) return;
    if (auto ui = self.lock()) ui->toast(std::string(st.error().message()));
  });
}

void UI::updateAction(const std::string& key) {
  if (!app || !app->update) return;
  // Each click its own call: a Cancel pressed while the Update's call is still out goes too.
  doAction("", [f = app->update, key](const Context&) { return f(key); });
}

void UI::toast(const std::string& msg) {
  if (!hasWin_) return;
  std::weak_ptr<UI> self = weak_from_this();
  kit::Post([self, msg] {
    if (auto ui = self.lock()) ui->toasts.Update([&](std::vector<std::string>& t) { t.push_back(msg); });
  });
}

bool UI::pending(const std::string& key) {
  bool mine = inflight.Get().count(key) > 0;
  for (const auto& k : snap.Get()->Pending)
    if (k == key) return true;
  return mine;
}

int UI::dialogW(int w) {
  int width = winW.Get();
  if (!(width > 0 && width < 600)) return w;
  return std::max(200, std::min(w, width - 80));
}

// ---- shells, pages, keys ----

bool UI::onPage(const std::string& n) {
  const std::string& p = page.Get();
  if (n == "home") return p != "activity" && p != "providers" && p != "routes" && p != "settings";
  return p == n;
}

std::string UI::shellIn(int w) {
  if (setup.on.Get()) return "setup";
  if (w > 0 && w < 600) return "phone";
  // The TV program's shell, once its library has plugged it in.
  if (tvNative() && tvHooks().view) return "tv";
  if (w >= 600 && touchEdition() && touchEdition()()) return "rail";
  return "main";
}

void UI::openRoutes(const std::string& group, const std::string& service) {
  if (mainShell()) {
    page.Set("routes");
  } else if (shell == "phone") {
    // The narrow window opens its routes cell afresh; a group given is shown as opened from
    // outside the cell, so Back folds the cell instead of returning to its list.
    page.Set("home");
    phone.row.Set("");
    phone.nodePickOpen.Set(false);
    phone.groupDirect.Set(!group.empty());
    if (home.x.Peek() != "routes") home.open("routes", "");
  } else {
    page.Set("home");
    if (home.x.Peek() != "routes") home.open("routes", "");
  }
  if (!group.empty()) home.sub.Set("");
  if (auto& open = groupOpener()) open(*this, group, service);
  if (!service.empty()) home.dtab.Set("rules");
}

void UI::setLocked(const std::string& group, bool on) {
  if (on) {
    bool anyLocked = false;
    for (const auto& r : snap.Peek()->Routes) anyLocked |= r.Locked;
    if (!anyLocked && lockAsk.Peek().empty()) {
      lockAsk.Set(group);
      return;
    }
  }
  lockAsk.Set("");
  auto actions = app;
  std::weak_ptr<UI> self = weak_from_this();
  changeRouting([group, on](settings::Settings& s) { s.Routing.SetLocked(group, on); },
                [self, actions, group] {
                  auto ui = self.lock();
                  if (!ui || !actions || !actions->closeRoute) return;
                  auto close = actions->closeRoute;
                  ui->background([close, group](const Context&) { close(group); });
                });
}

// Whether the window has a routes page: the main desktop shell, or no shell yet or the first-run
// setup in a desktop build (the touch and TV builds have none).
bool UI::mainShell() const {
  if (shell == "main") return true;
  if (!shell.empty() && shell != "setup") return false;
  auto& touch = touchEdition();
  return !tvNative() && !(touch && touch());
}

void UI::hideWindow() {
  if (win_) win_->hide();
}

void UI::escAway(QObject* owner, std::function<void()> action, std::function<bool()> when) {
  // The registrations of owners gone are dropped here, so the list holds only live ones.
  std::erase_if(esc_, [](const Esc& e) { return !e.owner; });
  esc_.push_back({owner, std::move(action), std::move(when)});
}

void UI::escWindow(QObject* owner, std::function<void()> action, std::function<bool()> when) {
  escAway(
      owner,
      [action = std::move(action)] {
        QWidget* f = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(f) || qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QTextEdit*>(f)) {
          // Out of the field, onto the window itself, which scrolls nothing.
          f->window()->setFocus(Qt::OtherFocusReason);
          return;
        }
        if (action) action();
      },
      std::move(when));
}

size_t UI::escapes() const {
  return static_cast<size_t>(std::count_if(esc_.begin(), esc_.end(), [](const Esc& e) { return !e.owner.isNull(); }));
}

bool UI::runEscape() {
  while (!esc_.empty() && !esc_.back().owner) esc_.pop_back();
  for (auto it = esc_.rbegin(); it != esc_.rend(); ++it) {
    if (!it->owner) continue;
    if (auto* w = qobject_cast<QWidget*>(it->owner.data()); w && !w->isVisible()) continue;
    // Beneath a shown modal layer (a sheet, a dialog) Escape belongs to the layer.
    if (kit::Held(it->owner.data())) continue;
    if (it->when && !it->when()) continue;
    auto fn = it->action;
    if (fn) fn();
    return true;
  }
  return false;
}

bool UI::pasteLink(const std::string& clipboard, bool focusInText) {
  if (page.Peek() == "providers" || focusInText) return false;
  std::string text(TrimSpace(clipboard));
  if (text.find("://") == std::string::npos && text.find("proxies:") == std::string::npos) return false;
  page.Set("providers");
  prov.input.Set(text);
  prov.focus.Set(prov.focus.Peek() + 1);
  return true;
}

// ---- issues ----

UI::IssueWord UI::issueWord(const app::Issue& i) {
  IssueWord w;
  const std::string& a = i.Action;
  w.busy = (a == "retake" || a == "tun-update" || a == "authorize-net") && pending(a);
  if (!w.busy) {
    w.label = i.Label;
    return w;
  }
  if (a == "retake") {
    w.label = i18n::T("正在重新接管…", "Retaking…");
  } else if (a == "authorize-net") {
    w.label = i18n::T("正在授权…", "Authorizing…");
  } else {
    auto s = snap.Get();
    bool tunDetail = SettingsOf(*s).Tun && !s->Takeover.Tun.Detail.empty();
    w.label = tunDetail ? i18n::T("正在授权…", "Authorizing…") : i18n::T("正在更新…", "Updating…");
  }
  return w;
}

void UI::issueAction(const std::string& action) {
  stateOpen.Set(false);
  if (action == "retake" || action == "take-dns" || action == "tun-update" || action == "authorize-net") {
    if (app && app->issue) {
      auto actions = app;
      // Under the action's own busy key, so a second click before the answer does nothing.
      doAction(action, [actions, action](const Context&) { return actions->issue(action); });
    }
    return;
  }
  if (action == "activity") {
    act.tab.Set("logs");
    page.Set("activity");
    return;
  }
  if (action == "providers") {
    page.Set("providers");
    return;
  }
  if (action.rfind("fix:", 0) == 0) {
    // The broken group itself, opened on its first tab.
    openRoutes(action.substr(4), "");
    home.dtab.Set("");
  }
  openSite(action);
}

bool UI::openSite(const std::string& action) {
  if (action.rfind("site:", 0) != 0) return false;
  std::string url = provider::SiteURL(action.substr(5));
  if (!url.empty()) browse(url);
  return true;
}

// ---- first-run setup ----

void UI::setupLeave() {
  if (QWidget* shown = setup.page; setup.on.Peek() && shown && shown->isVisible())
    setup.fade = std::make_shared<QImage>(shown->grab().toImage());
  setup.on.Set(false);
  page.Set("home");
}

bool UI::setupReadyNow() { return !snap.Get()->Providers.empty(); }

void UI::setupFail(const std::string& msg) {
  if (!hasWin_) return;
  std::weak_ptr<UI> self = weak_from_this();
  kit::Post([self, msg] {
    auto ui = self.lock();
    if (!ui) return;
    ui->setup.err.Set({msg, std::string(TrimSpace(ui->prov.input.Peek()))});
  });
}

std::string UI::setupErrNow() {
  const SetupErr& e = setup.err.Get();
  if (!e.msg.empty() && e.input == TrimSpace(prov.input.Get())) return e.msg;
  return {};
}

Result<std::string> UI::provDetect(std::string_view text) const {
  if (prov.detect) return prov.detect(text);
  return provider::Detect(text);
}

void UI::provSubmit(const std::string& raw, std::function<void(const std::string&)> fail) {
  std::string text(TrimSpace(raw));
  if (text.empty() || !app || !app->addProvider) return;
  std::weak_ptr<UI> self = weak_from_this();
  auto add = app->addProvider;
  call<Result<app::ProviderView>>(
      "add", [add, text](const Context& ctx) { return add(ctx, text); },
      [self, text, fail = std::move(fail)](Result<app::ProviderView> r) {
        if (!r) {
          if (fail) fail(std::string(r.error().message()));
          return;
        }
        auto ui = self.lock();
        if (!ui) return;
        if (TrimSpace(ui->prov.input.Peek()) == text) ui->prov.input.Set("");
        ui->provAdded(*r);
      });
}

void UI::provFile(const std::string& path, std::function<void(const std::string&)> fail) {
  if (path.empty() || !app || !app->addFile) return;
  auto add = app->addFile;
  std::weak_ptr<UI> self = weak_from_this();
  call<Result<app::ProviderView>>(
      "add", [add, path](const Context& ctx) { return add(ctx, path); },
      [self, fail = std::move(fail)](Result<app::ProviderView> r) {
        if (!r) {
          if (fail) fail(std::string(r.error().message()));
          return;
        }
        if (auto ui = self.lock(); ui && !r->ID.empty()) ui->provAdded(*r);
      });
}

namespace {

// The node lists dropped on the window and not yet added. Drops made while earlier ones are
// being added join them: the worker takes them in turn until none is left, so no dropped file
// waits on a busy key it could be refused by (the snapshot lists "add" until after the answer).
struct DropAdds {
  std::mutex mu;
  std::deque<std::pair<std::string, std::string>> waiting;
};

struct DroppedFiles {
  std::shared_ptr<DropAdds> adds = std::make_shared<DropAdds>();
  bool running = false;  // GUI thread: a worker is taking from adds
};

}  // namespace

void UI::provFiles(const std::vector<std::pair<std::string, std::string>>& files,
                   std::function<void(const std::string&)> fail) {
  if (!app || !app->addFileAs) return;
  DroppedFiles& d = HeldFor<DroppedFiles>(*this);
  std::shared_ptr<DropAdds> adds = d.adds;
  {
    std::lock_guard lock(adds->mu);
    adds->waiting.insert(adds->waiting.end(), files.begin(), files.end());
    if (d.running || adds->waiting.empty()) return;
  }
  auto add = app->addFileAs;
  std::weak_ptr<UI> self = weak_from_this();
  auto work = [add, adds, fail](const Context& ctx) {
    while (!ctx.Done()) {
      std::pair<std::string, std::string> next;
      {
        std::lock_guard lock(adds->mu);
        if (adds->waiting.empty()) break;
        next = std::move(adds->waiting.front());
        adds->waiting.pop_front();
      }
      // A file added shows with the controller's next snapshot; one refused is its own toast,
      // shown as soon as it is refused, while the files after it are still being added.
      auto r = add(next.first, next.second);
      if (!r && fail) kit::Post([fail, message = std::string(r.error().message())] { fail(message); });
    }
    return 0;
  };
  auto done = [self, fail](int) {
    auto ui = self.lock();
    if (!ui) return;
    // Files dropped after the worker's last look are added next.
    HeldFor<DroppedFiles>(*ui).running = false;
    ui->provFiles({}, fail);
  };
  d.running = true;
  // No busy key of the window's own: another add under way (the providers page's, say) is the
  // controller's to refuse, file by file, each refusal its own toast.
  if (call<int>("", work, done)) return;
  // Refused only once the window's work has closed, at quit: nothing to say.
  d.running = false;
  std::lock_guard lock(adds->mu);
  adds->waiting.clear();
}

void UI::provSelect(const std::string& id) {
  if (prov.open.Peek() == id) return;
  prov.open.Set(id);
  prov.q.Set("");
  prov.states.Set({});
  prov.regions.Set({});
  prov.renaming.Set("");
  prov.gauge.Set(false);
  prov.stOpen.Set(false);
  prov.regOpen.Set(false);
}

void UI::provAdded(const app::ProviderView& view) {
  // The new provider shows at once; the controller's next snapshot brings its full view.
  bool listed = false;
  for (const auto& p : snap.Peek()->Providers) listed = listed || p.ID == view.ID;
  if (!listed && !view.ID.empty()) editShown([&](app::Snapshot& s) { s.Providers.push_back(view); });
  provSelect(view.ID);
  const Json& r = view.Routing;
  if (!r.is_object()) return;
  bool groups = r.value("groups", Json(0)).is_number() && r.value("groups", Json(0)).get<int64_t>() > 0;
  bool inUse = r.value("inUse", Json(false)).is_boolean() && r.value("inUse", Json(false)).get<bool>();
  bool problem = r.value("problem", Json("")).is_string() && !r.value("problem", Json("")).get<std::string>().empty();
  if (groups && !inUse && !problem) prov.offer.Set(view.ID);
}

// ---- tables ----

void UI::holdFull(QWidget* w, std::function<bool()> clipped, const std::string& full) {
  std::weak_ptr<UI> self = weak_from_this();
  controls::LongPress(w, [self, clipped = std::move(clipped), full] {
    auto ui = self.lock();
    if (!ui || !clipped || !clipped()) return;
    ui->toasts.Update([&](std::vector<std::string>& t) { t.push_back(full); });
  });
}

// ---- queries ----

std::optional<app::NodeView> UI::node(const std::string& name) {
  if (const app::NodeView* n = findNode(*snap.Get(), name)) return *n;
  return std::nullopt;
}

app::RouteView UI::route(const std::string& id) {
  for (const auto& r : snap.Get()->Routes)
    if (r.ID == id) return r;
  return {};
}

bool UI::trafficSeen() {
  const Tick& t = *tick.Get();
  return t.Active > 0 || !t.Events.empty() || act.conns.Get() > 0 || home.moved();
}

bool UI::inMode(const std::string& id) {
  const std::string& mode = snap.Get()->Mode;
  if (mode == "direct") return id == "direct";
  if (mode == "global") return id == "default";
  return true;
}

bool UI::active(const std::string& id) {
  if (!snap.Get()->Takeover.On) return false;
  return inMode(id);
}

bool UI::providerWarn() {
  for (const auto& p : snap.Get()->Providers)
    if (!p.Error.empty() || !p.Warn.empty()) return true;
  return false;
}

void UI::registerPage(const std::string& name, PageBuilder build) { Pages()[name] = std::move(build); }

namespace {
std::map<std::string, UI::PageBuilder>& Parts() {
  static std::map<std::string, UI::PageBuilder> p;
  return p;
}
}  // namespace

void UI::registerPart(const std::string& name, PageBuilder build) { Parts()[name] = std::move(build); }

std::function<void(UI&)>& UI::lookLeaving() {
  static std::function<void(UI&)> f;
  return f;
}

std::function<void(UI&, const std::string&)>& UI::settingsToaster() {
  static std::function<void(UI&, const std::string&)> f;
  return f;
}

std::function<void(UI&)>& UI::settingsRedrawer() {
  static std::function<void(UI&)> f;
  return f;
}

std::function<bool()>& UI::touchEdition() {
  static std::function<bool()> f;
  return f;
}

UI::GroupOpener& UI::groupOpener() {
  static GroupOpener f;
  return f;
}

std::function<void(UI&, const std::string&)>& UI::scopeUndrafter() {
  static std::function<void(UI&, const std::string&)> f;
  return f;
}

UI::PageBuilder UI::partBuilder(const std::string& name) {
  auto it = Parts().find(name);
  return it == Parts().end() ? PageBuilder() : it->second;
}

UI::PageBuilder UI::pageBuilder(const std::string& name) {
  auto it = Pages().find(name);
  return it == Pages().end() ? PageBuilder() : it->second;
}

}  // namespace zorel::ui
