// The scan button of the add field, its menu and the camera dialog: drawn in both appearances
// and languages, and driven through their buttons with a controller stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QPointer>

#include <atomic>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;
// Passed to every wait in this file. The waits poll a condition, such as a visible menu or a
// reader's call count, so a passing case goes on as soon as the condition holds.
constexpr auto kLimit = std::chrono::seconds(30);

// Uses EXPECT, not ASSERT, because a fatal assertion can't return from a function with a result. A
// fixture that fails to open is therefore recorded by name and its empty text still goes on to the
// parser.
app::Snapshot Fixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// The point is in w's own coordinates and is mapped to host before the lookup. That needs host to
// be an ancestor of w and img to be a drawing of host from its top left corner, one pixel to a
// unit.
QColor At(const QImage& img, QWidget* host, QWidget* w, QPoint p) { return img.pixelColor(w->mapTo(host, p)); }

// The pointer leads into one static string that the next call overwrites, so use or copy the
// result before calling again. Name(true, "zh") gives "dark-zh".
const char* Name(bool dark, const std::string& lang) {
  static std::string s;
  s = std::string(dark ? "dark" : "light") + "-" + lang;
  return s.c_str();
}

// The window is drawn for the button checks, but the menu's panel is built directly from its
// entries and drawn alone, so nothing here depends on a click or on a popup opening.
TEST(ScanButton, SetupCardAndMenuInBothAppearancesAndLanguages) {
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(Name(dark, lang));
      bool en = lang == "en";
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      std::shared_ptr<UI> ui = FixtureUI(Fixture("empty.json"), o);
      ui->setup.on.Set(true);
      // A long, wide text fills the field while the button's height and its place in the row are
      // measured.
      ui->prov.input.Set("vmess://香港・九龙湾・高速专线・联通移动电信三网优化・原生解锁流媒体・节点一号");
      std::unique_ptr<QWidget> host;
      QImage img = RenderWindow(ui, o, &host);
      Keep(img, std::string("scan-setup-") + Name(dark, lang));
      auto* btn = host->findChild<QAbstractButton*>("scan-btn");
      ASSERT_NE(btn, nullptr);
      EXPECT_EQ(btn->height(), 32);
      EXPECT_EQ(btn->accessibleName(), en ? "Scan QR" : "扫码");
      EXPECT_TRUE(Shows(btn, en ? "Scan QR" : "扫码"));
      // It sits before the file button, on the card's row of buttons.
      auto* file = host->findChild<QAbstractButton*>("file");
      ASSERT_NE(file, nullptr);
      // Both corners are mapped to the window first, as x() and y() alone are relative to each
      // button's own parent.
      EXPECT_LT(btn->mapTo(host.get(), QPoint()).x(), file->mapTo(host.get(), QPoint()).x());
      EXPECT_EQ(btn->mapTo(host.get(), QPoint()).y(), file->mapTo(host.get(), QPoint()).y());

      // The menu, drawn on the window's palette.
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      QWidget box;
      auto* panel = controls::MenuPanel(&box, p, ProvScanMenu(*ui), 300, nullptr);
      panel->move(10, 10);
      QImage menu = RenderWidget(&box, 320, 300);
      Keep(menu, std::string("scan-menu-") + Name(dark, lang));
      EXPECT_TRUE(ui::testing::CutShort(panel).isEmpty()) << ui::testing::CutShort(panel).join("; ").toStdString();
      std::vector<std::pair<const char*, std::string>> rows = {
          {"scan-camera", en ? "Scan with the camera" : "用摄像头扫描"},
          {"scan-screen", en ? "Scan the screen" : "扫描屏幕上的二维码"},
          {"scan-picture", en ? "From a picture…" : "从图片读取…"},
          {"scan-clipboard", en ? "From a picture on the clipboard" : "从剪贴板里的图片读取"},
      };
      // Starts below zero so that a first row at y 0 still passes the strict comparison. Two rows
      // at the same height would fail it.
      int lastY = -1;
      for (const auto& [key, label] : rows) {
        auto* row = panel->findChild<QAbstractButton*>(key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_TRUE(Shows(row, QString::fromStdString(label))) << key;
        EXPECT_GT(row->y(), lastY) << key;  // in this order
        lastY = row->y();
        // Every text fits: none is cut short.
        for (auto* t : row->findChildren<controls::Text*>()) EXPECT_FALSE(t->elided()) << t->text().toStdString();
      }
      EXPECT_TRUE(Shows(panel, en ? "Reads codes in view on every display, and frames the one it read"
                                  : "读取所有显示器上露出的二维码，读到的会框出来"));
      // The separator parts the scans from the pictures, on the panel's own paper.
      auto* sep = panel->findChild<QWidget*>("menu-separator");
      ASSERT_NE(sep, nullptr);
      EXPECT_GT(sep->y(), panel->findChild<QWidget*>("scan-screen")->y());
      EXPECT_LT(sep->y(), panel->findChild<QWidget*>("scan-picture")->y());
      // Samples the middle of the panel 2 px above the separator. The separator's y is used as a
      // panel coordinate, which holds while it is a direct child of the panel.
      EXPECT_EQ(At(menu, &box, panel, QPoint(panel->width() / 2, sep->y() - 2)), controls::Q(p.sheet));
      // The first lookup needs no null check: the loop over the rows has already asserted that
      // this entry exists.
      auto* sub = panel->findChild<QAbstractButton*>("scan-camera")->findChild<controls::Text*>("entry-sub");
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(sub->color(), p.mute);
    }
  }
  // The loops end on "zh" and the language is shared by the whole process, so it is put back for
  // the tests that run next.
  i18n::Set("en");
}

// A controller stand-in whose readers answer what a case says.
struct Readers {
  // Atomic so that a reader may run on another thread than the one polling the count. The fields
  // below are plain, so set them before a reader can be called.
  std::atomic<int> calls{0};
  // An empty string is a success without text, distinct from a failure: the picture entry stays
  // silent on it, and the clipboard entry, with picture false, says that there is no picture.
  Result<std::string> answer = std::string();
  bool picture = false;
  std::vector<app::QRSpots> spots;
  // The lambdas hold a bare pointer to this object, so it must outlive every call made through the
  // actions. The tests declare it before the UI, which means it is destroyed after the UI.
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    auto read = [this](const Context&) -> Result<std::string> {
      // Counted on entry, before the answer is returned. A count of 1 shows that the reader was
      // reached, not that the window has handled its answer, so the tests wait again for the
      // outcome.
      ++calls;
      return answer;
    };
    a->qrScreen = [this](const Context&, std::vector<app::QRSpots>* out) -> Result<std::string> {
      ++calls;
      *out = spots;
      return answer;
    };
    a->qrImageFile = read;
    a->qrClipboard = [this](bool* pic) -> Result<std::string> {
      ++calls;
      *pic = picture;
      return answer;
    };
    a->openCamera = [this](const Context&) -> Status {
      ++calls;
      return Fail(Error("camera: not supported on this platform"));
    };
    return a;
  }
};

// The toasts the window shows now.
std::vector<std::string> ToastsOn(QWidget* host) {
  std::vector<std::string> out;
  // Toasts are matched by object name, and the accessible name serves as their text. A toast
  // counts for as long as its widget exists under the host.
  for (QWidget* t : host->findChildren<QWidget*>("toast")) out.push_back(t->accessibleName().toStdString());
  return out;
}

// Opens the scan menu by its button and clicks an entry.
void Pick(QWidget* host, const char* key) {
  // A fatal assertion here returns from this helper only. The calling test goes on and then meets
  // its own wait or check.
  auto* btn = host->findChild<QAbstractButton*>("scan-btn");
  ASSERT_NE(btn, nullptr);
  btn->click();
  QWidget* menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // Looked up afresh on each poll, because the menu may not exist yet when the click returns.
    menu = btn->findChild<QWidget*>("pop-menu");
    return menu && menu->isVisible();
  }, kLimit));
  auto* entry = menu->findChild<QAbstractButton*>(key);
  ASSERT_NE(entry, nullptr) << key;
  // Choosing an entry may delete the menu. The guarded pointer turns null then, where a plain one
  // would dangle, so the wait below accepts both a deleted and a hidden menu.
  QPointer<QWidget> open(menu);
  entry->click();
  EXPECT_TRUE(WaitUntil([&] { return !open || !open->isVisible(); }, kLimit));  // closed by the choice
}

TEST(ScanButton, EntriesFillTheAddFieldOrSayWhy) {
  i18n::Set("en");
  const std::string link = "ss://YWVzLTEyOC1nY206cGFzcw@127.0.0.1:8388#Office";
  struct Case {
    const char* key;
    Result<std::string> answer;
    bool picture;
    std::string input, toast;
  } cases[] = {
      {"scan-clipboard", link, true, link, "QR code read: check it, then Add"},
      {"scan-clipboard", std::string(), false, "", "There is no picture on the clipboard"},
      {"scan-clipboard", Fail(Error("No QR code in the picture on the clipboard")), true, "",
       "No QR code in the picture on the clipboard"},
      {"scan-picture", link, true, link, "QR code read: check it, then Add"},
      {"scan-picture", std::string(), false, "", ""},  // the dialog was cancelled: nothing at all
      {"scan-picture", Fail(Error("No QR code in this picture")), true, "", "No QR code in this picture"},
      {"scan-screen", link, true, link, "QR code read: check it, then Add"},
      {"scan-screen", Fail(Error("The QR code holds no subscription or node link")), true, "",
       "The QR code holds no subscription or node link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " → " + (c.toast.empty() ? "silence" : c.toast));
    // New for each case, together with the UI and the window, so the count starts at 0 and no
    // toast or field text carries over.
    Readers r;
    r.answer = c.answer;
    r.picture = c.picture;
    // One 800 by 600 display at the origin with one 160 px code at (300, 120). It is set for every
    // case, but only the screen reader hands it out.
    r.spots = {{{0, 0, 800, 600}, {{300, 120, 160, 160}}}};
    RenderOptions o;
    std::shared_ptr<UI> ui = FixtureUI(Fixture("empty.json"), o);
    ui->app = r.actions();
    ui->setup.on.Set(true);
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    ui->setWindow(host.get());
    // Hints are top-level windows, not children of the host, so one can outlast its case and be
    // mistaken below for the new one.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "qr-hint-window") w->close();  // an earlier case's hint
    Pick(host.get(), c.key);
    ASSERT_TRUE(WaitUntil([&] { return r.calls.load() == 1; }, kLimit));
    if (!c.toast.empty()) {
      ASSERT_TRUE(WaitUntil([&] { return !ToastsOn(host.get()).empty(); }, kLimit));
      // Comparing the whole list also fails on a second toast, not just on a wrong text.
      EXPECT_EQ(ToastsOn(host.get()), std::vector<std::string>{c.toast});
    } else {
      // Silence gives no event to wait for, so pending work is let through before checking that
      // nothing came up.
      Settle();
      EXPECT_TRUE(ToastsOn(host.get()).empty());
    }
    EXPECT_EQ(ui->prov.input.Peek(), c.input);
    if (std::string(c.key) == "scan-screen") {
      // The code is framed on its display: read, or read but not a provider's code.
      QRHintView* hint = nullptr;
      ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName() == "qr-hint-window" && w->isVisible()) hint = w->findChild<QRHintView*>();
        return hint != nullptr;
      }, kLimit));
      QWidget* win = hint->window();
      EXPECT_EQ(win->geometry(), QRect(0, 0, 800, 600));
      EXPECT_EQ(win->windowTitle(), "Where the code is");
      // The hint covers the whole display, so it must let the pointer through to the windows
      // beneath it.
      EXPECT_TRUE(win->windowFlags() & Qt::WindowTransparentForInput);
      // An empty expected input marks the case whose code was read but refused: the frame is still
      // drawn, with the other wording.
      EXPECT_EQ(hint->accessibleName(), c.input.empty() ? "Read, but not a code of nodes" : "Read this code");
    }
    // The host is declared after the UI and so destroyed first; the UI must not keep a pointer to
    // it.
    ui->setWindow(nullptr);
  }
  // Each hint goes by itself.
  EXPECT_TRUE(WaitUntil([] {
    // Nothing closes the last case's hint, so this passes only once it has hidden or closed by
    // itself.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "qr-hint-window" && w->isVisible()) return false;
    return true;
  }, kLimit));
}

TEST(ScanButton, HintFramesTheCodesAndDimsAroundALoneOne) {
  for (bool dark : {false, true}) {
    i18n::Set("en");
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    struct Case {
      const char* name;
      std::vector<app::Frontend::Display> rects;
      bool ok;
    } cases[] = {
        {"one-near-top", {{300, 30, 200, 200}}, true},
        {"two-not-nodes", {{80, 200, 160, 160}, {500, 260, 120, 120}}, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      QWidget screen;
      screen.setAutoFillBackground(true);
      // A flat, known ground means that any other colour in the drawing was painted by the hint.
      screen.setPalette(QPalette(QColor("#8a9bb0")));
      auto* view = new QRHintView(&screen, p, c.rects, c.ok);
      view->setGeometry(0, 0, 800, 600);
      // The frame and label colours are compared exactly below, so the hint has to be at full
      // strength, not part way through a fade.
      view->setShown(1);
      QImage img = RenderWidget(&screen, 800, 600);
      Keep(img, std::string("scan-hint-") + c.name + (dark ? "-dark" : "-light"));
      QColor ground("#8a9bb0");
      QColor color = controls::Q(c.ok ? p.accent : p.warn);
      for (size_t i = 0; i < c.rects.size(); ++i) {
        const auto& r = c.rects[i];
        // The frame runs 10 px outside the code, in the colour; the code itself stays clear.
        EXPECT_EQ(img.pixelColor(r.X - 10, r.Y + r.Height / 2), color);
        // For the lone code at (300, 30), 200 px square, the frame is sampled at (290, 130) and
        // the centre at (400, 130). The centre must equal the bare ground even though the rest of
        // the display is dimmed.
        EXPECT_EQ(img.pixelColor(r.X + r.Width / 2, r.Y + r.Height / 2), ground);
        // Outside the frame a soft glow in the colour fades out over some px: nearer the frame
        // it stands further from the ground, and it still shows a dozen px out.
        auto off = [&](int x) {
          QColor at = img.pixelColor(x, r.Y + r.Height / 2);
          // A lone code dims its surroundings, so the glow is measured against a pixel near the
          // left edge of the same row. With two codes nothing is dimmed and the ground itself is
          // the base.
          QColor base = c.rects.size() == 1 ? img.pixelColor(5, r.Y + r.Height / 2) : ground;
          return std::abs(at.red() - base.red()) + std::abs(at.green() - base.green()) + std::abs(at.blue() - base.blue());
        };
        // The three samples lie 14, 18 and 22 px outside the code, which is 4, 8 and 12 px beyond
        // the frame's sampled line.
        EXPECT_GT(off(r.X - 14), off(r.X - 18));
        EXPECT_GT(off(r.X - 18), off(r.X - 22));
        EXPECT_GT(off(r.X - 22), 4);
        // The label sits above the frame, or below it when there is no room above.
        QRectF label = view->labelRect(i);
        // At Y 30 the place above would be -18, less than 8, so the label goes below at 30 + 200 +
        // 20 = 250. At Y 200 it fits above, at 152.
        EXPECT_EQ(label.top(), r.Y - 48 < 8 ? r.Y + r.Height + 20 : r.Y - 48);
        // Taken 4 px in from the label's left edge, to hit its fill and not its words.
        EXPECT_EQ(img.pixelColor(label.left() + 4, label.center().y()), color);
      }
      // Only a lone code darkens the rest of the display.
      QColor corner = img.pixelColor(5, 595);
      if (c.rects.size() == 1) EXPECT_LT(corner.lightness(), ground.lightness());
      else EXPECT_EQ(corner, ground);
    }
  }
}

TEST(ScanButton, CameraDialogSaysWhyTheCameraCantOpenAndCancelCloses) {
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(Name(dark, lang));
      bool en = lang == "en";
      Readers r;
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      std::shared_ptr<UI> ui = FixtureUI(Fixture("empty.json"), o);
      ui->app = r.actions();
      ui->setup.on.Set(true);
      std::unique_ptr<QWidget> host;
      RenderWindow(ui, o, &host);
      ui->setWindow(host.get());
      // Opening: the black box with its words, the guidance under it.
      ui->prov.camOpen.Set(true);
      // Opened directly, not through the menu, and drawn with no wait in between: once the failure
      // arrives, the opening words are replaced.
      ui->prov.cam.open();
      QImage img = RenderWidget(host.get(), o.width, o.height);
      Keep(img, std::string("scan-camera-opening-") + Name(dark, lang));
      QWidget* dialog = host->findChild<QWidget*>("camera");
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(Shows(dialog, en ? "Opening the camera…" : "正在打开摄像头…"));
      // A screen reader hears the opening too, not only the painted words.
      auto* preview = dialog->findChild<QWidget*>("cam-preview");
      ASSERT_NE(preview, nullptr);
      EXPECT_EQ(preview->accessibleName(), en ? "Opening the camera…" : "正在打开摄像头…");
      EXPECT_EQ(controls::A11yOf(preview), controls::A11y::Text);
      EXPECT_TRUE(Shows(dialog, en ? "Hold the code in the frame: once read, it goes into the add bar"
                                   : "把二维码放进框里，读到后会填入添加栏"));
      ui->prov.camOpen.Set(false);
      Settle();
      // Clearing the flag removes the dialog's widget altogether, so the pointers found above are
      // stale and the dialog is looked up again after the next opening.
      EXPECT_EQ(host->findChild<QWidget*>("camera"), nullptr);

      // Through the menu: the opening fails as it does on this desktop.
      r.calls = 0;
      Pick(host.get(), "scan-camera");
      // Waits for the error itself, not for the call count, since the dialog can only show the
      // reason once it has been stored.
      ASSERT_TRUE(WaitUntil([&] { return !ui->prov.camErr.Peek().empty(); }, kLimit));
      img = RenderWidget(host.get(), o.width, o.height);
      Keep(img, std::string("scan-camera-failed-") + Name(dark, lang));
      dialog = host->findChild<QWidget*>("camera");
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(ui::testing::CutShort(dialog).isEmpty()) << ui::testing::CutShort(dialog).join("; ").toStdString();
      EXPECT_FALSE(Shows(dialog, en ? "Opening the camera…" : "正在打开摄像头…"));
      // The opening words are no longer painted, so the preview must stop announcing them; the
      // caption carries the reason instead.
      EXPECT_EQ(dialog->findChild<QWidget*>("cam-preview")->accessibleName(), "");
      auto* caption = dialog->findChild<controls::Text*>("cam-caption");
      ASSERT_NE(caption, nullptr);
      // The controller's message is shown as it came, the same in both languages.
      EXPECT_EQ(caption->text(), "camera: not supported on this platform");
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      EXPECT_EQ(caption->color(), p.warn);
      auto* cancel = dialog->findChild<QAbstractButton*>("cam-cancel");
      ASSERT_NE(cancel, nullptr);
      cancel->click();
      Settle();
      // Cancel must clear the same flag that the test cleared by hand above, and the dialog must
      // go with it.
      EXPECT_FALSE(ui->prov.camOpen.Peek());
      EXPECT_EQ(host->findChild<QWidget*>("camera"), nullptr);
      ui->setWindow(nullptr);
    }
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
