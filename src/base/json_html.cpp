/*
 * Copies the text byte by byte, widening three HTML-sensitive characters into six-character
 * escapes and passing the rest through.
 */
#include "base/json_html.h"

namespace zorel {

std::string EscapeJSONForHTML(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace zorel
