// The place catalogue: countries, cities and the CDN data-centre codes, and the questions
// asked of them: where a node exits judged from its name, where a measured exit is, which
// place a country code names, and how a place name reads in the interface language. Place
// names are kept in Simplified Chinese and translated only when shown. Everything is pure
// and built once; any thread may call it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace zorel::geo {

struct Place {
  std::string Country;  // ISO 3166 alpha-2 in capitals
  std::string City;     // Simplified Chinese; the country's name when only the country is known
  std::string Flag;     // two regional-indicator characters, or empty
  double Lat = 0;
  double Lon = 0;

  bool operator==(const Place&) const = default;
};
Json ToJson(const Place& p);
// Lenient: missing members stay empty.
Place PlaceFromJson(const Json& j);

// The exit guessed from a node's name.
std::pair<Place, bool> FromName(std::string_view name);
// The place of a measured exit from the country and data-centre codes a trace reports.
std::pair<Place, bool> FromTrace(std::string_view country, std::string_view colo);
// The country's place: its name as City and its main city's coordinates.
std::pair<Place, bool> Country(std::string_view code);
// A place name in "zh", "en", "ja" or "zh-Hant".
std::string Display(std::string_view name, std::string_view language);
// The node name without flag emoji and the separators around them.
std::string Label(std::string_view name);
// The text without invisible characters (unchanged when nothing else would be left).
std::string Visible(std::string_view text);
// The flag of a two-capital-letter code, else empty.
std::string flag(std::string_view code);

}  // namespace zorel::geo
