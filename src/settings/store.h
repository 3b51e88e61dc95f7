// The settings store: owns the stored record and settings.json in the data directory. It
// loads the file once, keeps a file that does not decode aside as settings.json.broken.json,
// hands out deep copies and writes the whole file after every change. It does not validate:
// whoever makes a change checks it with Settings::Validate first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "settings/settings.h"

namespace zorel::settings {

inline constexpr std::string_view kFileName = "settings.json";
inline constexpr std::string_view kBrokenFileName = "settings.json.broken.json";
// Broken copies kept at most (settings.json.broken.json, then .broken.1.json, …).
inline constexpr int kKeepBroken = 5;
// A settings.json larger than this is refused (and left as it is).
inline constexpr size_t kMaxFileSize = 16u << 20;

class Store {
 public:
  // A deep copy of the current record.
  Settings Get() const;
  // The generation: 0 after opening, one more after every saved change.
  uint64_t Gen() const;
  // Applies the change under the store's lock and saves the whole file (flushed to disk,
  // then renamed into place). On success returns a copy of the saved record. When saving
  // fails the change is dropped: the record, the generation and the file stay as they were.
  // The change function must not call back into the store.
  Result<Settings> Update(const std::function<void(Settings&)>& change);
  // A roll-back: as Update, but the change is kept in memory even when saving it fails, so
  // that what runs matches what was put back; the saving error is still returned (the file
  // keeps its last saved record until the next change saves the whole record).
  Result<Settings> Restore(const std::function<void(Settings&)>& change);
  // A change Zorel makes on its own (not the user's): while settings.json could not be read
  // at all and the user has changed nothing yet, it is kept in memory only, so that the
  // unreadable file is not replaced with defaults behind the user's back. Otherwise as Update.
  Result<Settings> Adopt(const std::function<void(Settings&)>& change);
  // What opening found wrong with settings.json and where the original was kept; empty when
  // it read fine. Cleared by the first saved change of the user.
  std::string OpenNote() const;
  // The full path of settings.json.
  const std::string& Path() const { return path_; }

 private:
  friend Result<std::unique_ptr<Store>> Open(const std::string& dir);
  Store(std::string path, Settings s) : path_(std::move(path)), s_(std::move(s)) {}
  // Writes the record to settings.json, moving an unreadable one aside first. Under mu_.
  Status saveLocked(const Settings& next);

  const std::string path_;
  mutable std::mutex mu_;
  Settings s_;
  uint64_t gen_ = 0;
  bool held_ = false;  // settings.json did not parse: no write until the user changes something
  bool unreadable_ = false;  // settings.json could not be read: moved aside at the first save
  std::string note_;
};

// Opens the store of a data directory (created with mode 0700 when missing). A missing
// settings.json gives the defaults; one that does not decode gives what could be read, is
// kept as settings.json.broken.json and logged. A settings.json that exists but cannot be
// read gives the defaults too and is never written over: the user's first saved change moves
// it aside as settings.json.broken.json (whole, by a rename) before writing.
Result<std::unique_ptr<Store>> Open(const std::string& dir);

}  // namespace zorel::settings
