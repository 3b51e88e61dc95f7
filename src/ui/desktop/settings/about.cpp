/*
 * Builds the rows of the settings window's About section and the helpers behind them. AboutRows
 * and GuideURL only turn a snapshot or a language into text, while AboutSection assembles the row
 * list. Each row's control is a closure that makes its widgets later, once it is given a parent
 * and a palette. Those closures keep a plain pointer to the UI, so the UI has to outlive the rows
 * and their widgets. The version and the information pairs follow the snapshot signal; the buttons
 * act through the UI's browse and call or through SetOpt.
 */
#include "ui/desktop/settings/about.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/changelog.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/base/skin/logo.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using controls::Fixed;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using theme::Pal;

namespace {

constexpr const char* kMaxMind = "https://www.maxmind.com";

// An address without its scheme ("https://host/path" → "host/path").
std::string bare(std::string_view url) {
  // Text without "://" comes back whole; otherwise the + 3 steps over the separator itself.
  size_t s = url.find("://");
  return std::string(s == std::string_view::npos ? url : url.substr(s + 3));
}

// The host of an address.
std::string hostOf(std::string_view url) {
  std::string b = bare(url);
  return b.substr(0, b.find('/'));
}

}  // namespace

// The order of the pushes is the order of the pairs. Info compares whole lists to decide whether
// its widgets are made again, so a value that differs in every snapshot would rebuild them every
// time.
std::vector<std::pair<std::string, std::string>> AboutRows(const app::Snapshot& s) {
  const std::string dash = "—";
  std::vector<std::pair<std::string, std::string>> rows;
  rows.push_back({Tr("内核版本", "Core version"), s.Core.Version.empty() ? dash : s.Core.Version});
  // The state word stands alone when there is no error. With the error "bind failed\r\nretrying"
  // the value ends in " · bind failed"; an error without a line break is kept whole, because
  // substr takes npos as "to the end".
  std::string state = CoreStateWord(s.Core.State);
  // The first line, ended by any line break: a core's error may end its lines with CR LF.
  if (!s.Core.Error.empty()) state += " · " + s.Core.Error.substr(0, s.Core.Error.find_first_of("\r\n"));
  rows.push_back({Tr("内核状态", "Core state"), state});
  rows.push_back({Tr("运行配置", "Running config"), s.ConfigPath.empty() ? dash : s.ConfigPath});
  rows.push_back({Tr("代理内核", "Proxy core"),
                  Sprintf(i18n::T("mihomo · GPL-3.0 · 不提供任何担保 · 许可证随应用附带，源码见 %s",
                                  "mihomo · GPL-3.0 · no warranty · license included in the app, source at %s"),
                          bare(std::string(RepoURL()) + "/releases"))});
  // A memory figure of zero leaves the row out instead of showing a dash, so callers must not
  // count on a fixed number of pairs or on a pair's index.
  if (s.Core.Memory > 0) rows.push_back({Tr("内核内存", "Core memory"), controls::fmtBytes(s.Core.Memory)});
  // The window draws with the system's sans-serif face; the faces it carries itself (copied
  // beside it by the build, with their licences, when the build had them) serve the skins that
  // name them.
  bool shipped = QFontDatabase::hasFamily("Jost") && QFontDatabase::hasFamily("IBM Plex Mono");
  // Both families have to be present for the longer text with the licence notice; with just one of
  // them the row names the system face alone.
  rows.push_back({Tr("界面字体", "Interface font"),
                  shipped ? Tr("系统的无衬线字体；部分皮肤用 Jost 与 IBM Plex Mono · SIL OFL 1.1 · 许可证随应用附带",
                               "The system's sans-serif face; some skins use Jost and IBM Plex Mono · SIL OFL 1.1 · "
                               "licenses included in the app")
                          : Tr("系统的无衬线字体", "The system's sans-serif face")});
  rows.push_back({Tr("网络归属数据", "Network data"),
                  Sprintf(i18n::T("本产品包含 MaxMind 制作的 GeoLite2 数据，来自 %s。",
                                  "This product includes GeoLite2 data created by MaxMind, available from %s."),
                          kMaxMind)});
  return rows;
}

// Trailing slashes are dropped first so that the joined address has exactly one slash before the
// path, whether or not the configured base ends in one.
std::string GuideURL(const std::string& lang) {
  std::string base(DocsURL());
  while (!base.empty() && base.back() == '/') base.pop_back();
  // rfind with position 0 is a prefix test. "zh", "zh-Hant" and "zh_TW" lead to "/docs/", while
  // "en", an empty string and a longer word such as "zho" lead to "/en/docs/".
  bool chinese = lang == "zh" || lang.rfind("zh-", 0) == 0 || lang.rfind("zh_", 0) == 0;
  return base + (chinese ? "/docs/" : "/en/docs/");
}

controls::Button* DangerButton(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> run,
                               DangerSize size) {
  auto* b = new controls::Button(parent);
  b->setObjectName("reset");
  // The armed state is shared because the colour, text and click closures all read it after this
  // function has returned. It is the single source for the look, the label, the accessible name
  // and the decision whether a press runs the action.
  auto armed = std::make_shared<kit::Signal<bool>>(false);
  auto* timer = new QTimer(b);
  timer->setSingleShot(true);
  timer->setInterval(4000);
  // An arming that is not confirmed in time falls back to rest here. The button is the
  // connection's context and the timer's parent, so no timeout reaches a destroyed button.
  QObject::connect(timer, &QTimer::timeout, b, [armed] { armed->Set(false); });
  Pal pc = p;
  theme::Color sig = p.signal;
  // Each fill looks at armed when it is called, not when the button is made. Armed, the button is
  // filled with the signal colour and darkened by 8% under the pointer and 15% while pressed; at
  // rest it uses the card colours.
  b->rest.fill = [armed, pc] { return armed->Get() ? pc.signal : pc.card; };
  b->rest.border = [armed, pc] { return armed->Get() ? pc.signal : pc.hair; };
  // The danger frame: its border turns signal under the pointer and while pressed.
  b->hover.fill = [armed, pc] { return armed->Get() ? theme::Mix(pc.signal, theme::kBlack, 0.08) : pc.card; };
  b->hover.border = Fixed(p.signal);
  b->press.fill = [armed, pc] { return armed->Get() ? theme::Mix(pc.signal, theme::kBlack, 0.15) : pc.hair2; };
  b->press.border = Fixed(p.signal);
  b->rest.radius = b->hover.radius = b->press.radius = p.r(size.radius);
  b->hasHover = b->hasPress = true;
  b->ring = [pc] { return pc.accLine(); };
  b->setFixedHeight(size.height);
  auto* l = b->row(0, QMargins(size.pad, 0, size.pad, 0));
  std::string again = Tr("再按一次确认", "Press again to confirm");
  auto* t = MakeText(
      b, p, [armed, label, again] { return armed->Get() ? again : label; }, FontSpec{size.text, 600},
      [armed, sig] { return armed->Get() ? theme::kWhite : sig; });
  l->addWidget(t);
  b->follow();
  // The accessible name changes together with the visible label, so a screen reader is also told
  // that a second press is needed.
  kit::Watch(b, [b, armed, label, again] { b->setAccessibleName(QS(armed->Get() ? again : label)); });
  QObject::connect(b, &QAbstractButton::clicked, b, [armed, timer, run] {
    // The timer stops before anything else, so an old countdown cannot cut a new arming short. A
    // press at 0 s arms and one at 3 s runs the action; had the second come at 5 s, the timeout at
    // 4 s would have disarmed the button and that press would only arm it again.
    timer->stop();
    if (!armed->Peek()) {
      armed->Set(true);
      timer->start();
      return;
    }
    // Disarming comes before run, so the button is already back at rest whatever the action does,
    // and nothing here is touched after it returns. An empty run still disarms.
    armed->Set(false);
    if (run) run();
  });
  // Leaving the view ends the arming with the button (the timer is its child).
  return b;
}

namespace {

Row Header(UI& ui) {
  UI* u = &ui;
  Row r;
  r.kind = Row::Block;
  r.control = [u](QWidget* parent, const Pal& p) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName("about-head");
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 4, 0, 18);
    l->setSpacing(14);
    QWidget* tile = skin::LogoTile(w, p, 56);
    controls::SetA11y(tile, controls::A11y::Hidden);  // a picture of the name that follows it
    l->addWidget(tile, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout();
    col->setSpacing(2);
    auto* name = MakeText(w, p, std::string("Zorel"), FontSpec{22, 700}, Fixed(p.ink));
    col->addWidget(name);
    auto* ver = MakeText(
        w, p,
        [u] {
          // The version is read from the snapshot signal inside the text closure, so the label
          // follows later snapshots. An empty version shows a dash.
          std::string v = u->snap.Get()->Version;
          return v.empty() ? std::string("—") : v;
        },
        FontSpec{12.5, 400}, Fixed(p.mute));
    ver->setObjectName("about-version");
    col->addWidget(ver);
    l->addLayout(col);
    l->addStretch(1);
    return w;
  };
  return r;
}

// The pairs are worked out twice for a rebuild: once through Get, which ties the comparison to the
// snapshot, and once through Peek inside the builder, which only reads the current value.
Row Info(UI& ui) {
  UI* u = &ui;
  Row r;
  r.kind = Row::Block;
  r.control = [u](QWidget* parent, const Pal& p) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName("about-info");
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(14);
    // Made again only when the printed pairs change.
    auto* kv = kit::Rebuild<std::vector<std::pair<std::string, std::string>>>(
        w, [u] { return AboutRows(*u->snap.Get()); },
        [u, p](QWidget* at) -> QWidget* { return controls::KV(at, p, AboutRows(*u->snap.Peek())); });
    kv->setObjectName("about-rows");
    col->addWidget(kv);
    auto* line = new controls::Box(w);
    line->setFixedHeight(1);
    line->look.fill = Fixed(p.hair);
    col->addWidget(line);
    return w;
  };
  return r;
}

// Opens an address in the background; a failure is a toast of the main window.
void openLink(UI& ui, const std::string& url) { ui.browse(url); }

// Shows the running configuration in the file manager; a failure is a settings toast.
void RevealConfig(UI& ui) {
  // Does nothing when the window has no controller or the controller offers no reveal function.
  if (!ui.app || !ui.app->revealConfig) return;
  auto f = ui.app->revealConfig;
  // The result callback holds only a weak reference, so an answer that arrives after the UI is
  // gone is dropped instead of reaching a dead object. Success is silent.
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Status>(
      "reveal", [f](const Context&) { return f(); },
      [self](Status st) {
        if (auto u = self.lock(); u && !st) StateOf(*u).toast(st.error().message());
      });
}

}  // namespace

std::vector<Row> AboutSection(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  rows.push_back(Header(ui));
  rows.push_back(Info(ui));
  Row project = Opt(Tr("项目主页", "Project"),
                     Sprintf(i18n::T("源码、问题反馈和新版本在 GitHub 上，使用说明在 %s",
                                     "Source, issues and releases are on GitHub; the user guide is at %s"),
                             hostOf(DocsURL())),
                     [u](QWidget* parent, const Pal& p) -> QWidget* {
                       auto* holder = new QWidget(parent);
                       auto* l = new QHBoxLayout(holder);
                       l->setContentsMargins(0, 0, 0, 0);
                       l->setSpacing(6);
                       auto* gh = controls::Btn(holder, p, "GitHub");
                       gh->setObjectName("github");
                       gh->setAccessibleName("GitHub");
                       QObject::connect(gh, &QAbstractButton::clicked, gh, [u] { openLink(*u, std::string(RepoURL())); });
                       l->addWidget(gh);
                       std::string guideWord = Tr("使用指南", "User guide");
                       auto* guide = controls::Btn(holder, p, guideWord);
                       guide->setObjectName("guide");
                       guide->setAccessibleName(QS(guideWord));
                       // The language is read at the click, not when the row is built, so the
                       // button opens the edition for the language in use at that moment.
                       QObject::connect(guide, &QAbstractButton::clicked, guide,
                                        [u] { openLink(*u, GuideURL(std::string(i18n::Lang()))); });
                       l->addWidget(guide);
                       return holder;
                     });
  project.key = "project";
  // The act and the entry in more repeat the two buttons above as label and callback, without
  // widgets. A change to what a button does has to be made in both places.
  project.act = std::make_shared<Row::Act>(Row::Act{"GitHub", nullptr, [u] { openLink(*u, std::string(RepoURL())); }});
  project.more.push_back(std::make_shared<Row::Act>(
      Row::Act{Tr("使用指南", "User guide"), nullptr, [u] { openLink(*u, GuideURL(std::string(i18n::Lang()))); }}));
  rows.push_back(project);
  rows.push_back(UpdateRow(ui));
  Row running = Opt(Tr("运行配置", "Running config"),
                    Tr("Zorel 生成、mihomo 正在用的配置文件", "The config file Zorel writes and mihomo runs on"),
                    [u](QWidget* parent, const Pal& p) -> QWidget* {
                      std::string word = Tr("在文件管理器中显示", "Show in file manager");
                      auto* b = controls::Btn(parent, p, word);
                      b->setObjectName("reveal");
                      b->setAccessibleName(QS(word));
                      QObject::connect(b, &QAbstractButton::clicked, b, [u] { RevealConfig(*u); });
                      return b;
                    });
  running.key = "reveal";
  running.act = std::make_shared<Row::Act>(
      Row::Act{Tr("在文件管理器中显示", "Show in file manager"), nullptr, [u] { RevealConfig(*u); }});
  rows.push_back(running);
  rows.push_back(Heading(Tr("重置", "Reset")));
  // One closure serves both the button and the row's act, so the two cannot drift apart. The
  // confirming second press belongs to DangerButton; the act calls reset directly and carries the
  // danger flag.
  auto reset = [u] { SetOpt(*u, "reset", [](settings::Settings& s) { s.ResetCore(); }); };
  Row defaults = Opt(Tr("恢复默认", "Restore defaults"),
                     Tr("内核的选项回到 Zorel 的默认；端口、局域网、接管和语言不变",
                        "The core's options go back to Zorel's defaults; the port, LAN, takeover and language stay"),
                     [reset](QWidget* parent, const Pal& p) -> QWidget* {
                       return DangerButton(parent, p, Tr("恢复默认", "Restore defaults"), reset);
                     });
  defaults.key = "reset";
  auto danger = std::make_shared<Row::Act>(Row::Act{Tr("恢复默认", "Restore defaults"), nullptr, reset});
  danger->danger = true;
  defaults.act = danger;
  rows.push_back(defaults);
  return rows;
}

}  // namespace zorel::ui::setwin
