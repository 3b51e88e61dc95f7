#include "cli/entry.h"

#include <sys/stat.h>

#include "base/format.h"
#include "base/strings.h"
#include "cli/cli.h"
#include "cli/client.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {

bool WantsGUI(const std::vector<std::string>& args) {
  if (args.empty()) return true;
  const std::string& a = args[0];
  if (a.size() >= 5 && a.starts_with("-psn_")) return true;
  return IsOpenableLink(a);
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

bool IsTerminal(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool atTerminal(int fd) { return IsTerminal(fd) && termSized(fd); }

int Run(Env env) {
  if (!env.Getenv) env.Getenv = [](std::string_view) { return std::string(); };
  if (env.Poll <= Duration::zero()) env.Poll = std::chrono::milliseconds(700);
  auto root = tree();
  Ctx c;
  c.env = std::move(env);
  c.root = root.get();
  c.out = c.env.Stdout;
  c.errw = c.env.Stderr;

  Status parsed = parse(*root, c.env.Args, c);
  c.json = c.has("json");
  c.color = c.env.TTY && !c.json && !c.has("no-color") && c.getenv("NO_COLOR").empty() && c.getenv("TERM") != "dumb";

  Status outcome = parsed;
  if (parsed) {
    const Command* last = c.path.back();
    outcome = last->Run ? last->Run(c) : std::unexpected(HelpRequest());
  }
  c.closeClient();
  if (outcome) return 0;

  const Error& e = outcome.error();
  if (IsHelp(e)) {
    writeHelp(*c.out, c.path);
    return 0;
  }
  std::string prefix = c.paint("zorel: ", "31");
  if (IsUsage(e)) {
    c.errw->Write(prefix + clean(e.message()) + "\n");
    c.errw->Write(Sprintf(i18n::T("用 `%s --help` 查看用法。", "See `%s --help` for usage."), UsagePath(e)) + "\n");
    return 2;
  }
  c.errw->Write(prefix + clean(e.message()) + "\n");
  return 1;
}

}  // namespace zorel::cli
