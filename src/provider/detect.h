// Recognising what the user pasted, dropped or scanned: a subscription link, a list of
// node share links or a core configuration; other clients' import links are unwrapped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zorel::provider {

// "subscription", "link" or "file".
Result<std::string> Detect(std::string_view text);
// The subscription address inside another client's import link, or the text unchanged.
std::string Unwrap(std::string_view text);
// No error when the content holds nodes.
Status looksLikeNodes(std::string_view content);
// A display name for a list of share links.
std::string linkName(std::string_view text);
// A provider's source file as adding and reloading read it: a regular file of at most the
// download limit (32 MiB), else a clear error; ctx (when given) cancels the read.
Result<std::string> readSourceFile(const std::string& path, const Context* ctx);
// One text to add from the texts of QR codes.
Result<std::string> FromQR(const std::vector<std::string>& texts);

}  // namespace zorel::provider
