// A field with suggestions: as the user types, the suggestions that match the text show in a
// list under the field; Up and Down move through them, Enter or a click takes one, Escape
// closes the list. The field keeps the keyboard throughout.
#pragma once

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

struct Suggestion {
  std::string value;   // what taking it puts in the field
  std::string label;   // what the list shows (the value when empty)
  std::string detail;  // a quieter word at the end
  bool operator==(const Suggestion&) const = default;
};

// The suggestions that match query, ignoring case: those whose label (or value) starts with it
// first, then those containing it, each group in the given order; at most limit of them. An
// empty query keeps them all (up to limit).
std::vector<Suggestion> FilterSuggestions(const std::vector<Suggestion>& all, const std::string& query,
                                          size_t limit = 200);

class ComboField : public Field {
 public:
  // suggest(text) gives the suggestions for the text (FilterSuggestions over a fixed list is
  // the usual one). text follows the field both ways.
  ComboField(QWidget* parent, const Pal& p, kit::Signal<std::string>* text,
             std::function<std::vector<Suggestion>(const std::string&)> suggest, float height = 32);
  ~ComboField() override;
  // Called when a suggestion is taken (after the field shows its value).
  std::function<void(const Suggestion&)> onPick;
  // When set, fills the i-th row (a pickable button with no layout yet) in place of the
  // plain label; rowHeight(i) then gives each row's height.
  std::function<void(Button* row, const Suggestion& s, size_t i)> fillRow;
  std::function<int(size_t i)> rowHeight;
  // The list is at least this wide.
  int minPopupWidth = 200;
  bool suggesting() const;
  const std::vector<Suggestion>& shown() const { return shown_; }
  int highlighted() const;
  VirtualList* list() const { return list_; }
  QWidget* popup() const { return popup_; }
  // Shows the suggestions for the current text.
  void suggest();
  void pick(int i);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void place();
  void hidePopup();

  Pal pal_;
  kit::Signal<std::string>* text_;
  std::function<std::vector<Suggestion>(const std::string&)> suggest_;
  std::vector<Suggestion> shown_;
  QPointer<QWidget> popup_;
  VirtualList* list_ = nullptr;
  bool setting_ = false;
};

}  // namespace zorel::ui::controls
