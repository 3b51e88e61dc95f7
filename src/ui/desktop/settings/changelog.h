// The "What's new" window and the software update row: the changelog the program carries,
// read into one entry per version, the found update's notes, and the row's words and buttons
// by update state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot.h"

class QWidget;

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

std::string_view ChangelogText();
std::string_view RepoURL();

struct ChangelogEntry {
  std::string Version, Date, Notes;
  bool Next = false;  // the found update's notes, not a section of the changelog
  bool operator==(const ChangelogEntry&) const = default;
};
std::vector<ChangelogEntry> ParseChangelog(std::string_view text);
// The found update's entry, when the snapshot has one with notes.
std::optional<ChangelogEntry> NextEntry(const app::Snapshot& s);
// The entries the window shows: the found update first (unless the changelog has it), down to
// and including from (all when no entry has it); the found one alone when next is set.
std::vector<ChangelogEntry> ShownEntries(const std::vector<ChangelogEntry>& parsed,
                                         const std::optional<ChangelogEntry>& found, const std::string& from, bool next,
                                         size_t* all = nullptr);
// The link of an issue reference ("#12", "owner/name#12", "GH-12") when it is this project's.
std::optional<std::string> IssueLink(std::string_view ref, std::string_view repo);
// The notes with this project's issue references made into Markdown links.
std::string LinkIssues(const std::string& notes, std::string_view repo);

// The update row: its description and its buttons (key, label) by the snapshot.
std::string UpdateRowText(const app::Snapshot& s);
struct UpdateButton {
  std::string key, label;
  bool operator==(const UpdateButton&) const = default;
};
std::vector<UpdateButton> UpdateRowButtons(const app::Snapshot& s);
// The row's state: the buttons are built again only when it changes.
std::string UpdateRowKey(const app::Snapshot& s);

// Opens the window (or brings it up) on the versions down to from; next: the found notes alone.
void ShowChangelog(UI& ui, const std::string& from, bool next);
QWidget* ChangelogWindow(UI& ui);
// How many UIs hold a "What's new" state now, those of ended UIs dropped first (for tests).
size_t ChangelogStates();

}  // namespace zorel::ui::setwin
