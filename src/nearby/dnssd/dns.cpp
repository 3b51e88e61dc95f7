/*
 * Turns DNS packets into Message values and back. Parsing moves one cursor through the header, the
 * questions and the three record sections in wire order, and a single malformed item rejects the
 * whole packet. Names are read against the entire packet, because compression pointers refer to
 * offsets from its start. Packing goes the other way with full names, building each record's data
 * separately so that its length can be written first.
 */
#include "nearby/dnssd/dns.h"

#include "base/strings.h"

namespace zorel::nearby::dnssd {

namespace {

struct Reader {
  std::string_view p;
  size_t at = 0;
  bool ok = true;

  // A short read leaves the cursor in place, returns 0 and clears ok, which stays cleared, so
  // callers can read several fields and test once. The high byte comes first: 0x14 0xE9 gives
  // 5353.
  uint16_t U16() {
    if (at + 2 > p.size()) {
      ok = false;
      return 0;
    }
    uint16_t v = static_cast<uint16_t>((uint8_t(p[at]) << 8) | uint8_t(p[at + 1]));
    at += 2;
    return v;
  }
  uint32_t U32() {
    // The high half is read in its own statement because the operands of | have no fixed
    // evaluation order.
    uint32_t hi = U16();
    return (hi << 16) | U16();
  }

  // A name at `from`; returns the position after it in the packet (not after a jump).
  std::optional<std::string> NameAt(size_t from, size_t* after) {
    // Collects labels until the zero byte. Each jump must land before limit, which then drops to
    // the target, so targets strictly decrease and a loop cannot form. For example, a label at 40
    // followed by a pointer at 44 back to 40 is followed once; meeting that pointer again fails,
    // as 40 is not below 40.
    std::string out;
    size_t pos = from;
    size_t limit = from;  // a pointer must point before the label that holds it
    int jumps = 0;
    bool jumped = false;
    size_t total = 0;
    for (;;) {
      if (pos >= p.size()) return std::nullopt;
      uint8_t len = uint8_t(p[pos]);
      if ((len & 0xc0) == 0xc0) {
        if (pos + 1 >= p.size()) return std::nullopt;
        size_t to = ((len & 0x3f) << 8) | uint8_t(p[pos + 1]);
        // The first pointer ends the name where it stands in the packet, so the cursor resumes
        // after its two bytes.
        if (!jumped) *after = pos + 2;
        if (to >= limit || ++jumps > kMaxPointers) return std::nullopt;  // forward or looping
        jumped = true;
        limit = to;
        pos = to;
        continue;
      }
      if ((len & 0xc0) != 0) return std::nullopt;  // reserved label types
      if (len == 0) {
        if (!jumped) *after = pos + 1;
        break;
      }
      if (pos + 1 + len > p.size()) return std::nullopt;
      // Counts each label with its length byte, but not the closing zero.
      total += len + 1;
      if (total > 255) return std::nullopt;
      out.append(p.substr(pos + 1, len));
      out += '.';
      pos += 1 + len;
      if (!jumped) limit = pos;
    }
    if (out.empty()) out = ".";
    return out;
  }
  std::optional<std::string> Name() {
    size_t after = at;
    auto n = NameAt(at, &after);
    if (!n) {
      ok = false;
      return std::nullopt;
    }
    at = after;
    return n;
  }
};

bool PutName(std::string& out, std::string_view name) {
  // The root is handled apart because the loop below refuses empty labels.
  if (name == ".") {
    out += '\0';
    return true;
  }
  // A dotted name of 254 bytes with its final dot takes 255 on the wire: each dot becomes a length
  // byte and a zero closes the name.
  if (name.size() > 254) return false;
  size_t i = 0;
  while (i < name.size()) {
    size_t j = name.find('.', i);
    if (j == std::string_view::npos) j = name.size();
    size_t len = j - i;
    if (len == 0 || len > 63) return false;
    out += static_cast<char>(len);
    out.append(name.substr(i, len));
    i = j + 1;
  }
  out += '\0';
  return true;
}

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v & 0xffff));
}

std::optional<Record> ReadRecord(Reader& r) {
  Record rec;
  auto name = r.Name();
  if (!name) return std::nullopt;
  rec.name = *name;
  rec.type = r.U16();
  rec.cls = r.U16();
  rec.ttl = r.U32();
  uint16_t len = r.U16();
  // Once the data is known to lie inside the packet, the cases can work up to end without further
  // packet checks on fixed fields.
  if (!r.ok || r.at + len > r.p.size()) return std::nullopt;
  size_t start = r.at, end = r.at + len;
  switch (rec.type) {
    case kA:
      if (len != 4) return std::nullopt;
      rec.a = r.U32();
      break;
    case kPTR: {
      auto t = r.Name();
      // Name may read past this record's data, so the cursor must stop exactly at its end.
      if (!t || r.at != end) return std::nullopt;
      rec.target = *t;
      break;
    }
    case kSRV: {
      r.U16();  // priority
      r.U16();  // weight
      rec.port = r.U16();
      auto t = r.Name();
      if (!t || r.at != end) return std::nullopt;
      rec.target = *t;
      break;
    }
    case kTXT: {
      size_t pos = start;
      while (pos < end) {
        uint8_t n = uint8_t(r.p[pos]);
        // A string may not cross the end of the record, and at most 64 are accepted.
        if (pos + 1 + n > end || rec.txt.size() >= 64) return std::nullopt;
        rec.txt.emplace_back(r.p.substr(pos + 1, n));
        pos += 1 + n;
      }
      break;
    }
    default:
      break;  // kept only by name and type
  }
  r.at = end;
  (void)start;
  return rec;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return EqualFoldAscii(a, b); }

std::optional<Message> Parse(std::string_view packet) {
  if (packet.size() < 12 || packet.size() > kMaxPacket) return std::nullopt;
  Reader r{packet};
  Message m;
  m.id = r.U16();
  m.flags = r.U16();
  // Declarators are evaluated left to right, so the four counts are read in header order.
  uint16_t qd = r.U16(), an = r.U16(), ns = r.U16(), ar = r.U16();
  // Checked before the loops, so a header cannot demand more than 64 questions or 64 records in
  // total.
  if (qd > kMaxRecords || size_t(an) + ns + ar > kMaxRecords) return std::nullopt;
  for (uint16_t i = 0; i < qd; i++) {
    Question q;
    auto n = r.Name();
    if (!n) return std::nullopt;
    q.name = *n;
    q.type = r.U16();
    q.cls = r.U16();
    if (!r.ok) return std::nullopt;
    m.questions.push_back(std::move(q));
  }
  for (auto [count, into] : {std::pair{an, &m.answers}, std::pair{ns, &m.authority}, std::pair{ar, &m.additional}})
    for (uint16_t i = 0; i < count; i++) {
      auto rec = ReadRecord(r);
      if (!rec) return std::nullopt;
      into->push_back(std::move(*rec));
    }
  return m;
}

std::optional<std::string> Pack(const Message& m) {
  std::string out;
  // The casts cannot hide an overflowing count: 65536 entries of at least 5 bytes each exceed
  // kMaxPacket, so the final check refuses the message.
  Put16(out, m.id);
  Put16(out, m.flags);
  Put16(out, static_cast<uint16_t>(m.questions.size()));
  Put16(out, static_cast<uint16_t>(m.answers.size()));
  Put16(out, static_cast<uint16_t>(m.authority.size()));
  Put16(out, static_cast<uint16_t>(m.additional.size()));
  for (const auto& q : m.questions) {
    if (!PutName(out, q.name)) return std::nullopt;
    Put16(out, q.type);
    Put16(out, q.cls);
  }
  for (const auto* list : {&m.answers, &m.authority, &m.additional})
    for (const auto& rec : *list) {
      if (!PutName(out, rec.name)) return std::nullopt;
      Put16(out, rec.type);
      Put16(out, rec.cls);
      Put32(out, rec.ttl);
      std::string data;
      switch (rec.type) {
        case kA:
          Put32(data, rec.a);
          break;
        case kPTR:
          if (!PutName(data, rec.target)) return std::nullopt;
          break;
        case kSRV:
          Put16(data, 0);
          Put16(data, 0);
          Put16(data, rec.port);
          if (!PutName(data, rec.target)) return std::nullopt;
          break;
        case kTXT:
          for (const auto& t : rec.txt) {
            if (t.size() > 255) return std::nullopt;
            data += static_cast<char>(t.size());
            data += t;
          }
          // TXT data must hold at least one string, so an empty list is written as a single empty
          // one.
          if (rec.txt.empty()) data += '\0';
          break;
        default:
          return std::nullopt;
      }
      Put16(out, static_cast<uint16_t>(data.size()));
      out += data;
    }
  if (out.size() > kMaxPacket) return std::nullopt;
  return out;
}

}  // namespace zorel::nearby::dnssd
