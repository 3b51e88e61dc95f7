// config export|import: the configuration as a backup bundle, written and read by the instance.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/files.h"
#include "base/format.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {

constexpr std::string_view kPasswordVar = "ZOREL_BACKUP_PASSWORD";

}  // namespace

Result<std::string> absPath(const std::string& p) {
  std::string full = p;
  if (full.empty() || full[0] != '/') {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return Fail(Error::FromErrno("getwd"));
    full = JoinPath(buf, p);
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t slash = full.find('/', i);
    std::string part = full.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

Result<std::string> readPassword(int in, int outFd, std::string_view prompt) {
  auto restore = termRaw(in);
  if (!restore) return std::unexpected(restore.error());
  FdWriter out(outFd);
  out.Write(prompt);
  std::string pw;
  Result<std::string> result = std::unexpected(Error(std::string(i18n::T("没有读到密码", "No password was read"))));
  for (;;) {
    unsigned char b;
    ssize_t n = ::read(in, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (b == 3 || b == 4) {
      result = std::unexpected(Error(std::string(i18n::T("已取消", "Cancelled"))));
      break;
    }
    if (b == 8 || b == 127) {
      while (!pw.empty()) {
        unsigned char last = static_cast<unsigned char>(pw.back());
        pw.pop_back();
        if ((last & 0xC0) != 0x80) break;
      }
      continue;
    }
    if (b == 10 || b == 13) {
      result = pw;
      break;
    }
    if (b < 32) continue;
    pw += static_cast<char>(b);
  }
  out.Write("\r\n");
  (*restore)();
  return result;
}

Result<std::string> askPassword(Ctx& c, std::string_view prompt) {
  if (c.env.Password) return c.env.Password(prompt);
  if (IsTerminal(0) && IsTerminal(2)) return readPassword(0, 2, prompt);
  return std::unexpected(Error(Sprintf(i18n::T("这里不是终端，无法输入密码；请设置环境变量 %s",
                                               "This is not a terminal, so no password can be typed; set %s"),
                                       kPasswordVar)));
}

Status runConfigExport(Ctx& c) {
  auto path = absPath(c.arg(0));
  if (!path) return std::unexpected(path.error());
  std::string password = c.getenv(kPasswordVar);
  if (password.empty() && c.has("password")) {
    auto first = askPassword(c, i18n::T("密码：", "Password: "));
    if (!first) return std::unexpected(first.error());
    auto second = askPassword(c, i18n::T("再输入一次：", "Once more: "));
    if (!second) return std::unexpected(second.error());
    if (first->empty() || *first != *second) {
      return std::unexpected(Error(std::string(i18n::T("两次输入的密码不一样，或者是空的", "The two passwords differ, or are empty"))));
    }
    password = *first;
  }
  auto r = c.call("config_export", Json{{"path", *path}, {"password", password}});
  if (!r) return std::unexpected(r.error());
  c.done(*r, Sprintf(i18n::T("已导出到 %s", "Exported to %s"), *path));
  if (password.empty()) {
    c.warn(i18n::T("文件没有加密，里面有订阅链接和节点信息；要加密请加 --password",
                   "The file is not encrypted and holds your subscription links and nodes; add --password to encrypt it"));
  }
  return {};
}

Status runConfigImport(Ctx& c) {
  bool undo = c.has("undo");
  if (undo == !c.args.empty()) {
    return std::unexpected(Error(std::string(i18n::T("请给出要导入的文件，或者用 --undo 撤销上次导入",
                                                     "Name the file to import, or use --undo to undo the last import"))));
  }
  Json args = {{"undo", undo}};
  std::string password;
  if (!undo) {
    auto path = absPath(c.arg(0));
    if (!path) return std::unexpected(path.error());
    password = c.getenv(kPasswordVar);
    args["path"] = *path;
    args["password"] = password;
  }
  auto r = c.call("config_import", args);
  if (!r) return std::unexpected(r.error());
  auto needs = [](const std::string& answer) {
    auto j = ParseJson(answer);
    return j && j->is_object() && GetBool(*j, "needPassword");
  };
  if (needs(*r) && password.empty()) {
    auto typed = askPassword(c, i18n::T("这个文件设了密码：", "This file's password: "));
    if (!typed) return std::unexpected(typed.error());
    args["password"] = *typed;
    r = c.call("config_import", args);
    if (!r) return std::unexpected(r.error());
  }
  if (needs(*r)) return std::unexpected(Error(GetString(ParseJson(*r).value(), "message")));
  c.done(*r, undo ? i18n::T("已撤销上次导入", "Undid the last import")
                  : i18n::T("已导入；本机的端口、局域网和接管设置没有变。要撤销：zorel config import --undo",
                            "Imported; this machine's ports, LAN and takeover settings are as they were. To undo: zorel config import --undo"));
  return {};
}

}  // namespace zorel::cli
