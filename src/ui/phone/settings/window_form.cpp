// The settings window while it is narrow: its list of sections, or one section under a bar
// with Back; Back from the list closes the window.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/window.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;
using setwin::StateOf;
using theme::Pal;

namespace {


// The bar moves its window when dragged: the settings window draws no frame of its own.
class DragBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Hands the drag to the window system. There is no window handle until the native window
    // exists, and then the press does nothing.
    if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }
};

// An empty id means the list of sections: the bar is the same, with an empty title.
QWidget* Bar(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  auto* bar = new DragBar(parent);
  bar->setObjectName("win-bar");
  bar->setFixedHeight(52);
  auto* l = new QHBoxLayout(bar);
  l->setContentsMargins(4, 0, 16, 0);
  l->setSpacing(4);
  auto* back = new Button(bar);
  back->setObjectName("back");
  back->setAccessibleName(QS(Tr("返回", "Back")));
  back->setFixedSize(44, 44);
  // A radius of 22 is half the side of 44, which makes the button round.
  back->rest.radius = p.r(22);
  back->press.fill = Fixed(p.hair2);
  back->press.radius = p.r(22);
  back->hasPress = true;
  back->follow();
  auto* bl = back->row(0);
  bl->addWidget(phoneChevron(back, true, Fixed(p.ink)), 0, Qt::AlignCenter);
  UI* u = &ui;
  QObject::connect(back, &QAbstractButton::clicked, back, [u] {
    // Put off until the click has been handled, because setting winSec rebuilds the body and with
    // it this very button. The state is looked up when the posted call runs.
    kit::Post([u] {
      setwin::State& st = StateOf(*u);
      // With "dns" open, the first Back empties winSec and shows the list; the next finds it empty
      // and closes the window.
      if (!st.winSec.Peek().empty()) {
        st.winSec.Set("");
        return;
      }
      if (QWidget* w = setwin::SettingsWindow(*u)) w->close();
    });
  });
  l->addWidget(back, 0, Qt::AlignVCenter);
  const setwin::Section* sec = id.empty() ? nullptr : setwin::SectionByID(id);
  std::string name = sec ? sec->name() : "";
  auto* title = Word(bar, p, name, {17, 650}, Fixed(p.ink));
  title->setObjectName("win-title");
  title->setMinimumWidth(0);
  title->setAccessible(name);
  kit::SetRole(title, QAccessible::Heading);
  l->addWidget(title, 1);
  return bar;
}

}  // namespace

// Body and toasts share one grid cell, so the toasts lie over the page without taking room from
// it. The body is swapped whole whenever winSec changes.
QWidget* phoneSettingsWindow(UI& ui, const Pal& p, QWidget* parent) {
  auto* root = new Box(parent);
  root->setObjectName("phone-settings-window");
  root->look.fill = Fixed(p.paper);
  auto* grid = new QGridLayout(root);
  UI* u = &ui;
  // The area starts below the window's top inset, following its changes.
  kit::Watch(root, [u, grid] { grid->setContentsMargins(0, std::max(0, u->phone.safeTop.Get()), 0, 0); });
  Pal pal = p;
  // Held by reference in the lambdas below, so the state must outlast the root widget.
  setwin::State& st = StateOf(ui);
  QWidget* body = kit::Rebuild<std::string>(
      root, [&st] { return st.winSec.Get(); },
      [u, pal, &st](QWidget* region) -> QWidget* {
        // Peek is enough here, as the rebuild already follows winSec through the function above.
        std::string id = st.winSec.Peek();
        auto* w = new QWidget(region);
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(Bar(*u, pal, w, id));
        if (!id.empty()) {
          QWidget* sec = phoneSecBody(*u, pal, w, "win-sec:" + id, QMargins(16, 0, 16, 24), id);
          // The section's end stays clear of the bottom inset, following its changes.
          if (auto* sa = qobject_cast<QScrollArea*>(sec); sa && sa->widget() && sa->widget()->layout()) {
            // setContentsMargins replaces all four margins, so the three that stay the same are
            // repeated. A bottom inset of 34 gives 24 + 34 = 58; a negative one counts as 0. If
            // the section is not a scroll area with a laid-out widget, it keeps the margins passed
            // to phoneSecBody.
            QLayout* inner = sa->widget()->layout();
            kit::Watch(sec, [u, inner] { inner->setContentsMargins(16, 0, 16, 24 + std::max(0, u->phone.safeBottom.Get())); });
          }
          col->addWidget(sec, 1);
        } else {
          col->addWidget(phoneSettingsList(
                             *u, pal, w,
                             [u](const std::string& sid) {
                               setwin::State& s = StateOf(*u);
                               // winSec is set last because it swaps the page: by then section
                               // names the new one and the old lit value is gone.
                               s.section.Set(sid);
                               s.lit.reset();
                               s.winSec.Set(sid);
                             },
                             false),
                         1);
        }
        return w;
      });
  grid->addWidget(body, 0, 0);
  QWidget* toasts = setwin::SettingsToasts(ui, p, root);
  grid->addWidget(toasts, 0, 0);
  // Keeps the toasts above the body in their common cell.
  toasts->raise();
  return root;
}

namespace {
// Runs during static initialization and makes the window available under its part name, so callers
// need no direct link to this function.
[[maybe_unused]] const bool kWindowFormRegistered = [] {
  UI::registerPart("phone:settingsWindow",
                   [](UI& ui, const Pal& p, QWidget* parent) { return phoneSettingsWindow(ui, p, parent); });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
