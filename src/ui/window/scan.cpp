// Reading a QR code into the add field: the scan button and its menu (the camera, the screen,
// a picture, the clipboard's picture), the background reads, and the camera dialog. Nothing
// here adds a provider: a code read fills the add field, and the person presses Add.
#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QFontMetricsF>

#include <algorithm>

#include "i18n/i18n.h"
#include "qr/qr.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;
using i18n::T;

// ---- the reads ----

void UI::provQRRead(const std::string& text) {
  prov.input.Set(text);
  prov.focus.Set(prov.focus.Peek() + 1);
  toast(std::string(T("已读取二维码，确认后按添加", "QR code read: check it, then Add")));
}

void UI::provQR(std::function<Result<std::string>(const Context&)> reader) {
  if (!app || !reader) return;
  std::weak_ptr<UI> self = weak_from_this();
  call<Result<std::string>>(
      "qr", [reader = std::move(reader)](const Context& ctx) { return reader(ctx); },
      [self](Result<std::string> text) {
        auto u = self.lock();
        if (!u) return;
        if (!text) {
          u->toast(qr::Reworded(text.error().message()));
          return;
        }
        // An empty text: the dialog was cancelled.
        if (!text->empty() && u->hasWindow()) u->provQRRead(*text);
      });
}

void UI::provQRScreen() {
  if (!app || !app->qrScreen) return;
  std::weak_ptr<UI> self = weak_from_this();
  auto scan = app->qrScreen;
  struct Read {
    Result<std::string> text;
    std::vector<app::QRSpots> spots;
  };
  call<Read>(
      "qr",
      [scan](const Context& ctx) {
        std::vector<app::QRSpots> spots;
        auto text = scan(ctx, &spots);
        return Read{std::move(text), std::move(spots)};
      },
      [self](Read r) {
        auto u = self.lock();
        if (!u) return;
        if (u->hasWindow()) {
          for (const app::QRSpots& s : r.spots) u->qrHintShow(s.Display, s.Rects, r.text.has_value());
          if (r.text && !r.text->empty()) u->provQRRead(*r.text);
        }
        if (!r.text) u->toast(qr::Reworded(r.text.error().message()));
      });
}

void UI::setupPaste() {
  std::string text = QGuiApplication::clipboard()->text().trimmed().toStdString();
  if (!text.empty()) {
    prov.input.Set(text);
    prov.focus.Set(prov.focus.Peek() + 1);
    return;
  }
  if (!app || !app->qrClipboard) return;
  auto clip = app->qrClipboard;
  // Nothing on the clipboard at all: nothing to say.
  provQR([clip](const Context&) -> Result<std::string> {
    bool picture = false;
    auto r = clip(&picture);
    if (!picture) return std::string();
    return r;
  });
}

// ---- where the codes were ----

QRHintView::QRHintView(QWidget* parent, const Pal& p, std::vector<app::Frontend::Display> rects, bool ok)
    : QWidget(parent), pal_(p), rects_(std::move(rects)), ok_(ok), font_(MakeFont(p, {13, 600})) {
  setObjectName("qr-hint");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  label_ = QS(std::string(ok ? T("已读取这个二维码", "Read this code") : T("读到了，但不是节点二维码", "Read, but not a code of nodes")));
  setAccessibleName(label_);
}

void QRHintView::setShown(double t) {
  shown_ = std::clamp(t, 0.0, 1.0);
  update();
}

QRectF QRHintView::labelRect(size_t i) const {
  const auto& r = rects_.at(i);
  double w = QFontMetricsF(font_).horizontalAdvance(label_) + 28;
  double top = r.Y - 48;
  if (top < 8) top = r.Y + r.Height + 20;
  return QRectF(r.X - 10, top, w, 30);
}

namespace {
// How far the frame's glow spreads out, in px.
constexpr double kGlowBlur = 18;
}  // namespace

void QRHintView::paintEvent(QPaintEvent*) {
  if (shown_ <= 0) return;
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setOpacity(shown_);
  Color color = ok_ ? pal_.accent : pal_.warn;
  Color text = ok_ ? pal_.onAccent : theme::kWhite;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const auto& r = rects_[i];
    QRectF box(r.X - 10, r.Y - 10, r.Width + 20, r.Height + 20);
    if (rects_.size() == 1) {
      // The display dims around a lone code.
      QPainterPath all;
      all.addRect(QRectF(rect()));
      QPainterPath hole;
      hole.addRoundedRect(box, 12, 12);
      g.fillPath(all.subtracted(hole), QColor(0, 0, 0, 82));
    }
    // The frame shrinks onto the code as it fades in and grows as it fades out.
    double scale = 1.18 - 0.18 * shown_;
    QPointF c = box.center();
    // A soft glow in the colour at 0.55 of its opacity, outside the frame only so that the
    // code stays clear. It is drawn for the unscaled box and scaled with the frame, so the
    // blurred image is made once per code rather than at every step of the motion.
    g.save();
    g.translate(c);
    g.scale(scale, scale);
    g.translate(-c);
    QColor glow = Q(color);
    glow.setAlphaF(0.55 * glow.alphaF());
    {
      QPainterPath outside;
      outside.addRect(box.adjusted(-kGlowBlur * 2, -kGlowBlur * 2, kGlowBlur * 2, kGlowBlur * 2));
      QPainterPath inside;
      inside.addRoundedRect(box, 12, 12);
      g.save();
      g.setClipPath(outside.subtracted(inside));
      kit::PaintShadow(g, box, 12, 0, 0, kGlowBlur, 0, glow);
      g.restore();
    }
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(Q(color), 3));
    g.drawRoundedRect(box, 12, 12);
    g.restore();
    QRectF pill = labelRect(i);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(color));
    g.drawRoundedRect(pill, 15, 15);
    g.setPen(Q(text));
    g.setFont(font_);
    g.drawText(pill, Qt::AlignCenter, label_);
  }
}

void UI::qrHintShow(const app::Frontend::Display& display, const std::vector<app::Frontend::Display>& rects, bool ok) {
  if (!app || !hasWindow()) return;
  Pal p = LookPal(*this, window());
  auto* win = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                                       Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
  win->setObjectName("qr-hint-window");
  win->setWindowTitle(QS(std::string(T("二维码位置", "Where the code is"))));
  win->setAttribute(Qt::WA_TranslucentBackground);
  win->setAttribute(Qt::WA_ShowWithoutActivating);
  win->setAttribute(Qt::WA_TransparentForMouseEvents);
  win->setAttribute(Qt::WA_DeleteOnClose);
  auto* lay = new QVBoxLayout(win);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* view = new QRHintView(win, p, rects, ok);
  lay->addWidget(view);
  QRect bounds(display.X, display.Y, display.Width, display.Height);
  win->setGeometry(bounds);
  win->show();
  win->setGeometry(bounds);
  QPointer<QRHintView> v(view);
  auto fade = [v](double from, double to) {
    if (!v) return;
    kit::Animate(v, from, to, 280, kit::Smooth(), [v](double t) {
      if (v) v->setShown(t);
    });
  };
  QTimer::singleShot(30, win, [fade] { fade(0, 1); });
  QTimer::singleShot(2080, win, [fade, v] { fade(v ? v->shown() : 1, 0); });
  QTimer::singleShot(2400, win, [win] { win->close(); });
}

void UI::provCameraOpen() {
  if (!app || !hasWindow()) return;
  Opening::Ticket t = prov.cam.open();
  prov.camErr.Set("");
  prov.camOpen.Set(true);
  auto open = app->openCamera;
  std::weak_ptr<UI> self = weak_from_this();
  call<Status>(
      "", t,
      [open](const Context& ctx) -> Status {
        if (open) return open(ctx);
        return Fail(Error(std::string(i18n::T("这台电脑上用不了摄像头", "There is no camera support on this computer"))));
      },
      [self](Status st) {
        auto u = self.lock();
        if (!u || !u->prov.camOpen.Peek()) return;
        // No camera handle is handed out on this desktop: an opening that worked still has
        // nothing to show, so only its failure is kept.
        u->prov.camErr.Set(st ? std::string() : std::string(st.error().message()));
      });
}

void UI::provCameraClose() {
  // The opening ends, so what a late opening reports is dropped.
  prov.cam.close();
}

// ---- the button and its menu ----

std::vector<MenuEntry> ProvScanMenu(UI& ui) {
  std::weak_ptr<UI> self = ui.weak_from_this();
  auto with = [self](std::function<void(UI&)> fn) {
    return [self, fn] {
      if (auto u = self.lock()) fn(*u);
    };
  };
  return {
      {"scan-camera", std::string(T("用摄像头扫描", "Scan with the camera")),
       std::string(T("对准手机或纸上的二维码", "Hold up a code on a phone or paper")),
       with([](UI& u) { u.provCameraOpen(); })},
      {"scan-screen", std::string(T("扫描屏幕上的二维码", "Scan the screen")),
       std::string(T("读取所有显示器上露出的二维码，读到的会框出来",
                     "Reads codes in view on every display, and frames the one it read")),
       with([](UI& u) { u.provQRScreen(); })},
      {"", "", "", nullptr, true},
      {"scan-picture", std::string(T("从图片读取…", "From a picture…")), "", with([](UI& u) {
         if (u.app && u.app->qrImageFile) u.provQR(u.app->qrImageFile);
       })},
      {"scan-clipboard", std::string(T("从剪贴板里的图片读取", "From a picture on the clipboard")), "", with([](UI& u) {
         if (!u.app || !u.app->qrClipboard) return;
         auto clip = u.app->qrClipboard;
         u.provQR([clip](const Context&) -> Result<std::string> {
           bool picture = false;
           auto text = clip(&picture);
           if (!text) return Fail(text.error());
           if (!picture) return Fail(Error(std::string(T("剪贴板里没有图片", "There is no picture on the clipboard"))));
           return *text;
         });
       })},
  };
}

Button* ProvScanBtn(UI& ui, const Pal& p, QWidget* parent) {
  auto* b = SelectBtn(parent, p, [] { return std::string(T("扫码", "Scan QR")); }, [] { return false; }, 32);
  b->setObjectName("scan-btn");
  UI* u = &ui;
  Pal pc = p;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, pc, b] {
    auto* menu = new PopMenu(b, pc, ProvScanMenu(*u));
    menu->open();
  });
  return b;
}

// ---- the camera dialog ----

namespace {

// The black preview box: as wide as the column, 292/520 of that high, with the words of an
// opening camera while there is neither a picture nor an error.
class Preview : public QWidget {
 public:
  Preview(QWidget* parent, const Pal& p, UI& ui) : QWidget(parent), radius_(p.r(12)), font_(MakeFont(p, {13, 500})) {
    setObjectName("cam-preview");
    setFixedHeight(ui.dialogW(520) * 292 / 520);
    UI* u = &ui;
    kit::Watch(this, [this, u] {
      opening_ = u->prov.camErr.Get().empty();
      QString words = opening_ ? QS(std::string(T("正在打开摄像头…", "Opening the camera…"))) : QString();
      setProperty("shownText", words);
      // The painted words are also what a screen reader hears; the empty box of a failed
      // opening says nothing (the caption carries the reason).
      SetA11y(this, opening_ ? A11y::Text : A11y::Hidden);
      setAccessibleName(words);
      update();
    });
  }
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    g.drawRoundedRect(QRectF(rect()), radius_, radius_);
    if (!opening_) return;
    g.setFont(font_);
    g.setPen(QColor(255, 255, 255, 179));
    g.drawText(rect(), Qt::AlignCenter, QS(std::string(T("正在打开摄像头…", "Opening the camera…"))));
  }

 private:
  float radius_;
  QFont font_;
  bool opening_ = true;
};

}  // namespace

QWidget* CameraDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "camera", 520, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  col->addWidget(MakeText(card, p, std::string(T("用摄像头扫描二维码", "Scan a QR code with the camera")), {18, 700}, Fixed(p.ink)));
  col->addWidget(new Preview(card, p, ui));
  Pal pc = p;
  auto* caption = MakeText(
      card, p,
      [u] {
        std::string err = u->prov.camErr.Get();
        return err.empty() ? std::string(T("把二维码放进框里，读到后会填入添加栏", "Hold the code in the frame: once read, it goes into the add bar"))
                           : err;
      },
      {12, 400}, [u, pc] { return u->prov.camErr.Get().empty() ? pc.mute : pc.warn; });
  caption->setObjectName("cam-caption");
  caption->setWrap(3);
  col->addWidget(caption);
  col->addSpacing(4);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 28);
  cancel->setObjectName("cam-cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] { u->prov.camOpen.Set(false); });
  row->addWidget(cancel);
  col->addLayout(row);
  ui.escAway(scrim, [u] { u->prov.camOpen.Set(false); });
  // The opening is let go when camOpen turns off (the UI watches it), however the dialog
  // closed; a widget replaced by a higher dialog or a rebuild keeps it.
  return scrim;
}

}  // namespace zorel::ui
