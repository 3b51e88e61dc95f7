#include "ui/base/skin/skins.h"

#include <QApplication>
#include <QWidget>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "skin/builtin.h"
#include "skin/check.h"
#include "skin/json.h"
#include "skin/registry.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/canvas.h"

namespace zorel::ui::skin {

namespace sk = zorel::skin;
using theme::Color;
using theme::Pal;

namespace {

Color C(sk::Color c) { return Color{c.r, c.g, c.b, c.a}; }

void StoreSkins() {
  theme::SetSkins(MakeSkins());
  // The windows' look keys read the turn: each is built again with the new packs.
  SkinListTurn().Update([](int& n) { ++n; });
  // Every open window paints again from the new list: the selected skin may be the one that
  // was reloaded or reinstalled.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->update();
}

void SkinsChanged() {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [] { StoreSkins(); }, Qt::QueuedConnection);
    return;
  }
  StoreSkins();
}

}  // namespace

std::shared_ptr<Pal> PackPal(const sk::PackPtr& pack, const sk::Palette* p) {
  if (!p) return nullptr;
  auto pal = std::make_shared<Pal>();
  pal->dark = p->Dark;
  pal->paper = C(p->Paper);
  pal->paper2 = C(p->Paper2);
  pal->card = C(p->Card);
  pal->sheet = C(p->Sheet);
  pal->ink = C(p->Ink);
  pal->ink2 = C(p->Ink2);
  pal->mute = C(p->Mute);
  pal->faint = C(p->Faint);
  pal->hair = C(p->Hair);
  pal->hair2 = C(p->Hair2);
  pal->hover = C(p->Hover);
  pal->signal = C(p->Signal);
  pal->good = C(p->Good);
  pal->warn = C(p->Warn);
  for (const auto& [id, c] : p->Route) pal->route[id] = C(c);
  // A face preset name becomes its family list; a list of the pack's own stays as written.
  pal->font = sk::Face(pack->Look.Font);
  pal->display = sk::Face(pack->Look.Display);
  pal->round = pack->Look.Round;
  pal->glow = C(p->Glow);
  pal->pick = pack->Look.Pick;
  pal->tags = pack->Look.Tags;
  pal->marker = pack->Look.Marker;
  pal->caps = pack->Look.Caps;
  pal->console = pack->Look.Console;
  pal->label = pack->Look.Label.empty() ? std::string() : sk::Face(pack->Look.Label);
  pal->pack = pack;
  return pal;
}

std::vector<theme::SkinPals> MakeSkins() {
  std::vector<theme::SkinPals> out;
  std::vector<std::string> ids;
  for (const auto& p : sk::All()) {
    out.push_back({p->ID, PackPal(p, p->Light.get()), PackPal(p, p->Dark.get()), p->Accent});
    ids.push_back(p->ID);
  }
  if (out.empty()) FatalLine("no skins");
  settings::SetSkins(ids);
  return out;
}

kit::Signal<int>& SkinListTurn() {
  static auto* turn = new kit::Signal<int>(0);  // kept to the end: views may read it while closing
  return *turn;
}

namespace {
void ReadReducedMotion();
}  // namespace

void LoadSkins() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallImageDecoder();
    if (auto st = sk::SetBuiltin(sk::BuiltinFS(), sk::BuiltinOrder()); !st) {
      LogLine("skins: " + st.error().message());
    }
    theme::SetSkins(MakeSkins());
    sk::OnChange(SkinsChanged);
    ReadReducedMotion();
  });
}

namespace {

// What the desktop says of motion, asked once: GNOME's switch through gsettings (2 s at most)
// and KDE's settings file.
bool AskDesktopForLessMotion() {
  std::string gnome;
  if (std::string g = LookPath("gsettings"); !g.empty()) {
    RunOptions o;
    o.argv = {g, "get", "org.gnome.desktop.interface", "enable-animations"};
    o.timeout = std::chrono::seconds(2);
    o.maxOutput = 4096;
    if (auto r = RunCommand(o); r && r->Ok()) gnome = r->out;
  }
  std::string kde;
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string path = cfg && *cfg ? JoinPath(cfg, "kdeglobals") : home && *home ? JoinPath(home, ".config", "kdeglobals") : "";
  struct stat st{};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20))
    if (auto text = ReadFile(path)) kde = std::move(*text);
  return DesktopReducesMotion(gnome, kde);
}

// Asks the desktop in the background; a changed answer reaches the still flag on the GUI loop,
// where the windows' looks are keyed on it (their views are built again) and every window is
// repainted.
void AskReducedMotion() {
  static std::atomic<bool> asking{false};
  if (asking.exchange(true)) return;
  QThreadPool::globalInstance()->start([] {
    bool less = AskDesktopForLessMotion();
    asking = false;
    kit::Post([less] {
      if (kit::Untracked([] { return kit::LessMotion(); }) == less) return;
      SetReducedMotion(less);
      if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible()) w->update();
    });
  });
}

// Reads the preference when the window runs on a display (not under the offscreen platform of
// renders and tests), and again each time the application becomes active, at most every 10 s:
// a change made in the desktop's settings reaches the skins when the user comes back.
void ReadReducedMotion() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") return;
  AskReducedMotion();
  auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [last](Qt::ApplicationState st) {
    if (st != Qt::ApplicationActive) return;
    auto now = std::chrono::steady_clock::now();
    if (now - *last < std::chrono::seconds(10)) return;
    *last = now;
    AskReducedMotion();
  });
}

}  // namespace

bool DesktopReducesMotion(std::string_view gnomeAnimations, std::string_view kdeGlobals) {
  if (TrimAsciiSpace(gnomeAnimations) == "false") return true;
  bool inKDE = false;
  size_t at = 0;
  while (at <= kdeGlobals.size()) {
    size_t end = kdeGlobals.find('\n', at);
    std::string_view line = TrimAsciiSpace(kdeGlobals.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? kdeGlobals.size() + 1 : end + 1;
    if (line.starts_with('[')) {
      inKDE = line == "[KDE]";
      continue;
    }
    if (!inKDE || !line.starts_with("AnimationDurationFactor")) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || TrimAsciiSpace(line.substr(0, eq)) != "AnimationDurationFactor") continue;
    std::string value(TrimAsciiSpace(line.substr(eq + 1)));
    char* stop = nullptr;
    double f = std::strtod(value.c_str(), &stop);
    if (!value.empty() && stop && *stop == '\0' && f == 0) return true;
  }
  return false;
}

void SetReducedMotion(bool on) { kit::SetLessMotion(on); }

bool SkinsMayMove() { return !kit::Still(); }

sk::Env SkinEnv(const Pal& pal, float deviceScale, bool inactive, float width) {
  sk::Env env;
  env.Dark = pal.dark;
  env.Platform = "desktop";
  env.Motion = width >= 700 && !inactive && SkinsMayMove();
  std::string_view lang = i18n::Lang();
  env.Lang = lang == "en" || lang == "ja" || lang == "zh-Hant" ? std::string(lang) : "zh";
  env.Scale = deviceScale;
  // The user's accent as chosen: a pack's accent tokens keep it in an inactive window too.
  Color accent = pal.accent, line = pal.accentLine, on = pal.onAccent;
  env.Token = [accent, line, on](std::string_view name) -> std::optional<sk::Color> {
    auto c = [](Color x) { return sk::Color{x.r, x.g, x.b, x.a}; };
    if (name == "accent") return c(accent);
    if (name == "accentLine") return c(line);
    if (name == "onAccent") return c(on);
    return std::nullopt;
  };
  return env;
}

namespace {

// Links are not followed (lstat), so the walk ends however deep the tree is.
int64_t Newest(const std::string& dir) {
  int64_t best = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      best = std::max(best, Newest(path));
    } else {
      best = std::max(best, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
  }
  ::closedir(d);
  return best;
}

}  // namespace

void DevWatch::Check() {
  int64_t now = Newest(dir);
  if (now <= newest) return;
  newest = now;
  auto p = sk::Register(dir);
  if (!p) {
    Logf("skin %s: %s", dir, p.error().message());
    return;
  }
  for (const auto& f : sk::Check(**p)) Logf("skin %s: %s", (*p)->ID, f.String());
  Logf("skin %s: loaded %s %s", dir, (*p)->ID, (*p)->Version);
}

void WatchSkinDir(const std::string& dir, std::stop_token stop) {
  DevWatch w{dir};
  while (!stop.stop_requested()) {
    w.Check();
    for (int i = 0; i < 8 && !stop.stop_requested(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

// The developer folder's watcher. It is stopped and waited for before the application object
// goes (a routine the application runs as it ends) and, without one, when the statics go: a
// watcher left running would register packs and rebuild the skin list from its own thread
// while the program is taken down.
struct DevWatcher {
  std::mutex mu;
  std::jthread thread;
  ~DevWatcher() { Stop(); }
  void Stop() {
    std::jthread t;
    {
      std::lock_guard lk(mu);
      t = std::move(thread);
    }
    // t asks its watcher to stop and waits for it as it goes.
  }
};

DevWatcher& Dev() {
  static DevWatcher d;
  return d;
}

}  // namespace

void StopSkinDev() { Dev().Stop(); }

void StartSkinDev() {
  const char* env = std::getenv("ZOREL_SKIN_DEV");
  if (!env || !*env) return;
  if (QCoreApplication::instance()) {
    static std::once_flag hook;
    std::call_once(hook, [] { qAddPostRoutine(StopSkinDev); });
  }
  std::string dir = env;
  DevWatcher& dev = Dev();
  // A new opening of the window watches the folder afresh: the running watcher ends first, so
  // there is one at a time, and the new one loads the folder again at its start.
  dev.Stop();
  std::lock_guard lk(dev.mu);
  // The folder is walked and loaded on the watcher's thread, at once and then whenever a file
  // changes: a large folder never holds up the window's opening.
  dev.thread = std::jthread([dir](std::stop_token st) {
    DevWatch watch{dir};
    std::mutex m;
    std::condition_variable_any cv;
    while (true) {
      watch.Check();
      std::unique_lock lk(m);
      cv.wait_for(lk, st, std::chrono::milliseconds(400), [] { return false; });
      if (st.stop_requested()) return;
    }
  });
}

std::string DevSkinID() {
  const char* env = std::getenv("ZOREL_SKIN_DEV");
  if (!env || !*env) return "";
  auto text = ReadRegularFile(std::string(env) + "/skin.json", 1 << 20);
  if (!text) return "";
  auto v = sk::Decode(*text);
  if (!v) return "";
  const sk::Value& id = sk::GetOf(v->ObjPtr(), "id");
  return id.IsString() ? id.AsString() : "";
}

}  // namespace zorel::ui::skin
