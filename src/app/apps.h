// Programs a rule for an application can name: the ones that made the listed connections,
// the ones this user runs now, and the executables of a folder the user picks. Plain file and
// /proc reading, bounded in entries, depth and time; nothing is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace zorel::app {

// One program offered for an application rule.
struct AppChoice {
  std::string Label;   // a display name from an installed-application entry; empty on Linux
  std::string Name;    // the program's name (unique within a list, ignoring case)
  std::string Bundle;  // the application bundle folder; empty for an ordinary executable
  int Conns = 0;       // listed connections the program made
  bool operator==(const AppChoice&) const = default;
};

// The name of this program's own executable (never offered).
const std::string& selfName();

// Hidden system programs: service helpers and the shells.
bool offered(const std::string& path, const std::string& bundle);
std::string bundleOf(const std::string& path, const std::string& name);
bool installed(const std::string& bundle);

// Merges running paths, connection processes and installed (path, label) entries; programs
// that made connections first, then by lower-cased name. self is the name never offered.
std::vector<AppChoice> appChoices(const std::vector<std::string>& running, const std::vector<std::string>& conns,
                                  const std::vector<std::pair<std::string, std::string>>& installedApps,
                                  const std::string& self = selfName());

// The choices whose name or label holds the trimmed, lower-cased query (all of them for an
// empty query or a listed name typed exactly).
std::vector<AppChoice> pickable(const std::vector<AppChoice>& choices, const std::string& query);

// ---- a folder the user picked ----

struct ScanCaps {
  size_t entries = 200000;
  int depth = 32;
  size_t names = 5000;
  Duration time = std::chrono::seconds(15);
};
struct Scanned {
  std::vector<std::string> names;  // sorted by their lower-cased form
  std::string stopped;             // why the scan stopped early ("entries", "depth", "names", "time", "cancelled")
};
// Walks the folder, other file systems mounted under it included, without following links
// into folders; a link counts by its target (a regular file with an execute bit), dangling
// links and links to folders are skipped. Names a rule could not hold (a comma, control
// characters, 256 bytes or more) are left out. A folder that can't be read, the chosen one or
// one under it, ends the scan with its path and the reason.
Result<Scanned> appsInDirectory(const std::string& folder, const ScanCaps& caps = {},
                                const std::atomic<bool>* stop = nullptr, const std::string& self = selfName());
// "Stopped after …" for a scan cut short; empty otherwise.
std::string stoppedWord(const Scanned& s, const ScanCaps& caps = {});

// ---- icons ----

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};
// A PNG's pixels at most size wide (Catmull-Rom scaled down); none when the data is not a
// PNG, is broken, or is more than 1024 pixels on a side.
std::optional<Image> iconImage(const std::string& data, int size);

}  // namespace zorel::app
