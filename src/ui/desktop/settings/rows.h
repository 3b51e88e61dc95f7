// The settings rows' controls, bound to one setting each: switches, segmented choices,
// selects, number, text and list fields, and action buttons. A control shows the settings as
// the window shows them (with a change still being saved) and writes through SetOpt.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "settings/settings.h"
#include "ui/base/kit/qt.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/window.h"

class QAbstractButton;

namespace zorel::ui {
struct Actions;
}

namespace zorel::ui::setwin {

std::string Tr(const char* zh, const char* en);

// The options whose values are secret ("secret", "tn-key"): shown masked, edited in a
// password field.
bool SecretKey(const std::string& key);

// A value owned by w, bound both ways to a setting: it follows get(), and a change made on
// it (and only one that differs from the setting) is written with set.
template <class T>
kit::Signal<T>* Mirror(QWidget* w, std::function<T()> get, std::function<void(const T&)> set) {
  auto* v = new kit::Signal<T>(kit::Untracked([&] { return get(); }));
  QObject::connect(w, &QObject::destroyed, [v] { delete v; });
  kit::Watch(w, [v, get] {
    T now = get();
    v->Set(now);
  });
  kit::Watch(w, [v, get, set] {
    T mine = v->Get();
    if (!(mine == kit::Untracked([&] { return get(); }))) set(mine);
  });
  return v;
}


Row Opt(std::string title, std::string desc, std::function<QWidget*(QWidget*, const theme::Pal&)> control);
Row Heading(std::string title);
Row Note(std::string text);
Row Note(std::function<std::string()> text);

using Get = std::function<bool(const settings::Settings&)>;
using Put = std::function<void(settings::Settings&, bool)>;

// A switch on a boolean setting.
Row SwitchRow(UI& ui, std::string title, std::string desc, const std::string& key, bool settings::Settings::*field);
// A switch with its own reading and writing, disabled while off() holds.
Row SwitchFn(UI& ui, std::string title, std::string desc, const std::string& key, Get get, Put put,
             std::function<bool()> off = nullptr);
// A switch whose change calls a function instead of saving a setting; it shows on() (tracked)
// and is disabled while off() holds.
Row ToggleRow(UI& ui, std::string title, std::string desc, const std::string& key, std::function<bool()> on,
              std::function<void(bool)> change, std::function<bool()> off = nullptr);
// A segmented choice on a text setting (a stored value not among the choices shows fallback).
Row SegmentRow(UI& ui, std::string title, std::string desc, const std::string& key,
               std::string settings::Settings::*field, std::vector<controls::Choice> choices, std::string fallback,
               std::function<void(const std::string&)> before = nullptr);
// A drop-down on a text setting (a stored value not among the choices shows fallback).
Row SelectRow(UI& ui, std::string title, std::string desc, const std::string& key,
              std::string settings::Settings::*field, std::vector<controls::Choice> choices, std::string fallback);
// A whole number, committed on Enter or when the field loses the focus.
Row NumRow(UI& ui, std::string title, std::string desc, const std::string& key, int min, int max,
           std::function<int(const settings::Settings&)> get, std::function<void(settings::Settings&, int)> put,
           std::string unit = "");

struct TextOpts {
  int width = 0;  // 0: grows with the row
  std::string placeholder;
  bool password = false;
  bool wide = false;  // the field under the texts
  std::string label;  // the field's name to screen readers (empty: the row's title)
  // Where the text is not a stored setting of its own but is handed to the controller (which
  // checks and keeps it): called in place of saving, with the trimmed text when it differs
  // from the one shown; set is not used then.
  std::function<void(const std::string&)> commit;
  std::function<std::string()> hint;  // the placeholder as it reads now, in place of placeholder (tracked)
  std::function<bool()> off;          // the field is disabled while it holds (tracked; null: never)
};
// A text, committed on Enter, when the field loses the focus and when the window closes; a
// trimmed text equal to the stored one writes nothing. set may refuse (its text is a toast).
Row TextRow(UI& ui, std::string title, std::string desc, const std::string& key,
            std::function<std::string(const settings::Settings&)> get,
            std::function<std::string(settings::Settings&, const std::string&)> set, TextOpts opts);
// A list of texts under the row's texts: items are added with Enter and removed with ×;
// the tidied list is stored when it differs from the stored one.
Row ListRow(UI& ui, std::string title, std::string desc, const std::string& key,
            std::function<std::vector<std::string>(const settings::Settings&)> get,
            std::function<void(settings::Settings&, std::vector<std::string>)> put);
// The "×" that removes one item of a list (named "Remove <item>" to screen readers): the TV's
// pill in the TV option scope, an icon button elsewhere.
QAbstractButton* RemoveItemButton(UI& ui, QWidget* line, const theme::Pal& p, const std::string& key,
                                  const std::string& item, std::function<void()> remove);
// A button that runs work in the background under the busy key; done (or the error) is a toast.
QWidget* ActionButton(UI& ui, QWidget* parent, const theme::Pal& p, const std::string& key, const std::string& label,
                      const std::string& done, std::function<Status(Actions&)> run);
Row ActionRow(UI& ui, std::string title, std::string desc, const std::string& key, std::string label, std::string done,
              std::function<Status(Actions&)> run);

// Commits every text edit not yet committed (the window closes).
void KeepEdits(UI& ui);
// Carries every text edit not yet committed over to the fields of the pane built next (its
// look or form changes): nothing is saved, and typing goes on where it was.
void CarryEdits(UI& ui);

}  // namespace zorel::ui::setwin
