/*
 * Builds the providers page and its dialogs as Qt widgets and sends what the user asks for there
 * to the callbacks in ui.app. The state lives in ui.prov and ui.snap: builders read it with Get
 * inside kit::Watch and kit::Rebuild, so a Set in a handler is what redraws the page, while
 * handlers read with Peek. An add bar stands over a body that switches between the empty state and
 * the provider list with its detail, and the dialogs share one layer laid over both. Operations
 * pass a job to ui.call or ui.doAction; answers taken here first check a weak pointer to the UI. A
 * static constant at the end registers the page and two parts when the program loads.
 */
#include "ui/desktop/providers/page.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

#include <chrono>

#include "app/switches.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/providers/composite.h"
#include "ui/desktop/providers/composite_model.h"
#include "ui/desktop/providers/field_frame.h"
#include "ui/desktop/providers/header.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/routing.h"
#include "ui/desktop/providers/routing_model.h"
#include "ui/window/tv_base.h"
#include "ui/desktop/providers/scan_icon.h"
#include "ui/desktop/providers/share.h"
#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/window/add_field.h"
#include "ui/window/tv_base.h"
#include "ui/window/tv_moves.h"
#include "ui/window/view.h"
#include "ui/desktop/providers/page_parts.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

// Puts the values in from left to right, treating %s and %d alike. A value is copied as it is and
// not scanned again, so a provider named "%s" stays literal. Placeholders beyond the last value
// stay in the text and surplus values are ignored. There is no escape: "%%s" with the value "x"
// gives "%x".
std::string FillInPage(std::string_view f, const std::vector<std::string>& vs) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); i++) {
    if (next < vs.size() && f[i] == '%' && i + 1 < f.size() && (f[i + 1] == 's' || f[i + 1] == 'd')) {
      out += vs[next++];
      i++;
      continue;
    }
    out += f[i];
  }
  return out;
}

std::string FillInPage(std::string_view f, const std::string& v) { return FillInPage(f, std::vector<std::string>{v}); }

int64_t NowSecsInPage() {
  return std::chrono::duration_cast<std::chrono::seconds>(controls::Now().time_since_epoch()).count();
}

namespace {

// True only when Routing is an object whose "inUse" is a boolean true. A missing key, a Routing
// that is no object and a value of another type all count as not in use, so get<bool> is never
// reached with something it would throw on.
bool InUse(const ProviderView& p) {
  auto it = p.Routing.is_object() ? p.Routing.find("inUse") : p.Routing.end();
  return it != p.Routing.end() && it->is_boolean() && it->get<bool>();
}

// An empty message means there is nothing to tell, so no blank toast appears.
void Report(UI* u, const std::string& msg) {
  if (!msg.empty()) u->toast(msg);
}

// A page outline with a folded corner: the file button's icon.
class FileGlyph : public QWidget {
 public:
  FileGlyph(QWidget* parent, ColorFn color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(16, 16);
    // The glyph covers part of its button, so mouse events must pass through it or a click on the
    // icon would not reach the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The colour function runs inside the watch so that the values it reads, such as the button's
    // hover, repaint the glyph when they change. Painting then uses the stored result and reads no
    // watched state.
    kit::Watch(this, [this] {
      now_ = color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Q(now_), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(3.5, 1.5);
    path.lineTo(9.5, 1.5);
    path.lineTo(12.5, 4.5);
    path.lineTo(12.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    // The fold is a second, open subpath in the same path: moveTo starts it at the top edge
    // without a line from the closed outline.
    path.moveTo(9.5, 1.5);
    path.lineTo(9.5, 4.5);
    path.lineTo(12.5, 4.5);
    g.drawPath(path);
  }

 private:
  ColorFn color_;
  Color now_{};
};

// The add bar's look of the add field: 13-px text on 1 to 5 lines, the document's own 8 px
// inside the room the field keeps (12 px on the left and 42 on the right with the frame's 1 px,
// for the file button).
constexpr QMargins kAddBarRoom(3, 0, 33, 0);
void AddBarField(Area* area, const Pal& p) {
  area->document()->setDocumentMargin(8);
  // The font has to be set before the metrics are taken, since both height limits below come from
  // its line spacing.
  area->setFont(MakeFont(p, {13, 400}));
  QFontMetrics fm(area->font());
  // With a line spacing of 16 px the limits are 36 px for one line and 100 px for five. AddBar
  // sizes the box around the field with the same 20 px extra and the same five lines, so a change
  // here has to be made there too.
  area->setMinimumHeight(fm.lineSpacing() + 20);
  area->setMaximumHeight(fm.lineSpacing() * 5 + 20);
}

// The hint over the field's right end: the text fades out under it; clicks go through.
class Hint : public QWidget {
 public:
  Hint(QWidget* parent, const Pal& p) : QWidget(parent), pal_(p) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, width(), 0);
    QColor card = Q(pal_.card);
    // Both ends of the fade are the card colour and only the alpha differs, so the text under it
    // dissolves into the field's own background.
    QColor clear = card;
    clear.setAlpha(0);
    grad.setColorAt(0, clear);
    // The card is opaque from a fifth of the width on: a hint 200 px wide fades over its first 40
    // px and hides the field's text under the rest.
    grad.setColorAt(0.2, card);
    grad.setColorAt(1, card);
    QPainterPath path;
    float r = pal_.r(7);
    path.addRoundedRect(QRectF(rect()), r, r);
    g.fillPath(path, grad);
  }

 private:
  Pal pal_;
};

// The field's box: the shared field frame, the hint and the file button on top.
class FieldBox : public FieldFrame {
 public:
  FieldBox(QWidget* parent, const Pal& p) : FieldFrame(parent, p) {}
  // The three parts are attached one after the other while the bar is built, and place() can run
  // in between, so each starts as null and place() skips those not there yet.
  Area* area = nullptr;
  Hint* hint = nullptr;
  Button* file = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    place();
  }

 public:
  // Positions the parts by hand because they overlap, which a layout can't express. It runs on a
  // resize, and also has to be called when the hint's text or the number of lines changes, as
  // neither need resize the box's width.
  void place() {
    int w = width();
    if (area) {
      area->setGeometry(1, 1, w - 2, height() - 2);
      // A width of 0 means the box has not been laid out yet; it then gets the long placeholder
      // instead of counting as narrow.
      bool narrow = w > 0 && w < 360;
      area->setPlaceholderText(QS(std::string(narrow ? T("粘贴订阅或节点链接", "Paste a link")
                                                     : T("粘贴订阅链接、节点链接或 Clash 配置",
                                                         "Paste a subscription link, node links or a Clash config"))));
    }
    if (hint) {
      // The hint is as wide as its text needs but at most 70% of the box: in a box of 400 px it
      // stops at 280 px, so the start of the typed text stays in view. It is set against the right
      // edge, inside the 1 px frame.
      int hw = std::min(hint->sizeHint().width(), w * 7 / 10);
      hint->setGeometry(w - 1 - hw, 1, hw, 34);
      hint->raise();
    }
    if (file) {
      file->setGeometry(w - 6 - 28, 5, 28, 28);
      // Raised after the hint, which covers the same corner; in the other order the hint would be
      // painted over the button.
      file->raise();
    }
  }
};

// ---- the add bar ----

void PickFile(UI* u, QWidget* from) {
  // While an add is in flight the chooser does not open at all, so a file can't be picked for an
  // add that would have to wait.
  if (!u->app || kit::Untracked([&] { return u->pending("add"); })) return;
  // This call blocks in a modal dialog until the user is done, and a cancelled dialog gives an
  // empty path, which sends nothing.
  QString path = QFileDialog::getOpenFileName(
      from->window(), QS(std::string(T("添加 Provider", "Add Provider"))), QString(),
      QS(std::string(T("Clash 配置或节点列表", "Clash config or node list"))) + " (*.yaml *.yml *.txt *.conf)");
  if (!path.isEmpty()) u->provFile(path.toStdString(), [u](const std::string& m) { Report(u, m); });
}

// Makes the Add button and ties its look to two watched values: whether the field holds more than
// white space, and whether an add is in flight. From these the watch below picks one of three
// states: off, running or ready.
Button* AddBtn(UI& ui, const Pal& p, QWidget* parent, float height) {
  UI* u = &ui;
  auto* b = new Button(parent);
  b->setObjectName("add-btn");
  ColorFn label = CtlFrame(b, p, 1, height);
  b->setMinimumWidth(84);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Copies of the looks the frame gave the button. The off state replaces rest, hover and press,
  // and the watch puts these copies back when there is text again.
  Look restOn = b->rest, hoverOn = b->hover, pressOn = b->press;
  Pal pc = p;
  // Both lambdas read with Get, so calling them inside the watch or a label's text and colour
  // function makes that one follow the field and the running add.
  auto empty = [u] { return TrimSpace(u->prov.input.Get()).empty(); };
  auto busy = [u] { return u->pending("add"); };
  auto* word = CtlWord(b, p, [busy] { return std::string(busy() ? T("添加中…", "Adding…") : T("添加", "Add")); },
                       [label, empty, pc] { return empty() ? pc.mute : label(); }, 600);
  word->setObjectName("add-word");
  b->layout()->addWidget(word);
  b->setAccessibleName(QS(std::string(T("添加", "Add"))));
  kit::Watch(b, [b, word, label, empty, busy, restOn, hoverOn, pressOn, pc] {
    bool off = empty();
    bool running = busy();
    // A console skin says an empty field's button is disabled outright (the click leads to
    // nothing then anyway).
    b->setEnabled(!running && !(off && pc.console));
    b->busy = running;
    // "Adding…" shimmers in the frame's own label colour, which stays legible on the accent.
    if (running != word->property("shimmer").toBool()) {
      Pal band = pc;
      band.ink = kit::Untracked(label);
      Shimmer(word, running, band);
    }
    if (off && !running) {
      // Untracked, so that whatever CtlOff reads does not become one more reason for this watch to
      // run.
      kit::Untracked([&] { return CtlOff(b, pc); });
      if (pc.console) {
        b->rest.border = Fixed(pc.hair);
        b->hover = b->press = b->rest;
        b->setAccessibleDescription(QString());
      }
    } else {
      // Undoes the off state in full. An empty field whose add is still running comes here too, so
      // the button then keeps its running look instead of going grey.
      b->setAccessibleDescription(QString());
      b->off = false;
      b->rest = restOn;
      b->hover = hoverOn;
      b->press = pressOn;
    }
    b->update();
  });
  // Peek takes the text as it is at the click. It is handed on untrimmed; the trimming above
  // serves only to decide whether the field is empty.
  QObject::connect(b, &QAbstractButton::clicked, b,
                   [u] { u->provSubmit(u->prov.input.Peek(), [u](const std::string& m) { Report(u, m); }); });
  return b;
}

// Builds the bar as one row over a hairline: scan, field, Add, the phone button where there is
// one, a separator and the composite button. All are aligned to the top, so they stay level with
// the first line when the field grows.
QWidget* AddBar(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* bar = new Box(parent);
  bar->setObjectName("add-bar");
  auto* outer = bar->column(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(26, 14, 26, 12);
  row->setSpacing(10);
  row->setAlignment(Qt::AlignTop);
  outer->addLayout(row);
  auto* line = new Box(bar);
  line->setFixedHeight(1);
  line->look.fill = Fixed(p.hair);
  outer->addWidget(line);

  row->addWidget(ProvScanIcon(ui, p, bar), 0, Qt::AlignTop);

  auto* box = new FieldBox(bar, p);
  box->setObjectName("field");
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  box->setMinimumWidth(0);
  auto* area = provField(
      ui, p, box, [u](const std::string& text) { u->provSubmit(text, [u](const std::string& m) { Report(u, m); }); }, 1, 5,
      kAddBarRoom);
  AddBarField(area, p);
  box->area = area;
  // The field's height follows its lines (1 to 5).
  auto fit = [box, area, bar] {
    QFontMetrics fm(area->font());
    // Beyond five lines the box stops growing: at a line spacing of 16 px, three lines give 68 px
    // and nine lines give the same 100 px as five.
    int lines = std::clamp(static_cast<int>(area->document()->lineCount()), 1, 5);
    int h = fm.lineSpacing() * lines + 20;
    // This runs at every text change, and most leave the line count alone. Returning here spares
    // the relayout. The minimum height is compared as well, because a box that merely happens to
    // have the right height has not been fixed to it yet.
    if (box->height() == h && box->minimumHeight() == h) return;
    box->setFixedHeight(h);
    box->place();
    // The bar's height follows the box, so both the bar's layout and the page's around it must
    // drop their cached sizes for the body below to move.
    bar->layout()->invalidate();
    if (QWidget* page = bar->parentWidget(); page && page->layout()) page->layout()->invalidate();
  };
  QObject::connect(area, &QPlainTextEdit::textChanged, box, fit);
  // Sizes the box once by hand, since textChanged has not fired for the text it starts with.
  fit();
  box->setInner(area);

  // The hint: the kind and what will be added, or why the text is not recognised.
  auto* hint = new Hint(box, p);
  hint->setObjectName("hint");
  auto* hl = new QHBoxLayout(hint);
  hl->setContentsMargins(44, 0, 12, 0);
  hl->setSpacing(5);
  auto* err = MakeText(hint, p, "", {12, 600}, Fixed(p.warn));
  err->setObjectName("hint-error");
  auto* kind = MakeText(hint, p, "", {12, 700}, Fixed(p.ink));
  kind->setObjectName("hint-kind");
  kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* detail = MakeText(hint, p, "", {12, 400}, Fixed(p.mute));
  detail->setObjectName("hint-detail");
  // Ignored keeps a long text from forcing the hint wider than place() allows. It also takes the
  // text's own width out of the layout, which is why the watch below sets a minimum width whenever
  // the text changes.
  detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  err->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hl->addWidget(err, 1);
  hl->addWidget(kind);
  hl->addWidget(detail, 1);
  box->hint = hint;
  kit::Watch(hint, [u, hint, err, kind, detail, box] {
    std::string text(TrimSpace(u->prov.input.Get()));
    hint->setVisible(!text.empty());
    // With nothing typed the hint is hidden and the labels keep their old text; they are filled
    // again before the hint next has something to show.
    if (text.empty()) return;
    auto k = u->provDetect(text);
    err->setVisible(!k);
    kind->setVisible(bool(k));
    detail->setVisible(bool(k));
    if (!k) {
      err->setText(std::string(k.error().message()));
      // This minimum is what gives the hint its width: a message of 180 px asks for 180, one of
      // 500 px asks for 320 and the rest is cut off.
      err->setMinimumWidth(std::min(err->sizeHint().width(), 320));
    } else {
      kind->setText(provKindWord(*k));
      detail->setText("· " + provHintDetail(*k, provider::Unwrap(text)));
      detail->setMinimumWidth(std::min(detail->sizeHint().width(), 320));
    }
    // New text changes the hint's size hint but not the box's size, so no resize event comes and
    // the parts have to be placed again here.
    box->place();
  });

  auto* file = new Button(box);
  file->setObjectName("file");
  file->setAccessibleName(QS(std::string(T("选择文件…", "Choose file…"))));
  kit::SetTip(file, std::string(T("上传 Clash 配置或节点文件", "Upload a Clash config or a file of nodes")));
  file->rest.radius = file->hover.radius = file->press.radius = p.r(7);
  file->hasHover = file->hasPress = true;
  file->hover.fill = Fixed(p.hover);
  file->press.fill = Fixed(p.hair);
  file->ring = [pc] { return pc.accLine(); };
  auto* fl = file->row(0);
  fl->setAlignment(Qt::AlignCenter);
  fl->addWidget(new FileGlyph(file, [file, pc] { return file->hovered() ? pc.ink : pc.mute; }));
  file->follow();
  QObject::connect(file, &QAbstractButton::clicked, file, [u, file] { PickFile(u, file); });
  box->file = file;
  row->addWidget(box, 1, Qt::AlignTop);
  row->addWidget(AddBtn(ui, p, bar, 38), 0, Qt::AlignTop);
  // On the TV: a link can come from a phone instead of being typed here.
  if (QWidget* send = tvSendBtn(ui, p, bar)) row->addWidget(send, 0, Qt::AlignTop);
  auto* sep = new QWidget(bar);
  auto* sl = new QVBoxLayout(sep);
  sl->setContentsMargins(2, 7, 2, 7);
  auto* sepLine = new Box(sep);
  sepLine->setFixedSize(1, 22);
  sepLine->look.fill = Fixed(p.hair);
  sl->addWidget(sepLine);
  row->addWidget(sep, 0, Qt::AlignTop);
  row->addWidget(ChainBtn(ui, p, bar), 0, Qt::AlignTop);
  return bar;
}


// ---- the delete dialog ----

QWidget* DeleteDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // Keeps this snapshot alive while s refers into it. Without the held pointer, a newer snapshot
  // put in ui.snap could free the one being read.
  std::shared_ptr<const app::Snapshot> held = ui.snap.Peek();
  const app::Snapshot& s = *held;
  ProviderView pv = provByID(s.Providers, ui.prov.delID);
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "delete", 400, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  auto* title = MakeText(card, p, FillInPage(std::string(T("删除「%s」？", "Delete “%s”?")), pv.Name), {18, 700}, Fixed(p.ink));
  title->setWrap(2);
  col->addWidget(title);
  auto* text = MakeText(card, p,
                        FillInPage(std::string(T("它的 %s会一起移除，删除后要重新添加才能找回。只想暂时不用，关掉「启用」就行。",
                                           "Its %s go with it, and only adding it again brings them back. To set it aside "
                                           "for now, turn “Enabled” off.")),
                             nodesCount(pv.Nodes)),
                        {12.5, 400, false, 0, false, false, 1.45}, Fixed(p.ink2));
  text->setWrap(1000);
  col->addWidget(text);
  std::vector<std::string> lines;
  // Lists the route groups whose current node belongs to this provider, one line each. A group
  // without a node is skipped before its provider is looked up.
  for (const auto& r : s.Routes) {
    if (r.Node.empty() || app::providerOf(r.Node) != pv.ID) continue;
    auto n = kit::Untracked([&] { return ui.node(r.Node); });
    // A node that left the snapshot is named as the user knows it, without the provider marker.
    std::string shown = shownName(r.Node, n ? n->Display.str() : std::string());
    // The values go in by position, so every translation has to name the route group first and the
    // node second.
    lines.push_back(FillInPage(T("「%s」正在用它的 %s，会换到别的节点", "“%s” uses its %s and will move to another node"),
                               std::vector<std::string>{r.Name, shown}));
  }
  // Adds to the list above rather than replacing it: two route groups on its nodes plus its own
  // routing in use make three lines.
  if (InUse(pv))
    lines.push_back(std::string(T("正在使用它的路由组，删除后改回 Zorel 路由", "Its route groups are in use; deleting goes back to Zorel's routing")));
  auto* box = new Box(card);
  box->setObjectName("effects");
  box->look.fill = Fixed(p.hair2);
  box->look.radius = p.r(8);
  auto* bl = box->column(5, QMargins(12, 10, 12, 10));
  if (lines.empty()) {
    auto* none = MakeText(box, p, std::string(T("没有路由组正在用它的节点，删除不影响现在的流量。",
                                                "No route group uses its nodes now; deleting doesn't change current traffic.")),
                          {12, 400}, Fixed(p.mute));
    none->setWrap(1000);
    bl->addWidget(none);
  } else {
    bl->addWidget(MakeText(box, p, std::string(T("会影响", "This affects")), {10.5, 600, false, 0.8}, Fixed(p.mute)));
    for (size_t i = 0; i < lines.size(); ++i) {
      auto* t = MakeText(box, p, lines[i], {12, 400}, Fixed(p.ink));
      t->setObjectName(QString::number(i));
      t->setWrap(1000);
      bl->addWidget(t);
    }
  }
  col->addWidget(box);
  col->addSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* no = MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  no->setObjectName("delete-no");
  auto* yes = MakeButton(card, p, std::string(T("删除", "Delete")), 3, 32);
  yes->setObjectName("delete-yes");
  row->addWidget(no);
  row->addWidget(yes);
  col->addLayout(row);
  // Clearing the flag is all that closes the dialog: ProvDialogs watches it and takes the widgets
  // down.
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->prov.delOpen.Set(false); });
  // The ID is captured by value, so the button deletes the provider this dialog was built for even
  // if delID is given another value meanwhile.
  QObject::connect(yes, &QAbstractButton::clicked, yes, [u, id = pv.ID] { DeleteProvider(*u, id); });
  ui.escAway(scrim, [u] { u->prov.delOpen.Set(false); });
  // A provider deleted elsewhere meanwhile: the dialog closes and nothing is sent.
  kit::Watch(scrim, [u, id = pv.ID] {
    // provByID answers with an empty ID when the snapshot has no such provider, which is how a
    // deletion made elsewhere is noticed.
    bool gone = provByID(u->snap.Get()->Providers, id).ID.empty();
    if (gone) kit::Untracked([&] {
        u->prov.delOpen.Set(false);
        return 0;
      });
  });
  return scrim;
}

// ---- the change-link dialog ----

QWidget* SourceDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  ProviderView pv = provByID(ui.snap.Peek()->Providers, ui.prov.srcID);
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "source", 440, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  col->addWidget(MakeText(card, p, std::string(T("修改订阅链接", "Change link")), {18, 700}, Fixed(p.ink)));
  // The name as the latest snapshot gives it: a rename while the dialog is open shows.
  auto* shown = kit::MakeMemo<std::string>([u] { return provByID(u->snap.Get()->Providers, u->prov.srcID).Name; });
  auto* name = MakeText(card, p, [shown] { return shown->Get(); }, {12, 400}, Fixed(p.mute));
  name->setObjectName("source-name");
  CellClip(name, pv.Name);
  kit::Watch(name, [name, shown] { CellClipText(name, shown->Get()); });
  col->addWidget(name);
  auto* f = new Field(card, p, 32);
  f->setObjectName("source-input");
  f->setAccessibleName(QS(std::string(T("订阅链接", "Subscription link"))));
  f->setPlaceholderText("https://…");
  {
    // The field's own size (a pixel size) in the monospace face.
    QFont mono = f->font();
    mono.setFamilies({"SF Mono", "Menlo"});
    f->setFont(mono);
  }
  // textEdited fires for the user's typing only, not for setText, so the watch below can write to
  // the field without the text coming back through here.
  QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) { u->prov.srcText.Set(s.toStdString()); });
  kit::Watch(f, [f, u] {
    QString now = QS(u->prov.srcText.Get());
    // Setting a line edit's text moves its cursor to the end. Without the comparison, each
    // character typed in the middle of a link would throw the cursor there, as the keystroke's own
    // Set runs this watch.
    if (f->text() != now) f->setText(now);
  });
  // Enter takes the same path as the Save button. SourceSave ignores it while a change is running,
  // so a second press does not send the link twice.
  QObject::connect(f, &QLineEdit::returnPressed, f, [u] { SourceSave(*u); });
  col->addWidget(f);
  auto* note = MakeText(card, p,
                        std::string(T("名称、隐藏的节点、自动更新和路由组里的引用都不变。新链接下载并通过检查后才替换，不行就继续用现在的。",
                                      "Its name, hidden nodes, auto-update and the route groups that use it stay. The new link "
                                      "is downloaded and checked first; if it won't do, the current one stays in use.")),
                        {12, 400}, Fixed(p.ink2));
  note->setWrap(4);
  col->addWidget(note);
  auto* err = MakeText(card, p, [u] { return u->prov.srcErr.Get(); }, {12, 500}, Fixed(p.signal));
  err->setObjectName("source-error");
  err->setWrap(4);
  // Hidden when there is no error, so that the empty label takes no room in the column.
  kit::Watch(err, [err, u] { err->setVisible(!u->prov.srcErr.Get().empty()); });
  col->addWidget(err);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* no = MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  no->setObjectName("source-no");
  auto* yes = BusyButton(card, p, std::string(T("保存", "Save")), std::string(T("正在检查…", "Checking…")), 1,
                         [u] { return u->prov.srcBusy.Get(); }, 32);
  yes->setObjectName("source-yes");
  row->addWidget(no);
  row->addWidget(yes);
  col->addLayout(row);
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->prov.srcOpen.Set(false); });
  QObject::connect(yes, &QAbstractButton::clicked, yes, [u] { SourceSave(*u); });
  ui.escAway(scrim, [u] { u->prov.srcOpen.Set(false); });
  // As in the delete dialog, a provider that has gone closes this one. The ID is the one captured
  // at building time, because srcID changes when the dialog is opened for another provider.
  kit::Watch(scrim, [u, id = pv.ID] {
    if (provByID(u->snap.Get()->Providers, id).ID.empty()) kit::Untracked([&] {
        u->prov.srcOpen.Set(false);
        return 0;
      });
  });
  // Waits for the next turn of the event loop, since the dialog layer is shown only after this
  // builder has returned and a hidden field can't take the focus. With the field as context, the
  // timer does nothing if the dialog is gone by then.
  QTimer::singleShot(0, f, [f] { f->setFocus(); });
  (void)pc;
  return scrim;
}

}  // namespace

// ---- the empty state ----

QWidget* Empty(UI& ui, const Pal& p, QWidget* parent, QMargins pad) {
  // On the TV the first provider comes from a phone: the receiving side's empty state.
  if (tvEmpty(ui) && tvHooks().emptyView)
    if (QWidget* tv = tvHooks().emptyView(ui, p, parent)) return tv;
  auto* w = new QWidget(parent);
  w->setObjectName("empty");
  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(pad);
  auto* inner = new QWidget(w);
  inner->setMaximumWidth(720);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 30, 0, 0);
  col->setSpacing(6);
  col->addWidget(MakeText(inner, p, std::string(T("还没有节点来源", "No node sources yet")), {24, 700, false, 0, true},
                          Fixed(p.ink)));
  col->addWidget(MakeText(inner, p, std::string(T("粘贴到上面，回车添加。", "Paste one above and press Enter to add it.")),
                          {13, 400}, Fixed(p.mute)));
  col->addSpacing(18);
  struct Example {
    std::string title, desc, sample;
  };
  std::vector<Example> rows = {
      {std::string(T("订阅", "Subscription")),
       std::string(T("服务商的订阅链接，自动更新", "A service's subscription link, updated automatically")),
       "https://example.com/api/v1/client/subscribe?token=…"},
      {std::string(T("节点链接", "Node links")), std::string(T("一行一个", "One per line")),
       "trojan://password@example.com:443#" + std::string(T("香港 01", "Hong Kong 01"))},
      {std::string(T("本地文件", "Local file")),
       std::string(T("Clash 配置，点「选择文件…」", "A Clash config; click “Choose file…”")), "~/Downloads/clash.yaml"},
  };
  // Titles keep one width: 110 px, or in the monospace faces and with large text as wide as
  // the widest in the display face.
  int titleW = 110;
  // The font strings are compared whole, so a palette whose family list is edited no longer
  // matches until the same text is changed here.
  if (p.font == "SF Mono, Menlo, IBM Plex Mono, PingFang SC, monospace" ||
      p.font == "IBM Plex Mono, Calden Sans, PingFang SC, monospace" || p.largeText) {
    QFontMetrics fm(MakeFont(p, {18, 700, false, 0, true}));
    // The widest title sets the width for all rows, with 3 px to spare against clipping: a widest
    // title of 130 px makes every title 133 px wide, while one of 90 px leaves them at 110.
    for (const auto& e : rows) titleW = std::max(titleW, fm.horizontalAdvance(QS(e.title)) + 3);
  }
  for (const auto& e : rows) {
    auto* r = new Box(inner);
    r->look.border = Fixed(p.hair2);
    auto* line = new Box(r);
    line->setFixedHeight(1);
    line->look.fill = Fixed(p.hair2);
    auto* rc = r->column(0);
    rc->addWidget(line);
    auto* rl = new QHBoxLayout;
    rl->setContentsMargins(0, 14, 0, 14);
    rl->setSpacing(18);
    auto* t = MakeText(r, p, e.title, {18, 700, false, 0, true}, Fixed(p.ink));
    t->setFixedWidth(titleW);
    rl->addWidget(t, 0, Qt::AlignTop);
    auto* c = new QVBoxLayout;
    c->setSpacing(6);
    c->addWidget(MakeText(r, p, e.desc, {12.5, 400}, Fixed(p.ink2)));
    auto* sample = MakeText(r, p, e.sample, {11.5, 400}, Fixed(p.mute));
    QFont mono = MakeFont(p, {11.5, 400});
    mono.setFamilies({"SF Mono", "Menlo", "IBM Plex Mono", "monospace"});
    sample->setFont(mono);
    sample->setObjectName("empty-sample");
    c->addWidget(sample);
    rl->addLayout(c, 1);
    rc->addLayout(rl);
    r->look.border = nullptr;
    col->addWidget(r);
  }
  col->addStretch(1);
  outer->addWidget(inner);
  outer->addStretch(1);
  return w;
}

namespace {

// The page's Ctrl+V: text fills the add field; a picture is read for a QR code.
void Paste(UI* u) {
  // Text comes before a picture: when the clipboard holds both, the text is used. White space
  // alone counts as no text and goes on to the picture.
  std::string text = QGuiApplication::clipboard()->text().trimmed().toStdString();
  if (!text.empty()) {
    u->prov.input.Set(text);
    // The focus request is a counter, not a flag: each request makes a new value, so asking twice
    // in a row is noticed twice, where setting true again would change nothing.
    u->prov.focus.Set(u->prov.focus.Peek() + 1);
    return;
  }
  if (!u->app || !u->app->qrClipboard) return;
  // A copy of the callback for the job to own, so that it does not have to reach through the UI to
  // call it.
  auto clip = u->app->qrClipboard;
  u->provQR([clip](const Context&) -> Result<std::string> {
    bool picture = false;
    auto r = clip(&picture);
    // No picture on the clipboard is no failure: the job answers with an empty string in place of
    // the error, so a stray Ctrl+V does not count as a code that couldn't be read.
    if (!picture) return std::string();
    return r;
  });
}

}  // namespace

// Shows the new order at once and then asks the controller for it. Three values carry a move until
// it is answered: prov.order has the IDs as shown, prov.base the snapshot to go back to, and
// prov.moving the number of moves under way. Moves that overlap share the base taken by the first.
void MoveProvider(UI& ui, const std::string& moved, const std::string& target) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Peek();
  auto order = moveOrder(s->Providers, moved, target);
  if (!order) return;
  // The controller's own order, unless an earlier move is still laid over it.
  if (ui.prov.order.empty()) ui.prov.base = s;
  // The moved list is separate from the snapshot, so the local reference is let go before the
  // shown snapshot is edited.
  s.reset();
  // The IDs have to be copied before editShown, whose callback moves the list out of order and
  // leaves nothing to read.
  ui.prov.order.clear();
  for (const auto& p : *order) ui.prov.order.push_back(p.ID);
  ui.editShown([&](app::Snapshot& next) { next.Providers = std::move(*order); });
  // Clears both together, because an empty prov.order is what tells the next move to take a fresh
  // base. It captures nothing, so the answer below can keep a copy.
  auto drop = [](UI& u) {
    u.prov.order.clear();
    u.prov.base.reset();
  };
  if (!ui.app || !ui.app->moveProvider) {
    // With no controller to ask, the edited order simply stays on screen, and no move is left
    // waiting for an answer.
    drop(ui);
    return;
  }
  auto move = ui.app->moveProvider;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  // Counted before the call and taken back exactly once: by the answer, or below when the call did
  // not start.
  ++ui.prov.moving;
  bool started = ui.call<Status>(
      "", [move, moved, target](const Context&) { return move(moved, target); },
      [self, u, drop](Status st) {
        // The window can be gone by the time the answer comes. The raw pointer u is used only
        // after the weak pointer has shown that the UI still exists.
        if (!self.lock()) return;
        --u->prov.moving;
        if (st) {
          // The next snapshot carries the order.
          if (u->prov.moving <= 0) drop(*u);
          return;
        }
        // The controller kept its order and sends no new snapshot for it: show its own again.
        std::shared_ptr<const app::Snapshot> base = u->prov.base;
        // The base was copied just before, since drop resets the one in prov. A refusal takes
        // every overlaid move off the screen: with two under way and the first refused, the order
        // from before both is shown again.
        drop(*u);
        // Null when an earlier refusal has already put the base back; the shown snapshot is then
        // left as it is.
        if (base) u->snap.SetShared(base);
        u->toast(std::string(st.error().message()));
      });
  // The count goes down here only for a call that did not start, thanks to the short circuit. If
  // other moves are still under way, the overlay stays until their answers settle it.
  if (!started && --ui.prov.moving <= 0) {
    std::shared_ptr<const app::Snapshot> base = ui.prov.base;
    drop(ui);
    if (base) ui.snap.SetShared(base);
  }
}

// Opens the change-link dialog. Everything it shows is filled in before srcOpen is set, because
// that flag makes ProvDialogs build it; srcID is a plain value, and changing it alone rebuilds
// nothing.
void SourceOpen(UI& ui, const std::string& id) {
  ui.prov.srcID = id;
  // The field starts with the current link, to be edited; empty when it can't be read.
  auto now = provShareText(ui, id);
  ui.prov.srcText.Set(now ? *now : std::string());
  ui.prov.srcErr.Set("");
  ui.prov.srcBusy.Set(false);
  ui.prov.srcOpen.Set(true);
}

// Sends the trimmed link to the controller and leaves the dialog open, marked busy, until the
// answer. An empty link sends nothing and shows no message.
void SourceSave(UI& ui) {
  std::string link(TrimSpace(ui.prov.srcText.Peek()));
  std::string id = ui.prov.srcID;
  // One change at a time from an opening; one started by an earlier opening that still runs
  // is the controller's to refuse.
  if (link.empty() || ui.prov.srcBusy.Peek()) return;
  // The last attempt's error goes before the new check starts, so it does not stand next to the
  // busy button as if it were this one's result.
  ui.prov.srcErr.Set("");
  if (!ui.app || !ui.app->setProviderSource) return;
  auto set = ui.app->setProviderSource;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  // Each change is a call of its own (the window's in-flight list holds it until its answer).
  static uint64_t changes = 0;
  // For provider "p1" the third change of this run has the key "provider-source:p1#3". The counter
  // is shared by all providers, so no two keys are the same, even when the same link is sent
  // again.
  std::string key = "provider-source:" + id + "#" + std::to_string(++changes);
  // Set before the call, as the answer is what clears it; a call that does not start gives no
  // answer, so the last line clears it in that case.
  ui.prov.srcBusy.Set(true);
  // Closing the dialog does not stop the change, so its answer is taken whatever became of
  // the opening that asked for it.
  bool started = ui.call<Status>(
      key, [set, id, link](const Context& ctx) { return set(ctx, id, link); },
      [self, u, id](Status st) {
        if (!self.lock()) return;
        u->prov.srcBusy.Set(false);
        // Three cases follow from these two: dialog open on this provider (here), dialog closed
        // (not open), and dialog open on another one. If the answer for A comes while B's dialog
        // is up, open is true and here is false, so only a toast appears.
        bool open = u->prov.srcOpen.Peek(), here = open && u->prov.srcID == id;
        if (!st) {
          std::string msg(st.error().message());
          // The dialog of this provider shows why; one closed meanwhile keeps it for nobody
          // (the next opening clears it), so it is said as a toast as well. A dialog opened
          // on another provider since is left alone.
          if (here || !open) u->prov.srcErr.Set(msg);
          if (!here) u->toast(msg);
          return;
        }
        // Success closes only the dialog of this provider. The toast comes in every case, as the
        // dialog may have been closed long before the download finished.
        if (here) u->prov.srcOpen.Set(false);
        u->toast(std::string(T("已改用新的订阅链接", "Now using the new link")));
      });
  if (!started) ui.prov.srcBusy.Set(false);
}

void ProviderChange(UI& ui, std::function<Status(const Context&)> change) {
  // Not held back here while the provider is busy: the controller refuses a change it can't
  // take now, and its refusal comes back as a toast.
  ui.doAction("", std::move(change));
}

// Leaves the rename field first, whatever comes of the name. A blank name or the name it already
// has then sends nothing, so pressing Enter without an edit makes no change on the controller.
void RenameProvider(UI& ui, const std::string& id, const std::string& typed) {
  ui.prov.renaming.Set("");
  std::string name(TrimSpace(typed));
  if (name.empty()) return;
  if (provByID(ui.snap.Peek()->Providers, id).Name == name) return;
  if (!ui.app || !ui.app->renameProvider) return;
  auto rename = ui.app->renameProvider;
  ProviderChange(ui, [rename, id, name](const Context&) { return rename(id, name); });
}

// Asks the controller to turn a provider on or off and passes the outcome to done, true for
// success. Without the controller's callback, or once the UI has gone, done is not called, so a
// caller must not count on it for cleanup.
void SetEnabled(UI& ui, const app::ProviderView& pv, bool on, std::function<void(bool)> done) {
  if (!ui.app || !ui.app->setProviderEnabled) return;
  auto set = ui.app->setProviderEnabled;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  // Taken before the change, because the message depends on how things were: once the provider is
  // off, a newer snapshot need no longer say that its routing was in use.
  bool inUse = InUse(pv);
  std::string id = pv.ID;
  ui.call<Status>(
      "", [set, id, on](const Context&) { return set(id, on); },
      [self, u, on, inUse, done](Status st) {
        if (!self.lock()) return;
        if (!st) {
          u->toast(std::string(st.error().message()));
        } else if (!on && inUse) {
          u->toast(std::string(T("这份配置的路由已停用，现在用的是 Zorel 路由。重新启用后恢复",
                                 "This config's routing has stopped and Zorel's is in use. It comes back when you enable "
                                 "the Provider")));
        }
        if (done) done(bool(st));
      });
}

// Looks the provider up again instead of relying on the dialog's copy, and closes the dialog
// before anything else, so it also closes for a provider that has gone meanwhile.
void DeleteProvider(UI& ui, const std::string& id) {
  ProviderView pv = provByID(ui.snap.Peek()->Providers, id);
  ui.prov.delOpen.Set(false);
  if (pv.ID.empty()) return;
  if (!ui.app || !ui.app->deleteProvider) {
    // Without a controller nothing is deleted, but the page still leaves the provider if it was
    // the open one.
    if (ui.prov.open.Peek() == id) ui.prov.open.Set("");
    return;
  }
  auto del = ui.app->deleteProvider;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool inUse = InUse(pv);
  ui.call<Status>(
      "", [del, id](const Context&) { return del(id); },
      [self, u, inUse](Status st) {
        if (!self.lock()) return;
        if (!st)
          u->toast(std::string(st.error().message()));
        else if (inUse)
          u->toast(std::string(T("已改回 Zorel 路由", "Back on Zorel's routing")));
      });
  // Done as soon as the call is made, without waiting for its answer. The page's watch on
  // prov.open then picks what to show, so the detail does not stay on a provider that is being
  // deleted.
  if (ui.prov.open.Peek() == id) ui.prov.open.Set("");
}

// Lays one layer over the page and builds in it the dialog whose flag is set, at most one at a
// time. When the optional condition when is given and false, the layer stays empty whatever flags
// are set.
QWidget* ProvDialogs(UI& ui, const Pal& p, QWidget* page, std::function<bool()> when) {
  UI* u = &ui;
  Pal pc = p;
  // The delete dialog over the page.
  auto which = [u, when] {
    if (when && !when()) return std::string();
    // The order of these lines is the precedence if two flags are set. Flags below the first open
    // one are not read in that run; when that one closes, the key is worked out again and they get
    // their turn. The ID in a key, as in "use:p1", makes a switch to another provider build the
    // dialog anew.
    if (u->prov.shareOpen.Get()) return "share:" + u->prov.shareID;
    if (u->prov.srcOpen.Get()) return "source:" + u->prov.srcID;
    if (u->prov.chain.open.Get()) return "chain:" + u->prov.chain.id;
    if (u->prov.delOpen.Get()) return std::string("delete");
    if (u->prov.useOpen.Get()) return "use:" + u->prov.useID;
    return std::string();
  };
  auto* layer = kit::Rebuild<std::string>(page, which, [u, pc, which](QWidget* at) -> QWidget* {
    std::string now = kit::Untracked(which);
    // rfind with position 0 can match only at the start, so this is a prefix test: "source:p1"
    // passes whatever the ID is.
    if (now.rfind("source:", 0) == 0) return SourceDialog(*u, pc, at);
    if (now == "delete") return DeleteDialog(*u, pc, at);
    if (now.rfind("use:", 0) == 0) return UseDialog(*u, pc, at);
    if (now.rfind("share:", 0) == 0) return ShareDialog(*u, pc, at);
    if (now.rfind("chain:", 0) == 0) return ChainDialog(*u, pc, at);
    return nullptr;
  });
  layer->setObjectName("prov-dialog-layer");
  struct Cover : QObject {
    QWidget* page;
    QWidget* layer;
    bool eventFilter(QObject*, QEvent* e) override {
      // The layer is in no layout, so this filter keeps it the size of the page. Returning false
      // lets the page handle the event as usual.
      if (e->type() == QEvent::Resize || e->type() == QEvent::Show) layer->setGeometry(page->rect());
      return false;
    }
  };
  auto* cover = new Cover;
  // The page owns the filter, so the two end together and the filter never outlives the pointers
  // it holds.
  cover->setParent(page);
  cover->page = page;
  cover->layer = layer;
  page->installEventFilter(cover);
  // The share dialog's text and code go when it closes.
  kit::Watch(page, [u] {
    if (u->prov.shareOpen.Get()) return;
    u->prov.shareText.clear();
    u->prov.shareCode.reset();
  });
  // The link field empties whenever the dialog closes.
  kit::Watch(page, [u] {
    if (u->prov.srcOpen.Get()) return;
    kit::Untracked([&] {
      // Cancel, Escape, success and a vanished provider all end in srcOpen being false, so this
      // one place covers them. The watch depends on srcOpen alone: SourceOpen can fill in the link
      // before it opens the dialog without having it wiped here.
      u->prov.srcText.Set("");
      return 0;
    });
  });
  kit::Watch(layer, [u, layer, page, which] {
    bool open = !which().empty();
    // Hidden while no dialog is open; a visible layer over the whole page would take the clicks
    // meant for the controls below.
    layer->setVisible(open);
    if (open) {
      // The size is set again on opening, and the layer raised, so that widgets the page has built
      // since do not end up on top of the dialog.
      layer->setGeometry(page->rect());
      layer->raise();
    }
  });
  return layer;
}

// Stacks the add bar over a body made of nested rebuilds, each with a key as narrow as possible:
// whether there are providers, whether the detail scrolls sideways, and which provider is shown. A
// snapshot that changes none of these leaves the widgets standing, along with their scroll
// position and focus.
QWidget* ProvidersPage(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* page = new QWidget(parent);
  page->setObjectName("providers");
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  ui.prov.paste = [u] { Paste(u); };
  col->addWidget(AddBar(ui, p, page));
  auto* body = kit::Rebuild<bool>(
      page, [u] { return u->snap.Get()->Providers.empty(); },
      [u, pc](QWidget* at) -> QWidget* {
        // The builder reads the same condition as the key, but untracked, so that only the key
        // decides when to build again.
        bool none = kit::Untracked([&] { return u->snap.Peek()->Providers.empty(); });
        if (none) {
          // A short window scrolls the empty state rather than squeezing it.
          auto* scroll = new QScrollArea(at);
          scroll->setObjectName("empty-scroll");
          scroll->setFrameShape(QFrame::NoFrame);
          scroll->setWidgetResizable(true);
          scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
          scroll->viewport()->setAutoFillBackground(false);
          QWidget* e = Empty(*u, pc, scroll->viewport(), QMargins(26, 0, 26, 18));
          e->setAutoFillBackground(false);
          scroll->setWidget(e);
          return scroll;
        }
        auto* row = new QWidget(at);
        row->setObjectName("desk");
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(0);
        rl->addWidget(Side(*u, pc, row));
        // The detail is built again only when another provider is shown; it follows the
        // shown one's changes in place.
        auto detailIn = [u, pc](QWidget* host) {
          return kit::Rebuild<std::string>(
              host, [u] { return provCur(u->snap.Get()->Providers, u->prov.open.Get()).ID; },
              [u, pc](QWidget* at2) -> QWidget* {
                // The provider shown can differ from prov.open: provCur falls back to another one
                // when none is open or the open one has gone.
                ProviderView cur = kit::Untracked([&] { return provCur(u->snap.Peek()->Providers, u->prov.open.Peek()); });
                if (cur.ID.empty()) return nullptr;
                return Detail(*u, pc, cur, at2);
              });
        };
        // Beside the navigation rail a window under 1100 px scrolls the detail sideways
        // rather than squeezing it under 600 px.
        auto* main = kit::Rebuild<bool>(
            row,
            [u] {
              // Only crossing the limit changes this key: going from 1200 to 1000 px with the rail
              // rebuilds the detail, going from 1000 to 900 does not.
              int w = u->winW.Get();
              return w < 1100 && u->shellIn(w) == "rail";
            },
            [u, detailIn](QWidget* at) -> QWidget* {
              // Has to stay the same test as the key above; if the two differed, the detail could
              // be built in the wrong form and stay so until the key changed.
              bool scrolls = kit::Untracked([&] { return u->winW.Peek() < 1100 && u->shellIn(u->winW.Peek()) == "rail"; });
              if (!scrolls) {
                QWidget* d = detailIn(at);
                // Overrides the detail's own minimum, which would otherwise stop the window from
                // getting narrower.
                d->setMinimumWidth(0);
                return d;
              }
              auto* scroll = new QScrollArea(at);
              scroll->setObjectName("main-x");
              scroll->setFrameShape(QFrame::NoFrame);
              scroll->setWidgetResizable(true);
              scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
              scroll->viewport()->setAutoFillBackground(false);
              auto* content = new QWidget(scroll->viewport());
              content->setAutoFillBackground(false);
              // This minimum is what makes the area scroll: in a viewport of 500 px the resizable
              // content stays 600 px wide, and 100 px are reached by scrolling.
              content->setMinimumWidth(600);
              auto* cl = new QVBoxLayout(content);
              cl->setContentsMargins(0, 0, 0, 0);
              cl->addWidget(detailIn(content));
              scroll->setWidget(content);
              return scroll;
            });
        main->setMinimumWidth(0);
        rl->addWidget(main, 1);
        return row;
      });
  col->addWidget(body, 1);
  // Keep a provider open: the fallback when none is or the open one went.
  kit::Watch(page, [u] {
    ProviderView cur = provCur(u->snap.Get()->Providers, u->prov.open.Get());
    kit::Untracked([&] {
      // This watch reads prov.open itself, so the comparison is what lets it come to rest once the
      // open provider and the shown one agree.
      if (!cur.ID.empty() && cur.ID != u->prov.open.Peek()) u->provSelect(cur.ID);
      return 0;
    });
  });
  // When the page is built without providers, and whenever the last one goes, the add field
  // takes the focus. Only then: every snapshot runs this again, and the focus a user moved
  // elsewhere on the empty page (the scan, Add or composite button) stays where it is.
  auto wasNone = std::make_shared<bool>(false);
  kit::Watch(page, [u, wasNone] {
    bool none = u->snap.Get()->Providers.empty();
    // An example run: the page starts empty, so became is true and the field gets the focus; a
    // second empty snapshot gives false; a provider arrives and resets the memory; when it is
    // deleted, became is true again. The flag is on the heap because it must outlast each run of
    // the watch.
    bool became = none && !*wasNone;
    *wasNone = none;
    kit::Untracked([&] {
      if (became) u->prov.focus.Set(u->prov.focus.Peek() + 1);
      return 0;
    });
  });
  ProvDialogs(ui, p, page);
  return page;
}

void RegisterProvidersPage() {
  UI::registerPage("providers", [](UI& ui, const theme::Pal& p, QWidget* parent) { return ProvidersPage(ui, p, parent); });
  // The first-run setup's last step: the routing lines of the first provider, with their actions.
  UI::registerPart("provRouting", [](UI& ui, const theme::Pal& p, QWidget* parent) -> QWidget* {
    UI* u = &ui;
    theme::Pal pc = p;
    // The key spells out what should make the routing lines build again: the provider, its routing
    // as JSON text, whether it is enabled and whether the offer is for it. Changes to its other
    // fields, such as the name, leave the widgets in place.
    auto key = [u] {
      const auto& ps = u->snap.Get()->Providers;
      if (ps.empty()) return std::string();
      const ProviderView& f = ps.front();
      // Whether the offer is this provider's, not which provider it names.
      return f.ID + "|" + f.Routing.dump() + "|" + (f.Enabled ? "1" : "0") + "|" + (u->prov.offer.Get() == f.ID ? "1" : "0");
    };
    return kit::Rebuild<std::string>(parent, key, [u, pc](QWidget* at) -> QWidget* {
      auto ps = kit::Untracked([&] { return u->snap.Peek()->Providers; });
      if (ps.empty()) return nullptr;
      return ProvRouting(*u, pc, true, ps.front(), at);
    });
  });
  // The setup's dialog asking before it routes by a provider's configuration.
  UI::registerPart("provUseDialog", [](UI& ui, const theme::Pal& p, QWidget* parent) -> QWidget* {
    UI* u = &ui;
    // The condition keeps the setup from showing the page's other dialogs: the layer stays empty
    // unless useOpen is set.
    return ProvDialogs(ui, p, parent, [u] { return u->prov.useOpen.Get(); });
  });
}

namespace {
// The initialiser runs while the program's static objects are set up, which is how the page gets
// registered without a call from elsewhere. The comma drops the void result and gives the constant
// its value.
const bool kRegistered = (RegisterProvidersPage(), true);
}  // namespace

}  // namespace zorel::ui::providers
