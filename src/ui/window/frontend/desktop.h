// What the controller asks of the desktop beyond the window itself: the displays, the file
// dialogs and the clipboard's picture. The controller calls these from its background tasks as
// well as from the GUI loop; every touch of Qt happens on the GUI loop, and the caller waits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/frontend.h"

class QWidget;

namespace zorel::ui {

// Runs fn on the GUI loop and waits until it ran: directly when called on the GUI loop, else
// posted there. False when no GUI loop ran it (no application, or it quit first).
bool RunOnGui(std::function<void()> fn);

// The filter of a file dialog: "name (*.png *.PNG …)"; extensions without the dot, anything
// but letters, digits, "_" and "-" dropped.
std::string DialogFilter(const std::string& name, const std::vector<std::string>& extensions);

// The clipboard's picture as PNG bytes (or the picture's own encoded bytes when the clipboard
// offers an encoded picture format); empty when it holds none. A picture over the picture
// limits comes back as its bare signature, which the reader refuses as unreadable. Encoding
// never runs on the GUI loop when called from elsewhere.
std::string ClipboardPicture();

class DesktopFrontend : public app::Frontend {
 public:
  std::vector<Display> displays() const override;
  Result<std::string> openPicture(const std::string& title, const std::string& filterName,
                                  const std::vector<std::string>& extensions) override;
  Result<std::string> openFile(const std::string& title, const std::string& filterName,
                               const std::vector<std::string>& extensions) override;
  Result<std::string> saveFileAs(const std::string& title, const std::string& defaultName) override;
  Result<std::string> openFolder(const std::string& title) override;
  std::string clipboardPNG() override { return ClipboardPicture(); }

 protected:
  // The window the dialogs are shown over (null while there is none). Read on the GUI loop.
  virtual QWidget* dialogParent() const { return nullptr; }

 private:
  Result<std::string> openDialog(const std::string& title, const std::string& filterName,
                                 const std::vector<std::string>& extensions, const std::string& startDir);
};

}  // namespace zorel::ui
