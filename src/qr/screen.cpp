/*
 * Takes a screenshot with the first installed program that manages it and reads the QR codes in
 * it. ScanScreen makes a temporary folder, capture runs the tools of ScreenTools until one leaves
 * a usable file there, and the file then goes through decodeImage and DecodeCodes. The folder is
 * removed on every return after its creation.
 */
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "base/files.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "qr/qr.h"

namespace zorel::qr {

namespace {

// Reworded in decode.cpp recognises this message and the one below by their exact text, so a
// changed wording has to be changed in its table too.
Error errNoTool() {
  return Error(i18n::T("没有找到截屏工具：请安装 grim、spectacle、gnome-screenshot、maim、scrot 或 ImageMagick 之一",
                       "No screenshot tool was found: install one of grim, spectacle, gnome-screenshot, maim, scrot or ImageMagick"),
               0, kKindNoTool);
}
Error errNoScreen() { return Error(i18n::T("无法读取屏幕", "Cannot read the screen"), 0, kKindNoScreen); }

}  // namespace

// capture appends the file name behind these arguments, so an option that takes the output path,
// such as spectacle's -o, has to stay last.
const std::vector<Tool>& ScreenTools() {
  static const std::vector<Tool> tools = {
      {"grim", {}},
      {"spectacle", {"-b", "-n", "-f", "-o"}},
      {"gnome-screenshot", {"-f"}},
      {"maim", {}},
      {"scrot", {"-o"}},
      {"import", {"-silent", "-window", "root"}},
  };
  return tools;
}

Capture capture(const std::string& folder) {
  std::string file = JoinPath(folder, "screen.png");
  Capture out;
  bool found = false;
  for (const Tool& t : ScreenTools()) {
    std::string prog = LookPath(t.Program);
    if (prog.empty()) continue;
    // Set as soon as a program is located, even if it fails later, so that "no tool" is reported
    // only when none is installed.
    found = true;
    ::unlink(file.c_str());
    RunOptions opt;
    opt.argv.push_back(prog);
    opt.argv.insert(opt.argv.end(), t.Args.begin(), t.Args.end());
    opt.argv.push_back(file);
    // Waited for until it ends: a tool may be showing the desktop's permission prompt.
    opt.timeout = Duration::zero();
    opt.maxOutput = 64 << 10;
    auto r = RunCommand(opt);
    if (!r) {
      out.Err = r.error();
      continue;
    }
    if (!r->Ok()) {
      out.Err = Error(t.Program + ": " + r->Describe());
      continue;
    }
    struct stat st{};
    // A successful exit isn't enough: the tool must also have left a regular file that isn't
    // empty, else the next tool is tried.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      out.Paths = {file};
      out.Err.reset();
      return out;
    }
    out.Err = Error("qr: the screenshot tool wrote nothing");
  }
  if (!found) {
    out.Err = errNoTool();
    return out;
  }
  // Every tool found has failed, but the last one may still have left a file, so its path goes
  // back together with the error.
  out.Paths = {file};
  return out;
}

Result<std::vector<ScreenCode>> ScanScreen() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  std::string tmpl = JoinPath(base, "kavo-qr-XXXXXX");
  // mkdtemp replaces the X's inside tmpl itself, so from here on tmpl holds the real folder name,
  // which the cleanup then copies.
  if (!::mkdtemp(tmpl.data())) return Fail(Error::FromErrno("qr: " + tmpl));
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code e;
      std::filesystem::remove_all(dir, e);
    }
  } cleanup{tmpl};

  Capture cap = capture(tmpl);
  // Other errors wait, because the file may be readable all the same.
  if (cap.Err && cap.Err->Is(kKindNoTool)) return Fail(*cap.Err);
  std::vector<ScreenCode> out;
  bool read = false;
  for (size_t i = 0; i < cap.Paths.size(); i++) {
    auto data = ReadRegularFile(cap.Paths[i], kMaxPictureBytes);
    if (!data) continue;
    read = true;
    auto pic = decodeImage(*data);
    if (!pic) continue;
    auto codes = DecodeCodes(*pic);
    if (!codes) continue;
    for (Code& c : *codes) out.push_back({std::move(c), static_cast<int>(i), pic->Width, pic->Height});
  }
  if (!out.empty()) return out;
  // A file that was read but gave no code means "no code", even if the tool reported an error.
  // "Cannot read the screen" is left for a failed tool with no readable file.
  if (read || !cap.Err) return Fail(ErrNoCode());
  return Fail(errNoScreen());
}

}  // namespace zorel::qr
