#include "cli/entry.h"

namespace zorel::cli {

bool WantsGUI(const std::vector<std::string>& args) {
  if (args.empty()) return true;
  const std::string& a = args[0];
  if (a.size() >= 5 && a.starts_with("-psn_")) return true;
  return a.find("://") != std::string::npos;
}

std::pair<std::vector<std::string>, std::string> DataDir(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  std::string dir;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
      break;
    }
    if (a == "--data-dir" && i + 1 < args.size()) {
      dir = args[++i];
      continue;
    }
    if (a.starts_with("--data-dir=")) {
      dir = a.substr(11);
      continue;
    }
    rest.push_back(a);
  }
  return {rest, dir};
}

}  // namespace zorel::cli
