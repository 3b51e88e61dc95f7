// The first-run setup: add a source of nodes, then choose how traffic is taken over; beside
// the steps on a wide window, the logo's line drawing itself with the flags of the exits.
#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "settings/settings.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/setup_art.h"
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

DetectLine detectLine(const std::string& input) {
  DetectLine d;
  std::string text(TrimSpace(input));
  if (text.empty()) return d;
  auto kind = provider::Detect(text);
  if (!kind) {
    d.error = std::string(kind.error().message());
    return d;
  }
  d.kind = provKindWord(*kind);
  d.detail = provDetectDetail(*kind, provider::Unwrap(text));
  return d;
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

std::string SetupCount(std::string_view fmt, long long n) {
  char buf[256];
  std::snprintf(buf, sizeof buf, std::string(fmt).c_str(), n);
  return buf;
}

std::string NodesCount(int64_t n) {
  if (n == 1 && i18n::En()) return "1 node";
  return SetupCount(i18n::T("%d 个节点", "%d nodes"), n);
}

// The detection line under the setup's card: "Will add as", the kind, and what it brings.
QWidget* DetectLineView(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* row = new QWidget(parent);
  row->setObjectName("detect-line");
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  auto words = [u] { return detectLine(u->prov.input.Get()); };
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

void Title(QVBoxLayout* col, QWidget* parent, const Pal& p, TextFn kicker, TextFn title, const std::string& sub, bool phone) {
  auto* k = WordOf(parent, p, kicker, {10.5, 600, false, 1.5}, Fixed(p.mute));
  k->setObjectName("kicker");
  col->addWidget(k);
  auto* t = MakeText(parent, p, title, {phone ? 34.0 : 52.0, 700, false, phone ? -0.6 : -1.1, true}, Fixed(p.ink));
  t->setObjectName("title");
  t->setWrap(3);
  col->addSpacing(12);
  col->addWidget(t);
  auto* s = MakeText(parent, p, sub, {15, 400}, Fixed(p.ink2));
  s->setWrap(3);
  col->addSpacing(12);
  col->addWidget(s);
}

// The Add button of the card: "Adding…" and disabled while an add runs, unavailable while the
// text is empty.
Button* AddButton(UI& ui, const Pal& p, QWidget* parent, std::function<void()> click) {
  UI* u = &ui;
  auto* b = new Button(parent);
  b->setObjectName("add");
  ColorFn label = CtlFrame(b, p, 1, 32);
  b->setMinimumWidth(84);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Look restOn = b->rest, hoverOn = b->hover, pressOn = b->press;
  Pal pc = p;
  auto empty = [u] { return TrimSpace(u->prov.input.Get()).empty(); };
  auto busy = [u] { return u->pending("add"); };
  b->layout()->addWidget(CtlWord(b, p, [busy] { return std::string(busy() ? i18n::T("添加中…", "Adding…") : i18n::T("添加", "Add")); },
                                 [label, empty, pc] { return empty() ? pc.mute : label(); }, 600));
  kit::Watch(b, [b, empty, busy, restOn, hoverOn, pressOn, pc] {
    bool off = empty();
    bool running = busy();
    b->setEnabled(!running);
    b->busy = running;
    b->setAccessibleName(QS(std::string(running ? i18n::T("添加中…", "Adding…") : i18n::T("添加", "Add"))));
    if (off) {
      kit::Untracked([&] { return CtlOff(b, pc); });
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

QWidget* Step1(UI& ui, const Pal& p, QWidget* parent, bool phone) {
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
  auto focusIn = std::make_shared<kit::Signal<bool>>(false);
  card->look.border = [focusIn, pc] { return focusIn->Get() ? pc.ink : pc.hair; };
  card->follow();
  auto* cl = card->column(0, QMargins(1, 1, 1, 1));
  auto* area = new Area(card, p, &ui.prov.input, 4, 7);
  area->setObjectName("add-field");
  area->setPlaceholderText(QS(std::string(i18n::T("粘贴订阅链接、节点链接或 Clash 配置", "Paste a subscription link, node links or a Clash config"))));
  area->setAccessibleName(QS(std::string(i18n::T("添加提供商", "Add provider"))));
  area->document()->setDocumentMargin(14);
  auto fail = [u](const std::string& msg) { u->setupFail(msg); };
  area->onSubmit = [u, fail](const std::string& text) { u->provSubmit(text, fail); };
  QObject::connect(qApp, &QApplication::focusChanged, area, [area, focusIn](QWidget*, QWidget* now) {
    focusIn->Set(now && (now == area || area->isAncestorOf(now)));
  });
  kit::Watch(area, [u, area] {
    (void)u->prov.focus.Get();
    area->setFocus();
  });
  cl->addWidget(area);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 4, 10, 10);
  buttons->setSpacing(8);
  // Reading a QR code into the field.
  buttons->addWidget(ProvScanBtn(ui, p, card));
  auto* file = MakeButton(card, p, std::string(i18n::T("选择文件…", "Choose file…")), 0, 32);
  file->setObjectName("file");
  QObject::connect(file, &QAbstractButton::clicked, file, [u, fail, file] {
    if (kit::Untracked([&] { return u->pending("add"); })) return;
    QString path = QFileDialog::getOpenFileName(file->window(), QString(), QString());
    if (!path.isEmpty()) u->provFile(path.toStdString(), fail);
  });
  buttons->addWidget(file);
  buttons->addStretch(1);
  auto* add = AddButton(ui, p, card, [u, fail] { u->provSubmit(u->prov.input.Peek(), fail); });
  ui.setup.add = add;
  buttons->addWidget(add);
  cl->addLayout(buttons);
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
  QWidget* detect = DetectLineView(ui, p, noteBox);
  kit::Watch(detect, [detect, u] { detect->setVisible(u->setupErrNow().empty()); });
  nl->addWidget(detect);
  nl->addStretch(1);
  col->addWidget(noteBox);
  return w;
}

// A takeover card of the home board: a click turns the way on (and with it the takeover).
QWidget* EntryCard(UI& ui, const Pal& p, QWidget* parent, const std::string& title, const std::string& note,
                   const std::string& busyKey, bool tun) {
  UI* u = &ui;
  auto* b = new Button(parent);
  b->setObjectName(tun ? "entry-tun" : "entry-sys");
  b->setAccessibleName(QS(title));
  b->rest.fill = Fixed(p.card);
  b->rest.border = Fixed(p.hair);
  b->rest.radius = b->hover.radius = b->press.radius = p.r(12);
  b->hasHover = b->hasPress = true;
  b->hover = b->rest;
  b->hover.border = Fixed(p.mute);
  b->press = b->hover;
  b->press.fill = Fixed(p.hair2);
  b->ring = [p] { return p.accLine(); };
  auto* l = b->column(4, QMargins(18, 14, 18, 14));
  auto* t = MakeText(b, p, [u, title, busyKey] { return u->pending(busyKey) ? title + " …" : title; }, {15, 650}, Fixed(p.ink));
  l->addWidget(t);
  auto* n = MakeText(b, p, note, {12.5, 400}, Fixed(p.ink2));
  n->setWrap(2);
  l->addWidget(n);
  b->follow();
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  b->setSizePolicy(sp);
  QObject::connect(b, &QAbstractButton::clicked, b, [u, tun, busyKey] {
    if (!u->app) return;
    auto actions = u->app;
    u->doAction(busyKey, [actions, tun](const Context&) -> Status {
      auto& fn = tun ? actions->setTun : actions->setSystemProxy;
      return fn ? fn(true) : Ok();
    });
  });
  return b;
}

QWidget* Step2(UI& ui, const Pal& p, QWidget* parent, bool phone) {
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
  err->setWrap(2);
  kit::Watch(err, [err, first] { err->setVisible(!first().Error.empty()); });
  col->addSpacing(10);
  col->addWidget(err);
  // The provider's routing lines with their actions: what its own configuration brings and the
  // choice to route by it. The lines rebuild themselves when the provider's routing changes.
  if (auto build = UI::partBuilder("provRouting")) {
    auto* box = new QWidget(w);
    box->setObjectName("setup-routing");
    auto* rl = new QVBoxLayout(box);
    rl->setContentsMargins(0, 10, 0, 0);
    rl->setSpacing(0);
    if (QWidget* lines = build(ui, p, box)) rl->addWidget(lines);
    col->addWidget(box);
  }
  col->addSpacing(28);
  // The home board's way cards, with their busy notes.
  if (auto build = UI::partBuilder("entryChoices")) {
    if (QWidget* ways = build(ui, p, w)) col->addWidget(ways);
    return w;
  }
  auto* cards = new QVBoxLayout;
  cards->setSpacing(10);
  cards->addWidget(EntryCard(ui, p, w, std::string(i18n::T("系统代理", "System proxy")),
                             std::string(i18n::T("浏览器和大多数应用 · 推荐", "Browsers and most apps · Recommended")), "entry:sys", false));
  cards->addWidget(EntryCard(ui, p, w, "TUN",
                             std::string(i18n::T("所有应用，包括不认系统代理的 · 第一次开启时，系统会请求管理员授权",
                                                 "Every app, even those that ignore the system proxy · The first time, the system asks for an administrator's authorization")),
                             "entry:tun", true));
  col->addLayout(cards);
  return w;
}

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
  row->addSpacing(4);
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
  row->addWidget(skip);
  return w;
}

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
    auto* compact = kit::MakeMemo<int>([u] {
      int w = u->winW.Get(), h = u->winH.Get();
      if (w > 0 && w < 600) return 2;  // phone
      return (w > 0 && (w < 820 || w < h)) ? 1 : 0;
    });
    auto* ready = kit::MakeMemo<bool>([u] { return u->setupReadyNow(); });
    auto colors = setupColors(p);
    page->layout()->addWidget(kit::Rebuild<std::pair<int, bool>>(
        page, [compact, ready] { return std::make_pair(compact->Get(), ready->Get()); },
        [u, pc, compact, ready, colors](QWidget* parent) -> QWidget* {
          int layout = compact->Peek();
          bool step2 = ready->Peek();
          bool phone = layout == 2;
          auto* w = new QWidget(parent);
          auto* r = new QHBoxLayout(w);
          r->setContentsMargins(0, 0, 0, 0);
          r->setSpacing(0);
          auto* steps = new QWidget(w);
          steps->setObjectName("steps");
          auto* sl = new QVBoxLayout(steps);
          if (phone) sl->setContentsMargins(20, 72, 20, 24);
          else if (layout == 1) sl->setContentsMargins(48, 72, 48, 28);
          else sl->setContentsMargins(64, 64, 56, 28);
          auto* box = new QWidget(steps);
          box->setObjectName(step2 ? "step-box-1" : "step-box-0");
          auto* bl = new QVBoxLayout(box);
          bl->setContentsMargins(0, 0, 0, 0);
          bl->addStretch(1);
          bl->addWidget(step2 ? Step2(*u, pc, box, phone) : Step1(*u, pc, box, phone));
          bl->addStretch(1);
          sl->addWidget(box, 1);
          sl->addWidget(Foot(*u, pc, steps, step2));
          steps->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          r->addWidget(steps, 56);
          // The step rises in (stepSwap).
          kit::Animate(box, 0, 1, kit::kSmoothMs, kit::Smooth(), [box](double t) { box->setContentsMargins(0, static_cast<int>(14 * (1 - t)), 0, 0); });
          if (layout == 0) {
            auto* art = SetupArt(*u, pc, w, colors.first, colors.second);
            art->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
            r->addWidget(art, 44);
          } else {
            r->setStretch(0, 1);
          }
          // The bar over the top edge: the settings button at its end; dragging it moves the
          // window. Over the illustration it takes the setup foreground.
          Pal barPal = pc;
          Color barColor = layout == 0 ? colors.second : pc.ink2;
          barPal.ink2 = barColor;
          barPal.hair2 = theme::Alpha(barColor, 0.12);
          auto* bar = new TopBar(w);
          bar->setObjectName("bar");
          auto* barL = new QHBoxLayout(bar);
          barL->setContentsMargins(14, 0, 16, 0);
          barL->addStretch(1);
          barL->addWidget(SettingsButton(*u, barPal, bar));
          bar->raise();
          return w;
        }));
    // The dialog that asks before routing by a provider's own configuration.
    if (auto build = UI::partBuilder("provUseDialog")) build(*u, pc, page);
  });
  return page;
}

}  // namespace zorel::ui
