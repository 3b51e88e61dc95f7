/*
 * Checks how the kit's reactive values and animations work with the Qt event loop and widget
 * lifetimes. Signal changes, and the start of a moving entry animation, take effect when the loop
 * turns, so the tests change something, call Settle or WaitUntil, and then look. Counters of runs
 * and builds tell a kept widget from one that was made again. The still flag and the shadow cache
 * outlive a single test, so the tests that use them set them to a known state first.
 */
#include "ui/base/kit/qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

#include "ui/base/kit/motion.h"
#include "ui/support/render.h"

namespace zorel::ui::kit {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

TEST(KitQt, PostsFromOtherThreadsReachTheLoopInOrder) {
  std::vector<int> got;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      // The value carries its thread and its place: post 49 of thread 3 is 3049, which the check
      // splits into 3 and 49. Only the posted lambdas touch the vector, so it needs no lock.
      for (int i = 0; i < 50; ++i) Post([&got, t, i] { got.push_back(t * 1000 + i); });
    });
  // Joined first, so all 4 * 50 = 200 posts are made before the wait begins.
  for (auto& t : ts) t.join();
  ASSERT_TRUE(WaitUntil([&] { return got.size() == 200; }));
  // Each thread's posts arrive in the order it made them.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (int v : got)
      if (v / 1000 == t) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
  }
}

TEST(KitQt, PostedSetsFlushOnTheLoop) {
  auto* w = new QWidget;
  Signal<int> s(0);
  int seen = -1;
  Watch(w, [&] { seen = s.Get(); });
  // The worker only posts; the Set itself runs on the loop's thread, where the signal belongs.
  std::thread([&] { Post([&] { s.Set(7); }); }).join();
  ASSERT_TRUE(WaitUntil([&] { return seen == 7; }));
  delete w;
}

TEST(KitQt, ScopeEndsWithItsWidget) {
  Signal<int> s(0);
  int runs = 0;
  auto* w = new QWidget;
  Build(w, [&] {
    // The effect's pointer is not kept: the scope that Build opens for the widget owns it.
    MakeEffect([&] {
      (void)s.Get();
      ++runs;
    });
  });
  EXPECT_EQ(s.readers(), 1u);
  delete w;
  // The reader is gone as soon as the delete returns, with no turn of the loop between.
  EXPECT_EQ(s.readers(), 0u);
  s.Set(1);
  Settle();
  EXPECT_EQ(runs, 1);
}

TEST(KitQt, RebuildReplacesTheRegionOnlyWhenTheKeyChanges) {
  QWidget root;
  new QVBoxLayout(&root);
  Signal<std::string> shell("main");
  Signal<int> other(0);
  int builds = 0;
  QPointer<QLineEdit> first;
  QWidget* region = Rebuild<std::string>(
      &root, [&] { (void)other.Get(); return shell.Get(); },
      [&](QWidget* parent) -> QWidget* {
        ++builds;
        auto* e = new QLineEdit(parent);
        // Peek does not subscribe, which leaves the key function as the one tracked reader of the
        // signal.
        e->setText(QString::fromStdString(shell.Peek()));
        if (builds == 1) first = e;
        return e;
      });
  root.layout()->addWidget(region);
  EXPECT_EQ(builds, 1);
  first->setText("typed");  // state inside the region
  other.Set(1);             // the key stays: the region and its state stay
  Settle();
  EXPECT_EQ(builds, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), "typed");
  shell.Set("phone");
  Settle();
  EXPECT_EQ(builds, 2);
  EXPECT_FALSE(first);  // the old widget ended
  // The region widget itself outlives the rebuild; only its content is replaced, so the caller's
  // pointer and layout entry stay good.
  auto edits = region->findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 1);
  EXPECT_EQ(edits[0]->text(), "phone");
}

TEST(KitQt, ListKeepsRowsWhileTheirKeysStay) {
  QWidget root;
  Signal<std::vector<std::string>> items(std::vector<std::string>{"a", "b", "c"});
  int builds = 0;
  QWidget* list = List<std::string>(
      &root, [&] { return items.Get(); }, [](const std::string& s) { return s; },
      [&](const std::string& s, QWidget* p) -> QWidget* {
        ++builds;
        auto* l = new QLabel(QString::fromStdString(s), p);
        l->setObjectName(QString::fromStdString(s));
        return l;
      });
  EXPECT_EQ(builds, 3);
  QPointer<QLabel> b = list->findChild<QLabel*>("b");
  // The property sits on this very label, so a new label named "b" would not have it.
  b->setProperty("mark", 1);
  items.Set({"c", "b", "d"});
  Settle();
  EXPECT_EQ(builds, 4);  // only d is new
  ASSERT_TRUE(b);
  EXPECT_EQ(b->property("mark").toInt(), 1);
  EXPECT_EQ(list->findChild<QLabel*>("a"), nullptr);
  auto* lay = list->layout();
  ASSERT_EQ(lay->count(), 3);
  EXPECT_EQ(lay->itemAt(0)->widget()->objectName(), "c");
  EXPECT_EQ(lay->itemAt(1)->widget()->objectName(), "b");
  EXPECT_EQ(lay->itemAt(2)->widget()->objectName(), "d");
}

TEST(KitQt, LayersKeepHiddenPages) {
  Layers layers;
  layers.resize(300, 200);
  int builds = 0;
  auto make = [&](QWidget* p) -> QWidget* {
    ++builds;
    return new QLineEdit(p);
  };
  auto* home = static_cast<QLineEdit*>(layers.layer("home", make));
  home->setText("kept");
  layers.show("home");
  layers.layer("activity", make);
  layers.show("activity");
  EXPECT_TRUE(home->isHidden());
  // Asking again for a known key returns the same page without calling the builder, so the count
  // stays at 2.
  EXPECT_EQ(layers.layer("home", make), home);
  EXPECT_EQ(builds, 2);
  layers.show("home");
  EXPECT_FALSE(home->isHidden());
  EXPECT_EQ(home->text(), "kept");
  EXPECT_EQ(home->geometry(), layers.rect());
}

TEST(KitQt, StillFlagEndsAnimationsAtOnce) {
  SetStill(true);
  double last = -1;
  // The end value is delivered before the call returns, and null says that no animation was made.
  EXPECT_EQ(Animate(nullptr, 0, 1, 520, Smooth(), [&](double v) { last = v; }), nullptr);
  EXPECT_EQ(last, 1);
  SetStill(false);
  QObject owner;
  EXPECT_NE(Animate(&owner, 0, 1, 30, Smooth(), [&](double v) { last = v; }), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return last == 1.0; }));
}

// An entry animation holds its start while the view is built and moves to its target once
// the loop turns; equal values hold and post nothing; under the still flag the target stands
// at once; an owner gone before the loop turns starts nothing.
TEST(KitQt, AnimateInMovesOnlyAfterTheBuild) {
  SetStill(false);
  QObject owner;
  std::vector<double> seen;
  AnimateIn(&owner, 0, 1, 30, Smooth(), [&](double v) { seen.push_back(v); });
  // The start value arrives during the call, before any animation object exists.
  EXPECT_EQ(seen, std::vector<double>{0});
  EXPECT_TRUE(owner.findChildren<QVariantAnimation*>().isEmpty());
  EXPECT_TRUE(WaitUntil([&] { return seen.back() == 1.0; }));
  EXPECT_GT(seen.size(), 1u);

  std::vector<double> held;
  AnimateIn(&owner, 1, 1, 30, Smooth(), [&](double v) { held.push_back(v); });
  Settle();
  EXPECT_EQ(held, std::vector<double>{1});
  EXPECT_TRUE(owner.findChildren<QVariantAnimation*>().isEmpty());

  SetStill(true);
  std::vector<double> still;
  AnimateIn(&owner, 0, 1, 30, Smooth(), [&](double v) { still.push_back(v); }, 110);
  EXPECT_EQ(still, std::vector<double>{1});
  SetStill(false);

  // The vector outlives the owner, so a late callback would show up as a second value.
  auto* gone = new QObject;
  std::vector<double> after;
  AnimateIn(gone, 0, 1, 30, Smooth(), [&](double v) { after.push_back(v); });
  delete gone;
  Settle();
  EXPECT_EQ(after, std::vector<double>{0});
}

TEST(KitQt, SmoothCurveFollowsItsBezier) {
  QEasingCurve c = Smooth();
  EXPECT_NEAR(c.valueForProgress(0), 0, 1e-6);
  EXPECT_NEAR(c.valueForProgress(1), 1, 1e-6);
  // cubic-bezier(0.32, 0.86, 0.22, 1) is past 80 % at the middle of its time.
  EXPECT_GT(c.valueForProgress(0.5), 0.8);
}

TEST(KitQt, ShadowsAreCachedBySizeAndColour) {
  // Entries left by earlier tests would upset the counts below.
  ClearShadowCache();
  QImage a = ShadowImage(QSizeF(40, 20), 6, 16, 0, QColor(0, 0, 0, 0x33));
  QImage b = ShadowImage(QSizeF(40, 20), 6, 16, 0, QColor(0, 0, 0, 0x33));
  EXPECT_EQ(ShadowCacheSize(), 1);
  // Equal cache keys mean both images share the same pixels, so the second call drew nothing.
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  // The 16 is added on both sides: 40 + 2 * 16 = 72.
  EXPECT_EQ(a.width(), 40 + 32);
  // Darkest in the middle, fading to nothing at the edge.
  EXPECT_GT(qAlpha(a.pixel(a.width() / 2, a.height() / 2)), 0);
  EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);
  // Only the colour differs from the calls above, and that alone makes a second entry.
  ShadowImage(QSizeF(40, 20), 6, 16, 0, QColor(255, 0, 0, 0x33));
  EXPECT_EQ(ShadowCacheSize(), 2);
}

}  // namespace
}  // namespace zorel::ui::kit
