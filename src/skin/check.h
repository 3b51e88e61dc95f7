// The skin pack checker's core rules: what the registry needs to refuse a broken developer
// pack and what the built-in packs are held to. (The full rule set and the authoring command
// build on this.)
#pragma once

#include <string>
#include <vector>

#include "skin/pack.h"

namespace zorel::skin {

struct Finding {
  std::string Path;
  std::string Msg;
  bool Warn = false;
  std::string String() const { return Path + ": " + (Warn ? "warning: " : "") + Msg; }
};

// Errors first, then warnings, each in the order found.
std::vector<Finding> Check(const Pack& p);

// The WCAG contrast ratio of two colours (alpha ignored).
double Contrast(Color a, Color b);

}  // namespace zorel::skin
