// SVG path data ("M0 0 L10 10 A5 5 0 0 1 20 20 Z"): our own tokenizer, the rewriter that
// scales its numbers, the flattener used for curves, and the parser that turns it into
// drawable segments (arcs become cubic curves).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "skin/pack.h"

namespace zorel::skin {

struct PathTok {
  uint8_t cmd = 0;  // the command letter, 0 for a number
  float n = 0;
};

Result<std::vector<PathTok>> pathTokens(std::string_view d);

// Every number times k, except an arc's rotation and flags. Unchanged when it does not tokenize.
std::string scalePathData(std::string_view d, float k);

// The polyline of path data (16 points per curve); arcs are refused.
Result<std::vector<Pt2>> flatten(std::string_view d);

// "empty path data", or the parser's error.
Status checkPath(std::string_view d);

struct PathEl {
  enum Op : uint8_t { Move, Line, Cubic, Close } op;
  float p[6];  // Move/Line: x y; Cubic: x1 y1 x2 y2 x y
};

struct PathData {
  std::vector<PathEl> els;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;  // bounds of every point, controls included
};

// Parses path data for drawing. On a fault the result holds what parsed before it and err
// (when given) the message.
PathData ParsePath(std::string_view d, std::string* err = nullptr);

// Formats a float with the fewest digits that read back the same.
std::string FormatFloat(float f);

}  // namespace zorel::skin
