/*
 * Maps a status code to its fixed English phrase through a single switch, with no state and no
 * allocation: the results are views of string literals, so a caller may keep one for as long as
 * the program runs.
 */
#include "base/http_status.h"

namespace zorel {

std::string_view HttpStatusText(long code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Not an error: 418, for instance, gives an empty view.
    default: return "";
  }
}

}  // namespace zorel
