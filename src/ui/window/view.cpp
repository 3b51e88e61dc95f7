#include "ui/window/view.h"

#include "ui/window/edges.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegion>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <functional>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/look.h"
#include "ui/base/skin/skins.h"
#include "ui/base/skin/surface.h"
#include "ui/window/ago_clock.h"
#include "ui/window/tv_base.h"

namespace zorel::ui {

using namespace controls;

namespace {

bool FocusInText() {
  QWidget* f = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(f) || qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QTextEdit*>(f);
}

// The setup's last frame, drawn at a falling opacity while the pages show through; the pointer
// already reaches the pages below.
class SetupFade : public QWidget {
 public:
  SetupFade(QWidget* parent, std::shared_ptr<QImage> img) : QWidget(parent), img_(std::move(img)) {
    setObjectName("setup-fade");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  double opacity = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity);
    p.drawImage(rect(), *img_);
  }

 private:
  std::shared_ptr<QImage> img_;
};

}  // namespace

// The ticking clock of relative times: advanced every 30 s while the root view lives.
kit::Signal<int>& AgoClock() {
  static kit::Signal<int> c{0};
  return c;
}

namespace {

// The TV program's dialog of an incoming nearby offer, when it has one.
UI::PageBuilder TvAskBuilder() {
  if (!tvNative()) return nullptr;
  if (tvHooks().nearbyAsk) return tvHooks().nearbyAsk;
  return UI::partBuilder("tv:nearbyAsk");
}

// A layer of parts that show themselves now and then over the window: it shows while one of
// them does, so that it takes no input while they are all hidden.
class MountLayer : public QWidget {
 public:
  explicit MountLayer(QWidget* parent) : QWidget(parent) { hide(); }
  void mount(QWidget* w) {
    if (!w) return;
    w->setParent(this);
    w->setGeometry(rect());
    w->installEventFilter(this);
    follow();
  }
  // Shows the layer while one of its parts shows.
  void follow() {
    bool any = false;
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisibleTo(this)) any = true;
    setVisible(any);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent || e->type() == QEvent::Destroy)
      QTimer::singleShot(0, this, [this] { follow(); });
    return false;
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o)) w->setGeometry(rect());
  }
};

QWidget* TvMounts(UI& ui, const Pal& p, QWidget* parent) {
  auto* layer = new MountLayer(parent);
  layer->setObjectName("tv-mounts");
  kit::Build(layer, [&] {
    UI::PageBuilder frame = tvHooks().frame ? tvHooks().frame : UI::partBuilder("tv:frame");
    if (frame) layer->mount(frame(ui, p, layer));
    if (auto ask = TvAskBuilder()) layer->mount(ask(ui, p, layer));
  });
  return layer;
}

}  // namespace

// ---- the window ----

MainWindow::MainWindow(std::shared_ptr<UI> ui) : ui_(std::move(ui)) {
  setWindowTitle("Zorel");
  setWindowFlag(Qt::FramelessWindowHint, true);
  resize(1060, 760);
  // A desktop window stays wide enough for the desktop pages; only a touch edition narrows
  // into the phone layout.
  bool touch = UI::touchEdition() && UI::touchEdition()();
  setMinimumSize(touch ? 360 : 960, 660);
  // No system frame: the window's own edges and corners resize it.
  EdgeResize(this);
  setAcceptDrops(true);
  // The window paints its own background (paintEvent), not the palette's.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setObjectName("zorel-main");
}

void MainWindow::paintEvent(QPaintEvent* e) {
  // Under the content (and before it first paints): the built-in paper of the light or the
  // dark, whatever the skin; the body lays the skin's paper over it.
  QPainter p(this);
  p.fillRect(e->rect(), ui_->dark.Peek() ? QColor(0x17, 0x16, 0x15) : QColor(0xf6, 0xf4, 0xef));
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (quitting_) {
    e->accept();
    return;
  }
  e->ignore();
  hide();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ui_->winW.Set(width());
  ui_->winH.Set(height());
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    if (e->isAutoRepeat()) return;
    // The window's own Escape leaves a text field first (UI::escWindow); a dialog's or a
    // screen's acts at once.
    ui_->runEscape();
    return;
  }
  QWidget::keyPressEvent(e);
}

void MainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (onShown) onShown(true);
}

void MainWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (onShown) onShown(false);
}

void MainWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange) update();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  QStringList paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  if (onDrop && !paths.isEmpty()) onDrop(paths);
}

// ---- look ----

std::string LookKey(UI& ui) {
  settings::Settings s = ui.shownSettings();
  std::string key = s.Skin + "|" + s.Accent + "|" + (s.SkinStill ? "still" : "") + "|" +
                    (ui.dark.Get() ? "dark" : "light") +
                    "|" + s.Language + "|" + (s.LargeText ? "large" : "") +
                    // A reloaded or reinstalled pack: the same skin id, new colours and drawing.
                    "|" + std::to_string(skin::SkinListTurn().Get());
  return key;
}

Pal LookPal(UI& ui, QWidget* window) {
  settings::Settings s = kit::Untracked([&] { return ui.shownSettings(); });
  theme::SetCurrentSkin(s.Skin.empty() ? "paper" : s.Skin);
  theme::SetCurrentAccent(s.Accent);
  kit::SetStill(s.SkinStill);
  // The window speaks the saved language: a change of it is taken here.
  if (i18n::Known(s.Language)) i18n::Follow(s.Language);
  bool dark = kit::Untracked([&] { return ui.dark.Get(); });
  QPointer<QWidget> w = window;
  // On a TV large text comes from the TV type scale alone, not from the theme's scale.
  return theme::WindowPal(*theme::Palette(dark), [w] { return !w || !w->isWindow() || w->isActiveWindow(); },
                          s.LargeText && !tvNative());
}

void BuildRoot(UI& ui, QWidget* host) {
  auto* lay = new QVBoxLayout(host);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  // What this window shows of the nodes is reported to the controller as "window".
  ui.watch(host, "window");
  kit::Build(host, [&] {
    // The clock of relative times. The TV shell's own clock stops it while it shows and moves
    // relative times on itself, so that an idle TV window wakes for its one clock alone.
    auto* clock = new QTimer(host);
    clock->setObjectName("ago-clock");
    clock->setInterval(30000);
    QObject::connect(clock, &QTimer::timeout, host, [] { AgoClock().Set(AgoClock().Peek() + 1); });
    clock->start();

    // Shortcuts.
    UI* u = &ui;
    // A held key does not repeat a shortcut: a Ctrl+W still held (or repeated by a slow
    // desktop) would otherwise hide the window again the moment it is brought back.
    auto key = [host](QKeySequence seq, std::function<void()> fn) {
      auto* s = new QShortcut(seq, host);
      s->setContext(Qt::WindowShortcut);
      s->setAutoRepeat(false);
      QObject::connect(s, &QShortcut::activated, host, std::move(fn));
    };
    key(QKeySequence("Ctrl+W"), [u] { u->hideWindow(); });
    key(QKeySequence("Ctrl+,"), [u] {
      if (u->app && u->app->openSettings) u->app->openSettings();
    });
    const char* pages[] = {"home", "activity", "providers"};
    for (int i = 0; i < 3; ++i) {
      std::string page = pages[i];
      key(QKeySequence(QString("Ctrl+%1").arg(i + 1)), [u, page] {
        if (!u->setup.on.Peek()) u->page.Set(page);
      });
    }
    // The routes page in the main shell; elsewhere the home board's routes cell, opened afresh.
    key(QKeySequence("Ctrl+4"), [u] {
      if (!u->setup.on.Peek()) u->openRoutes("", "");
    });
    auto* paste = new QShortcut(QKeySequence("Ctrl+V"), host);
    paste->setContext(Qt::WindowShortcut);
    paste->setAutoRepeat(false);
    QObject::connect(paste, &QShortcut::activated, host, [u] {
      if (u->setup.on.Peek() && !FocusInText()) {
        // The setup's own paste while it asks for a first source: text fills its add field, a
        // picture is read for a QR code.
        if (u->snap.Peek()->Providers.empty()) u->setupPaste();
        return;
      }
      if (FocusInText()) {
        if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) e->paste();
        else if (auto* t = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget())) t->paste();
        return;
      }
      if (u->page.Peek() == "providers" && u->prov.paste) return u->prov.paste();
      u->pasteLink(QGuiApplication::clipboard()->text().toStdString(), false);
    });
    // Escape: in the main shell it hides the window (screens register their own first); in
    // the TV shell it is the remote's Back while the shell takes it.
    ui.escWindow(
        host,
        [u] {
          if (u->shell == "main") u->hideWindow();
          if (u->shell == "tv") {
            auto& h = tvHooks();
            if (h.takesBack && h.back && h.takesBack(*u)) h.back(*u);
          }
        },
        [u] { return u->shell == "main" || u->shell == "tv"; });

    // The look key; when it changes, the TV step of the theme pass runs before the old content
    // goes (it remembers which element had the focus).
    auto lastLook = std::make_shared<std::optional<std::string>>();
    QWidget* content = kit::Rebuild<std::string>(
        host,
        [&ui, lastLook] {
          std::string k = LookKey(ui);
          if (*lastLook != k) {
            bool rebuilt = lastLook->has_value();
            *lastLook = k;
            kit::Untracked([&] {
              if (auto& leaving = UI::lookLeaving(); rebuilt && leaving) leaving(ui);
              tvThemePass(ui, ui.shownSettings().LargeText);
              return 0;
            });
          }
          return k;
        },
        [&ui, host](QWidget* parent) -> QWidget* {
          Pal p = tvLook(LookPal(ui, host->window()));
          // Menus, tooltips and the platform's dialogs are windows of their own: they take
          // the application's palette, which follows the skin and light or dark.
          skin::ApplyTheme(p);
          // Their face and size too: the skin's body face, 1.25 times larger with large text.
          {
            // Everything else that draws in the application's font (the platform's own dialogs
            // among them): the body face at the platform's size, 1.25 times larger with large
            // text. Set first: setting it drops the fonts set for the menus and tooltips.
            static const QFont platform = QApplication::font();
            QFont app = platform;
            app.setFamilies(controls::FaceFamilies(p.font));
            double scale = p.largeText ? 1.25 : 1.0;
            if (platform.pixelSize() > 0) app.setPixelSize(static_cast<int>(std::lround(platform.pixelSize() * scale)));
            else app.setPointSizeF(platform.pointSizeF() * scale);
            if (QApplication::font() != app) QApplication::setFont(app);
            QFont menus = controls::MakeFont(p, {13, 400});
            if (QApplication::font("QMenu") != menus) QApplication::setFont(menus, "QMenu");
            QFont tips = controls::MakeFont(p, {12, 400});
            if (QToolTip::font() != tips) QToolTip::setFont(tips);
          }
          QPalette qp = skin::ThemeOf(p);
          // Selected text is a pale tint of the accent under the ink: the accent's own text
          // colour (near paper for the ink accent) would vanish on it.
          qp.setColor(QPalette::Highlight, Q(theme::Alpha(p.accentLine, 0.25)));
          qp.setColor(QPalette::HighlightedText, Q(p.ink));
          host->setPalette(qp);
          return WindowBody(ui, p, parent);
        });
    lay->addWidget(content);
  });
}

void LeaveRoutesPage(UI& ui, const std::string& shell) {
  if (shell == "main" || shell == "setup" || ui.page.Peek() != "routes") return;
  ui.page.Set("home");
  ui.home.x.Set("routes");
}

QWidget* WindowBody(UI& ui, const Pal& p, QWidget* parent) {
  auto* body = new Box(parent);
  body->look.fill = Fixed(p.paper);
  body->setObjectName("window-body");
  auto* stack = new kit::Layers(body);
  auto* bl = body->column();
  bl->addWidget(stack);
  Pal pc = p;
  kit::Build(body, [&] {
    // The skin's window surface, under everything; the phone shell draws its own.
    stack->layer("skin", [&ui, pc](QWidget* parent) -> QWidget* {
      auto* holder = new QWidget(parent);
      auto* l = new QVBoxLayout(holder);
      l->setContentsMargins(0, 0, 0, 0);
      kit::Build(holder, [&] {
        l->addWidget(kit::Rebuild<bool>(
            holder, [&ui] { return ui.shellIn(ui.winW.Get()) != "phone"; },
            [&ui, pc](QWidget* parent) -> QWidget* {
              if (kit::Untracked([&] { return ui.shellIn(ui.winW.Peek()) == "phone"; })) return nullptr;
              QWidget* s = skin::SkinSurface(parent, std::make_shared<const Pal>(pc), "window", "window");
              return s ? s : new QWidget(parent);
            }));
      });
      return holder;
    });
    // The shell as it changes: recorded, and the routes page left where no shell shows it.
    auto lastShell = std::make_shared<std::string>();
    kit::Watch(body, [&ui, lastShell] {
      std::string shell = ui.shellIn(ui.winW.Get());
      if (shell == *lastShell) return;
      *lastShell = shell;
      kit::Untracked([&] {
        ui.shell = shell;
        LeaveRoutesPage(ui, shell);
        return 0;
      });
    });
    // The shell, rebuilt when it changes.
    stack->layer("shell", [&ui, pc](QWidget* parent) -> QWidget* {
      auto* holder = new QWidget(parent);
      auto* l = new QVBoxLayout(holder);
      l->setContentsMargins(0, 0, 0, 0);
      kit::Build(holder, [&] {
        l->addWidget(kit::Rebuild<std::string>(
            holder, [&ui] { return ui.shellIn(ui.winW.Get()); },
            [&ui, pc](QWidget* parent) -> QWidget* {
              std::string shell = kit::Untracked([&] { return ui.shellIn(ui.winW.Peek()); });
              ui.shell = shell;
              // The routes rule again once the new shell stands.
              std::weak_ptr<UI> self = ui.weak_from_this();
              kit::Post([self, shell] {
                if (auto u = self.lock()) LeaveRoutesPage(*u, shell);
              });
              // The TV shell (its Back is bound with the window's Escape above).
              if (shell == "tv") return tvHooks().view(ui, pc, parent);
              if (shell == "main") {
                auto* row = new QWidget(parent);
                row->setObjectName("main-row");
                auto* rl = new QHBoxLayout(row);
                rl->setContentsMargins(0, 0, 0, 0);
                rl->setSpacing(0);
                kit::Build(row, [&] { rl->addWidget(MainPages(ui, pc, row), 1); });
                return row;
              }
              if (shell == "phone") {
                if (auto phone = UI::partBuilder("phone:view")) return phone(ui, pc, parent);
                return PhoneFrame(ui, pc, parent);
              }
              if (shell == "rail") {
                // The touch edition's rail beside the desktop pages.
                auto* row = new QWidget(parent);
                row->setObjectName("rail-shell");
                auto* rl = new QHBoxLayout(row);
                rl->setContentsMargins(0, 0, 0, 0);
                rl->setSpacing(0);
                kit::Build(row, [&] {
                  if (auto rail = UI::partBuilder("phone:rail"))
                    if (QWidget* r = rail(ui, pc, row)) rl->addWidget(r);
                  rl->addWidget(MainPages(ui, pc, row), 1);
                });
                return row;
              }
              return new QWidget(parent);
            }));
      });
      return holder;
    });
    // The first-run setup over everything while it is on.
    auto* setupHolder = stack->layer("setup", [](QWidget* parent) -> QWidget* {
      auto* w = new QWidget(parent);
      new QVBoxLayout(w);
      w->layout()->setContentsMargins(0, 0, 0, 0);
      return w;
    });
    kit::Build(setupHolder, [&] {
      setupHolder->layout()->addWidget(kit::Rebuild<bool>(
          setupHolder, [&ui] { return ui.setup.on.Get(); },
          [&ui, pc, setupHolder](QWidget* parent) -> QWidget* {
            bool on = kit::Untracked([&] { return ui.setup.on.Peek(); });
            std::shared_ptr<QImage> last = std::exchange(ui.setup.fade, nullptr);
            setupHolder->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
            if (on) {
              setupHolder->setVisible(true);
              return SetupPage(ui, pc, parent);
            }
            if (!last || last->isNull() || !setupHolder->isVisible()) {
              setupHolder->setVisible(false);
              return nullptr;
            }
            // The setup fades out over the pages it leaves to.
            auto* fade = new SetupFade(parent, std::move(last));
            QPointer<QWidget> holder = setupHolder;
            auto* anim = kit::Animate(fade, 1, 0, kit::kSmoothMs, kit::Smooth(), [fade, holder](double t) {
              fade->opacity = t;
              fade->update();
              if (t <= 0 && holder) holder->setVisible(false);
            });
            if (!anim) setupHolder->setVisible(false);
            return fade;
          }));
    });
    // The TV program's own layers beside the shell: receiving from a phone and the TV dialog of
    // a nearby offer (which then replaces the desktop one).
    if (tvNative()) {
      QWidget* mounts = stack->layer("tv-mounts", [&ui, pc](QWidget* parent) -> QWidget* { return TvMounts(ui, pc, parent); });
      if (auto* m = dynamic_cast<MountLayer*>(mounts)) m->follow();
    }
    // The window's dialogs, each shown while its own state asks for it, a later one over an
    // earlier; the layer shows while one of them does.
    auto* dialogs = static_cast<MountLayer*>(
        stack->layer("dialogs", [](QWidget* parent) -> QWidget* { return new MountLayer(parent); }));
    kit::Build(dialogs, [&] {
      for (const auto& key : DialogKeys()) {
        QWidget* region = kit::Rebuild<std::string>(
            dialogs, [&ui, key] { return key(ui); },
            [&ui, pc, key](QWidget* region) -> QWidget* {
              std::string which = kit::Untracked([&] { return key(ui); });
              if (which.starts_with("ask:") && TvAskBuilder()) which.clear();
              QWidget* shown = DialogFor(ui, pc, region, which);
              region->setVisible(shown != nullptr);
              return shown;
            });
        dialogs->mount(region);
      }
    });
    dialogs->follow();
    // Toasts on top.
    stack->layer("toasts", [&ui, pc](QWidget* parent) { return Toaster(ui, pc, parent); });
  });
  return body;
}

// ---- main shell ----

QWidget* PagePlaceholder(UI& ui, const Pal& p, QWidget* parent, const std::string& name) {
  (void)ui;
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(40, 40, 40, 40);
  l->addStretch(1);
  std::string title = name == "home"        ? std::string(i18n::T("代理", "Proxy"))
                      : name == "activity"  ? std::string(i18n::T("活动", "Activity"))
                      : name == "providers" ? std::string(i18n::T("提供商", "Provider"))
                      : name == "routes"    ? std::string(i18n::T("路由组", "Routes"))
                                            : std::string(i18n::T("设置", "Settings"));
  auto* k = Kicker(w, p, title);
  k->setAlign(Qt::AlignCenter);
  l->addWidget(k, 0, Qt::AlignHCenter);
  l->addStretch(1);
  w->setObjectName(QS("page-" + name));
  return w;
}

QWidget* MainPages(UI& ui, const Pal& p, QWidget* parent) {
  auto* col = new QWidget(parent);
  col->setObjectName("main");
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  kit::Build(col, [&] {
    l->addWidget(TitleBar(ui, p, col));
    auto* pages = new kit::Layers(col);
    pages->setObjectName("pages");
    l->addWidget(pages, 1);
    Pal pc = p;
    kit::Watch(col, [&ui, pages, pc] {
      std::string page = ui.page.Get();
      kit::Untracked([&] {
        std::string shown = page;
        if (shown != "activity" && shown != "providers" && shown != "routes" && shown != "settings") shown = "home";
        // The settings layer is built each time it is shown and removed when left.
        pages->remove("settings");
        pages->layer(shown, [&](QWidget* parent) -> QWidget* {
          if (auto build = UI::pageBuilder(shown)) return build(ui, pc, parent);
          return PagePlaceholder(ui, pc, parent, shown);
        });
        pages->show(shown);
        ui.setViewPage(pages, shown);
        return 0;
      });
    });
  });
  return col;
}

QWidget* PhoneFrame(UI& ui, const Pal& p, QWidget* parent) {
  // The narrow-window shell's frame: its body comes with the phone layout.
  auto* col = new QWidget(parent);
  col->setObjectName("phone");
  ui.setViewPage(parent, "home");
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(16, 16, 16, 0);
  l->addWidget(StatePill(ui, p, col), 0, Qt::AlignRight);
  l->addWidget(PagePlaceholder(ui, p, col, "home"), 1);
  auto* tabs = new Box(col);
  tabs->look.fill = Fixed(p.sheet);
  tabs->look.border = Fixed(p.hair);
  tabs->setFixedHeight(56);
  auto* tl = tabs->row(0, QMargins(8, 0, 8, 0));
  const std::pair<const char*, const char*> names[] = {{"代理", "Proxy"}, {"活动", "Activity"}, {"提供商", "Provider"}, {"设置", "Settings"}};
  for (auto [zh, en] : names) {
    auto* t = Word(tabs, p, std::string(i18n::T(zh, en)), {12, 600}, Fixed(p.ink2));
    t->setAlign(Qt::AlignCenter);
    tl->addWidget(t, 1);
  }
  l->addWidget(tabs);
  return col;
}

// ---- toasts ----

namespace {

class ToastStack : public QWidget {
 public:
  // moved is told whenever a toast comes, goes, moves or changes its size.
  ToastStack(UI& ui, const Pal& p, QWidget* parent, std::function<void()> moved)
      : QWidget(parent), ui_(ui), p_(p), moved_(std::move(moved)) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_NoSystemBackground);
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 24, 24);
    col_->setSpacing(8);
    col_->addStretch(1);
    kit::Watch(this, [this] {
      const auto& waiting = ui_.toasts.Get();
      if (waiting.empty()) return;
      std::vector<std::string> msgs = waiting;
      kit::Untracked([&] {
        ui_.toasts.Set({});
        for (const auto& m : msgs) show(m);
        return 0;
      });
    });
    setMouseTracking(true);
  }

  void show(const std::string& msg) {
    // The same text replaces the toast on screen and starts its time again.
    for (auto& t : live_) {
      if (t.text == msg && t.box) {
        t.left = 4000;
        return;
      }
    }
    auto* box = new Box(this);
    box->look.fill = Fixed(p_.ink);
    box->look.radius = p_.r(10);
    box->look.sy = 8;
    box->look.blur = 24;
    box->look.shadow = Fixed(theme::Color{0, 0, 0, 0x33});
    auto* bl = box->row(0, QMargins(14, 10, 14, 10));
    auto* t = MakeText(box, p_, msg, {13, 500}, Fixed(p_.paper));
    t->setWrap(3);
    t->setMinimumWidth(std::min(360, t->sizeHint().width()));
    bl->addWidget(t);
    box->setMaximumWidth(420);
    box->setAccessibleName(QS(msg));
    box->setObjectName("toast");
    // A toast can take the keyboard focus (its time stands still meanwhile), and its words are
    // read out as an alert when it shows.
    box->setFocusPolicy(Qt::TabFocus);
    box->installEventFilter(this);
    col_->addWidget(box, 0, Qt::AlignRight);
    // Listed before it shows: showing lays the stack out at once, and the layer's mask is
    // made from the toasts listed.
    live_.push_back({msg, box, 4000});
    box->show();
    moved_();
    QAccessibleEvent alert(box, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    if (!timer_) {
      timer_ = new QTimer(this);
      timer_->setInterval(250);
      connect(timer_, &QTimer::timeout, this, [this] { step(); });
    }
    timer_->start();
  }

  // The toasts' time stands still while the pointer rests on one or one has the focus. The
  // pointer is looked up rather than followed by enter and leave, which a toast that came
  // under a pointer at rest never gets.
  bool held() const {
    QWidget* focus = QApplication::focusWidget();
    QPoint at = QCursor::pos();
    for (const auto& t : live_) {
      if (!t.box) continue;
      if (focus && (focus == t.box || t.box->isAncestorOf(focus))) return true;
      if (t.box->isVisible() && t.box->rect().contains(t.box->mapFromGlobal(at))) return true;
    }
    return false;
  }

  // The toasts showing now, as a region of w.
  QRegion toastsIn(QWidget* w) const {
    QRegion r;
    for (const auto& t : live_)
      if (t.box && t.box->isVisible()) r += QRect(t.box->mapTo(w, QPoint(0, 0)), t.box->size());
    return r;
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide: moved_(); break;
      default: break;
    }
    return QWidget::eventFilter(o, e);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    moved_();
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    moved_();
  }

 private:
  struct Live {
    std::string text;
    QPointer<Box> box;
    int left;
  };
  void step() {
    if (held()) return;
    bool gone = false;
    for (auto& t : live_) {
      t.left -= 250;
      if (t.left <= 0 && t.box) {
        delete t.box.data();
        gone = true;
      }
    }
    std::erase_if(live_, [](const Live& t) { return !t.box; });
    if (live_.empty()) timer_->stop();
    if (gone) moved_();
  }

  UI& ui_;
  Pal p_;
  std::function<void()> moved_;
  QVBoxLayout* col_;
  std::vector<Live> live_;
  QTimer* timer_ = nullptr;
};

// The toast layer covers the window, yet only its toasts take the pointer: with none showing
// it lets every event through, and while some show its mask is their rectangles, so a click
// on a toast is the toast's and one beside it reaches the control under it. (A widget that
// lets the pointer through lets it through its children too, so the toasts can't be the
// only ones to take it.)
class ToastLayer : public QWidget {
 public:
  ToastLayer(UI& ui, const Pal& p, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    stack_ = new ToastStack(ui, p, this, [this] { fit(); });
    l->addWidget(stack_);
  }

 private:
  void fit() {
    if (!stack_) return;  // a toast moved while the stack was being made
    QRegion r = stack_->toastsIn(this);
    setAttribute(Qt::WA_TransparentForMouseEvents, r.isEmpty());
    if (r.isEmpty()) clearMask();
    else setMask(r);
  }
  ToastStack* stack_ = nullptr;
};

}  // namespace

QWidget* Toaster(UI& ui, const Pal& p, QWidget* parent) { return new ToastLayer(ui, p, parent); }

}  // namespace zorel::ui
