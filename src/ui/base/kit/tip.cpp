#include "ui/base/kit/tip.h"

#include <QFile>
#include <QTextDocument>
#include <QWidget>

namespace zorel::ui::kit {

namespace {

// A regional indicator (U+1F1E6..U+1F1FF) is the surrogate pair D83C DDE6..DDFF.
bool IndicatorAt(const QString& s, qsizetype i) {
  return i + 1 < s.size() && s[i].unicode() == 0xD83C && s[i + 1].unicode() >= 0xDDE6 && s[i + 1].unicode() <= 0xDDFF;
}

bool FlagAt(const QString& s, qsizetype i) { return IndicatorAt(s, i) && IndicatorAt(s, i + 2); }

bool HasFlag(const QString& s) {
  for (qsizetype i = 0; i + 3 < s.size(); ++i)
    if (FlagAt(s, i)) return true;
  return false;
}

// Plain text as rich text that shows every character: the form Qt::convertFromPlainText gives,
// without its paragraph.
QString Escaped(const QString& s) {
  QString out = s.toHtmlEscaped();
  out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return out;
}

}  // namespace

QString PlainTextTip(const QString& s) {
  if (s.isEmpty() || !Qt::mightBeRichText(s)) return s;
  return Qt::convertFromPlainText(s, Qt::WhiteSpaceNormal);
}

QString PlainTip(const QString& s) {
  if (!HasFlag(s)) return PlainTextTip(s);
  // No font here draws the flag characters (they would show as two boxes): each flag is the
  // bundled round flag, the rest is escaped so that it shows as written.
  QString out = QStringLiteral("<p>");
  qsizetype from = 0;
  for (qsizetype i = 0; i + 3 < s.size();) {
    if (!FlagAt(s, i)) {
      ++i;
      continue;
    }
    out += Escaped(s.mid(from, i - from));
    QString code;
    code += QChar('a' + (s[i + 1].unicode() - 0xDDE6));
    code += QChar('a' + (s[i + 3].unicode() - 0xDDE6));
    QString path = QStringLiteral(":/flags/%1.svg").arg(code);
    if (QFile::exists(path))
      out += QStringLiteral("<img src=\"%1\" width=\"14\" height=\"14\" style=\"vertical-align: middle\">").arg(path);
    else
      out += code.toUpper();  // a country without a bundled flag: its letters
    i += 4;
    from = i;
  }
  out += Escaped(s.mid(from));
  out += QStringLiteral("</p>");
  return out;
}

void SetTip(QWidget* w, const QString& s) {
  if (!w) return;
  QString tip = PlainTip(s);
  w->setToolTip(tip);
  // A screen reader reads a widget's tooltip as its description, markup and all: a tip made rich
  // is described by its words as written, unless the widget has a description of its own.
  static const char* kOurs = "zorelTipDescription";
  if (!w->accessibleDescription().isEmpty() && !w->property(kOurs).toBool()) return;
  bool rich = tip != s;
  w->setAccessibleDescription(rich ? s : QString());
  w->setProperty(kOurs, rich);
}

void SetTip(QWidget* w, const std::string& s) { SetTip(w, QString::fromStdString(s)); }

QString PlainMenuText(const QString& s) {
  QString out = s;
  out.replace(QLatin1Char('&'), QLatin1String("&&"));
  return out;
}

}  // namespace zorel::ui::kit
