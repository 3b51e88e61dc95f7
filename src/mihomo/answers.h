// The core's answers listing proxies and connections, read straight from the text into the
// records of client.h: a proxies answer of tens of thousands of nodes, and groups of as many
// members, is walked once (simdjson), without building a JSON tree first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mihomo/client.h"

namespace zorel::mihomo {

// Deepest nesting accepted in an answer.
inline constexpr size_t kAnswerDepth = 512;

// {"proxies": {name: proxy, …}} and {"providers": {name: {"proxies": [proxy, …], …}, …}}.
Result<ProxyMap> DecodeProxies(std::string_view answer);
Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer);

// The same answers read as they arrive: each piece of the text goes to Feed, in order and cut
// anywhere, then Finish gives the records. Only the member being cut is held (one proxy, one
// provider's field or one of its nodes), never the whole text. Feed fails as soon as the text
// is known to be broken, and again on every later call; the errors are those of the decoders
// above, which read through these.
// The groups' member lists a read found, by group, each with a hash of its text as written.
struct KnownList {
  uint64_t hash = 0;
  NameList list;
};
using KnownLists = std::unordered_map<std::string, KnownList>;

class ProxiesReader {
 public:
  ProxiesReader();
  // A reader that takes a group's list from `last` (what an earlier read found, or none) when
  // the list's text is the same, instead of reading it name by name, and keeps what it finds.
  explicit ProxiesReader(std::shared_ptr<const KnownLists> last);
  ~ProxiesReader();
  ProxiesReader(const ProxiesReader&) = delete;
  ProxiesReader& operator=(const ProxiesReader&) = delete;
  Status Feed(std::string_view piece);
  Result<ProxyMap> Finish();
  // The lists this read found (with the second constructor; none otherwise).
  std::shared_ptr<const KnownLists> Lists() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// FNV-1a (64-bit) over each name in ascending byte order, then a zero byte, then each member of
// that entry's list in order, each followed by a zero byte. A signature of which proxies there
// are and which members each group lists, in order: a
// selection or a test result leaves it as it is. Entries count in any order.
uint64_t MembersSignature(const ProxyMap& proxies);

class ProvidersReader {
 public:
  ProvidersReader();
  // A reader that keeps only the name of a node `known` accepts (called with the name as
  // read), not its record.
  explicit ProvidersReader(std::function<bool(std::string_view)> known);
  ~ProvidersReader();
  ProvidersReader(const ProvidersReader&) = delete;
  ProvidersReader& operator=(const ProvidersReader&) = delete;
  Status Feed(std::string_view piece);
  Result<std::map<std::string, ProxyProvider>> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The connections answer, {"connections": [connection, …], "downloadTotal": n, …}, read the
// same way: one connection at a time. Lenient as SnapshotFromJson: a member missing or of
// another type stays empty, an element that is no object gives an empty connection. Bounded:
// an answer longer than maxBytes is refused (Feed fails once the text passes it), connections
// past kMaxAnswerConns are skipped unread, and a route path keeps kMaxPathSteps names.
inline constexpr size_t kMaxConnectionsAnswer = size_t{64} << 20;
inline constexpr size_t kMaxAnswerConns = 20000;
inline constexpr size_t kMaxPathSteps = 64;

class ConnectionsReader {
 public:
  explicit ConnectionsReader(size_t maxBytes = kMaxConnectionsAnswer);
  ~ConnectionsReader();
  ConnectionsReader(const ConnectionsReader&) = delete;
  ConnectionsReader& operator=(const ConnectionsReader&) = delete;
  Status Feed(std::string_view piece);
  Result<Snapshot> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Result<Snapshot> DecodeConnections(std::string_view answer, size_t maxBytes = kMaxConnectionsAnswer);

// A 64-bit hash of a text fed in pieces: the same value for the same text however it was cut,
// so that an answer read as it arrives can be told equal to the last one.
class StreamHash {
 public:
  void Add(std::string_view piece);
  uint64_t Value() const;
  uint64_t size() const { return size_; }

 private:
  // Four lanes of sixteen bytes each, folded in side by side: no lane waits on another's
  // product, so a block of 64 bytes costs about what one of 16 did.
  static constexpr size_t kBlock = 64;
  void Block(const unsigned char* p);
  uint64_t h_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  uint64_t size_ = 0;
  unsigned char tail_[kBlock] = {};
  size_t tailLen_ = 0;
};

}  // namespace zorel::mihomo
