// `zorel devtools`: the developer tools from the command line, in the command's own process
// (the running instance is not needed). "off" undoes everything Zorel wrote; "plan" shows the
// change each tool found would get, "apply" commits those changes, "test" runs the checks.
#include <cstdio>

#include "app/devtools_cli.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "devtools/devtools.h"
#include "settings/store.h"

namespace zorel::app {

namespace {

using namespace std::chrono_literals;

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

Error usage() { return Error("usage: zorel devtools off | plan [tool…] | apply [tool…] | test [tool…]"); }

Result<devtools::Options> optionsFor(const std::string& dataDir, bool withPort) {
  devtools::Options o;
  o.Home = HomeDir();
  if (o.Home.empty()) return Fail("devtools: no home folder");
  o.DataDir = dataDir;
  if (withPort) {
    auto store = settings::Open(dataDir);
    if (!store) return std::unexpected(store.error());
    o.Port = (*store)->Get().MixedPort;
  }
  return o;
}

// The tools to work on: those named, else every tool found.
std::vector<devtools::Tool> chosen(const std::vector<devtools::Tool>& found, const std::vector<std::string>& names) {
  if (names.empty()) return found;
  std::vector<devtools::Tool> out;
  for (const auto& n : names)
    for (const auto& t : found)
      if (t.ID == n) out.push_back(t);
  return out;
}

Status unknownNames(const std::vector<devtools::Tool>& found, const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (std::none_of(found.begin(), found.end(), [&](const devtools::Tool& t) { return t.ID == n; }))
      return Fail(Sprintf("devtools: unknown tool %s", n));
  return Ok();
}

void printPlan(const devtools::Change& c) {
  for (const auto& f : c.Files) {
    out("--- " + f.File + "\n");
    for (const auto& d : devtools::Diff(f, 2)) {
      if (d.Op == 8230) out("…\n");
      else out(std::string(1, static_cast<char>(d.Op)) + d.Text + "\n");
    }
  }
}

}  // namespace

Status runDevtoolsCLI(const std::string& dataDir, const std::vector<std::string>& args) {
  if (args.empty()) return Fail(usage());
  const std::string& verb = args[0];
  std::vector<std::string> names(args.begin() + 1, args.end());

  if (verb == "off") {
    if (!names.empty()) return Fail(usage());
    auto o = optionsFor(dataDir, false);
    if (!o) return std::unexpected(o.error());
    auto r = devtools::UndoAll(*o);
    if (r.err) Logf("devtools: %s", r.err->message());
    if (r.undone.empty() && !r.err) out("Zorel had not written anything.\n");
    for (const auto& id : r.undone) {
      out("removed: " + id + "\n");
      if (id == "dockerd") out("Colima must restart for this to take effect.\n");
    }
    if (r.err) return Fail(*r.err);
    return Ok();
  }
  if (verb != "plan" && verb != "apply" && verb != "test") return Fail(usage());

  auto o = optionsFor(dataDir, true);
  if (!o) return std::unexpected(o.error());
  Context ctx = Context::WithTimeout(Context::Background(), 20s);
  auto found = devtools::Detect(ctx, *o);
  ctx.Cancel();
  if (auto s = unknownNames(found, names); !s) return s;

  if (verb == "test") {
    for (const auto& t : chosen(found, names)) {
      if (!devtools::Testable(t.ID)) continue;
      Context c = Context::WithTimeout(Context::Background(), 60s);
      auto check = devtools::Test(c, t.ID, *o);
      std::string line = t.ID + ": " + check.Result;
      if (!check.Via.empty()) line += " via " + check.Via;
      if (!check.Detail.empty()) line += " (" + check.Detail + ")";
      out(line + "\n");
    }
    return Ok();
  }

  std::vector<std::string> errs;
  bool any = false;
  for (const auto& t : chosen(found, names)) {
    std::string kind = t.ProxyAction();
    if (kind.empty()) {
      out(Sprintf("%s: %s, nothing to do\n", t.ID, t.State));
      continue;
    }
    auto plan = devtools::Plan(t.ID, kind, *o);
    if (!plan) {
      errs.push_back(t.ID + ": " + plan.error().message());
      continue;
    }
    out(Sprintf("%s: %s\n", t.ID, kind));
    if (verb == "plan") {
      printPlan(*plan);
      any = true;
      continue;
    }
    if (auto s = devtools::Commit(*plan, *o); !s) {
      errs.push_back(t.ID + ": " + s.error().message());
      continue;
    }
    any = true;
    if (t.ID == "dockerd") out("Colima must restart for this to take effect.\n");
  }
  if (!errs.empty()) return Fail(Join(errs, "\n"));
  (void)any;
  return Ok();
}

}  // namespace zorel::app
