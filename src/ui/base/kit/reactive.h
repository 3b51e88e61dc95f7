// The window's reactive state: signals, memos, effects, stores and the scopes that own them.
//
// Everything here lives on the GUI thread and is never locked. A Signal holds a value; Get()
// subscribes the running effect or memo, Peek() does not. A Memo derives a value lazily and
// keeps it; when it computes an equal value its readers are not rerun. An Effect runs at once
// and again after anything it read changed, at most once per flush: Set() never runs effects
// itself, it schedules them, and the loop flushes once per event-loop turn (or the test calls
// Flush()). Every effect, memo and child scope made while a Scope is current belongs to it and
// ends with it.
//
// What a computation reads is recorded per thread, so a read on another thread can never land
// in the GUI thread's dependency lists. Such a read is a fault all the same (the values are not
// locked): a worker is handed plain copies taken on the GUI thread. In checking builds (the
// Check build CI runs, and debug builds) every value remembers the thread that made it, and a
// Get, Peek or Set on another thread aborts with a message that says so; release builds carry
// no check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#if !defined(NDEBUG) || defined(_GLIBCXX_ASSERTIONS)
#define ZOREL_KIT_THREAD_CHECK 1
#else
#define ZOREL_KIT_THREAD_CHECK 0
#endif

namespace zorel::ui::kit {

class Computation;

// A mark unique to the calling thread (the address of a thread-local).
const void* ThreadMark();
// Ends the program: a reactive value was used (what: "read", "written") off its thread.
[[noreturn]] void WrongThread(const char* what);

// Something that can be read with tracking.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source();

  // Subscribes the running computation, if any.
  void track();
  // Marks the value as changed: the version grows and the readers are told.
  void changed();
  uint64_t version() const { return version_; }
  // Brings a derived value up to date (a memo recomputes when one of its inputs changed).
  virtual void refresh() {}
  size_t readers() const { return subs_.size(); }

 protected:
  // Checking builds: aborts unless called on the thread that made this value.
  void onOwnThread(const char* what) const {
#if ZOREL_KIT_THREAD_CHECK
    if (owner_ != ThreadMark()) WrongThread(what);
#else
    (void)what;
#endif
  }
  // Tells the readers that the value may have changed, without changing the version.
  void notifyStale();
  void bumpVersion() { ++version_; }

 private:
  friend class Computation;
  uint64_t version_ = 1;
  std::vector<Computation*> subs_;
#if ZOREL_KIT_THREAD_CHECK
  const void* owner_ = ThreadMark();
#endif
};

// Anything a Scope ends.
class Disposable {
 public:
  virtual ~Disposable() = default;
};

// An owner of effects, memos and child scopes: ending it (dispose or destruction) ends them, in
// reverse order of making.
class Scope : public Disposable {
 public:
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() override { dispose(); }

  void dispose();
  // Takes ownership of d; returns it.
  template <class D>
  D* own(std::unique_ptr<D> d) {
    D* raw = d.get();
    owned_.push_back(std::move(d));
    return raw;
  }
  // Runs fn when the scope ends.
  void onDispose(std::function<void()> fn) { cleanups_.push_back(std::move(fn)); }
  // A new child scope owned by this one.
  Scope* child();
  bool disposed() const { return disposed_; }
  size_t size() const { return owned_.size(); }

  // The scope that owns what is made now (null: nothing owns it and the caller must).
  static Scope* current();

 private:
  std::vector<std::unique_ptr<Disposable>> owned_;
  std::vector<std::function<void()>> cleanups_;
  bool disposed_ = false;
};

// Makes s the current owner while it lives.
class WithScope {
 public:
  explicit WithScope(Scope* s);
  ~WithScope();
  WithScope(const WithScope&) = delete;
  WithScope& operator=(const WithScope&) = delete;

 private:
  Scope* prev_;
};

// Runs fn without tracking what it reads.
template <class F>
auto Untracked(F&& fn) -> decltype(fn());

// A function that reads sources and is told when they change.
class Computation : public Disposable {
 public:
  Computation() = default;
  Computation(const Computation&) = delete;
  Computation& operator=(const Computation&) = delete;
  ~Computation() override;

  // Some input may have changed.
  virtual void stale() = 0;
  // Whether any input really changed since the last run (derived inputs are refreshed first).
  bool inputsChanged();
  size_t inputs() const { return deps_.size(); }

 protected:
  // Runs fn with this as the tracking computation, recording what it reads.
  void trackRun(const std::function<void()>& fn);
  void dropInputs();

 private:
  friend class Source;
  friend class Tracking;
  void add(Source* s);
  std::vector<std::pair<Source*, uint64_t>> deps_;
};

// ---- scheduling ----

// Asks for a flush soon. The window installs a hook that posts one flush to the event loop;
// without a hook nothing is asked and Flush() must be called.
void SetFlushHook(std::function<void()> hook);
// Runs every scheduled effect whose inputs really changed, repeatedly, until none is left.
// Returns the number of effect runs.
int Flush();
// Effects waiting for a flush.
size_t Scheduled();

class Effect : public Computation {
 public:
  explicit Effect(std::function<void()> fn);
  ~Effect() override;
  void stale() override;
  // Runs now if anything read changed (the flush calls it).
  void update();
  // Runs now whatever changed.
  void run();
  int runs() const { return runs_; }

 private:
  std::function<void()> fn_;
  std::unique_ptr<Scope> inner_;  // what the last run made
  bool scheduled_ = false;
  bool dead_ = false;
  int runs_ = 0;
  friend int Flush();
};

// An effect owned by the current scope (or by nobody, when there is none: the caller keeps the
// returned pointer's owner alive another way, which only tests do).
Effect* MakeEffect(std::function<void()> fn);
// The same, owned by the given scope.
Effect* MakeEffectIn(Scope* scope, std::function<void()> fn);

template <class T>
class Signal : public Source {
 public:
  Signal() = default;
  explicit Signal(T v) : value_(std::move(v)) {}
  const T& Get() {
    onOwnThread("read");
    track();
    return value_;
  }
  const T& Peek() const {
    onOwnThread("read");
    return value_;
  }
  // Notifies only when the value changed.
  void Set(T v) {
    onOwnThread("written");
    if (value_ == v) return;
    value_ = std::move(v);
    changed();
  }
  template <class F>
  void Update(F&& fn) {
    T next = value_;
    fn(next);
    Set(std::move(next));
  }

 private:
  T value_{};
};

template <class T>
class Memo : public Source, public Computation {
 public:
  using Eq = std::function<bool(const T&, const T&)>;
  explicit Memo(std::function<T()> fn, Eq eq = nullptr) : fn_(std::move(fn)), eq_(std::move(eq)) {}
  const T& Get() {
    onOwnThread("read");
    refresh();
    track();
    return value_;
  }
  const T& Peek() {
    onOwnThread("read");
    refresh();
    return value_;
  }
  void stale() override {
    if (dirty_) return;
    dirty_ = true;
    // Readers may need to run: they check, through refresh(), whether the value moved.
    notifyStale();
  }
  void refresh() override {
    if (!dirty_) return;
    if (has_ && !inputsChanged()) {
      dirty_ = false;
      return;
    }
    dirty_ = false;
    ++computes_;
    T next{};
    trackRun([&] { next = fn_(); });
    bool same = has_ && (eq_ ? eq_(value_, next) : value_ == next);
    has_ = true;
    if (same) return;
    value_ = std::move(next);
    bumpVersion();
  }
  int computes() const { return computes_; }

 private:
  std::function<T()> fn_;
  Eq eq_;
  T value_{};
  bool dirty_ = true;
  bool has_ = false;
  int computes_ = 0;
};

// Makes a memo owned by the current scope.
template <class T>
Memo<T>* MakeMemo(std::function<T()> fn, typename Memo<T>::Eq eq = nullptr) {
  auto m = std::make_unique<Memo<T>>(std::move(fn), std::move(eq));
  Memo<T>* raw = m.get();
  if (Scope* s = Scope::current()) s->own(std::move(m));
  else m.release();  // owned by nobody: kept for the program's life
  return raw;
}

// An immutable value in a signal, compared by reference, with selections compared by value:
// a view that reads only one part is not rerun when another part changed.
template <class T>
class Store {
 public:
  Store() : sig_(std::make_shared<const T>()) {}
  explicit Store(T v) : sig_(std::make_shared<const T>(std::move(v))) {}
  std::shared_ptr<const T> Get() { return sig_.Get(); }
  std::shared_ptr<const T> Peek() const { return sig_.Peek(); }
  void Set(T v) { sig_.Set(std::make_shared<const T>(std::move(v))); }
  void SetShared(std::shared_ptr<const T> v) { sig_.Set(std::move(v)); }
  // Applies fn to a copy and stores the copy.
  template <class F>
  void Update(F&& fn) {
    T next = *sig_.Peek();
    fn(next);
    Set(std::move(next));
  }
  // A memo of one part of the value, owned by the current scope.
  template <class F>
  auto Select(F&& part) -> Memo<std::decay_t<decltype(part(std::declval<const T&>()))>>* {
    using U = std::decay_t<decltype(part(std::declval<const T&>()))>;
    return MakeMemo<U>([this, part = std::forward<F>(part)]() -> U { return part(*sig_.Get()); });
  }
  Source& source() { return sig_; }

 private:
  Signal<std::shared_ptr<const T>> sig_;
};

// ---- template bodies ----

class Tracking {
 public:
  static Computation* current();
  static Computation* swap(Computation* c);
};

template <class F>
auto Untracked(F&& fn) -> decltype(fn()) {
  Computation* prev = Tracking::swap(nullptr);
  struct Restore {
    Computation* p;
    ~Restore() { Tracking::swap(p); }
  } restore{prev};
  return fn();
}

}  // namespace zorel::ui::kit
