// Rule sets: recognising a downloaded or read rule list (a YAML payload of any of the core's
// three behaviours, a plain text list, or a whole core configuration) and the in-memory
// matcher that tells which rule of a set takes a host name or an address. Pure functions of
// their input; a matcher is immutable once built and read without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "routes/route.h"

namespace zorel::ruleset {

inline constexpr std::string_view kDomain = "domain";
inline constexpr std::string_view kIPCIDR = "ipcidr";
inline constexpr std::string_view kClassical = "classical";

// A recognised source.
struct Set {
  std::string Behavior;             // "domain", "ipcidr" or "classical"
  std::vector<std::string> Rules;   // normalised, in source order, duplicates kept
  int64_t Skipped = 0;              // read but not kept
};

// One target of a whole configuration with usable rules.
struct ConfigTarget {
  std::string Name;
  int64_t Count = 0;
  int64_t Skipped = 0;
  bool operator==(const ConfigTarget&) const = default;
};

// What a whole core configuration holds, when one was given where a rule list was expected.
struct ConfigError {
  std::vector<ConfigTarget> Targets;  // in order of first appearance
  int64_t Skipped = 0;                // over every target
  std::string Error() const;
};

// The error kind of a Parse failure that is a whole configuration.
inline constexpr std::string_view kKindConfig = "config";

// Recognises a source. A whole configuration fails with kind kKindConfig and, when cfg is
// given, its targets in *cfg.
Result<Set> Parse(std::string_view data, ConfigError* cfg = nullptr);
// Only the rules of one target of a whole configuration (behaviour "classical").
Result<Set> parseTarget(std::string_view data, std::string_view target);

// "link#rules=Target" → (link, Target); without the marker the target is empty.
std::pair<std::string, std::string> Target(std::string_view source);
std::string WithTarget(std::string_view source, std::string_view target);

// Steps of recognition, exposed for tests.
std::optional<std::string> classicalRule(std::string_view line);
std::optional<std::string> cidrOf(std::string_view text);
std::optional<std::string> domainOf(std::string_view text, bool fromYAML);
// A configuration's rule line split into rule and target.
std::pair<std::string, std::string> splitRule(std::string_view line);

// An address or prefix, IPv4 (16 bytes with the v4 flag, first 4 used) or IPv6.
struct Addr {
  bool v4 = false;
  uint8_t b[16] = {};
  bool operator==(const Addr&) const = default;
};
struct Prefix {
  Addr addr;
  int bits = 0;
  bool Contains(const Addr& a) const;
};
// netip-style parsing: dotted quads without leading zeros, IPv6 with an optional zone
// (ParseAddr only), "addr/bits" with bits in range.
std::optional<Addr> ParseAddr(std::string_view s);
std::optional<Prefix> ParsePrefix(std::string_view s);
// IPv4-mapped IPv6 in its IPv4 form.
Addr Unmap(Addr a);
std::string AddrString(const Addr& a);
Prefix Masked(Prefix p);

// The matcher of one set. Exact and suffix names are lookups in open-addressing tables over
// one buffer of rule texts (one lookup per label of the host); keywords and prefixes are
// tried in list order.
class Matcher {
 public:
  explicit Matcher(const Set& set);
  // The matching rule's text as stored in the set, or none. Either argument may be empty.
  std::optional<std::string_view> match(std::string_view host, std::string_view addr) const;
  const std::vector<routes::Rule>& preview() const { return preview_; }
  // Bytes held (for the benchmarks).
  size_t bytes() const;

 private:
  // A name that maps to a rule text. The key is a span of texts_ (names are parts of their
  // rule's text), so the tables hold no strings of their own.
  struct Slot {
    uint32_t hash = 0;
    uint32_t keyOff = 0;
    uint32_t keyLen = 0;
    uint32_t text = 0;  // index into spans_ + 1; 0: empty slot
  };
  struct Table {
    std::vector<Slot> slots;
    size_t used = 0;
  };
  struct Net {
    Prefix prefix;
    uint32_t text;
  };
  std::string_view textOf(uint32_t i) const { return {texts_.data() + spans_[i].first, spans_[i].second}; }
  void put(Table& t, uint32_t keyOff, uint32_t keyLen, uint32_t text);
  const Slot* find(const Table& t, std::string_view key) const;
  const Slot* find(const Table& t, std::string_view key, uint64_t hash) const;
  void note(std::string_view kind, std::string_view value, uint32_t text);

  std::string texts_;
  std::vector<std::pair<uint32_t, uint32_t>> spans_;  // offset and length of each rule text
  Table exact_, suffix_;
  std::vector<std::pair<std::string, uint32_t>> keywords_;
  std::vector<Net> nets_;
  std::vector<routes::Rule> preview_;
};

std::shared_ptr<const Matcher> newMatcher(const Set& set);

}  // namespace zorel::ruleset
