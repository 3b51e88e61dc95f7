// UTF-8 text one code point at a time: decoding, encoding and validity. Decoding is strict:
// overlong forms, surrogates and values past U+10FFFF are not valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorel {

// The replacement character written in place of bytes that are not UTF-8.
inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the code point at s[i] (i < s.size()) and returns its length in bytes. A byte that
// does not start a valid sequence gives *cp = -1 and length 1.
int DecodeRune(std::string_view s, size_t i, int32_t* cp);

// The code point at s[i], advancing i past it; a byte that does not start a valid sequence
// gives U+FFFD and advances one. (A U+FFFD written in the text decodes the same way but
// advances three.)
char32_t NextRune(std::string_view s, size_t& i);

// Appends the UTF-8 form of code point r (r <= U+10FFFF).
void AppendRune(std::string& out, char32_t r);

// Whether the whole text is valid UTF-8.
bool ValidUTF8(std::string_view s);

// The text with every byte that does not start a valid sequence replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// Unicode white space: the ASCII blanks (tab, line feed, vertical tab, form feed, carriage
// return, space), U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpaceRune(char32_t r);

// The text without Unicode white space at either end.
std::string_view TrimSpace(std::string_view s);

// Unicode simple case folding: each code point to its one-code-point fold (Unicode 14), so
// "Über" and "über", "Телефон" and "ТЕЛЕФОН" fold alike; a code point without a fold is its own.
char32_t SimpleFold(char32_t c);
// Unicode simple case mapping, from the same database: each code point to its one-code-point
// upper or lower case ("é" and "É", "ộ" and "Ộ", "ж" and "Ж"); a code point without one, or
// whose case needs more than one code point ("ß" upper-cased is "SS"), is its own.
char32_t SimpleUpper(char32_t c);
char32_t SimpleLower(char32_t c);
// The text with every code point mapped; bytes that are not UTF-8 stay as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Whether two texts are equal without regard to letter case, for names a person types: equal
// once folded. Bytes that are not UTF-8 match only the same bytes.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace zorel
