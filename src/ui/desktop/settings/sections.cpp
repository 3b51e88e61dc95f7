// The rows of the sections this window builds.
#include <QFocusEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "base/strings.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/desktop/takeover/model.h"
#include "ui/desktop/settings/about.h"
#include "ui/desktop/settings/hotkey_rec.h"
#include "ui/desktop/settings/inbound.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/desktop/settings/skin_cards.h"
#include "ui/desktop/settings/window.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/settings/tailnet.h"
#include "devnet/tailnet.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using controls::Choice;
using theme::Pal;

namespace {

// The recorder button: a click starts recording; while it records every key goes to the
// recorder, and leaving it ends the recording.
class RecButton : public controls::Button {
 public:
  RecButton(QWidget* parent, UI* u) : controls::Button(parent), u_(u) {}
  // The modifiers held at the last press or release that reached the button (the click's).
  Qt::KeyboardModifiers clickMods() const { return clickMods_; }

 protected:
  // Peek reads the recording state at the moment of the event. While recording, shortcuts and Tab
  // are diverted here; every other event, and every event outside a recording, goes on to the base
  // class, which calls the handlers below in the usual way.
  bool event(QEvent* e) override {
    if (StateOf(*u_).recOn.Peek()) {
      // While recording, a combination the window or the application would take as its own
      // shortcut is a key for the recorder.
      if (e->type() == QEvent::ShortcutOverride) {
        // Accepting a ShortcutOverride tells Qt to deliver the combination as a plain KeyPress
        // instead of triggering a matching shortcut. Without it a combination the application
        // already uses, such as Ctrl+Q, would run its action and never reach keyPressEvent.
        e->accept();
        return true;
      }
      // Tab and Shift+Tab would move the focus before any key handler sees them (and
      // leaving the button ends the recording): they are keys to record like any other.
      if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Qt reports Shift+Tab as Key_Backtab rather than as Key_Tab with Shift, so both codes are
        // tested.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
          // The handler is called directly because the base event() would do the focus change
          // itself. Returning true then marks the key as dealt with, so that it isn't handled
          // twice.
          keyPressEvent(k);
          return true;
        }
      }
    }
    return controls::Button::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // HotkeyKey gets the first look at each key, repeats included, and a true result means it used
    // the key. Only a refused key updates clickMods_ and acts on the button as usual, for example
    // Space pressing it.
    if (HotkeyKey(*u_, e->key(), e->modifiers(), e->isAutoRepeat())) return;
    clickMods_ = e->modifiers();
    controls::Button::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    clickMods_ = e->modifiers();
    controls::Button::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Stored before the base handler runs, because that handler emits clicked synchronously and
    // the slot in HotkeyRow reads clickMods() during it. The other order would hand the slot the
    // modifiers of an earlier event.
    clickMods_ = e->modifiers();
    controls::Button::mouseReleaseEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    State& st = StateOf(*u_);
    if (st.recOn.Peek()) {
      // On a release Qt gives the modifiers left after it: letting go of Ctrl while Ctrl and Shift
      // are held leaves Shift, and the button's words follow. The mask drops other flags, such as
      // the keypad's, so that zero means none of the four is held.
      st.recMods.Set(static_cast<int>(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)));
      // The base class doesn't see releases during a recording, so letting go of Space can't click
      // the button.
      return;
    }
    clickMods_ = e->modifiers();
    controls::Button::keyReleaseEvent(e);
  }
  // Keys arrive only while the button has the focus, so a recording can't go on without it.
  // Switching to another window also takes the focus away in Qt and ends the recording the same
  // way. EndHotkeyRec is called whether or not a recording is running.
  void focusOutEvent(QFocusEvent* e) override {
    EndHotkeyRec(*u_);
    controls::Button::focusOutEvent(e);
  }

 private:
  UI* u_;
  // Kept as a member because the clicked signal doesn't carry modifiers. It starts with no flags
  // set, so a click made by code before any input counts as having none held.
  Qt::KeyboardModifiers clickMods_;
};

// The hint, the recorder button and the clear button don't talk to each other: each reads the
// recording state and the shown settings and redraws from them. The builder captures u and the
// title by value, since the locals of this function are gone once it has returned.
Row HotkeyRow(UI& ui) {
  UI* u = &ui;
  std::string title = Tr("全局快捷键", "Global shortcut");
  return Opt(title, Tr("在任何地方按下它，显示或隐藏 Zorel 的窗口", "Press it anywhere to show or hide Zorel's window"),
             [u, title](QWidget* parent, const Pal& p) -> QWidget* {
               State& st = StateOf(*u);
               auto* holder = new QWidget(parent);
               auto* l = new QHBoxLayout(holder);
               l->setContentsMargins(0, 0, 0, 0);
               l->setSpacing(8);
               // The recorder's own message takes the place of the Esc hint while there is one.
               // The text is worked out at all times, but the watch at the end of the builder
               // shows it only during a recording.
               auto* hint = controls::MakeText(
                   holder, p, [&st] { return st.recHint.Get().empty() ? Tr("Esc 取消", "Esc to cancel") : st.recHint.Get(); },
                   {11.5, 400}, controls::Fixed(p.mute));
               hint->setObjectName("hotkey-hint");
               l->addWidget(hint);
               auto* b = new RecButton(holder, u);
               b->setObjectName("hotkey");
               b->setAccessibleName(controls::QS(title));
               b->setFocusPolicy(Qt::StrongFocus);
               controls::CtlFrame(b, p, 0, 32);
               // p is copied into these functions because the palette comes in as a reference that
               // need not outlive the build, while the colours are asked for again whenever recOn
               // changes. st belongs to the UI's state and is held by reference.
               b->rest.border = [&st, p] { return st.recOn.Get() ? p.accentLine : p.hair; };
               b->rest.shadow = [&st, p] { return st.recOn.Get() ? theme::Alpha(p.accentLine, 0.16) : theme::kClear; };
               b->rest.spread = 3;
               b->follow();
               b->setMinimumWidth(132);
               // Used for both the drawn words and the accessible text, so the two can't differ.
               // Recording with nothing held gives the prompt; with Ctrl held it gives Ctrl's
               // label and an ellipsis; otherwise the stored shortcut is shown, or the invitation
               // to record when there is none.
               auto text = [u, &st] {
                 if (st.recOn.Get()) {
                   std::string mods = ModsLabel("linux", Qt::KeyboardModifiers(st.recMods.Get()));
                   return mods.empty() ? Tr("按下快捷键…", "Press the keys…") : mods + "…";
                 }
                 std::string sc = u->shownSettings().ToggleShortcut;
                 return sc.empty() ? Tr("点击录制", "Click to record") : HotkeyLabelOn("linux", sc);
               };
               // The frame may have laid out the button already.
               auto* bl = b->layout() ? qobject_cast<QBoxLayout*>(b->layout()) : b->row(0, {12, 0, 12, 0});
               auto* word = controls::MakeText(
                   b, p, text, {12.5, 500}, [u, &st, p] {
                     // Muted in just the two cases where the words are a prompt and not a value:
                     // recording with no modifier held, and idle with no shortcut stored. These
                     // conditions have to stay in step with the branches of text above.
                     bool quiet = (st.recOn.Get() && st.recMods.Get() == 0) ||
                                  (!st.recOn.Get() && u->shownSettings().ToggleShortcut.empty());
                     return quiet ? p.mute : p.ink;
                   });
               word->setAlign(Qt::AlignCenter);
               bl->addWidget(word);
               // Runs again whenever a value read by text() changes, so assistive technology gets
               // the held modifiers and the new shortcut as they are drawn.
               kit::Watch(word, [word, text] { word->setAccessible(text()); });
               l->addWidget(b);
               QObject::connect(b, &QAbstractButton::clicked, b, [u, b] {
                 State& st = StateOf(*u);
                 // A second click during a recording changes nothing: it neither restarts the
                 // recording nor replaces the modifiers gathered so far.
                 if (st.recOn.Peek()) return;
                 // The start comes before recMods is set, so that whatever it does to the
                 // recording state, the click's modifiers are what stands afterwards. Clicking
                 // with Shift held therefore shows Shift's label at once, without waiting for
                 // another key event.
                 StartHotkeyRec(*u);
                 // Modifiers held during the click are already held for the combination.
                 st.recMods.Set(static_cast<int>(b->clickMods() & (Qt::ControlModifier | Qt::AltModifier |
                                                                   Qt::ShiftModifier | Qt::MetaModifier)));
                 // A click that comes from code or assistive technology doesn't move the focus by
                 // itself. Without the focus the button would get no keys, and no focusOutEvent
                 // would come to end the recording.
                 b->setFocus(Qt::OtherFocusReason);
               });
               auto* clear = controls::IconBtn(holder, p, "×", Tr("清除快捷键", "Clear the shortcut"), 15);
               clear->setObjectName("hotkey-clear");
               kit::SetTip(clear, Tr("清除快捷键", "Clear the shortcut"));
               // Only the stored text is emptied here. The button's words and the visibility of
               // this button follow from the shown settings.
               QObject::connect(clear, &QAbstractButton::clicked, clear,
                                [u] { SetOpt(*u, "hotkey", [](settings::Settings& s) { s.ToggleShortcut.clear(); }); });
               l->addWidget(clear);
               // At most one of the two is visible: the hint while recording, the clear button
               // while idle with a shortcut stored. Idle without a shortcut shows neither.
               kit::Watch(holder, [u, &st, hint, clear] {
                 bool on = st.recOn.Get();
                 hint->setVisible(on);
                 clear->setVisible(!on && !u->shownSettings().ToggleShortcut.empty());
               });
               return holder;
             });
}

// Asks the desktop for the open-at-login state want. A flip made while the last ask is still
// under way waits for it and goes next (the newest flip only), so the desktop always ends with
// the last choice.
void AskLogin(UI& ui, bool want) {
  UI* u = &ui;
  // A shared copy, so that the actions outlive the call even if u->app changes while it is under
  // way.
  std::shared_ptr<Actions> a = u->app;
  // The first function makes the request and the second receives its outcome. The result tells
  // only whether the call was started, not whether the desktop agreed. The name "login" is the key
  // looked up in inflight below, so the two must match.
  bool started = u->call<Status>(
      "login", [a, want](const Context&) { return a->setOpenAtLogin(want); },
      [u, want](Status st) {
        State& ss = StateOf(*u);
        // Takes the waiting flip and empties the slot in one step, so that it is asked once and a
        // later flip can wait in its turn. Example: on, off, on in quick succession asks for on,
        // stores off, overwrites it with on, and then asks for on once more.
        std::optional<bool> next = std::exchange(ss.loginNext, std::nullopt);
        if (!st) {
          // Refused: the desktop kept its old state, which the next snapshot may not bring (an
          // unchanged state sends none), so the switch goes back here.
          if (!next && u->snap.Peek()->OpenAtLogin == want) {
            // Reached only when no newer flip waits and the window still shows the refused value.
            // With two states the old one is simply !want. If a snapshot has moved the switch in
            // the meantime, it is left alone.
            u->editShown([want](app::Snapshot& s) { s.OpenAtLogin = !want; });
          }
          // A refusal is reported even when a newer flip is about to be asked, since that flip is
          // a request of its own with its own outcome.
          ss.toast(st.error().message());
        }
        if (next) {
          // A snapshot of this ask's outcome may have moved the switch: it shows the newer flip.
          if (u->snap.Peek()->OpenAtLogin != *next) {
            bool v = *next;
            u->editShown([v](app::Snapshot& s) { s.OpenAtLogin = v; });
          }
          // Goes through the whole function again, so the newer flip gets the same handling of
          // refusals and can itself have another one waiting behind it.
          AskLogin(*u, *next);
        }
      });
  if (started) return;
  if (u->inflight.Peek().contains("login")) {
    // Overwrites a flip that was already waiting. The completion handler of the running call picks
    // this value up, so nothing further is started here.
    StateOf(ui).loginNext = want;
    return;
  }
  // Nothing will ask the desktop (quitting, or the controller busy with it already): the switch
  // shows what the desktop has.
  if (u->snap.Peek()->OpenAtLogin == want) u->editShown([want](app::Snapshot& s) { s.OpenAtLogin = !want; });
}

// Open at login belongs to the desktop, not to the settings: the flip shows at once in the
// window's copy of the snapshot, and the next snapshot brings the desktop's real state.
void SetLogin(UI& ui, bool want) {
  UI* u = &ui;
  // This comparison also stops the loop in LoginRow: a snapshot moves the switch, the switch calls
  // SetLogin, and the values already agree. Without it, a change coming from the desktop would be
  // sent back to the desktop as a request.
  if (want == u->snap.Peek()->OpenAtLogin) return;
  // Edited before the request because AskLogin compares the shown state with want to decide
  // whether a failed flip has to be put back.
  u->editShown([want](app::Snapshot& s) { s.OpenAtLogin = want; });
  if (!u->app || !u->app->setOpenAtLogin) return;
  AskLogin(ui, want);
}

// The row carries two forms of the same switch: the control built here, and flip for layouts that
// draw a switch themselves. Both read the snapshot and write through SetLogin, so they behave
// alike.
Row LoginRow(UI& ui) {
  UI* u = &ui;
  std::string title = Tr("开机启动", "Open at login");
  auto flip = std::make_shared<Row::Flip>();
  flip->on = [u] { return u->snap.Get()->OpenAtLogin; };
  flip->set = [u](bool v) { SetLogin(*u, v); };
  Row r = Opt(title, Tr("登录桌面时自动打开 Zorel", "Open Zorel when you log in to the desktop"),
             [u, title](QWidget* parent, const Pal& p) -> QWidget* {
               auto* holder = new QWidget(parent);
               // Toggle works on a signal of its own, so the snapshot's value is mirrored into
               // one. The first value is read untracked, so that building the control doesn't
               // subscribe its surroundings to the snapshot.
               auto* on = new kit::Signal<bool>(kit::Untracked([u] { return u->snap.Get()->OpenAtLogin; }));
               // The signal is a plain heap object without a Qt parent, so the holder's end has to
               // free it.
               QObject::connect(holder, &QObject::destroyed, [on] { delete on; });
               // The two watches make a two-way link: this one brings the snapshot into the
               // switch, the next sends the switch to SetLogin. After a refused flip to on, the
               // snapshot goes back to off, this watch moves the switch, and the second finds
               // nothing left to change.
               kit::Watch(holder, [u, on] { on->Set(u->snap.Get()->OpenAtLogin); });
               kit::Watch(holder, [u, on] {
                 bool want = on->Get();
                 // Untracked, so that the watch depends on the switch alone and not on whatever
                 // SetLogin happens to read.
                 kit::Untracked([&] { SetLogin(*u, want); });
               });
               auto* sw = controls::Toggle(holder, p, on);
               sw->setAccessibleName(controls::QS(title));
               sw->setObjectName("switch-login");
               // The holder has no layout, so it takes no size from its child. Without a fixed
               // size the row couldn't give the switch its proper room.
               holder->setFixedSize(sw->size());
               return holder;
             });
  r.flip = flip;
  return r;
}

std::vector<Row> General(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("Zorel 自己的偏好：语言、启动和快捷键", "Zorel's own preferences: language, startup and shortcuts")));
  std::weak_ptr<UI> self = ui.weak_from_this();
  // The function at the end passes the picked code to i18n, so that the interface's language
  // changes along with the stored setting.
  rows.push_back(SegmentRow(
      ui, Tr("语言", "Language"), Tr("界面使用的语言", "The language of the interface"), "lang",
      &settings::Settings::Language,
      {{"zh", "简体中文"}, {"zh-Hant", "繁體中文"}, {"en", "English"}, {"ja", "日本語"}}, "zh",
      [](const std::string& code) { i18n::Set(code); }));
  rows.push_back(Heading(Tr("启动", "Startup")));
  rows.push_back(LoginRow(ui));
  Row hidden = SwitchRow(ui, Tr("静默启动", "Start hidden"),
                         Tr("开机启动时只留在菜单栏，不打开窗口", "When opened at login, stay in the menu bar without a window"),
                         "hidden", &settings::Settings::StartHidden);
  hidden.sub = true;
  UI* u = &ui;
  // Starting hidden matters only with open at login on, but the row also stays while the setting
  // is on, so that it can still be turned off after open at login is switched off.
  hidden.show = [u] { return u->snap.Get()->OpenAtLogin || u->shownSettings().StartHidden; };
  // push_back copies the row here, so sub and show have to be set before this line.
  rows.push_back(hidden);
  rows.push_back(HotkeyRow(ui));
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
  Row mode = SegmentRow(ui, Tr("深浅色", "Light and dark"),
                        Tr("浅色、深色，或跟随 Mac 的设置", "Light, dark, or as the Mac is set"), "appearance",
                        &settings::Settings::Appearance,
                        {{"system", Tr("跟随系统", "System")}, {"light", Tr("浅色", "Light")}, {"dark", Tr("深色", "Dark")}},
                        "system");
  // A skin with one mode only says so in place of the choice.
  std::string only = OneModeText(kit::Untracked([u] { return u->shownSettings().Skin; }));
  // An empty text means the skin has both modes and the choice stays. The text is read once,
  // untracked, while the rows are built, so a different skin shows its effect here only when the
  // rows are built again.
  if (!only.empty())
    mode.control = [u, only](QWidget* parent, const Pal& p) -> QWidget* {
      float size = tvSized(kit::Untracked([u] { return onPhone(*u); }) ? 15.0f : 12.5f, tvOptScale.control);
      auto* t = controls::MakeText(parent, p, only, {size, 400}, controls::Fixed(p.mute));
      t->setAccessible(only);
      return t;
    };
  // pick is the other form of the choice, for layouts that draw it themselves. Left in place, it
  // would still offer modes the skin doesn't have.
  if (!only.empty()) mode.pick = nullptr;
  rows.push_back(mode);
  // LargeText is a bool offered in two forms: the segments use the words "100" and "125", while
  // pick uses the positions 0 and 1. textSizes() must therefore list the standard size first and
  // the large one second.
  Row size = Opt(Tr("字号", "Text size"), "", [u](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    // Mirror ties the text value to the setting in both directions. Only "125" turns large text
    // on; any other value stores the standard size.
    auto* v = Mirror<std::string>(
        holder, [u] { return std::string(u->shownSettings().LargeText ? "125" : "100"); },
        [u](const std::string& val) { SetOpt(*u, "largeText", [val](settings::Settings& s) { s.LargeText = val == "125"; }); });
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    // A settings row's segmented track is 28 high; it is named by its row.
    auto* seg = controls::Segmented(holder, p, v, {{"100", "100%"}, {"125", "125%"}}, 28);
    seg->setAccessibleName(controls::QS(Tr("字号", "Text size")));
    l->addWidget(seg);
    return holder;
  });
  // Its words: "100%", "125%", or "Standard", "Large" on the TV.
  size.pick = std::make_shared<Row::Pick>(Row::Pick{
      textSizes(), [u] { return u->shownSettings().LargeText ? 1 : 0; },
      [u](int i) { SetOpt(*u, "largeText", [i](settings::Settings& s) { s.LargeText = i == 1; }); }});
  size.key = "largeText";
  // Not in the phone layout (a phone's text size is the system's), except on the TV's panels.
  {
    // Asked once, while the rows are being built, and kept in show, whereas the phone checks are
    // made each time show runs. A row built for the TV is thus always shown, and one built
    // elsewhere comes and goes with the phone layout.
    bool tv = tvRowScope();
    size.show = [u, tv] { return tv || !(phoneFlags().mobile || onPhone(*u)); };
  }
  rows.push_back(size);
  rows.push_back(AccentRow(ui));
  rows.push_back(SegmentRow(ui, Tr("边框", "Borders"),
                            Tr("首页各块之间的线：笔直，或像 logo 一样弯曲",
                               "The lines between the home board's blocks: straight, or bending like the logo's"),
                            "borders", &settings::Settings::Borders,
                            {{"straight", Tr("笔直", "Straight")}, {"twisted", Tr("弯曲", "Twisted")}}, "straight"));
  // The setting stores stillness and the switch shows motion, so the value is inverted on the way
  // in and on the way out: SkinStill false shows as on, and turning the switch off stores true.
  // The control and flip both have to do this.
  Row motion = Opt(Tr("皮肤动效", "Skin motion"),
                     Tr("飘雪、闪烁的彩灯这类会动的装饰；关掉后静止不动，不再占用 CPU",
                        "Decorations that move, as falling snow and twinkling lights; off, they hold still and use no CPU"),
                     [u](QWidget* parent, const Pal& p) -> QWidget* {
                       auto* holder = new QWidget(parent);
                       auto* on = Mirror<bool>(
                           holder, [u] { return !u->shownSettings().SkinStill; },
                           [u](const bool& v) { SetOpt(*u, "skinmotion", [v](settings::Settings& s) { s.SkinStill = !v; }); });
                       auto* sw = controls::Toggle(holder, p, on);
                       sw->setAccessibleName(controls::QS(Tr("皮肤动效", "Skin motion")));
                       holder->setFixedSize(sw->size());
                       return holder;
                     });
  // The last member is the busy state, which the gateway's row below does fill in. This switch
  // only changes a setting, so it has none.
  motion.flip = std::make_shared<Row::Flip>(Row::Flip{
      [u] { return !u->shownSettings().SkinStill; },
      [u](bool v) { SetOpt(*u, "skinmotion", [v](settings::Settings& s) { s.SkinStill = !v; }); }, nullptr});
  motion.key = "skinmotion";
  rows.push_back(motion);
  rows.push_back(SkinsRow(ui));
  // GalleryRow may give no row, in which case the section simply ends with the skins.
  if (auto g = GalleryRow(ui)) rows.push_back(*g);
  return rows;
}

// Gateway mode's switch and, while it shows as on, its setup guide; both speak through this
// window's toasts. The switch has no opener: the guide's handing-out block asks in place.
std::vector<Row> GatewayRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  Row gw = Opt(Tr("网关模式", "Gateway mode"), takeover::gatewayDesc(), [u](QWidget* parent, const Pal& p) -> QWidget* {
    return takeover::GatewaySwitch(*u, parent, p, "gateway", [u](const std::string& m) { StateOf(*u).toast(m); }, nullptr);
  });
  // Where the row is drawn as a switch of its own (the TV's, the phone's): the same rule, the
  // question before turning it off asked in the guide's handing-out block.
  gw.flip = std::make_shared<Row::Flip>(Row::Flip{
      // Read again when the question comes up, so that a switch holding a value of its own
      // springs back on.
      [u] {
        // The value read here is dropped; only the dependency on ask is wanted. The answer itself
        // comes from gwShownOn.
        takeover::gatewayOf(*u).ask.Get();
        return takeover::gwShownOn(*u);
      },
      [u](bool on) { takeover::askGatewayUI(*u, on, [u](const std::string& m) { StateOf(*u).toast(m); }, nullptr); },
      [u] { return takeover::gatewayOf(*u).flipping.Get(); }});
  gw.key = "gateway";
  rows.push_back(gw);
  Row guide;
  guide.kind = Row::Block;
  // The captured u is all this builder needs; everything it makes hangs on box, which belongs to
  // the given parent and goes away with it.
  guide.control = [u](QWidget* parent, const Pal& p) -> QWidget* {
    // The guide in a box of its own: 10 above, 12 below, a hair2 rule under it.
    auto* box = new QWidget(parent);
    box->setObjectName("gateway-guide-box");
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 10, 0, 12);
    bl->setSpacing(0);
    bl->addWidget(takeover::GatewayGuide(*u, box, p, [u](const std::string& m) { StateOf(*u).toast(m); }));
    controls::TableRowRule(box, p);
    return box;
  };
  // Uses the same test as the switch's on state, so the guide appears and disappears together with
  // it.
  guide.show = [u] { return takeover::gwShownOn(*u); };
  rows.push_back(guide);
  return rows;
}

std::vector<Row> Inbound(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("流量从哪里进到 mihomo", "Where traffic enters mihomo")));
  // The lowest value is 1, so this port can't be turned off, unlike the two below, where 0 is
  // accepted and means off.
  rows.push_back(NumRow(
      ui, Tr("混合端口", "Mixed port"), Tr("HTTP 和 SOCKS5 共用一个端口，系统代理指向它", "One port for both HTTP and SOCKS5; the system proxy points at it"),
      "port", 1, 65535, [](const settings::Settings& s) { return s.MixedPort; }, [](settings::Settings& s, int v) { s.MixedPort = v; }));
  rows.push_back(NumRow(
      ui, Tr("HTTP 端口", "HTTP port"), Tr("只收 HTTP 代理的端口，0 不开", "A port for HTTP proxying only; 0 is off"), "http", 0, 65535,
      [](const settings::Settings& s) { return s.HTTPPort; }, [](settings::Settings& s, int v) { s.HTTPPort = v; }));
  rows.push_back(NumRow(
      ui, Tr("SOCKS 端口", "SOCKS port"), Tr("只收 SOCKS5 的端口，0 不开", "A port for SOCKS5 only; 0 is off"), "socks", 0, 65535,
      [](const settings::Settings& s) { return s.SocksPort; }, [](settings::Settings& s, int v) { s.SocksPort = v; }));
  rows.push_back(Heading(Tr("局域网", "LAN")));
  // The loop keeps the returned vector alive until it ends, so its rows can be moved out instead
  // of copied.
  for (Row& r : GatewayRows(ui)) rows.push_back(std::move(r));
  rows.push_back(LanRow(ui));
  for (auto& r : LanRows(ui)) rows.push_back(std::move(r));
  rows.push_back(Heading(Tr("系统代理", "System proxy")));
  rows.push_back(BypassRow(ui));
  return rows;
}

// Expands to two arguments, a getter and a setter, and so fills two neighbouring parameters of
// NumRow. INT_FIELD(TunMTU) reads and writes s.TunMTU. It works only where both are expected in
// this order.
#define INT_FIELD(F) [](const settings::Settings& s) { return s.F; }, [](settings::Settings& s, int v) { s.F = v; }

// The snapshot's IPv6 state: whether it can be used, on which interface, or why not.
struct IPv6Facts {
  // False until the snapshot says otherwise, so absent data counts as IPv6 not being usable.
  bool usable = false;
  std::string iface, reason;
};

// Walks down dev, env and ipv6, checking the type at each step, and keeps the defaults for
// whatever is missing or of another type. With env.ipv6 holding usable true and iface "en0", the
// result is usable on en0 with no reason; a usable given as text is ignored and stays false.
IPv6Facts IPv6Of(const Json& dev) {
  IPv6Facts f;
  if (!dev.is_object()) return f;
  auto env = dev.find("env");
  if (env == dev.end() || !env->is_object()) return f;
  auto v6 = env->find("ipv6");
  if (v6 == env->end() || !v6->is_object()) return f;
  if (auto it = v6->find("usable"); it != v6->end() && it->is_boolean()) f.usable = it->get<bool>();
  if (auto it = v6->find("iface"); it != v6->end() && it->is_string()) f.iface = it->get<std::string>();
  if (auto it = v6->find("reason"); it != v6->end() && it->is_string()) f.reason = it->get<std::string>();
  return f;
}

// A text field of the core's options: the trimmed text is stored as it is.
Row CoreText(UI& ui, std::string title, std::string desc, const char* key, std::string settings::Settings::*field,
             TextOpts opts) {
  // The pointer to the member is captured by value, so one pair of functions serves any text field
  // of the settings.
  return TextRow(
      ui, std::move(title), std::move(desc), key, [field](const settings::Settings& s) { return s.*field; },
      [field](settings::Settings& s, const std::string& v) {
        // "  en0 " is stored as "en0", and a text of spaces alone as an empty one. Every input
        // gets the same empty result, so nothing but trimming happens to the text here.
        s.*field = TrimmedCopy(v);
        return std::string();
      },
      std::move(opts));
}

std::vector<Row> Core(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("mihomo 自己的行为", "How mihomo itself behaves")));
  UI* u = &ui;
  {
    std::vector<Choice> levels;
    // The core's own words serve as both the stored value and the label, so they aren't
    // translated.
    for (const char* lv : {"debug", "info", "warning", "error", "silent"}) levels.push_back({lv, lv});
    rows.push_back(SelectRow(ui, Tr("日志级别", "Log level"),
                             Tr("「活动 · 日志」里内核日志的详细程度", "How detailed the core's log under Activity · Log is"),
                             "log", &settings::Settings::LogLevel, levels, "debug"));
  }
  Row v6 = SegmentRow(ui, "IPv6", "", "ipv6", &settings::Settings::IPv6,
                      {{"off", Tr("关闭", "Off")}, {"auto", Tr("自动", "Auto")}, {"on", Tr("开启", "On")}}, "off");
  // Both the snapshot and the chosen mode are read inside the function, so the note under the row
  // follows a change of either. It has to be set before the row is copied into the list.
  v6.live = [u] {
    IPv6Facts f = IPv6Of(u->snap.Get()->Dev);
    return IPv6Note(u->shownSettings().IPv6, f.usable, f.iface, f.reason);
  };
  rows.push_back(v6);
  rows.push_back(SwitchRow(ui, Tr("统一延迟", "Unified delay"),
                           Tr("测速时扣掉握手，不同协议的延迟可以直接比较", "Leave out the handshake when testing, so delays of different protocols compare"),
                           "unified", &settings::Settings::UnifiedDelay));
  rows.push_back(SwitchRow(ui, Tr("TCP 并发", "TCP concurrent"),
                           Tr("一个域名有多个 IP 时同时连，用最先连上的", "When a domain has several IPs, dial them all and use the first to connect"),
                           "tcpc", &settings::Settings::TCPConcurrent));
  rows.push_back(SegmentRow(ui, Tr("进程匹配", "Process matching"),
                            Tr("找出连接来自哪个 App；strict 只在规则用到时找", "Find the app behind a connection; strict only when a rule needs it"),
                            "findproc", &settings::Settings::FindProcess,
                            {{"always", "always"}, {"strict", "strict"}, {"off", "off"}}, "always"));
  {
    // The same list the settings are checked against, so nothing offered is refused.
    std::vector<Choice> fps = {{"", Tr("不模仿", "None")}};
    for (const char* fp : {"chrome", "firefox", "safari", "ios", "android", "edge", "random"}) fps.push_back({fp, fp});
    rows.push_back(SelectRow(ui, Tr("TLS 指纹", "TLS fingerprint"),
                             Tr("所有节点的 TLS 握手模仿的浏览器", "The browser every node's TLS handshake imitates"), "fp",
                             &settings::Settings::Fingerprint, fps, ""));
  }
  rows.push_back(CoreText(ui, Tr("出站网卡", "Outbound interface"),
                          Tr("流量从哪块网卡出去，如 en0；留空自动", "The interface traffic leaves by, as en0; empty picks it"),
                          "iface", &settings::Settings::Interface, {120, Tr("自动", "Automatic"), false, false}));
  const std::string secs = Tr("秒", "s");
  rows.push_back(Heading(Tr("连接保活", "Keep-alive")));
  rows.push_back(NumRow(ui, Tr("保活间隔", "Keep-alive interval"), Tr("TCP keep-alive 探测的间隔", "How often TCP keep-alive probes"),
                        "keepalive", 1, 3600, INT_FIELD(KeepAliveInterval), secs));
  rows.push_back(SwitchRow(ui, Tr("关闭保活", "Disable keep-alive"),
                           Tr("省电，但空闲连接可能被中间设备断开", "Saves power, but idle connections may be dropped on the way"),
                           "nokeepalive", &settings::Settings::DisableKeepAlive));
  rows.push_back(Heading(Tr("测速", "Testing")));
  rows.push_back(CoreText(ui, Tr("测速地址", "Test URL"),
                          Tr("Provider 健康检查用的地址；「其他流量」没改过测速站点时，也是它的主目标。其他路由在各自的节点列表里设置",
                             "Used for provider health checks, and as Other's main target unless you changed its test sites. "
                             "Other routes set theirs in their node list"),
                          "testurl", &settings::Settings::TestURL, {0, "", false, true}));
  rows.push_back(CoreText(ui, Tr("下载测速文件", "Download test file"),
                          Tr("「测下载」经节点下载的文件，要够大，能下几秒；可以换成你常用的下载源。留空用默认的",
                             "The file Downloads fetches through each node. It should be big enough to take a few seconds; "
                             "your usual download source works too. Empty uses the default"),
                          "downloadurl", &settings::Settings::DownloadURL, {0, "", false, true}));
  rows.push_back(CoreText(ui, Tr("订阅 User-Agent", "Subscription User-Agent"),
                          Tr("下载订阅时发送的客户端标识；有的服务商会按它放行",
                             "The client identity sent when downloading subscriptions; some services use it to allow access"),
                          "subua", &settings::Settings::SubscriptionUserAgent, {0, "clash.meta/v1.19.34", false, true}));
  struct Interval {
    const char* key;
    const char* zh;
    const char* en;
    const char* descZh;
    const char* descEn;
    int min, max;
    bool seconds;
    int settings::Settings::*field;
  };
  // The table is initialised once per run, so it holds the texts in both languages and leaves the
  // choice to Tr in the loop. Calling Tr here would fix the texts to the language in use when the
  // section was first built.
  static const Interval intervals[] = {
      {"urltest", "自动测速间隔", "Test interval", "「自动」多久测一次所有节点", "How often Auto tests every node", 10, 86400, true,
       &settings::Settings::URLTestInterval},
      {"tolerance", "切换容差", "Tolerance", "别的节点快过这么多，「自动」才换过去",
       "How much faster another node must be before Auto switches", 0, 5000, false, &settings::Settings::URLTestTolerance},
      {"health", "健康检查间隔", "Health check interval", "Provider 多久检查一次节点是否可用",
       "How often providers check that their nodes work", 10, 86400, true, &settings::Settings::HealthInterval},
  };
  for (const Interval& iv : intervals) {
    // A local copy, so that the two functions capture the member pointer itself. For the tolerance
    // row they read and write URLTestTolerance, with 0 to 5000 allowed and "ms" as the unit,
    // because its seconds flag is false.
    int settings::Settings::*field = iv.field;
    rows.push_back(NumRow(
        ui, Tr(iv.zh, iv.en), Tr(iv.descZh, iv.descEn), iv.key, iv.min, iv.max,
        [field](const settings::Settings& s) { return s.*field; }, [field](settings::Settings& s, int v) { s.*field = v; },
        iv.seconds ? secs : std::string("ms")));
  }
  return rows;
}

// A list of the core's options under its row's texts.
Row CoreList(UI& ui, std::string title, std::string desc, const char* key, core::StringList settings::Settings::*field) {
  // core::Items turns the stored list into plain strings for editing, and the edited vector is
  // moved back whole, replacing the old list.
  return ListRow(
      ui, std::move(title), std::move(desc), key, [field](const settings::Settings& s) { return core::Items(s.*field); },
      [field](settings::Settings& s, std::vector<std::string> v) { s.*field = std::move(v); });
}

std::vector<Row> Sniffer(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("从流量里读出域名，让只有 IP 的连接也能按域名分流",
                         "Read domains from the traffic, so connections with only an IP route by domain too")));
  rows.push_back(SwitchRow(ui, Tr("域名嗅探", "Sniffing"), Tr("读 HTTP 的 Host、TLS 和 QUIC 的 SNI", "Read HTTP's Host, and TLS's and QUIC's SNI"),
                           "sniff", &settings::Settings::Sniff));
  rows.push_back(SwitchRow(ui, Tr("覆盖目标地址", "Override destination"),
                           Tr("用嗅到的域名替换连接的目标，而不只用来匹配规则", "Connect to the sniffed domain, not only match rules with it"),
                           "override", &settings::Settings::SniffOverride));
  rows.push_back(SwitchRow(ui, Tr("强制 DNS 映射", "Force DNS mapping"), Tr("经 DNS 映射来的连接也嗅探", "Sniff connections mapped by DNS too"),
                           "forcedns", &settings::Settings::SniffForceDNSMapping));
  rows.push_back(SwitchRow(ui, Tr("嗅探纯 IP", "Sniff pure IPs"), Tr("直接连 IP 的连接也嗅探", "Sniff connections made straight to an IP"),
                           "pureip", &settings::Settings::SniffParsePureIP));
  rows.push_back(Heading(Tr("端口", "Ports")));
  struct Ports {
    const char* key;
    const char* name;
    core::StringList settings::Settings::*field;
  };
  static const Ports ports[] = {{"shttp", "HTTP", &settings::Settings::SniffHTTP},
                                {"stls", "TLS", &settings::Settings::SniffTLS},
                                {"squic", "QUIC", &settings::Settings::SniffQUIC}};
  // The protocol's name is joined between two translated pieces, which bring their own spaces: for
  // TLS the English reads "Sniff TLS on these ports, as 443 or 8080-8880". The Chinese end starts
  // with a comma and needs no space.
  for (const Ports& pt : ports)
    rows.push_back(CoreList(ui, pt.name,
                            Tr("在这些端口上嗅探 ", "Sniff ") + pt.name + Tr("，如 443 或 8080-8880", " on these ports, as 443 or 8080-8880"),
                            pt.key, pt.field));
  rows.push_back(CoreList(ui, Tr("跳过", "Skip"), Tr("这些域名不嗅探，如 ", "Domains never sniffed, as ") + "+.push.apple.com", "sskip",
                          &settings::Settings::SniffSkip));
  return rows;
}

// The note under TUN names the page that holds Takeover: "Control" in the narrow layout.
std::string TunNote(UI& ui) {
  return homeTab(ui, "在「主控」页的接管里选用", "Picked under Takeover on the Control page", "在「代理」页的接管里选用",
                 "Picked under Takeover on the Proxy page");
}

std::vector<Row> Tun(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  // Given as a function and not as finished text, so that the page's name can be worked out again
  // when the layout changes.
  rows.push_back(Note([u] { return TunNote(*u); }));
  if (!phoneFlags().mobile) {
    rows.push_back(ToggleRow(
        ui, Tr("同时开系统代理", "System proxy too"),
        Tr("TUN 之外也设系统代理；「代理」页只选其一", "Set the system proxy beside TUN; the Proxy page picks one or the other"),
        "both",
        [u] {
          const settings::Settings& s = u->shownSettings();
          // On only when both are set: with TUN alone, or the system proxy alone, the switch shows
          // off.
          return s.SystemProxy && s.Tun;
        },
        [u](bool on) {
          if (!u->app || !u->app->setBoth) return;
          // The function is copied out, so that the action started below doesn't have to reach
          // through u->app later.
          std::function<Status(bool)> both = u->app->setBoth;
          u->doAction([both, on] { return both(on); });
        },
        [u] { return u->pending("entry:sys") || u->pending("entry:tun"); }));
  }
  // The stack's segments read the stored values themselves.
  std::vector<controls::Choice> stacks;
  for (const char* v : {"mixed", "system", "gvisor", "mips"}) stacks.push_back({v, v});
  rows.push_back(SegmentRow(ui, Tr("协议栈", "Stack"),
                            Tr("mixed：TCP 用 system，UDP 用 gVisor；mips：内核自己的协议栈",
                               "mixed: system for TCP, gVisor for UDP; mips: the core's own stack"),
                            "stack", &settings::Settings::TunStack,
                            stacks, "mixed"));
  rows.push_back(SwitchRow(ui, Tr("严格路由", "Strict route"),
                           Tr("不让流量绕过 TUN；可能影响访问局域网", "Keep traffic from going around TUN; may affect reaching the LAN"),
                           "strict", &settings::Settings::StrictRoute));
  rows.push_back(SwitchRow(ui, Tr("自动选择网卡", "Detect interface"),
                           Tr("出站跟着系统的默认网卡走", "Send traffic out by the system's default interface"), "autoif",
                           &settings::Settings::AutoDetectInterface));
  rows.push_back(SwitchRow(ui, Tr("端点独立 NAT", "Endpoint-independent NAT"),
                           Tr("改善游戏和语音通话的 UDP；略增开销", "Better UDP for games and calls, at a little cost"), "einat",
                           &settings::Settings::EndpointIndependentNAT));
  // Left out on a phone along with the combined switch above. The check is made while the rows are
  // built, not each time they are shown.
  if (!phoneFlags().mobile)
    rows.push_back(CoreText(ui, Tr("网卡名", "Device"),
                            Tr("TUN 网卡的名字，如 utun1024；留空由系统分配", "The TUN device's name, as utun1024; empty lets the system pick"),
                            "device", &settings::Settings::TunDevice, {120, Tr("自动", "Automatic"), false, false}));
  rows.push_back(NumRow(ui, "MTU", Tr("一个包最大多少字节", "The largest packet, in bytes"), "mtu", 576, 65535, INT_FIELD(TunMTU)));
  rows.push_back(CoreList(ui, Tr("DNS 劫持", "DNS hijack"),
                          Tr("发到这些地址的 DNS 查询交给 mihomo，如 any:53", "DNS queries to these addresses go to mihomo, as any:53"),
                          "hijack", &settings::Settings::DNSHijack));
  return rows;
}

#undef INT_FIELD

}  // namespace

namespace {

// The phone section (the TV's first): its body is lent by the receiving side, which also puts
// the section into the table; nothing without it.
std::vector<Row> PhoneRows(UI& ui) {
  // The builder is looked up by name each time the rows are asked for. The copy captured below
  // lets the block be built after this function has returned.
  UI::PageBuilder build = UI::partBuilder("tv:phoneSection");
  if (!build) return {};
  UI* u = &ui;
  Row r;
  r.kind = Row::Block;
  // The builder takes the palette before the parent, the reverse of a row's control, so this
  // function also puts the arguments in order.
  r.control = [u, build](QWidget* parent, const Pal& p) { return build(*u, p, parent); };
  return {r};
}

}  // namespace

// Has to agree with SectionRows: an id accepted here but not handled there would give a section
// without rows. The phone and tailnet sections depend on what is present in the running program,
// so they are asked about first; the others are fixed.
bool SectionBuilt(const std::string& id) {
  if (id == "phone") return bool(UI::partBuilder("tv:phoneSection"));
  if (id == "tailnet") return devnet::TailnetBuilt();
  return id == "general" || id == "look" || id == "inbound" || id == "core" || id == "sniffer" || id == "tun" ||
         id == "about" || id == "dns" || id == "geo" || id == "controller" || id == "mcp" || id == "backup" || id == "devnet" ||
         id == "nearby";
}

// Builds new rows on every call, so texts and checks made during the build reflect the language,
// skin and layout of that moment. An unknown id gives an empty list.
std::vector<Row> SectionRows(UI& ui, const std::string& id) {
  if (id == "general") return General(ui);
  if (id == "look") return Look(ui);
  if (id == "inbound") return Inbound(ui);
  if (id == "core") return Core(ui);
  if (id == "sniffer") return Sniffer(ui);
  if (id == "tun") return Tun(ui);
  if (id == "about") return AboutSection(ui);
  if (id == "dns") return DnsRows(ui);
  if (id == "geo") return GeoRows(ui);
  if (id == "controller") return ControllerRows(ui);
  if (id == "mcp") return McpRows(ui);
  if (id == "backup") return BackupRows(ui);
  if (id == "devnet") return DevnetRows(ui);
  if (id == "nearby") return NearbyRows(ui);
  if (id == "phone") return PhoneRows(ui);
  // Repeats the condition of SectionBuilt, so that without tailnet support the id falls through to
  // the empty list like an unknown one.
  if (id == "tailnet" && devnet::TailnetBuilt()) return TailnetRows(ui);
  return {};
}

}  // namespace zorel::ui::setwin
