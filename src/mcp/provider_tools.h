// provider_add and provider_remove: adding and removing providers through the change gate.
// A subscription link carries the user's token, so the approval and the errors name it by
// its host only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "mcp/cli_server.h"
#include "mcp/engine.h"
#include "mcp/gate.h"

namespace zorel::mcp {

// A short label of a provider source that holds no secret: the host (and port) of an http or
// https link, "<scheme> link" for another link, else "?".
std::string sourceHost(std::string_view source);

// An error text with a source hidden: the whole source becomes "…", then its query "…" and
// its path (when not empty or "/") "/…".
std::string redactSource(std::string_view text, std::string_view source);

struct ProviderHost {
  // The stored providers (id and name) for the finder.
  std::function<std::vector<ProviderRef>()> providers;
  // The view of a stored provider as it is now (used for the answer of a removal).
  std::function<Json(const std::string& id)> view;
  // Adds a provider from a subscription link or node link, or from a file, applies the
  // configuration with it and gives its view. The calling task's context bounds a download.
  std::function<zorel::Result<Json>(const Context& ctx, const std::string& source)> addSource;
  std::function<zorel::Result<Json>(const Context& ctx, const std::string& path)> addFile;
  // Deletes a provider and applies the configuration without it.
  std::function<Status(const std::string& id)> remove;
};

// The two tools with their runs (both need every hook).
std::vector<Tool> providerTools(Gate& gate, const ProviderHost& host);

}  // namespace zorel::mcp
