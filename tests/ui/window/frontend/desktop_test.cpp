// The desktop side of the controller's asks: file dialogs, displays and the clipboard's picture,
// called from the GUI loop and from background threads alike, with the dialogs answered through
// the dialogs themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QAbstractButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/qr_import.h"
#include "i18n/i18n.h"
#include "qr/qr.h"
#include "testing/testing.h"
#include "ui/window/frontend/actions.h"
#include "ui/window/frontend/desktop.h"
#include "ui/window/helpers.h"
#include "ui/support/render.h"
#include "ui/window/view.h"
#include "ui/base/controls/menu.h"

namespace zorel::ui {
namespace {

using ui::testing::WaitUntil;
constexpr auto kLimit = std::chrono::seconds(30);

// Answers the next file dialog that shows: how() gets it once it is visible.
void AnswerDialog(std::function<void(QFileDialog*)> how) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, how] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d || !d->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      how(d);
      return;
    }
  });
  timer->start();
}

void Choose(QFileDialog* d, const std::string& path) {
  // Typed into the name field, as a person does (the field outlasts the folder view's loading).
  auto* name = d->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path));
  static_cast<QDialog*>(d)->accept();  // the file dialog's own accept, as its Open button does
}

// Runs call on the GUI loop or on a thread of its own, keeping the GUI loop turning meanwhile.
template <class R>
R Call(bool onGui, std::function<R()> call) {
  if (onGui) return call();
  std::optional<R> out;
  std::atomic<bool> done{false};
  std::thread t([&] {
    out = call();
    done = true;
  });
  bool ok = WaitUntil([&] { return done.load(); }, kLimit);
  t.join();
  EXPECT_TRUE(ok);
  return *out;
}

std::string Png(const std::string& text, int scale) {
  auto pic = qr::Encode(text);
  EXPECT_TRUE(pic) << pic.error().message();
  auto png = qr::EncodePNG(*pic, scale);
  EXPECT_TRUE(png);
  return *png;
}

TEST(DesktopFrontend, FileDialogsAnswerOnTheGuiLoopAndFromBackgroundThreads) {
  i18n::Set("en");
  zorel::testing::TempDir tmp;
  std::string picture = tmp / "code.png";
  zorel::testing::WriteFile(picture, Png("hello", 2));
  std::string saveTo = tmp / "saved QR code.png";
  DesktopFrontend fe;
  struct Case {
    const char* name;
    std::function<Result<std::string>()> call;
    std::function<void(QFileDialog*)> answer;
    std::string want;
  } cases[] = {
      {"picture chosen", [&] { return fe.openPicture("Read a QR code", "Pictures", {"png", "jpg"}); },
       [&](QFileDialog* d) {
         EXPECT_EQ(d->windowTitle(), "Read a QR code");
         EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
         EXPECT_TRUE(d->nameFilters().join(";").contains("*.png")) << d->nameFilters().join(";").toStdString();
         Choose(d, picture);
       },
       picture},
      {"file dialog cancelled", [&] { return fe.openFile("Add Provider", "Config", {"yaml"}); },
       [](QFileDialog* d) { d->reject(); }, ""},
      {"dialog closed", [&] { return fe.openFile("Add Provider", "Config", {"yaml"}); },
       [](QFileDialog* d) { d->close(); }, ""},
      {"saved", [&] { return fe.saveFileAs("Save QR code", "a-b QR code.png"); },
       [&](QFileDialog* d) {
         EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
         EXPECT_TRUE(d->selectedFiles().join(";").endsWith("a-b QR code.png")) << d->selectedFiles().join(";").toStdString();
         Choose(d, saveTo);
       },
       saveTo},
  };
  for (bool onGui : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (onGui ? " on the GUI loop" : " from a thread"));
      AnswerDialog(c.answer);
      Result<std::string> got = Call<Result<std::string>>(onGui, c.call);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
      EXPECT_TRUE(WaitUntil([] { return !QApplication::activeModalWidget(); }, kLimit));
    }
  }
}

TEST(DesktopFrontend, DisplaysAreTheScreensFromAnyThread) {
  DesktopFrontend fe;
  std::vector<app::Frontend::Display> want;
  for (QScreen* s : QGuiApplication::screens())
    want.push_back({s->geometry().x(), s->geometry().y(), s->geometry().width(), s->geometry().height()});
  ASSERT_FALSE(want.empty());
  using List = std::vector<app::Frontend::Display>;
  EXPECT_EQ(Call<List>(true, [&] { return fe.displays(); }), want);
  EXPECT_EQ(Call<List>(false, [&] { return fe.displays(); }), want);
}

TEST(DesktopFrontend, ClipboardPictureRoundTrips) {
  DesktopFrontend fe;
  std::string link = "ss://YWVzLTEyOC1nY206cGFzcw@127.0.0.1:8388#Office";
  std::string png = Png(link, 4);
  QClipboard* cb = QGuiApplication::clipboard();
  struct Case {
    const char* name;
    std::function<void()> put;
    bool picture;
    bool sameBytes;
  } cases[] = {
      {"encoded PNG offered", [&] {
         auto* md = new QMimeData;
         md->setData("image/png", QByteArray(png.data(), static_cast<qsizetype>(png.size())));
         cb->setMimeData(md);
       }, true, true},
      {"a picture of this program", [&] { cb->setImage(QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())))); },
       true, false},
      {"text only", [&] { cb->setText("https://example.test/sub"); }, false, false},
      {"empty", [&] { cb->clear(); }, false, false},
  };
  for (bool onGui : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (onGui ? " on the GUI loop" : " from a thread"));
      c.put();
      std::string got = Call<std::string>(onGui, [&] { return fe.clipboardPNG(); });
      if (!c.picture) {
        EXPECT_TRUE(got.empty());
        continue;
      }
      if (c.sameBytes) {
        EXPECT_EQ(got, png);
      }
      auto texts = qr::DecodeBytes(got);
      ASSERT_TRUE(texts) << texts.error().message();
      EXPECT_EQ(*texts, std::vector<std::string>{link});
    }
  }
}

TEST(DesktopFrontend, DialogFilterKeepsOnlyExtensionCharacters) {
  EXPECT_EQ(DialogFilter("Pictures", {"png", "JPG"}), "Pictures (*.png *.PNG *.jpg *.JPG)");
  EXPECT_EQ(DialogFilter("Odd (name);", {"y aml", "*.x", ""}), "Odd name (*.yaml *.YAML *.x *.X)");
  EXPECT_EQ(DialogFilter("Any", {}), "Any (*)");
}

// A controller with the desktop's frontend, running the stand-in core on loopback.
struct Controller {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::shared_ptr<DesktopFrontend> fe = std::make_shared<DesktopFrontend>();
  std::unique_ptr<app::App> app;
  Controller() {
    i18n::Set("en");
    zorel::testing::WriteFile(tmp / "data/settings.json",
                              R"({"language":"en","mixedPort":)" + std::to_string(zorel::testing::FreePort()) +
                                  R"(,"testUrl":"http://127.0.0.1:9/","devNetOff":true})");
    auto a = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .frontend = fe});
    EXPECT_TRUE(a) << a.error().message();
    if (a) app = std::move(*a);
  }
  ~Controller() {
    if (app) app->shutdown();
  }
};

// A frontend of the desktop under a real controller: the picture the person picks in the
// dialog is read for its codes on a background thread, and its text adds a provider.
TEST(DesktopFrontend, PictureChosenInTheDialogAddsItsProvider) {
  Controller c;
  ASSERT_TRUE(c.app);
  app::App* app = c.app.get();
  std::string link = "ss://YWVzLTEyOC1nY206cGFzcw@127.0.0.1:8388#Office";
  std::string picture = c.tmp / "code.png";
  zorel::testing::WriteFile(picture, Png(link, 3));
  auto actions = ActionsOf(app, [] {}, [] {});

  AnswerDialog([&](QFileDialog* d) {
    EXPECT_TRUE(d->nameFilters().join(";").contains("*.heic"));
    Choose(d, picture);
  });
  auto text = Call<Result<std::string>>(false, [&] { return app::qrImageFile(*app, Context::Background()); });
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, link);
  auto added = Call<Result<app::ProviderView>>(false, [&] { return actions->addProvider(Context::Background(), *text); });
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->Kind, "link");  // the add answers with the provider it made
  auto list = app->providers().List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Kind, "link");

  // A picture without a code says so and adds nothing.
  std::string blank = c.tmp / "blank.png";
  QImage white(64, 64, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(QString::fromStdString(blank)));
  AnswerDialog([&](QFileDialog* d) { Choose(d, blank); });
  auto none = Call<Result<std::string>>(false, [&] { return app::qrImageFile(*app, Context::Background()); });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "No QR code in this picture");
}

// The same through the window: the scan menu's "From a picture…" fills the setup's field, and
// its Add adds the provider.
TEST(DesktopFrontend, ScanMenuPictureFillsTheSetupFieldAndAddAddsIt) {
  Controller c;
  ASSERT_TRUE(c.app);
  app::App* app = c.app.get();
  std::string link = "trojan://secret@127.0.0.1:8443#Home";
  std::string picture = c.tmp / "shot.png";
  // The code pasted into a larger picture, as in a screenshot.
  QImage shot(900, 600, QImage::Format_RGB32);
  shot.fill(QColor("#3b4252"));
  std::string png = Png(link, 5);
  QImage code = QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())));
  {
    QPainter g(&shot);
    g.drawImage(QPoint(520, 180), code);
  }
  ASSERT_TRUE(shot.save(QString::fromStdString(picture)));
  auto ui = UI::newUI(ActionsOf(app, [] {}, [] {}));
  ui->setSnapshot(app->snapshot());
  ui->setup.on.Set(true);
  auto host = std::make_unique<QWidget>();
  host->resize(1060, 760);
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  BuildRoot(*ui, host.get());
  host->show();
  ui->setWindow(host.get());
  ui::testing::Settle();

  auto* btn = host->findChild<QAbstractButton*>("scan-btn");
  ASSERT_NE(btn, nullptr);
  btn->click();
  QWidget* menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (menu = btn->findChild<QWidget*>("pop-menu")) && menu->isVisible(); }, kLimit));
  AnswerDialog([&](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Read a QR code from a picture");
    Choose(d, picture);
  });
  menu->findChild<QAbstractButton*>("scan-picture")->click();
  ASSERT_TRUE(WaitUntil([&] { return ui->prov.input.Peek() == link; }, kLimit));
  QWidget* toast = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (toast = host->findChild<QWidget*>("toast")) != nullptr; }, kLimit));
  EXPECT_EQ(toast->accessibleName(), "QR code read: check it, then Add");
  EXPECT_TRUE(app->providers().List().empty());  // reading adds nothing by itself

  auto* add = host->findChild<QAbstractButton*>("add-btn");
  ASSERT_NE(add, nullptr);
  add->click();
  // Added, and the add has finished (its busy key let go) before the controller goes.
  ASSERT_TRUE(WaitUntil([&] { return app->providers().List().size() == 1; }, kLimit));
  auto busy = [&] {
    for (const auto& k : app->snapshot().Pending)
      if (k == "add") return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return !busy(); }, kLimit));
  EXPECT_EQ(app->providers().List()[0].Kind, "link");
  ui->setWindow(nullptr);
  host.reset();
}

// Node lists dropped on the window are added under their file's name, trimmed; a file whose
// name is only its extension is refused with a toast and leaves no provider behind.
TEST(DesktopFrontend, DroppedNodeListsAreNamedAfterTheirFileTrimmedAndNeverBlank) {
  Controller c;
  ASSERT_TRUE(c.app);
  app::App* app = c.app.get();
  auto list = [](int port) {
    return "proxies:\n  - {name: n" + std::to_string(port) + ", type: socks5, server: 127.0.0.1, port: " +
           std::to_string(port) + "}\n";
  };
  std::string blank = c.tmp / ".yaml", spaced = c.tmp / " name .yaml", caps = c.tmp / "Nodes.YAML";
  zorel::testing::WriteFile(blank, list(3));
  zorel::testing::WriteFile(spaced, list(4));
  zorel::testing::WriteFile(caps, list(5));
  auto ui = UI::newUI(ActionsOf(app, [] {}, [] {}));
  ui->setSnapshot(app->snapshot());
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  ui->setWindow(host.get());

  dropFiles(*ui, {blank, spaced, caps});
  ASSERT_TRUE(WaitUntil([&] { return app->providers().List().size() >= 2 && !ui->pending("add"); }, kLimit));
  EXPECT_TRUE(WaitUntil([&] { return !ui->toasts.Peek().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(ui->toasts.Peek(), (std::vector<std::string>{"The name can't be empty"}));
  std::vector<std::string> names;
  for (const auto& p : app->providers().List()) names.push_back(p.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Nodes", "name"}));
  ui->setWindow(nullptr);
  host.reset();
}

}  // namespace
}  // namespace zorel::ui
