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
#include "ui/desktop/providers/header.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/routing.h"
#include "ui/desktop/providers/routing_model.h"
#include "ui/window/tv_base.h"
#include "ui/desktop/providers/scan_icon.h"
#include "ui/desktop/providers/share.h"
#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/window/tv_base.h"
#include "ui/window/tv_moves.h"
#include "ui/window/view.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {

std::string FillInPage(std::string f, const std::string& v) {
  for (const char* d : {"%s", "%d"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}

int64_t NowSecsInPage() {
  return std::chrono::duration_cast<std::chrono::seconds>(controls::Now().time_since_epoch()).count();
}

bool InUse(const ProviderView& p) {
  auto it = p.Routing.is_object() ? p.Routing.find("inUse") : p.Routing.end();
  return it != p.Routing.end() && it->is_boolean() && it->get<bool>();
}

void Report(UI* u, const std::string& msg) {
  if (!msg.empty()) u->toast(msg);
}

// A painted dot of a colour read reactively.
class Dot : public QWidget {
 public:
  Dot(QWidget* parent, int size, float radius, ColorFn color) : QWidget(parent), radius_(radius), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      now_ = color_();
      update();
    });
  }
  Color color() const { return now_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(now_));
    g.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  float radius_;
  ColorFn color_;
  Color now_{};
};

// The state strip: good, slow, bad and untested shares of a 3 px bar.
class Strip : public QWidget {
 public:
  Strip(QWidget* parent, const Pal& p, std::function<std::pair<Count, bool>()> counts)
      : QWidget(parent), pal_(p), counts_(std::move(counts)) {
    setFixedHeight(3);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      now_ = counts_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    float r = pal_.r(2);
    clip.addRoundedRect(QRectF(rect()), r, r);
    g.setClipPath(clip);
    g.fillRect(rect(), Q(pal_.hair2));
    if (!now_.second) return;
    const Count& c = now_.first;
    int parts[] = {c.good, c.slow, c.bad, c.untested};
    Color colors[] = {pal_.good, pal_.warn, pal_.signal, pal_.hair};
    int total = c.good + c.slow + c.bad + c.untested;
    if (total <= 0) return;
    int shown = 0;
    for (int v : parts) shown += v > 0;
    double room = width() - (shown - 1);
    double x = 0;
    for (int i = 0; i < 4; ++i) {
      if (parts[i] <= 0) continue;
      double w = room * parts[i] / total;
      g.fillRect(QRectF(x, 0, w, height()), Q(colors[i]));
      x += w + 1;
    }
  }

 private:
  Pal pal_;
  std::function<std::pair<Count, bool>()> counts_;
  std::pair<Count, bool> now_;
};

// A page outline with a folded corner: the file button's icon.
class FileGlyph : public QWidget {
 public:
  FileGlyph(QWidget* parent, ColorFn color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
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
    path.moveTo(9.5, 1.5);
    path.lineTo(9.5, 4.5);
    path.lineTo(12.5, 4.5);
    g.drawPath(path);
  }

 private:
  ColorFn color_;
  Color now_{};
};

// The add field: the shared text area with room on the right for the file button.
class AddArea : public Area {
 public:
  AddArea(QWidget* parent, const Pal& p, kit::Signal<std::string>* text) : Area(parent, p, text, 1, 5) {
    setViewportMargins(3, 0, 30, 0);
    document()->setDocumentMargin(8);
    setFont(MakeFont(p, {13, 400}));
    QFontMetrics fm(font());
    setMinimumHeight(fm.lineSpacing() + 20);
    setMaximumHeight(fm.lineSpacing() * 5 + 20);
  }
};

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
    QColor clear = card;
    clear.setAlpha(0);
    grad.setColorAt(0, clear);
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

// The field's box: card, hairline (ink while focused), the hint and the file button on top.
class FieldBox : public QWidget {
 public:
  FieldBox(QWidget* parent, const Pal& p) : QWidget(parent), pal_(p) {}
  AddArea* area = nullptr;
  Hint* hint = nullptr;
  Button* file = nullptr;
  kit::Signal<bool> focused{false};

 private:
  Pal pal_;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    float r = pal_.r(7);
    g.setPen(QPen(Q(focused.Peek() ? pal_.ink : pal_.hair), 1));
    g.setBrush(Q(pal_.card));
    g.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    place();
  }

 public:
  void place() {
    int w = width();
    if (area) {
      area->setGeometry(1, 1, w - 2, height() - 2);
      bool narrow = w > 0 && w < 360;
      area->setPlaceholderText(QS(std::string(narrow ? T("粘贴订阅或节点链接", "Paste a link")
                                                     : T("粘贴订阅链接、节点链接或 Clash 配置",
                                                         "Paste a subscription link, node links or a Clash config"))));
    }
    if (hint) {
      int hw = std::min(hint->sizeHint().width(), w * 7 / 10);
      hint->setGeometry(w - 1 - hw, 1, hw, 34);
      hint->raise();
    }
    if (file) {
      file->setGeometry(w - 6 - 28, 5, 28, 28);
      file->raise();
    }
  }
};

// ---- the add bar ----

void PickFile(UI* u, QWidget* from) {
  if (!u->app || kit::Untracked([&] { return u->pending("add"); })) return;
  QString path = QFileDialog::getOpenFileName(
      from->window(), QS(std::string(T("添加 Provider", "Add Provider"))), QString(),
      QS(std::string(T("Clash 配置或节点列表", "Clash config or node list"))) + " (*.yaml *.yml *.txt *.conf)");
  if (!path.isEmpty()) u->provFile(path.toStdString(), [u](const std::string& m) { Report(u, m); });
}

Button* AddBtn(UI& ui, const Pal& p, QWidget* parent, float height) {
  UI* u = &ui;
  auto* b = new Button(parent);
  b->setObjectName("add-btn");
  ColorFn label = CtlFrame(b, p, 1, height);
  b->setMinimumWidth(84);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Look restOn = b->rest, hoverOn = b->hover, pressOn = b->press;
  Pal pc = p;
  auto empty = [u] { return TrimSpace(u->prov.input.Get()).empty(); };
  auto busy = [u] { return u->pending("add"); };
  auto* word = CtlWord(b, p, [busy] { return std::string(busy() ? T("添加中…", "Adding…") : T("添加", "Add")); },
                       [label, empty, pc] { return empty() ? pc.mute : label(); }, 600);
  word->setObjectName("add-word");
  b->layout()->addWidget(word);
  b->setAccessibleName(QS(std::string(T("添加", "Add"))));
  kit::Watch(b, [b, empty, busy, restOn, hoverOn, pressOn, pc] {
    bool off = empty();
    bool running = busy();
    b->setEnabled(!running);
    b->busy = running;
    if (off && !running) {
      kit::Untracked([&] { return CtlOff(b, pc); });
    } else {
      b->off = false;
      b->rest = restOn;
      b->hover = hoverOn;
      b->press = pressOn;
    }
    b->update();
  });
  QObject::connect(b, &QAbstractButton::clicked, b,
                   [u] { u->provSubmit(u->prov.input.Peek(), [u](const std::string& m) { Report(u, m); }); });
  return b;
}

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
  auto* area = new AddArea(box, p, &ui.prov.input);
  area->setObjectName("add");
  area->setAccessibleName(QS(std::string(T("添加提供商", "Add provider"))));
  area->onSubmit = [u](const std::string& text) { u->provSubmit(text, [u](const std::string& m) { Report(u, m); }); };
  box->area = area;
  // The field's height follows its lines (1 to 5).
  auto fit = [box, area, bar] {
    QFontMetrics fm(area->font());
    int lines = std::clamp(static_cast<int>(area->document()->lineCount()), 1, 5);
    int h = fm.lineSpacing() * lines + 20;
    if (box->height() == h && box->minimumHeight() == h) return;
    box->setFixedHeight(h);
    box->place();
    bar->layout()->invalidate();
    if (QWidget* page = bar->parentWidget(); page && page->layout()) page->layout()->invalidate();
  };
  QObject::connect(area, &QPlainTextEdit::textChanged, box, fit);
  fit();
  QObject::connect(qApp, &QApplication::focusChanged, box, [box, area](QWidget*, QWidget* now) {
    box->focused.Set(now == area);
    box->update();
  });
  kit::Watch(area, [u, area] {
    if (u->prov.focus.Get() > 0) area->setFocus();
  });

  // The hint: the kind and what will be added, or why the text is not recognised.
  auto* hint = new Hint(box, p);
  hint->setObjectName("hint");
  auto* hl = new QHBoxLayout(hint);
  hl->setContentsMargins(44, 0, 40, 0);  // clear of the file button
  hl->setSpacing(5);
  auto* err = MakeText(hint, p, "", {12, 600}, Fixed(p.warn));
  err->setObjectName("hint-error");
  auto* kind = MakeText(hint, p, "", {12, 700}, Fixed(p.ink));
  kind->setObjectName("hint-kind");
  kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* detail = MakeText(hint, p, "", {12, 400}, Fixed(p.mute));
  detail->setObjectName("hint-detail");
  detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  err->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hl->addWidget(err, 1);
  hl->addWidget(kind);
  hl->addWidget(detail, 1);
  box->hint = hint;
  kit::Watch(hint, [u, hint, err, kind, detail, box] {
    std::string text(TrimSpace(u->prov.input.Get()));
    hint->setVisible(!text.empty());
    if (text.empty()) return;
    auto k = provider::Detect(text);
    err->setVisible(!k);
    kind->setVisible(bool(k));
    detail->setVisible(bool(k));
    if (!k) {
      err->setText(std::string(k.error().message()));
      err->setMinimumWidth(std::min(err->sizeHint().width(), 320));
    } else {
      kind->setText(provKindWord(*k));
      detail->setText("· " + provHintDetail(*k, provider::Unwrap(text)));
      detail->setMinimumWidth(std::min(detail->sizeHint().width(), 320));
    }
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
  // On the TV: a link can come from a phone instead of being typed here.
  if (QWidget* send = tvSendBtn(ui, p, bar)) row->addWidget(send, 0, Qt::AlignTop);

  row->addWidget(AddBtn(ui, p, bar, 38), 0, Qt::AlignTop);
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

// ---- the side list ----

QWidget* UpdateAll(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* wrap = new QWidget(parent);
  wrap->setObjectName("update-all-box");
  auto* col = new QVBoxLayout(wrap);
  col->setContentsMargins(6, 6, 6, 0);
  col->setSpacing(0);
  auto count = [u] {
    int n = 0;
    for (const auto& pv : u->snap.Get()->Providers) n += pv.Enabled && pv.Kind == "subscription";
    return n;
  };
  auto* b = new Button(wrap);
  b->setObjectName("update-all");
  b->setAccessibleName(QS(std::string(T("全部更新", "Update all"))));
  b->setFixedHeight(32);
  b->rest.radius = b->hover.radius = b->press.radius = p.r(8);
  b->hasHover = true;
  b->hover.fill = Fixed(p.hover);
  b->ring = [pc] { return pc.accLine(); };
  auto* r = b->row(7, QMargins(10, 0, 10, 0));
  auto* text = MakeText(b, p, "", {12.5, 600}, [b, pc] { return b->hovered() ? pc.ink : pc.ink2; });
  text->setObjectName("update-all-text");
  r->addWidget(text, 1);
  auto* num = MakeText(b, p, [count] { return std::to_string(count()); }, {11, 400, true}, Fixed(p.faint));
  r->addWidget(num);
  b->follow();
  col->addWidget(b);
  auto* rule = new Box(wrap);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair2);
  col->addSpacing(6);
  col->addWidget(rule);
  col->addSpacing(6);
  kit::Watch(wrap, [u, wrap, text, count, b, pc] {
    int n = count();
    bool busy = u->pending("providers");
    wrap->setVisible(n > 0);
    text->setText(busy ? FillInPage(std::string(T("正在更新 %d 个订阅…", "Updating %d subscriptions…")), std::to_string(n))
                       : std::string(T("全部更新", "Update all")));
    if (busy && !text->property("shimmer").toBool()) Shimmer(text, true, pc);
    b->busy = busy;
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u] {
    if (!u->app || !u->app->updateAll) return;
    auto all = u->app->updateAll;
    u->call<Status>(
        "providers", [all](const Context& ctx) { return all(ctx); },
        [u](Status st) {
          if (!st) u->toast(std::string(st.error().message()));
        });
  });
  return wrap;
}

// Node counts of every provider, worked out once per snapshot (and test target) for all the
// side list's entries.
struct SideCounts {
  kit::Memo<std::map<std::string, Count>>* counts = nullptr;
  kit::Memo<std::map<std::string, int64_t>>* nodes = nullptr;
};

QWidget* Entry(UI& ui, const Pal& p, const ProviderView& first, SideCounts sc, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = first.ID;
  // The entry follows its provider in every snapshot.
  auto view = [u, id] { return provByID(u->snap.Get()->Providers, id); };
  auto counts = [sc, id] {
    const auto& all = sc.counts->Get();
    auto it = all.find(id);
    return it == all.end() ? Count{} : it->second;
  };
  auto inSnapshot = [sc, id] {
    const auto& all = sc.nodes->Get();
    auto it = all.find(id);
    return it == all.end() ? int64_t(0) : it->second;
  };
  auto* b = new Button(parent);
  b->setObjectName(QS(id));
  b->setAccessibleName(QS(first.Name));
  b->rest.radius = b->hover.radius = b->press.radius = p.r(8);
  b->hasHover = true;
  b->rest.fill = [u, id, pc] { return u->prov.open.Get() == id ? pc.hair2 : theme::kClear; };
  b->hover.fill = [u, id, pc] { return u->prov.open.Get() == id ? pc.hair2 : pc.hover; };
  b->ring = [pc] { return pc.accLine(); };
  // On TV the entry carries an up and a down button at its right.
  QHBoxLayout* tvOuter = tvNative() && tvMovesHook() ? b->row(6, QMargins(9, 8, 6, 8)) : nullptr;
  QVBoxLayout* col = nullptr;
  if (tvOuter) {
    col = new QVBoxLayout;
    col->setSpacing(5);
    tvOuter->addLayout(col, 1);
  } else {
    col = b->column(5, QMargins(9, 8, 9, 8));
  }
  auto* l1 = new QHBoxLayout;
  l1->setSpacing(8);
  auto* dot = new Dot(b, 7, p.r(4), [view, counts, pc] { return statusDot(pc, view(), counts()); });
  dot->setObjectName("status-dot");
  l1->addWidget(dot, 0, Qt::AlignVCenter);
  // The name shimmers while the provider is worked on.
  // The name shimmers while the provider is worked on; a new name or state builds it again.
  auto* name = kit::Rebuild<std::pair<bool, std::string>>(
      b, [u, view] { return std::make_pair(provBusy(u->snap.Get()->Pending, view()), view().Name); },
      [u, view, pc](QWidget* at) -> QWidget* {
        ProviderView now = kit::Untracked(view);
        auto* t = MakeText(at, pc, now.Name, {13, 600}, [view, pc] { return view().Enabled ? pc.ink : pc.mute; });
        t->setObjectName("name");
        if (provBusy(u->snap.Peek()->Pending, now)) Shimmer(t, true, pc);
        CellClip(t, now.Name);
        return t;
      });
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l1->addWidget(name, 1);
  auto* left = MakeText(b, p, [view, pc] { return provLeft(pc, view(), NowSecsInPage()).text; }, {11.5, 400, true},
                        [view, pc] { return provLeft(pc, view(), NowSecsInPage()).color; });
  left->setObjectName("left");
  l1->addWidget(left);
  col->addLayout(l1);
  auto* l2 = new QHBoxLayout;
  l2->setSpacing(8);
  l2->setContentsMargins(15, 0, 0, 0);
  auto* count = MakeText(
      b, p,
      [view, counts, inSnapshot] { return countWord(view(), counts(), inSnapshot()); },
      {11, 400, true}, Fixed(p.mute));
  count->setObjectName("count");
  l2->addWidget(count);
  l2->addWidget(new Strip(b, p, [view, counts] { return std::make_pair(counts(), view().Enabled); }), 1,
                Qt::AlignVCenter);
  col->addLayout(l2);
  b->follow();
  kit::Watch(b, [b, view, u] {
    b->setAccessibleName(QS(view().Name));
    bool many = u->snap.Get()->Providers.size() > 1;
    kit::SetTip(b, many ? std::string(T("拖动调整顺序，节点按这个顺序排列", "Drag to reorder; nodes are listed in this order"))
                        : std::string());
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] { u->provSelect(id); });
  if (tvOuter) {
    // The neighbours in the side list's order, within the entry's own section.
    auto near = [u, id] {
      auto items = provListItems(u->snap.Get()->Providers);
      std::pair<std::string, std::string> out;
      for (size_t i = 0; i < items.size(); i++) {
        if (items[i].kind != "prov" || items[i].pv.ID != id) continue;
        if (i > 0 && items[i - 1].kind == "prov") out.first = items[i - 1].pv.ID;
        if (i + 1 < items.size() && items[i + 1].kind == "prov") out.second = items[i + 1].pv.ID;
      }
      return out;
    };
    if (auto* moves = tvMovesFor(
            ui, p, b, "prov:" + id, [view] { return view().Name; },
            [near] {
              auto n = near();
              return std::make_pair(!n.first.empty(), !n.second.empty());
            },
            [u, id, near](bool up) {
              auto n = kit::Untracked(near);
              const std::string& target = up ? n.first : n.second;
              if (!target.empty()) MoveProvider(*u, id, target);
            }))
      tvOuter->addWidget(moves, 0, Qt::AlignVCenter);
  }
  return b;
}

QWidget* SideItem(UI& ui, const Pal& p, const ListItem& it, SideCounts sc, QWidget* parent) {
  if (it.kind == "prov") return Entry(ui, p, it.pv, sc, parent);
  auto* w = new QWidget(parent);
  w->setObjectName(QS(it.kind));
  auto* l = new QVBoxLayout(w);
  if (it.kind == "rule") {
    l->setContentsMargins(10, 8, 10, 8);
    auto* line = new Box(w);
    line->setFixedHeight(1);
    line->look.fill = Fixed(p.hair2);
    l->addWidget(line);
    return w;
  }
  l->setContentsMargins(10, 12, 10, 4);
  std::string head = it.kind == "local" ? std::string(T("本地节点", "LOCAL NODES")) : std::string(T("已停用", "DISABLED"));
  l->addWidget(controls::Word(w, p, head, {10.5, 600, false, 1.2}, Fixed(p.mute)));
  return w;
}

QWidget* Side(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* side = new Box(parent);
  side->setObjectName("side");
  // On TV the entries carry their up and down buttons as well.
  side->setFixedWidth(tvNative() && tvMovesHook() ? 244 : 200);
  auto* col = side->column(0, QMargins(0, 0, 1, 0));
  auto* edge = new Box(side);
  edge->look.fill = Fixed(p.hair2);
  col->addWidget(UpdateAll(ui, p, side));
  SideCounts sc;
  kit::Build(side, [&] {
    sc.counts = kit::MakeMemo<std::map<std::string, Count>>(
        [u] { return countsByProvider(*u->snap.Get(), u->prov.tid.Get()); });
    sc.nodes = kit::MakeMemo<std::map<std::string, int64_t>>([u] { return nodesByProvider(*u->snap.Get()); });
  });
  auto* list = VList<ListItem>(
      side, p, [u] { return provListItems(u->snap.Get()->Providers); }, [](const ListItem& it) { return it.key(); },
      [u, pc, sc](const ListItem& it, QWidget* at) { return SideItem(*u, pc, it, sc, at); }, nullptr, 52);
  list->setObjectName("list");
  list->setPadding(QMargins(6, 0, 6, 8));
  list->setSkip([](const std::string& key) { return key.rfind("p:", 0) != 0; });
  list->onActivate = [u](const std::string& key) {
    if (key.rfind("p:", 0) == 0) u->provSelect(key.substr(2));
  };
  list->onMove = [u, list](const std::string& key, size_t to) {
    const auto& keys = list->keys();
    if (to >= keys.size() || key.rfind("p:", 0) != 0) return;
    const std::string& target = keys[to];
    if (target.rfind("p:", 0) != 0) return;
    MoveProvider(*u, key.substr(2), target.substr(2));
  };
  kit::Watch(list, [u, list] { list->setReorderable(u->snap.Get()->Providers.size() > 1, 24); });
  col->addWidget(list, 1);
  // The hairline along the right edge.
  auto place = [side, edge] { edge->setGeometry(side->width() - 1, 0, 1, side->height()); };
  struct Fit : QObject {
    std::function<void()> fn;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) fn();
      return false;
    }
  };
  auto* fit = new Fit;
  fit->setParent(side);
  fit->fn = place;
  side->installEventFilter(fit);
  return side;
}

// ---- the detail ----

Button* PlainBtn(QWidget* parent, const Pal& p, const std::string& text, const char* key) {
  auto* b = MakeButton(parent, p, text, 0, 28);
  b->setObjectName(key);
  return b;
}

QWidget* Actions(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("actions");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  std::string id = pv.ID;
  auto busy = [u, id] { return provBusy(u->snap.Get()->Pending, provByID(u->snap.Get()->Providers, id)); };
  if (pv.Enabled && (pv.Kind == "subscription" || pv.Kind == "file")) {
    bool sub = pv.Kind == "subscription";
    auto* b = PlainBtn(w, p, std::string(sub ? T("更新", "Update") : T("重新读取", "Reload")), sub ? "update" : "reload");
    kit::Watch(b, [b, busy] { b->busy = busy(); });
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, sub, busy] {
      if (!u->app || kit::Untracked(busy)) return;
      if (sub) {
        if (!u->app->updateProvider) return;
        auto update = u->app->updateProvider;
        u->call<Status>(
            "provider:" + id, [update, id](const Context& ctx) { return update(ctx, id); },
            [u](Status st) {
              if (!st) u->toast(std::string(st.error().message()));
            });
      } else {
        if (!u->app->reloadFile) return;
        auto reload = u->app->reloadFile;
        u->call<Status>(
            "provider:" + id, [reload, id](const Context&) { return reload(id, ""); },
            [u](Status st) {
              if (!st) u->toast(std::string(st.error().message()));
            });
      }
    });
    row->addWidget(b);
  }
  // Test: on a route group's test address; Stop while a test runs.
  if (pv.Enabled && pv.Nodes > 0) {
    auto* test = kit::Rebuild<bool>(
        w, [u, id] { return u->pending("test-provider:" + id); },
        [u, pc, pv](QWidget* at) -> QWidget* {
          std::string id = pv.ID;
          if (kit::Untracked([&] { return u->pending("test-provider:" + id); })) {
            auto* b = new Button(at);
            b->setObjectName("test");
            b->setAccessibleName(QS(std::string(T("停止", "Stop"))));
            ColorFn label = CtlFrame(b, pc, 0, 28);
            b->busy = true;
            auto* l = static_cast<QHBoxLayout*>(b->layout());
            l->setSpacing(6);
            l->addWidget(new Dot(b, 8, pc.r(2), Fixed(pc.signal)), 0, Qt::AlignVCenter);
            auto* word = controls::Word(b, pc, std::string(T("停止", "Stop")), {12, 500}, Fixed(pc.ink));
            Shimmer(word, true, pc);
            l->addWidget(word);
            QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
              if (!u->app || !u->app->stopProviderTest) return;
              auto stop = u->app->stopProviderTest;
              u->call<int>(
                  "", [stop, id](const Context&) {
                    stop(id);
                    return 0;
                  },
                  nullptr);
            });
            return b;
          }
          auto* b = SelectBtn(at, pc, [] { return std::string(T("测速", "Test")); }, [] { return false; }, 28);
          b->setObjectName("test");
          b->setAccessibleName(QS(std::string(T("测速", "Test"))));
          kit::SetTip(b, provTestTip(pv));
          QObject::connect(b, &QAbstractButton::clicked, b, [u, pc, b, pv] {
            std::vector<MenuEntry> items;
            std::string chosen = u->prov.tid.Peek().empty() ? "default" : u->prov.tid.Peek();
            for (const auto& t : provTargets(u->snap.Peek()->Routes)) {
              auto e = MenuCheck("target:" + t.route, t.verb, t.route == chosen, [u, t, id = pv.ID] {
                u->prov.tid.Set(t.route == "default" ? "" : t.route);
                if (!u->app || !u->app->testProviderOn) return;
                auto test = u->app->testProviderOn;
                u->doAction("test-provider:" + id,
                            [test, id, route = t.route](const Context& ctx) { return test(ctx, id, route); });
              });
              e.sub = t.host;
              items.push_back(e);
            }
            items.push_back(MenuSeparator());
            auto note = MenuItem("test-note", testNote(pv), nullptr);
            note.sub = std::string(T("列表里看得到的节点会自动测连通性", "Nodes on screen are checked for connectivity by themselves"));
            note.disabled = true;
            items.push_back(note);
            auto* menu = new PopMenu(b, pc, items, 320);
            menu->open();
          });
          return b;
        });
    row->addWidget(test);
  }
  if (pv.Kind == "subscription" || pv.Kind == "link") {
    auto* copy = PlainBtn(w, p, provCopyWord(pv.Kind), "copy");
    QObject::connect(copy, &QAbstractButton::clicked, copy, [u, pv] { provCopy(*u, pv); });
    row->addWidget(copy);
  }
  if (pv.Chain) {
    auto* ch = PlainBtn(w, p, std::string(T("修改入口和落地", "Change entry and landing")), "chain");
    QObject::connect(ch, &QAbstractButton::clicked, ch, [u, id] {
      ProviderView now = provByID(u->snap.Peek()->Providers, id);
      if (!now.ID.empty()) ChainOpen(*u, &now);
    });
    row->addWidget(ch);
  }
  // More: the less frequent actions.
  auto* more = SelectBtn(w, p, [] { return std::string(T("更多", "More")); }, [] { return false; }, 28);
  more->setObjectName("more");
  more->setAccessibleName(QS(std::string(T("更多", "More"))));
  QObject::connect(more, &QAbstractButton::clicked, more, [u, pc, more, pv] {
    std::vector<MenuEntry> items;
    if (!pv.Source.empty()) {
      auto copy = MenuItem("copy-source", provKindWord(pv.Kind) + " · " + pv.Source, [u, pv] {
        // A link is copied whole, not as the masked source shown.
        if (pv.Kind == "subscription" || pv.Kind == "link") {
          provCopy(*u, pv);
          return;
        }
        QGuiApplication::clipboard()->setText(QS(pv.Source));
        u->toast(std::string(T("已复制 ", "Copied ")) + pv.Source);
      });
      copy.sub = std::string(T("点按复制", "Click to copy"));
      items.push_back(copy);
      items.push_back(MenuSeparator());
    }
    RoutingFacts r = routingOf(pv);
    if (r.problem.empty() && r.groups > 0 && pv.Enabled) {
      items.push_back(MenuCheck("nodes-only", std::string(T("仅使用节点", "Use its nodes only")), !r.inUse, [u, r] {
        if (r.inUse) UseRouting(*u, "");
      }));
      auto cfg = MenuCheck("use-config", std::string(T("使用其提供配置", "Use its config")), r.inUse, [u, r, id = pv.ID] {
        if (!r.inUse) UseStep(*u, id);
      });
      std::string sub(T("%d 个路由组、%d 条规则", "%d route groups, %d rules"));
      sub = FillInPage(sub, std::to_string(r.groups));
      cfg.sub = FillInPage(sub, std::to_string(r.rules));
      items.push_back(cfg);
      items.push_back(MenuSeparator());
    }
    if (pv.Kind == "subscription") {
      auto change = MenuItem("change-link", std::string(T("修改订阅链接…", "Change link…")), [u, id = pv.ID] { SourceOpen(*u, id); });
      change.sub = std::string(T("名称、节点和路由组不变", "Its name, nodes and route groups stay"));
      items.push_back(change);
    }
    if (pv.Kind == "subscription" || pv.Kind == "link") {
      auto share = MenuItem("share", std::string(T("分享", "Share")), [u, id = pv.ID] { ShareOpen(*u, id); });
      share.sub = std::string(T("二维码和链接", "QR code and link"));
      items.push_back(share);
    }
    auto del = MenuItem("delete", std::string(T("删除", "Delete")), [u, id = pv.ID] {
      u->prov.delID = id;
      u->prov.delOpen.Set(true);
    });
    del.danger = true;
    items.push_back(del);
    auto* menu = new PopMenu(more, pc, items, 360);
    menu->open();
  });
  row->addWidget(more);
  // The Enabled switch: the snapshot says what is true; a refused change comes back as it was.
  auto* en = new QWidget(w);
  en->setObjectName("enabled");
  kit::SetTip(en, std::string(T("关掉就是停用：节点不参与路由组，设置都保留",
                                "Off disables it: its nodes leave the route groups, its settings stay")));
  auto* el = new QHBoxLayout(en);
  el->setContentsMargins(4, 0, 0, 0);
  el->setSpacing(7);
  auto on = std::make_shared<kit::Signal<bool>>(pv.Enabled);
  auto* sw = Toggle(en, p, on.get());
  sw->setObjectName("enabled-switch");
  sw->setAccessibleName(QS(std::string(T("启用", "Enabled"))));
  el->addWidget(sw);
  auto* enWord = MakeText(en, p, std::string(pv.Enabled ? T("启用", "Enabled") : T("已停用", "Disabled")), {12, 600},
                          Fixed(p.ink2));
  enWord->setMinimumWidth(enWord->sizeHint().width());
  el->addWidget(enWord);
  kit::Watch(en, [u, on, pv] {
    bool want = on->Get();
    kit::Untracked([&] {
      if (want != pv.Enabled) SetEnabled(*u, pv, want, [on, pv](bool ok) {
          if (!ok) on->Set(pv.Enabled);
        });
      return 0;
    });
  });
  row->addWidget(en);
  return w;
}

// The name: a button that starts renaming, or the rename field while renaming.
QWidget* NameOrField(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* region = kit::Rebuild<bool>(
      parent, [u, id = pv.ID] { return u->prov.renaming.Get() == id; },
      [u, pc, pv](QWidget* at) -> QWidget* {
        bool editing = kit::Untracked([&] { return u->prov.renaming.Peek() == pv.ID; });
        if (!editing) {
          auto* b = new Button(at);
          b->setObjectName("name");
          b->setAccessibleName(QS(std::string(T("重命名", "Rename"))));
          kit::SetTip(b, std::string(T("点击重命名", "Click to rename")));
          b->setMaximumWidth(560);
          b->setMinimumWidth(0);
          b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          b->ring = [pc] { return pc.accLine(); };
          auto* t = MakeText(b, pc, pv.Name, {20, 700, false, 0, true}, Fixed(pv.Enabled ? pc.ink : pc.mute));
          t->setObjectName("title");
          t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          CellClip(t, pv.Name);
          b->row(0)->addWidget(t, 1);
          b->follow();
          QObject::connect(b, &QAbstractButton::clicked, b, [u, pv] {
            u->prov.newName.Set(pv.Name);
            u->prov.renaming.Set(pv.ID);
          });
          return b;
        }
        auto* row = new QWidget(at);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(10);
        auto* f = new Field(row, pc, 34);
        f->setObjectName("rename");
        f->setAccessibleName(QS(std::string(T("名称", "Name"))));
        f->setFixedWidth(260);
        f->setFont(MakeFont(pc, {18, 700}));
        f->setText(QS(u->prov.newName.Peek()));
        QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) { u->prov.newName.Set(s.toStdString()); });
        auto commit = [u, id = pv.ID] {
          if (u->prov.renaming.Peek() != id) return;
          RenameProvider(*u, id, u->prov.newName.Peek());
        };
        QObject::connect(f, &QLineEdit::returnPressed, f, commit);
        QObject::connect(f, &QLineEdit::editingFinished, f, commit);
        u->escAway(f, [u] { u->prov.renaming.Set(""); });
        rl->addWidget(f);
        rl->addWidget(MakeText(row, pc, std::string(T("回车保存 · Esc 取消", "Enter to save · Esc to cancel")), {11, 400},
                               Fixed(pc.mute)));
        rl->addStretch(1);
        QTimer::singleShot(0, f, [f] { f->setFocus(); });
        return row;
      });
  return region;
}

QWidget* Detail(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("detail");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(26, 18, 26, 12);
  col->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  {
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    nameRow->addWidget(NameOrField(ui, p, pv, w), 1);
    if (QWidget* g = ProvGauge(ui, p, pv, w)) nameRow->addWidget(g, 0, Qt::AlignVCenter);
    titles->addLayout(nameRow);
  }
  std::string sub = provKindWord(pv.Kind);
  int64_t count = std::max<int64_t>(pv.Nodes, static_cast<int64_t>(provNodesOf(*u->snap.Peek(), pv.ID).size()));
  sub += " · " + nodesCount(count);
  Word left = provLeft(p, pv, NowSecsInPage());
  if (!left.text.empty()) sub += " · " + left.text;
  auto* subT = MakeText(w, p, sub, {12, 400}, Fixed(p.mute));
  subT->setObjectName("subtitle");
  subT->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titles->addWidget(subT);
  titles->addWidget(ProvMeta(ui, p, pv, w), 0, Qt::AlignLeft);
  if (pv.Chain) {
    std::string line = chainLine(*pv.Chain);
    auto* c = MakeText(w, p, line, {12, 400}, Fixed(p.ink2));
    c->setObjectName("chain-line");
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    CellClip(c, line);
    titles->addWidget(c);
  }
  if (!pv.Error.empty()) {
    auto* e = MakeText(w, p, pv.Error, {12, 500}, Fixed(p.signal));
    e->setObjectName("error");
    e->setWrap(2);
    titles->addWidget(e);
  }
  head->addLayout(titles, 1);
  head->addWidget(Actions(ui, p, pv, w), 0, Qt::AlignTop);
  col->addLayout(head);
  if (QWidget* r = ProvRouting(ui, p, false, pv, w)) col->addWidget(r);
  if (QWidget* d = ProvDialers(ui, p, pv, w)) col->addWidget(d);
  col->addWidget(NodeTable(ui, p, pv, w), 1);
  return w;
}

// ---- the delete dialog ----

QWidget* DeleteDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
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
                        {12.5, 400}, Fixed(p.ink2));
  text->setWrap(4);
  col->addWidget(text);
  std::vector<std::string> lines;
  for (const auto& r : s.Routes) {
    if (r.Node.empty() || app::providerOf(r.Node) != pv.ID) continue;
    auto n = kit::Untracked([&] { return ui.node(r.Node); });
    std::string shown = n && !n->Display.empty() ? n->Display : r.Node;
    std::string f(T("「%s」正在用它的 %s，会换到别的节点", "“%s” uses its %s and will move to another node"));
    f = FillInPage(f, r.Name);
    lines.push_back(FillInPage(f, shown));
  }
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
    none->setWrap(3);
    bl->addWidget(none);
  } else {
    bl->addWidget(controls::Word(box, p, std::string(T("会影响", "This affects")), {10.5, 600, false, 0.8}, Fixed(p.mute)));
    for (const auto& l : lines) {
      auto* t = MakeText(box, p, l, {12, 400}, Fixed(p.ink));
      t->setWrap(3);
      bl->addWidget(t);
    }
  }
  col->addWidget(box);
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
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->prov.delOpen.Set(false); });
  QObject::connect(yes, &QAbstractButton::clicked, yes, [u, id = pv.ID] { DeleteProvider(*u, id); });
  ui.escAway(scrim, [u] { u->prov.delOpen.Set(false); });
  // A provider deleted elsewhere meanwhile: the dialog closes and nothing is sent.
  kit::Watch(scrim, [u, id = pv.ID] {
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
  auto* name = MakeText(card, p, pv.Name, {12, 400}, Fixed(p.mute));
  name->setObjectName("source-name");
  CellClip(name, pv.Name);
  col->addWidget(name);
  auto* f = new Field(card, p, 32);
  f->setObjectName("source-input");
  f->setAccessibleName(QS(std::string(T("订阅链接", "Subscription link"))));
  f->setPlaceholderText("https://…");
  f->setFont(QFont(QStringList{"SF Mono", "Menlo", "IBM Plex Mono", "monospace"}, f->font().pointSize()));
  QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) { u->prov.srcText.Set(s.toStdString()); });
  kit::Watch(f, [f, u] {
    QString now = QS(u->prov.srcText.Get());
    if (f->text() != now) f->setText(now);
  });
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
  kit::Watch(err, [err, u] { err->setVisible(!u->prov.srcErr.Get().empty()); });
  col->addWidget(err);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* no = MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  no->setObjectName("source-no");
  std::string key = "provider-source:" + pv.ID;
  auto* yes = BusyButton(card, p, std::string(T("保存", "Save")), std::string(T("正在检查…", "Checking…")), 1,
                         [u, key] { return u->pending(key); }, 32);
  yes->setObjectName("source-yes");
  row->addWidget(no);
  row->addWidget(yes);
  col->addLayout(row);
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->prov.srcOpen.Set(false); });
  QObject::connect(yes, &QAbstractButton::clicked, yes, [u] { SourceSave(*u); });
  ui.escAway(scrim, [u] { u->prov.srcOpen.Set(false); });
  kit::Watch(scrim, [u, id = pv.ID] {
    if (provByID(u->snap.Get()->Providers, id).ID.empty()) kit::Untracked([&] {
        u->prov.srcOpen.Set(false);
        return 0;
      });
  });
  QTimer::singleShot(0, f, [f] { f->setFocus(); });
  (void)pc;
  return scrim;
}

// ---- the empty state ----

QWidget* Empty(UI& ui, const Pal& p, QWidget* parent) {
  // On the TV the first provider comes from a phone: the receiving side's empty state.
  if (tvEmpty(ui) && tvHooks().emptyView)
    if (QWidget* tv = tvHooks().emptyView(ui, p, parent)) return tv;
  auto* w = new QWidget(parent);
  w->setObjectName("empty");
  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(26, 0, 26, 18);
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
  // Titles keep one width, wide enough for the widest in the display face.
  int titleW = 110;
  {
    QFontMetrics fm(MakeFont(p, {18, 700, false, 0, true}));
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
    sample->setFont(QFont(QStringList{"SF Mono", "Menlo", "IBM Plex Mono", "monospace"}, sample->font().pointSize()));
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

// The page's Ctrl+V: text fills the add field; a picture is read for a QR code.
void Paste(UI* u) {
  std::string text = QGuiApplication::clipboard()->text().trimmed().toStdString();
  if (!text.empty()) {
    u->prov.input.Set(text);
    u->prov.focus.Set(u->prov.focus.Peek() + 1);
    return;
  }
  if (!u->app || !u->app->qrClipboard) return;
  auto clip = u->app->qrClipboard;
  u->provQR([clip](const Context&) -> Result<std::string> {
    bool picture = false;
    auto r = clip(&picture);
    if (!picture) return std::string();
    return r;
  });
}

}  // namespace

void MoveProvider(UI& ui, const std::string& moved, const std::string& target) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Peek();
  auto order = moveOrder(s->Providers, moved, target);
  if (!order) return;
  // The controller's own order, unless an earlier move is still laid over it.
  if (ui.prov.order.empty()) ui.prov.base = s;
  ui.prov.order.clear();
  for (const auto& p : *order) ui.prov.order.push_back(p.ID);
  app::Snapshot next = *s;
  next.Providers = std::move(*order);
  ui.snap.Set(std::move(next));
  auto drop = [](UI& u) {
    u.prov.order.clear();
    u.prov.base.reset();
  };
  if (!ui.app || !ui.app->moveProvider) {
    drop(ui);
    return;
  }
  auto move = ui.app->moveProvider;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  ++ui.prov.moving;
  bool started = ui.call<Status>(
      "", [move, moved, target](const Context&) { return move(moved, target); },
      [self, u, drop](Status st) {
        if (!self.lock()) return;
        --u->prov.moving;
        if (st) {
          // The next snapshot carries the order.
          if (u->prov.moving <= 0) drop(*u);
          return;
        }
        // The controller kept its order and sends no new snapshot for it: show its own again.
        std::shared_ptr<const app::Snapshot> base = u->prov.base;
        drop(*u);
        if (base) u->snap.SetShared(base);
        u->toast(std::string(st.error().message()));
      });
  if (!started && --ui.prov.moving <= 0) {
    std::shared_ptr<const app::Snapshot> base = ui.prov.base;
    drop(ui);
    if (base) ui.snap.SetShared(base);
  }
}

void SourceOpen(UI& ui, const std::string& id) {
  ui.prov.srcID = id;
  ui.prov.srcText.Set("");
  ui.prov.srcErr.Set("");
  ui.prov.src.open();
  ui.prov.srcOpen.Set(true);
}

void SourceSave(UI& ui) {
  std::string link(TrimSpace(ui.prov.srcText.Peek()));
  std::string id = ui.prov.srcID;
  std::string key = "provider-source:" + id;
  // One change of a provider's link at a time, whichever opening started it.
  if (link.empty() || ui.pending(key)) return;
  ui.prov.srcErr.Set("");
  if (!ui.app || !ui.app->setProviderSource) return;
  auto set = ui.app->setProviderSource;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Status>(
      key, ui.prov.src.ticket(), [set, id, link](const Context& ctx) { return set(ctx, id, link); },
      [self, u](Status st) {
        if (!self.lock()) return;
        if (!st) {
          u->prov.srcErr.Set(std::string(st.error().message()));
          return;
        }
        u->prov.srcOpen.Set(false);
        u->toast(std::string(T("已改用新的订阅链接", "Now using the new link")));
      });
}

void RenameProvider(UI& ui, const std::string& id, const std::string& typed) {
  ui.prov.renaming.Set("");
  std::string name(TrimSpace(typed));
  if (name.empty()) return;
  if (provByID(ui.snap.Peek()->Providers, id).Name == name) return;
  if (!ui.app || !ui.app->renameProvider) return;
  auto rename = ui.app->renameProvider;
  ui.doAction("provider:" + id, [rename, id, name](const Context&) { return rename(id, name); });
}

void SetEnabled(UI& ui, const app::ProviderView& pv, bool on, std::function<void(bool)> done) {
  if (!ui.app || !ui.app->setProviderEnabled) return;
  auto set = ui.app->setProviderEnabled;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool inUse = InUse(pv);
  std::string id = pv.ID;
  bool started = ui.call<Status>(
      "provider:" + id, [set, id, on](const Context&) { return set(id, on); },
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
  if (!started && done) done(false);
}

void DeleteProvider(UI& ui, const std::string& id) {
  ProviderView pv = provByID(ui.snap.Peek()->Providers, id);
  ui.prov.delOpen.Set(false);
  if (pv.ID.empty()) return;
  if (ui.prov.open.Peek() == id) ui.prov.open.Set("");
  if (!ui.app || !ui.app->deleteProvider) return;
  auto del = ui.app->deleteProvider;
  UI* u = &ui;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool inUse = InUse(pv);
  ui.call<Status>(
      "provider:" + id, [del, id](const Context&) { return del(id); },
      [self, u, inUse](Status st) {
        if (!self.lock()) return;
        if (!st)
          u->toast(std::string(st.error().message()));
        else if (inUse)
          u->toast(std::string(T("已改回 Zorel 路由", "Back on Zorel's routing")));
      });
}

QWidget* ProvDialogs(UI& ui, const Pal& p, QWidget* page, std::function<bool()> when) {
  UI* u = &ui;
  Pal pc = p;
  // The delete dialog over the page.
  auto which = [u, when] {
    if (when && !when()) return std::string();
    if (u->prov.shareOpen.Get()) return "share:" + u->prov.shareID;
    if (u->prov.srcOpen.Get()) return "source:" + u->prov.srcID;
    if (u->prov.chain.open.Get()) return "chain:" + u->prov.chain.id;
    if (u->prov.delOpen.Get()) return std::string("delete");
    if (u->prov.useOpen.Get()) return "use:" + u->prov.useID;
    return std::string();
  };
  auto* layer = kit::Rebuild<std::string>(page, which, [u, pc, which](QWidget* at) -> QWidget* {
    std::string now = kit::Untracked(which);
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
      if (e->type() == QEvent::Resize || e->type() == QEvent::Show) layer->setGeometry(page->rect());
      return false;
    }
  };
  auto* cover = new Cover;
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
  // The link field empties and the opening ends whenever the dialog closes.
  kit::Watch(page, [u] {
    if (u->prov.srcOpen.Get()) return;
    kit::Untracked([&] {
      u->prov.srcText.Set("");
      u->prov.src.close();
      return 0;
    });
  });
  kit::Watch(layer, [u, layer, page, which] {
    bool open = !which().empty();
    layer->setVisible(open);
    if (open) {
      layer->setGeometry(page->rect());
      layer->raise();
    }
  });
  return layer;
}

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
        bool none = kit::Untracked([&] { return u->snap.Peek()->Providers.empty(); });
        if (none) return Empty(*u, pc, at);
        auto* row = new QWidget(at);
        row->setObjectName("desk");
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(0);
        rl->addWidget(Side(*u, pc, row));
        // The detail is built again only when the current provider's view changes.
        auto* detail = kit::Rebuild<std::string>(
            row,
            [u] {
              ProviderView cur = provCur(u->snap.Get()->Providers, u->prov.open.Get());
              return app::ToJson(cur).dump();
            },
            [u, pc](QWidget* at2) -> QWidget* {
              ProviderView cur = kit::Untracked([&] { return provCur(u->snap.Peek()->Providers, u->prov.open.Peek()); });
              if (cur.ID.empty()) return nullptr;
              return Detail(*u, pc, cur, at2);
            });
        detail->setMinimumWidth(0);
        rl->addWidget(detail, 1);
        return row;
      });
  col->addWidget(body, 1);
  // Keep a provider open: the fallback when none is or the open one went.
  kit::Watch(page, [u] {
    ProviderView cur = provCur(u->snap.Get()->Providers, u->prov.open.Get());
    kit::Untracked([&] {
      if (!cur.ID.empty() && cur.ID != u->prov.open.Peek()) u->provSelect(cur.ID);
      return 0;
    });
  });
  // With no providers the add field takes the focus.
  kit::Watch(page, [u] {
    bool none = u->snap.Get()->Providers.empty();
    kit::Untracked([&] {
      if (none) u->prov.focus.Set(u->prov.focus.Peek() + 1);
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
    auto key = [u] {
      const auto& ps = u->snap.Get()->Providers;
      if (ps.empty()) return std::string();
      const ProviderView& f = ps.front();
      return f.ID + "|" + f.Routing.dump() + "|" + (f.Enabled ? "1" : "0") + "|" + u->prov.offer.Get();
    };
    return kit::Rebuild<std::string>(parent, key, [u, pc](QWidget* at) -> QWidget* {
      auto ps = kit::Untracked([&] { return u->snap.Peek()->Providers; });
      if (ps.empty()) return nullptr;
      return ProvRouting(*u, pc, true, ps.front(), at);
    });
  });
}

namespace {
const bool kRegistered = (RegisterProvidersPage(), true);
}  // namespace

}  // namespace zorel::ui::providers
