// `zorel skin`: the command for people who write skin packs. It checks a pack, renders it to a
// PNG (one surface, the adornments, or the whole window with demo data), starts a new pack from
// a built-in skin and prints a pack's content key. It runs in the command-line process and never
// talks to a running instance. Rendering needs the window's toolkit, which installs itself as the
// renderer (SetRenderer); a build without the window says so.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorel::skinpack {

using Out = std::function<void(std::string_view)>;

// Runs the command with standard output as the writer.
Status runSkinCLI(const std::vector<std::string>& args);
Status skinCLI(const std::vector<std::string>& args, const Out& out);

// The six usage lines.
extern const char* const kSkinUsage;

struct SkinArgs {
  std::vector<std::string> pos;
  std::map<std::string, std::string> flags;
};
Result<SkinArgs> skinArgs(const std::vector<std::string>& args);

// The flag as a 64-bit float, or def when absent.
Result<double> flagNum(const std::map<std::string, std::string>& flags, const std::string& name, double def);

// skin.json with id, version and names replaced, the rest kept byte for byte.
Result<std::string> renamePack(std::string_view bytes, const std::string& id);

// One render, validated: what the renderer draws.
struct RenderJob {
  std::string folder;
  std::string id;
  std::string surface;      // "app", "app-map", "window", "map", "card", "adorn"
  bool dark = false;
  std::string lang = "zh";
  int width = 1280, height = 800;
  double scale = 2;
  double time = 0;
  int64_t phase = 0;
  std::vector<std::string> only;  // layer ids to draw; empty: all
  std::string platform = "desktop";
};

// Draws the job and returns the PNG bytes.
using Renderer = std::function<Result<std::string>(const RenderJob&)>;
void SetRenderer(Renderer r);

}  // namespace zorel::skinpack
