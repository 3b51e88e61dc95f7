// The seventeen built-in skin packs, compiled into the program from skins/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skin/fs.h"

namespace zorel::skin {

// Every file under skins/, by relative path ("paper/skin.json").
std::shared_ptr<FileSystem> BuiltinFS();
// The built-in order, which is also the order of the skin list.
const std::vector<std::string>& BuiltinOrder();

}  // namespace zorel::skin
