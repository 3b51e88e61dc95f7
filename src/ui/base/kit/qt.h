// The reactive kit bound to Qt: posting onto the GUI loop, scopes that end with their widget,
// regions rebuilt on a key, keyed lists of rows and the layer stack of pages.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/kit/reactive.h"

class QBoxLayout;

namespace zorel::ui::kit {

// Makes Set() ask the GUI loop for one flush per turn. Called once the application exists.
void InstallFlush();
// Runs fn on the GUI loop; callable from any thread. The only way background results reach
// widgets. Without an application object fn is dropped.
void Post(std::function<void()> fn);

// The scope that ends when w is destroyed (made on first use).
Scope* ScopeOf(QObject* w);
// Runs build with w's scope as the owner of what it makes.
void Build(QObject* w, const std::function<void()>& build);
// Makes an effect owned by w's scope.
Effect* Watch(QObject* w, std::function<void()> fn);

// A region of parent rebuilt whenever key() gives a different value. The builder gets the
// region and returns the widget to show in it (or null); the old widget, its scope and
// everything it made end first. Returns the region.
QWidget* RebuildImpl(QWidget* parent, std::function<bool()> keyChanged, std::function<QWidget*(QWidget*)> build);

template <class K>
QWidget* Rebuild(QWidget* parent, std::function<K()> key, std::function<QWidget*(QWidget*)> build) {
  auto holder = std::make_shared<std::pair<bool, K>>(false, K{});
  return RebuildImpl(
      parent,
      [holder, key = std::move(key)]() {
        K k = key();
        if (holder->first && holder->second == k) return false;
        holder->first = true;
        holder->second = std::move(k);
        return true;
      },
      std::move(build));
}

// Keyed rows: a row is kept while its key stays and built when a new key comes; rows whose key
// went end. Rows are laid out in the order of the keys. Returns the list's widget, laid out as
// a column (or a row when horizontal).
QWidget* ListImpl(QWidget* parent, std::function<std::vector<std::string>()> keys,
                  std::function<QWidget*(const std::string&, size_t, QWidget*)> build, bool horizontal, int gap);

// Motion a caller asks of a keyed list (none unless asked): a row that comes after the list's
// first build is drawn enterDy px off its place (−4: from above) and settles there; with moves,
// kept rows whose place in the order changed glide from where they stood to their new place.
// Both run the kit's shared motion; nothing moves under the still flag or while the list is
// hidden. Rows that carry a graphics effect of their own are left still.
struct ListMotion {
  int enterDy = 0;
  bool moves = false;
};
void SetListMotion(QWidget* list, ListMotion m);
// How far a row of such a list is drawn off its laid-out place now ((0, 0) when at rest).
QPointF RowShift(const QWidget* row);

template <class Item>
QWidget* List(QWidget* parent, std::function<std::vector<Item>()> items, std::function<std::string(const Item&)> key,
              std::function<QWidget*(const Item&, QWidget*)> build, bool horizontal = false, int gap = 0) {
  auto last = std::make_shared<std::vector<Item>>();
  return ListImpl(
      parent,
      [items = std::move(items), key, last]() {
        *last = items();
        std::vector<std::string> ks;
        ks.reserve(last->size());
        for (const Item& it : *last) ks.push_back(key(it));
        return ks;
      },
      [build = std::move(build), last](const std::string&, size_t i, QWidget* p) { return build((*last)[i], p); },
      horizontal, gap);
}

// Layers: every child fills the whole widget; hidden children keep their state.
class Layers : public QWidget {
 public:
  explicit Layers(QWidget* parent = nullptr);
  // The layer keyed name, made by build the first time it is asked for.
  QWidget* layer(const std::string& name, const std::function<QWidget*(QWidget*)>& build);
  QWidget* find(const std::string& name) const;
  // Shows the named layer and hides the others (only layers made through layer()).
  void show(const std::string& name);
  void remove(const std::string& name);
  std::vector<std::string> names() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void fit();
  std::vector<std::pair<std::string, QWidget*>> layers_;
};

// Clears a layout and deletes its widgets.
void ClearLayout(QBoxLayout* l);

// A layer that lies beside a control in the control's parent, so that it may reach past the
// control's edges (a shadow, a skin's ornament): it follows the control's place, size, showing,
// stacking and parent, takes no input and ends with the control. A layer calls place() once
// made; place() sets its geometry, its showing and its stacking.
class Beside : public QWidget {
 public:
  explicit Beside(QWidget* control);

 protected:
  QWidget* control() const { return control_; }
  virtual void place() = 0;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QPointer<QWidget> control_;
};

}  // namespace zorel::ui::kit
