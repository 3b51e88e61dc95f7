// The rows of the sections this window builds.
#include <QIntValidator>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/controls/widgets.h"
#include "ui/kit/access.h"
#include "ui/kit/qt.h"
#include "ui/settings/window.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using controls::Choice;
using theme::Pal;

namespace {

// Picks the text once, at the call, and returns a string of its own. The row builders keep that
// string, so a row made in one language stays in it until its section's rows are made again.
std::string Tr(const char* zh, const char* en) { return std::string(i18n::T(zh, en)); }

// A value owned by w, bound both ways to a setting: it follows get(), and a change made on
// it (and only one that differs from the setting) is written with set.
template <class T>
kit::Signal<T>* Mirror(QWidget* w, std::function<T()> get, std::function<void(const T&)> set) {
  // The first read is untracked, so whoever is building the control does not come to depend on the
  // setting. The setting is followed by the first Watch below.
  auto* v = new kit::Signal<T>(kit::Untracked([&] { return get(); }));
  // Nothing else owns the value: the control made over it is handed the bare pointer, so it must
  // not outlive w.
  QObject::connect(w, &QObject::destroyed, [v] { delete v; });
  // Setting to value. The tracked get() is what makes this run again when the setting changes
  // elsewhere.
  kit::Watch(w, [v, get] {
    T now = get();
    v->Set(now);
  });
  // Value to setting. The setting is compared untracked, so this step runs for changes of the
  // value alone. Were it tracked, a setting changed from true to false elsewhere could arrive here
  // while the value still holds true, and the old true would be written back. As it is, the value
  // turns false first, the two compare equal and nothing is written.
  kit::Watch(w, [v, get, set] {
    T mine = v->Get();
    if (!(mine == kit::Untracked([&] { return get(); }))) set(mine);
  });
  return v;
}

// Fills in a row and leaves its kind at the default. The control is a function, so listing rows
// makes no widgets; a widget appears when a view calls it with a parent and a palette. An empty
// desc draws no second line and a null control leaves the right side empty.
Row Opt(std::string title, std::string desc, std::function<QWidget*(QWidget*, const Pal&)> control) {
  Row r;
  r.title = std::move(title);
  r.desc = std::move(desc);
  r.control = std::move(control);
  return r;
}
Row Heading(std::string title) {
  Row r;
  r.kind = Row::Heading;
  r.title = std::move(title);
  return r;
}
Row Note(std::string text) {
  Row r;
  r.kind = Row::Note;
  r.title = std::move(text);
  return r;
}

// A switch on a boolean setting.
Row SwitchRow(UI& ui, std::string title, std::string desc, const std::string& key, bool settings::Settings::*field) {
  // The control function runs after this call has returned, so it holds copies and a plain UI
  // pointer. The UI has to outlive the controls.
  UI* u = &ui;
  // Copied before title is moved into the row, since the switch still needs it as its accessible
  // name.
  std::string name = title;
  return Opt(std::move(title), std::move(desc), [u, key, field, name](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* on = Mirror<bool>(
        holder, [u, field] { return u->shownSettings().*field; },
        [u, key, field](const bool& v) { SetOpt(*u, key, [field, v](settings::Settings& s) { s.*field = v; }); });
    auto* sw = controls::Toggle(holder, p, on);
    sw->setAccessibleName(controls::QS(name));
    // The holder takes the switch's exact size, as it has no layout that would size it.
    holder->setFixedSize(sw->size());
    return holder;
  });
}

// A segmented choice on a text setting.
Row SegmentRow(UI& ui, std::string title, std::string desc, const std::string& key,
               std::string settings::Settings::*field, std::vector<Choice> choices, std::string fallback,
               std::function<void(const std::string&)> before = nullptr) {
  UI* u = &ui;
  return Opt(std::move(title), std::move(desc),
             [u, key, field, choices, fallback, before](QWidget* parent, const Pal& p) -> QWidget* {
               auto* holder = new QWidget(parent);
               // Turns a stored value that is not among the choices into the fallback. Mirror
               // compares with this same result, so opening the section does not rewrite the
               // setting: an Appearance of "blue" shows as "system" and stays "blue" until another
               // segment is picked.
               auto valid = [choices, fallback](const std::string& v) {
                 for (const Choice& c : choices)
                   if (c.value == v) return v;
                 return fallback;
               };
               auto* v = Mirror<std::string>(
                   holder, [u, field, valid] { return valid(u->shownSettings().*field); },
                   [u, key, field, before](const std::string& val) {
                     // Runs ahead of the write, so whatever reacts to the changed setting already
                     // finds the effect of before in place.
                     if (before) before(val);
                     SetOpt(*u, key, [field, val](settings::Settings& s) { s.*field = val; });
                   });
               auto* seg = controls::Segmented(holder, p, v, choices);
               auto* l = new QHBoxLayout(holder);
               l->setContentsMargins(0, 0, 0, 0);
               l->addWidget(seg);
               return holder;
             });
}

// A port number: committed on Enter or when the field loses the focus; a number outside
// min..max is refused on the spot and the field shows the stored value again.
Row PortRow(UI& ui, std::string title, std::string desc, const std::string& key, int min,
            std::function<int(const settings::Settings&)> get, std::function<void(settings::Settings&, int)> put) {
  UI* u = &ui;
  std::string name = title;
  return Opt(std::move(title), std::move(desc), [u, key, min, get, put, name](QWidget* parent, const Pal& p) -> QWidget* {
    auto* f = new controls::Field(parent, p, 28);
    f->setFixedWidth(96);
    f->setAlignment(Qt::AlignRight);
    // The lower end varies by row and the upper end is fixed at 65535, the highest TCP port. The
    // validator belongs to the field and goes with it.
    f->setValidator(new QIntValidator(min, 65535, f));
    f->setAccessibleName(controls::QS(name));
    f->setObjectName(controls::QS("field-" + key));
    kit::Watch(f, [f, u, get] {
      // Read before the focus check, so the field goes on following the setting even when this run
      // leaves the text alone. While the field has the focus, a change from elsewhere does not
      // overwrite what is being typed.
      int v = get(u->shownSettings());
      if (!f->hasFocus()) f->setText(QString::number(v));
    });
    QObject::connect(f, &QLineEdit::editingFinished, f, [f, u, key, get, put] {
      bool ok = false;
      int v = f->text().toInt(&ok);
      int shown = get(u->shownSettings());
      if (!ok) {
        f->setText(QString::number(shown));
        return;
      }
      // Leaving the field without a change ends here, so tabbing through the ports writes no
      // settings.
      if (v == shown) return;
      SetOpt(*u, key, [put, v](settings::Settings& s) { put(s, v); });
    });
    return f;
  });
}

std::vector<Row> General(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("Zorel 自己的偏好：语言、启动和快捷键", "Zorel's own preferences: language, startup and shortcuts")));
  std::weak_ptr<UI> self = ui.weak_from_this();
  rows.push_back(SegmentRow(
      ui, Tr("语言", "Language"), Tr("界面使用的语言", "The language of the interface"), "lang",
      &settings::Settings::Language,
      {{"zh", "简体中文"}, {"zh-Hant", "繁體中文"}, {"en", "English"}, {"ja", "日本語"}}, "zh",
      [](const std::string& code) { i18n::Set(code); }));
  rows.push_back(Heading(Tr("启动", "Startup")));
  rows.push_back(SwitchRow(ui, Tr("静默启动", "Start hidden"),
                           Tr("开机启动时只留在菜单栏，不打开窗口", "When opened at login, stay in the menu bar without a window"),
                           "hidden", &settings::Settings::StartHidden));
  rows.push_back(Heading(Tr("托盘", "Tray")));
  rows.push_back(SwitchRow(ui, Tr("在托盘图标旁显示网速", "Show network speed beside the tray icon"),
                           Tr("接管时，实时的下载和上传速度显示在图标旁边；有些桌面的面板不显示这段文字",
                              "While taken over, the live download and upload rates stand beside the icon; some desktops’ panels don’t show this text"),
                           "trayspeed", &settings::Settings::TraySpeed));
  return rows;
}

std::vector<Row> Look(UI& ui) {
  std::vector<Row> rows;
  UI* u = &ui;
  rows.push_back(Note(Tr("皮肤、深浅色和主题色", "The skin, light or dark, and the theme color")));
  rows.push_back(SegmentRow(ui, Tr("深浅色", "Light and dark"),
                            Tr("浅色、深色，或跟随系统的设置", "Light, dark, or as the system is set"), "appearance",
                            &settings::Settings::Appearance,
                            {{"system", Tr("跟随系统", "System")}, {"light", Tr("浅色", "Light")}, {"dark", Tr("深色", "Dark")}},
                            "system"));
  // The setting is a boolean but the choice works on texts, so SegmentRow does not fit and the two
  // are translated here: LargeText true shows "125", and picking "100" gives val == "125" as
  // false, which is what gets stored.
  rows.push_back(Opt(Tr("字号", "Text size"), "", [u](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* v = Mirror<std::string>(
        holder, [u] { return std::string(u->shownSettings().LargeText ? "125" : "100"); },
        [u](const std::string& val) { SetOpt(*u, "largeText", [val](settings::Settings& s) { s.LargeText = val == "125"; }); });
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(controls::Segmented(holder, p, v, {{"100", "100%"}, {"125", "125%"}}));
    return holder;
  }));
  rows.push_back(SegmentRow(ui, Tr("边框", "Borders"),
                            Tr("首页各块之间的线：笔直，或像 logo 一样弯曲",
                               "The lines between the home board's blocks: straight, or bending like the logo's"),
                            "borders", &settings::Settings::Borders,
                            {{"straight", Tr("笔直", "Straight")}, {"twisted", Tr("弯曲", "Twisted")}}, "straight"));
  rows.push_back(Opt(Tr("皮肤动效", "Skin motion"),
                     Tr("飘雪、闪烁的彩灯这类会动的装饰；关掉后静止不动，不再占用 CPU",
                        "Decorations that move, as falling snow and twinkling lights; off, they hold still and use no CPU"),
                     [u](QWidget* parent, const Pal& p) -> QWidget* {
                       auto* holder = new QWidget(parent);
                       // The switch shows the opposite of the stored field, which is why SwitchRow
                       // is not used. Motion on means SkinStill is false; turning the switch off
                       // passes v as false and stores SkinStill as true.
                       auto* on = Mirror<bool>(
                           holder, [u] { return !u->shownSettings().SkinStill; },
                           [u](const bool& v) { SetOpt(*u, "skinmotion", [v](settings::Settings& s) { s.SkinStill = !v; }); });
                       auto* sw = controls::Toggle(holder, p, on);
                       sw->setAccessibleName(controls::QS(Tr("皮肤动效", "Skin motion")));
                       holder->setFixedSize(sw->size());
                       return holder;
                     }));
  return rows;
}

std::vector<Row> Inbound(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("流量从哪里进到 mihomo", "Where traffic enters mihomo")));
  // The lower end is 1 here, so unlike the two ports below this one cannot be turned off with 0.
  rows.push_back(PortRow(
      ui, Tr("混合端口", "Mixed port"), Tr("HTTP 和 SOCKS5 共用一个端口，系统代理指向它", "One port for both HTTP and SOCKS5; the system proxy points at it"),
      "port", 1, [](const settings::Settings& s) { return s.MixedPort; }, [](settings::Settings& s, int v) { s.MixedPort = v; }));
  rows.push_back(PortRow(
      ui, Tr("HTTP 端口", "HTTP port"), Tr("只收 HTTP 代理的端口，0 不开", "A port for HTTP proxying only; 0 is off"), "http", 0,
      [](const settings::Settings& s) { return s.HTTPPort; }, [](settings::Settings& s, int v) { s.HTTPPort = v; }));
  rows.push_back(PortRow(
      ui, Tr("SOCKS 端口", "SOCKS port"), Tr("只收 SOCKS5 的端口，0 不开", "A port for SOCKS5 only; 0 is off"), "socks", 0,
      [](const settings::Settings& s) { return s.SocksPort; }, [](settings::Settings& s, int v) { s.SocksPort = v; }));
  rows.push_back(Heading(Tr("局域网", "LAN")));
  rows.push_back(SwitchRow(ui, Tr("允许局域网连接", "Allow LAN connections"), "", "lan", &settings::Settings::AllowLan));
  return rows;
}

std::vector<Row> About(UI& ui) {
  std::vector<Row> rows;
  // A copy, so the texts below do not depend on the snapshot staying alive.
  app::CoreView core = ui.snap.Get()->Core;
  std::string word = CoreStateWord(core.State);
  std::string ver = core.Version.empty() ? "mihomo" : "mihomo " + core.Version;
  // With version "1.2" and state word "Running" the title reads "mihomo 1.2 · Running"; without a
  // word the dot is dropped too, and without a version the bare name is left. The null control
  // makes this a row of text alone.
  rows.push_back(Opt(Tr("内核", "Core"), word.empty() ? ver : ver + " · " + word, nullptr));
  // As a note the error shows in the section but is not found by the search, which looks at option
  // rows alone.
  if (!core.Error.empty()) rows.push_back(Note(core.Error));
  return rows;
}

}  // namespace

// Must name the same ids as SectionRows. The sidebar and the search skip an id that is not listed
// here even if it has rows, and an id listed here without a branch there would open an empty page.
bool SectionBuilt(const std::string& id) {
  return id == "general" || id == "look" || id == "inbound" || id == "about";
}

// Makes the rows afresh on each call. A search calls it for each built section whenever its
// results are rebuilt, so the builders should stay cheap and leave the costly work to the control
// functions. An unknown id gives no rows.
std::vector<Row> SectionRows(UI& ui, const std::string& id) {
  if (id == "general") return General(ui);
  if (id == "look") return Look(ui);
  if (id == "inbound") return Inbound(ui);
  if (id == "about") return About(ui);
  return {};
}

}  // namespace zorel::ui::setwin
