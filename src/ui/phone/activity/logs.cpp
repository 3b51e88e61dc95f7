// The narrow activity page's log and devices tabs: the lazy log list anchored to its end, the
// log-line sheet, and the lazy device list with its open blocks.
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "gateway/devices.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/device_panel.h"
#include "ui/desktop/takeover/device_route.h"
#include "ui/phone/activity/parts.h"
#include "ui/phone/activity/phone_activity.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

using namespace controls;
using namespace activity;

namespace {

// A log line as the core wrote it: plain text, selectable, wrapped anywhere, its lines 1.5 of
// its size apart (the height the sheet is fitted to), as high as its text at its width.
class RawLine : public QTextEdit {
 public:
  // The steps in here depend on their order: the text has to be in the document before the line
  // height is merged, because the merge formats only the blocks that exist at that moment.
  RawLine(QWidget* parent, const QFont& font, const QColor& color, const QString& text) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(0);
    QPalette qp = palette();
    qp.setColor(QPalette::Text, color);
    qp.setColor(QPalette::Base, Qt::transparent);
    setPalette(qp);
    viewport()->setAutoFillBackground(false);
    setPlainText(text);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    double px = controls::FontPx(font);
    // The fixed height takes the spacing from the pixel size and not from the font's own metrics:
    // 13 px gives 19.5 px a line. The sheet's height estimate passes the same 13 and 1.5 to
    // phoneTextH, so a change here has to be made there too.
    lines.setLineHeight(px * 1.5, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(lines);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A layout asks heightForWidth only when the size policy carries this flag; the override alone
    // is not enough.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  bool hasHeightForWidth() const override { return true; }
  // Measures on a clone, so that asking about some other width leaves the layout of the visible
  // document alone. The width is held at 1 or more because QTextDocument reads a negative width as
  // "do not wrap". Rounding up keeps a fraction of a pixel from cutting the last line: 58.5
  // becomes 59.
  int heightForWidth(int w) const override {
    std::unique_ptr<QTextDocument> d(document()->clone());
    d->setTextWidth(std::max(1, w));
    return static_cast<int>(std::ceil(d->size().height()));
  }
  // The hint's height follows the current width, with 300 standing in while the width is still
  // zero.
  QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), heightForWidth(width() > 0 ? width() : 300)}; }
  // No minimum width, so a long unbroken line cannot widen the sheet; the full text height is the
  // minimum, since the scroll bars are off and anything cut would be out of reach.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTextEdit::resizeEvent(e);
    // A new width can wrap the text into another number of lines, so the layout is asked for a new
    // height. The comparison ends the cycle: once the height fits, the next resize asks for
    // nothing.
    if (heightForWidth(width()) != height()) updateGeometry();
  }
  // Nothing to scroll here: the sheet scrolls.
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

// One log row: time, level tag and kind over the message (at most 3 lines), in the installed
// monospace face. The row of one line: its key is the line's Seq.
class PhoneLogRow : public Button {
 public:
  PhoneLogRow(QWidget* parent, const Pal& p, UI& ui) : Button(parent), p_(p), ui_(ui) {
    Pal mono = phoneact::MonoPal(p);
    auto* col = column(3, QMargins(0, 8, 0, 8));
    setMinimumHeight(44);
    ring = Fixed(p.accentLine);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    time_ = new Text(this, mono, FontSpec{11, 400, true}, Fixed(p.faint));
    tag_ = new Text(this, mono, FontSpec{11, 700}, Fixed(p.mute));
    kind_ = new Text(this, mono, FontSpec{11, 400}, Fixed(p.mute));
    // The kind gives up its width first: its own text length is ignored and it takes what the time
    // and the tag leave.
    kind_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    head->addWidget(time_);
    head->addWidget(tag_);
    head->addWidget(kind_, 1);
    col->addLayout(head);
    msg_ = new Text(this, mono, FontSpec{13, 400}, Fixed(p.ink2));
    msg_->setObjectName("msg");
    msg_->setWrap(3);
    msg_->setLineHeight(1.4);
    msg_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(msg_);
    // The rule is not in the column layout, so it takes no space from the text; resizeEvent places
    // it over the bottom pixel row.
    auto* rule = new Box(this);
    rule->look.fill = Fixed(p.hair2);
    rule_ = rule;
    // Both sides are read with Get, so the row's open look follows a change of the opened line as
    // well as a change of the line this row holds.
    TableRowOpenTouch(this, p, [this] { return Act(ui_).logOpen.Get() == seq_.Get(); });
    QObject::connect(this, &QAbstractButton::clicked, [this] { Act(ui_).logOpen.Set(seq_.Peek()); });
  }

  // Fills the row both when it is built and when the list refreshes it, so each visible part has
  // to be set here, including those that might be left over from earlier contents.
  void set(const LogLine& l) {
    seq_.Set(l.Seq);
    setObjectName(QString::number(l.Seq));
    auto [tagC, textC] = actLogColors(p_, l.Level);
    auto [kind, msg] = actLogParts(l.Text);
    time_->setText(actClock(l.Time, false));
    // Taken after the new text is in, because the minimum comes from the hint for that text; it
    // keeps the time from being squeezed by a long kind. The tag below is handled the same way.
    time_->setMinimumWidth(time_->sizeHint().width());
    tag_->setColor(Fixed(tagC));
    tag_->setText(logTag(l.Level));
    tag_->setMinimumWidth(tag_->sizeHint().width());
    // The catch-all kind "other" tells the reader nothing, so its place stays blank.
    kind_->setText(kind == "other" ? std::string() : kind);
    msg_->setColor(Fixed(textC));
    msg_->setText(msg);
    // The accessible name is the whole raw line, while the visible message may be cut at three
    // lines.
    setAccessibleName(QS(l.Text));
    updateGeometry();
    update();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    Button::resizeEvent(e);
    rule_->setGeometry(0, height() - 1, width(), 1);
  }

 private:
  Pal p_;
  UI& ui_;
  // A signal and not a plain number, so that the open check set up in the constructor notices when
  // set changes it. Zero means no line yet.
  kit::Signal<uint64_t> seq_{0};
  Text *time_ = nullptr, *tag_ = nullptr, *kind_ = nullptr, *msg_ = nullptr;
  QWidget* rule_ = nullptr;
};

// A device row and, while it is open, its block under it.
QWidget* DevRow(UI& ui, const Pal& p, const Json& entry, QWidget* parent) {
  ActivityState* st = &Act(ui);
  // The route tag reads the gateway's record; the rest the activity screen's.
  gateway::DeviceView d = takeover::deviceOf(entry);
  Device dm;
  // devicesOf works on a list, so the single entry is wrapped in an array. If it yields nothing,
  // dm keeps its default values.
  for (const auto& x : devicesOf(Json::array({entry}))) dm = x;
  d.Via = dm.Via;
  d.Online = dm.Online;
  d.Conns = dm.Conns;
  d.Down = dm.Down;
  d.Up = dm.Up;
  // Has to be built the same way as the key in actPhoneDevList: devOpen holds this value and the
  // list compares it with its own.
  std::string key = d.IP.empty() ? d.MAC : d.IP;
  // The open state is read once, untracked, and fixed into the row. A change reaches the row
  // through the list, which builds it again when its face changes.
  bool open = kit::Untracked([&] { return st->devOpen.Peek() == key; });
  auto* box = new QWidget(parent);
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(0);
  auto* b = new Button(box);
  b->setObjectName(QS("pdev-" + key));
  b->ring = Fixed(p.accentLine);
  b->setMinimumHeight(58);
  auto* col = b->column(4, QMargins(0, 10, 0, 10));
  std::string name = d.Name.empty() ? Tr("未命名设备", "Unnamed device") : d.Name;
  auto* l1 = new QHBoxLayout();
  l1->setSpacing(8);
  Color dot = d.Online ? p.good : p.faint;
  l1->addWidget(new phoneact::Painted(b, 7, 7, [dot, p](QPainter& g, QRectF r) {
    g.setPen(Qt::NoPen);
    g.setBrush(Q(dot));
    // The radius follows the theme but stops at half of the 7 px dot, where the shape is a full
    // circle.
    float rad = std::min(p.r(3.5f), 3.5f);
    g.drawRoundedRect(r, rad, rad);
  }));
  auto* nt = new Text(b, p, FontSpec{15, 600, false, 0, true}, Fixed(d.Online ? p.ink : p.mute));
  controls::DispIn(nt, p);
  nt->setObjectName("name");
  nt->setText(name);
  nt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  nt->setMinimumWidth(0);
  CellClip(nt, name);
  l1->addWidget(nt, 1);
  if (QWidget* tag = takeover::DeviceRouteTag(b, p, d)) l1->addWidget(tag);
  l1->addWidget(Chevron(b, [open] { return open; }, Fixed(p.mute)));
  col->addLayout(l1);
  auto* l2 = new QHBoxLayout();
  l2->setSpacing(8);
  l2->setContentsMargins(15, 0, 0, 0);
  std::string lead = d.IP + " · " + (d.Via == "auto" ? Tr("自动", "Automatic") : Tr("手动", "Manual")) + " · ";
  auto* dt = new Text(b, p, FontSpec{13, 400}, Fixed(p.mute));
  dt->setObjectName("detail");
  dt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  dt->setMinimumWidth(0);
  // "Offline · 5 min ago" moves on with the window's clock of relative times.
  auto detail = std::make_shared<std::string>();
  // The text lives in a shared string because the long press below reads it later and has to show
  // the current wording, not the one from when the row was built.
  kit::Watch(dt, [dt, lead, dm, detail] {
    *detail = lead + deviceNow(dm);
    dt->setText(*detail);
    CellClip(dt, *detail);
  });
  l2->addWidget(dt, 1);
  if (d.Down + d.Up > 0) {
    auto* tr = new Text(b, p, FontSpec{13, 400, true}, Fixed(p.ink2));
    tr->setText("↓ " + fmtBytes(d.Down) + " ↑ " + fmtBytes(d.Up));
    tr->setMinimumWidth(tr->sizeHint().width());
    l2->addWidget(tr);
  }
  col->addLayout(l2);
  TableRowOpenTouch(b, p, [open] { return open; });
  SetExpanded(b, open);
  b->setAccessibleName(QS(name));
  // A tap on the open row writes an empty key and closes it; a tap on another row replaces the
  // key, so one device at a time is open.
  QObject::connect(b, &QAbstractButton::clicked, [st, key] {
    st->devOpen.Set(st->devOpen.Peek() == key ? std::string() : key);
  });
  // A long press shows the whole name and detail line when either is cut.
  UI* u = &ui;
  LongPress(b, [u, nt, dt, name, detail] {
    if (nt->elided() || dt->elided()) u->toast(name + "\n" + *detail);
  });
  bl->addWidget(b);
  bl->addWidget(phoneact::Line(box, p.hair2));
  // The open block is the devices tab's own panel.
  if (open) bl->addWidget(actDevEvents(ui, p, dm, box));
  return box;
}

}  // namespace

QWidget* actPhoneLogList(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("tab-plogs");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  kit::Build(w, [&] {
    // With level 0, no conditions and a query of nothing but whitespace, the full log is handed on
    // as the same shared object, without a copy. Otherwise a filtered copy is made. The log, the
    // query, the level and the conditions are read on either path, so a change to one of them runs
    // this again.
    auto shown = kit::MakeMemo<std::shared_ptr<const Logs>>([st] {
      auto all = st->logs.Get();
      const std::string& q = st->logQ.Get();
      if (st->level.Get() == 0 && st->logConds.Get().empty() && q.find_first_not_of(" \t\r\n") == std::string::npos)
        return all;
      return std::make_shared<const Logs>(filterLogs(*all, st->level.Get(), q, st->logConds.Get()));
    });
    // Holds the lines that the row indexes refer to. The row builder and the refresh share it with
    // the watcher below, which replaces it.
    auto lines = std::make_shared<std::shared_ptr<const Logs>>();
    // An index outside the current lines leaves the row as it was.
    auto fill = [lines](QWidget* row, size_t i) {
      if (*lines && i < (*lines)->size()) static_cast<PhoneLogRow*>(row)->set((**lines)[i]);
    };
    auto* list = new VirtualList(
        w, p,
        [u, pc, fill](const std::string&, size_t i, QWidget* parent) -> QWidget* {
          auto* r = new PhoneLogRow(parent, pc, *u);
          fill(r, i);
          return r;
        },
        62);
    // A row is its line's own (keyed by Seq): a row that scrolls out is not handed to another line.
    list->onRefresh = [fill](const std::string&, size_t i, QWidget* row) { fill(row, i); };
    list->setObjectName("plogs");
    list->setAccessibleName(QS(Tr("日志", "Log")));
    list->setPadding(QMargins(16, 0, 16, 16));
    list->setFollowEnd(true);
    col->addWidget(list, 1);
    // Tells a log with nothing in it from one whose lines were all filtered out.
    auto* empty = MakeText(
        w, p, [st] { return st->logs.Get()->empty() ? Tr("还没有日志", "No logs yet") : Tr("没有符合条件的日志", "No matching logs"); },
        FontSpec{13, 400}, Fixed(p.mute));
    empty->setObjectName("plog-empty");
    empty->setAlign(Qt::AlignHCenter | Qt::AlignTop);
    QWidget* emptyPad = phoneact::Pad(empty, QMargins(0, 40, 0, 40));
    col->addWidget(emptyPad, 1);
    // The new lines are stored before setKeys, since the list may build or refresh rows from there
    // and these read the stored lines by index. The list and the empty text share the column, and
    // exactly one of them is shown.
    kit::Watch(list, [list, emptyPad, shown, lines] {
      auto s = shown->Get();
      *lines = s;
      std::vector<std::string> keys;
      keys.reserve(s->size());
      for (const auto& l : *s) keys.push_back(std::to_string(l.Seq));
      list->setVisible(!s->empty());
      emptyPad->setVisible(s->empty());
      list->setKeys(std::move(keys));
    });
  });
  return w;
}

QWidget* actPhoneLogBody(UI& ui, const Pal& p, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  auto* holder = new QWidget(parent);
  holder->setObjectName("log-body");
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(holder, [&] {
    // When no line is open any more, the last one shown stands in, so the body keeps its contents
    // while the sheet goes away.
    auto line = [u, st] {
      auto s = actShownLog(*u);
      return s ? *s : st->shownLog;
    };
    // The body is built again only when this key changes. The text and level are part of it, so a
    // different line that comes with the same Seq is not mistaken for the old one; the zero
    // characters keep the three fields apart.
    l->addWidget(kit::Rebuild<std::string>(
        holder,
        [line] {
          LogLine x = line();
          return std::to_string(x.Seq) + '\0' + x.Level + '\0' + x.Text;
        },
        [u, pc, line](QWidget* at) -> QWidget* {
          // Untracked, because the key function above already follows the line; tracking here as
          // well would build the body for changes the key leaves out, such as the time.
          LogLine x = kit::Untracked(line);
          if (x.Seq == 0) return nullptr;
          Pal mono = phoneact::MonoPal(pc);
          auto [tagC, textC] = actLogColors(pc, x.Level);
          auto* w = new QWidget(at);
          auto* c = new QVBoxLayout(w);
          // These margins, the spacing of 14 and the button's height are counted again in the
          // height function of actPhoneLogSheet; change them together.
          c->setContentsMargins(16, 4, 16, 16);
          c->setSpacing(14);
          c->addWidget(MakeText(w, mono, logTag(x.Level), FontSpec{12, 700}, Fixed(tagC)));
          auto* raw = new RawLine(w, MakeFont(mono, FontSpec{13, 400}), Q(textC), QS(x.Text));
          raw->setObjectName("raw");
          c->addWidget(raw);
          auto* row = new QHBoxLayout();
          row->setSpacing(8);
          auto* copy = Btn(w, pc, Tr("复制这一行", "Copy the line"));
          copy->setObjectName("copy");
          std::string text = x.Text;
          QObject::connect(copy, &QAbstractButton::clicked, [u, text] {
            if (auto* cb = QGuiApplication::clipboard()) cb->setText(QS(text));
            u->toast(Tr("已复制", "Copied"));
          });
          row->addWidget(copy);
          row->addStretch(1);
          c->addLayout(row);
          return w;
        }));
  });
  return holder;
}

QWidget* actPhoneLogSheet(UI& ui, const Pal& p, QWidget* host) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  QWidget* sheet = nullptr;
  // The sheet is returned through a reference to the local above, so this block has to run before
  // Build returns.
  kit::Build(host, [&] {
    // Drives the sheet from the opened line: present opens it, absent closes it. The line is
    // copied to shownLog first and is not cleared when it goes, which is what the fallback in the
    // title and body relies on.
    kit::Watch(host, [u, st] {
      auto l = actShownLog(*u);
      kit::Untracked([&] {
        if (l) st->shownLog = *l;
        st->logSheet.Set(l.has_value());
        return 0;
      });
    });
    auto was = std::make_shared<bool>(false);
    kit::Watch(host, [st, was] {
      bool on = st->logSheet.Get();
      if (*was && !on) kit::Untracked([&] {
          st->logOpen.Set(0);
          return 0;
        });
      *was = on;
    });
    auto line = [u, st] {
      auto s = actShownLog(*u);
      return s ? *s : st->shownLog;
    };
    sheet = phoneSheetOf(
        ui, host, p, &st->logSheet, [] { return Tr("日志", "Log line"); },
        [line] {
          LogLine x = line();
          if (x.Seq == 0) return std::string();
          return actClock(x.Time, true) + " · " + logTag(x.Level);
        },
        // The tag, the raw text at its wrapped height and the copy button, with their gaps.
        [line, pc](float width) {
          LogLine x = kit::Untracked(line);
          if (x.Seq == 0) return 0.f;
          float text = phoneTextH(phoneact::MonoPal(pc), x.Text, 0, 13, 1.5, width - 32);
          return 4 + 16 + 14 + text + 14 + 44 + 16.f;
        },
        [u, pc](QWidget* body, QVBoxLayout* col) { col->addWidget(actPhoneLogBody(*u, pc, body)); });
  });
  return sheet;
}

QWidget* actPhoneDevList(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("tab-pdevices");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  kit::Build(w, [&] {
    // The shown devices as their snapshot entries (keyed by IP, else MAC), and each row's face
    // (its entry and whether it is open), so a row is built again only when its face changes.
    struct Shown {
      std::vector<std::string> keys;
      std::map<std::string, std::string> face;
      std::map<std::string, Json> entry;
      bool operator==(const Shown&) const = default;
    };
    // The filter works on parsed devices, but a row needs the raw snapshot entry. So the kept
    // devices only supply a set of keys, and a second pass over the snapshot picks the matching
    // entries in snapshot order.
    auto shown = kit::MakeMemo<std::shared_ptr<const Shown>>([u, st] {
      auto out = std::make_shared<Shown>();
      std::vector<Device> kept = filterDevices(devicesOf(u->snap.Get()->Devices), st->devSt.Get(), st->devQ.Get(), st->devConds.Get());
      std::set<std::string> want;
      for (const auto& d : kept) want.insert(d.key());
      const std::string& open = st->devOpen.Get();
      for (const auto& x : u->snap.Get()->Devices) {
        std::string ip = GetString(x, "ip"), key = ip.empty() ? GetString(x, "mac") : ip;
        // When two entries share a key, the first one wins, so the list gets no duplicate keys.
        if (!want.count(key) || out->entry.count(key)) continue;
        out->keys.push_back(key);
        out->entry[key] = x;
        // The first character is the open state and the rest the whole entry as JSON. Opening a
        // device turns its leading "0" into "1", and the one that was open goes back to "0", so
        // just these two rows differ if the data stayed the same.
        out->face[key] = (open == key ? "1" : "0") + x.dump();
      }
      return std::shared_ptr<const Shown>(out);
    });
    auto last = std::make_shared<std::shared_ptr<const Shown>>();
    // Remembers the face each row was last built from, for the comparison in onRefresh.
    auto faces = std::make_shared<std::map<std::string, std::string>>();
    auto* list = new VirtualList(
        w, p,
        [u, pc, last, faces](const std::string& key, size_t, QWidget* parent) -> QWidget* {
          (*faces)[key] = (*last)->face.at(key);
          return DevRow(*u, pc, (*last)->entry.at(key), parent);
        },
        59);
    list->setObjectName("pdevices");
    list->setAccessibleName(QS(Tr("设备", "Devices")));
    list->setPadding(QMargins(16, 0, 16, 16));
    // A row whose face is unchanged is left alone, which keeps its widgets, and an open block in
    // it, as they are.
    list->onRefresh = [list, last, faces](const std::string& key, size_t, QWidget*) {
      if ((*faces)[key] != (*last)->face.at(key)) list->rebuildRow(key);
    };
    col->addWidget(list, 1);
    auto* empty = MakeText(
        w, p,
        [u] {
          // The switched-off gateway is checked first, so its hint wins even if the snapshot still
          // holds devices that the filter hides.
          if (!GetBool(u->snap.Get()->Takeover.Gateway, "wanted"))
            return Tr("网关没有打开。在「主控」页的「接管」里打开后，经过这台设备的其他设备会列在这里。",
                      "The gateway is off. Turn it on under Takeover on the Control page, and the devices that go "
                      "through this one are listed here.");
          return u->snap.Get()->Devices.empty() ? Tr("还没有设备经过这里", "No device has come through yet")
                                                : Tr("没有符合条件的设备", "No matching devices");
        },
        FontSpec{13, 400}, Fixed(p.mute));
    empty->setObjectName("pdev-empty");
    empty->setWrap(1000);  // as many lines as the text takes
    empty->setAlign(Qt::AlignHCenter | Qt::AlignTop);
    QWidget* emptyPad = phoneact::Pad(empty, QMargins(0, 40, 0, 40));
    col->addWidget(emptyPad, 1);
    // As in the log list, the new state is stored before setKeys, because the build and refresh
    // functions look the keys up in it.
    kit::Watch(list, [list, emptyPad, shown, last] {
      auto s = shown->Get();
      *last = s;
      list->setVisible(!s->keys.empty());
      emptyPad->setVisible(s->keys.empty());
      list->setKeys(s->keys);
    });
  });
  return w;
}

}  // namespace zorel::ui
