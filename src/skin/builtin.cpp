/*
 * Hands out the embedded skin files and the fixed list of pack names, each held in a
 * function-local static that is built on the first call and shared by later callers.
 */
#include "skin/builtin.h"

namespace zorel::skin {

std::vector<EmbeddedFile> EmbeddedSkinFiles();  // generated from skins/ at build time

std::shared_ptr<FileSystem> BuiltinFS() {
  static std::shared_ptr<FileSystem> fs = EmbedFS(EmbeddedSkinFiles());
  return fs;
}

const std::vector<std::string>& BuiltinOrder() {
  static const std::vector<std::string> order = {
      "paper", "broadsheet", "phosphor", "neon",     "blueprint", "sakura",  "shanshui", "celadon",  "dunhuang",
      "dusk",  "aurora",     "obsidian", "riso",     "mrrobot",   "machine", "samaritan", "christmas"};
  return order;
}

}  // namespace zorel::skin
