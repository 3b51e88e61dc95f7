// The keyed list's motion, only where the caller asks for it: a row that comes is drawn off its
// place and settles there, rows that swap glide from where they stood. The animations are
// driven by hand (paused, then set to a time), never by the clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>

#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"

namespace zorel::ui::kit {
namespace keyed_list_motion_test {
namespace {

using ui::testing::Settle;

struct StillFor {
  explicit StillFor(bool on) { SetStill(on); }
  ~StillFor() { SetStill(false); }
};

// A list of 30-px rows named by their keys.
struct Rows {
  QWidget host;
  Signal<std::vector<std::string>> keys;
  QWidget* list = nullptr;

  Rows(std::vector<std::string> start, ListMotion motion, bool show = true) : keys(std::move(start)) {
    host.resize(200, 200);
    list = List<std::string>(
        &host, [this] { return keys.Get(); }, [](const std::string& s) { return s; },
        [](const std::string& s, QWidget* p) -> QWidget* {
          auto* l = new QLabel(QString::fromStdString(s), p);
          l->setObjectName(QString::fromStdString(s));
          l->setFixedHeight(30);
          return l;
        });
    SetListMotion(list, motion);
    list->setGeometry(0, 0, 200, 200);
    if (show) host.show();
    Settle();
  }
  QWidget* row(const char* key) { return list->findChild<QWidget*>(key); }
  std::vector<QVariantAnimation*> running(const char* name) {
    std::vector<QVariantAnimation*> out;
    for (auto* a : list->findChildren<QVariantAnimation*>())
      if (a->objectName() == QLatin1String(name) && a->state() != QAbstractAnimation::Stopped) {
        a->pause();
        out.push_back(a);
      }
    return out;
  }
  void at(const char* name, int ms) {
    for (auto* a : running(name)) a->setCurrentTime(ms);
  }
  QImage draw() {
    list->layout()->activate();
    QImage img(list->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    list->render(&img);
    return img;
  }
};

TEST(KeyedListMotion, OnlyAskedForMotionRuns) {
  struct Case {
    const char* name;
    ListMotion motion;
    bool shown, still;
    size_t enters, moves;
  } cases[] = {
      {"nothing asked", {}, true, false, 0, 0},
      {"entering rows", {-4, false}, true, false, 1, 0},
      {"moving rows", {0, true}, true, false, 0, 1},
      {"both", {-4, true}, true, false, 1, 1},
      {"hidden", {-4, true}, false, false, 0, 0},
      {"held still", {-4, true}, true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StillFor still(c.still);
    Rows r({"a", "b"}, c.motion, c.shown);
    // The first build comes without motion.
    EXPECT_TRUE(r.running("list-enter").empty());
    // A new row on top, and the kept rows change places: "a" goes to the end, "b" keeps its line.
    r.keys.Set({"n", "b", "a"});
    Settle();
    EXPECT_EQ(r.running("list-enter").size(), c.enters);
    EXPECT_EQ(r.running("list-move").size(), c.moves);
  }
}

// A row that comes starts 4 px above its place and settles there; at the end no effect is left.
TEST(KeyedListMotion, ANewRowSettlesFromAbove) {
  Rows r({"a"}, {-4, false});
  r.keys.Set({"n", "a"});
  Settle();
  QWidget* n = r.row("n");
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(r.running("list-enter").size(), 1u);
  r.at("list-enter", 0);
  EXPECT_EQ(RowShift(n), QPointF(0, -4));
  r.at("list-enter", kSmoothMs / 2);
  EXPECT_LT(RowShift(n).y(), 0);
  EXPECT_GT(RowShift(n).y(), -4);
  EXPECT_EQ(RowShift(r.row("a")), QPointF(0, 0));  // kept rows take their new place at once
  r.at("list-enter", kSmoothMs);
  EXPECT_EQ(RowShift(n), QPointF(0, 0));
  EXPECT_EQ(n->graphicsEffect(), nullptr);
}

// Two rows that swap are drawn where they stood, then glide to their new places.
TEST(KeyedListMotion, SwappedRowsGlideToTheirNewPlaces) {
  Rows r({"a", "b"}, {0, true});
  QImage before = r.draw();
  QPointF aWas = r.row("a")->pos(), bWas = r.row("b")->pos();
  r.keys.Set({"b", "a"});
  Settle();
  ASSERT_EQ(r.running("list-move").size(), 2u);
  r.at("list-move", 0);
  QImage start = r.draw();
  EXPECT_EQ(r.row("a")->pos() + RowShift(r.row("a")), aWas);
  EXPECT_EQ(r.row("b")->pos() + RowShift(r.row("b")), bWas);
  EXPECT_TRUE(start == before) << "at the start the rows stand where they were";
  r.at("list-move", kSmoothMs / 2);
  double mid = (r.row("a")->pos() + RowShift(r.row("a"))).y();
  EXPECT_GT(mid, aWas.y());
  EXPECT_LT(mid, r.row("a")->pos().y());
  r.at("list-move", kSmoothMs);
  EXPECT_EQ(RowShift(r.row("a")), QPointF(0, 0));
  EXPECT_EQ(r.row("a")->graphicsEffect(), nullptr);
  EXPECT_FALSE(r.draw() == before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(r.list->findChildren<QVariantAnimation*>().isEmpty());
}

}  // namespace
}  // namespace keyed_list_motion_test
}  // namespace zorel::ui::kit
