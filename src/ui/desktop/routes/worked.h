// A value a view shows that takes too long to work out on the window's loop at users' scale
// (a pass over every node, say). The inputs are read on the loop, tracked, and hold only what
// the work needs (the shared snapshot, small copies); the work runs on one of the window's
// workers and its answer lands in the signal returned. The work reads nothing but its inputs:
// no signal, memo or store (the window's clock included), which are the loop's alone. A run whose inputs were replaced before
// it started is skipped, and an answer for replaced inputs is dropped, so a burst of snapshots
// costs one run. The first answer is worked out at once, so a view never opens empty; so is
// every answer while the window has no controller (renders and tests), which keeps them
// deterministic.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/window/ui.h"

namespace zorel::ui::routesview {

// What has landed so far, for the bench and the tests that wait on a background answer.
inline std::atomic<uint64_t>& WorkedLandings() {
  static std::atomic<uint64_t> n{0};
  return n;
}

template <class In, class Out>
std::shared_ptr<kit::Signal<Out>> Worked(UI& ui, QObject* owner, std::function<In()> inputs,
                                         std::function<Out(const In&)> work) {
  auto out = std::make_shared<kit::Signal<Out>>();
  auto latest = std::make_shared<std::atomic<uint64_t>>(0);
  auto first = std::make_shared<bool>(true);
  UI* u = &ui;
  kit::Watch(owner, [u, out, latest, first, inputs = std::move(inputs), work] {
    In in = inputs();
    kit::Untracked([&] {
      uint64_t gen = ++*latest;
      if (*first || !u->app) {
        *first = false;
        out->Set(work(in));
        return;
      }
      std::weak_ptr<kit::Signal<Out>> sink = out;
      u->background([in = std::move(in), work, latest, gen, sink](const Context& ctx) {
        if (ctx.Done() || latest->load() != gen) return;
        auto answer = std::make_shared<Out>(work(in));
        kit::Post([answer, latest, gen, sink] {
          auto s = sink.lock();
          if (!s || latest->load() != gen) return;
          s->Set(std::move(*answer));
          WorkedLandings()++;
        });
      });
    });
  });
  return out;
}

}  // namespace zorel::ui::routesview
