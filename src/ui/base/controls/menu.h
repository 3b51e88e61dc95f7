// The shared select-style button and the painted pop-up menu it opens: entries with a label
// and an optional line under it, separators and section heads between groups, check marks,
// unavailable and dangerous entries, trailing words and submenus, all reachable by keyboard.
#pragma once

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "ui/base/controls/widgets.h"

class QMenu;

namespace zorel::ui::controls {

// A Qt pop-up menu that only its owner holds: made on the heap as the owner's child, deleted
// once it hides, and gone with the owner when the owner goes first (rebuilt while the menu is
// open). Show it with popup(), never exec(): a loop of its own inside a click would run that
// rebuild under the click's frames, which then go on with a deleted owner. Connect its
// choices with the owner (or what they change) as context, so none runs after it is gone.
QMenu* OwnedMenu(QWidget* owner);

// A drop-down select button: the plain control frame, padding by height, the label and a
// trailing chevron pointing down (up while open() says so).
Button* SelectBtn(QWidget* parent, const Pal& p, TextFn label, std::function<bool()> open, float height);

struct MenuEntry {
  std::string key;    // the entry's object name
  std::string label;  // empty with separator
  std::string sub;    // the line under the label (none when empty)
  std::function<void()> action;
  bool separator = false;
  bool section = false;    // a head over the entries after it (its label), not an entry
  bool checkable = false;  // shows a check mark while checked
  bool radio = false;      // one choice of several: a dot while checked, a radio item to readers
  bool checked = false;
  bool disabled = false;   // shown, not chosen
  bool danger = false;     // the label in the danger colour
  std::string trailing;    // words at the end of the entry (a count, a key)
  std::vector<MenuEntry> children;  // a submenu
};

MenuEntry MenuItem(const std::string& key, const std::string& label, std::function<void()> action);
MenuEntry MenuCheck(const std::string& key, const std::string& label, bool checked, std::function<void()> action);
// One of a set of exclusive choices (the entries of one set are given together).
MenuEntry MenuRadio(const std::string& key, const std::string& label, bool checked, std::function<void()> action);
MenuEntry MenuSection(const std::string& label);
MenuEntry MenuSeparator();
MenuEntry Submenu(const std::string& key, const std::string& label, std::vector<MenuEntry> children);

// How a menu takes its width: exactly the width given, or as wide as its entries ask (labels
// on one line, trailing words beside them) up to that width, where long labels wrap.
enum class MenuWidth { Exactly, AtMost };

// The menu's painted panel with its entries; a click on an entry calls picked, then its action.
QWidget* MenuPanel(QWidget* parent, const Pal& p, const std::vector<MenuEntry>& entries, int width,
                   std::function<void()> picked, MenuWidth how = MenuWidth::Exactly);

// A pop-up holding a MenuPanel: closes on a click outside, Escape, or a choice (the action runs
// after the pop-up closed, and a choice in a submenu closes every menu of the chain). Up and
// Down move between the entries that can be chosen (wrapping), Home and End go to the first
// and the last, a letter to the next entry starting with it, Right or Enter opens a submenu
// and Left or Escape closes it. The keyboard goes back to the anchor when the menu closes.
class PopMenu : public QWidget {
 public:
  // A submenu takes its width the way its menu does.
  PopMenu(QWidget* anchor, const Pal& p, const std::vector<MenuEntry>& entries, int width = 300,
          MenuWidth how = MenuWidth::Exactly);
  // Shows below the anchor (above it when there is no room below), left edges aligned; a
  // submenu opens beside its entry.
  void open();
  std::function<void()> onClosed;
  // The entries that can take the keyboard, and the one that has it (-1: none).
  const std::vector<Button*>& entries() const { return rows_; }
  int focused() const;
  PopMenu* submenu() const { return sub_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void focusRow(int i);
  void step(int dir);
  void openSub(int i);
  void closeAll();

  QWidget* anchor_;
  Pal pal_;
  int width_;
  MenuWidth how_;
  std::vector<Button*> rows_;
  std::vector<MenuEntry> rowEntries_;
  PopMenu* parentMenu_ = nullptr;
  QPointer<PopMenu> sub_;
};

}  // namespace zorel::ui::controls
