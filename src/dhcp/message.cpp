/*
 * Turns a DHCPv4 datagram into a Message and back, and cleans the names devices send. Parse checks
 * the fixed header, then walks the options and gathers their values by code in Opts, which Type,
 * AddrOpt and Hostname read later. Marshal writes the same fields at the same offsets, so a layout
 * change has to be made in both. Numbers are big-endian on the wire.
 */
#include "dhcp/message.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
// Must be defined before pcre2.h is included; 8 selects the functions that work on bytes and
// UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include "base/utf8.h"

namespace zorel::dhcp {
namespace {

constexpr uint8_t kCookie[4] = {99, 130, 83, 99};

// Checks no bounds: the caller makes sure four bytes exist from at. Bytes 1, 2, 3, 4 give
// 0x01020304.
uint32_t Get32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// What a device may call itself where we show it: letters, marks, numbers, punctuation,
// symbols (by their Unicode general category) and the plain space. Controls, format
// characters, other white space, private-use and unassigned code points are left out.
bool Printable(char32_t r) {
  if (r == ' ') return true;
  // One compiled class, shared by every thread (matching it changes nothing in it).
  static pcre2_code* const kGraphic = [] {
    int err = 0;
    PCRE2_SIZE at = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\A[\p{L}\p{M}\p{N}\p{P}\p{S}]\z)"), PCRE2_ZERO_TERMINATED,
                         PCRE2_UTF, &err, &at, nullptr);
  }();
  // If the pattern didn't compile, no character but the space passes, rather than all of them.
  if (!kGraphic) return false;
  std::string one;
  AppendRune(one, r);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(kGraphic, nullptr);
  if (!md) return false;
  int rc = pcre2_match(kGraphic, reinterpret_cast<PCRE2_SPTR>(one.data()), one.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  return rc >= 0;
}

}  // namespace

Result<Message> Parse(std::span<const uint8_t> d) {
  // The size test comes first and keeps the cookie bytes from being read past a short packet.
  if (d.size() < kHeaderSize || d[236] != kCookie[0] || d[237] != kCookie[1] || d[238] != kCookie[2] ||
      d[239] != kCookie[3])
    return Fail("dhcp: not a DHCP packet");
  if (d[1] != 1 || d[2] != 6) return Fail("dhcp: not an Ethernet client");
  Message m;
  m.Op = d[0];
  m.XID = Get32(d, 4);
  m.Flags = uint16_t(d[10] << 8 | d[11]);
  m.CIAddr = Get32(d, 12);
  m.YIAddr = Get32(d, 16);
  m.GIAddr = Get32(d, 24);
  // Six bytes of the address field, matching the length checked above.
  m.CHAddr.assign(d.begin() + 28, d.begin() + 34);
  size_t i = kHeaderSize;
  while (i < d.size()) {
    uint8_t code = d[i];
    if (code == 255) break;
    // Padding is a single byte with no length after it.
    if (code == 0) {
      i++;
      continue;
    }
    if (d.size() - i < 2) return Fail("dhcp: an option runs past the packet");
    size_t len = d[i + 1];
    // At least two bytes are known to remain, so the subtraction can't wrap. A value may end
    // exactly at the packet's end.
    if (d.size() - i - 2 < len) return Fail("dhcp: an option runs past the packet");
    // An option that appears more than once has its parts joined in order.
    Bytes& v = m.Opts[code];
    v.insert(v.end(), d.begin() + long(i + 2), d.begin() + long(i + 2 + len));
    i += 2 + len;
  }
  return m;
}

Bytes Message::Marshal() const {
  Bytes b(kHeaderSize, 0);
  b.reserve(kMinMessage);
  b[0] = Op;
  b[1] = 1;
  b[2] = 6;
  Put32(b, 4, XID);
  b[10] = uint8_t(Flags >> 8);
  b[11] = uint8_t(Flags);
  Put32(b, 12, CIAddr);
  Put32(b, 16, YIAddr);
  Put32(b, 24, GIAddr);
  for (size_t i = 0; i < CHAddr.size() && i < 16; i++) b[28 + i] = CHAddr[i];
  for (int k = 0; k < 4; k++) b[236 + k] = kCookie[k];
  auto put = [&](uint8_t code, const Bytes& v) {
    // The length has one byte on the wire, so a longer value is left out whole.
    if (v.size() > 255) return;
    b.push_back(code);
    b.push_back(uint8_t(v.size()));
    b.insert(b.end(), v.begin(), v.end());
  };
  if (auto it = Opts.find(kOptMessageType); it != Opts.end()) put(it->first, it->second);
  for (const auto& [code, v] : Opts)
    if (code != kOptMessageType && code != 0 && code != 255) put(code, v);
  b.push_back(255);
  // The zeros follow the end mark, where Parse has already stopped reading.
  if (b.size() < kMinMessage) b.resize(kMinMessage, 0);
  return b;
}

uint8_t Message::Type() const {
  auto it = Opts.find(kOptMessageType);
  // 0 is no message type, so it stands for a missing or malformed option.
  return it != Opts.end() && it->second.size() == 1 ? it->second[0] : 0;
}

IPv4 Message::AddrOpt(uint8_t code) const {
  auto it = Opts.find(code);
  // Longer values are fine: a list of two routers is 8 bytes and gives the first.
  if (it == Opts.end() || it->second.size() < 4) return 0;
  return Get32(it->second, 0);
}

std::string Message::Hostname() const {
  auto it = Opts.find(kOptHostName);
  if (it == Opts.end()) return {};
  return SafeName(std::string_view(reinterpret_cast<const char*>(it->second.data()), it->second.size()));
}

std::string SafeName(std::string_view raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    int32_t cp = -1;
    int n = DecodeRune(raw, i, &cp);
    i += size_t(n);
    if (cp < 0 || !Printable(char32_t(cp))) continue;
    std::string enc;
    AppendRune(enc, char32_t(cp));
    // The whole encoded character is measured before it is added: after 62 bytes, a two-byte one
    // would make 64, so the name ends there.
    if (out.size() + enc.size() > 63) break;
    out += enc;
  }
  // Trimmed last, since dropped characters can leave spaces at the ends. The result may be empty.
  return std::string(TrimSpace(out));
}

std::string MACText(std::span<const uint8_t> mac) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < mac.size(); i++) {
    if (i) out += ':';
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

Bytes U32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

}  // namespace zorel::dhcp
