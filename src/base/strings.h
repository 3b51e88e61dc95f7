// Small text helpers shared across the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel {

// ASCII case for protocol words, keys and names compared without regard to case: only
// A-Z and a-z change or match across case; every other byte stays as it is.
std::string AsciiLower(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The text without ASCII white space (space, \t, \n, \v, \f, \r) at either end.
std::string_view TrimAsciiSpace(std::string_view s);
// The same, as a string of its own.
inline std::string TrimmedCopy(std::string_view s) { return std::string(TrimAsciiSpace(s)); }

// s with every occurrence of from (left to right, not overlapping) replaced by to; an empty
// from changes nothing.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// The lines of a text without their '\n'; a last line without one counts, an empty end
// does not.
std::vector<std::string_view> Lines(std::string_view text);

// The words of a line, split at ASCII white space.
std::vector<std::string_view> Fields(std::string_view line);

// The parts with sep between them.
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Percent-decoding (%XX escapes, and '+' as a space when asked); nullopt on a malformed
// escape.
std::optional<std::string> PercentDecode(std::string_view s, bool plusIsSpace = false);

// Whether a start argument is a link for the program to open: anything with "scheme://", and
// the program's own "zorel:" links, which may come without the slashes ("zorel:skin/<id>").
bool IsOpenableLink(std::string_view arg);

}  // namespace zorel
