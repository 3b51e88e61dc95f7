// The activity page's devices tab: the LAN devices of gateway mode with their panels.
#include <QEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "base/files.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/activity/bar.h"
#include "ui/desktop/activity/device_panel.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/activity/page_parts.h"
#include "ui/window/home_tab.h"

namespace zorel::ui::actpage {

namespace {

// Gives local time as month-day hour:minute, so 3 February, 9:05 reads "02-03 09:05". The year is
// left out, so entries a year apart can look the same.
std::string Stamp(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m-%d %H:%M", &tm);
  return buf;
}

// An open device's panel: its route (lent by the gateway's screen when it registers the
// control), its connections, its MAC and its history.
QWidget* DevicePanel(UI& ui, const Pal& p, const Device& d, QWidget* parent) {
  auto* box = new Box(parent);
  box->setObjectName(QS("dev-ev-" + d.key()));
  box->look.fill = Fixed(p.paper2);
  TableHeadRule(box, p);  // a hairline under the panel
  auto* col = box->column(3, QMargins(30, 10, 12, 12));
  Pal mono = p;
  mono.font = "mono";
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  if (auto build = UI::partBuilder("actDevRoute")) {
    // The builder takes only the UI, palette and parent, so devFor is how it learns which device
    // it builds for. Each row and panel overwrites this shared field, so it must be set right
    // before the call. With no builder registered, or a null result, the panel simply starts with
    // the next part.
    st->devFor = d.key();
    if (QWidget* r = build(ui, p, box)) col->addWidget(r);
  }
  // The connections are looked up by source address, so a device known only by its MAC gets no
  // button.
  if (!d.IP.empty()) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 6);
    // The click comes long after d, a reference, may be gone, so the handler keeps its own copy of
    // the address.
    std::string ip = d.IP;
    auto* b = Btn(box, p, Tr("查看它的连接", "See its connections"));
    b->setObjectName("its-conns");
    QObject::connect(b, &QAbstractButton::clicked, [u, st, ip] { st->showConnsOf(*u, "src", ip); });
    row->addWidget(b);
    row->addStretch(1);
    col->addLayout(row);
  }
  if (!d.MAC.empty()) {
    // The MAC can be selected and copied.
    auto* mac = new QLabel(QS(d.MAC), box);
    mac->setObjectName("dev-mac");
    // Plain text keeps the label from guessing at markup in a value that came from the device
    // list.
    mac->setTextFormat(Qt::PlainText);
    mac->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mac->setFont(MakeFont(mono, FontSpec{11, 400, true}));
    // Both text roles get the faint colour, so it holds whichever one the label paints with.
    QPalette mp = mac->palette();
    mp.setColor(QPalette::WindowText, Q(p.faint));
    mp.setColor(QPalette::Text, Q(p.faint));
    mac->setPalette(mp);
    mac->setAccessibleName(QS(d.MAC));
    mac->setContentsMargins(0, 0, 0, 3);
    col->addWidget(mac);
  }
  if (d.Events.empty()) col->addWidget(MakeText(box, p, Tr("还没有记录", "Nothing recorded yet"), FontSpec{11.5, 400}, Fixed(p.mute)));
  int i = 0;
  for (const auto& e : d.Events) {
    auto* r = new QWidget(box);
    r->setObjectName(QS("ev-" + std::to_string(i++)));
    auto* l = new QHBoxLayout(r);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* at = new Text(r, mono, FontSpec{11.5, 400, true}, Fixed(p.faint));
    at->setText(Stamp(e.At));
    at->setFixedWidth(96);
    l->addWidget(at);
    // Any kind other than "on" is shown as offline.
    bool on = e.Kind == "on";
    auto* word = new Text(r, mono, FontSpec{11.5, 700}, Fixed(on ? p.good : p.mute));
    word->setText(on ? Tr("上线", "Online") : Tr("离线", "Offline"));
    word->setFixedWidth(52);
    l->addWidget(word);
    auto* note = new Text(r, mono, FontSpec{11.5, 400}, Fixed(p.ink2));
    // The note is filled only for an "on" event marked "first". Otherwise it stays empty but still
    // takes the stretch, so the time and word columns keep their place.
    note->setText(on && e.Note == "first" ? Tr("第一次经过这里", "First time through here") : "");
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(note, 1);
    col->addWidget(r);
  }
  return box;
}

// Column widths in pixels, shared by index between the heading and DeviceRow: dot, name, address,
// via, now, traffic, chevron. A 0 marks the column that takes the remaining width. The row writes
// the dot's 7 out itself, so change both together.
constexpr int kDevCols[] = {7, 0, 130, 64, 190, 150, 10};

// Builds one clickable row for a fixed copy of the device and a fixed open state. Apart from the
// "now" cell nothing in it follows later changes; DevicesTab builds a new row when the data or the
// open state changes.
QWidget* DeviceRow(UI& ui, const Pal& p, const Device& d, bool open, QWidget* parent,
                   std::shared_ptr<kit::Signal<int>> clock) {
  ActivityState* st = &Act(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS("dev-" + d.key()));
  auto* l = b->row(12, QMargins(4, 8, 4, 8));
  l->addWidget(new Dot(b, 7, Fixed(d.Online ? p.good : p.faint), 3.5f * p.round));
  auto* name = new Text(b, p, FontSpec{14, 600, false, 0, true}, Fixed(d.Online ? p.ink : p.mute));
  controls::DispIn(name, p);
  name->setText(d.name());
  // With its own width ignored and a stretch of 1, a long name shrinks to the space left over
  // instead of pushing the fixed columns out of line with the heading.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  CellClip(name, d.name());
  l->addWidget(name, 1);
  if (auto build = UI::partBuilder("actDevRouteTag")) {
    // Set again for every row, for the same reason as in the panel. The tag sits between name and
    // address and takes its width from the name.
    st->devFor = d.key();
    if (QWidget* tag = build(ui, p, b)) l->addWidget(tag);
  }
  auto cell = [&](const std::string& text, int width, FontSpec f, Color c, bool right = false) {
    auto* t = new Text(b, p, f, Fixed(c));
    t->setText(text);
    t->setFixedWidth(width);
    if (right) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    CellClip(t, text);
    l->addWidget(t);
  };
  Pal mono = p;
  mono.font = "mono";
  auto* ip = new Text(b, mono, FontSpec{11.5, 400, true}, Fixed(p.ink2));
  ip->setText(d.IP);
  ip->setFixedWidth(kDevCols[2]);
  CellClip(ip, d.IP);
  l->addWidget(ip);
  cell(d.Via == "auto" ? Tr("自动", "Automatic") : Tr("手动", "Manual"), kDevCols[3], FontSpec{12, 400}, p.ink2);
  {
    // "Offline · 5 min ago" moves on with the clock of relative times.
    auto* now = new Text(b, p, FontSpec{12, 400}, Fixed(p.mute));
    now->setObjectName("dev-now");
    now->setFixedWidth(kDevCols[4]);
    // Reading the clock subscribes this block to it; the number itself is not used. Each tick
    // recomputes the relative time and the row's accessible name together, so the two never
    // disagree. With a null clock there are no ticks to follow.
    kit::Watch(now, [now, clock, d, b] {
      if (clock) clock->Get();
      std::string t = deviceNow(d);
      now->setText(t);
      CellClip(now, t);
      b->setAccessibleName(QS(d.name() + " " + d.IP + " " + t));
    });
    l->addWidget(now);
  }
  // A dash stands for no traffic at all. If just one direction has bytes, both are still shown.
  cell(d.Down + d.Up > 0 ? "↓ " + fmtBytes(d.Down) + "  ↑ " + fmtBytes(d.Up) : "—", kDevCols[5], FontSpec{12, 400, true},
       p.ink2, true);
  auto* chev = Chevron(b, [open] { return open; }, Fixed(p.mute));
  l->addWidget(chev);
  TableRowOpen(b, p, [open] { return open; });
  std::string key = d.key();
  QObject::connect(b, &QAbstractButton::clicked, [st, key] {
    // devOpen holds a single key, so opening one row closes whichever was open. Clicking the open
    // row stores an empty string and closes it.
    st->devOpen.Set(st->devOpen.Peek() == key ? std::string() : key);
  });
  return b;
}

}  // namespace

// Data flows from the snapshot to all (every device), then to shown (after the filters), which
// feeds the rows, the result count and the choice between list and empty message. A new snapshot
// or filter change travels down this chain without rebuilding the tab.
QWidget* DevicesTab(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = TabColumn(w, "tab-devices");
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  // The row builders run again after this function has returned, so they hold a copy of the
  // palette rather than the reference.
  Pal pc = p;
  auto src = ActDevSrc(ui, p);
  // The clock of the rows' relative times: a tick every 30 s while the tab is shown.
  auto clock = std::make_shared<kit::Signal<int>>(0);
  auto* tick = new QTimer(w);
  tick->setObjectName("dev-clock");
  tick->setInterval(30000);
  // Only the change matters, so the counter just goes up by one; Peek reads it without
  // subscribing.
  QObject::connect(tick, &QTimer::timeout, w, [clock] { clock->Set(clock->Peek() + 1); });
  tick->start();
  auto all = kit::MakeMemo<std::shared_ptr<const std::vector<Device>>>(
      [u] { return std::make_shared<const std::vector<Device>>(devicesOf(u->snap.Get()->Devices)); });
  auto shown = kit::MakeMemo<std::shared_ptr<const std::vector<Device>>>([all, st] {
    return std::make_shared<const std::vector<Device>>(
        filterDevices(*all->Get(), st->devSt.Get(), st->devQ.Get(), st->devConds.Get()));
  });

  // The counts apply the search and the conditions but not the online state, so each choice shows
  // how many devices it would list. With 5 kept and 2 of them online: All 5, Online 2, Offline 3.
  auto* seg = ActSeg(w, p, &st->devSt, [all, st] {
    int kept = 0, on = 0;
    for (const auto& d : *all->Get())
      if (devKept(d, st->devQ.Get(), st->devConds.Get())) {
        ++kept;
        on += d.Online;
      }
    return std::vector<std::string>{Fmt("全部 %d", "All %d", kept), Fmt("在线 %d", "Online %d", on),
                                    Fmt("离线 %d", "Offline %d", kept - on)};
  });
  seg->setObjectName("devst");
  col->addWidget(ActBar(ui, p, src, nullptr,
                        ActResultLine(
                            ui, p, src, [shown] { return static_cast<int>(shown->Get()->size()); },
                            [] { return Tr("台设备", "devices"); }, {}, seg, w),
                        w));

  auto* head = new QWidget(w);
  head->setObjectName("dev-head");
  auto* hl = new QHBoxLayout(head);
  // The 30 at each side equals the list's margin of 26 plus the row's own 4, and the spacing of 12
  // matches the row's, which keeps headings above their cells.
  hl->setContentsMargins(30, 4, 30, 6);
  hl->setSpacing(12);
  const char* heads[][2] = {{"", ""}, {"设备", "Device"}, {"地址", "Address"}, {"接入", "Via"}, {"现在", "Now"}, {"流量", "Traffic"}, {"", ""}};
  for (int i = 0; i < 7; ++i) {
    auto* t = TableHeadText(head, p, *heads[i][0] ? Tr(heads[i][0], heads[i][1]) : std::string(), Fixed(p.mute));
    if (kDevCols[i]) t->setFixedWidth(kDevCols[i]);
    if (i == 5) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    hl->addWidget(t, kDevCols[i] ? 0 : 1);
  }
  TableHeadRule(head, p);
  col->addWidget(head);

  auto* scroll = new QScrollArea(w);
  scroll->setObjectName("devices");
  scroll->setAccessibleName(QS(Tr("设备", "Devices")));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget();
  inner->setAutoFillBackground(false);
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(26, 0, 26, 16);
  il->setSpacing(0);
  auto* rows = kit::List<Device>(
      inner, [shown] { return *shown->Get(); }, [](const Device& d) { return d.key(); },
      [u, pc, st, all, clock](const Device& d, QWidget* at) -> QWidget* {
        std::string key = d.key();
        return kit::Rebuild<std::string>(
            at,
            [u, st, key] {
              std::string k = st->devOpen.Get() == key ? "1" : "0";
              for (const auto& x : u->snap.Get()->Devices)
                if (GetString(x, "ip") == key || (GetString(x, "ip").empty() && GetString(x, "mac") == key))
                  return k + x.dump();
              return k;
            },
            [u, pc, st, key, all, clock](QWidget* parent) -> QWidget* {
              Device d;
              // The device is looked up afresh, because the one handed to the row dates from when
              // the row was made. The read is untracked so that the string above alone triggers
              // rebuilds; otherwise each snapshot would rebuild every row.
              for (const auto& x : *kit::Untracked([&] { return all->Peek(); }))
                if (x.key() == key) d = x;
              bool open = kit::Untracked([&] { return st->devOpen.Peek() == key; });
              auto* box = new QWidget(parent);
              auto* l = new QVBoxLayout(box);
              l->setContentsMargins(0, 0, 0, 0);
              l->setSpacing(0);
              l->addWidget(DeviceRow(*u, pc, d, open, box, clock));
              auto* rule = new Box(box);
              rule->setFixedHeight(1);
              rule->look.fill = Fixed(pc.hair2);
              l->addWidget(rule);
              if (open) l->addWidget(DevicePanel(*u, pc, d, box));
              return box;
            });
      });
  il->addWidget(rows);
  il->addStretch(1);
  // The inner widget was made without a parent; the scroll area takes ownership of it here.
  scroll->setWidget(inner);
  col->addWidget(scroll, 1);

  auto* empty = MakeText(
      w, p,
      [u, all] {
        // The gateway is checked first, since with it off an empty list says nothing about
        // filters. After that, an empty full list means no device yet, and a non-empty one means
        // the filters hid them all.
        if (!GetBool(u->snap.Get()->Takeover.Gateway, "wanted"))
          return HomeTabText(*u, "网关没有打开。在「主控」页的「接管」里打开后，经过这台电脑的设备会列在这里。",
                             "The gateway is off. Turn it on under Takeover on the Control page, and the devices that "
                             "go through this computer are listed here.",
                             "网关没有打开。在「代理」页的「接管」里打开后，经过这台电脑的设备会列在这里。",
                             "The gateway is off. Turn it on under Takeover on the Proxy page, and the devices that go "
                             "through this computer are listed here.");
        return all->Get()->empty() ? Tr("还没有设备经过这里", "No device has come through yet")
                                   : Tr("没有符合条件的设备", "No matching devices");
      },
      FontSpec{13, 400}, Fixed(p.mute));
  empty->setObjectName("dev-empty");
  empty->setWrap(3);
  empty->setAlign(Qt::AlignHCenter | Qt::AlignTop);
  empty->setContentsMargins(26, 40, 26, 40);
  col->addWidget(empty, 1);
  // Either the heading and list or the message is visible, never both. Both have stretch 1, so the
  // visible one fills the tab.
  kit::Watch(scroll, [scroll, empty, head, shown] {
    bool none = shown->Get()->empty();
    scroll->setVisible(!none);
    head->setVisible(!none);
    empty->setVisible(none);
  });
  return w;
}

}  // namespace zorel::ui::actpage

namespace zorel::ui {

// Makes the panel reachable from outside this file's unnamed namespace. The history and MAC are
// drawn once from d, so a caller has to build a new panel when the device changes.
QWidget* actDevEvents(UI& ui, const theme::Pal& p, const activity::Device& d, QWidget* parent) {
  return actpage::DevicePanel(ui, p, d, parent);
}

}  // namespace zorel::ui
