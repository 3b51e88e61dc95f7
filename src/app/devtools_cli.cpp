// `zorel devtools off`: undoes everything Zorel wrote into the developer tools, in the command's
// own process (the running instance is not needed).
#include <cstdio>

#include "app/devtools_cli.h"
#include "base/files.h"
#include "base/log.h"
#include "devtools/devtools.h"

namespace zorel::app {

namespace {

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

Status runDevtoolsCLI(const std::string& dataDir, const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] != "off") return Fail("usage: zorel devtools off");
  devtools::Options o;
  o.Home = HomeDir();
  if (o.Home.empty()) return Fail("devtools: no home folder");
  o.DataDir = dataDir;
  auto r = devtools::UndoAll(o);
  if (r.err) Logf("devtools: %s", r.err->message());
  if (r.undone.empty() && !r.err) out("Zorel had not written anything.\n");
  for (const auto& id : r.undone) {
    out("removed: " + id + "\n");
    if (id == "dockerd") out("Colima must restart for this to take effect.\n");
  }
  if (r.err) return Fail(*r.err);
  return Ok();
}

}  // namespace zorel::app
