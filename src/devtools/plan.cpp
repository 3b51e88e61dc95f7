// Plans, the commit over the previewed content, undo, and the line diff of a preview.
//
// Undo only takes Zorel's lines out again: a file keeps everything else, its final line feed
// and its mode, and a file Zorel created stays (empty) when nothing else was in it.
#include <yaml-cpp/yaml.h>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "devtools/devtools.h"
#include "i18n/i18n.h"

namespace zorel::devtools {

namespace {

void addFile(Change& c, const Options& o, const std::string& full, const std::string& before, const std::string& after,
             mode_t mode) {
  if (before == after) return;
  FileChange f;
  f.File = o.shown(full);
  f.Before = before;
  f.After = after;
  f.path = full;
  f.mode = mode;
  f.existed = PathExists(full);
  c.Files.push_back(std::move(f));
}

using Insert = std::string (*)(std::string_view, const std::vector<std::string>&);

Status planBlock(Change& c, const Options& o, const std::string& full, Insert insert,
                 const std::vector<std::string>& body, mode_t mode) {
  auto text = read(full);
  if (!text) return std::unexpected(text.error());
  addFile(c, o, full, *text, insert(strip(*text), wrap("", body)), mode);
  return Ok();
}

Error unsupportedShell() {
  return Error(std::string(i18n::T("Zorel 只能接管 zsh 和 bash 的终端", "Zorel only connects the terminals of zsh and bash")));
}

Result<Change> planApply(const std::string& id, const Options& o) {
  Change c{.ID = id, .Kind = "apply"};
  if (id == "shell") {
    std::string sh = o.shell();
    if (sh != "zsh" && sh != "bash") return Fail(unsupportedShell());
    // zsh tests the port with the netcat; bash opens the connection itself.
    if (sh != "bash" && o.netcat().empty()) return Fail(noNetcat());
    if (auto s = planBlock(c, o, o.shellFile(), appended, o.shellBlock(), 0644); !s) return std::unexpected(s.error());
    return c;
  }
  if (id == "git-ssh") {
    auto b = o.sshBlock();
    if (!b) return std::unexpected(b.error());
    if (auto s = planBlock(c, o, o.sshConfigPath(), prepended, *b, 0600); !s) return std::unexpected(s.error());
    return c;
  }
  if (id == "dockerd") {
    auto text = read(o.colimaPath());
    if (!text) return std::unexpected(text.error());
    auto after = setColimaProxies(*text, o.colimaBlock());
    if (!after) return std::unexpected(after.error());
    try {
      YAML::Node n = YAML::Load(*after);
      (void)n;
    } catch (const std::exception& e) {
      return Fail(std::string("colima.yaml: ") + e.what());
    }
    addFile(c, o, o.colimaPath(), *text, *after, 0644);
    c.remember = true;
    return c;
  }
  if (id == "containers") {
    std::string full = o.dockerConfigPath();
    auto text = read(full);
    if (!text) return std::unexpected(text.error());
    auto cfg = readDockerConfig(o);
    if (!cfg) return std::unexpected(cfg.error());
    if (!o.loadWritten().contains("containers") && !containerValue(*cfg).empty())
      return Fail(Sprintf("~/%s already has its own proxies", ".docker/config.json"));
    Json def = Json::object();
    def["httpProxy"] = o.containerAddr();
    def["httpsProxy"] = o.containerAddr();
    def["noProxy"] = "localhost,127.0.0.1";
    Json proxies = Json::object();
    proxies["default"] = def;
    auto after = dockerConfigText(*text, "proxies", proxies);
    if (!after) return Fail(Sprintf("~/%s: %s", ".docker/config.json", after.error().message()));
    addFile(c, o, full, *text, *after, 0600);
    c.remember = true;
    return c;
  }
  return Fail(Sprintf("devtools: %s has no proxy setting of its own", id));
}

Result<Change> planDirect(const std::string& id, const Options& o) {
  Change c{.ID = id, .Kind = "direct"};
  if (id != "git-https") return Fail(Sprintf("devtools: %s cannot be made direct", id));
  if (auto s = planBlock(c, o, o.gitconfigPath(), appended, o.gitDirectBlock(), 0644); !s)
    return std::unexpected(s.error());
  return c;
}

Status planStrip(Change& c, const Options& o, const std::string& full) {
  auto text = read(full);
  if (!text) return std::unexpected(text.error());
  addFile(c, o, full, *text, strip(*text), 0644);
  return Ok();
}

Result<Change> planUndo(const std::string& id, const Options& o) {
  Change c{.ID = id, .Kind = "undo"};
  if (id == "shell") {
    for (const auto& f : {o.zshenvPath(), o.bashrcPath()})
      if (auto s = planStrip(c, o, f); !s) return std::unexpected(s.error());
  } else if (id == "git-https") {
    if (auto s = planStrip(c, o, o.gitconfigPath()); !s) return std::unexpected(s.error());
  } else if (id == "git-ssh") {
    if (auto s = planStrip(c, o, o.sshConfigPath()); !s) return std::unexpected(s.error());
  } else if (id == "dockerd") {
    auto text = read(o.colimaPath());
    if (!text) return std::unexpected(text.error());
    if (o.loadWritten().contains("dockerd") || !block(*text).empty()) {
      addFile(c, o, o.colimaPath(), *text, dropColimaProxies(*text), 0644);
      c.forget = true;
    }
  } else if (id == "containers") {
    if (!o.loadWritten().contains("containers")) return c;
    std::string full = o.dockerConfigPath();
    auto text = read(full);
    if (!text) return std::unexpected(text.error());
    auto cfg = readDockerConfig(o);
    if (!cfg) return std::unexpected(cfg.error());
    c.forget = true;
    if (!cfg->contains("proxies")) return c;
    auto after = dockerConfigText(*text, "proxies", std::nullopt);
    if (!after) return Fail(Sprintf("~/%s: %s", ".docker/config.json", after.error().message()));
    addFile(c, o, full, *text, *after, 0600);
  } else {
    return Fail(Sprintf("devtools: unknown tool %s", id));
  }
  return c;
}

// Writes the files in order, stopping at the first failure; the written record follows.
Status commitFiles(const Change& c, const Options& o) {
  for (const auto& f : c.Files)
    if (auto s = write(f.path, f.After, f.mode, f.File); !s) return s;
  if (c.remember) return o.remember(c.ID);
  if (c.forget) return o.forget(c.ID);
  return Ok();
}

}  // namespace

const Error& StalePreview() {
  static const Error e(std::string(i18n::T("预览之后文件又被改过了；请重新查看", "The file changed after the preview; look again")),
                       0, "stale-preview");
  return e;
}

Result<Change> Plan(const std::string& id, const std::string& kind, const Options& o) {
  if (kind == "apply" || kind == "update") return planApply(id, o);
  if (kind == "direct") return planDirect(id, o);
  if (kind == "undo") return planUndo(id, o);
  return Fail(Sprintf("devtools: unknown change %q", kind));
}

Status Commit(const Change& c, const Options& o) {
  for (const auto& f : c.Files) {
    auto now = read(f.path);
    if (!now) return std::unexpected(now.error());
    // A file that was missing at the preview must still be missing (an empty file is not).
    if (*now != f.Before || (!f.existed && PathExists(f.path)))
      return Fail(Errorf("%s: %w", f.File, StalePreview()));
  }
  return commitFiles(c, o);
}

UndoResult Undo(const std::string& id, const Options& o) {
  UndoResult out;
  auto c = planUndo(id, o);
  if (!c) {
    out.err = c.error();
    return out;
  }
  out.changed = !c->Files.empty();
  if (auto s = commitFiles(*c, o); !s) out.err = s.error();
  return out;
}

UndoAllResult UndoAll(const Options& o) {
  UndoAllResult out;
  std::vector<std::string> errs;
  for (const char* id : {"dockerd", "containers", "shell", "git-https", "git-ssh"}) {
    auto c = planUndo(id, o);
    if (!c) {
      errs.push_back(Sprintf("%s: %s", id, c.error().message()));
      continue;
    }
    if (!c->Files.empty()) out.undone.push_back(id);
    if (auto s = commitFiles(*c, o); !s) errs.push_back(Sprintf("%s: %s", id, s.error().message()));
  }
  if (!errs.empty()) out.err = Error(Join(errs, "\n"));
  return out;
}

// ---- JSON ----

Json ToJson(const FileChange& f) {
  Json j = Json::object();
  j["file"] = f.File;
  // Shown texts never carry credentials.
  std::vector<std::string> b, a;
  for (const auto& l : splitNL(f.Before)) b.push_back(maskSecrets(l));
  for (const auto& l : splitNL(f.After)) a.push_back(maskSecrets(l));
  j["before"] = Join(b, "\n");
  j["after"] = Join(a, "\n");
  return j;
}

Json ToJson(const Change& c) {
  Json j = Json::object();
  j["id"] = c.ID;
  j["kind"] = c.Kind;
  Json files = Json::array();
  for (const auto& f : c.Files) files.push_back(ToJson(f));
  j["files"] = files;
  return j;
}

Json ToJson(const DiffLine& d) {
  Json j = Json::object();
  j["op"] = d.Op;
  j["text"] = d.Text;
  return j;
}

// ---- the diff ----

namespace {

std::vector<std::string> splitLines(std::string_view text) {
  if (text.empty()) return {};
  if (text.back() == '\n') text.remove_suffix(1);
  return splitNL(text);
}

void middle(const std::vector<std::string>& x, const std::vector<std::string>& y, size_t xb, size_t xe, size_t yb,
            size_t ye, std::vector<DiffLine>& out) {
  size_t n = xe - xb, m = ye - yb;
  if (n * m > 4194304) {
    for (size_t i = xb; i < xe; ++i) out.push_back({'-', x[i]});
    for (size_t j = yb; j < ye; ++j) out.push_back({'+', y[j]});
    return;
  }
  std::vector<int32_t> t((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> int32_t& { return t[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      at(i, j) = x[xb + i] == y[yb + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (x[xb + i] == y[yb + j]) {
      out.push_back({' ', x[xb + i]});
      ++i;
      ++j;
    } else if (at(i + 1, j) < at(i, j + 1)) {
      out.push_back({'+', y[yb + j]});
      ++j;
    } else {
      out.push_back({'-', x[xb + i]});
      ++i;
    }
  }
  for (; i < n; ++i) out.push_back({'-', x[xb + i]});
  for (; j < m; ++j) out.push_back({'+', y[yb + j]});
}

std::vector<DiffLine> hunks(const std::vector<DiffLine>& all, int context) {
  std::vector<bool> mark(all.size(), false);
  bool any = false;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].Op == ' ') continue;
    any = true;
    size_t from = i >= static_cast<size_t>(context) ? i - static_cast<size_t>(context) : 0;
    size_t to = std::min(all.size() - 1, i + static_cast<size_t>(context));
    for (size_t k = from; k <= to; ++k) mark[k] = true;
  }
  if (!any) return {};
  std::vector<DiffLine> out;
  bool skipped = false;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!mark[i]) {
      skipped = true;
      continue;
    }
    if (skipped) out.push_back({8230, ""});
    skipped = false;
    out.push_back(all[i]);
  }
  if (skipped) out.push_back({8230, ""});
  return out;
}

}  // namespace

std::vector<DiffLine> diffTexts(std::string_view before, std::string_view after, int context) {
  auto x = splitLines(before), y = splitLines(after);
  size_t pre = 0;
  while (pre < x.size() && pre < y.size() && x[pre] == y[pre]) ++pre;
  size_t suf = 0;
  while (suf < x.size() - pre && suf < y.size() - pre && x[x.size() - 1 - suf] == y[y.size() - 1 - suf]) ++suf;
  std::vector<DiffLine> all;
  for (size_t i = 0; i < pre; ++i) all.push_back({' ', x[i]});
  middle(x, y, pre, x.size() - suf, pre, y.size() - suf, all);
  for (size_t i = x.size() - suf; i < x.size(); ++i) all.push_back({' ', x[i]});
  auto out = hunks(all, context);
  for (auto& d : out) d.Text = maskSecrets(d.Text);
  return out;
}

std::vector<DiffLine> Diff(const FileChange& f, int context) { return diffTexts(f.Before, f.After, context); }

}  // namespace zorel::devtools
