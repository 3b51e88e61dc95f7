// Developer tools proxy setup: points the user's shells, git (HTTPS and ssh), Colima's Docker
// engine, the Docker client's containers and the package managers' download sources at the
// local mixed port, or back, by managed blocks or single settings in each tool's own
// configuration file. Every change is planned first (before and after, shown as a diff) and
// committed only over the previewed content; undo takes Zorel's lines out again.
//
// The functions keep no state between calls apart from the netcat detection (once per
// process); everything they need comes in through Options.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/process.h"
#include "base/time.h"

namespace zorel::devtools {

// ---- fixed endpoints (settings of the program; tests point them at loopback) ----

struct Endpoints {
  // The public git hosting service: its host (ssh block, git query, direct block) and the
  // sample repository the HTTPS check lists.
  std::string gitHost = "github.com";
  std::string gitRepo = "https://github.com/octocat/Hello-World.git";
  // An https endpoint answering 204 on /generate_204.
  std::string checkURL = "https://www.gstatic.com/generate_204";
  // The test image's full reference in the default public registry.
  std::string image = "docker.io/library/hello-world:latest";
};

// The Docker engine's and Lima's names for the host machine.
inline constexpr std::string_view kDockerHostName = "host.docker.internal";
inline constexpr std::string_view kLimaHostName = "host.lima.internal";
inline constexpr std::string_view kDefaultGateway = "192.168.5.2";

struct SourceSpec;

// The facts every operation is given (by value).
struct Options {
  std::string Home;
  std::string DataDir;
  int Port = 0;
  std::vector<std::string> NoProxy;
  std::string Shell;   // "zsh", "bash"; empty: from $SHELL
  std::string Netcat;  // "openbsd", "ncat", "none"; empty: detect once
  Endpoints Hosts;
  // The environment the tools would see (their own location variables: XDG_CONFIG_HOME,
  // ZDOTDIR, GOENV, …). Empty function: the process's environment.
  std::function<std::string(std::string_view)> Getenv;
  // The download-source table (tests replace it); null: the built-in table.
  const std::vector<SourceSpec>* Sources = nullptr;

  std::string env(std::string_view name) const;
  std::string path(std::string_view rel) const;  // rel under Home
  // The shown name of a full path: "~/" + the part under Home, else the path itself.
  std::string shown(const std::string& full) const;
  std::string writtenPath() const;

  // Where each tool keeps its file, honouring the tool's own location variables.
  std::string shellFile() const;    // ~/.zshenv (or $ZDOTDIR/.zshenv) for zsh, ~/.bashrc for bash
  std::string zshenvPath() const;
  std::string bashrcPath() const;
  std::string gitconfigPath() const;
  std::string sshConfigPath() const;
  std::string colimaDir() const;  // $COLIMA_HOME or ~/.colima, then "default"
  std::string colimaPath() const;
  std::string dockerSocket() const;
  std::string dockerConfigPath() const;  // $DOCKER_CONFIG/config.json or ~/.docker/config.json

  std::string shell() const;
  std::string netcat() const;
  std::string listening() const;
  std::string listeningWith(const std::string& kind) const;
  std::string noProxy(const std::vector<std::string>& extras) const;
  std::vector<std::string> shellBlock() const;
  Result<std::vector<std::string>> sshBlock() const;
  std::vector<std::string> gitDirectBlock() const;
  std::string containerAddr() const;

  // Colima.
  bool colimaInstalled() const;
  std::string gateway() const;
  std::vector<std::string> colimaBlock() const;
  Result<std::pair<int, std::string>> engineGet(const Context& ctx, const std::string& path) const;
  // The engine's HTTP proxy; nullopt when the engine did not answer.
  std::optional<std::string> daemonProxy(const Context& ctx) const;

  // A command bound to ctx with HOME and PATH set for the tools.
  RunOptions cmd(const Context& ctx, const std::string& program, std::vector<std::string> args,
                 Duration limit) const;

  // The written record: tool id → the port in force when Zorel wrote it.
  std::map<std::string, int> loadWritten() const;
  Status saveWritten(const std::map<std::string, int>& m) const;
  Status remember(const std::string& id) const;
  Status forget(const std::string& id) const;

  const std::vector<SourceSpec>& sources() const;
};

// ---- tools ----

struct Tool {
  std::string ID;
  std::string State = "off";   // off, on, stale, other, unknown
  std::string Source = "none"; // none, own, zorel, follow
  std::string Applied;         // proxy, direct
  std::string Guard;           // need, auto
  std::string Value;
  std::string File;
  int Port = 0;
  bool Pending = false;
  bool Restart = false;

  std::string ProxyAction() const;
  std::string DirectAction() const;
  bool operator==(const Tool&) const = default;
};
Json ToJson(const Tool& t);

std::vector<Tool> Detect(const Context& ctx, const Options& o);
std::vector<std::string> Absent(const std::vector<Tool>& tools);
// The tools Zorel pointed at the port with nothing to fall back on when Zorel is gone.
std::vector<Tool> toolsAtRisk(const std::vector<Tool>& tools);
// The same, read from the files alone (no program is run): quick enough for quitting.
std::vector<Tool> atRiskFromFiles(const Options& o);
// What fails for a tool at risk once Zorel has quit.
std::string toolQuitSay(std::string_view id);

Tool readShell(const Context& ctx, const Options& o);
Tool readGitHTTPS(const Context& ctx, const Options& o, const Tool& shell);
Tool readGitSSH(const Context& ctx, const Options& o);
Tool readContainers(const Options& o, const std::map<std::string, int>& written);
Tool readDockerd(const Context& ctx, const Options& o, const std::map<std::string, int>& written);
// The shell's proxy as an interactive shell sees it; nullopt when it could not be read.
std::optional<std::string> shellValue(const Context& ctx, const Options& o);
void judge(Tool& t, const Options& o, const std::string& value, bool zorel, const std::vector<std::string>& hosts);
int portOf(std::string_view value);
std::string hostOf(std::string_view value);
int blockPortOf(const std::vector<std::string>& lines);
std::string shellOf(std::string_view system, std::string_view shellPath);
std::string netcatKind(std::string_view help);
// What a plan says when it needs a netcat that can talk to a SOCKS proxy and finds none.
Error noNetcat();
// A program's path: Homebrew's folders first, then PATH; empty when missing.
std::string find(const std::string& name);

// ---- managed blocks and files ----

std::vector<std::string> wrap(std::string_view prefix, const std::vector<std::string>& body);
bool isOpen(std::string_view line);
bool isClose(std::string_view line);
std::vector<std::string> block(std::string_view text);
std::string strip(std::string_view text);
std::string appended(std::string_view text, const std::vector<std::string>& lines);
std::string prepended(std::string_view text, const std::vector<std::string>& lines);
std::vector<std::string> splitNL(std::string_view text);  // at "\n" only, keeps a last empty piece
// A missing file reads as empty text.
Result<std::string> read(const std::string& path);
// Atomic replacement at the target of a symbolic link, keeping an existing file's mode and owner.
// A file whose owner or group can't be kept fails with whose it is, naming the file as `shown`
// (the path when empty).
Status write(const std::string& path, std::string_view text, mode_t mode, std::string_view shown = {});

// ---- Colima ----

struct ColimaFile {
  std::string HTTP;
  std::string Gateway;
};
struct ColimaRead {
  ColimaFile file;
  std::string text;
};
Result<ColimaRead> readColima(const Options& o);
Result<std::string> setColimaProxies(std::string_view text, const std::vector<std::string>& block);
std::string dropColimaProxies(std::string_view text);
Status RestartColima(const Context& ctx, const Options& o);

// ---- the Docker client's configuration, edited in place ----

// Member name → raw JSON value text of the top-level object; empty map for a blank text.
Result<Json> readDockerConfig(const Options& o);
std::string containerValue(const Json& cfg);
// The Docker client's configuration written out with the top-level member `name` set to
// `value`, or without it (value nullopt): members in the byte order of their names, one tab a
// level, a line break at the end. Every other member keeps its JSON value.
Result<std::string> dockerConfigText(std::string_view text, std::string_view name, const std::optional<Json>& value);
// A line with the values of credential-looking keys and URL passwords masked.
std::string maskSecrets(std::string_view line);

// ---- plans ----

struct FileChange {
  std::string File;
  std::string Before;
  std::string After;
  std::string path;
  mode_t mode = 0644;
  bool existed = true;   // the file was there when the plan was made
};

struct DiffLine {
  int32_t Op = ' ';
  std::string Text;
  bool operator==(const DiffLine&) const = default;
};

struct Change {
  std::string ID;
  std::string Kind;
  std::vector<FileChange> Files;
  bool remember = false;
  bool forget = false;
};

Json ToJson(const FileChange& f);
Json ToJson(const Change& c);
Json ToJson(const DiffLine& d);

// The error a commit gives when a file changed after its preview.
const Error& StalePreview();

Result<Change> Plan(const std::string& id, const std::string& kind, const Options& o);
Status Commit(const Change& c, const Options& o);
// Whether the undo's plan held any file (even when writing one then failed), and the failure.
struct UndoResult {
  bool changed = false;
  std::optional<Error> err;
};
UndoResult Undo(const std::string& id, const Options& o);
struct UndoAllResult {
  std::vector<std::string> undone;
  std::optional<Error> err;
};
UndoAllResult UndoAll(const Options& o);
std::vector<DiffLine> Diff(const FileChange& f, int context);
std::vector<DiffLine> diffTexts(std::string_view before, std::string_view after, int context);

// ---- checks ----

struct Check {
  std::string Result;
  std::string What;
  std::string Via;
  std::string Detail;
  Duration Took{};
  bool OK() const { return Result == "ok"; }
};
Json ToJson(const Check& c);

Check Test(const Context& ctx, const std::string& id, const Options& o);
bool Testable(std::string_view id);

struct CurlOut {
  std::string ip;
  int port = 0;
  int code = 0;
};
std::optional<CurlOut> parseCurl(std::string_view text);
struct Conn {
  std::string ip;
  int port = 0;
};
std::optional<Conn> parseConnected(std::string_view text);
struct SSHOut {
  std::string proxyCommand;
  bool version = false;
};
SSHOut parseSSH(std::string_view text);
std::string lastLine(std::string_view text);
bool isLoopback(std::string_view ip);
Check judgeConn(const Options& o, const std::string& what, const std::string& ip, int port, bool ok,
                const std::string& detail);

// ---- download sources ----

struct Probe {
  std::string Mirror;
  int64_t Ms = 0;
  bool OK = false;
  bool operator==(const Probe&) const = default;
};

struct Source {
  std::string ID;
  std::string Tool;
  std::string Mirror;
  std::string File;
  std::vector<std::string> Mirrors;
  std::vector<Probe> Probes;

  bool Down() const;
  // The fix to suggest: kind ("route", "mirror", "official" or empty) and the mirror.
  std::pair<std::string, std::string> Fix(bool direct) const;
  bool operator==(const Source&) const = default;
};
Json ToJson(const Source& s);

struct SourceSpec {
  std::string id;
  std::string tool;
  std::string official;
  std::function<std::vector<std::string>(const Options&)> files;
  std::vector<std::string> mirrors;
  std::function<std::string(std::string_view)> value;
  std::function<std::string(std::string_view, const std::string&)> set;
  std::function<std::string(std::string_view)> unset;
  std::function<std::string(const std::string&)> probe;
  mode_t mode = 0644;
};

// The built-in registry table (npm, pypi, golang, rust), with the probe URLs of each.
const std::vector<SourceSpec>& builtinSources();
// The same rows with other official and mirror URLs (tests use loopback servers).
std::vector<SourceSpec> sourcesWith(const std::map<std::string, std::pair<std::string, std::vector<std::string>>>& urls);

Source readSource(const Options& o, const SourceSpec& row);
Status SetMirror(const std::string& id, const std::string& mirror, const Options& o);
std::string MirrorHost(std::string_view mirror);
std::string unless(std::string_view value, std::string_view official);

// Line helpers (patterns are RE2 syntax).
std::pair<std::string, bool> setLine(std::string_view text, std::string_view pattern, const std::string& line);
std::string dropLines(std::string_view text, std::string_view pattern);
std::string lineValue(std::string_view text, std::string_view pattern);
std::string cargoValue(std::string_view text);
std::string cargoSet(std::string_view text, const std::string& mirror);
std::string cargoUnset(std::string_view text);

class Prober {
 public:
  explicit Prober(int port) : port_(port) {}
  std::vector<Probe> probe(const Context& ctx, const Source& s, const std::vector<SourceSpec>& table) const;
  bool proxied() const { return port_ > 0; }

 private:
  int port_;
};
Prober NewProber(int port);

// ---- text encoders for the files Zorel writes ----

std::string yamlQuote(std::string_view s);
std::string tomlQuote(std::string_view s);
// A value git's configuration reads back unchanged inside double quotes.
std::string gitQuote(std::string_view s);
std::string shellSingleQuote(std::string_view s);

}  // namespace zorel::devtools
