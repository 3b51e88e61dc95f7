/*
 * Parses typed whole numbers, edits the list of LAN logins, and builds the settings rows for LAN
 * access and the proxy bypass list. A login is one string split at its first colon, and the
 * functions here that take an entry apart rely on that split. Adding or removing a login computes
 * a new list from the settings shown at that moment and hands it to SetOpt; the Watch in
 * AuthEditor then redraws the lines if the shown list differs from the one drawn last.
 */
#include "ui/desktop/settings/inbound.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <charconv>

#include <QString>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using theme::Pal;

// What is left after trimming must be used up to its last character. " +42 " gives 42 and "-7"
// gives -7, while "12a", "4 2", a lone "+" and a number past 64 bits give nullopt.
std::optional<int64_t> ParseWhole(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  std::string_view t = text.substr(a, b - a);
  // from_chars takes a minus sign but no plus, so a leading plus is cut off here. Without the
  // check below, "+-5" would then be read as -5.
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t[0] == '-') return std::nullopt;  // one sign at most
  }
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The English suffix carries its own leading space and the Chinese one needs none: "Port" gives
// "Port must be a whole number".
std::string WholeToast(const std::string& title) { return title + std::string(i18n::T("要是整数", " must be a whole number")); }

LanLogin LanLoginOf(const settings::Settings& s) {
  for (const auto& a : core::Items(s.Authentication)) {
    size_t c = a.find(':');
    // An entry with no colon, or with nothing before or after it, is passed over for the next one.
    // "bob:a:b" gives the user "bob" and the password "a:b".
    if (c == std::string::npos || c == 0 || c + 1 >= a.size()) continue;
    return {a.substr(0, c), a.substr(c + 1), true};
  }
  return {};
}

namespace {

// The same dots whatever the password, so the mask does not give away its length.
const char* kMask = "••••";

// UTF-8 text has bytes of 0x80 and up. Where char is signed they would be negative and count as
// below 0x20, so they are read as unsigned char; otherwise a name such as "José" would be refused.
bool hasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Without a colon, find gives npos and the whole entry counts as the user name.
std::string userOf(const std::string& entry) { return entry.substr(0, entry.find(':')); }

}  // namespace

std::vector<std::string> AuthShown(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(userOf(e) + ":" + kMask);
  return out;
}

Result<std::vector<std::string>> AuthWith(const std::vector<std::string>& entries, const std::string& user,
                                          const std::string& password) {
  std::string u = QString::fromStdString(user).trimmed().toStdString();
  // Refused as the settings check refuses a malformed entry, the entry named with dots in
  // place of its password. A colon in the user name would make the stored entry another login
  // (it splits at its first colon), so that is refused too.
  if (u.empty() || u.find(':') != std::string::npos || hasControl(u) || password.empty() || hasControl(password)) {
    std::string shown = hasControl(u) ? std::string(kMask) : u + ":" + (password.empty() ? "" : kMask);
    return Fail(Error(Sprintf(i18n::T("认证要写成 用户名:密码: %s", "Authentication must be user:password: %s"), shown)));
  }
  // The new login takes the place of the user's first entry, and later entries of that user are
  // dropped. Setting "a" to "9" in {"a:1", "b:2", "a:3"} gives {"a:9", "b:2"}; a new user goes to
  // the end.
  std::vector<std::string> out;
  bool replaced = false;
  for (const auto& e : entries) {
    if (userOf(e) == u) {
      if (!replaced) out.push_back(u + ":" + password);
      replaced = true;
      continue;
    }
    out.push_back(e);
  }
  if (!replaced) out.push_back(u + ":" + password);
  return out;
}

namespace {

// The logins: each as the user and a masked password with its remove button, then a user
// field, a masked password field, Add and Cancel. The password field starts empty, is never
// filled from the settings, and is cleared after Add and Cancel.
QWidget* AuthEditor(UI& ui, QWidget* parent, const Pal& p, const std::string& name) {
  UI* u = &ui;
  auto* box = new controls::Box(parent);
  box->setObjectName("list-auth");
  box->look.fill = controls::Fixed(p.card);
  box->look.border = controls::Fixed(p.hair);
  box->look.radius = p.r(7);
  auto* col = box->column(0, {1, 3, 1, 1});
  auto* items = new QWidget(box);
  auto* il = new QVBoxLayout(items);
  il->setContentsMargins(0, 0, 0, 0);
  il->setSpacing(0);
  col->addWidget(items);
  // The list drawn last, shared so that it lasts from one run of the Watch to the next. It starts
  // with no value, not an empty list, so the first run is never taken for a repeat.
  auto last = std::make_shared<std::optional<std::vector<std::string>>>();
  // On the TV (the edit panel) the lines are as high as the pills that remove them, and the
  // lines of a later change keep that form.
  bool tv = tvRowScope();
  kit::Watch(items, [u, items, il, p, last, tv] {
    std::vector<std::string> list = core::Items(u->shownSettings().Authentication);
    if (*last && **last == list) return;
    *last = list;
    // What building the lines reads is left untracked, so that only the settings read above makes
    // this run again.
    kit::Untracked([&] {
      TvRowScope scope(tv);
      kit::ClearLayout(il);
      std::vector<std::string> shown = AuthShown(list);
      for (size_t i = 0; i < list.size(); ++i) {
        std::string user = userOf(list[i]);
        auto* line = new QWidget(items);
        line->setObjectName(controls::QS("login:" + user));
        auto* ll = new QHBoxLayout(line);
        ll->setContentsMargins(9, 0, 3, 0);
        ll->setSpacing(4);
        auto* t = controls::MakeText(line, p, shown[i], {tvSized(12, tvOptScale.control), 400}, controls::Fixed(p.ink2));
        t->setAccessible(user);
        t->setMinimumWidth(0);
        ll->addWidget(t, 1);
        auto remove = [u, user] {
          // Posted, not run inside the click: the change makes the Watch above clear the lines,
          // and the clicked button is on one of them.
          kit::Post([u, user] {
            std::vector<std::string> next;
            // Read again when the removal runs, so a login added since the line was drawn is kept.
            // Comparing users drops duplicates of this user as well.
            settings::Settings now = u->shownSettings();
            for (const auto& e : core::Items(now.Authentication))
              if (userOf(e) != user) next.push_back(e);
            SetOpt(*u, "auth", [next](settings::Settings& s) { s.Authentication = next; });
          });
        };
        ll->addWidget(RemoveItemButton(*u, line, p, "remove-auth:" + user, user, remove), 0, Qt::AlignVCenter);
        line->setFixedHeight(tv ? 56 : 26);
        il->addWidget(line);
        line->show();
      }
    });
  });
  auto* row = new QWidget(box);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 2, 0);
  rl->setSpacing(4);
  auto* user = new controls::Field(row, p, 30);
  user->bare = true;
  user->setObjectName("auth-user");
  user->setAccessibleName(controls::QS(name + " · " + Tr("用户名", "User name")));
  user->setPlaceholderText(controls::QS(Tr("用户名", "User name")));
  user->setMinimumWidth(0);
  rl->addWidget(user, 1);
  auto* pass = new controls::Field(row, p, 30);
  pass->bare = true;
  pass->setObjectName("auth-password");
  pass->setEchoMode(QLineEdit::Password);
  pass->setAccessibleName(controls::QS(name + " · " + Tr("密码", "Password")));
  pass->setPlaceholderText(controls::QS(Tr("密码", "Password")));
  pass->setMinimumWidth(0);
  rl->addWidget(pass, 1);
  col->addWidget(row);
  // The callbacks hold guarded pointers, which turn null once a field is destroyed, so a late call
  // has nothing to do instead of using a dead widget.
  QPointer<controls::Field> up(user), pp(pass);
  auto clear = [up, pp] {
    if (pp) pp->clear();
    if (up) up->clear();
  };
  auto commit = [u, up, pp, clear] {
    if (!up || !pp) return;
    // Two blank fields do nothing, without a toast; a user name alone goes on to AuthWith and gets
    // its refusal.
    if (up->text().trimmed().isEmpty() && pp->text().isEmpty()) return;
    auto next = AuthWith(core::Items(u->shownSettings().Authentication), up->text().toStdString(), pp->text().toStdString());
    if (!next) {
      StateOf(*u).toast(next.error().message());
      // A refusal empties the password but leaves the user name there to correct.
      pp->clear();
      return;
    }
    clear();
    auto list = *next;
    SetOpt(*u, "auth", [list](settings::Settings& s) { s.Authentication = list; });
  };
  // Add and Cancel: the settings window's small buttons, or the TV's pills.
  std::string addWord = Tr("添加", "Add"), cancelWord = Tr("取消", "Cancel");
  // A null result means the row is not in the TV's form; the branches below then make the small
  // button with the same object name and the same callback.
  QAbstractButton* add = tvRowButton(ui, row, p, "auth-add", addWord, nullptr, commit);
  QAbstractButton* cancel = tvRowButton(ui, row, p, "auth-cancel", cancelWord, nullptr, clear);
  if (add) {
    rl->setSpacing(10);
  } else {
    add = controls::Btn(row, p, addWord);
    add->setObjectName("auth-add");
    add->setAccessibleName(controls::QS(addWord));
    QObject::connect(add, &QAbstractButton::clicked, add, commit);
  }
  if (!cancel) {
    cancel = controls::Btn(row, p, cancelWord);
    cancel->setObjectName("auth-cancel");
    cancel->setAccessibleName(controls::QS(cancelWord));
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, clear);
  }
  rl->addWidget(add);
  rl->addWidget(cancel);
  QObject::connect(pass, &QLineEdit::returnPressed, pass, commit);
  QObject::connect(user, &QLineEdit::returnPressed, user, [pp] {
    if (pp) pp->setFocus();
  });
  return box;
}

}  // namespace

Row LanRow(UI& ui) {
  UI* u = &ui;
  Row r = SwitchRow(ui, Tr("允许局域网连接", "Allow LAN connections"), "", "lan", &settings::Settings::AllowLan);
  // The address is named only while the switch is on and the snapshot holds one; else the general
  // line stands.
  r.live = [u] {
    std::string addr = u->snap.Get()->Takeover.LanAddr;
    if (!u->shownSettings().AllowLan || addr.empty())
      return Tr("同一网络里的设备可以把 Zorel 当代理用", "Devices on the same network can use Zorel as their proxy");
    return Tr("其他设备连 ", "Other devices connect to ") + addr;
  };
  return r;
}

std::vector<Row> LanRows(UI& ui) {
  UI* u = &ui;
  // The condition of both rows below. They are marked as sub-options, so a search still lists them
  // while LAN access is off.
  auto lanOn = [u] { return u->shownSettings().AllowLan; };
  std::vector<Row> rows;
  Row ips = ListRow(
      ui, Tr("允许的地址", "Allowed addresses"),
      Tr("只有这些网段的设备能连，如 192.168.0.0/16", "Only devices in these networks may connect, as 192.168.0.0/16"), "lanips",
      [](const settings::Settings& s) { return core::Items(s.LanAllowedIPs); },
      [](settings::Settings& s, std::vector<std::string> v) { s.LanAllowedIPs = std::move(v); });
  ips.sub = true;
  ips.show = lanOn;
  rows.push_back(ips);
  std::string title = Tr("认证", "Authentication");
  // Tr puts the local word for computer in place of "Mac", so this reads "this computer never
  // does" (and 电脑, パソコン); the pair stays as written, for the catalogs keyed by it.
  Row auth = Opt(title, Tr("用户名:密码；局域网设备要先登录，本机不用", "user:password; LAN devices sign in first, this Mac never does"),
                 [u, title](QWidget* parent, const Pal& p) -> QWidget* { return AuthEditor(*u, parent, p, title); });
  auth.wide = true;
  auth.sub = true;
  auth.show = lanOn;
  auth.key = "auth";
  // As a pill: the user names (never a password); the panel holds the editor.
  auto edit = std::make_shared<Row::Edit>();
  edit->value = [u] {
    std::string out;
    settings::Settings s = u->shownSettings();
    for (const std::string& e : core::Items(s.Authentication)) out += (out.empty() ? "" : ", ") + userOf(e);
    return out;
  };
  // The panel uses the row's own factory, so both forms run the same AuthEditor.
  edit->field = auth.control;
  edit->list = true;
  auth.edit = edit;
  rows.push_back(auth);
  return rows;
}

Row BypassRow(UI& ui) {
  return ListRow(ui, Tr("不走代理", "Bypass"), Tr("系统代理跳过这些域名和网段", "Domains and networks the system proxy skips"),
                 "bypass", [](const settings::Settings& s) { return core::Items(s.Bypass); },
                 [](settings::Settings& s, std::vector<std::string> v) { s.Bypass = std::move(v); });
}

}  // namespace zorel::ui::setwin
