// A skin pack: "skin.json" and the images it names, read into one record that every part of
// the skin engine shares. Loading is pure (registration is the registry's); a loaded pack never
// changes except for its caches, which the drawer fills under the pack's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "skin/fs.h"
#include "skin/json.h"

namespace zorel::skin {

inline constexpr int kEngine = 1;  // the newest "format" this engine draws

// Caps on what a pack may hold (a pack is outside input).
inline constexpr size_t kMaxSkinJSON = 1 << 20;       // bytes of skin.json
inline constexpr size_t kMaxImageFile = 8 << 20;      // bytes of one image file
inline constexpr int kMaxImageSide = 4096;            // pixels of an image's side
inline constexpr int64_t kMaxImagePixels = 8 << 20;   // pixels of one image
inline constexpr size_t kMaxItems = 20000;            // item objects in the whole pack
inline constexpr size_t kMaxLayers = 64;              // layers of one surface
inline constexpr size_t kMaxSymbols = 256;
inline constexpr size_t kMaxSurfaces = 16;
inline constexpr size_t kMaxPathData = 64 * 1024;     // bytes of one path's data
inline constexpr int kMaxCopies = 20000;              // copies of one scatter or along
inline constexpr int kMaxParticles = 20000;           // particles of one item
// Steps (items entered, copies included, and primitives) of one walk of a layer or an
// adornment; nesting multiplies copies, so this is what bounds the time of a walk.
inline constexpr int64_t kMaxWalk = 50000;
// Steps the pack checker spends measuring all of a pack's layers together.
inline constexpr int64_t kMaxCheckWalk = 400000;

struct Look {
  std::string Font = "sans";
  std::string Display;
  std::string Label;
  float Round = 1;
  bool Caps = false;
  std::string Pick, Tags, Marker;
  bool Console = false;
};

struct Palette {
  bool Dark = false;
  Color Paper, Paper2, Card, Sheet, Ink, Ink2, Mute, Faint, Hair, Hair2, Hover, Signal, Good, Warn;
  std::map<std::string, Color> Route;
  Color Glow;

  // "route.<id>", "glow" and the fourteen token names.
  std::optional<Color> Token(std::string_view name) const;
};

struct Symbol {
  float Unit = 1;
  const Obj* Params = nullptr;
  Array Items;
  Value Raw;
};

struct Layer {
  std::string ID;
  std::string Motion = "static";
  Value Scale;
  Value When;
  Array Items;
  float FPS = 0;
  Value Raw;
};

struct Surface {
  std::vector<std::shared_ptr<const Layer>> Layers;
  float MinSize[2] = {0, 0};
};

// The drawing environment, made by the caller for each drawing.
struct Env {
  bool Dark = false;
  std::string Platform;  // "desktop" or "mobile"; empty counts as desktop
  bool TabBar = false;
  bool Motion = false;
  int64_t Phase = 0;
  double Time = 0;
  std::string Lang;
  float Scale = 0;
  float Bake = 0;
  std::function<std::optional<Color>(std::string_view)> Token;
  float Radius = 0;
};

// A decoded image. `native` is the GUI's bitmap when a decoder is installed.
struct Bitmap {
  int w = 0, h = 0;
  std::shared_ptr<const void> native;
};

// Decodes image bytes after their type and size passed the checks (see image.h). Installed by
// the window; without one, bitmaps carry only their size.
using ImageDecoder = std::function<std::shared_ptr<const Bitmap>(std::string_view bytes, int w, int h)>;
void SetImageDecoder(ImageDecoder d);

struct PosExpr {
  char side = 0;  // 'M' for "%max", 'm' for "%min", 0 for a plain percentage
  float pct = 0;
  float dips = 0;
};

struct PathData;  // path.h
struct Pt2 {
  float x = 0, y = 0;
};

class Pack {
 public:
  int Format = 0;
  std::string ID, Version, MinApp, Author, License;
  std::map<std::string, std::string> Names, Notes;
  std::vector<std::string> Tags;
  std::string Accent;
  int Twinkle = 900;
  ::zorel::skin::Look Look;
  std::shared_ptr<const ::zorel::skin::Palette> Light, Dark;
  std::map<std::string, std::shared_ptr<const Symbol>> Symbols;
  std::map<std::string, std::shared_ptr<const ::zorel::skin::Surface>> Surfaces;
  std::map<std::string, Array> Adorn;
  float Room = 8;
  std::string Dir;
  bool Builtin = false;
  uint64_t Serial = 0;

  Value raw;
  std::string data;
  std::shared_ptr<FileSystem> fs;
  std::string folder;
  std::vector<std::pair<std::string, Value>> colors;

  Result<std::string> readFile(const std::string& rel) const;
  std::string Name(std::string_view lang) const;
  std::string Note(std::string_view lang) const;
  bool HasAdorn(std::string_view target) const;
  const ::zorel::skin::Surface* GetSurface(std::string_view name) const;
  const ::zorel::skin::Palette& GetPalette(bool dark) const;
  const Value* NamedColor(std::string_view name) const;

  // Caches, filled while drawing.
  std::shared_ptr<const Bitmap> bitmap(const std::string& name) const;
  std::optional<PosExpr> expr(const std::string& text) const;
  // The slot of a {"rand"} object within a root (a value or a list of items).
  int slot(const void* key, const Value* rootValue, const Array* rootList, const Obj* randObj) const;
  std::shared_ptr<const PathData> parsedPath(const std::string& d, float k) const;
  std::shared_ptr<const std::vector<Pt2>> flattened(const std::string& d) const;

 private:
  mutable std::mutex mu_;
  mutable std::unordered_map<std::string, std::shared_ptr<const Bitmap>> images_;
  mutable std::unordered_map<std::string, PosExpr> pos_;
  mutable std::unordered_map<const void*, std::unordered_map<const Obj*, int>> slots_;
  mutable std::map<std::pair<std::string, float>, std::shared_ptr<const PathData>> parsed_;
  mutable std::unordered_map<std::string, std::shared_ptr<const std::vector<Pt2>>> curves_;
};

using PackPtr = std::shared_ptr<const Pack>;

// Loads a pack from a file system; the folder name is used for messages and the checker.
Result<PackPtr> load(std::shared_ptr<FileSystem> fs, const std::string& folder);
// Loads the pack of a folder on disk.
Result<PackPtr> LoadDir(const std::string& dir);

// The family list of a face preset ("sans", "mono", …), or the name unchanged.
std::string Face(std::string_view name);
bool IsFacePreset(std::string_view name);

// The content digest of a pack folder: 64 lower-case hex characters.
Result<std::string> Digest(const std::string& dir);
Result<std::string> Digest(const FileSystem& fs);

// The frame rate of a list of items: the largest "fps" of a particles item at any depth.
float FramesOf(const Array& items);

}  // namespace zorel::skin
