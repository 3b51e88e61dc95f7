/*
 * Keeps one open signal per sheet name and turns provAct rows into the phone kit's action rows.
 * The signal from provSheetOpen is what a caller hands to provActs, which mounts the whole sheet,
 * or to provActsBody, which adds just the rows to a layout.
 */
#include "ui/phone/providers/sheets.h"

#include <QVBoxLayout>

#include <map>
#include <memory>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

using namespace controls;

kit::Signal<bool>* provSheetOpen(const std::string& key) {
  static std::map<std::string, std::unique_ptr<kit::Signal<bool>>> open;
  // A new key yields a null entry, filled below; entries are never erased, so a returned pointer
  // stays valid.
  auto& s = open[key];
  if (!s) s = std::make_unique<kit::Signal<bool>>(false);
  return s.get();
}

namespace {

std::vector<phoneAction> PhoneRowsOf(const std::vector<provAct>& rows) {
  std::vector<phoneAction> out;
  out.reserve(rows.size());
  // Filled by position, so the order must match phoneAction's fields; key is not passed on.
  for (const provAct& a : rows) out.push_back({a.label, a.sub, a.danger, a.off, a.run});
  return out;
}

}  // namespace

void provActsBody(UI& ui, const Pal& p, kit::Signal<bool>* open, const std::vector<provAct>& rows, QWidget* body,
                  QVBoxLayout* col) {
  (void)ui;
  col->addWidget(phoneActionRows(body, p, open, PhoneRowsOf(rows)));
}

QWidget* provActs(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
                  std::function<std::vector<provAct>()> rows) {
  return phoneActions(ui, host, p, open, kit::Untracked([&] { return title ? title() : std::string(); }), std::move(sub),
                      [rows] { return PhoneRowsOf(rows ? rows() : std::vector<provAct>{}); });
}

}  // namespace zorel::ui
