// The skin gallery's state and rules, shared by the Downloaded skins block of Appearance and
// the gallery dialog: the signed index as last fetched, which ids are busy, the removal that
// waits for its confirmation, the previews, the failures of developer folders; and the words
// a card or an installed row shows for a state. Everything here runs on the GUI loop.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "skingallery/store.h"
#include "ui/base/kit/reactive.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

struct GalleryState {
  std::string focus;
  bool loading = false;
  std::shared_ptr<const skingallery::Index> idx;
  std::string err;
  std::map<std::string, std::string> busy;  // id → "install" or "remove"
  std::map<std::string, std::shared_ptr<const QImage>> previews;
  std::map<std::string, std::string> devErr;
  std::string confirm;
  int confSeq = 0;
  int loadGen = 0;
  int rev = 0;
  bool operator==(const GalleryState&) const = default;
};

// The process-wide gallery.
struct Gallery {
  kit::Signal<bool> open{false};
  kit::Signal<GalleryState> st;
  std::set<std::string> asked;  // preview addresses already asked for
  std::optional<std::map<std::string, skingallery::Pack>> packs;
  int packsRev = 0;
  void update(const std::function<void(GalleryState&)>& change);
};
Gallery& SkinGallery();

// Where the gallery's store comes from (null: no gallery) and how a folder is picked (an
// empty path when cancelled); tests replace both.
std::function<std::shared_ptr<skingallery::Store>()>& GalleryStoreHook();
std::function<Result<std::string>()>& PickSkinFolderHook();
// How long the dialog waits for an index before giving up on it; tests shorten it.
extern std::chrono::milliseconds gGalleryGuard;

// ---- rules without widgets ----
std::string SkinErrText(const Error& e, const skingallery::Findings& findings = {});
// The explanation while a removal waits for its confirmation.
std::string RemoveText(bool builtin, const std::string& name, const std::string& version);
// The index entry that updates the installed pack id.
std::optional<skingallery::Entry> GalleryUpdateOf(const std::vector<skingallery::Update>& updates, const std::string& id);
// A removal asked for: confirm is the id; the number returned owns it.
int AskRemove(GalleryState& s, const std::string& id);
// The confirmation's time ran out: cleared when request n is still the newest.
void ConfirmExpired(GalleryState& s, int n);
// A fetch starts: its generation.
int FetchStarted(GalleryState& s);
// A fetch's answer: used only while its generation is current (false: dropped).
bool FetchAnswered(GalleryState& s, int gen, Result<skingallery::Index> r, const skingallery::Findings& f = {});
// The guard's timer for generation gen fired: a fetch still waiting gives up (true).
bool GuardFired(GalleryState& s, int gen);

// What a card's action row holds.
enum class CardWord { Downloading, Removing, BuiltIn, Downloaded, NeedsNewer, Update, Download };
struct CardFacts {
  std::string busy;        // "install", "remove" or ""
  bool has = false;        // a pack with the id is installed
  std::string version;     // its version
  bool builtin = false;    // the id is one of the built-in skins
  bool builtinNewer = false;  // the entry is newer than the built-in copy
  bool installable = true;    // this Zorel can draw the entry
};
CardWord CardWordOf(const CardFacts& f, const std::string& entryVersion);

// What a skin link's action area offers for the linked entry.
enum class LinkAct { Downloading, Using, Use, NeedsNewer, Get };
struct LinkFacts {
  std::string busy;           // the gallery's busy mark for the id
  bool has = false;           // a pack with the id is installed (downloaded or from a folder)
  std::string version;        // the installed pack's version, empty when none
  bool on = false;            // the shown settings use the id as their skin
  bool builtin = false;       // the id is one of the built-in skins
  bool builtinNewer = false;  // the entry is newer than the built-in copy
  bool usable = false;        // the window has a skin with the id to switch to
  bool installable = true;    // this Zorel can draw the entry
};
LinkAct LinkActOf(const LinkFacts& f, const std::string& entryVersion);
// The id a skin link names: the last entry with it when the id is valid, else none.
std::optional<skingallery::Entry> LinkedEntry(const skingallery::Index* idx, const std::string& id);

// A preview's bytes decoded to cover box at the device pixel ratio: the header is read first
// and a picture over 2,048 px a side is refused before any pixel is decoded.
Result<QImage> DecodePreview(const std::string& bytes, QSize box, double dpr);

// ---- actions (GUI loop; the slow part in the background) ----
void FetchSkinIndex(UI& ui);
void InstallSkin(UI& ui, bool use, const skingallery::Entry& e);
void RemoveSkin(UI& ui, const std::string& id);
void LoadSkinFolder(UI& ui);
// A skin link arrived: Appearance opens in the settings window with the gallery narrowed to
// the id (an empty id shows the whole gallery); the index is fetched when none is at hand.
void OpenSkinLink(UI& ui, const std::string& id);
// Asks for the confirmation of removing id; it lapses after 6 seconds.
void AskRemoveOn(QObject* timerOwner, const std::string& id);
// The installed packs by id, read again when the state's rev moved (tracked).
const std::map<std::string, skingallery::Pack>& InstalledPacks(skingallery::Store& store);

}  // namespace zorel::ui::setwin
