// The virtual list's motion: rows that come grow in, rows that go shrink away and are kept
// until then, rows that change place glide there; the still flag makes all of it instant.
// Animations are driven by hand (paused, then set to a time) so that what is asked at mid-time
// does not depend on how loaded the machine is.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <map>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/motion.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Settle;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

struct Still {
  explicit Still(bool on) { kit::SetStill(on); }
  ~Still() { kit::SetStill(false); }
};

// A list of 30-px rows, each a button named by its key.
struct Moving {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  VirtualList* list = nullptr;
  int built = 0;

  explicit Moving(bool rows = true, bool moves = true, bool show = true) {
    host.resize(320, 300);
    list = new VirtualList(
        &host, p,
        [this](const std::string& key, size_t, QWidget* parent) {
          ++built;
          auto* b = new Button(parent);
          b->setObjectName(QString::fromStdString(key));
          b->setAccessibleName(QString::fromStdString(key));
          b->setFixedHeight(30);
          return b;
        },
        30);
    list->setGeometry(0, 0, 320, 300);
    list->setRowMotion(rows);
    list->setMoveMotion(moves);
    if (show) host.show();
  }
  // The running animations of one kind ("row-grow", "row-leave", "row-move"), held still.
  std::vector<QVariantAnimation*> anims(const char* name) {
    std::vector<QVariantAnimation*> out;
    for (auto* a : list->findChildren<QVariantAnimation*>())
      if (a->objectName() == QLatin1String(name) && a->state() != QAbstractAnimation::Stopped) {
        a->pause();
        out.push_back(a);
      }
    return out;
  }
  // Sets every running animation of a kind to ms into its run.
  void at(const char* name, int ms) {
    for (auto* a : anims(name)) a->setCurrentTime(ms);
    list->layoutNow();
  }
  // Runs every motion to its end.
  void finish() {
    for (int round = 0; round < 8; ++round) {
      bool any = false;
      for (auto* a : list->findChildren<QVariantAnimation*>())
        if (a->state() != QAbstractAnimation::Stopped) {
          any = true;
          a->pause();
          a->setCurrentTime(a->duration());
        }
      if (!any) break;
    }
    Settle();
    list->layoutNow();
  }
  // The rows drawn now, top to bottom, with their tops (leaving rows too).
  std::vector<std::pair<std::string, int>> drawn() {
    std::vector<std::pair<std::string, int>> out;
    for (QObject* o : list->viewport()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isHidden() || !w->property("zorelRowKey").isValid()) continue;
      out.emplace_back(w->property("zorelRowKey").toString().toStdString(), w->y());
    }
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return out;
  }
  std::vector<std::string> drawnKeys() {
    std::vector<std::string> out;
    for (auto& [k, y] : drawn()) out.push_back(k);
    return out;
  }
  int top(const std::string& key) {
    QWidget* w = list->rowWidget(key);
    if (!w) w = list->leavingRow(key);
    return w ? w->y() : -1000;
  }
};

TEST(ListMotion, AGoingRowIsKeptUntilItHasShrunkThenDropped) {
  Moving m;
  m.list->setKeys(Split("abcde"));
  Settle();
  m.list->rowWidget("c")->setFocus();
  ASSERT_EQ(m.top("d"), 90);
  m.list->setKeys(Split("abde"));

  // Kept, key and widget, but no longer a row: no input, no focus, nothing on the bus.
  EXPECT_EQ(m.list->leavingKeys(), std::vector<std::string>{"c"});
  QPointer<QWidget> c = m.list->leavingRow("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(m.list->rowWidget("c"), nullptr);
  EXPECT_FALSE(c->isEnabled());
  EXPECT_TRUE(c->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(QApplication::focusWidget(), m.list);
  EXPECT_EQ(A11yOf(c), A11y::Hidden);
  QAccessibleInterface* vp = QAccessible::queryAccessibleInterface(m.list->viewport());
  ASSERT_NE(vp, nullptr);
  QStringList names;
  for (int i = 0; i < vp->childCount(); ++i)
    if (QAccessibleInterface* k = vp->child(i)) names << k->text(QAccessible::Name);
  EXPECT_FALSE(names.contains("c")) << names.join(",").toStdString();
  EXPECT_TRUE(names.contains("d")) << names.join(",").toStdString();
  EXPECT_EQ(m.list->count(), 4u);

  // Halfway, the row below has come part of the way up and the going row is faint.
  m.at("row-leave", 260);
  int d = m.top("d");
  EXPECT_GT(d, 60);
  EXPECT_LT(d, 90);
  auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(c->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_GT(fade->opacity(), 0.0);
  EXPECT_LT(fade->opacity(), 1.0);
  EXPECT_EQ(m.drawnKeys(), Split("abcde"));

  // At its end the row is dropped and the rest close up.
  m.finish();
  EXPECT_TRUE(m.list->leavingKeys().empty());
  EXPECT_FALSE(c);
  EXPECT_EQ(m.drawnKeys(), Split("abde"));
  EXPECT_EQ(m.top("d"), 60);
  EXPECT_FALSE(m.list->inMotion());
}

TEST(ListMotion, AComingRowGrowsFromNothingAndFadesIn) {
  Moving m;
  m.list->setKeys(Split("ac"));
  Settle();
  m.list->setKeys(Split("abc"));
  QWidget* b = m.list->rowWidget("b");
  ASSERT_NE(b, nullptr);
  m.at("row-grow", 0);
  EXPECT_EQ(m.top("c"), 30);  // nothing of b yet
  m.at("row-grow", 260);
  int c = m.top("c");
  EXPECT_GT(c, 30);
  EXPECT_LT(c, 60);
  // b is laid out whole but cut off where it has grown to, and faint.
  EXPECT_EQ(b->height(), 30);
  EXPECT_FALSE(b->mask().isEmpty());
  EXPECT_EQ(b->mask().boundingRect().height(), c - 30);
  auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 1.0);
  m.finish();
  EXPECT_EQ(m.top("c"), 60);
  EXPECT_EQ(b->graphicsEffect(), nullptr);
  EXPECT_TRUE(b->mask().isEmpty());
}

// Keys set in quick turns, each before the last motion ended: whatever the order, the list
// ends with each key drawn once, at its place, and nothing left going.
TEST(ListMotion, QuickTurnsEndWithEachRowOnceInItsPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
  } cases[] = {
      {"add, remove, add the same row", {"abc", "abcx", "abc", "abcx"}},
      {"remove, add, remove the same row", {"abcx", "abc", "abcx", "abc"}},
      {"remove, add back at another place", {"abcx", "abc", "xabc"}},
      {"two neighbours go together", {"abcde", "ae"}},
      {"the row a going row stood before goes too", {"abcde", "acde", "ade"}},
      {"the last rows go", {"abcde", "abc", "a"}},
      {"all go and come back", {"abc", "", "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Moving m;
    m.list->setKeys(Split(c.steps[0]));
    Settle();
    for (size_t i = 1; i < c.steps.size(); ++i) {
      m.list->setKeys(Split(c.steps[i]));
      m.at("row-grow", 120);
      m.at("row-leave", 120);
      // Mid-way, rows never overlap and stand in their order.
      auto now = m.drawn();
      for (size_t k = 1; k < now.size(); ++k) EXPECT_GE(now[k].second, now[k - 1].second) << now[k].first;
    }
    m.finish();
    std::vector<std::string> want = Split(c.steps.back());
    EXPECT_EQ(m.drawnKeys(), want);
    EXPECT_TRUE(m.list->leavingKeys().empty());
    EXPECT_EQ(m.list->builtRows(), want.size());
    auto now = m.drawn();
    for (size_t k = 0; k < now.size(); ++k) EXPECT_EQ(now[k].second, int(k) * 30) << now[k].first;
  }
}

TEST(ListMotion, ResortedRowsGlideFromWhereTheyWereDrawn) {
  Moving m(false, true);
  m.list->setKeys(Split("abcde"));
  Settle();
  m.list->setKeys(Split("edcba"));
  EXPECT_EQ(m.list->builtRows(), 5u);
  m.at("row-move", 0);
  EXPECT_EQ(m.top("a"), 0);
  EXPECT_EQ(m.top("e"), 120);
  m.at("row-move", 260);
  int a = m.top("a"), e = m.top("e");
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 120);
  EXPECT_GT(e, 0);
  EXPECT_LT(e, 120);
  EXPECT_EQ(m.top("c"), 60);  // the middle row stays where it is

  // Sorted back while gliding: each row turns from where it is drawn, not from a place.
  m.list->setKeys(Split("abcde"));
  m.at("row-move", 0);
  EXPECT_EQ(m.top("a"), a);
  EXPECT_EQ(m.top("e"), e);
  m.finish();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.top(std::string(1, char('a' + i))), i * 30);
  EXPECT_FALSE(m.list->inMotion());
  EXPECT_EQ(m.built, 5);  // gliding built no row anew
}

// Rows that come into view from far off start just outside it; rows that glide out of view
// stay built until they are out of it.
TEST(ListMotion, RowsFromFarOffGlideInFromTheEdge) {
  Moving m(false, true);
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back("r" + std::to_string(i));
  m.list->setKeys(keys);
  Settle();
  std::vector<std::string> rev(keys.rbegin(), keys.rend());
  m.list->setKeys(rev);
  m.at("row-move", 0);
  int vh = m.list->viewport()->height();
  int top = m.top("r999");
  EXPECT_TRUE(top >= vh || top <= -30) << top;
  EXPECT_NE(m.list->rowWidget("r0"), nullptr);  // still drawn at the top, on its way down
  EXPECT_EQ(m.top("r0"), 0);
  m.finish();
  EXPECT_EQ(m.top("r999"), 0);
  EXPECT_EQ(m.list->rowWidget("r0"), nullptr);
  EXPECT_LT(m.list->builtRows(), 30u);
}

// Under the still flag, and in a list not on screen, rows come, go and change place at once.
TEST(ListMotion, StillOrUnseenListsChangeAtOnce) {
  struct Case {
    const char* name;
    bool still, shown;
  } cases[] = {{"still flag", true, true}, {"list not shown", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Still still(c.still);
    Moving m(true, true, c.shown);
    m.list->setKeys(Split("abcd"));
    m.list->layoutNow();
    m.list->setKeys(Split("dxba"));
    EXPECT_FALSE(m.list->inMotion());
    EXPECT_TRUE(m.list->leavingKeys().empty());
    EXPECT_TRUE(m.list->findChildren<QVariantAnimation*>().empty());
    m.list->layoutNow();
    for (size_t i = 0; i < 4; ++i) {
      std::string k(1, "dxba"[i]);
      QWidget* w = m.list->rowWidget(k);
      ASSERT_NE(w, nullptr) << k;
      EXPECT_EQ(w->y(), int(i) * 30) << k;
      EXPECT_EQ(w->graphicsEffect(), nullptr) << k;
      EXPECT_TRUE(w->mask().isEmpty()) << k;
    }
  }
}

}  // namespace
}  // namespace zorel::ui::controls
