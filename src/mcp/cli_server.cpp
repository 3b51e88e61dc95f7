/*
 * Builds the command line's server out of an existing one: cliServer wraps two of its tools,
 * appends those of cliTools and healthTool, and installs roleHook. At initialize that hook sets a
 * flag on the session, and userOnly later reads it to decide whether configuration may be exported
 * or imported, so the hook has to run before those tools are called. A tool's Run decodes its
 * arguments with Args, calls the CliHost hooks and answers with a JSON object. Turning a provider
 * on or off and quitting go through the Gate.
 */
#include "mcp/cli_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "mcp/args.h"

namespace zorel::mcp {

namespace {



// Whether a TCP connection to 127.0.0.1:port opens within the limit.
bool PortAnswers(int port, Duration limit) {
  // Checked before the cast to uint16_t below, which would wrap: 65537 would become port 1 and the
  // answer would be about another port.
  if (port <= 0 || port > 65535) return false;
  // Non-blocking, so connect returns at once and the poll below sets the limit on the wait instead
  // of the system's own connect timeout.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    // A refused connection also makes the socket ready, so readiness alone proves nothing:
    // SO_ERROR holds the outcome, and 0 means connected. A timeout (0) or a failed poll (-1)
    // counts as no answer.
    if (::poll(&p, 1, ms) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

// Sorts the top level only, by the bytes of the keys; objects nested inside keep the order they
// came in. Anything but an object is returned unchanged. The keys are collected first, so no
// iterator into obj is in use while its values are moved out.
Json SortedKeys(Json obj) {
  if (!obj.is_object()) return obj;
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& k : keys) out[k] = std::move(obj.at(k));  // an answer of tens of thousands of rows is not copied
  return out;
}

// Blanks around the value and its case don't matter: " Off " reads as false. Unset and blank are
// false too, and a value outside the list below, such as "2" or "docker", is true.
bool inContainer() {
  const char* v = std::getenv("ZOREL_CONTAINER");
  if (!v) return false;
  std::string s = AsciiLower(TrimAsciiSpace(v));
  if (s.empty()) return false;
  return !(s == "0" || s == "n" || s == "no" || s == "false" || s == "off");
}

// The returned hook leaves exactly one of three outcomes: no flag for a named agent, "unattended",
// or "local". The names are compared without regard to case, and when several members match, the
// last one met is used.
std::function<void(Session&, const Json&)> roleHook(std::function<bool()> container) {
  return [container = std::move(container)](Session& sess, const Json& params) {
    std::string agent;
    std::optional<bool> terminal;
    if (params.is_object()) {
      const Json* a = nullptr;
      const Json* t = nullptr;
      for (auto it = params.begin(); it != params.end(); ++it) {
        if (EqualFoldAscii(it.key(), "agent")) a = &it.value();
        if (EqualFoldAscii(it.key(), "terminal")) t = &it.value();
      }
      // The two members are taken together or not at all: if either has a wrong type, both count
      // as not sent. In a container, {"terminal": "yes"} is therefore the same as no terminal, and
      // the session becomes unattended. Null is accepted and means absent.
      bool ok = (!a || a->is_string() || a->is_null()) && (!t || t->is_boolean() || t->is_null());
      if (ok) {
        if (a && a->is_string()) agent = a->get<std::string>();
        if (t && t->is_boolean()) terminal = t->get<bool>();
      }
    }
    if (!agent.empty()) return;
    // An empty `container` falls back to the environment variable. `terminal` is optional, and an
    // empty optional also differs from true, so inside a container a client has to state its
    // terminal explicitly to be local.
    bool inside = container ? container() : inContainer();
    if (inside && terminal != true) {
      sess.Set("unattended", true);
    } else {
      sess.Set("local", true);
    }
  };
}

// Relies on the "local" flag that roleHook sets. A null session, a named agent and an unattended
// session are refused whatever the path is; the path is looked at only for a local session, where
// "/tmp/a.zorel" passes and "a.zorel" doesn't.
Status userOnly(const Session* sess, const std::string& path) {
  if (sess && sess->Flag("local")) {
    if (path.starts_with("/")) return Ok();
    return Fail("path must be absolute");
  }
  return Fail(unattendedNote(sess, Error(i18n::T("导出和导入配置只能由用户自己操作",
                                                  "Only the user can export or import the configuration"))));
}

// The ids of all providers are tried before any name, so a provider whose name equals another
// one's id can't hide it. Names must be unambiguous: with "Home" and "home" present, the query
// "HOME" counts 2 and fails, asking for the id.
zorel::Result<ProviderRef> findProvider(const std::vector<ProviderRef>& all, const std::string& query) {
  for (const auto& p : all)
    if (p.id == query) return p;
  const ProviderRef* found = nullptr;
  int n = 0;
  for (const auto& p : all) {
    if (EqualFold(p.name, query)) {
      found = &p;
      n++;
    }
  }
  if (n == 1) return *found;
  if (n > 1) return Fail(Sprintf(i18n::T("有多个 Provider 叫 %s，请用它的 id", "Several Providers are called %s; use the id"), query));
  return Fail(Sprintf(i18n::T("没有这个 Provider: %s", "No such Provider: %s"), query));
}

// `answered` is the result of the port probe and by itself isn't enough for OK: with state
// "running", port 7890 answering and an error kept, the result is false with the can't-open text.
// In a state other than "running" the text names the state and not the port.
std::pair<bool, std::string> healthText(int port, bool answered, const CoreHealth& core) {
  // A running core keeps an error only while it could not open a listening port: then
  // whatever answers on the port is another program's listener, not the core.
  bool portError = core.state == "running" && !core.error.empty();
  if (core.state == "running" && answered && !portError)
    return {true, Sprintf(i18n::T("正常：内核 %s 在运行，端口 %d", "OK: core %s running, port %d"), core.version, port)};
  std::string text =
      portError ? Sprintf(i18n::T("内核在运行，但打不开端口 %d", "The core runs, but can't open port %d"), port)
      : core.state == "running"
          ? Sprintf(i18n::T("内核在运行，但端口 %d 没有应答", "The core runs, but port %d doesn't answer"), port)
          : Sprintf(i18n::T("内核没有运行（%s）", "The core isn't running (%s)"), core.state);
  // Keeps the answer to one line: "bind failed\ndetails" adds ": bind failed". Without a newline,
  // find gives npos and substr takes the whole error; an empty error adds nothing.
  std::string first(TrimAsciiSpace(std::string_view(core.error).substr(0, core.error.find('\n'))));
  if (!first.empty()) text += ": " + first;
  return {false, text};
}

// Each Run holds its own copy of host, so the caller's CliHost may go away after this returns. The
// gate is held by reference and must outlive the tools. A tool is left out unless the hooks it
// can't do without are set, which is why they are called below without a check.
std::vector<Tool> cliTools(Gate& gate, const CliHost& host) {
  std::vector<Tool> tools;

  if (host.providers && host.setProviderEnabled && host.providerViews) {
    Tool t;
    t.Name = "provider_enable";
    t.Title = "Turn a provider on or off";
    t.Description = "Turns a provider on or off, by id or name: off, its nodes are not used.";
    t.Input = ObjectSchema({{"id", Prop("string", "A provider's id or name.")}, {"enabled", Prop("boolean")}},
                           {"id", "enabled"});
    t.Run = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string id;
      bool enabled = false;
      if (auto st = Args(args).Field("id", &id).Field("enabled", &enabled).Decode(); !st) return Fail(st.error());
      // Resolved before the gate is asked, so an unknown or ambiguous name fails without a change
      // being requested. The hook then gets the id found, even when the caller gave a name.
      auto p = findProvider(host.providers(), id);
      if (!p) return Fail(p.error());
      auto st = enabled ? gate.change(ctx, &sess, "启用 Provider", "Turn a Provider on",
                                      [&] { return host.setProviderEnabled(p->id, true); }, p->name)
                        : gate.change(ctx, &sess, "停用 Provider", "Turn a Provider off",
                                      [&] { return host.setProviderEnabled(p->id, false); }, p->name);
      if (!st) return Fail(st.error());
      // Read after the change has succeeded, so the answer shows the providers as they are now.
      return ToolValue(SortedKeys(Json{{"providers", host.providerViews()}}));
    };
    tools.push_back(std::move(t));
  }

  if (host.listNodes) {
    Tool t;
    t.Name = "list_nodes";
    t.Title = "Nodes on a route";
    t.Description =
        "The nodes with their delays on a route's test target, the node the route uses, and the providers' names. "
        "With test, the delays are measured first. namesUnresolved lists the providers most of whose failed nodes' "
        "names did not resolve: their names may need the provider's own DNS (the proxyServerNameserverPolicy "
        "setting, or proxyNameservers). refusedBySite marks a failed test the site answered by turning the node "
        "away; error, why another failed test failed, once known: dns, the server's name did not resolve; tcp, it "
        "resolved and the node did not answer.";
    t.Input = ObjectSchema({{"route", Prop("string", "A route's id.")}, {"test", Prop("boolean")}});
    t.Run = [host](const Context& ctx, Session&, const Json& args) -> zorel::Result<ToolValue> {
      std::string route;
      bool test = false;
      if (auto st = Args(args).Field("route", &route).Field("test", &test).Decode(); !st) return Fail(st.error());
      // A missing, null or empty route all arrive here as an empty string and become "default", so
      // this tool never hands the hook an empty route.
      auto r = host.listNodes(ctx, route.empty() ? "default" : route, test);
      if (!r) return Fail(r.error());
      return ToolValue(SortedKeys(std::move(*r)));
    };
    tools.push_back(std::move(t));
  }

  if (host.logsAfter) {
    Tool t;
    t.Name = "tail_logs";
    t.Title = "Follow the core's logs";
    t.Description =
        "The core's log lines after the one numbered after, oldest first, and the number to ask with next. With "
        "after 0, the last limit lines.";
    t.ReadOnly = true;
    Json after = Prop("integer");
    after["minimum"] = 0;
    Json level = Prop("string", "Only this level and worse.");
    level["enum"] = {"debug", "info", "warning", "error"};
    Json limit = Prop("integer");
    limit["minimum"] = 0;
    limit["maximum"] = 1000;
    t.Input = ObjectSchema({{"after", after}, {"level", level}, {"limit", limit}});
    t.Run = [host](const Context&, Session&, const Json& args) -> zorel::Result<ToolValue> {
      int64_t after = 0, limit = 0;
      std::string level;
      if (auto st = Args(args).Field("after", &after).Field("level", &level).Field("limit", &limit).Decode(); !st)
        return Fail(st.error());
      // Comes after decoding, so a call with bad arguments doesn't count as watching. The hook is
      // optional.
      if (host.watched) host.watched();
      auto lines = host.logsAfter(after);
      // `last` is taken before the level filter, so asking again with it never repeats a
      // line and never misses one the filter hid.
      int64_t last = lines.empty() ? after : lines.back().seq;
      // Points into `lines`, which must stay alive and unchanged until the answer has been built.
      std::vector<const NumberedLog*> kept;
      for (const auto& l : lines)
        if (level.empty() || LevelRank(l.level) >= LevelRank(level)) kept.push_back(&l);
      // The limit applies to the first request only. Later ones get every line that passes the
      // filter, since `last` has already moved past them and a line cut here would never be seen.
      // With limit 2 and 5 lines kept, the oldest 3 go; limit 0 or none given leaves no lines,
      // just the number to start from.
      if (after == 0) {
        // Clamped before the cast, as a negative limit would turn into a huge size_t and keep
        // everything.
        size_t keep = static_cast<size_t>(std::max<int64_t>(limit, 0));
        if (kept.size() > keep) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep));
      }
      Json logs = Json::array();
      for (const auto* l : kept) logs.push_back(l->line);
      Json out = Json::object();
      out["last"] = last;
      out["logs"] = std::move(logs);
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  if (host.exportConfig) {
    Tool t;
    t.Name = "config_export";
    t.Title = "Export the configuration";
    t.Description =
        "Writes the settings, providers and rule sets to a file (path, absolute), sealed with password if one is "
        "given. Only for the user's own command.";
    t.Input = ObjectSchema({{"path", Prop("string", "An absolute path.")},
                            {"password", Prop("string", "Seals the file; empty for none.")}});
    t.Run = [host](const Context&, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string path, password;
      if (auto st = Args(args).Field("path", &path).Field("password", &password).Decode(); !st)
        return Fail(st.error());
      // Must come before the export, so that a refused session writes no file. A relative path
      // would be resolved in this process's working directory, which need not be the caller's.
      if (auto st = userOnly(&sess, path); !st) return Fail(st.error());
      auto n = host.exportConfig(path, password);
      if (!n) return Fail(n.error());
      Json out = Json::object();
      out["encrypted"] = !password.empty();
      out["path"] = path;
      out["providers"] = *n;
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // Both hooks are needed because one tool serves both directions, chosen by `undo`.
  if (host.importConfig && host.undoImport) {
    Tool t;
    t.Name = "config_import";
    t.Title = "Import a configuration";
    t.Description =
        "Replaces the settings, providers and rule sets with those of an exported file (path, absolute), keeping "
        "this machine's own settings; or, with undo, puts back what the last import replaced. Only for the user's "
        "own command.";
    t.Destructive = true;
    t.Input = ObjectSchema({{"path", Prop("string", "An absolute path.")},
                            {"password", Prop("string", "The file's password, if it has one.")},
                            {"undo", Prop("boolean", "Undo the last import instead.")}});
    t.Run = [host](const Context&, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string path, password;
      bool undo = false;
      if (auto st = Args(args).Field("path", &path).Field("password", &password).Field("undo", &undo).Decode(); !st)
        return Fail(st.error());
      // Undo ignores a path the caller sent and puts a known one in its place, so that the check
      // below still tests the session without asking for a path. This needs an absolute dataDir.
      // The path isn't passed on: undoImport takes no arguments.
      if (undo) path = JoinPath(host.dataDir, "before-import.zorel");
      if (auto st = userOnly(&sess, path); !st) return Fail(st.error());
      auto n = undo ? host.undoImport() : host.importConfig(path, password);
      if (!n) {
        // A missing or wrong password is answered as a result with needPassword, not as a failure,
        // so the caller can ask for one and call again. Without the isPassword hook such an error
        // is reported like the others.
        if (host.isPassword && host.isPassword(n.error())) {
          Json out = Json::object();
          out["imported"] = false;
          out["message"] = n.error().message();
          out["needPassword"] = true;
          return ToolValue(out);
        }
        return Fail(n.error());
      }
      Json out = Json::object();
      out["imported"] = true;
      out["providers"] = *n;
      out["undone"] = undo;
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  if (host.quit && host.headless) {
    Tool t;
    t.Name = "stop";
    t.Title = "Quit Zorel";
    t.Description = "Quits zorel: the system proxy and the gateway go back as they were, and the core ends.";
    t.Destructive = true;
    t.Run = [&gate, host](const Context& ctx, Session& sess, const Json&) -> zorel::Result<ToolValue> {
      // The gated action only schedules the quit and reports success at once, so "stopping" says
      // that it was accepted, not that it has finished. The detached thread has its own copy of
      // the hook and doesn't depend on this call's variables, which are gone by the time it wakes.
      auto st = gate.change(
          ctx, &sess, "退出 Zorel", "Quit Zorel",
          [&]() -> Status {
            // The answer goes out first; the quit follows a moment later.
            std::thread([quit = host.quit] {
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              quit();
            }).detach();
            return Ok();
          },
          "Zorel");
      if (!st) return Fail(st.error());
      Json out = Json::object();
      out["headless"] = host.headless();
      out["stopping"] = true;
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }
  return tools;
}

// Gives nothing unless both hooks are set, since the verdict needs the port as well as the core's
// state.
std::optional<Tool> healthTool(const CliHost& host) {
  if (!host.coreHealth || !host.mixedPort) return std::nullopt;
  Tool t;
  t.Name = "health";
  t.Title = "Health";
  t.Description = "Whether the core runs and serves its mixed port: ok, and a line that says so.";
  t.ReadOnly = true;
  t.Run = [host](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    int port = host.mixedPort();
    CoreHealth core = host.coreHealth();
    // The port is probed only for a running core, so in the other states the tool answers without
    // the wait of up to 500 ms.
    bool answered = core.state == "running" && PortAnswers(port, std::chrono::milliseconds(500));
    auto [ok, text] = healthText(port, answered, core);
    Json out = Json::object();
    out["core"] = core.state;
    out["ok"] = ok;
    out["port"] = port;
    out["text"] = text;
    return ToolValue(out);
  };
  return t;
}

// Takes the agents' server by value and changes that one, so a caller that passes a copy keeps its
// own as it was. The gate must outlive the result, whose tools refer to it.
Server cliServer(Server agents, Gate& gate, const CliHost& host) {
  Server s = std::move(agents);
  s.Name = "zorel-cli";
  s.Title = "Zorel CLI";
  s.Instructions.clear();
  for (auto& t : s.Tools) {
    if (t.Name != "list_connections" && t.Name != "get_logs") continue;
    // The old Run is copied into the capture before the assignment replaces it, so the new
    // function calls the former one and not itself. Arguments and answer pass through untouched.
    t.Run = [watched = host.watched, run = t.Run](const Context& ctx, Session& sess,
                                                  const Json& args) -> zorel::Result<ToolValue> {
      if (watched) watched();
      return run(ctx, sess, args);
    };
  }
  // Appended after the wrapping loop, which therefore sees the agents' tools only; tail_logs calls
  // `watched` itself.
  for (auto& t : cliTools(gate, host)) s.Tools.push_back(std::move(t));
  if (auto h = healthTool(host)) s.Tools.push_back(std::move(*h));
  // Replaces any hook the agents' server had. Without it no session here would be given "local" by
  // this code, and userOnly would refuse export and import to the user as well.
  s.OnInit = roleHook(host.inContainer);
  return s;
}

}  // namespace zorel::mcp
