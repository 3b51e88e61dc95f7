// The process-wide list of skin packs: the built-ins, loaded once from the program's files,
// and packs registered from folders (a registered pack with a built-in's id takes its place).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "skin/fs.h"
#include "skin/pack.h"

namespace zorel::skin {

// Registers the built-in packs (sub-folders of fs named by id). Packs that fail to load are
// left out; the error lists each as "id: reason", one per line.
Status SetBuiltin(std::shared_ptr<FileSystem> fs, const std::vector<std::string>& ids);
// Loads a folder, refuses it when the checker finds errors, else stores it under its id.
Result<PackPtr> Register(const std::string& dir, bool heldToFolder = true);
void Unregister(const std::string& id);
PackPtr Get(const std::string& id);
std::vector<PackPtr> All();
void OnChange(std::function<void()> fn);

// Forgets every pack and listener (tests).
void ResetRegistryForTest();

}  // namespace zorel::skin
