// Tooltips that show text as it is. Qt guesses rich text for a tooltip that looks like markup,
// so a node called "<img src=…>" would be drawn as an image: every tooltip goes through here.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace zorel::ui::kit {

// The tooltip text that shows s literally: unchanged when Qt would read it as plain text,
// escaped into rich text that shows every character otherwise. A flag emoji in s is drawn as
// the bundled round flag.
QString PlainTip(const QString& s);
// The same without pictures, for a tooltip shown outside the window (the tray's, which the
// desktop's panel draws): flag emoji are left to the panel's fonts.
QString PlainTextTip(const QString& s);
// Sets w's tooltip to s shown literally (an empty s clears it).
void SetTip(QWidget* w, const QString& s);
void SetTip(QWidget* w, const std::string& s);
// A menu entry's text that shows s as it is: an "&" in a name would otherwise mark the next
// letter as the entry's key and vanish.
QString PlainMenuText(const QString& s);

}  // namespace zorel::ui::kit
