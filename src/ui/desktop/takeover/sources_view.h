// The download sources section of the expanded takeover card: a heading that says whether
// every registry answers (with a link that fixes every fixable one), and, unfolded, a card
// with one row per registry: where it downloads from, how fast that answers, a fix when it
// does not, and its ways (the official source and the mirrors) to pick from.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "devtools/devtools.h"
#include "ui/desktop/takeover/sources_model.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

// One registry row as drawn: a row is rebuilt only when this changes.
struct SourceRowView {
  devtools::Source src;
  bool busy = false;             // being switched
  std::string sub;               // "Mirror <host>" or the official way's name
  SourceFix fix;
  std::vector<std::string> ways;  // the official way's name, then each mirror's
  bool operator==(const SourceRowView&) const = default;
};
struct SourcesView {
  SourcesHead head;
  std::vector<SourceRowView> rows;
  bool operator==(const SourcesView&) const = default;
};
// The section's view from the sources, the snapshot's busy keys and the shown settings.
SourcesView sourcesView(const std::vector<devtools::Source>& all, const std::vector<std::string>& busy,
                        const settings::Settings& shown);

// The section (nothing while the snapshot has no sources).
QWidget* SourcesSection(UI& ui, QWidget* parent, const theme::Pal& p);
// Carries out a source's fix: the route fix through the ordered settings path (then a new
// probe), a mirror or the official source through the controller.
void fixSource(UI& ui, const devtools::Source& s, const SourceFix& fix);

// Lends the section to the expanded card ("takeover:sources").
void RegisterSources();

}  // namespace zorel::ui::takeover
