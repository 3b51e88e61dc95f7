// The first-run setup: add a source of nodes, then choose how traffic is taken over; beside
// the steps on a wide window, the logo's line drawing itself with the flags of the exits.
#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "settings/settings.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/add_field.h"
#include "ui/window/detect_line.h"
#include "ui/window/setup_art.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;
using theme::Color;

std::pair<Color, Color> setupColors(const Pal& p) {
  if (p.accentOf == "ink" || !settings::ValidAccent(p.accentOf)) return {p.ink, p.paper};
  Color bg = *theme::ParseHex(p.accentOf);
  bg.a = 255;
  Color dark = *theme::ParseHex("#171615");
  Color fg = theme::Contrast(theme::kWhite, bg) > theme::Contrast(dark, bg) ? theme::kWhite : dark;
  return {bg, fg};
}

std::string provKindWord(const std::string& kind) {
  if (kind == "subscription") return std::string(i18n::T("订阅", "Subscription"));
  if (kind == "link") return std::string(i18n::T("节点链接", "Node links"));
  if (kind == "file") return std::string(i18n::T("本地文件", "Local file"));
  if (kind == "composite") return std::string(i18n::T("复合节点", "Composite node"));
  return {};
}

std::string provHost(const std::string& text) {
  size_t at = text.find("://");
  std::string rest = at == std::string::npos ? text : text.substr(at + 3);
  return rest.substr(0, rest.find('/'));
}

std::string provDetectDetail(const std::string& kind, const std::string& text) {
  if (kind == "file") return std::string(i18n::T("Clash / mihomo 配置里的 proxies", "The proxies in a Clash / mihomo config"));
  if (kind == "subscription") {
    std::string f(i18n::T("下载 %s 的节点，之后按设定自动更新", "Downloads the nodes from %s, then updates them on schedule"));
    size_t at = f.find("%s");
    return f.replace(at, 2, provHost(text));
  }
  if (kind != "link") return {};
  int64_t n = 0;
  std::vector<std::string> schemes;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line(TrimSpace(std::string_view(text).substr(start, end - start)));
    if (size_t at = line.find("://"); at != std::string::npos) {
      ++n;
      std::string scheme = line.substr(0, at);
      for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(scheme);
    }
    start = end + 1;
  }
  std::string joined;
  for (const auto& sc : schemes) joined += (joined.empty() ? "" : " · ") + sc;
  std::string count = n == 1 && i18n::En() ? std::string("1 node") : std::string(i18n::T("%d 个节点", "%d nodes"));
  if (size_t at = count.find("%d"); at != std::string::npos) count.replace(at, 2, std::to_string(n));
  std::string wrap(i18n::T("（%s）", " (%s)"));
  return count + wrap.replace(wrap.find("%s"), 2, joined);
}

namespace {

// The detection line's words for input, with detect deciding the kind.
DetectLine DetectLineBy(const std::string& input, const std::function<Result<std::string>(std::string_view)>& detect) {
  DetectLine d;
  std::string text(TrimSpace(input));
  if (text.empty()) return d;
  auto kind = detect(text);
  if (!kind) {
    d.error = std::string(kind.error().message());
    return d;
  }
  d.kind = provKindWord(*kind);
  d.detail = provDetectDetail(*kind, provider::Unwrap(text));
  return d;
}

}  // namespace

DetectLine detectLine(const std::string& input) {
  return DetectLineBy(input, [](std::string_view text) { return provider::Detect(text); });
}

namespace {

// A bar laid over the top edge of its parent, following its width; dragging it moves the window.
class TopBar : public QWidget {
 public:
  explicit TopBar(QWidget* parent) : QWidget(parent) {
    parent->installEventFilter(this);
    setGeometry(0, 0, parent->width(), 50);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parentWidget() && e->type() == QEvent::Resize) {
      setGeometry(0, 0, parentWidget()->width(), 50);
      raise();
    }
    return false;
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton)
      if (QWindow* w = window()->windowHandle()) w->startSystemMove();
  }
};

// The text (zh, en) in the current language with its printf directives filled from the
// arguments; the compiler checks both texts against them (the catalogue's rows keep the
// directives of their Chinese text).
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] std::string SetupCount(const char* zh, const char* en, ...);
std::string SetupCount(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  char buf[256];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}

std::string NodesCount(int64_t n) {
  if (n == 1 && i18n::En()) return "1 node";
  return SetupCount("%d 个节点", "%d nodes", static_cast<int>(n));
}

}  // namespace

QWidget* provDetectLine(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* row = new QWidget(parent);
  row->setObjectName("detect-line");
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  auto words = [u] { return DetectLineBy(u->prov.input.Get(), [u](std::string_view t) { return u->provDetect(t); }); };
  auto* err = MakeText(row, p, [words] { return words().error; }, {12, 400}, Fixed(p.warn));
  err->setObjectName("detect-error");
  err->setWrap(2);
  auto* lead = MakeText(row, p, std::string(i18n::T("将添加为", "Will add as")), {12, 400}, Fixed(p.mute));
  auto* kind = MakeText(row, p, [words] { return words().kind; }, {12, 700}, Fixed(p.ink));
  kind->setObjectName("detect-kind");
  auto* detail = MakeText(row, p, [words] { return "· " + words().detail; }, {12, 400}, Fixed(p.mute));
  detail->setObjectName("detect-detail");
  detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lead->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  l->addWidget(err, 1);
  l->addWidget(lead);
  l->addWidget(kind);
  l->addWidget(detail, 1);
  kit::Watch(row, [=] {
    DetectLine d = words();
    bool ok = !d.kind.empty();
    err->setVisible(!d.error.empty());
    lead->setVisible(ok);
    kind->setVisible(ok);
    detail->setVisible(ok);
    kit::SetTip(detail, ok ? d.detail : std::string());
  });
  return row;
}

namespace {

// Whether the setup shows in the phone layout (a tracked read).
using PhoneFn = std::function<bool()>;

void Title(QVBoxLayout* col, QWidget* parent, const Pal& p, TextFn kicker, TextFn title, const std::string& sub,
           PhoneFn phone) {
  auto* k = WordOf(parent, p, kicker, {10.5, 600, false, 1.5}, Fixed(p.mute));
  k->setObjectName("kicker");
  col->addWidget(k);
  auto titleFace = [](bool ph) { return FontSpec{ph ? 34.0 : 52.0, 700, false, ph ? -0.6 : -1.1, true}; };
  bool now = kit::Untracked(phone);
  auto* t = MakeText(parent, p, title, titleFace(now), Fixed(p.ink));
  t->setObjectName("title");
  t->setWrap(1000);
  // Lines of about one length, and a new title grows out of the old one.
  t->setBalanced(true);
  t->setMorph(true);
  // Its size and spacing follow the layout.
  kit::Watch(t, [t, p, phone, titleFace] {
    QFont f = MakeFont(p, titleFace(phone()));
    if (t->font() != f) t->setFont(f);
  });
  col->addSpacing(12);
  col->addWidget(t);
  auto* s = MakeText(parent, p, sub, {15, 400}, Fixed(p.ink2));
  s->setObjectName("sub");
  s->setWrap(1000);
  col->addSpacing(12);
  col->addWidget(s);
}

// The Add button of the card: "Adding…" and disabled while an add runs, unavailable while the
// text is empty.
Button* AddButton(UI& ui, const Pal& p, QWidget* parent, std::function<void()> click) {
  UI* u = &ui;
  auto* b = new Button(parent);
  b->setObjectName("add-btn");
  ColorFn label = CtlFrame(b, p, 1, 32);
  b->setMinimumWidth(84);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Look restOn = b->rest, hoverOn = b->hover, pressOn = b->press;
  Pal pc = p;
  auto empty = [u] { return TrimSpace(u->prov.input.Get()).empty(); };
  auto busy = [u] { return u->pending("add"); };
  auto* word = CtlWord(b, p, [busy] { return std::string(busy() ? i18n::T("添加中…", "Adding…") : i18n::T("添加", "Add")); },
                       [label, empty, pc] { return empty() ? pc.mute : label(); }, 600);
  word->setObjectName("add-word");
  b->layout()->addWidget(word);
  kit::Watch(b, [b, word, label, empty, busy, restOn, hoverOn, pressOn, pc] {
    bool off = empty();
    bool running = busy();
    // A console skin says an empty field's button is disabled outright, as the providers
    // screen's Add is.
    b->setEnabled(!running && !(off && pc.console));
    b->busy = running;
    // "Adding…" shimmers in the frame's own label colour, which stays legible on the accent.
    if (running != word->property("shimmer").toBool()) {
      Pal band = pc;
      band.ink = kit::Untracked(label);
      Shimmer(word, running, band);
    }
    b->setAccessibleName(QS(std::string(i18n::T("添加", "Add"))));
    if (off && !running) {
      kit::Untracked([&] { return CtlOff(b, pc); });
      if (pc.console) {
        b->rest.border = Fixed(pc.hair);
        b->hover = b->press = b->rest;
        b->setAccessibleDescription(QString());
      }
    } else {
      b->off = false;
      b->rest = restOn;
      b->hover = hoverOn;
      b->press = pressOn;
      b->setAccessibleDescription(QString());
    }
    b->update();
  });
  QObject::connect(b, &QAbstractButton::clicked, b, std::move(click));
  return b;
}

QWidget* Step1(UI& ui, const Pal& p, QWidget* parent, PhoneFn phone) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("step-add");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  Title(col, w, p, [] { return std::string(i18n::T("欢迎使用 Zorel", "Welcome to Zorel")); },
        [] { return std::string(i18n::T("为开发者，一通到底", "For developers. All the way through.")); },
        std::string(i18n::T("添加一个节点来源，就可以开始使用。", "Add a source of nodes to get started.")), phone);
  // The card: the add field and its buttons.
  auto* card = new Box(w);
  card->setObjectName("card");
  card->look.fill = Fixed(p.card);
  card->look.radius = p.r(14);
  Pal pc = p;
  // The border turns ink while the focus is inside the card, over 160 ms.
  auto focusIn = std::make_shared<kit::Signal<bool>>(false);
  auto inked = std::make_shared<kit::Signal<double>>(0.0);
  card->look.border = [inked, pc] { return theme::Mix(pc.hair, pc.ink, inked->Get()); };
  card->follow();
  auto inking = std::make_shared<QPointer<QVariantAnimation>>();
  kit::Watch(card, [card, focusIn, inked, inking] {
    double to = focusIn->Get() ? 1 : 0;
    kit::Untracked([&] {
      if (*inking) (*inking)->stop();
      if (inked->Peek() != to)
        *inking = kit::Animate(card, inked->Peek(), to, 160, QEasingCurve(QEasingCurve::OutCubic),
                               [inked](double v) { inked->Set(v); });
      return 0;
    });
  });
  auto* cl = card->column(0, QMargins(1, 1, 1, 1));
  // The field's text stands 15/18/6/18 from its edges: the frame's margins and the
  // document's own 4 px, so that it shows 4 to 7 whole lines.
  auto* fieldBox = new QWidget(card);
  auto* fl = new QVBoxLayout(fieldBox);
  fl->setContentsMargins(18 - 4, 15 - 4, 18 - 4, 6 - 4);
  auto fail = [u](const std::string& msg) { u->setupFail(msg); };
  auto* area = provField(ui, p, fieldBox, [u, fail](const std::string& text) { u->provSubmit(text, fail); }, 4, 7);
  area->document()->setDocumentMargin(4);
  fl->addWidget(area);
  // Inked while the focus is anywhere in the card: the field, or its scan, file and Add buttons.
  QObject::connect(qApp, &QApplication::focusChanged, area, [card, focusIn](QWidget*, QWidget* now) {
    focusIn->Set(now && (now == card || card->isAncestorOf(now)));
  });
  cl->addWidget(fieldBox);
  // The buttons: one row, or in the phone layout the scan and file buttons on a row that
  // wraps and the Add button on a row of its own at the right.
  Pal pb = p;
  cl->addWidget(kit::Rebuild<bool>(card, phone, [u, pb, phone, fail](QWidget* at) -> QWidget* {
    bool narrow = kit::Untracked(phone);
    auto* w = new QWidget(at);
    w->setObjectName(narrow ? "card-buttons-phone" : "card-buttons");
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Reading a QR code into the field.
    QWidget* scan = ProvScanBtn(*u, pb, w);
    auto* file = MakeButton(w, pb, std::string(i18n::T("选择文件…", "Choose file…")), 0, 32);
    file->setObjectName("file");
    QObject::connect(file, &QAbstractButton::clicked, file, [u, fail, file] {
      if (!u->app || kit::Untracked([&] { return u->pending("add"); })) return;
      QString path = QFileDialog::getOpenFileName(
          file->window(), QString::fromStdString(std::string(i18n::T("添加 Provider", "Add Provider"))), QString(),
          QString::fromStdString(std::string(i18n::T("Clash 配置或节点列表", "Clash config or node list"))) +
              " (*.yaml *.yml *.txt *.conf)");
      if (!path.isEmpty()) u->provFile(path.toStdString(), fail);
    });
    auto* add = AddButton(*u, pb, w, [u, fail] { u->provSubmit(u->prov.input.Peek(), fail); });
    u->setup.add = add;
    if (narrow) {
      auto* picks = new QWidget(w);
      picks->setObjectName("card-picks");
      auto* wrap = new WrapRow(picks, 8, 8);
      wrap->setContentsMargins(12, 4, 10, 0);
      scan->setParent(picks);
      file->setParent(picks);
      wrap->addWidget(scan);
      wrap->addWidget(file);
      QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
      sp.setHeightForWidth(true);
      picks->setSizePolicy(sp);
      col->addWidget(picks);
      auto* last = new QHBoxLayout;
      last->setContentsMargins(12, 8, 10, 10);
      last->addStretch(1);
      last->addWidget(add);
      col->addLayout(last);
    } else {
      auto* row = new QHBoxLayout;
      row->setContentsMargins(12, 4, 10, 10);
      row->setSpacing(8);
      row->addWidget(scan);
      row->addWidget(file);
      row->addStretch(1);
      row->addWidget(add);
      col->addLayout(row);
    }
    return w;
  }));
  col->addSpacing(28);
  col->addWidget(card);
  // The note: the last failure while the text is unchanged, else what the text will be added as.
  auto* noteBox = new QWidget(w);
  noteBox->setObjectName("setup-note-box");
  noteBox->setMinimumHeight(36);
  auto* nl = new QVBoxLayout(noteBox);
  nl->setContentsMargins(2, 10, 2, 0);
  nl->setSpacing(0);
  auto* note = MakeText(noteBox, p, [u] { return u->setupErrNow(); }, {12, 400}, Fixed(p.signal));
  note->setObjectName("setup-note");
  note->setWrap(2);
  kit::Watch(note, [note, u] {
    std::string err = u->setupErrNow();
    kit::SetTip(note, err);
    note->setVisible(!err.empty());
  });
  nl->addWidget(note);
  QWidget* detect = provDetectLine(ui, p, noteBox);
  kit::Watch(detect, [detect, u] { detect->setVisible(u->setupErrNow().empty()); });
  nl->addWidget(detect);
  nl->addStretch(1);
  col->addWidget(noteBox);
  return w;
}

QWidget* Step2(UI& ui, const Pal& p, QWidget* parent, PhoneFn phone) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("step-ready");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto first = [u] {
    auto s = u->snap.Get();
    return s->Providers.empty() ? app::ProviderView{} : s->Providers.front();
  };
  Title(col, w, p, [first] { return std::string(i18n::T("来自 ", "From ")) + first().Name; },
        [u, first] {
          app::ProviderView pv = first();
          int64_t n = 0;
          for (const auto& node : u->snap.Get()->Nodes)
            if (node.Provider == pv.ID) ++n;
          n = std::max(n, pv.Nodes);
          if (n < 1) return std::string(i18n::T("来源已添加", "Source added"));
          return NodesCount(n) + std::string(i18n::T("已就绪", " ready"));
        },
        std::string(i18n::T("选择 Zorel 接管流量的方式，之后可以随时更改。", "Choose how Zorel takes over traffic. You can change this anytime.")),
        phone);
  auto* err = MakeText(w, p, [first] { return first().Error; }, {12, 400}, Fixed(p.signal));
  err->setObjectName("provider-error");
  err->setWrap(2);
  kit::Watch(err, [err, first] { err->setVisible(!first().Error.empty()); });
  // Its 10 px above go with it: a hidden line leaves no gap.
  err->setContentsMargins(0, 10, 0, 0);
  col->addWidget(err);
  // The provider's routing lines with their actions: what its own configuration brings and the
  // choice to route by it. The lines rebuild themselves when the provider's routing changes.
  if (auto build = UI::partBuilder("provRouting")) {
    auto* box = new QWidget(w);
    box->setObjectName("routing");
    auto* rl = new QVBoxLayout(box);
    rl->setContentsMargins(0, 10, 0, 0);
    rl->setSpacing(0);
    if (QWidget* lines = build(ui, p, box)) rl->addWidget(lines);
    col->addWidget(box);
  }
  col->addSpacing(28);
  // The home board's way cards, with their busy notes (the board lends them wherever it is
  // linked, as the window module always has it).
  if (auto build = UI::partBuilder("entryChoices"))
    if (QWidget* ways = build(ui, p, w)) col->addWidget(ways);
  return w;
}

// Left without modifiers on the bar's Settings button moves the focus to the card's Add button
// while one is there; otherwise the key goes on as it would.
class LeftToAdd : public QObject {
 public:
  LeftToAdd(QWidget* button, UI* ui) : QObject(button), ui_(ui) { button->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Left || (k->modifiers() & ~Qt::KeypadModifier)) return false;
    // The Add button the card recorded when it was built; gone with its card.
    QWidget* add = ui_->setup.add;
    if (!add || !add->isVisibleTo(add->window())) return false;
    add->setFocus(Qt::OtherFocusReason);
    return true;
  }

 private:
  UI* ui_;
};

QWidget* Foot(UI& ui, const Pal& p, QWidget* parent, bool step2) {
  auto* w = new QWidget(parent);
  w->setObjectName("setup-foot");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  for (int i = 0; i < 2; ++i) {
    auto* mark = new Box(w);
    mark->setObjectName(QString("mark-%1").arg(i));
    mark->setFixedSize(26, 3);
    mark->look.radius = p.r(2);
    mark->look.fill = Fixed(i == 0 || step2 ? p.accentLine : p.hair);
    row->addWidget(mark);
  }
  auto* name = Kicker(w, p, step2 ? std::string(i18n::T("接管流量", "Take over traffic")) : std::string(i18n::T("添加节点", "Add nodes")));
  name->setContentsMargins(4, 0, 0, 0);
  row->addWidget(name);
  row->addStretch(1);
  std::string skipText = step2 ? std::string(i18n::T("暂不接管，先进入主界面", "Not now, open the main window"))
                               : std::string(i18n::T("稍后再添加", "Add one later"));
  auto* skip = new Button(w);
  skip->setObjectName("skip");
  skip->setAccessibleName(QS(skipText));
  skip->ring = [p] { return p.accLine(); };
  Pal pc = p;
  auto* sl = skip->row(0, QMargins(6, 5, 6, 5));
  sl->addWidget(MakeText(skip, p, skipText, {12.5, 500}, [skip, pc] { return skip->hovered() ? pc.ink : pc.mute; }));
  UI* u = &ui;
  QObject::connect(skip, &QAbstractButton::clicked, skip, [u] { u->setupLeave(); });
  // Its padding reaches past its place (margins of −5 and −6), so the button takes no more room
  // in the row than its text: the row holds a stand-in of the text's size, and the button
  // stands over it.
  auto* slot = new controls::Overhang(w, skip, QMargins(6, 5, 6, 5));
  slot->setObjectName("skip-slot");
  row->addWidget(slot);
  return w;
}

// The steps' stage: the shown step's box covers it whole. A new box rises in from 14 px lower
// as it fades in, while the box it replaces, kept as a picture, fades out 8 px higher; both on
// the shared curve, so the two cross.
class StepStage : public QWidget {
 public:
  explicit StepStage(QWidget* parent) : QWidget(parent) { setObjectName("step-stage"); }
  // Which step shows: 0 or 1, -1 before the first.
  int shown() const { return shown_; }
  // Shows box (a child of this stage) for step, in place of the one shown.
  void enter(QWidget* box, int step) {
    shown_ = step;
    if (anim_) anim_->stop();
    delete leaving_.data();
    if (box_) {
      if (isVisible() && !box_->size().isEmpty() && !kit::Still()) {
        leaving_ = new Leaving(this, Picture(box_));
        leaving_->show();
      }
      delete box_.data();
    }
    box_ = box;
    box->show();
    updateGeometry();
    if (leaving_) leaving_->stackUnder(box);
    auto* fade = new QGraphicsOpacityEffect(box);
    fade->setOpacity(0);
    box->setGraphicsEffect(fade);
    t_ = 0;
    place();
    anim_ = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [this](double t) {
      t_ = t;
      place();
      if (t >= 1) landed();
    });
    if (!anim_) landed();
  }
  // How far the change has come (0 to 1).
  double progress() const { return t_; }
  // The shown step's needs, as if it stood in a layout.
  QSize sizeHint() const override { return box_ ? box_->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return box_ ? QSize(0, box_->minimumSizeHint().height()) : QSize(); }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  class Leaving : public QWidget {
   public:
    Leaving(QWidget* parent, QPixmap pix) : QWidget(parent), pix_(std::move(pix)) {
      setObjectName("step-leaving");
      setAttribute(Qt::WA_TransparentForMouseEvents);
      SetA11y(this, A11y::Hidden);
      resize(pix_.deviceIndependentSize().toSize());
    }
    double opacity = 1;

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter g(this);
      g.setOpacity(opacity);
      g.drawPixmap(0, 0, pix_);
    }

   private:
    QPixmap pix_;
  };
  // An image of w and its children on a clear ground.
  static QPixmap Picture(QWidget* w) {
    qreal dpr = w->devicePixelRatioF();
    QPixmap pm(w->size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    w->render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    return pm;
  }
  void place() {
    if (box_) {
      box_->setGeometry(0, static_cast<int>(std::lround(14 * (1 - t_))), width(), height());
      if (auto* e = dynamic_cast<QGraphicsOpacityEffect*>(box_->graphicsEffect())) e->setOpacity(t_);
    }
    if (leaving_) {
      leaving_->move(0, static_cast<int>(std::lround(-8 * t_)));
      leaving_->opacity = 1 - t_;
      leaving_->update();
    }
  }
  void landed() {
    t_ = 1;
    if (box_) box_->setGraphicsEffect(nullptr);
    delete leaving_.data();
    place();
  }
  QPointer<QWidget> box_;
  QPointer<Leaving> leaving_;
  QPointer<QVariantAnimation> anim_;
  double t_ = 1;
  int shown_ = -1;
};

}  // namespace

QWidget* SetupPage(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* page = new Box(parent);
  page->setObjectName("setup");
  ui.setup.page = page;
  page->look.fill = Fixed(p.paper);
  page->row(0);
  Pal pc = p;
  kit::Build(page, [&] {
    // Leaves by itself once traffic is taken over with a provider present.
    auto* done = kit::MakeMemo<bool>([u] {
      auto s = u->snap.Get();
      return s->Takeover.On && !s->Providers.empty();
    });
    kit::Watch(page, [u, done] {
      if (done->Get()) kit::Untracked([&] { u->setupLeave(); return 0; });
    });
    // 2 the phone layout, 1 compact (narrow or portrait), 0 wide.
    auto* layout = kit::MakeMemo<int>([u] {
      int w = u->winW.Get(), h = u->winH.Get();
      if (w > 0 && w < 600) return 2;
      return (w > 0 && (w < 820 || w < h)) ? 1 : 0;
    });
    auto* ready = kit::MakeMemo<bool>([u] { return u->setupReadyNow(); });
    auto colors = setupColors(p);
    auto* row = page->layout();
    // The steps: one box a step, changed only when providers come or go.
    auto* steps = new QWidget(page);
    steps->setObjectName("steps");
    steps->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* sl = new QVBoxLayout(steps);
    sl->setContentsMargins(0, 0, 0, 0);
    auto* stage = new StepStage(steps);
    sl->addWidget(stage, 1);
    PhoneFn phone = [layout] { return layout->Get() == 2; };
    kit::Watch(stage, [u, pc, stage, ready, layout, phone] {
      bool step2 = ready->Get();
      kit::Untracked([&] {
        if (stage->shown() == (step2 ? 1 : 0)) return 0;
        QWidget* box = nullptr;
        {
          kit::WithScope none(nullptr);
          box = new QWidget(stage);
          box->setObjectName(step2 ? "step-box-1" : "step-box-0");
          auto* bl = new QVBoxLayout(box);
          bl->setSpacing(0);
          // The padding follows the layout.
          kit::Watch(box, [bl, layout] {
            switch (layout->Get()) {
              case 2: bl->setContentsMargins(20, 72, 20, 24); break;
              case 1: bl->setContentsMargins(48, 72, 48, 28); break;
              default: bl->setContentsMargins(64, 64, 56, 28); break;
            }
          });
          bl->addStretch(1);
          bl->addWidget(step2 ? Step2(*u, pc, box, phone) : Step1(*u, pc, box, phone));
          bl->addStretch(1);
          bl->addWidget(Foot(*u, pc, box, step2));
        }
        stage->enter(box, step2 ? 1 : 0);
        return 0;
      });
    });
    row->addWidget(steps);
    // The illustration beside them on a wide window, kept across the change of step.
    auto* art = kit::Rebuild<bool>(page, [layout] { return layout->Get() == 0; },
                                   [u, pc, layout, colors](QWidget* at) -> QWidget* {
                                     if (kit::Untracked([&] { return layout->Peek(); }) != 0) return nullptr;
                                     auto* a = SetupArt(*u, pc, at, colors.first, colors.second);
                                     a->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
                                     return a;
                                   });
    art->setObjectName("art-region");
    art->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    row->addWidget(art);
    auto* rowBox = static_cast<QBoxLayout*>(row);
    kit::Watch(art, [rowBox, steps, art, layout] {
      bool wide = layout->Get() == 0;
      art->setVisible(wide);
      rowBox->setStretchFactor(steps, wide ? 56 : 1);
      rowBox->setStretchFactor(art, wide ? 44 : 0);
    });
    // The bar over the top edge: the settings button at its end; dragging it moves the window.
    // Over the illustration it takes the setup foreground; the button is built again only
    // when that colour changes.
    auto* bar = new TopBar(page);
    bar->setObjectName("bar");
    auto* barL = new QHBoxLayout(bar);
    barL->setContentsMargins(14, 0, 16, 0);
    barL->addStretch(1);
    barL->addWidget(kit::Rebuild<bool>(bar, [layout] { return layout->Get() == 0; },
                                       [u, pc, layout, colors, page](QWidget* at) -> QWidget* {
                                         bool wide = kit::Untracked([&] { return layout->Peek(); }) == 0;
                                         Pal barPal = pc;
                                         Color barColor = wide ? colors.second : pc.ink2;
                                         barPal.ink2 = barColor;
                                         barPal.hair2 = theme::Alpha(barColor, 0.12);
                                         QWidget* b = SettingsButton(*u, barPal, at);
                                         // On the TV, Left from Settings goes to the card's Add.
                                         if (tvNative()) new LeftToAdd(b, u);
                                         return b;
                                       }));
    bar->raise();
    // The dialog that asks before routing by a provider's own configuration.
    if (auto build = UI::partBuilder("provUseDialog")) build(*u, pc, page);
  });
  return page;
}

}  // namespace zorel::ui
