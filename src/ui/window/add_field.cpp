/*
 * Builds the text area for adding providers and ties it to the shared provider state: typed text
 * goes through prov.input, and a positive prov.focus pulls the focus here. Submitting is left to
 * the base area, which gets keypad Enter as a plain key press.
 */
#include "ui/window/add_field.h"

#include <QKeyEvent>

#include "i18n/i18n.h"
#include "ui/base/kit/qt.h"
#include "ui/window/ui.h"

namespace zorel::ui {

namespace {

class ProvFieldArea : public controls::Area {
 public:
  ProvFieldArea(QWidget* parent, const theme::Pal& p, kit::Signal<std::string>* text, int minLines, int maxLines,
                QMargins room)
      : controls::Area(parent, p, text, minLines, maxLines) {
    setViewportMargins(room);
  }

 protected:
  // The keypad's Enter adds as the main one does.
  void keyPressEvent(QKeyEvent* e) override {
    // An exact match: Enter with Shift or Ctrl held as well goes to the base unchanged.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::KeypadModifier) {
      QKeyEvent plain(e->type(), e->key(), Qt::NoModifier, e->text(), e->isAutoRepeat(), e->count());
      controls::Area::keyPressEvent(&plain);
      // The base marked the copy, so its verdict is carried back to the event Qt is delivering.
      e->setAccepted(plain.isAccepted());
      return;
    }
    controls::Area::keyPressEvent(e);
  }
};

}  // namespace

controls::Area* provField(UI& ui, const theme::Pal& p, QWidget* parent, std::function<void(const std::string&)> submit,
                          int minLines, int maxLines, QMargins room) {
  UI* u = &ui;
  auto* area = new ProvFieldArea(parent, p, &ui.prov.input, minLines, maxLines, room);
  area->setObjectName("add");
  area->setAccessibleName(controls::QS(std::string(i18n::T("添加提供商", "Add provider"))));
  area->setPlaceholderText(controls::QS(
      std::string(i18n::T("粘贴订阅链接、节点链接或 Clash 配置", "Paste a subscription link, node links or a Clash config"))));
  area->onSubmit = std::move(submit);
  kit::Watch(area, [u, area] {
    if (u->prov.focus.Get() <= 0) return;
    area->setFocus();
    // Clearing the request may run this watcher again; that run stops at the check above, since 0
    // asks for nothing.
    kit::Untracked([&] {
      u->prov.focus.Set(0);
      return 0;
    });
  });
  return area;
}

}  // namespace zorel::ui
