/*
 * Keeps each secret in one of two places: the desktop's secret store, through the secret-tool
 * program, or a private JSON file when the store does not take it. Set tries the store first and,
 * on success, takes the entry out of the file; Get and Read therefore look in the file first,
 * since an entry there means the store did not take the last value. The public methods hold mu_
 * for their whole run, child process included, so calls on one object run one after another.
 */
#include "platform/secrets.h"

#include <unistd.h>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/process.h"

namespace zorel::platform {

namespace {

// The same attribute pairs serve store, lookup and clear; changing one would leave secrets already
// stored out of reach. The folder is among them so that two data folders don't share an entry.
std::vector<std::string> Attrs(const std::string& dir, std::string_view name) {
  return {"application", "zorel", "folder", dir, "name", std::string(name)};
}

std::vector<std::string> Argv(std::initializer_list<std::string> head, const std::vector<std::string>& attrs) {
  std::vector<std::string> v(head);
  v.insert(v.end(), attrs.begin(), attrs.end());
  return v;
}

}  // namespace

// Expects mu_ to be held, like WriteFallback: the mutex is not recursive, so neither may lock it.
Result<std::string> Secrets::ReadFallback(std::string_view name) {
  auto text = ReadRegularFile(JoinPath(dir_, kSecretsFile), 1 << 20);
  if (!text) {
    if (text.error().NotExist()) return std::string();
    return Fail(text.error());
  }
  auto j = ParseJson(*text);
  if (!j || !j->is_object()) return std::string();
  return GetString(*j, name);
}

Status Secrets::WriteFallback(std::string_view name, const std::string& value) {
  std::string path = JoinPath(dir_, kSecretsFile);
  Json j = Json::object();
  if (auto text = ReadRegularFile(path, 1 << 20); text) {
    if (auto parsed = ParseJson(*text); parsed && parsed->is_object()) j = *parsed;
  }
  if (value.empty()) {
    if (!j.contains(std::string(name))) return Ok();
    j.erase(std::string(name));
  } else {
    j[std::string(name)] = value;
  }
  // With its last secret gone the file goes too, rather than staying as an empty object.
  if (j.empty()) {
    ::unlink(path.c_str());
    return Ok();
  }
  return WriteFileAtomic(path, DumpJson(j, 2), {.mode = 0600, .uniqueTemp = true});
}

std::string Secrets::Get(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto v = ReadFallback(name); v && !v->empty()) return *v;
  if (LookPath("secret-tool").empty()) return {};
  auto r = RunCommand({.argv = Argv({"secret-tool", "lookup"}, Attrs(dir_, name)), .timeout = limit, .maxOutput = 1 << 16});
  if (!r || !r->Ok()) return {};
  std::string v = r->out;
  if (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

Result<std::string> Secrets::Read(std::string_view name) {
  std::lock_guard lock(mu_);
  auto v = ReadFallback(name);
  if (!v) return Fail(v.error());
  if (!v->empty()) return *v;
  if (LookPath("secret-tool").empty()) return std::string();
  auto r = RunCommand({.argv = Argv({"secret-tool", "lookup"}, Attrs(dir_, name)), .timeout = limit, .maxOutput = 1 << 16});
  if (!r) return Fail(r.error());
  // secret-tool ends with status 1 when it has no such secret; anything else is a failure.
  if (r->timedOut || r->signal != 0 || (!r->Ok() && r->exitCode != 1))
    return Fail(Error("the secret store did not answer: " + r->Describe(limit)));
  if (!r->Ok()) return std::string();
  std::string out = r->out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Result<bool> Secrets::Set(std::string_view name, std::string_view label, const std::string& value) {
  std::lock_guard lock(mu_);
  bool stored = false;
  if (!LookPath("secret-tool").empty()) {
    if (value.empty()) {
      auto r = RunCommand({.argv = Argv({"secret-tool", "clear"}, Attrs(dir_, name)), .timeout = limit});
      stored = r && r->Ok();
    } else {
      // The value goes in on standard input, because command-line arguments can be seen in the
      // process list.
      auto r = RunCommand({.argv = Argv({"secret-tool", "store", "--label=" + std::string(label)}, Attrs(dir_, name)),
                           .timeout = limit,
                           .input = value});
      stored = r && r->Ok();
      if (!stored) Logf("secrets: the secret store did not take %s: %s", std::string(name),
                        r ? r->Describe(limit) + " " + std::string(r->err.substr(0, 200)) : r.error().message());
    }
  }
  // A failure here is reported even though the store has the new value: an old entry left in the
  // file would be found first by later reads.
  if (stored) {
    // Out of the fallback file once the secret store holds it.
    if (auto st = WriteFallback(name, ""); !st) return Fail(st.error());
    return false;
  }
  if (auto st = WriteFallback(name, value); !st) return Fail(st.error());
  return !value.empty();
}

}  // namespace zorel::platform
