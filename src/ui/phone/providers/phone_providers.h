// The providers pages of the narrow-window layout: the providers tab (the list in its
// sections, "Update all" and the add dock with its two sheets), a provider's sub-page at
// "/providers/<id>" (gauge, meta line, actions, the more and test sheets, renaming) and its
// node list. They share the providers screen's state (ui.prov) with the desktop screen.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/router.h"
#include "ui/phone/providers/lines.h"
#include "ui/phone/providers/sheets.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui {

// ---- the providers tab ----

// The tab's body: title with "Update all", the list, the add dock and the screen's dialogs.
QWidget* provPhoneList(UI& ui, const Pal& p, QWidget* parent);
QWidget* provPhoneUpdateAll(UI& ui, const Pal& p, QWidget* parent);
QWidget* provPhoneItem(UI& ui, const Pal& p, const app::ProviderView& pv, QWidget* parent);
// The add dock (keyed "dock"); its two sheets are mounted on host.
QWidget* provPhoneDock(UI& ui, const Pal& p, QWidget* parent, QWidget* host);
// The ways to read a QR code into the add field.
std::vector<provAct> provPhoneScanActs(UI& ui);
// The rows of the "Add provider" sheet: paste, the QR ways, a file, a composite node.
std::vector<provAct> provPhoneAddActs(UI& ui);
// A 44 x 44 icon button; without an icon builder the glyph "＋".
controls::Button* provPhoneIcon(UI& ui, const Pal& p, const std::string& key,
                                std::function<QWidget*(QWidget*)> icon, const std::string& label, QWidget* parent);
// The clipboard's trimmed text into the add field, or a toast that there is none.
void provPhonePaste(UI& ui, const std::string& clipboard);

// ---- a provider's page ----

QWidget* provPhoneDetail(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, const std::string& id,
                         QWidget* parent);
QWidget* provPhoneRename(UI& ui, const Pal& p, const std::string& id, QWidget* parent);
// Saves the typed name once (Enter, Save, or the focus leaving the field) while still renaming.
void provPhoneRenameSubmit(UI& ui, const std::string& id);

// ---- its controls ----

// The action row's children into row (a wrapping row).
void provPhoneActions(UI& ui, const Pal& p, bool busy, kit::Signal<bool>* moreOpen, const app::ProviderView& pv,
                      QWidget* parent, QLayout* row);
QWidget* provPhoneMeta(UI& ui, const Pal& p, bool busy, const app::ProviderView& pv, QWidget* parent);
QWidget* provPhoneTest(UI& ui, const Pal& p, const app::ProviderView& pv, QWidget* parent);
QWidget* provPhoneEnabled(UI& ui, const Pal& p, const app::ProviderView& pv, QWidget* parent);
// The more sheet, mounted on host.
QWidget* provPhoneMore(UI& ui, const Pal& p, kit::Signal<bool>* open, const app::ProviderView& pv, QWidget* host);
// Its rows as they are now.
std::vector<provAct> provPhoneMoreActs(UI& ui, const app::ProviderView& pv);
// The bordered 44-px action button (the caller names it and connects its tap).
controls::Button* provPhoneBtn(QWidget* parent, const Pal& p, const std::string& label, bool chevron);
// A labelled choice pill opening a pick list of labels (index() the current one).
QWidget* provPhonePill(UI& ui, const Pal& p, const std::string& key, const std::string& title,
                       std::vector<std::string> labels, std::function<int()> index,
                       std::function<QWidget*(QWidget*)> extra, std::function<void(int)> set, QWidget* parent,
                       QWidget* host);

// ---- its nodes ----

QWidget* provPhoneNodes(UI& ui, const Pal& p, const std::string& id, QWidget* parent, QWidget* host);

// Registers the tab body ("phone:providers") and the sub-page ("/providers/{id}"); done at
// start, and again harmlessly by tests.
void RegisterPhoneProviders();

}  // namespace zorel::ui
