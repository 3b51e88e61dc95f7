// MaxMind DB fixtures written at test time with Debian's MaxMind DB writer (Perl): two
// networks, 203.0.113.0/24 (AS64500 "Example Net", written with blanks around it) and
// 2001:db8::/32 (AS64501 "Six Net").
#pragma once

#include <string>

namespace zorel::testing {

// Writes the fixture with the given database type to path; the path, or empty when the
// writer is not installed or failed.
std::string WriteASNFixture(const std::string& path, const std::string& type = "GeoLite2-ASN");

}  // namespace zorel::testing
