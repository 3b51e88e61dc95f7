// Send links and the address rules that keep the nearby exchange inside the LAN.
//
// A device shows its own send link (as text and as a QR code): the send page of the maker's
// site, or the program's own "zorel://send#", followed by the device's LAN address and port
// and, after a "/", its current one-time key. Whoever opens the link can
// send this device a configuration sealed with that key; a link without a key still names the
// device, and the sender then proves itself by the code both screens show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorel::nearby {

inline constexpr std::string_view kSendPage = "https://zorel.app/s#";
inline constexpr std::string_view kSendLink = "zorel://send#";

struct SendLink {
  std::string addr;  // ip:port, IPv6 in brackets
  std::string key;   // the one-time key (base64url, 43 characters), or empty
};

// The address (and key) of a send link; none when the text is not one.
std::optional<SendLink> ParseLink(std::string_view text);
// This device's send link for an address (ip:port) and key.
std::string MakeLink(const std::string& addr, const std::string& key);

// A private IPv4 address, a link-local one (169.254/16, fe80::/10) or a loopback one; an
// IPv4-mapped IPv6 address counts as its IPv4 form. Unique-local IPv6 and public addresses
// are not local. Zones ("%eth0") are allowed.
bool Local(std::string_view ip);
// A peer's IP as the exchange keys and shows it: an IPv4-mapped IPv6 address (an IPv4 peer of
// the dual-stack listener, "::ffff:192.168.1.20") in its IPv4 form, any other text unchanged.
std::string PeerIP(std::string_view ip);
// host:port whose host is an IP literal (no names) that is Local.
bool localHost(std::string_view hostPort);
// host:port, or [host]:port when the host holds a ":".
std::string HostPort(std::string_view host, int port);
// Splits host:port ([v6]:port); false when it is not of that form or the port is not 1-65535
// (0 allowed with zeroOK).
bool SplitHostPort(std::string_view hostPort, std::string* host, int* port, bool zeroOK = false);

}  // namespace zorel::nearby
