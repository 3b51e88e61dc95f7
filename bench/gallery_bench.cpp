// The skin gallery dialog with a signed index of 200 packs, each with its preview: the time from
// "Skin gallery…" to the dialog's painted frame, the time of each frame while its list scrolls
// from top to bottom (first while the previews are still arriving, then with all of them at
// hand), which threads decoded the previews, and the process's anonymous memory over repeated
// openings. Each figure is printed on its own line with its target.
//
//   zorel_bench_gallery [--packs N] [--rounds N]
//
// It runs with QT_QPA_PLATFORM=offscreen; the previews come from an in-process source, so
// nothing leaves this process.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "skingallery/store.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/settings/gallery.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/skin/skins.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace {

using namespace zorel;

// Serves every preview address with the same picture, noting the threads that asked.
class Previews : public skingallery::Client {
 public:
  explicit Previews(std::string png) : png_(std::move(png)) {}
  Result<Response> Get(const Context&, const std::string&, size_t) override {
    {
      std::lock_guard l(mu_);
      threads_.insert(std::this_thread::get_id());
    }
    ++served;
    return Response{200, "200 OK", png_, false};
  }
  std::set<std::thread::id> threads() {
    std::lock_guard l(mu_);
    return threads_;
  }
  std::atomic<int> served{0};

 private:
  std::string png_;
  std::mutex mu_;
  std::set<std::thread::id> threads_;
};

std::string Png(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter g(&img);
  for (int y = 0; y < h; y += 16) g.fillRect(0, y, w, 8, QColor::fromHsv((y * 3) % 360, 120, 220));
  g.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

using bench::Max;
using bench::Median;
using bench::Met;
using bench::Percentile;

QDialog* OpenDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "skin-gallery-dialog" && d->isVisible()) return d;
  return nullptr;
}

void Drain() {
  ui::kit::Flush();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char** argv) {
  int packs = 200, rounds = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--packs") == 0) packs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  bench::OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  ui::kit::InstallFlush();
  ui::skin::LoadSkins();
  const std::thread::id gui = std::this_thread::get_id();

  std::string dir = (std::filesystem::temp_directory_path() / ("zorel-gallery-bench-" + std::to_string(::getpid()))).string();
  auto previews = std::make_shared<Previews>(Png(800, 508));
  auto store = std::make_shared<skingallery::Store>();
  store->Dir = dir + "/skins";
  store->IndexURL = "https://gallery.invalid/skins/index.json";
  store->AppVersion = "1.0.0";
  store->client = previews;
  ui::setwin::GalleryStoreHook() = [store] { return store; };

  auto index = std::make_shared<skingallery::Index>();
  for (int i = 0; i < packs; ++i) {
    skingallery::Entry e;
    e.ID = "bench" + std::to_string(i);
    e.Version = "1.0." + std::to_string(i % 7);
    e.Names = {{"en", "Bench skin " + std::to_string(i)}, {"zh", "测试皮肤 " + std::to_string(i)}};
    e.Notes = {{"en", "Soft colours for long evenings, with a note long enough to wrap onto a second line"}};
    e.Tags = {"calm", "blue"};
    e.Accent = "#6fa8dc";
    e.Previews = {{"card-light", "previews/" + std::to_string(i) + ".png"}, {"card-dark", "previews/" + std::to_string(i) + ".png"}};
    if (i % 10 == 3) e.MinApp = "9.0.0";
    index->Packs.push_back(e);
  }

  settings::Settings stored = settings::Defaults();
  stored.SkinStill = true;
  auto actions = bench::SettingsActions(stored);
  auto ui = ui::UI::newUI(actions);
  app::Snapshot snap;
  snap.Core.State = "running";
  snap.Settings = stored;
  ui->setSnapshot(snap);
  ui::setwin::StateOf(*ui).section.Set("look");

  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* lay = new QVBoxLayout(&host);
  lay->setContentsMargins(0, 0, 0, 0);
  ui::kit::Build(&host, [&] { lay->addWidget(ui::setwin::SettingsPane(*ui, ui::LookPal(*ui, &host), &host)); });
  host.resize(860, 720);
  host.show();
  Drain();

  auto& g = ui::setwin::SkinGallery();
  g.update([&](ui::setwin::GalleryState& s) { s.idx = index; });
  Drain();

  std::vector<double> opens, coldFrames, warmFrames, wholeRenders;
  long anonFirst = 0, anonLast = 0;
  QImage frame;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer t;
    t.start();
    g.open.Set(true);
    ui::kit::Flush();
    double built = t.nsecsElapsed() / 1e6;
    Drain();
    double shown = t.nsecsElapsed() / 1e6;
    QDialog* d = OpenDialog();
    if (!d) {
      std::fprintf(stderr, "the gallery dialog did not open\n");
      return 1;
    }
    if (frame.size() != d->size()) frame = QImage(d->size(), QImage::Format_ARGB32_Premultiplied);
    d->render(&frame);
    opens.push_back(t.nsecsElapsed() / 1e6);
    if (std::getenv("ZOREL_BENCH_PHASES"))
      std::printf("opening %d: built %.1f ms, shown %.1f ms, painted %.1f ms\n", round, built, shown, opens.back());
    auto* list = d->findChild<QScrollArea*>("skin-gallery-list");
    if (!list) {
      std::fprintf(stderr, "the gallery dialog has no list\n");
      return 1;
    }
    // One frame per step of a wheel's three lines, top to bottom; the first round scrolls while
    // the previews arrive, the others with every preview decoded.
    // A frame is what the window does for one step: the scroll, the effects it wakes and the
    // repaint of what it uncovers, all on this thread (the offscreen screen paints the
    // dialog's backing store like a real one). A whole-dialog render per step is timed apart.
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double>& frames = round == 0 ? coldFrames : warmFrames;
    for (int v = 0; v <= bar->maximum(); v += 60) {
      QElapsedTimer f;
      f.start();
      bar->setValue(v);
      Drain();
      frames.push_back(f.nsecsElapsed() / 1e6);
      if (round == 1) {
        QElapsedTimer r;
        r.start();
        d->render(&frame);
        wholeRenders.push_back(r.nsecsElapsed() / 1e6);
      }
    }
    if (round == 0) {
      // Every preview decoded before the next opening measures the warm state.
      for (int i = 0; i < 2000 && g.st.Peek().previews.size() < static_cast<size_t>(packs); ++i) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    g.open.Set(false);
    Drain();
    Drain();
    if (round == 1) anonFirst = bench::RollupKiB("Anonymous");
    anonLast = bench::RollupKiB("Anonymous");
  }

  auto threads = previews->threads();
  bool onGui = threads.count(gui) > 0;
  std::printf("packs: %d, previews decoded: %zu, fetched: %d\n", packs, g.st.Peek().previews.size(), previews->served.load());
  std::printf("open to painted frame: median %.1f ms, max %.1f ms over %zu openings (target <= 200 ms, %s)\n", Median(opens),
              Max(opens), opens.size(), Met(Max(opens) <= 200).c_str());
  std::printf("scroll frame while previews arrive: median %.2f ms, p95 %.2f ms, max %.2f ms over %zu frames (target <= 16 ms, %s)\n",
              Median(coldFrames), Percentile(coldFrames, 0.95), Max(coldFrames), coldFrames.size(), Met(Percentile(coldFrames, 0.95) <= 16).c_str());
  std::printf("scroll frame with previews at hand: median %.2f ms, p95 %.2f ms, max %.2f ms over %zu frames (target <= 16 ms, %s)\n",
              Median(warmFrames), Percentile(warmFrames, 0.95), Max(warmFrames), warmFrames.size(), Met(Percentile(warmFrames, 0.95) <= 16).c_str());
  std::printf("whole dialog drawn again into an image (for comparison): median %.2f ms, p95 %.2f ms\n", Median(wholeRenders),
              Percentile(wholeRenders, 0.95));
  std::printf("preview fetch and decode threads: %zu, GUI thread among them: %s (target no, %s)\n", threads.size(),
              onGui ? "yes" : "no", Met(!onGui).c_str());
  std::printf("anonymous memory after opening %d more times: %ld KiB -> %ld KiB (%+ld KiB)\n", rounds - 2, anonFirst, anonLast,
              anonLast - anonFirst);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
