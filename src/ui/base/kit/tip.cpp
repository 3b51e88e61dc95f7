#include "ui/base/kit/tip.h"

#include <QTextDocument>
#include <QWidget>

namespace zorel::ui::kit {

QString PlainTip(const QString& s) {
  if (s.isEmpty() || !Qt::mightBeRichText(s)) return s;
  return Qt::convertFromPlainText(s, Qt::WhiteSpaceNormal);
}

void SetTip(QWidget* w, const QString& s) {
  if (w) w->setToolTip(PlainTip(s));
}

void SetTip(QWidget* w, const std::string& s) { SetTip(w, QString::fromStdString(s)); }

QString PlainMenuText(const QString& s) {
  QString out = s;
  out.replace(QLatin1Char('&'), QLatin1String("&&"));
  return out;
}

}  // namespace zorel::ui::kit
