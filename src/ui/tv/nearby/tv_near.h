// The TV settings tab's appearance and nearby blocks and the two nearby dialogs: the skins with
// their miniatures, light and dark, the text size and the theme colour; the devices found on
// the network with sending to one of them, the code a phone scans to send here, and the offer
// of a device that wants to send its configuration to this TV.
//
// The blocks keep no state of their own: they read the shown settings, the skin list, the
// nearby section's search (setwin::NearOf) and the window's nearby state (UI::near), and act
// through the settings path (setwin::SetOpt) and the window's nearby operations.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "nearby/exchange.h"
#include "settings/settings.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {

class UI;
using theme::Pal;

// ---- appearance (plain rules) ----

// The skin of an id, else the first of the list.
const theme::SkinPals& tvSkinByID(const std::string& id);
// The skin's name in the current language (its id when it has no pack).
std::string tvSkinName(const theme::SkinPals& s);
// "dark" for a skin without a light palette, "light" without a dark one, else "".
std::string tvSkinFixed(const theme::SkinPals& s);
// Choosing a skin: Skin becomes the id and Accent the skin's own accent.
void tvSkinPick(settings::Settings& s, const std::string& id);
// The palette a skin's miniature is drawn in: its dark one in a dark window (when it has one,
// or when it has no light one), else its light one, with the skin's own accent.
Pal tvPreviewPal(const theme::SkinPals& s, bool darkWindow);

// "system", "light", "dark", and the index of an appearance among them (0 for any other).
const std::vector<std::string>& tvLooks();
int tvLookIndex(const std::string& appearance);

// One theme colour choice: the value stored and its name.
struct tvSwatch {
  std::string hex, name;
  bool operator==(const tvSwatch&) const = default;
};
// The presets, after the skin's own accent when that is valid and no preset.
std::vector<tvSwatch> tvSwatches(const std::string& skinAccent);
// The swatch equal to the accent ignoring case (the last of two), or -1.
int tvSwatchSelected(const std::vector<tvSwatch>& sw, const std::string& accent);
// The name under the dots: the focused dot's, else the selected one's, else "Custom".
std::string tvSwatchName(const std::vector<tvSwatch>& sw, int focused, int selected);
// A dot's colour and mark colour on a window palette.
std::pair<theme::Color, theme::Color> tvSwatchColors(const Pal& p, const std::string& hex);

// ---- nearby (plain rules) ----

// What one device row shows: its status line, action word and accessible label.
struct tvNearFace {
  bool target = false;  // the send under way goes to this device
  bool other = false;   // a send to another device is under way
  std::string status, action, label;
  bool operator==(const tvNearFace&) const = default;
};
// sendingTo: the id of the device a send goes to ("" none); sending: whether any send runs.
tvNearFace tvNearRowFace(const nearby::Device& d, const std::string& sendingTo, bool sending);
// The line under an empty device list, and the search row's title.
std::string tvNearEmptyText(bool searching);
std::string tvNearSearchText(bool searching);
// The name this TV goes by: the saved one, else the one read from the controller, else the
// host name's default form.
std::string tvNearName(const std::string& saved, const std::string& read, const std::string& host);
// The text under the code: the address and port of a send link it accepts, else the link.
std::string nearbyLinkAddr(const std::string& link);

// The offer dialog's lines: label and value.
struct tvAskLine {
  std::string label, value;
  bool operator==(const tvAskLine&) const = default;
};
std::vector<tvAskLine> tvAskLines(const nearby::Summary& s);
// "<platform> · wants to send you its configuration" (or "scanned your code and …").
std::string tvAskFromLine(const std::string& kind, const std::string& via);
// The answer Accept gives for the chosen mode.
std::string tvAskAccept(const std::string& mode);

// ---- state ----

// The id of the device the window's running send goes to, whichever view started it ("" when
// none runs); tracked.
std::string tvNearTarget(UI& ui);
// OK on a device row: cancels the send to it, starts one when none runs, else nothing.
void tvNearRowOK(UI& ui, const nearby::Device& d);
// Answers the pending offer once and closes its dialog; nothing without one.
void tvNearAnswer(UI& ui, const std::string& answer);

// ---- views ----

// Registers the parts below and the window's offer dialog hook (the library's initialiser does
// it at start; tests call it).
void tvNearInstall();

// The appearance block reaches kTvPageSide past its place at both sides (tvAddReaching gives it
// the room) and keeps its rows in the page's column: only its skin strip runs out to the edges.
QWidget* tvLookBlock(UI& ui, const Pal& p, QWidget* parent);    // "tv:look"
QWidget* tvNearby(UI& ui, const Pal& p, QWidget* parent);       // "tv:nearby"
QWidget* tvNearbyCode(UI& ui, const Pal& p, QWidget* parent);   // "tv:nearbyCode"
QWidget* tvNearbyAsk(UI& ui, const Pal& p, QWidget* parent);    // "tv:nearbyAsk"

// The miniature of a skin (hidden from accessibility).
QWidget* tvSkinSwatch(QWidget* parent, const Pal& window, const theme::SkinPals& s);
// A filled circle of a size.
QWidget* tvDot(QWidget* parent, int size, theme::Color c);

}  // namespace zorel::ui
