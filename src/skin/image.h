// What a pack image is, checked before anything decodes it: PNG, WebP or SVG only, within
// the pixel caps, and SVG without entities or references to anything outside itself.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorel::skin {

struct ImageInfo {
  enum Type { PNG, WebP, SVG } type = PNG;
  int w = 0, h = 0;  // 0 for an SVG without a size
};

// The kind and size of an image as the renderer sees it; an image it refuses to draw gives an
// error that says why (the pack checker reports the same).
Result<ImageInfo> SniffImage(std::string_view bytes);

// Whether an SVG is safe to draw, read as a stream of tags: no document type or entities, no
// scripts, event handlers or foreign objects, and every reference ("href", "src", "url(…)")
// either "#…" or "data:image/…". The error names what was found.
Status checkSVG(std::string_view text);

}  // namespace zorel::skin
