// The checks of a pack folder before the gallery installs it or a developer folder is loaded:
// which files it holds and how large, whether its images are safe and readable, the top-level
// facts of skin.json, the format's JSON Schema, and last the skin engine's own checker.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "skingallery/schema.h"

namespace zorel::skingallery {

struct Finding {
  std::string Path;  // inside the pack ("img/a.png"), in skin.json ("surfaces.window"), or empty
  std::string Message;
  std::string String() const { return Path.empty() ? Message : Path + ": " + Message; }
  bool operator==(const Finding&) const = default;
};

using Findings = std::vector<Finding>;
// The findings joined one a line.
std::string FindingsText(const Findings& f);
// An error of kind kFindings: the context, then the findings one a line.
Error FindingsError(const std::string& context, const Findings& f);

// The top-level facts of a pack's skin.json.
struct Meta {
  int64_t Format = 0;
  std::string ID, Version, MinApp, Author, License;
  std::map<std::string, std::string> Names, Notes;
  std::vector<std::string> Tags;
  std::string Accent;
  Json Light, Dark;
};
Result<Meta> readMeta(const std::string& dir);

// The skin engine's checks of a folder: one "path: message" text per error.
using Checker = std::function<std::vector<std::string>(const std::string& dir)>;
std::vector<std::string> engineChecker(const std::string& dir);

struct CheckResult {
  Findings findings;
  Meta meta;
};
CheckResult Check(const std::string& dir, const std::string& expectedID, const Schema* schema, const Checker& engine);

// At most one finding about one image file (p is its path inside the pack).
Findings checkImage(const std::string& file, const std::string& p);
// Whether an SVG is safe to draw: a streaming read that refuses a document type, entities,
// scripts, event handlers and any reference that is not "#…" or "data:image/…". The refusal names
// what it found.
Status checkSVG(std::string_view text);

// Preview images are outside input decoded by the window: their header is read first and the
// format (PNG, WebP, JPEG, GIF, BMP, or a safe SVG) and size (4096 a side, 16 million pixels)
// are held to caps before anything decodes them.
Status checkPreview(std::string_view bytes);

// Compiles the schema text once per distinct text.
Result<std::shared_ptr<const Schema>> CompileSchema(std::string_view text);
Findings SchemaFindings(const Schema& schema, std::string_view json);

}  // namespace zorel::skingallery
