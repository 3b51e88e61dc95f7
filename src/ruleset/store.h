// The rule-set store: every imported rule set in the data directory's rulesets/ folder, as
// <id>.yaml in the form the core reads as a file rule provider, with rulesets/index.json
// saying what is known of each set; reading and checking sources; and one cached matcher per
// set.
//
// One lock guards the records, the matcher cache and the index file. Reading a source takes
// no lock. Set ids name files: every operation checks them, and a record whose id can't name
// a file is kept in the index but never used.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "ruleset/parse.h"

namespace zorel::provider {
class HttpClient;
}

namespace zorel::ruleset {

// The record of one set in index.json.
struct Meta {
  std::string Behavior;
  int64_t Count = 0;
  int64_t Skipped = 0;  // "skipped", left out when 0
  SysTime UpdatedAt{};
  std::string Error;    // "error", left out when empty
  bool operator==(const Meta&) const = default;
};

// A source that was read and recognised.
struct Checked {
  std::string Source;  // as the user gave it, "#rules=" part included
  ruleset::Set Set;
  // The name under which a new set is shown.
  std::string Name() const;
};

inline constexpr size_t kMaxSource = 32u << 20;
inline constexpr Duration kFetchTimeout = std::chrono::seconds(30);
inline constexpr Duration kStaleAfter = std::chrono::hours(24);

// Whether an id can name the set's file: letters, digits, "_" and "-", at most 64.
bool ValidID(std::string_view id);
// A source that begins neither with "http://" nor "https://".
bool Local(std::string_view source);
// No error when the source is a link with a host or a path beginning with "~/" or "/".
Status Check(std::string_view source);
// Reads and recognises a source. A whole configuration fails with kind kKindConfig and its
// targets in *cfg when given. Errors never hold the link.
Result<Checked> Fetch(const Context& ctx, provider::HttpClient& http, std::string_view source,
                      ConfigError* cfg = nullptr);

Json EncodeMeta(const Meta& m);
Meta DecodeMeta(const Json& j);

class Store {
 public:
  // Creates the folder (0700) and reads index.json. An index that can't be decoded is kept
  // aside as index.json.broken.json and the store starts empty; OpenNote says so.
  static Result<std::unique_ptr<Store>> Open(const std::string& dir);

  const std::string& Dir() const { return dir_; }
  std::string OpenNote() const;
  // <dir>/<id>.yaml, or empty for an id that can't name a file.
  std::string Path(std::string_view id) const;
  // The record, only when the set's file exists too.
  std::optional<Meta> Get(std::string_view id) const;
  // Writes the set's file and record; on any failure file, record and matcher stay as they
  // were.
  Status Save(std::string_view id, const Checked& c);
  // Fetches again and saves; a failed fetch is recorded in the record's error.
  Status Update(const Context& ctx, provider::HttpClient& http, std::string_view id, std::string_view source);
  bool Stale(std::string_view id, SysTime now) const;
  void Delete(std::string_view id);
  // Removes every set not in use (records whose id can't name a file are left alone).
  void Keep(const std::set<std::string, std::less<>>& inUse);
  // Records and file bytes of the given ids that have both.
  std::pair<std::map<std::string, Meta>, std::map<std::string, std::string>> Snapshot(
      const std::set<std::string, std::less<>>& ids) const;
  // Makes the store hold exactly these sets.
  Status Replace(const std::map<std::string, Meta>& metas, const std::map<std::string, std::string>& files);
  std::optional<std::string> Match(std::string_view id, std::string_view host, std::string_view addr);
  std::vector<routes::Rule> Preview(std::string_view id);
  // Every record, by id (for tests and views).
  std::map<std::string, Meta> Records() const;

 private:
  explicit Store(std::string dir) : dir_(std::move(dir)) {}
  std::shared_ptr<const Matcher> matcher(std::string_view id);
  Status saveLocked();
  std::string file(std::string_view id) const;

  std::string dir_;
  mutable std::mutex mu_;
  std::map<std::string, Meta, std::less<>> meta_;
  std::map<std::string, std::shared_ptr<const Matcher>, std::less<>> matchers_;
  std::string openNote_;
  // The text of an index.json that could not be read nor set aside at the start; it is set
  // aside before the first save.
  std::optional<std::string> unread_;
};

}  // namespace zorel::ruleset
