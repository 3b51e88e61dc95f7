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
float phoneTextH(const Pal&, const std::string&, int, float size, float, float) { return size * 1.3f; }
float phoneRowsNeed(const Pal&, const std::vector<phoneLine>& lines, float, float) { return 53.f * lines.size(); }
float phoneSheetMax(float H, float top) {
  if (H <= 0) return 0.6f;
  float c = (H - top - 56) / H;
  return c < 0.4f ? 0.4f : c > 1 ? 1 : c;
}
float phoneSheetDetent(const Pal&, const std::string&, const std::string&, float, float H, float top, float, float,
                       float, float) {
  return phoneSheetMax(H, top);
}
QWidget* phoneSheetOf(UI&, QWidget* host, const Pal&, kit::Signal<bool>*, TextFn, TextFn, std::function<float(float)>,
                      SheetBody) {
  auto* w = new QWidget(host);
  w->hide();
  return w;
}
QWidget* phoneSheetFit(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                       const std::string& sub, std::function<float(float)> contentH, SheetBody body) {
  return phoneSheetOf(ui, host, p, open, [title] { return title; }, [sub] { return sub; }, std::move(contentH),
                      std::move(body));
}
QWidget* phonePick(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                   std::function<std::vector<phoneOpt>()>, std::function<std::string()>,
                   std::function<void(const std::string&)>) {
  return phoneSheetFit(ui, host, p, open, title, "", nullptr, nullptr);
}

}  // namespace zorel::ui
