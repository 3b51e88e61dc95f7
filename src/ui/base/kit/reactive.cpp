/*
 * Spreads changes in two steps: a changed source marks its readers stale and stale effects wait in
 * one queue, then Flush() has each compare its inputs' versions before it reruns. Sources and
 * computations point at each other, through subs_ one way and deps_ the other, so both ends must
 * be edited together. The running computation and the owning scope are per-thread pointers that
 * guards swap and put back, which lets runs nest.
 */
#include "ui/base/kit/reactive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zorel::ui::kit {

namespace {

// Per thread: a read on another thread is never recorded by the computation running here.
thread_local Computation* gTracking = nullptr;
thread_local Scope* gScope = nullptr;

// The effects waiting for the next flush; an entry is emptied when its effect ends first.
std::vector<Effect*>& Queue() {
  static std::vector<Effect*> q;
  return q;
}
std::function<void()>& Hook() {
  static std::function<void()> h;
  return h;
}
bool gFlushAsked = false;
bool gFlushing = false;

template <class V, class X>
void EraseOne(V& v, const X& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) v.erase(it);
}

}  // namespace

const void* ThreadMark() {
  static thread_local const char mark = 0;
  return &mark;
}

void WrongThread(const char* what) {
  std::fprintf(stderr,
               "ui: a reactive value was %s on a thread other than the one that made it (the window's GUI thread); "
               "work off that thread must be handed plain copies taken on it\n",
               what);
  std::fflush(stderr);
  std::abort();
}

// ---- Source ----

Source::~Source() {
  // Its readers' lists are the GUI thread's.
  if (!subs_.empty()) onOwnThread("destroyed");
  for (Computation* c : subs_) {
    auto& d = c->deps_;
    d.erase(std::remove_if(d.begin(), d.end(), [this](const auto& p) { return p.first == this; }), d.end());
  }
}

void Source::track() {
  if (gTracking) gTracking->add(this);
}

void Source::changed() {
  ++version_;
  notifyStale();
}

void Source::notifyStale() {
  std::vector<Computation*> subs = subs_;
  for (Computation* c : subs) c->stale();
}

// ---- Scope ----

Scope* Scope::current() { return gScope; }

Scope* Scope::child() { return own(std::make_unique<Scope>()); }

void Scope::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Cleanups run before anything owned is destroyed, so they can still use it. Each is popped
  // before it is called, so one that registers another leaves the list valid and the new one runs
  // too.
  while (!cleanups_.empty()) {
    auto fn = std::move(cleanups_.back());
    cleanups_.pop_back();
    if (fn) fn();
  }
  while (!owned_.empty()) {
    auto d = std::move(owned_.back());
    owned_.pop_back();
    d.reset();
  }
}

WithScope::WithScope(Scope* s) : prev_(gScope) { gScope = s; }
WithScope::~WithScope() { gScope = prev_; }

// ---- tracking ----

Computation* Tracking::current() { return gTracking; }
Computation* Tracking::swap(Computation* c) {
  Computation* prev = gTracking;
  gTracking = c;
  return prev;
}

Computation::~Computation() { dropInputs(); }

void Computation::add(Source* s) {
  for (auto& [src, v] : deps_)
    if (src == s) return;
  // Keeps the version seen at the first read. An effect that reads a signal at version 1 and then
  // sets it leaves 1 here against 2 there, so the next flush reruns it.
  deps_.emplace_back(s, s->version_);
  s->subs_.push_back(this);
}

void Computation::dropInputs() {
  for (auto& [s, v] : deps_) EraseOne(s->subs_, this);
  deps_.clear();
}

bool Computation::inputsChanged() {
  // Refreshing a memo may recompute it; walk a copy since nothing here may change deps_ but
  // a memo's own refresh.
  auto deps = deps_;
  for (auto& [s, v] : deps) {
    s->refresh();
    // A memo that recomputed to an equal value kept its version, so it does not count as a change.
    if (s->version() != v) return true;
  }
  return false;
}

void Computation::trackRun(const std::function<void()>& fn) {
  // Inputs are collected afresh on each run, so a source read only in a branch no longer taken
  // stops waking this computation.
  dropInputs();
  Computation* prev = Tracking::swap(this);
  struct Restore {
    Computation* p;
    ~Restore() { Tracking::swap(p); }
  } restore{prev};
  fn();
}

// ---- scheduling ----

void SetFlushHook(std::function<void()> hook) {
  Hook() = std::move(hook);
  gFlushAsked = false;
}

size_t Scheduled() {
  size_t n = 0;
  for (Effect* e : Queue())
    if (e) ++n;
  return n;
}

int Flush() {
  if (gFlushing) return 0;
  gFlushing = true;
  gFlushAsked = false;
  auto& q = Queue();
  int runs = 0;
  constexpr int kMaxRuns = 200000;  // an effect that keeps setting what it reads
  for (size_t i = 0; i < q.size(); ++i) {
    Effect* e = q[i];
    if (!e) continue;
    // The entry and the flag are cleared before the update, so an effect made stale by its own run
    // can queue again at the tail, which this loop still reaches.
    q[i] = nullptr;
    e->scheduled_ = false;
    int before = e->runs_;
    e->update();
    if (e->runs_ != before) ++runs;
    if (runs > kMaxRuns) {
      std::fprintf(stderr, "ui: effects keep changing what they read; flush stopped\n");
      for (Effect* x : q)
        if (x) x->scheduled_ = false;
      break;
    }
  }
  q.clear();
  gFlushing = false;
  return runs;
}

Effect::Effect(std::function<void()> fn) : fn_(std::move(fn)) {}

Effect::~Effect() {
  // Set first because ending inner_ can run cleanups that change a source this effect still
  // subscribes to; stale() then must not queue it.
  dead_ = true;
  // Emptied rather than erased, so the index of a running Flush() stays right.
  for (Effect*& e : Queue())
    if (e == this) e = nullptr;
  inner_.reset();
}

void Effect::stale() {
  if (dead_ || scheduled_) return;
  scheduled_ = true;
  Queue().push_back(this);
  // One request covers all changes until the next flush; during a flush the loop picks up new
  // entries itself.
  if (!gFlushAsked && !gFlushing && Hook()) {
    gFlushAsked = true;
    Hook()();
  }
}

void Effect::update() {
  if (dead_) return;
  if (runs_ == 0 || inputsChanged()) run();
}

void Effect::run() {
  if (dead_) return;
  // What the last run made ends, cleanups included, before the function runs again.
  inner_.reset();
  inner_ = std::make_unique<Scope>();
  WithScope owner(inner_.get());
  ++runs_;
  trackRun(fn_);
}

Effect* MakeEffectIn(Scope* scope, std::function<void()> fn) {
  auto e = std::make_unique<Effect>(std::move(fn));
  Effect* raw = e.get();
  if (scope) scope->own(std::move(e));
  else e.release();
  raw->run();
  return raw;
}

Effect* MakeEffect(std::function<void()> fn) { return MakeEffectIn(Scope::current(), std::move(fn)); }

}  // namespace zorel::ui::kit
