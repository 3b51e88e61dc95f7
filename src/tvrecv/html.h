// Text made safe to place in the pages a phone is served.
#pragma once

#include <string>
#include <string_view>

namespace zorel::tvrecv {

// &, <, >, " and ' as character references.
inline std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace zorel::tvrecv
