// The providers tab of the narrow-window layout: the list in its sections, "Update all" and
// the add dock with its sheets.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/desktop/providers/composite.h"
#include "ui/desktop/providers/header_model.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/page_parts.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/desktop/providers/scan_icon.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/providers/widgets.h"
#include "ui/window/detect_line.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;
using app::ProviderView;
using i18n::T;
namespace pv_ = providers;

namespace {

// duration_cast cuts toward zero, so 1999 ms counts as 1 s. The time comes from controls::Now(),
// and provPhoneItem passes the result to pv_::provLeft.
int64_t NowSecs() {
  return std::chrono::duration_cast<std::chrono::seconds>(controls::Now().time_since_epoch()).count();
}

// Submit callbacks hand over whatever message they end with. An empty one means there is nothing
// to say and shows no toast.
void Toast(UI* u, const std::string& m) {
  if (!m.empty()) u->toast(m);
}

}  // namespace

// ---- the icon button ----

Button* provPhoneIcon(UI& ui, const Pal& p, const std::string& key, std::function<QWidget*(QWidget*)> icon,
                      const std::string& label, QWidget* parent) {
  (void)ui;
  // The ring colour is asked for later, after p may have gone, so the lambda holds a copy of the
  // palette and not the reference. The same holds for pc in the other builders here.
  Pal pc = p;
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  b->setFixedSize(44, 44);
  b->rest.radius = b->press.radius = p.r(12);
  b->rest.fill = Fixed(p.card);
  b->rest.border = Fixed(p.hair);
  b->press.fill = Fixed(p.hair2);
  b->press.border = Fixed(p.hair);
  b->hasPress = true;
  b->ring = [pc] { return pc.accLine(); };
  auto* l = b->row(0);
  l->setAlignment(Qt::AlignCenter);
  // An empty function is allowed and gives the plus sign. The dock's "more" button passes nullptr
  // for this.
  if (icon) {
    l->addWidget(icon(b));
  } else {
    auto* plus = MakeText(b, p, "\uff0b", {20, 400}, Fixed(p.ink2));
    plus->setAlign(Qt::AlignCenter);
    l->addWidget(plus);
  }
  b->follow();
  return b;
}

// ---- update all ----

QWidget* provPhoneUpdateAll(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  // The key pairs "there is an enabled subscription" with "an update is pending". Both are read on
  // each call, so a change of either is noticed, yet the button is rebuilt only when the pair
  // differs. With two enabled subscriptions, switching one off leaves (true, false) as it was.
  auto key = [u] {
    bool any = false;
    for (const auto& pv : u->snap.Get()->Providers) any = any || (pv.Enabled && pv.Kind == "subscription");
    return std::make_pair(any, u->pending("providers"));
  };
  auto* region = kit::Rebuild<std::pair<bool, bool>>(parent, key, [u, pc, key](QWidget* at) -> QWidget* {
    auto [any, busy] = kit::Untracked(key);
    // With no enabled subscription the region stays empty, so the title has the whole line.
    if (!any) return nullptr;
    auto* b = new Button(at);
    b->setObjectName("update-all");
    b->setAccessibleName(QS(std::string(T("全部更新", "Update all"))));
    b->setFixedHeight(44);
    b->rest.radius = b->press.radius = pc.r(12);
    b->press.fill = Fixed(pc.hair2);
    b->hasPress = true;
    b->ring = [pc] { return pc.accLine(); };
    auto* l = b->row(6, QMargins(12, 0, 12, 0));
    l->setAlignment(Qt::AlignVCenter);
    l->addWidget(new RefreshIcon(b, 16, Fixed(pc.ink2)));
    auto* word = MakeText(b, pc, std::string(busy ? T("正在更新…", "Updating…") : T("全部更新", "Update all")), {15, 600},
                          Fixed(pc.ink2));
    word->setObjectName("update-all-word");
    // The title beside this button takes the stretch. Without a minimum of its own full width the
    // word could be squeezed on a narrow window.
    word->setMinimumWidth(word->sizeHint().width());
    if (busy) Shimmer(word, true, pc);
    l->addWidget(word);
    b->busy = busy;
    b->follow();
    QObject::connect(b, &QAbstractButton::clicked, b, [u] {
      // The pending state is read again at the click, not taken from the busy value the button was
      // built with, so a second tap cannot start another update while one is pending. The function
      // is then copied, so the action does not go back through u->app.
      if (!u->app || !u->app->updateAll || kit::Untracked([&] { return u->pending("providers"); })) return;
      auto all = u->app->updateAll;
      u->doAction("providers", [all](const Context& ctx) { return all(ctx); });
    });
    return b;
  });
  region->setObjectName("update-all-box");
  return region;
}

// ---- one provider ----

namespace {

// The node counts of every provider, made in one walk of a snapshot's nodes for all the rows
// (each row looks its own provider up), kept for the snapshot and test target last asked.
// Window loop only.
struct ListTallies {
  // The address alone does not identify a snapshot: once the old one is freed, a new one can be
  // given the same address. The weak pointer below tells the two apart, because it has expired by
  // then.
  const app::Snapshot* raw = nullptr;
  std::weak_ptr<const app::Snapshot> of;
  std::string tid;
  std::map<std::string, pv_::Count> counts;
  std::map<std::string, int64_t> nodes;
};

// Rows call this one after another with the same snapshot and target, so with 30 providers the
// first call walks the nodes and the other 29 only look up. The cache holds a single entry: a
// different snapshot or target replaces it. A provider without nodes is in neither map and gets an
// empty Count and 0. The snapshot must not be null.
std::pair<pv_::Count, int64_t> TallyOf(const std::shared_ptr<const app::Snapshot>& s, const std::string& tid,
                                       const std::string& id) {
  static ListTallies t;
  if (t.raw != s.get() || t.of.expired() || t.tid != tid) {
    t.raw = s.get();
    t.of = s;
    t.tid = tid;
    t.counts = pv_::countsByProvider(*s, tid);
    t.nodes = pv_::nodesByProvider(*s);
  }
  auto c = t.counts.find(id);
  auto n = t.nodes.find(id);
  return {c == t.counts.end() ? pv_::Count{} : c->second, n == t.nodes.end() ? int64_t(0) : n->second};
}

}  // namespace

// Only the ID and the starting name are taken from first. Everything shown is looked up again by
// ID through the memos below, so a row kept over many snapshots does not show old data. The
// builder must therefore not capture other fields of first.
QWidget* provPhoneItem(UI& ui, const Pal& p, const ProviderView& first, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = first.ID;
  auto* b = phoneRow(parent, p);
  b->setObjectName(QS(id));
  b->setAccessibleName(QS(first.Name));
  auto* col = new QVBoxLayout;
  col->setSpacing(6);
  col->setContentsMargins(0, 4, 0, 4);
  // The cast is unchecked: the row that phoneRow returns must have a QHBoxLayout, or this is
  // undefined behaviour.
  static_cast<QHBoxLayout*>(b->layout())->addLayout(col, 1);
  kit::Build(b, [&] {
    // The row follows its provider in every snapshot.
    auto* view = kit::MakeMemo<provHeld>([u, id] { return provHeld{pv_::provByID(u->snap.Get()->Providers, id)}; });
    // The counts and the number of the provider's nodes in the snapshot.
    auto* tally = kit::MakeMemo<std::pair<pv_::Count, int64_t>>(
        [u, id] { return TallyOf(u->snap.Get(), u->prov.tid.Get(), id); });
    // Split from the tally so that the dot and the strip depend on the counts alone and not on the
    // node number that comes with them.
    auto* counts = kit::MakeMemo<pv_::Count>([tally] { return tally->Get().first; });
    auto* busy = kit::MakeMemo<bool>([u, view] { return pv_::provBusy(u->snap.Get()->Pending, view->Get().pv); });

    auto* l1 = new QHBoxLayout;
    l1->setSpacing(10);
    auto* dot = new Box(b);
    dot->setObjectName("status-dot");
    dot->setFixedSize(8, 8);
    dot->look.radius = p.r(4);
    dot->look.fill = [view, counts, pc] { return pv_::statusDot(pc, view->Get().pv, counts->Get()); };
    dot->follow();
    l1->addWidget(dot, 0, Qt::AlignVCenter);
    // The word is built again when the busy state or the name changes, since the clipping and the
    // shimmer are set up once for a given text. The builder uses Peek because the key function
    // already does the tracked reading.
    auto* name = kit::Rebuild<std::pair<bool, std::string>>(
        b, [view, busy] { return std::make_pair(busy->Get(), view->Get().pv.Name); },
        [view, busy, pc](QWidget* at) -> QWidget* {
          ProviderView now = view->Peek().pv;
          auto* t = WordOf(at, pc, [now] { return now.Name; }, {16, 600},
                           Fixed(now.Enabled ? pc.ink : pc.mute));
          t->setObjectName("name");
          CellClip(t, now.Name);
          if (busy->Peek()) Shimmer(t, true, pc);
          return t;
        });
    // Ignoring the size hint, with a minimum of 0, lets a long name be clipped inside the row.
    // Otherwise it would push the count and the chevron out or widen the page.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(0);
    l1->addWidget(name, 1);
    auto* count = MakeText(
        b, p, [view, counts, tally] { return provPhoneCount(view->Get().pv, counts->Get(), tally->Get().second); },
        {14, 400, true}, Fixed(p.mute));
    count->setObjectName("count");
    l1->addWidget(count);
    l1->addWidget(phoneChevron(b, false, Fixed(p.faint)));
    col->addLayout(l1);

    auto* l2 = new QHBoxLayout;
    // 18 px is the 8-px dot plus the 10-px spacing of the first line, so the strip starts under
    // the name. The usage and kind lines use the same indent; change all of them together with the
    // dot.
    l2->setContentsMargins(18, 0, 0, 0);
    auto* strip = new ProvStrip(b, p, [view, counts] { return std::make_pair(counts->Get(), view->Get().pv.Enabled); });
    strip->setObjectName("strip");
    l2->addWidget(strip, 1);
    col->addLayout(l2);

    auto* usage = new UsageBar(b, p, [view] { return provPhoneUsageLeft(view->Get().pv); });
    usage->setObjectName("usage");
    auto* l3 = new QHBoxLayout;
    l3->setContentsMargins(18, 0, 0, 0);
    l3->addWidget(usage, 1);
    col->addLayout(l3);

    auto* l4 = new QHBoxLayout;
    l4->setContentsMargins(18, 0, 0, 0);
    l4->setSpacing(6);
    auto* kind = MakeText(
        b, p,
        [view] {
          // The reference points into what the memo holds, so it is good for this evaluation and
          // must not be kept.
          const ProviderView& v = view->Get().pv;
          std::string s = provKindWord(v.Kind);
          if (v.Kind == "subscription")
            s += " · " + std::string(T("自动更新：", "Auto-update: ")) + pv_::provAutoWord(v.AutoUpdateMinutes);
          return s;
        },
        {13, 400}, Fixed(p.mute));
    kind->setObjectName("kind");
    kind->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    kind->setMinimumWidth(0);
    l4->addWidget(kind, 1);
    auto* left = MakeText(b, p, [view, pc] { return pv_::provLeft(pc, view->Get().pv, NowSecs()).text; }, {13, 400, true},
                          [view, pc] { return pv_::provLeft(pc, view->Get().pv, NowSecs()).color; });
    left->setObjectName("left");
    l4->addWidget(left);
    col->addLayout(l4);
    // The name set at the top of the function is the one at build time. This keeps the screen
    // reader's name right after a rename, as the row itself is not rebuilt.
    kit::Watch(b, [b, view] { b->setAccessibleName(QS(view->Get().pv.Name)); });
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
    u->provSelect(id);
    phonePush(*u, "/providers/" + id);
  });
  return b;
}

// ---- the dock ----

void provPhonePaste(UI& ui, const std::string& clipboard) {
  // Text made of spaces or line breaks alone counts as empty: the toast is shown and what was
  // typed in the field stays.
  std::string text(TrimSpace(clipboard));
  if (text.empty()) {
    ui.toast(std::string(T("剪贴板里没有文字", "There is no text on the clipboard")));
    return;
  }
  // This replaces the field's text and does not submit it. The user sees the detection line and
  // still has to press Add.
  ui.prov.input.Set(text);
  // A value above 0 is a request for focus. The dock's watch takes it and sets it back to 0, so a
  // paste goes 0, 1, 0. Adding one, and not setting a fixed value, still makes a change if an
  // earlier request has not been taken yet.
  ui.prov.focus.Set(ui.prov.focus.Peek() + 1);
}

// The rows are made anew on each call, so their words and the mobile check are those of the
// moment. The dock's scan sheet calls this through a function, and provPhoneAddActs puts the same
// rows in its own list. Each action checks what it needs from u->app when tapped, not here.
std::vector<provAct> provPhoneScanActs(UI& ui) {
  UI* u = &ui;
  std::vector<provAct> out;
  out.push_back({"scan-camera", std::string(T("用摄像头扫描", "Scan with the camera")),
                 std::string(T("对准手机或纸上的二维码", "Hold up a code on a phone or paper")), false, false,
                 [u] { u->provCameraOpen(); }});
  // On mobile the row is left out altogether and not shown as disabled.
  if (!phoneFlags().mobile)
    out.push_back({"scan-screen", std::string(T("扫描屏幕上的二维码", "Scan the screen")), "", false, false, [u] {
                     if (u->app) u->provQRScreen();
                   }});
  out.push_back({"scan-file", std::string(T("从图片读取…", "From a picture…")), "", false, false, [u] {
                   if (!u->app || !u->app->qrImageFile) return;
                   u->provQR(u->app->qrImageFile);
                 }});
  out.push_back({"scan-clip", std::string(T("从剪贴板里的图片读取", "From a picture on the clipboard")), "", false, false,
                 [u] {
                   if (!u->app || !u->app->qrClipboard) return;
                   auto clip = u->app->qrClipboard;
                   u->provQR([clip](const Context&) -> Result<std::string> {
                     // clip reports through this flag whether the clipboard held a picture. A
                     // successful result with the flag still false becomes the "no picture" error;
                     // a failure keeps its own message whatever the flag says.
                     bool picture = false;
                     auto r = clip(&picture);
                     if (!picture && r)
                       return Fail(Error(std::string(T("剪贴板里没有图片", "There is no picture on the clipboard"))));
                     return r;
                   });
                 }});
  return out;
}

// The order here is the order of the rows handed to the sheet: paste, the scan rows, file,
// composite node. provPhoneDock calls this once and keeps the result, so the words and the mobile
// check are fixed when the dock is built.
std::vector<provAct> provPhoneAddActs(UI& ui) {
  UI* u = &ui;
  std::vector<provAct> out;
  out.push_back({"paste", std::string(T("从剪贴板粘贴", "Paste from the clipboard")),
                 std::string(T("订阅链接、节点链接或 Clash 配置", "A subscription link, node links or a Clash config")),
                 false, false, [u] { provPhonePaste(*u, QGuiApplication::clipboard()->text().toStdString()); }});
  for (auto& a : provPhoneScanActs(ui)) out.push_back(std::move(a));
  out.push_back({"file", std::string(T("选择文件…", "Choose file…")),
                 std::string(T("上传 Clash 配置或节点文件", "Upload a Clash config or a file of nodes")), false, false,
                 [u] {
                   // Checked before the file dialog opens, so the user does not pick a file while
                   // another add is still pending.
                   if (!u->app || kit::Untracked([&] { return u->pending("add"); })) return;
                   QString path = QFileDialog::getOpenFileName(
                       u->window(), QS(std::string(T("添加 Provider", "Add Provider"))), QString(),
                       QS(std::string(T("Clash 配置或节点列表", "Clash config or node list"))) +
                           " (*.yaml *.yml *.txt *.conf)");
                   // A cancelled dialog gives an empty path, and then nothing happens.
                   if (!path.isEmpty()) u->provFile(path.toStdString(), [u](const std::string& m) { Toast(u, m); });
                 }});
  out.push_back({"composite", std::string(T("创建复合节点…", "Create composite node…")),
                 std::string(T("先经过一个节点（入口），再从另一个节点（落地）出去",
                               "Go through one node (the entry), then out by another (the landing)")),
                 false, false, [u] { pv_::ChainOpen(*u, nullptr); }});
  return out;
}

// The dock's widgets belong to parent, while its two sheets are built on host, so that they can
// cover more than the dock. The field, the detection line and the button do not call one another:
// they share ui.prov.input, and each follows it.
QWidget* provPhoneDock(UI& ui, const Pal& p, QWidget* parent, QWidget* host) {
  UI* u = &ui;
  Pal pc = p;
  auto* dock = new Box(parent);
  dock->setObjectName("dock");
  dock->look.fill = Fixed(p.paper);
  auto* outer = dock->column(0);
  auto* edge = new Box(dock);
  edge->setFixedHeight(1);
  edge->look.fill = Fixed(p.hair2);
  outer->addWidget(edge);
  auto* col = new QVBoxLayout;
  col->setContentsMargins(16, 8, 16, 8);
  col->setSpacing(8);
  outer->addLayout(col);

  // What the text will be added as: the providers' own detection line, while there is text.
  auto* detect = new QWidget(dock);
  detect->setObjectName("detect");
  auto* dl = new QHBoxLayout(detect);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->addWidget(provDetectLine(ui, p, detect));
  // The text is trimmed as in provPhonePaste, so a field holding only spaces shows no detection
  // line.
  kit::Watch(detect, [u, detect] { detect->setVisible(!TrimSpace(u->prov.input.Get()).empty()); });
  col->addWidget(detect);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->setAlignment(Qt::AlignBottom);
  auto* field = new DockField(dock, p, &ui.prov.input);
  field->setObjectName("field");
  field->area->setObjectName("add");
  field->area->setAccessibleName(QS(std::string(T("添加提供商", "Add provider"))));
  field->area->setPlaceholderText(QS(std::string(T("粘贴订阅或节点链接", "Paste a link"))));
  field->area->onSubmit = [u](const std::string& text) { u->provSubmit(text, [u](const std::string& m) { Toast(u, m); }); };
  // A fill's focus request is taken once: the field focuses (as soon as it shows) and the
  // request goes, so the next build of the tab leaves the focus where the user put it.
  kit::Watch(field->area, [u, field] {
    // Setting the signal to 0 below changes what this watch reads. The test makes the run that
    // follows end at once.
    if (u->prov.focus.Get() <= 0) return;
    field->area->setFocus();
    kit::Untracked([&] {
      u->prov.focus.Set(0);
      return 0;
    });
  });
  row->addWidget(field, 1, Qt::AlignBottom);

  // 0 gives the scan button, 2 the busy "Adding…" button and any other value the "Add" button. The
  // state is worked out again at each keystroke, but the button is replaced only when the number
  // changes, so typing on does not rebuild it.
  auto state = [u] { return provPhoneDockState(u->snap.Get()->Pending, u->prov.input.Get()); };
  // Opening a sheet is just setting its signal to true. The same pointers go to provActs below,
  // which is what ties the buttons to their sheets.
  kit::Signal<bool>* scanOpen = provSheetOpen("prov-scan");
  kit::Signal<bool>* addOpen = provSheetOpen("prov-add");
  auto* btn = kit::Rebuild<int>(dock, state, [u, pc, state, scanOpen](QWidget* at) -> QWidget* {
    int st = kit::Untracked(state);
    if (st == 0) {
      auto* scan = provPhoneIcon(
          *u, pc, "scan", [pc](QWidget* b) -> QWidget* { return new pv_::ScanMark(b, 20, Fixed(pc.ink2)); },
          std::string(T("扫码", "Scan QR")), at);
      QObject::connect(scan, &QAbstractButton::clicked, scan, [scanOpen] { scanOpen->Set(true); });
      return scan;
    }
    auto* add = phoneBtn(at, pc, std::string(st == 2 ? T("添加中…", "Adding…") : T("添加", "Add")), true);
    add->setObjectName("add");
    add->busy = st == 2;
    QObject::connect(add, &QAbstractButton::clicked, add, [u, st] {
      // st is the state this button was built for. While an add is pending the button stays in
      // place but a tap does nothing, so the same text is not sent twice from here.
      if (st == 2) return;
      u->provSubmit(u->prov.input.Peek(), [u](const std::string& m) { Toast(u, m); });
    });
    return add;
  });
  btn->setObjectName("dock-btn");
  row->addWidget(btn, 0, Qt::AlignBottom);
  auto* more = provPhoneIcon(ui, p, "more", nullptr, std::string(T("更多添加方式", "More ways to add")), dock);
  QObject::connect(more, &QAbstractButton::clicked, more, [addOpen] { addOpen->Set(true); });
  row->addWidget(more, 0, Qt::AlignBottom);
  col->addLayout(row);

  // The two sheets: the QR ways asked anew each time, the add rows fixed now.
  provActs(ui, host, p, scanOpen, [] { return std::string(T("扫码添加", "Add by QR code")); },
           [] { return std::string(); }, [u] { return provPhoneScanActs(*u); });
  // Shared, so that copies of the lambda below use one list. The sheet gets a copy of the rows
  // each time it asks.
  auto addRows = std::make_shared<std::vector<provAct>>(provPhoneAddActs(ui));
  provActs(ui, host, p, addOpen, [] { return std::string(T("添加提供商", "Add provider")); },
           [] { return std::string(); }, [addRows] { return *addRows; });
  return dock;
}

// ---- the page ----

namespace {

// A provider line's box. Its height follows what its content needs with the shared motion (the
// usage bar that comes or goes, a strip that changes); a line that comes after the list's first
// build opens from no height, and a line that goes closes to none where it stood before it ends.
// Nothing moves under the still flag.
class ProvLineBox : public QWidget {
 public:
  using QWidget::QWidget;

  void growIn() {
    // Without motion the box keeps its natural height from the start. Otherwise tween pins it to 0
    // at once, so the line is not painted at full height before it opens.
    if (kit::Still()) return;
    tween(0, false);
  }

  // Takes the line out: from now on it is only drawn (no pointer, no keyboard, nothing for a
  // screen reader) and it ends once closed.
  void leave() {
    // Set before anything else: from here event() starts no more eases, and provLineList can tell
    // this box from a kept line when it works out the order.
    leaving_ = true;
    // The focus is dropped before the box is disabled. Disabling a widget that has the focus makes
    // Qt try to pass it on to the next one, which would move the user to some other control.
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) f->clearFocus();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(false);
    SetA11y(this, A11y::Hidden);
    if (QAccessible::isActive()) {
      QAccessibleEvent hide(this, QAccessible::ObjectHide);
      QAccessible::updateAccessibility(&hide);
    }
    if (kit::Still() || !isVisible()) {
      hide();
      // Deleted later and not now, because provLineList still goes over its layout after this call
      // and must find a live widget there.
      deleteLater();
      return;
    }
    tween(height(), true);
  }
  bool leaving() const { return leaving_; }

 protected:
  bool event(QEvent* e) override {
    // The base class goes first, so the layout has dealt with the request before the size hint is
    // read.
    bool r = QWidget::event(e);
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) {
      // By now the column may already have given the line its new height: the ease starts
      // from the height the content had asked for before.
      int need = sizeHint().height();
      int was = last_;
      // Recorded even when no ease starts, so the next comparison is with the newest height. The
      // start value -1 makes the first layout a plain record with no motion.
      last_ = need;
      // If a usage bar takes the content from 64 to 76 px, the line starts again at 64 and is at
      // 70 halfway through the eased value. While an ease runs none is started here, since the
      // running one reads the new height by itself.
      if (was >= 0 && need != was && !leaving_ && !anim_ && isVisible() && !kit::Still()) tween(was, false);
    }
    return r;
  }

 private:
  // From a height to what the content needs now (to none when closing), then left to the layout.
  void tween(int from, bool close) {
    // Two eases would fight over the height, so the earlier one is stopped first.
    if (anim_) anim_->stop();
    setFixedHeight(from);
    // The callback can outlive the box, which may be deleted in mid-motion. The guarded pointer is
    // then null and the step does nothing.
    QPointer<ProvLineBox> self(this);
    anim_ = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [self, from, close](double t) {
      if (!self) return;
      // Read at each step, so content that changes during the motion moves the target instead of
      // causing a jump at the end. Closing from 80 px gives 60 at t = 0.25 and 40 at t = 0.5.
      int to = close ? 0 : self->sizeHint().height();
      if (t < 1) {
        self->setFixedHeight(static_cast<int>(std::lround(from + (to - from) * t)));
        return;
      }
      if (close) {
        self->hide();
        self->deleteLater();
        return;
      }
      // setFixedHeight set both the minimum and the maximum. Both have to be undone, or the line
      // would stay at its last height and cut off content that grows later.
      self->setMinimumHeight(0);
      self->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    // No animation may have been started. The end state is then set here; otherwise an opening
    // line would stay pinned at height 0 and a closing one would remain.
    if (!anim_) {
      setMinimumHeight(0);
      setMaximumHeight(QWIDGETSIZE_MAX);
      if (close) {
        hide();
        deleteLater();
      }
    }
  }

  // event() takes a non-null pointer as an ease still running, so it counts on the animation
  // object being gone once it has ended. The guarded pointer then turns null by itself.
  QPointer<QVariantAnimation> anim_;
  int last_ = -1;  // the height the content asked for at the last layout
  bool leaving_ = false;
};

// The page's keyed column of lines: kept lines stay as they are, new ones are built. A provider
// line that goes closes where it stood (after the line that stood before it) and then ends;
// section captions go at once. Motion only for changes after the first build, while shown.
QWidget* provLineList(QWidget* parent, std::function<std::vector<provPhoneLine>()> items,
                      std::function<QWidget*(const provPhoneLine&, QWidget*, bool)> build) {
  auto* box = new QWidget(parent);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  // Holds the kept lines by key, without those on their way out. The guarded pointers show when a
  // widget was deleted elsewhere: its entry is then dropped and the line built again.
  auto rows = std::make_shared<std::map<std::string, QPointer<QWidget>>>();
  auto built = std::make_shared<bool>(false);
  kit::Watch(box, [box, lay, rows, built, items = std::move(items), build = std::move(build)] {
    // Read outside Untracked on purpose: this is what makes the watch run again. What the block
    // below reads, such as while building a line, must not do so.
    std::vector<provPhoneLine> ls = items();
    kit::Untracked([&] {
      bool later = *built;
      // Taken with the state before this run: on the first run later is false, so the opening list
      // appears without motion.
      bool moving = later && box->isVisible() && !kit::Still();
      *built = true;
      std::set<std::string> want;
      for (const auto& l : ls) want.insert(l.key());
      for (auto it = rows->begin(); it != rows->end();) {
        if (want.count(it->first) && it->second) {
          ++it;
          continue;
        }
        if (QWidget* w = it->second) {
          auto* line = dynamic_cast<ProvLineBox*>(w);
          if (line && moving) line->leave();
          else delete w;
        }
        // A closing line leaves the map at once. If its key comes back before it has closed, a new
        // widget is built and the old one finishes closing beside it.
        it = rows->erase(it);
      }
      std::vector<QWidget*> next;
      for (const auto& l : ls) {
        QWidget* w = nullptr;
        if (auto it = rows->find(l.key()); it != rows->end()) {
          w = it->second;
        } else {
          // Lines are kept over many runs of this watch, so they are built with no scope set and
          // are not tied to the run that made them.
          kit::WithScope none(nullptr);
          w = build(l, box, later);
          // A line that was not built is not stored either, so it is tried again at the next
          // change.
          if (!w) continue;
          (*rows)[l.key()] = w;
        }
        next.push_back(w);
      }
      // Lines on their way out keep their place after the line that stood before them.
      std::vector<QWidget*> order;
      // Maps a staying line to the closing ones right after it; the null key holds those before
      // the first staying line. With A, B, C in the layout, B closing and D new, after[A] is {B}
      // and the order becomes A, B, C, D.
      std::map<QWidget*, std::vector<QWidget*>> after;
      QWidget* anchor = nullptr;
      for (int i = 0; i < lay->count(); ++i) {
        QWidget* w = lay->itemAt(i)->widget();
        if (!w) continue;
        if (auto* line = dynamic_cast<ProvLineBox*>(w); line && line->leaving()) after[anchor].push_back(w);
        else anchor = w;
      }
      for (QWidget* w : after[nullptr]) order.push_back(w);
      for (QWidget* w : next) {
        order.push_back(w);
        if (auto it = after.find(w); it != after.end())
          for (QWidget* g : it->second) order.push_back(g);
      }
      // Leaving lines whose anchor went too close at the end.
      for (auto& [a, gs] : after)
        if (a && std::find(next.begin(), next.end(), a) == next.end())
          for (QWidget* g : gs) order.push_back(g);
      for (size_t i = 0; i < order.size(); ++i) {
        QWidget* w = order[i];
        // Widgets already at their index are not touched. In the example A, B and C stay and only
        // D, whose index is -1, is inserted at 3.
        if (lay->indexOf(w) != static_cast<int>(i)) {
          lay->removeWidget(w);
          lay->insertWidget(static_cast<int>(std::min<size_t>(i, lay->count())), w);
        }
      }
      // Qt keeps a child hidden when it is added to a parent already on screen, so new lines need
      // an explicit show. For kept ones this changes nothing.
      for (QWidget* w : next) w->show();
      return 0;
    });
  });
  return box;
}

}  // namespace

// Builds the page from top to bottom: the title with "Update all", the title's edge, the scroll
// area with the lines, and the dock. Only the middle has a stretch, so the dock stays at the
// bottom and does not scroll away. The page is also the host of the dock's sheets.
QWidget* provPhoneList(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* page = new QWidget(parent);
  page->setObjectName("phone-providers");
  pv_::readsProviderIndex(page);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 16, 0);
  auto* title = phoneTitle(page, p, [] { return std::string(T("提供商", "Providers")); });
  title->setObjectName("title");
  head->addWidget(title, 1);
  head->addWidget(provPhoneUpdateAll(ui, p, page), 0, Qt::AlignVCenter);
  col->addLayout(head);
  // One scroll state shared by two sides: ReportScroll ties it to the area below, and the title's
  // edge is given the same object.
  auto scroll = std::make_shared<PhoneScroll>();
  col->addWidget(phoneTitleEdge(page, p, scroll));

  auto* area = new QScrollArea(page);
  area->setObjectName("phone-provs");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  ReportScroll(area, scroll);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(0, 0, 0, 16);
  cl->setSpacing(0);
  // Keyed on emptiness alone, so adding a fourth provider keeps the body and lets provLineList
  // handle the change. Going between none and some swaps the whole body: the first provider
  // appears without growing in, and the last one goes without closing.
  auto* body = kit::Rebuild<bool>(content, [u] { return u->snap.Get()->Providers.empty(); },
                                  [u, pc](QWidget* at) -> QWidget* {
    if (kit::Untracked([&] { return u->snap.Peek()->Providers.empty(); }))
      return pv_::Empty(*u, pc, at, QMargins(16, 0, 16, 0));
    auto* w = new QWidget(at);
    w->setObjectName("lines");
    auto* wl = new QVBoxLayout(w);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(0);
    kit::Build(w, [&] {
      // One memo for both the list and the dividers, so they work from the same set of lines.
      auto* lines = kit::MakeMemo<std::vector<provPhoneLine>>(
          [u] { return provPhoneLines(u->snap.Get()->Providers); });
      // Provider lines that come after the first build grow in from no height, lines that go
      // close before they end, and a line whose content changes height eases to it.
      auto* list = provLineList(
          w, [lines] { return lines->Get(); },
          [u, pc, lines](const provPhoneLine& l, QWidget* at2, bool later) -> QWidget* {
            // An entry with a section word is a caption; one without is a provider line, and l.pv
            // is used only then.
            if (!l.sec.empty()) {
              auto* sec = phoneSec(at2, pc, l.sec);
              sec->setObjectName(QS("sec:" + l.sec));
              // The first line of the list sits closer to the title.
              if (auto* pad = dynamic_cast<phonekit::PadText*>(sec); pad && l.top) pad->setPad(QMargins(16, 8, 16, 4));
              return sec;
            }
            auto* box = new ProvLineBox(at2);
            box->setObjectName(QS("line:" + l.pv.ID));
            auto* bl = new QVBoxLayout(box);
            bl->setContentsMargins(0, 0, 0, 0);
            bl->setSpacing(0);
            // The divider follows the line's place in its section.
            auto* rule = phoneRule(box, pc);
            bl->addWidget(rule);
            std::string id = l.pv.ID;
            // A kept line is not built again when its neighbours change, so the value in l would
            // go stale. The watch looks the line up by ID in the current set.
            kit::Watch(rule, [lines, rule, id] {
              // A line on its way out keeps its divider as it was.
              for (const auto& x : lines->Get())
                if (x.sec.empty() && x.pv.ID == id) rule->setVisible(x.rule);
            });
            bl->addWidget(provPhoneItem(*u, pc, l.pv, box));
            // Called once the row is in the box, so the ease has a real height to open to.
            if (later) box->growIn();
            return box;
          });
      list->setObjectName("list");
      wl->addWidget(list);
    });
    auto* hint = new phonekit::PadText(w, pc, {13, 400}, Fixed(pc.mute));
    hint->setText(std::string(T("节点按这里的顺序排列；在来源的「更多」里上移、下移。",
                                "Nodes are listed in this order; move a source up or down under its More.")));
    hint->setObjectName("order-hint");
    hint->setLines(0);
    hint->setPad(QMargins(16, 16, 16, 0));
    // The order means something only with two or more providers; with one the hint is hidden.
    kit::Watch(hint, [u, hint] { hint->setVisible(u->snap.Get()->Providers.size() > 1); });
    wl->addWidget(hint);
    return w;
  });
  cl->addWidget(body);
  cl->addStretch(1);
  area->setWidget(content);
  // Needed a second time: QScrollArea::setWidget turns autoFillBackground on, and the content
  // would then paint its own background over the page's.
  content->setAutoFillBackground(false);
  col->addWidget(area, 1);
  col->addWidget(provPhoneDock(ui, p, page, page));
  // The dialogs the dock opens, while the router is at its root (a sub-page brings its own).
  pv_::ProvDialogs(ui, p, page, [u] { return u->phone.router->path() == "/"; });
  return page;
}

}  // namespace zorel::ui
