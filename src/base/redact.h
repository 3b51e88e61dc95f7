// Links as they may appear in logs, error texts and toasts. Subscription links often carry
// a personal token in their path, query or user part; Redact keeps only what identifies the
// server: the scheme and the host (with its port), and marks that something was left out.
#pragma once

#include <string>
#include <string_view>

namespace zorel {

// "https://sub.example.com:8443/api/v1/client?token=abc" -> "https://sub.example.com:8443/…"
// "https://user:pw@example.com" -> "https://example.com"
// Text that is not a link of the form scheme://host gives "…" (or "" when it is empty), so
// that nothing of an unknown shape is shown.
std::string Redact(std::string_view link);

// Replaces every occurrence of `link` in `text` by Redact(link); for messages of libraries
// that might quote the address they were given.
std::string RedactIn(std::string_view text, std::string_view link);

}  // namespace zorel
