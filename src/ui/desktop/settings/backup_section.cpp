// The Backup & restore section: export and import of the configuration file, undo of the
// last import, and the WebDAV account with its upload, restore and retention.
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>

#include <algorithm>
#include <climits>

#include "app/startup.h"
#include "backup/bundle.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/backup.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

namespace {

// Cuts blanks, tabs, CR and LF at both ends and leaves inner ones alone. For "  24\n" the first
// kept index is 2 and the last is 3, so substr(2, 2) gives "24".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // Text made of blanks alone ends here: npos is no valid start for substr, which would throw.
  // Past this line at least one character is kept, so the length below is 1 or more.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The part after the last '/', or the whole path when it has none. A path that ends in '/' gives
// an empty name.
std::string Base(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Both texts are trimmed and checked in turn, the interval first, so when both are wrong the error
// is the interval's. An empty text skips its check and leaves the default of the struct: 0
// minutes, or no count. Nothing is returned in part: either both numbers hold or the result is an
// error.
Result<WebdavNumbers> WebdavNumbersOf(const std::string& autoText, const std::string& keepText) {
  WebdavNumbers n;
  // Reads an optional '-' and then decimal digits, and writes *out just on success. A '+', a
  // decimal point or an inner blank makes it fail.
  auto whole = [](const std::string& t, int64_t* out) {
    // The limit of 12 characters, sign included, is what keeps v from overflowing: the largest
    // value read is 999999999999, far inside int64_t. A longer text fails even when it is all
    // zeros.
    if (t.empty() || t.size() > 12) return false;
    size_t i = t[0] == '-' ? 1 : 0;
    // A lone "-" has no digits; without this check the loop would be skipped and it would read as
    // 0.
    if (i == t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    *out = t[0] == '-' ? -v : v;
    return true;
  };
  std::string a = Trim(autoText), k = Trim(keepText);
  if (!a.empty()) {
    int64_t h = 0;
    // The order matters: h is compared once whole has succeeded, as a failure leaves it at 0,
    // which would pass the range. "-0" reads as 0 and is accepted, "-1" and "721" are refused.
    if (!whole(a, &h) || h < 0 || h > 720)
      return Fail(Error(Tr("自动备份间隔需为 0–720 小时", "The auto-backup interval must be 0–720 hours")));
    // Typed in hours, held in minutes: 24 becomes 1440, and the largest interval, 720, becomes
    // 43200.
    n.autoMinutes = h * 60;
  }
  if (!k.empty()) {
    // Any whole number of 0 or more. The count is held as an int: one past its range keeps
    // every copy just as the number typed would, so it is held as the largest int.
    size_t i = k[0] == '-' ? 1 : 0;
    // The size check comes first because all_of over an empty range is true, so a lone "-" would
    // otherwise count as digits.
    bool digits = i < k.size() && std::all_of(k.begin() + static_cast<std::ptrdiff_t>(i), k.end(),
                                                [](char ch) { return ch >= '0' && ch <= '9'; });
    int64_t c = 0;
    // The cap is applied at each digit, so c is at most INT_MAX before it is multiplied and the
    // product fits int64_t however long the text is. For "3000000000" c is 300000000 after nine
    // digits; the tenth makes 3000000000, which is held as 2147483647. With digits false the loop
    // does not run.
    for (size_t j = i; digits && j < k.size(); ++j) c = std::min<int64_t>(c * 10 + (k[j] - '0'), INT_MAX);
    // A minus sign passes just in front of zero: "-0" gives 0, "-5" is refused.
    if (!digits || (i == 1 && c != 0))
      return Fail(Error(Tr("保留备份数量需为 0 或更大", "Backups to keep must be 0 or more")));
    // A typed 0 sets keep to 0, which is not the same as leaving it unset: the row's text gives 0
    // as keeping every copy and empty as the default number.
    n.keep = static_cast<int>(c);
  }
  return n;
}

// Whether the text says encrypted rests on the password alone, so callers must pass the one the
// export was run with. Both formats take a single %s, the file name without its folders.
std::string ExportedText(const std::string& path, const std::string& password) {
  return Sprintf(password.empty() ? i18n::T("已导出到 %s（未加密）", "Exported to %s (not encrypted)")
                                  : i18n::T("已导出到 %s（已加密）", "Exported to %s (encrypted)"),
                 Base(path));
}

// One kind of error gets its own words, because the person can mend it in this section; every
// other kind takes the common text. The message quotes the title of the password row in
// BackupRows, so the two must be changed together, in both languages.
std::string ImportErrText(const Error& e) {
  if (e.Is(backup::kKindNeedPassword))
    return Tr("这个文件设了密码，请先填上面的「配置文件密码」再导入",
              "This file has a password: fill in “Configuration file password” above, then import again");
  return backup::FailureText(e);
}

namespace {

using Fields = std::map<std::string, std::string>;

// A field of the section: it edits the window's buffer of its key and commits nothing itself.
QWidget* BufField(UI& ui, QWidget* parent, const Pal& p, const std::string& key, int width, const std::string& placeholder,
                  const std::string& label, bool masked) {
  // The callbacks below hold this plain pointer and not a share of the window, so the UI has to
  // outlive the field.
  UI* u = &ui;
  auto* f = new controls::Field(parent, p, 32);
  f->setObjectName(QS(key));
  f->setFixedWidth(width);
  f->setPlaceholderText(QS(placeholder));
  f->setAccessibleName(QS(label));
  if (masked) f->setEchoMode(QLineEdit::Password);
  QFont font = f->font();
  font.setFamilies({"SF Mono", "Menlo"});
  // Where neither face is installed the system's own fixed-pitch face stands in.
  font.setStyleHint(QFont::Monospace);
  f->setFont(font);
  State& st = StateOf(ui);
  // operator[] adds an empty entry for a key not seen yet, so a new field starts blank. The text
  // is set before the signal is connected, and it is the buffer's value already.
  f->setText(QS(st.fields[key]));
  // textEdited fires for the person's edits and not for setText, so the watch below can write into
  // the field without coming back here and raising the counter again.
  QObject::connect(f, &QLineEdit::textEdited, f, [u, key](const QString& t) {
    StateOf(*u).fields[key] = t.toStdString();
    // What shows the buffer elsewhere (the TV's pill) follows.
    StateOf(*u).fieldsVer.Update([](int& n) { ++n; });
  });
  // The buffer changed by the section itself (a fill, an emptied password) shows at once.
  kit::Watch(f, [u, f, key] {
    // The map is plain data that cannot tell anyone it changed; reading the counter is what ties
    // this watch to it. Code that writes to fields must therefore raise fieldsVer afterwards, or
    // the field goes on showing the old text.
    StateOf(*u).fieldsVer.Get();
    std::string v = StateOf(*u).fields[key];
    // After each keystroke the buffer equals the text already, and the comparison leaves the field
    // alone. An unconditional setText would throw the cursor to the end while someone types in the
    // middle.
    if (f->text().toStdString() != v) f->setText(QS(v));
  });
  return f;
}

// Gives a row two ways to one buffer entry: control builds the widget, and edit lets a form that
// draws its own read the value and open the field. Neither keeps a copy of the text, so they
// cannot drift apart.
Row FieldRow(UI& ui, std::string title, std::string desc, const std::string& key, int width, std::string placeholder,
             std::string label, bool masked) {
  UI* u = &ui;
  Row r = Opt(std::move(title), std::move(desc), [u, key, width, placeholder, label, masked](QWidget* parent, const Pal& p) {
    return BufField(*u, parent, p, key, width, placeholder, label, masked);
  });
  r.key = key;
  auto edit = std::make_shared<Row::Edit>();
  edit->value = [u, key] {
    // Read for the same reason as in BufField: whoever shows this value is told when the buffer
    // changes.
    StateOf(*u).fieldsVer.Get();
    return StateOf(*u).fields[key];
  };
  edit->field = r.control;
  // Carries the masking over to forms that draw the value themselves, so that they can tell a
  // password from plain text.
  edit->secret = masked;
  r.edit = edit;
  return r;
}

// One run per key: the fields are copied at the click, the work runs in the background and its
// text (the message, or the error) becomes the toast.
using Work = std::function<Result<std::string>(Actions&, const Fields&)>;

void RunBackup(UI* u, const std::string& key, const Work& work, const std::function<void(UI&)>& after) {
  // A second click while the same key is running is dropped, not queued. Untracked keeps this
  // one-time look at the pending state from tying the caller to it.
  if (!u->app || kit::Untracked([&] { return u->pending("backup:" + key); })) return;
  // A copy, since the person can go on typing while the work runs: the work sees the fields as
  // they stood at the click, and the live map stays with the window.
  Fields copy = StateOf(*u).fields;
  // The work holds its own share of the actions, so they live until it ends even if the window
  // lets go of its share.
  std::shared_ptr<Actions> a = u->app;
  u->call<Result<std::string>>(
      "backup:" + key, [a, work, copy](const Context&) { return work(*a, copy); },
      [u, after](Result<std::string> r) {
        // Runs on success alone and before the toast. The save row relies on this: after a failed
        // save the typed passwords are still in their fields.
        if (r && after) after(*u);
        // A failure takes its words in the language shown now.
        std::string text = r ? *r : backup::FailureText(r.error());
        // An empty text on success means that the action was not there to run, and nothing is
        // shown.
        if (!text.empty()) StateOf(*u).toast(text);
      });
}

QWidget* BackupButton(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label, Work work,
                      std::function<void(UI&)> after = nullptr) {
  UI* u = &ui;
  // The busy look asks for the very name RunBackup gives its call, "backup:" plus the key. If the
  // two differed, the button would stay idle during its own run.
  auto* b = BusyButton(parent, p, label, label + "…", 0, [u, key] { return u->pending("backup:" + key); }, 28);
  b->setObjectName(QS(key));
  QObject::connect(b, &QAbstractButton::clicked, b, [u, key, work, after] { RunBackup(u, key, work, after); });
  return b;
}

// The same work as a row's button for the forms that draw their own (the TV's pill).
std::shared_ptr<Row::Act> BackupAct(UI& ui, const std::string& key, std::string label, Work work,
                                    std::function<void(UI&)> after = nullptr) {
  UI* u = &ui;
  auto act = std::make_shared<Row::Act>();
  act->label = std::move(label);
  // Shares its pending name with the button of the same key, so a run started from either one
  // shows as busy in both, and RunBackup refuses a second from the other.
  act->busy = [u, key] { return u->pending("backup:" + key); };
  act->run = [u, key, work, after] { RunBackup(u, key, work, after); };
  return act;
}

Row ButtonRow(UI& ui, std::string title, std::string desc, const std::string& key, std::string label, Work work,
              std::function<void(UI&)> after = nullptr) {
  UI* u = &ui;
  // Everything is captured by value, because the control is built later, after the arguments of
  // this call are gone.
  Row r = Opt(std::move(title), std::move(desc), [u, key, label, work, after](QWidget* parent, const Pal& p) {
    return BackupButton(*u, parent, p, key, label, work, after);
  });
  r.key = key;
  r.act = BackupAct(ui, key, label, work, after);
  return r;
}

// The copied fields are const, so operator[] is not available; a key that was never shown or typed
// reads the same as an empty field.
std::string FieldText(const Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() ? std::string() : it->second;
}

}  // namespace

std::string ExportName(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills the struct passed in, where localtime would use one shared by the whole
  // process. The day is the local one, so near midnight it can differ from the UTC day.
  localtime_r(&t, &local);
  char day[16];
  // A four-digit year, two dashes, month and day take 10 characters and the terminator, which fits
  // the 16 of the buffer.
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return std::string("zorel-") + day + ".zorel";
}

// Qt reads the pattern from the parentheses, so that part stays the same in every language and
// just the name before it is translated.
QString BundleFilter() { return QS(Tr("Zorel 配置", "Zorel configuration")) + " (*.zorel)"; }

namespace {

// The file the person picks, on the GUI loop (the window's own dialog, or the test's).
std::string Pick(UI& ui, bool save, QWidget* from) {
  State& st = StateOf(ui);
  // When set, this function replaces the dialog altogether. It gets just the direction, so it has
  // to answer with a full path, or with an empty one to cancel.
  if (st.pickFile) return st.pickFile(save);
  // The dialogs belong to the window the click came from.
  QWidget* parent = from ? from->window() : nullptr;
  QString filter = BundleFilter();
  QString path = save ? QFileDialog::getSaveFileName(parent, QS(Tr("导出配置", "Export configuration")),
                                                     QS(ExportName(std::chrono::system_clock::now())), filter)
                      : QFileDialog::getOpenFileName(parent, QS(Tr("导入配置", "Import configuration")), QString(), filter);
  // A dialog closed without a choice returns a null QString, which becomes an empty string here;
  // RunFile takes that as cancelled.
  return path.toStdString();
}

// Picks the file (from the window of the click) and then works in the background.
void RunFile(UI* u, QWidget* from, const std::string& key, bool save, const std::string& mode) {
  // Checked before the dialog opens, so a key that is still at work does not ask for a file it
  // could not use.
  if (!u->app || kit::Untracked([&] { return u->pending("backup:" + key); })) return;
  std::string path = Pick(*u, save, from);
  if (path.empty()) return;  // cancelled: nothing to say
  // Read after the dialog has closed and copied for the background work, which must not touch the
  // window's fields. The same entry serves to encrypt an export and to open an import.
  std::string password = StateOf(*u).fields["backup-pass"];
  std::shared_ptr<Actions> a = u->app;
  u->call<Result<std::string>>(
      "backup:" + key,
      [a, save, mode, path, password](const Context&) -> Result<std::string> {
        if (save) {
          if (!a->exportConfig) return std::string();
          if (Status st = a->exportConfig(path, password); !st) return Fail(st.error());
          // The same path and password that went to the export go into the text, so it matches the
          // file written.
          return ExportedText(path, password);
        }
        if (!a->importConfigMode) return std::string();
        if (Status st = a->importConfigMode(path, password, mode); !st) return Fail(st.error());
        // "compatible" alone takes the merge text; any other mode is reported as a full import. A
        // new mode needs its own branch here.
        return mode == "compatible"
                   ? Tr("已导入（兼容：只补了本机没有的 Provider）；本机的端口、局域网和接管设置没有变",
                        "Imported (merge: only the Providers this machine lacked were added); this machine's ports, LAN "
                        "and takeover settings are as they were")
                   : Tr("已导入；本机的端口、局域网和接管设置没有变",
                        "Imported; this machine's ports, LAN and takeover settings are as they were");
      },
      [u, save](Result<std::string> r) {
        // The failure's kind came back with it: its words are taken here, when it is shown.
        std::string text = r ? *r : save ? backup::FailureText(r.error()) : ImportErrText(r.error());
        if (!text.empty()) StateOf(*u).toast(text);
      });
}

// The file rows pick their file at the click and then work in the background.
Row FileRow(UI& ui, std::string title, std::string desc, const std::string& key, std::string label, bool save,
            std::string mode) {
  UI* u = &ui;
  Row r = Opt(std::move(title), std::move(desc), [u, key, label, save, mode](QWidget* parent, const Pal& p) -> QWidget* {
    auto* b = BusyButton(parent, p, label, label + "…", 0, [u, key] { return u->pending("backup:" + key); }, 28);
    b->setObjectName(QS(key));
    // The button goes along as the origin of the click, so that Pick can hang the dialog on the
    // button's window.
    QObject::connect(b, &QAbstractButton::clicked, b, [u, b, key, save, mode] { RunFile(u, b, key, save, mode); });
    return b;
  });
  r.key = key;
  auto act = std::make_shared<Row::Act>();
  act->label = label;
  act->busy = [u, key] { return u->pending("backup:" + key); };
  // There is no button on this path, so the active window stands in for it. It may be null when no
  // window of the program is active, and Pick then opens the dialog without a parent.
  act->run = [u, key, save, mode] { RunFile(u, QApplication::activeWindow(), key, save, mode); };
  r.act = act;
  return r;
}

// The WebDAV fields take the saved record once per opening of the window (never a password).
void FillWebdav(UI& ui) {
  State& st = StateOf(ui);
  // The flag is tested last and set below, so a call made before the actions exist does not use up
  // the one fill.
  if (!ui.app || !ui.app->webdavConfig || st.webdavFilled) return;
  // Set before the call and not in its result: if the rows are built again while the record is
  // still loading, a second load would come back later and write over what was typed since.
  st.webdavFilled = true;
  std::shared_ptr<Actions> a = ui.app;
  UI* u = &ui;
  u->call<app::WebdavConfig>(
      "", [a](const Context&) { return a->webdavConfig(); },
      [u](app::WebdavConfig c) {
        State& s = StateOf(*u);
        // Just the parts the record has are written, so an empty one leaves the field's text as it
        // is. The two password entries are left out on purpose: an empty field stands for keeping
        // what is saved.
        if (!c.URL.empty()) s.fields["webdav-url"] = c.URL;
        if (!c.User.empty()) s.fields["webdav-user"] = c.User;
        if (!c.Dir.empty()) s.fields["webdav-dir"] = c.Dir;
        // The reverse of the step in WebdavNumbersOf: 1440 minutes show as "24". An interval of 0
        // leaves the field alone, and empty means the same there.
        if (c.AutoMinutes > 0) s.fields["webdav-auto"] = std::to_string(c.AutoMinutes / 60);
        // Tests whether a count is set, not whether it is above zero: a saved 0 must show as "0",
        // since an empty field would turn it into the default on the next save.
        if (c.KeepBackups) s.fields["webdav-keep"] = std::to_string(*c.KeepBackups);
        // One step after all the writes, so each field is refreshed once, with the whole record in
        // place.
        s.fieldsVer.Update([](int& n) { ++n; });
      });
}

}  // namespace

// Builds the rows in the order they are shown. The titles and texts are taken in the language of
// this moment, so a change of language needs the rows built again.
std::vector<Row> BackupRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  rows.push_back(Note(Tr("把设置、Provider、规则和规则集备份到本地文件或你的 WebDAV 服务器，换机时恢复",
                         "Back up the settings, Providers, rules and rule sets to a local file or your own WebDAV server, and "
                         "restore them on another machine")));
  rows.push_back(Heading(Tr("本地文件", "Local file")));
  rows.push_back(FieldRow(ui, Tr("配置文件密码", "Configuration file password"),
                          Tr("可选。填了，导出的文件就用它加密，导入加密的文件时也填在这里；不填，导出的文件不加密，里面有订阅链接和节点信息",
                             "Optional. With one, an exported file is encrypted with it, and it opens an encrypted file on "
                             "import; without, an exported file is not encrypted and holds your subscription links and nodes"),
                          "backup-pass", 170, Tr("不加密", "No encryption"), Tr("配置文件密码", "Configuration file password"),
                          true));
  rows.push_back(FileRow(ui, Tr("导出配置", "Export configuration"),
                         app::phoneWording(
                             Tr("把设置、Provider、规则和规则集存成一个文件，换电脑或重装时用；端口、局域网、TUN 等本机设置不在里面",
                                "Saves the settings, Providers, rules and rule sets as one file, for another computer or a "
                                "reinstall; this machine's own settings (ports, LAN, TUN…) are left out")),
                         "config-export", Tr("导出…", "Export…"), true, ""));
  rows.push_back(FileRow(ui, Tr("导入配置（兼容）", "Import configuration (merge)"),
                         Tr("用文件里本机没有的 Provider；不覆盖、不删除本机已有的，设置和规则集都不动",
                            "Adds only the Providers this machine lacks; nothing here is replaced or deleted, and the "
                            "settings and rule sets stay"),
                         "config-import-merge", Tr("导入…", "Import…"), false, "compatible"));
  Row over = FileRow(ui, Tr("导入配置（覆盖）", "Import configuration (overwrite)"),
                     Tr("用文件里的配置替换现在的 Provider、规则和规则集；本机设置保持不变，导入后可以撤销",
                        "Replaces this machine's Providers, rules and rule sets with a file's; its own settings stay, and "
                        "the import can be undone"),
                     "config-import", Tr("导入…", "Import…"), false, "overwrite");
  // Kept before control is replaced, so the new one can still build the plain import button and
  // put the undo button to its left.
  auto importBtn = over.control;
  over.control = [u, importBtn](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    QWidget* undo = BackupButton(*u, holder, p, "config-undo", Tr("撤销上次导入", "Undo last import"),
                                 [](Actions& a, const Fields&) -> Result<std::string> {
                                   if (!a.undoImport) return std::string();
                                   if (Status st = a.undoImport(); !st) return Fail(st.error());
                                   return Tr("已撤销上次导入", "Undid the last import");
                                 });
    // The undo button stays in the layout and is just hidden, so it appears or goes as
    // CanUndoImport changes without the row being built again.
    kit::Watch(undo, [u, undo] { undo->setVisible(u->snap.Get()->CanUndoImport); });
    l->addWidget(undo);
    l->addWidget(importBtn(holder, p));
    return holder;
  };
  // The same undo for forms that draw their own buttons. It uses the key "config-undo" as well, so
  // the two count as one run; their work has to be kept alike.
  auto undo = BackupAct(ui, "config-undo", Tr("撤销上次导入", "Undo last import"),
                        [](Actions& a, const Fields&) -> Result<std::string> {
                          if (!a.undoImport) return std::string();
                          if (Status st = a.undoImport(); !st) return Fail(st.error());
                          return Tr("已撤销上次导入", "Undid the last import");
                        });
  undo->shown = [u] { return u->snap.Get()->CanUndoImport; };
  over.more.push_back(undo);
  rows.push_back(over);

  rows.push_back(Heading("WebDAV"));
  FillWebdav(ui);
  rows.push_back(FieldRow(ui, Tr("服务器地址", "WebDAV URL"),
                          Tr("如 https://dav.example.com/dav；有的服务商要求「应用密码」",
                             "e.g. https://dav.example.com/dav; some services want an app password"),
                          "webdav-url", 280, "https://…", Tr("WebDAV 地址", "WebDAV URL"), false));
  rows.push_back(FieldRow(ui, Tr("用户名", "User"), Tr("WebDAV 登录用户名，通常是邮箱", "WebDAV user, usually an email address"),
                          "webdav-user", 280, "user", Tr("用户名", "User"), false));
  rows.push_back(FieldRow(ui, Tr("密码", "Password"),
                          Tr("WebDAV 登录密码，有的服务商要求「应用密码」；留空则保留已保存的",
                             "WebDAV password, an app password where the service asks for one; empty keeps the saved one"),
                          "webdav-pass", 220, "••••", Tr("密码", "Password"), true));
  rows.push_back(FieldRow(ui, Tr("远端目录", "Remote folder"), Tr("WebDAV 上的子目录，留空用根目录", "Folder on the server; empty for the root"),
                          "webdav-dir", 280, "zorel", Tr("远端目录", "Remote folder"), false));
  rows.push_back(FieldRow(ui, Tr("备份文件密码", "Backup file password"),
                          Tr("可选。填了，上传的备份就用它加密；留空则保留已保存的",
                             "Optional. With one, the uploaded backup is encrypted; empty keeps the saved one"),
                          "webdav-bp", 220, Tr("不加密", "No encryption"), Tr("备份文件密码", "Backup file password"), true));
  rows.push_back(ButtonRow(ui, Tr("清除备份文件密码", "Clear backup file password"),
                           Tr("删掉已保存的备份文件密码；之后上传的备份不再加密",
                              "Remove the saved backup password; later uploads are not encrypted"),
                           "webdav-bp-clear", Tr("清除", "Clear"), [](Actions& a, const Fields&) -> Result<std::string> {
                             if (!a.webdavConfig || !a.saveWebDAV) return std::string();
                             // Starts from the saved record, so the other settings go back as they
                             // were read, and text typed but not saved plays no part. Saving with
                             // an empty password field keeps the old password, which is why
                             // removing it takes a row of its own.
                             app::WebdavConfig c = a.webdavConfig();
                             c.BackupPassword.clear();
                             auto r = a.saveWebDAV(c);
                             if (!r) return Fail(r.error());
                             return Tr("已清除备份文件密码", "Cleared the backup file password");
                           }));
  rows.push_back(FieldRow(ui, Tr("自动备份间隔", "Auto-backup interval"),
                          Tr("小时（0–720）；0 或留空表示只在手动点击时备份", "Hours (0–720); 0 or empty means only when you click"),
                          "webdav-auto", 280, "0", Tr("小时", "Hours"), false));
  rows.push_back(FieldRow(ui, Tr("保留备份数量", "Backups to keep"),
                          Tr("只留最近几份带时间的备份，更早的自动删除；留空是 20 份，0 是全部保留",
                             "Keep only the newest timestamped backups and delete older ones; empty keeps 20, 0 keeps them all"),
                          "webdav-keep", 280, "20", Tr("份数", "Copies"), false));
  rows.push_back(ButtonRow(
      ui, Tr("保存 WebDAV 设置", "Save WebDAV settings"), Tr("保存上面的服务器、账号和密码", "Save the server, user and password above"),
      "webdav-save", Tr("保存", "Save"),
      [](Actions& a, const Fields& f) -> Result<std::string> {
        // The numbers are checked before anything is read or saved, so a bad interval or count
        // leaves the saved record untouched.
        auto n = WebdavNumbersOf(FieldText(f, "webdav-auto"), FieldText(f, "webdav-keep"));
        if (!n) return Fail(n.error());
        if (!a.webdavConfig || !a.saveWebDAV) return std::string();
        app::WebdavConfig saved = a.webdavConfig();
        app::WebdavConfig c;
        // Blanks around the address, user and folder are dropped, as they easily come along with a
        // paste. The passwords below are taken exactly as typed, since a blank may belong to them.
        c.URL = Trim(FieldText(f, "webdav-url"));
        c.User = Trim(FieldText(f, "webdav-user"));
        c.Dir = Trim(FieldText(f, "webdav-dir"));
        c.Password = FieldText(f, "webdav-pass");
        std::string bp = FieldText(f, "webdav-bp");
        // An empty field falls back to the saved password here, while an empty login password is
        // handed on as it is and left to saveWebDAV.
        c.BackupPassword = bp.empty() ? saved.BackupPassword : bp;
        c.AutoMinutes = n->autoMinutes;
        c.KeepBackups = n->keep;
        auto r = a.saveWebDAV(c);
        if (!r) return Fail(r.error());
        std::string msg = Tr("已保存 WebDAV 设置", "Saved WebDAV settings");
        // A text returned by a successful save is added on a second line of the toast; without one
        // the message stands alone.
        return r->empty() ? msg : msg + "\n" + *r;
      },
      [](UI& ui) {
        // The passwords typed are saved: the fields let them go.
        State& s = StateOf(ui);
        s.fields["webdav-pass"].clear();
        s.fields["webdav-bp"].clear();
        s.fieldsVer.Update([](int& n) { ++n; });
      }));
  // Makes the work of the three remote rows. Just the pointer to mode is captured, so it must be a
  // string literal or something else that outlives the rows. The fields are ignored: what is typed
  // but not saved is not handed to these actions.
  auto remote = [](const char* mode) {
    return [mode](Actions& a, const Fields&) -> Result<std::string> {
      // Wrapped in a std::string to compare the characters; two const char* would compare
      // addresses.
      if (std::string(mode) == "backup") {
        if (!a.webdavBackup) return std::string();
        return a.webdavBackup(std::nullopt);
      }
      if (!a.webdavRestore) return std::string();
      // The mode is passed on unchanged, in the same words the file import uses, "compatible" and
      // "overwrite". The text or error that comes back is what RunBackup shows.
      return a.webdavRestore(mode);
    };
  };
  rows.push_back(ButtonRow(ui, Tr("备份到 WebDAV", "Back up to WebDAV"),
                           Tr("把当前配置上传到 WebDAV（latest.zorel + 一份带时间的副本）",
                              "Upload the configuration (latest.zorel and a timestamped copy)"),
                           "webdav-backup", Tr("备份", "Back up"), remote("backup")));
  rows.push_back(ButtonRow(ui, Tr("从 WebDAV 恢复（兼容）", "Restore from WebDAV (merge)"),
                           Tr("下载 latest.zorel，只补本机没有的 Provider；不覆盖、不删除本机已有的，设置和规则集都不动",
                              "Download latest.zorel and add only the Providers this machine lacks; nothing here is replaced "
                              "or deleted, and the settings and rule sets stay"),
                           "webdav-restore-merge", Tr("恢复", "Restore"), remote("compatible")));
  rows.push_back(ButtonRow(ui, Tr("从 WebDAV 恢复（覆盖）", "Restore from WebDAV (overwrite)"),
                           Tr("下载 latest.zorel，用备份替换本机的 Provider、规则集和设置；本机设置保留，导入后可撤销",
                              "Download latest.zorel and replace this machine's Providers, rule sets and settings with it; "
                              "this machine's own settings stay, and the import can be undone"),
                           "webdav-restore", Tr("恢复", "Restore"), remote("overwrite")));
  return rows;
}

}  // namespace zorel::ui::setwin
