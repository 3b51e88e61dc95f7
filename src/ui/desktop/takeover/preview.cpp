/*
 * Asks for the planned change of a developer tool, shows it as diffs in a dialog and commits it
 * when the user agrees. previewTool fills the planning slot, waits for the answer, then stores the
 * record and raises the open flag, in that order. ToolPreviewDialog watches that flag, takes the
 * record once and builds the card. Closing only lowers the flag, and a second watcher inside the
 * dialog then removes it. The signals live in the ToolsUI of the window root.
 */
#include "ui/desktop/takeover/preview.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <map>
#include <memory>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/takeover/devtools_model.h"
#include "ui/desktop/takeover/devtools_section.h"
#include "ui/window/view.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;

namespace {

QFont PreviewMono(const theme::Pal& p, double size) {
  QFont f;
  f.setFamilies({"SF Mono", "Menlo", "monospace"});
  f.setStyleHint(QFont::Monospace);
  // Large text scales by 1.25, so 11.5 px becomes 14.375 px. DiffBox uses the same factor for its
  // row height, and the two must stay equal.
  controls::SetFontPx(f, size * (p.largeText ? 1.25 : 1.0));
  return f;
}

// A selectable line of text as it is (never rich text), in the given colour.
QLabel* PreviewPlainLabel(QWidget* parent, const std::string& text, const QFont& f, theme::Color c) {
  auto* l = new QLabel(parent);
  // Qt's default text format would guess, and show a file line such as "<b>x</b>" as markup.
  l->setTextFormat(Qt::PlainText);
  l->setText(QS(text));
  l->setFont(f);
  l->setWordWrap(false);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPalette qp = l->palette();
  qp.setColor(QPalette::WindowText, controls::Q(c));
  qp.setColor(QPalette::Text, controls::Q(c));
  l->setPalette(qp);
  return l;
}

// The sideways-scrolling view of a diff: as tall as its lines, plus the scroll bar while one
// line is wider than the view.
class DiffScroll : public QScrollArea {
 public:
  explicit DiffScroll(QWidget* parent) : QScrollArea(parent) {}
  // The height of all rows together, without the scroll bar. The owner must set it, since fit()
  // builds on it.
  int rowsHeight = 0;

  // The bar's height is added so that it doesn't cover the last row. The height is set only when
  // it differs, because setting it causes another resize event, which calls this again.
  void fit() {
    QWidget* in = widget();
    bool wide = in && in->minimumSizeHint().width() > viewport()->width();
    int h = rowsHeight + (wide ? horizontalScrollBar()->sizeHint().height() : 0);
    if (h != height()) setFixedHeight(h);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    fit();
  }
};

// The files' column: as tall as its content up to a limit, scrolling beyond it; it follows
// the content as the diff boxes settle their heights.
class PreviewFitScroll : public QScrollArea {
 public:
  PreviewFitScroll(QWidget* parent, int limit) : QScrollArea(parent), limit_(limit) {}
  void follow() {
    // Call this after setWidget: without a widget there is nothing to watch, and fit() returns at
    // once.
    if (widget()) widget()->installEventFilter(this);
    fit();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == widget() && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize)) fit();
    // The base class watches its widget through the same filter, so the event has to be passed on
    // for the scroll bars to keep up.
    return QScrollArea::eventFilter(o, e);
  }

 private:
  void fit() {
    QWidget* in = widget();
    if (!in || !in->layout()) return;
    // Before the first layout the viewport may have no width yet, so the content's own width is
    // used.
    int w = viewport()->width() > 0 ? viewport()->width() : in->width();
    // Wrapped content gets taller as it gets narrower, so the height is asked for the real width.
    // The size hint is the lower bound. Under a limit of 340, content of 120 px gives 120 and
    // content of 500 px gives 340 with scrolling.
    int need = in->layout()->hasHeightForWidth() ? in->layout()->totalHeightForWidth(w) : in->sizeHint().height();
    need = std::max(need, in->sizeHint().height());
    int h = std::min(limit_, need);
    if (h != height()) setFixedHeight(h);
  }
  int limit_;
};

}  // namespace

QWidget* DiffBox(QWidget* parent, const theme::Pal& p, const std::vector<devtools::DiffLine>& lines) {
  auto* frame = new controls::Box(parent);
  frame->setObjectName("diff-box");
  frame->look.radius = p.r(8);
  frame->look.fill = Fixed(p.card);
  frame->look.border = Fixed(p.hair);
  frame->follow();
  auto* fl = frame->column(0, {1, 8, 1, 8});
  auto* scroll = new DiffScroll(frame);
  scroll->setObjectName("diff-scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The view is made as tall as its rows, so only sideways scrolling is needed.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  // Created without a parent, as setWidget below hands it to the scroll area, which then owns it.
  auto* inner = new QWidget;
  inner->setObjectName("diff-lines");
  inner->setAutoFillBackground(false);
  inner->setMinimumWidth(0);
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(0, 0, 0, 0);
  il->setSpacing(0);
  QFont mono = PreviewMono(p, 11.5);
  // 11.5 × 1.65 is 18.975, giving 19 px. With large text 23.72 gives 24 px.
  int rowH = static_cast<int>(std::lround(11.5 * (p.largeText ? 1.25 : 1.0) * 1.65));
  for (size_t i = 0; i < lines.size(); ++i) {
    DiffRow r = diffRow(p, lines[i]);
    auto* row = new controls::Box(inner);
    row->setObjectName(QS("diff-row-" + std::to_string(i)));
    row->look.fill = Fixed(r.background);
    row->follow();
    // The fixed height makes the total exact: ten rows of 19 px are 190 px, with no need to ask
    // the layout.
    row->setFixedHeight(rowH);
    auto* rl = row->row(0, {12, 0, 12, 0});
    auto* text = PreviewPlainLabel(row, r.text, mono, r.color);
    text->setObjectName("diff-text");
    text->setProperty("op", static_cast<int>(lines[i].Op));
    rl->addWidget(text);
    rl->addStretch(1);
    il->addWidget(row);
  }
  scroll->setWidget(inner);
  inner->setAutoFillBackground(false);  // setWidget turns it on
  scroll->rowsHeight = rowH * static_cast<int>(lines.size());
  // Starts without room for the scroll bar. The first resize event adds it if a line turns out too
  // wide.
  scroll->setFixedHeight(scroll->rowsHeight);
  fl->addWidget(scroll);
  return frame;
}

// Plans the action for a tool in the background and opens the dialog with the outcome, be it a
// change or an error. Nothing is written here.
void previewTool(UI& ui, const std::string& action, const devtools::Tool& t) {
  ToolsUI& st = toolsOf(ui);
  if (!st.planning.Peek().empty()) return;  // one plan at a time; its dialog comes first
  if (!ui.app || !ui.app->planTool) return;
  std::string key = armKey(t, action);
  // Taken before the call is queued, so a second click finds the slot in use. It holds the arm key
  // of the tool and action being planned.
  st.planning.Set(key);
  // The answer may come after the window root is gone. The weak pointer detects that, and the
  // state is looked up anew instead of keeping st in the callback.
  std::weak_ptr<UI> self = ui.weak_from_this();
  auto plan = ui.app->planTool;
  std::string id = t.ID;
  bool queued = ui.call<Result<devtools::Change>>(
      "toolplan:" + id, [plan, id, action](const Context&) { return plan(id, action); },
      [self, t](Result<devtools::Change> r) {
        auto u = self.lock();
        if (!u) return;
        ToolsUI& s = toolsOf(*u);
        // Released before the mounts check, so a dropped plan also frees the slot.
        s.planning.Set("");
        // The section was closed meanwhile: the plan is dropped rather than shown later.
        if (s.mounts <= 0) return;
        auto pv = std::make_shared<ToolPreview>();
        pv->tool = t;
        // On failure the change stays empty and err carries the message. The record is stored
        // before open is raised, because the dialog's watcher reads it as soon as it sees the
        // flag.
        if (r) pv->change = std::move(*r);
        else pv->err = r.error().message();
        s.preview.Set(std::move(pv));
        s.open.Set(true);
      });
  // If the call was not queued, no answer will clear the slot, and it would block all later plans.
  if (!queued) st.planning.Set("");
}

void ToolPreviewDialog(UI& ui, QWidget* owner, const theme::Pal& p) {
  UI* u = &ui;
  // The one dialog of a window root, whichever view mounted it.
  static std::map<const UI*, QPointer<QWidget>> shown;
  // Only the open flag is tracked. Everything else runs untracked, so signals read while building
  // don't make this watcher run again.
  kit::Watch(owner, [u, owner, p] {
    ToolsUI& st = toolsOf(*u);
    bool open = st.open.Get();
    kit::Untracked([&] {
      QPointer<QWidget>& cur = shown[u];
      // Several owners may watch the same flag: the first to run builds the dialog and the others
      // find the slot filled. Lowering the flag does nothing here, as the dialog's own watcher
      // handles it.
      if (!open || cur) return 0;
      // The dialog takes the record once, when it opens.
      std::shared_ptr<const ToolPreview> pv = st.preview.Peek();
      // Opened without a record: the flag goes back down, otherwise the next Set(true) would not
      // be a change.
      if (!pv) {
        st.open.Set(false);
        return 0;
      }
      PreviewView v = previewView(p, *pv);
      // The dialog hangs on the whole window, so the scrim covers more than the owner's section.
      QWidget* top = owner->window();
      controls::Box* scrim = nullptr;
      QVBoxLayout* col = DialogCard(*u, p, top, "tool-preview", 520, &scrim);
      col->setSpacing(10);
      auto* card = col->parentWidget();
      card->setObjectName("tool-preview-card");
      card->setAccessibleName(QS(v.title));
      FontSpec tf{18, 700};
      tf.display = true;
      auto* title = controls::MakeText(card, p, v.title, tf, Fixed(p.ink));
      title->setObjectName("preview-title");
      title->setWrap(2);
      col->addWidget(title);
      if (!v.note.empty()) {
        auto* note = controls::MakeText(card, p, v.note, FontSpec{12.5, 400}, Fixed(v.noteColor));
        note->setObjectName("preview-note");
        note->setWrap(6);
        col->addWidget(note);
      }
      if (!pv->change.Files.empty()) {
        auto* scroll = new PreviewFitScroll(card, 340);
        scroll->setObjectName("diffs");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* inner = new QWidget;
        inner->setAutoFillBackground(false);
        auto* il = new QVBoxLayout(inner);
        il->setContentsMargins(0, 0, 0, 0);
        il->setSpacing(10);
        for (const auto& f : pv->change.Files) {
          auto* file = new QWidget(inner);
          file->setObjectName(QS("file:" + f.File));
          auto* fl = new QVBoxLayout(file);
          fl->setContentsMargins(0, 0, 0, 0);
          fl->setSpacing(6);
          auto* line = new QWidget(file);
          auto* ll = new QHBoxLayout(line);
          ll->setContentsMargins(0, 0, 0, 0);
          ll->setSpacing(4);
          auto* changes = controls::MakeText(line, p, std::string(T("修改 ", "Changes ")), FontSpec{12.5, 400}, Fixed(p.ink2));
          changes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
          // Held at the text's own width so that the file name follows directly and the stretch
          // takes the rest.
          changes->setFixedWidth(changes->sizeHint().width());
          ll->addWidget(changes);
          auto* name = PreviewPlainLabel(line, f.File, PreviewMono(p, 12), p.ink);
          name->setObjectName("preview-file");
          ll->addWidget(name);
          ll->addStretch(1);
          fl->addWidget(line);
          fl->addWidget(DiffBox(file, p, devtools::Diff(f, 2)));
          il->addWidget(file);
        }
        scroll->setWidget(inner);
        inner->setAutoFillBackground(false);  // setWidget turns it on
        // As tall as the files up to 340 px; beyond that the files scroll under a fixed head.
        scroll->follow();
        col->addWidget(scroll);
      }
      if (v.colima) {
        auto* warn = controls::MakeText(card, p,
                                        std::string(T("Colima 会重启，正在运行的容器会停止。",
                                                      "Colima will restart, and the running containers will stop.")),
                                        FontSpec{12.5, 600}, Fixed(p.warn));
        warn->setObjectName("preview-colima");
        warn->setWrap(3);
        col->addWidget(warn);
      }
      col->addSpacing(4);
      auto* foot = new QWidget(card);
      auto* fr = new QHBoxLayout(foot);
      fr->setContentsMargins(0, 0, 0, 0);
      fr->setSpacing(8);
      fr->addStretch(1);
      // Shared by the buttons and Esc. It only lowers the flag, so each way out goes through the
      // same teardown.
      auto close = [u] { toolsOf(*u).open.Set(false); };
      if (!v.canWrite) {
        auto* b = controls::Btn(foot, p, std::string(T("关闭", "Close")));
        b->setObjectName("close");
        QObject::connect(b, &QAbstractButton::clicked, b, close);
        fr->addWidget(b);
      } else {
        auto* cancel = controls::Btn(foot, p, std::string(T("取消", "Cancel")));
        cancel->setObjectName("cancel");
        QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
        fr->addWidget(cancel);
        auto* write = controls::PillBtn(foot, p, v.writeLabel, true);
        write->setObjectName("write");
        // Holding pv means that what gets written is the change on display, even if the state's
        // record is replaced meanwhile.
        QObject::connect(write, &QAbstractButton::clicked, write, [u, pv] {
          ToolsUI& s = toolsOf(*u);
          // The dialog closes and the earlier result is cleared before the commit starts. The
          // action takes its own copies of the function and the change, so it doesn't depend on
          // the dialog's life.
          s.open.Set(false);
          s.done.Set({});
          if (!u->app || !u->app->commitTool) return;
          u->doAction("tool:" + pv->change.ID, [f = u->app->commitTool, c = pv->change](const Context&) { return f(c); });
        });
        fr->addWidget(write);
      }
      col->addWidget(foot);
      scrim->setGeometry(top->rect());
      scrim->raise();
      scrim->show();
      u->escAway(scrim, close);
      QPointer<QWidget> me = scrim;
      QPointer<QWidget>* slot = &cur;  // map entries stay where they are
      // The first run finds the flag up and just subscribes. Once it drops, the slot is emptied
      // only if it still holds this dialog, so a newer one is kept. Deletion is deferred because
      // the click that closed it may still be running in one of its buttons.
      kit::Watch(scrim, [u, me, slot] {
        if (toolsOf(*u).open.Get()) return;
        kit::Untracked([&] {
          // Closed: a new opening may show at once, before this one is gone.
          if (*slot == me) *slot = nullptr;
          if (me) me->deleteLater();
          return 0;
        });
      });
      // Filling the slot is what keeps other watchers from building a second dialog. The QPointer
      // becomes null by itself if the scrim is destroyed some other way.
      cur = scrim;
      return 0;
    });
  });
}

}  // namespace zorel::ui::takeover
