/*
 * Gets a provider's share text from the app and either puts it straight on the clipboard or shows
 * it in a dialog with its QR code. For the dialog, ShareOpen stores the text, the code and any
 * error in ui.prov and then raises shareOpen; ShareDialog copies those fields once when it is
 * built. After that only the provider's name and kind follow new snapshots. Getting the text and
 * encoding it can fail separately, so the dialog has to cope with text that has no code.
 */
#include "ui/desktop/providers/share.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "i18n/i18n.h"
#include "qr/qr.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/model.h"
#include "ui/window/view.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {


// The code in a white rounded square, every module a sharp square.
class Code : public QWidget {
 public:
  Code(QWidget* parent, const qr::Picture& pic) : QWidget(parent) {
    img_ = QImage(pic.Width, pic.Height, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: a picture 33
    // wide has 36-byte rows, and one block copy would skew it. Pix is read as one byte per pixel,
    // row after row, so it must hold at least Width × Height bytes.
    for (int y = 0; y < pic.Height; ++y)
      for (int x = 0; x < pic.Width; ++x) img_.scanLine(y)[x] = pic.Pix[static_cast<size_t>(y * pic.Width + x)];
    setFixedSize(264, 264);
    SetA11y(this, A11y::Text);
    setAccessibleName(QS(std::string(T("二维码", "QR code"))));
    setObjectName("share-code");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    g.fillPath(clip, Qt::white);
    // Smoothing would blend neighbouring modules into grey edges when the picture is scaled to the
    // widget's size.
    g.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The code (its quiet zone included) fills the white square, every module a sharp block.
    int sz = std::min(width(), height());
    // At the fixed 264 × 264 both offsets are 0; the centring matters only if the widget stops
    // being square.
    g.drawImage(QRect((width() - sz) / 2, (height() - sz) / 2, sz, sz), img_);
  }

 private:
  QImage img_;
};

}  // namespace

std::string provCopyWord(const std::string& kind) {
  return kind == "link" ? std::string(T("复制节点链接", "Copy links")) : std::string(T("复制订阅链接", "Copy link"));
}

std::string provCopyWhat(const std::string& kind) {
  return kind == "link" ? std::string(T("节点链接", "the node links")) : std::string(T("订阅链接", "the subscription link"));
}

Result<std::string> provShareText(UI& ui, const std::string& id) {
  // A missing app or handler becomes an ordinary error, so provCopy and ShareOpen each have a
  // single failure path to handle.
  if (!ui.app || !ui.app->shareText) return Fail(Error(std::string(T("无法分享", "Cannot share"))));
  return ui.app->shareText(id);
}

void provCopy(UI& ui, const app::ProviderView& pv) {
  auto text = provShareText(ui, pv.ID);
  // On failure this returns before the clipboard is touched, so what the user had copied earlier
  // stays there.
  if (!text) {
    ui.toast(std::string(text.error().message()));
    return;
  }
  QGuiApplication::clipboard()->setText(QS(*text));
  ui.toast(std::string(T("已复制", "Copied ")) + provCopyWhat(pv.Kind));
}

void ShareOpen(UI& ui, const std::string& id) {
  ProvidersUI& pr = ui.prov;
  pr.shareID = id;
  // These must be emptied first, since no path below writes all of them: a failed fetch sets only
  // the error, and a success leaves the error alone. Without this, the previous provider's code
  // could show under the new one's name.
  pr.shareErr.clear();
  pr.shareText.clear();
  pr.shareCode.reset();
  auto text = provShareText(ui, id);
  if (!text) {
    pr.shareErr = std::string(text.error().message());
  } else {
    pr.shareText = *text;
    // If encoding fails, shareText stays set: the dialog then shows the error along with the text
    // and its copy button, but no code and no save button.
    auto code = qr::Encode(pr.shareText);
    if (!code)
      pr.shareErr = std::string(code.error().message());
    else
      pr.shareCode = std::move(*code);
  }
  // Last on every path: the dialog is built from complete fields.
  pr.shareOpen.Set(true);
}

QWidget* ShareDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // Copies, so that the dialog and its buttons keep working on what is shown even if a later
  // ShareOpen rewrites the fields in ui.prov.
  struct {
    std::string text, err;
    std::optional<qr::Picture> code;
  } sh{ui.prov.shareText, ui.prov.shareErr, ui.prov.shareCode};
  // The provider as the latest snapshot lists it. The dialog stays open when the provider is
  // deleted meanwhile: its name and kind word then go empty (the copy label reads as for a
  // subscription), while the text and code made at opening stay.
  auto view = [u, id = ui.prov.shareID] { return provByID(u->snap.Get()->Providers, id); };
  // This read only supplies the first texts; the Watch below calls view itself and keeps them
  // current.
  app::ProviderView pv = kit::Untracked(view);
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "share", 340, &scrim);
  col->setSpacing(12);
  col->setAlignment(Qt::AlignHCenter);
  auto* card = col->parentWidget();
  auto* name = MakeText(card, p, pv.Name, {16, 700}, Fixed(p.ink));
  name->setObjectName("share-name");
  name->setAlign(Qt::AlignCenter);
  CellClip(name, pv.Name);
  col->addWidget(name);
  auto* kind = MakeText(card, p, provKindWord(pv.Kind), {11.5, 400}, Fixed(p.mute));
  kind->setObjectName("share-kind");
  kind->setAlign(Qt::AlignCenter);
  col->addWidget(kind);
  kit::Watch(card, [card, name, kind, view] {
    app::ProviderView now = view();
    name->setText(now.Name);
    CellClipText(name, now.Name);
    kind->setText(provKindWord(now.Kind));
    // Emptied, the two lines say nothing to a screen reader, and the dialog, named by its
    // heading while there is one, is then named by what it does.
    SetA11y(name, now.Name.empty() ? A11y::Hidden : A11y::Auto);
    SetA11y(kind, now.Kind.empty() ? A11y::Hidden : A11y::Auto);
    card->setAccessibleName(now.Name.empty() ? QS(std::string(T("分享", "Share"))) : QString());
  });
  // The code, error and text blocks are independent. Full success shows code and text, a failed
  // encoding shows error and text, and a failed fetch shows the error alone. A code without text
  // doesn't arise, as ShareOpen encodes only text it has stored.
  if (sh.code) {
    col->addWidget(new Code(card, *sh.code), 0, Qt::AlignHCenter);
    auto* hint = MakeText(card, p, std::string(T("用 Zorel、Clash Meta、Shadowrocket 等扫码添加", "Scan it with Zorel, Clash Meta, Shadowrocket, …")),
                          {11.5, 400}, Fixed(p.mute));
    hint->setAlign(Qt::AlignCenter);
    hint->setWrap(2);
    col->addWidget(hint);
  }
  if (!sh.err.empty()) {
    auto* err = MakeText(card, p, qr::Reworded(sh.err), {12, 500}, Fixed(p.warn));
    err->setObjectName("share-error");
    err->setAlign(Qt::AlignCenter);
    err->setWrap(3);
    col->addWidget(err);
  }
  if (!sh.text.empty()) {
    // Selectable, and plain: a link is never read as markup.
    auto* t = new QPlainTextEdit(card);
    t->setObjectName("share-text");
    t->setReadOnly(true);
    t->setPlainText(QS(sh.text));
    t->setFrameShape(QFrame::NoFrame);
    t->setFont(QFont(QStringList{"SF Mono", "Menlo", "monospace"}, 9));
    // Has to come after setReadOnly, which resets the interaction flags to its own choice; the
    // keyboard flag lets the text be selected without a mouse.
    t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFontMetrics fm(t->font());
    // Three lines of the font set above plus 10 px, so a line spacing of 15 gives 55. Longer text
    // scrolls inside the box instead of stretching the dialog.
    t->setFixedHeight(fm.lineSpacing() * 3 + 10);
    t->setAccessibleName(QS(sh.text));
    QPalette pal = t->palette();
    pal.setColor(QPalette::Base, Q(p.hair2));
    pal.setColor(QPalette::Text, Q(p.ink2));
    t->setPalette(pal);
    col->addWidget(t);
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  if (!sh.text.empty()) {
    auto word = [view] { return provCopyWord(view().Kind); };
    auto* copy = new Button(card);
    copy->setText(QString());
    ColorFn label = CtlFrame(copy, p, 0, 32);
    copy->layout()->addWidget(CtlWord(copy, p, word, label, 500));
    // The button's own text is empty, as its label is a child widget, so it needs an explicit
    // name, set again when the provider's kind changes the wording.
    kit::Watch(copy, [copy, word] { copy->setAccessibleName(QS(word())); });
    copy->setObjectName("share-copy");
    // Captures the text shown rather than asking the app again, so the copy matches the dialog and
    // still works once the provider is gone.
    QObject::connect(copy, &QAbstractButton::clicked, copy, [u, text = sh.text, view] {
      QGuiApplication::clipboard()->setText(QS(text));
      u->toast(std::string(T("已复制", "Copied ")) + provCopyWhat(kit::Untracked(view).Kind));
    });
    row->addWidget(copy);
  }
  if (sh.code) {
    auto* save = MakeButton(card, p, std::string(T("存储图片…", "Save image…")), 0, 32);
    save->setObjectName("share-save");
    QObject::connect(save, &QAbstractButton::clicked, save, [u, code = *sh.code, view] {
      if (!u->app || !u->app->saveQR) return;
      // The handler, the name and the code are all copied into the action, so it depends on
      // neither u->app nor this dialog when it runs. The name is read at the click, so a rename
      // made while the dialog is open reaches saveQR.
      auto fn = u->app->saveQR;
      std::string n = kit::Untracked(view).Name;
      u->doAction("", [fn, code, n](const Context& ctx) { return fn(ctx, n, code); });
    });
    row->addWidget(save);
  }
  // Keeps Done at the right edge, also when a failed fetch leaves it the only button.
  row->addStretch(1);
  auto* done = MakeButton(card, p, std::string(T("完成", "Done")), 1, 32);
  done->setObjectName("share-done");
  // Closing only lowers the flag, here and in the escAway handler below; the stored fields stay
  // until the next ShareOpen replaces them.
  QObject::connect(done, &QAbstractButton::clicked, done, [u] { u->prov.shareOpen.Set(false); });
  row->addWidget(done);
  col->addLayout(row);
  ui.escAway(scrim, [u] { u->prov.shareOpen.Set(false); });
  return scrim;
}

}  // namespace zorel::ui::providers
