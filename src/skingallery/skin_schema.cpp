// The skin format's JSON Schema. It describes the shape of skin.json (which keys hold which
// sorts of value); the skin checker holds a pack to everything finer.
#include "skingallery/schema.h"

namespace zorel::skingallery {

// Returns the JSON text that newSkinStore passes to CompileSchema, the result of which the store
// hands to Check for each pack it installs or loads. The root object lists the keys of a pack and
// points into $defs for the shapes used more than once: texts, colors, palettes, layers and
// drawing items. References tie these together, so a change to one definition reaches every place
// that names it; color, for example, governs both palettes and their route tables. Keys that no
// rule mentions are let through, because nothing here sets additionalProperties to false. The
// function keeps no changing state and can be called at any time.
std::string_view skinSchema() {
  // A raw literal, so the quotes need no escapes and only the JSON delimiter ends it. In draft
  // 2020-12 keywords beside a $ref still apply: names must satisfy texts and also hold zh and en,
  // while notes may hold either or neither. The id pattern takes 2 to 32 characters, one at each
  // end and up to 30 between, so "a" fails and "a-b" passes. The item and items definitions refer
  // to each other, which nests groups to any depth; checking still ends, as each turn moves to a
  // smaller part of the instance. The closing anyOf accepts a pack with light, dark or both.
  static const char* const text = R"JSON({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://zorel.app/schema/skin.json",
  "title": "Zorel skin pack",
  "type": "object",
  "required": ["format", "id", "version", "names", "accent"],
  "properties": {
    "$schema": {"type": "string"},
    "format": {"type": "integer", "minimum": 1},
    "id": {"type": "string", "pattern": "^[a-z0-9][a-z0-9-]{0,30}[a-z0-9]$"},
    "version": {"type": "string", "minLength": 1},
    "minApp": {"type": "string"},
    "author": {"type": "string"},
    "license": {"type": "string"},
    "names": {"$ref": "#/$defs/texts", "required": ["zh", "en"]},
    "notes": {"$ref": "#/$defs/texts"},
    "tags": {"type": "array", "items": {"type": "string"}, "maxItems": 32},
    "accent": {"type": "string", "pattern": "^#[0-9A-Fa-f]{6}$"},
    "motion": {
      "type": "object",
      "properties": {"twinkle": {"type": "number", "minimum": 100, "maximum": 10000}}
    },
    "look": {
      "type": "object",
      "properties": {
        "font": {"type": "string"},
        "display": {"type": "string"},
        "label": {"type": "string"},
        "round": {"type": "number", "minimum": 0, "maximum": 2},
        "caps": {"type": "boolean"},
        "console": {"type": "boolean"},
        "pick": {"enum": ["", "bracket", "block"]},
        "tags": {"enum": ["", "solid", "outline"]},
        "marker": {"enum": ["", "box", "cross"]}
      }
    },
    "colors": {"type": "object", "additionalProperties": {"$ref": "#/$defs/value"}},
    "light": {"$ref": "#/$defs/palette"},
    "dark": {"$ref": "#/$defs/palette"},
    "symbols": {
      "type": "object",
      "additionalProperties": {
        "type": "object",
        "required": ["items"],
        "properties": {
          "unit": {"type": "number", "exclusiveMinimum": 0},
          "params": {"type": "object"},
          "items": {"$ref": "#/$defs/items"}
        }
      }
    },
    "surfaces": {
      "type": "object",
      "propertyNames": {"enum": ["window", "card", "map"]},
      "additionalProperties": {
        "type": "object",
        "required": ["layers"],
        "properties": {
          "minSize": {"type": "array", "prefixItems": [{"type": "number"}, {"type": "number"}], "minItems": 2, "maxItems": 2},
          "layers": {"type": "array", "maxItems": 64, "items": {"$ref": "#/$defs/layer"}}
        }
      }
    },
    "adorn": {
      "type": "object",
      "properties": {"room": {"type": "number", "minimum": 0, "maximum": 24}},
      "patternProperties": {"^(tab-track|status-pill|round-button|primary-button|tab-bar)$": {"$ref": "#/$defs/items"}}
    }
  },
  "anyOf": [{"required": ["light"]}, {"required": ["dark"]}],
  "$defs": {
    "texts": {"type": "object", "additionalProperties": {"type": "string"}},
    "color": {"type": "string", "pattern": "^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})(@.*)?$"},
    "value": {"type": ["string", "number", "boolean", "object", "array"]},
    "palette": {
      "type": "object",
      "required": ["paper", "paper2", "card", "sheet", "ink", "ink2", "mute", "faint", "hair", "hair2", "hover", "signal", "good", "warn", "route"],
      "properties": {
        "paper": {"$ref": "#/$defs/color"}, "paper2": {"$ref": "#/$defs/color"}, "card": {"$ref": "#/$defs/color"},
        "sheet": {"$ref": "#/$defs/color"}, "ink": {"$ref": "#/$defs/color"}, "ink2": {"$ref": "#/$defs/color"},
        "mute": {"$ref": "#/$defs/color"}, "faint": {"$ref": "#/$defs/color"}, "hair": {"$ref": "#/$defs/color"},
        "hair2": {"$ref": "#/$defs/color"}, "hover": {"$ref": "#/$defs/color"}, "signal": {"$ref": "#/$defs/color"},
        "good": {"$ref": "#/$defs/color"}, "warn": {"$ref": "#/$defs/color"},
        "glow": {"anyOf": [{"type": "null"}, {"$ref": "#/$defs/color"}]},
        "route": {
          "type": "object",
          "required": ["default", "ai", "media", "dev", "direct"],
          "additionalProperties": {"$ref": "#/$defs/color"}
        }
      }
    },
    "layer": {
      "type": "object",
      "required": ["items"],
      "properties": {
        "id": {"type": "string"},
        "motion": {"enum": ["static", "twinkle", "frames"]},
        "scale": {"type": ["number", "object"]},
        "when": {"type": "object"},
        "items": {"$ref": "#/$defs/items"}
      }
    },
    "items": {"type": "array", "maxItems": 2000, "items": {"$ref": "#/$defs/item"}},
    "item": {
      "type": "object",
      "required": ["kind"],
      "properties": {
        "kind": {"enum": ["rect", "circle", "path", "line", "glow", "fill", "vignette", "grid", "lines", "dots", "grain", "image",
                          "text", "group", "use", "scatter", "along", "ridge", "drift", "particles"]},
        "id": {"type": "string"},
        "when": {"type": "object"},
        "items": {"$ref": "#/$defs/items"},
        "item": {"$ref": "#/$defs/item"},
        "d": {"type": "string"},
        "src": {"type": "string"},
        "symbol": {"type": "string"},
        "params": {"type": "object"},
        "italic": {"type": "boolean"},
        "shapes": {"type": "array", "items": {"enum": ["dot", "star6", "petal", "square"]}}
      }
    }
  }
}
)JSON";
  // The conversion to a string_view measures the text up to its terminating zero, so the view
  // covers the whole literal. The literal lives as long as the program does, so callers may keep
  // the view without copying it and nobody has to free it. A keyword added to the text must be in
  // the subset that Schema compiles, or compiling fails as a whole.
  return text;
}

}  // namespace zorel::skingallery
