/*
 * Answers which rule of a set covers a given host or address. Building joins the rule texts into
 * one string, queues the names as offsets into it, then sizes and fills two hash tables, one for
 * exact names and one for suffixes. A lookup tries the exact name, the suffixes, the keywords and
 * last the networks, and stops at the first hit. Building and lookup must hash names the same way,
 * from the last byte to the first, or stored names are no longer found.
 */
#include <bit>
#include <cstring>

#include "ruleset/parse.h"

namespace zorel::ruleset {

namespace {

// FNV-1a taken from the last byte back to the first, so that one pass over a host gives the
// hash of every suffix that starts at a label.
constexpr uint64_t kSeed = 14695981039346656037ull, kPrime = 1099511628211ull;

// Must stay in step with the running hash in match, which hands its values to find in place of
// this result.
uint64_t hashOf(std::string_view s) {
  uint64_t h = kSeed;
  for (size_t i = s.size(); i-- > 0;) {
    h ^= static_cast<unsigned char>(s[i]);
    h *= kPrime;
  }
  return h;
}

// Where a name goes while the matcher is being built.
struct Pending {
  bool suffix;
  // keyOff counts from the start of texts_, while text is the index of the rule in spans_.
  uint32_t keyOff, keyLen, text;
};

}  // namespace

// Keeps the first five accepted entries in rule order; those the constructor skips before this
// call take up no place.
void Matcher::note(std::string_view kind, std::string_view value, uint32_t text) {
  if (preview_.size() >= 5) return;
  routes::Rule r;
  r.Text = std::string(textOf(text));
  r.Kind = std::string(kind);
  r.Value = std::string(value);
  preview_.push_back(std::move(r));
}

// Probes slot after slot, so the table needs a power-of-two size and at least one free slot, or
// the loop would not end.
void Matcher::put(Table& t, uint32_t keyOff, uint32_t keyLen, uint32_t text) {
  std::string_view key(texts_.data() + keyOff, keyLen);
  uint64_t h = hashOf(key);
  size_t mask = t.slots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = t.slots[i];
    if (s.text == 0) {
      // The low bits of the hash choose the slot, so the high half is kept as a quick check before
      // the bytes are compared. The rule index is stored plus one because 0 marks a free slot.
      s = Slot{static_cast<uint32_t>(h >> 32), keyOff, keyLen, text + 1};
      t.used++;
      return;
    }
    // A later entry with the same name takes its place.
    if (s.hash == static_cast<uint32_t>(h >> 32) && s.keyLen == keyLen &&
        std::memcmp(texts_.data() + s.keyOff, key.data(), keyLen) == 0) {
      s.keyOff = keyOff;
      s.text = text + 1;
      return;
    }
  }
}

const Matcher::Slot* Matcher::find(const Table& t, std::string_view key) const { return find(t, key, hashOf(key)); }

const Matcher::Slot* Matcher::find(const Table& t, std::string_view key, uint64_t h) const {
  // A table without names has no slots, and its mask would wrap to the largest size_t.
  if (t.used == 0) return nullptr;
  uint32_t hi = static_cast<uint32_t>(h >> 32);
  size_t mask = t.slots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = t.slots[i];
    // Nothing is ever removed, so a free slot proves the key is absent.
    if (s.text == 0) return nullptr;
    if (s.hash == hi && s.keyLen == key.size() && std::memcmp(texts_.data() + s.keyOff, key.data(), key.size()) == 0)
      return &s;
  }
}

Matcher::Matcher(const Set& set) {
  size_t total = 0;
  for (const auto& r : set.Rules) total += r.size();
  texts_.reserve(total);
  spans_.reserve(set.Rules.size());
  for (const auto& r : set.Rules) {
    spans_.emplace_back(static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(r.size()));
    texts_ += r;
  }

  std::vector<Pending> pending;
  pending.reserve(set.Rules.size());
  auto name = [&](bool suffix, uint32_t text, size_t from, size_t len) {
    // For "DOMAIN,a.com" stored at offset 100, from is 7 and the key starts at 107.
    pending.push_back(Pending{suffix, static_cast<uint32_t>(spans_[text].first + from), static_cast<uint32_t>(len), text});
  };
  for (uint32_t i = 0; i < spans_.size(); i++) {
    std::string_view e = textOf(i);
    if (set.Behavior == kDomain) {
      std::string_view look = e.starts_with("+.") ? e.substr(2) : e;
      if (look.find('*') != std::string_view::npos) continue;  // wildcards are the core's
      if (e.starts_with("+.") || e.starts_with(".")) {
        // cut is 2 for "+.a.com" and 1 for ".a.com"; both leave the key "a.com".
        size_t cut = 0;
        if (e.size() > cut && e[cut] == '+') cut++;
        if (e.size() > cut && e[cut] == '.') cut++;
        name(true, i, cut, e.size() - cut);
        note("suffix", e.substr(cut), i);
      } else {
        name(false, i, 0, e.size());
        note("domain", e, i);
      }
    } else if (set.Behavior == kIPCIDR) {
      if (auto p = ParsePrefix(e)) {
        nets_.push_back(Net{Masked(*p), i});
        note("ip", e, i);
      }
    } else {
      size_t c1 = e.find(',');
      if (c1 == std::string_view::npos) continue;
      std::string_view kind = e.substr(0, c1);
      size_t c2 = e.find(',', c1 + 1);
      // In "DOMAIN,a.com,x" the commas are at 6 and 12, which gives 12 - 7 = 5, the length of
      // "a.com".
      size_t vlen = (c2 == std::string_view::npos ? e.size() : c2) - (c1 + 1);
      std::string_view value = e.substr(c1 + 1, vlen);
      if (kind == "DOMAIN") {
        name(false, i, c1 + 1, vlen);
        note("domain", value, i);
      } else if (kind == "DOMAIN-SUFFIX") {
        name(true, i, c1 + 1, vlen);
        note("suffix", value, i);
      } else if (kind == "DOMAIN-KEYWORD") {
        keywords_.emplace_back(std::string(value), i);
        note("keyword", value, i);
      } else if (kind == "IP-CIDR" || kind == "IP-CIDR6") {
        bool src = false;
        // Walks the fields after the value, and one equal to "src" keeps the rule out of nets_.
        // Without a second comma c2 is npos and the loop does not run.
        for (size_t at = c2; at != std::string_view::npos;) {
          size_t next = e.find(',', at + 1);
          if (e.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1) == "src")
            src = true;
          at = next;
        }
        if (src) continue;
        if (auto p = ParsePrefix(value)) {
          nets_.push_back(Net{Masked(*p), i});
          note("ip", value, i);
        }
      }
    }
  }
  size_t nExact = 0, nSuffix = 0;
  for (const auto& p : pending) (p.suffix ? nSuffix : nExact)++;
  // Tables never grow, so they start at least twice as large as the number of names, duplicates
  // included: 3 names give 8 slots. That keeps the free slot that put and find rely on.
  auto size = [](size_t n) { return n == 0 ? size_t(0) : std::bit_ceil(n * 2); };
  exact_.slots.resize(size(nExact));
  suffix_.slots.resize(size(nSuffix));
  for (const auto& p : pending) put(p.suffix ? suffix_ : exact_, p.keyOff, p.keyLen, p.text);
}

std::optional<std::string_view> Matcher::match(std::string_view host, std::string_view addr) const {
  if (host.ends_with('.')) host.remove_suffix(1);
  // Both buffers live until the function returns because host may point into either one. Stored
  // names are compared byte for byte, so only lower-case ones can match.
  char buf[256];
  std::string big;
  bool upper = false;
  for (char c : host)
    if (c >= 'A' && c <= 'Z') {
      upper = true;
      break;
    }
  if (upper) {
    char* out = buf;
    if (host.size() > sizeof buf) {
      big.resize(host.size());
      out = big.data();
    }
    for (size_t i = 0; i < host.size(); i++) {
      char c = host[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    host = std::string_view(out, host.size());
  }
  if (!host.empty()) {
    // The hash of every suffix that starts at a label, in one pass from the end; the slots
    // they land on are fetched at once, so the lookups wait for memory together.
    constexpr size_t kMost = 64;
    uint32_t starts[kMost];
    uint64_t hashes[kMost];
    size_t n = 0;
    uint64_t h = kSeed;
    for (size_t i = host.size(); i-- > 0;) {
      h ^= static_cast<unsigned char>(host[i]);
      h *= kPrime;
      // For "a.b.com" this records the starts 4, 2 and 0, so the shortest suffix comes first and
      // the whole host last.
      if ((i == 0 || host[i - 1] == '.') && n < kMost) {
        starts[n] = static_cast<uint32_t>(i);
        hashes[n++] = h;
      }
    }
    // With more than 64 labels the start at 0 is not recorded, and the host's hash is computed
    // separately.
    bool whole = n > 0 && starts[n - 1] == 0;
    uint64_t hostHash = whole ? hashes[n - 1] : hashOf(host);
    if (exact_.used) __builtin_prefetch(&exact_.slots[hostHash & (exact_.slots.size() - 1)]);
    if (suffix_.used)
      for (size_t k = 0; k < n; k++) __builtin_prefetch(&suffix_.slots[hashes[k] & (suffix_.slots.size() - 1)]);
    if (const Slot* s = find(exact_, host, hostHash)) return textOf(s->text - 1);
    if (suffix_.used) {
      if (!whole || n == kMost) {
        // More labels than kept: the plain walk, longest suffix first.
        std::string_view rest = host;
        while (true) {
          if (const Slot* s = find(suffix_, rest)) return textOf(s->text - 1);
          size_t dot = rest.find('.');
          if (dot == std::string_view::npos) break;
          rest.remove_prefix(dot + 1);
        }
      } else {
        // Runs backwards so that the longest suffix wins: with "com" and "b.com" both stored,
        // "a.b.com" finds "b.com".
        for (size_t k = n; k-- > 0;)
          if (const Slot* s = find(suffix_, host.substr(starts[k]), hashes[k])) return textOf(s->text - 1);
      }
    }
    for (const auto& [kw, text] : keywords_)
      if (host.find(kw) != std::string_view::npos) return textOf(text);
  }
  if (!addr.empty() && !nets_.empty()) {
    // An address that does not parse gives no match, not an error. Networks are tried in rule
    // order and the first that contains the address wins, unlike equal names, where the last one
    // does.
    if (auto a = ParseAddr(addr)) {
      Addr u = Unmap(*a);
      for (const auto& n : nets_)
        if (n.prefix.Contains(u)) return textOf(n.text);
    }
  }
  return std::nullopt;
}

// An estimate: it counts reserved capacity, not just what is filled, and leaves out the preview
// entries.
size_t Matcher::bytes() const {
  size_t n = sizeof(*this) + texts_.capacity() + spans_.capacity() * sizeof(spans_[0]) +
             (exact_.slots.capacity() + suffix_.slots.capacity()) * sizeof(Slot) + nets_.capacity() * sizeof(Net);
  for (const auto& [kw, _] : keywords_) n += sizeof(kw) + kw.capacity();
  return n;
}

std::shared_ptr<const Matcher> newMatcher(const Set& set) { return std::make_shared<const Matcher>(set); }

}  // namespace zorel::ruleset
