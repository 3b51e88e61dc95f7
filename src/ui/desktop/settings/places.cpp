/*
 * Restores a window to its last place and then leaves two helper objects on it, both its children,
 * so they end with it. One records the place in memory and in a JSON file on hiding, closing or
 * quitting; the other adds the window to a shared count while it is visible. Restoring looks in
 * memory first, then in the file, and fits the rectangle to the present screens before using it.
 */
#include "ui/desktop/settings/places.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

namespace {

constexpr size_t kPlacesMax = 64 * 1024;

// This run's places, by window key and UI (an entry of a UI that has ended is not used).
struct RunPlace {
  // Tells a live UI from an ended one whose address, and so whose map key, a new UI now has.
  std::weak_ptr<UI> ui;
  QRect place;
};
std::map<std::pair<const UI*, std::string>, RunPlace>& PlacesThisRun() {
  static std::map<std::pair<const UI*, std::string>, RunPlace> all;
  return all;
}

std::string PlacesPath(UI& ui) {
  if (!ui.app || !ui.app->controller) return {};
  return JoinPath(ui.app->controller->dataDir(), "windows.json");
}

Json ReadPlacesJson(const std::string& path) {
  auto r = ReadRegularFile(path, kPlacesMax);
  if (!r) return Json::object();
  // Parsing without exceptions gives a discarded value for bad JSON, which is no object and so
  // becomes an empty one.
  Json j = Json::parse(*r, nullptr, false);
  return j.is_object() ? j : Json::object();
}

// Keeps the window's place when it hides or closes.
class PlaceKeeper : public QObject {
 public:
  PlaceKeeper(UI& ui, QWidget* w, std::string key) : QObject(w), ui_(&ui), w_(w), key_(std::move(key)), path_(PlacesPath(ui)) {
    w->installEventFilter(this);
    // A window still open when the program quits keeps its place too.
    if (QCoreApplication* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        if (w_->isVisible()) keep();
      });
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    // Closing also hides the window, so keep() may run twice; the second run finds the same
    // rectangle in last_ and stops.
    if (o == w_ && (e->type() == QEvent::Hide || e->type() == QEvent::Close)) keep();
    return false;
  }

 private:
  void keep() {
    // A maximised window is kept by the size it returns to, not by the full screen it covers.
    QRect g = w_->isMaximized() ? w_->normalGeometry() : w_->geometry();
    if (g.width() <= 0 || g.height() <= 0 || g == last_) return;
    last_ = g;
    PlacesThisRun()[{ui_, key_}] = RunPlace{ui_->weak_from_this(), g};
    if (path_.empty()) return;
    if (auto st = WriteWindowPlace(path_, key_, g); !st) Logf("window: %s", st.error().message());
  }
  UI* ui_;
  QWidget* w_;
  std::string key_, path_;
  QRect last_;
};

}  // namespace

std::optional<QRect> ReadWindowPlace(const std::string& path, const std::string& key) {
  Json j = ReadPlacesJson(path);
  if (!j.contains(key) || !j[key].is_object()) return std::nullopt;
  const Json& e = j[key];
  auto num = [&](const char* k) -> std::optional<int> {
    if (!e.contains(k) || !e[k].is_number_integer()) return std::nullopt;
    auto v = e[k].get<int64_t>();
    // Checked as 64 bits before the cast, so the int can't wrap and x + width stays far from
    // overflow.
    if (v < -100000 || v > 100000) return std::nullopt;
    return static_cast<int>(v);
  };
  auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return QRect(*x, *y, *w, *h);
}

Status WriteWindowPlace(const std::string& path, const std::string& key, const QRect& place) {
  Json j = ReadPlacesJson(path);
  Json e = Json::object();
  e["x"] = place.x();
  e["y"] = place.y();
  e["width"] = place.width();
  e["height"] = place.height();
  j[key] = e;
  return WriteFileAtomic(path, j.dump(2) + "\n");
}

// For example, (1800, -10, 900 x 700) on a 1920 x 1040 screen at the origin shows 120 x 40 of its
// top strip, which is enough; its top then moves to 0. The first screen in the list that shows
// enough wins, not the one that shows most.
std::optional<QRect> FitWindowPlace(const QRect& saved, const std::vector<QRect>& screens, QSize minimum) {
  if (saved.width() <= 0 || saved.height() <= 0) return std::nullopt;
  QRect r(saved.x(), saved.y(), std::max(saved.width(), minimum.width()), std::max(saved.height(), minimum.height()));
  QRect strip(r.x(), r.y(), r.width(), 50);
  for (const QRect& s : screens) {
    QRect seen = strip.intersected(s);
    if (seen.width() < 100 || seen.height() < 20) continue;
    // The minimum wins over the screen: on a screen smaller than it the window stays larger.
    r.setWidth(std::max(minimum.width(), std::min(r.width(), s.width())));
    r.setHeight(std::max(minimum.height(), std::min(r.height(), s.height())));
    if (r.top() < s.top()) r.moveTop(s.top());
    return r;
  }
  return std::nullopt;
}

namespace {
std::atomic<int>& SideWindowsOpen() {
  static std::atomic<int> n{0};
  return n;
}

// Follows one side window's visibility into the count: a show or a hide event is read as the
// window's visibility then, so a minimised window (hidden by the desktop, still visible to Qt)
// still counts.
class SideWindowMark : public QObject {
 public:
  explicit SideWindowMark(QWidget* w) : QObject(w), w_(w) {
    w->installEventFilter(this);
    // A window already visible gets no show event now, so it is counted here.
    mark(w->isVisible());
  }
  ~SideWindowMark() override { mark(false); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide)) mark(w_->isVisible());
    return false;
  }

 private:
  void mark(bool open) {
    // Repeated events change nothing, so each mark adds at most one and takes back only what it
    // added.
    if (open == open_) return;
    open_ = open;
    SideWindowsOpen().fetch_add(open ? 1 : -1);
  }
  QWidget* w_;
  bool open_ = false;
};
}  // namespace

bool SideWindowOpen() { return SideWindowsOpen().load() > 0; }

void RememberWindowPlace(UI& ui, QWidget* w, const std::string& key) {
  std::optional<QRect> saved;
  auto& mem = PlacesThisRun();
  if (auto it = mem.find({&ui, key}); it != mem.end()) {
    if (it->second.ui.lock().get() == &ui)
      saved = it->second.place;
    else
      mem.erase(it);
  }
  std::string path = PlacesPath(ui);
  if (!saved && !path.empty()) saved = ReadWindowPlace(path, key);
  if (saved) {
    std::vector<QRect> screens;
    for (QScreen* sc : QGuiApplication::screens()) screens.push_back(sc->availableGeometry());
    // The minimum size is read here, so it has to be set on w before this call.
    if (auto r = FitWindowPlace(*saved, screens, w->minimumSize())) w->setGeometry(*r);
  }
  new PlaceKeeper(ui, w, key);
  new SideWindowMark(w);
}

}  // namespace zorel::ui::setwin
