// Drawing the window headless: a snapshot read from its JSON form (the fixtures of the tests
// and the skin command's renders), and the root view or any widget drawn into an image at a
// given size, appearance and language.
#pragma once

#include <QImage>

#include <memory>
#include <string>

#include "app/snapshot.h"
#include "base/json.h"
#include "ui/window/ui.h"

class QWidget;

namespace zorel::ui {

// The snapshot of a JSON fixture in the form ToJson writes; unknown keys are ignored and
// missing ones keep their zero values.
app::Snapshot SnapshotFromJson(const Json& j);

struct RenderOptions {
  int width = 1060, height = 760;
  bool dark = false;
  std::string lang = "en";
  std::string skin = "paper";
  std::string accent;  // empty: the default accent
};

// A UI without a controller showing the snapshot.
std::shared_ptr<UI> FixtureUI(const app::Snapshot& s, const RenderOptions& o);
// Builds the root view for ui in a bare host and draws it. The host is kept in *host (owned
// by the caller) when given, so a test can look inside it after drawing.
QImage RenderWindow(const std::shared_ptr<UI>& ui, const RenderOptions& o, std::unique_ptr<QWidget>* host = nullptr);
// Draws any widget at a size.
QImage RenderWidget(QWidget* w, int width, int height);

}  // namespace zorel::ui
