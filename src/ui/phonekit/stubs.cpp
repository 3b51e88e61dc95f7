// Placeholder bodies of the chrome and sheets until their real forms land.
#include <QAbstractScrollArea>
#include <QVBoxLayout>

#include "ui/phonekit/phonekit.h"

namespace zorel::ui {

controls::Button* phoneBtn(QWidget* parent, const Pal& p, const std::string& text, bool primary) {
  return controls::MakeButton(parent, p, text, primary ? 1 : 0, 44);
}
controls::Button* phoneBtnSmall(QWidget* parent, const Pal& p, const std::string& text) {
  return controls::MakeButton(parent, p, text, 0, 44);
}

}  // namespace zorel::ui
