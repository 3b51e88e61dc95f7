/*
 * Downloads skin packs named by a signed index, installs them under Dir, and watches developer
 * folders for changes. Fetch verifies the index before decoding it, and Install then holds the zip
 * and each file in it to the digests of an index entry. A pack is unpacked and checked in a
 * temporary folder inside Dir, and put swaps it in by renaming, so Recover can undo an interrupted
 * swap at the next start. LoadDir gives each developer folder its own thread, which retire or
 * StopWatching later ends. The mutex mu_ guards the developer folders, the stopped watchers and
 * the default client, and is released before a thread is joined.
 */
#include "skingallery/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "base/log.h"
#include "skin/json.h"
#include "skin/registry.h"

namespace zorel::skingallery {

namespace fs = std::filesystem;

namespace {

// Caps the unpacked bytes of a whole pack, not of one file: 2097152 bytes, reported as 2048 KB.
constexpr uint64_t kUnpackLimit = 2097152;

std::string QuoteInStore(std::string_view s) { return skin::Quote(s); }

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Errors are dropped on purpose of the signature: this serves clean-up paths that have no way to
// report them. A path that doesn't exist is no error.
void RemoveAll(const std::string& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Within one file system the rename is a single step, so a reader sees either the old name or the
// new one, never half a folder. Moving a folder onto a non-empty one fails, which is why put
// clears the destination first.
Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(Error::FromErrno("rename " + from));
  return Ok();
}

// Only p itself gets the mode; parents that have to be created keep the default permissions.
Status MkdirAll(const std::string& p, mode_t mode) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return Fail("mkdir " + p + ": " + ec.message());
  ::chmod(p.c_str(), mode);
  return Ok();
}

Status WriteFile(const std::string& path, std::string_view data) {
  // O_EXCL refuses a path that already exists and O_NOFOLLOW a link in the last place, so
  // unpacking can't overwrite anything or write through a link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(Error::FromErrno("create " + path));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // A signal may interrupt the write before any byte is taken; the same range is tried again.
      // A short write is handled by moving done forward.
      if (errno == EINTR) continue;
      Error e = Error::FromErrno("write " + path);
      ::close(fd);
      return std::unexpected(e);
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(Error::FromErrno("write " + path));
  return Ok();
}

// The letters and digits contain no dash, and Recover depends on that: it finds the end of the id
// at the last dash of the folder name. The generator is per thread, so no lock is needed.
std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* a = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 10; i++) s += a[rng() % 36];
  return s;
}

// Digests may be written in either letter case, so "AB" equals "ab"; different lengths never
// match.
bool HexEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  }
  return true;
}

// Keeps the error number and kind, so a caller can still tell kMismatch from other failures after
// the pack's id has been put in front.
Error Wrapped(const std::string& context, const Error& e) { return Error(context + ": " + e.message(), e.sys(), e.kind()); }

}  // namespace

// ---- registry ----

Status SkinpackRegistry::Register(const std::string& dir) {
  // Downloaded packs live in folders named by their id; a developer folder whose name could not
  // be an id ("My Pack") is not held to the id rule.
  auto r = skin::Register(dir, ValidID(fs::path(dir).filename().string()));
  if (!r) return std::unexpected(r.error());
  return Ok();
}

void SkinpackRegistry::Unregister(const std::string& id) { skin::Unregister(id); }

// ---- the index ----

Store::~Store() { StopWatching(); }

// Collects the watchers under mu_ but stops and joins them after releasing it. A callback still
// running may call a method that takes mu_, and joining it with the lock held would deadlock.
void Store::StopWatching() {
  std::vector<std::shared_ptr<DevPack>> all;
  {
    std::lock_guard lk(mu_);
    for (auto& [id, d] : dev_) all.push_back(d);
    dev_.clear();
    for (auto& d : stopped_) all.push_back(d);
    stopped_.clear();
  }
  for (auto& d : all) {
    d->stop();
    if (d->thread.joinable()) {
      // A thread that joins itself gets an error from the standard library, so a call made from a
      // watcher's own callback detaches that thread instead.
      if (d->thread.get_id() == std::this_thread::get_id()) d->thread.detach();
      else d->thread.join();
    }
  }
}

// Stopped watchers that have yet to be joined count too, so the number drops only once retire or
// StopWatching has dealt with them.
size_t Store::watchers() {
  std::lock_guard lk(mu_);
  size_t n = stopped_.size();
  for (auto& [id, d] : dev_)
    if (d->thread.joinable()) n++;
  return n;
}

// Stops d and joins it together with watchers left over from earlier calls. A null d is allowed
// and only clears the leftovers. The caller must not hold mu_, which is taken here twice.
void Store::retire(std::shared_ptr<DevPack> d) {
  std::vector<std::shared_ptr<DevPack>> waiting;
  {
    std::lock_guard lk(mu_);
    // Taking the whole list in one swap means that two callers at once never join the same thread.
    waiting.swap(stopped_);
  }
  if (d) {
    d->stop();
    waiting.push_back(std::move(d));
  }
  std::vector<std::shared_ptr<DevPack>> self;
  for (auto& w : waiting) {
    if (!w->thread.joinable()) continue;
    // A watcher whose own callback replaced or removed its folder cannot wait for itself: it
    // ends as soon as that callback returns, and the next retire or the store waits for it.
    if (w->thread.get_id() == std::this_thread::get_id()) self.push_back(std::move(w));
    else w->thread.join();
  }
  if (!self.empty()) {
    std::lock_guard lk(mu_);
    for (auto& w : self) stopped_.push_back(std::move(w));
  }
}

std::string Store::indexURL() const { return IndexURL.empty() ? kDefaultIndexURL : IndexURL; }

std::string Store::key() const {
  if (!PublicKey.empty()) return PublicKey;
  auto k = ParseKey(kReleaseKey);
  return k ? *k : std::string();
}

// A client set from outside wins. Otherwise one is made on first use, under the lock so that
// concurrent first calls share it, and kept for the life of the store.
Client& Store::http() {
  if (client) return *client;
  std::lock_guard lk(mu_);
  if (!defaultClient_) defaultClient_ = std::make_shared<CurlClient>();
  return *defaultClient_;
}

Result<std::string> Store::get(const Context& ctx, const std::string& url, size_t limit) {
  auto r = http().Get(ctx, url, limit);
  if (!r) return std::unexpected(r.error());
  if (r->status != 200) return Fail(url + ": " + r->statusText);
  // The limit is tested both by the client's own flag and by the size of the body, so a client
  // that returns too much without setting the flag is still refused.
  if (r->over || r->body.size() > limit) return Fail(url + ": larger than " + std::to_string(limit / 1024) + " KB");
  return std::move(r->body);
}

Result<Index> Store::Fetch(const Context& ctx) {
  std::string url = indexURL();
  auto body = get(ctx, url, kIndexLimit);
  if (!body) return std::unexpected(body.error());
  auto sig = get(ctx, url + ".sig", kSigLimit);
  if (!sig) return std::unexpected(sig.error());
  // The signature covers the exact bytes received, so it is verified before anything parses them;
  // decoding and re-encoding first could change the bytes.
  if (auto v = Verify(key(), *body, *sig); !v) return std::unexpected(v.error());
  return DecodeIndex(*body);
}

// An empty result stands for three cases alike: no preview of that name, an empty path in the
// index, or a path that can't be resolved against the index URL.
std::string Store::Preview(const Entry& e, const std::string& name) {
  auto it = e.Previews.find(name);
  if (it == e.Previews.end() || it->second.empty()) return "";
  auto r = resolveURL(indexURL(), it->second);
  return r ? *r : "";
}

Result<std::string> Store::PreviewBytes(const std::string& url) { return get(Context::Background(), url, kPreviewLimit); }

Status Store::Installable(const Entry& e) const {
  // The test is skipped when either version is empty. Only a Compare result of 1 refuses the pack,
  // so an app at exactly MinApp may install it.
  if (!AppVersion.empty() && !e.MinApp.empty() && Compare(e.MinApp, AppVersion) == 1) {
    return std::unexpected(Error(e.ID + " " + e.Version + ": needs a newer Zorel (" + e.MinApp + ")", 0, kNeedsNewer));
  }
  return Ok();
}

// ---- unpacking ----

bool safeName(std::string_view n) {
  // Backslashes and colons are ordinary characters on Unix but separators and drive marks on
  // Windows, so names with them are refused everywhere.
  if (n.empty() || n.find('\\') != std::string_view::npos || n.find(':') != std::string_view::npos) return false;
  if (n.front() == '/') return false;
  size_t i = 0;
  while (true) {
    size_t j = n.find('/', i);
    // Takes the text up to the next slash, or the rest if there is none. "art/star.png" gives
    // "art" and "star.png" and passes; "art/../x" stops at "..".
    std::string_view el = n.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // An empty element ("a//b", "a/") is not a clean path; "." and ".." and hidden names are refused.
    if (el.empty() || el.front() == '.') return false;
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return true;
}

Status unzip(std::string_view data, const std::string& dest, const std::map<std::string, std::string>& files) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The zero tells libzip not to free the buffer. It reads from data directly, so data must stay
  // alive until the archive is closed.
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &zerr);
  if (!src) {
    std::string m = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return Fail(m);
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!z && zip_error_code_zip(&zerr) == ZIP_ER_EXISTS) {
    // The archive is consistent but names an entry twice, which the strict open refuses
    // without saying which: opened without that one check, the entries below find the name.
    zip_error_fini(&zerr);
    zip_error_init(&zerr);
    z = zip_open_from_source(src, ZIP_RDONLY, &zerr);
  }
  if (!z) {
    std::string m = zip_error_strerror(&zerr);
    // zip_open_from_source takes over the source only when it succeeds; after a failure it has to
    // be freed here.
    zip_source_free(src);
    zip_error_fini(&zerr);
    return Fail(m);
  }
  zip_error_fini(&zerr);
  // Discarding closes the archive without writing and releases the source with it, on every return
  // below.
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(z, zip_discard);
  zip_int64_t n = zip_get_num_entries(z, 0);
  // The slack leaves room for folder entries, which the index doesn't list: with 3 files in the
  // index, up to 259 entries are accepted.
  if (n < 0 || uint64_t(n) > files.size() + 256) return Fail(std::to_string(n) + " files in the zip");
  // What the entries declare is not trusted: the bytes read are what count against the cap.
  if (auto st = MkdirAll(dest, 0755); !st) return st;
  std::map<std::string, bool> seen;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; i++) {
    const char* cname = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    std::string name = cname ? cname : "";
    // Folder entries are skipped; the folders needed are made from the path of each file.
    if (!name.empty() && name.back() == '/') continue;
    if (!safeName(name)) return Fail(QuoteInStore(name) + ": not a path inside the pack");
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0) {
      bool plain = true;
      if (opsys == ZIP_OPSYS_UNIX || opsys == 19 /* macOS */) {
        mode_t mode = mode_t(attr >> 16);
        // Some archivers store no file type, so a type of zero passes as plain. Links, devices and
        // other special entries are refused.
        plain = (mode & S_IFMT) == 0 || (mode & S_IFMT) == S_IFREG;
      } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_VFAT || opsys == ZIP_OPSYS_WINDOWS_NTFS) {
        plain = (attr & 0x10) == 0;
      }
      if (!plain) return Fail(QuoteInStore(name) + ": not a plain file");
    }
    auto digest = files.find(name);
    // With the loop at the end, this makes the files in the zip exactly those in the index:
    // nothing extra here, nothing lacking there.
    if (digest == files.end()) return Fail(QuoteInStore(name) + " is in the zip, not in the index");
    if (seen[name]) return Fail(QuoteInStore(name) + " is in the zip twice");
    seen[name] = true;
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
    if (!f) return Fail(zip_strerror(z));
    std::string bytes;
    // One byte beyond the cap is enough to notice an excess. With 2097000 bytes already unpacked
    // room is 153; a longer file is read to 153 bytes, total becomes 2097153 and the pack is
    // refused. As total never passes the cap between files, room is at least 1.
    uint64_t room = kUnpackLimit + 1 - total;
    char buf[65536];
    bool readErr = false;
    while (bytes.size() < room) {
      zip_int64_t got = zip_fread(f, buf, std::min<zip_uint64_t>(sizeof buf, room - bytes.size()));
      if (got < 0) {
        readErr = true;
        break;
      }
      if (got == 0) break;
      bytes.append(buf, size_t(got));
    }
    // Copied before zip_fclose, because the error belongs to the open entry.
    std::string ferr = readErr ? zip_error_strerror(zip_file_get_error(f)) : "";
    zip_fclose(f);
    if (readErr) return Fail(ferr);
    total += bytes.size();
    if (total > kUnpackLimit) return Fail("the pack unpacks to more than " + std::to_string(kUnpackLimit / 1024) + " KB");
    // The digest is compared before the file is written, so mismatched contents never reach the
    // disk.
    if (!HexEqual(sha(bytes), digest->second)) {
      return std::unexpected(Error(name + ": the download does not match the signed index", 0, kMismatch));
    }
    std::string path = dest + "/" + name;
    if (auto st = MkdirAll(fs::path(path).parent_path().string(), 0755); !st) return st;
    if (auto st = WriteFile(path, bytes); !st) return st;
  }
  for (const auto& [name, d] : files) {
    if (!seen.count(name)) return Fail(QuoteInStore(name) + " is in the index, not in the zip");
  }
  return Ok();
}

// ---- installing ----

bool Store::IsBuiltin(const std::string& id) const { return std::find(Builtin.begin(), Builtin.end(), id) != Builtin.end(); }

// False for a skin that isn't built in, when no version lookup is set, or when the lookup finds
// nothing; Install then keeps the app's own copy.
bool Store::BuiltinUpdate(const Entry& e) const {
  if (!IsBuiltin(e.ID) || !BuiltinVersion) return false;
  std::string v = BuiltinVersion(e.ID);
  return !v.empty() && Compare(e.Version, v) == 1;
}

Status Store::Install(const Context& ctx, const Entry& e, Findings* findings) {
  if (!ValidID(e.ID)) return Fail(QuoteInStore(e.ID) + " is not a skin id");
  if (IsBuiltin(e.ID) && !BuiltinUpdate(e)) {
    return std::unexpected(Error(e.ID + " " + e.Version + ": the app's own copy is as new", 0, kNotNewer));
  }
  if (auto st = Installable(e); !st) return st;
  auto url = resolveURL(indexURL(), e.Zip);
  if (!url) return std::unexpected(url.error());
  auto zip = get(ctx, *url, kZipLimit);
  if (!zip) return std::unexpected(zip.error());
  // The archive as a whole is compared before libzip parses any of it.
  if (!HexEqual(sha(*zip), e.ZipSHA)) return std::unexpected(Error(e.ID + ": the download does not match the signed index", 0, kMismatch));
  if (auto st = MkdirAll(Dir, 0755); !st) return st;
  std::string tmp = Dir + "/.install-" + e.ID + "-" + RandomSuffix();
  // The temporary folder lies inside Dir so that the renames in put stay on one file system. mkdir
  // fails if the name is taken, so two installs can't share a folder.
  if (::mkdir(tmp.c_str(), 0700) != 0) return std::unexpected(Error::FromErrno("mkdir " + tmp));
  // Runs on every return, including success, when it deletes the replaced version that put left in
  // "old".
  struct Cleanup {
    std::string p;
    ~Cleanup() { RemoveAll(p); }
  } cleanup{tmp};
  std::string src = tmp + "/" + e.ID;
  if (auto st = unzip(*zip, src, e.Files); !st) return std::unexpected(Wrapped(e.ID, st.error()));
  auto checked = Check(src, e.ID, schema.get(), Engine);
  if (!checked.findings.empty()) {
    if (findings) *findings = checked.findings;
    return std::unexpected(FindingsError(e.ID + " does not pass the checks:\n", checked.findings));
  }
  // Versions are compared as text, so even two spellings of an equal version are a mismatch.
  if (checked.meta.Version != e.Version) {
    return std::unexpected(Error(e.ID + ": skin.json says version " + checked.meta.Version + ", the index " + e.Version +
                                     ": the download does not match the signed index",
                                 0, kMismatch));
  }
  return put(src, e.ID, tmp);
}

// Moves the present version to tmp/old, then the new one into its place. If the second rename or
// the registration fails, the old version goes back. The caller owns tmp and deletes it
// afterwards.
Status Store::put(const std::string& src, const std::string& id, const std::string& tmp) {
  std::string dest = Dir + "/" + id;
  std::string old = tmp + "/old";
  bool moved = false;
  if (Exists(dest)) {
    if (auto st = Rename(dest, old); !st) return st;
    moved = true;
  }
  if (auto st = Rename(src, dest); !st) {
    if (moved) (void)Rename(old, dest);
    return st;
  }
  if (registry) {
    if (auto st = registry->Register(dest); !st) {
      RemoveAll(dest);
      if (moved && Rename(old, dest)) (void)registry->Register(dest);
      return std::unexpected(Wrapped(id, st.error()));
    }
  }
  return Ok();
}

// Must run while no install is under way, since it deletes every ".install-" folder it finds.
void Store::Recover() {
  DIR* d = ::opendir(Dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
  ::closedir(d);
  for (const auto& n : names) {
    if (!n.starts_with(".install-")) continue;
    std::string tmp = Dir + "/" + n;
    // Drops the 9 characters of ".install-" and then cuts at the last dash, because ids may hold
    // dashes: ".install-night-sky-ab12cd34ef" gives "night-sky".
    std::string rest = n.substr(9);
    auto dash = rest.rfind('-');
    std::string id = dash == std::string::npos ? "" : rest.substr(0, dash);
    std::string old = tmp + "/old";
    // The old version is restored only if the pack's place is empty, as it is when the program
    // ended between the two renames in put. If a version is there, the leftovers are simply
    // deleted.
    if (ValidID(id) && !Exists(Dir + "/" + id) && Exists(old + "/skin.json")) {
      auto m = readMeta(old);
      if (m && m->ID == id && Rename(old, Dir + "/" + id)) Logf("skins: put back %s after an interrupted update", id);
    }
    RemoveAll(tmp);
  }
}

std::vector<Pack> Store::Installed() {
  std::vector<Pack> out;
  if (DIR* d = ::opendir(Dir.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
    ::closedir(d);
    for (const auto& n : names) {
      if (!ValidID(n)) continue;
      std::string dir = Dir + "/" + n;
      struct stat st{};
      // lstat leaves out links, and the next test leaves out a pack whose own id differs from its
      // folder name.
      if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      auto m = readMeta(dir);
      if (!m || m->ID != n) continue;
      out.push_back(Pack{*m, dir, false, false});
    }
  }
  {
    std::lock_guard lk(mu_);
    for (const auto& [id, dp] : dev_) {
      auto m = readMeta(dp->dir);
      if (!m) continue;
      // A developer folder hides the stored pack with the same id, so each id appears once in the
      // result.
      out.erase(std::remove_if(out.begin(), out.end(), [&](const Pack& p) { return p.meta.ID == m->ID; }), out.end());
      out.push_back(Pack{*m, dp->dir, false, true});
    }
  }
  std::sort(out.begin(), out.end(), [](const Pack& a, const Pack& b) { return a.meta.ID < b.meta.ID; });
  return out;
}

bool Store::Has(const std::string& id) {
  if (IsBuiltin(id)) return true;
  for (const auto& p : Installed()) {
    if (p.meta.ID == id) return true;
  }
  return false;
}

std::vector<Update> Store::Updates(const Index& idx) {
  std::vector<Update> out;
  for (const auto& p : Installed()) {
    // A stored pack hidden by a developer folder gets no update either, as Installed has already
    // dropped it.
    if (p.Dev) continue;
    for (const auto& e : idx.Packs) {
      if (e.ID == p.meta.ID && Compare(e.Version, p.meta.Version) == 1) out.push_back({p, e});
    }
  }
  return out;
}

Status Store::Remove(const std::string& id) {
  // The id is checked before it becomes part of any path.
  if (!ValidID(id)) return Fail(QuoteInStore(id) + " is not a skin id");
  bool isDev;
  {
    std::lock_guard lk(mu_);
    isDev = dev_.count(id) > 0;
  }
  std::string stored = Dir + "/" + id;
  // A built-in skin can still be removed here when a developer folder or a downloaded version of
  // it exists.
  if (IsBuiltin(id) && !isDev && !Exists(stored + "/skin.json")) {
    return std::unexpected(Error("a built-in skin can't be removed", 0, kBuiltin));
  }
  std::shared_ptr<DevPack> d;
  {
    std::lock_guard lk(mu_);
    if (auto it = dev_.find(id); it != dev_.end()) {
      d = it->second;
      dev_.erase(it);
    }
  }
  if (d) {
    // Only unloads the folder; its files and any stored pack stay. Joining the watcher before
    // Unregister keeps a check in progress from registering the skin again afterwards.
    retire(d);
  } else {
    std::error_code ec;
    fs::remove_all(stored, ec);
    if (ec) return Fail("remove " + stored + ": " + ec.message());
  }
  if (registry) {
    registry->Unregister(id);
    // The stored pack that the developer folder was hiding takes over again.
    if (d && Exists(stored + "/skin.json")) (void)registry->Register(stored);
  }
  return Ok();
}

// ---- developer folders ----

void Store::DevPack::stop() {
  // Set under the mutex the watcher waits with, so the wake-up can't fall between its test of
  // stopped and its sleep.
  std::lock_guard lk(mu);
  stopped = true;
  cv.notify_all();
}

// Sums up a folder tree cheaply without reading the files: two files of 100 and 250 bytes give "2
// 350" and the newest change time in nanoseconds. A folder that is absent or has no files gives
// "empty". Links are counted but not followed.
std::string stamp(const std::string& dir) {
  uint64_t files = 0, bytes = 0;
  int64_t newest = 0;
  std::function<void(const std::string&, int)> walk = [&](const std::string& d, int depth) {
    if (depth > 16) return;
    DIR* h = ::opendir(d.c_str());
    if (!h) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(h)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(h);
    for (const auto& n : names) {
      std::string p = d + "/" + n;
      struct stat st{};
      if (::lstat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        walk(p, depth + 1);
        continue;
      }
      files++;
      bytes += uint64_t(st.st_size);
      newest = std::max<int64_t>(newest, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
  };
  walk(dir, 0);
  if (files == 0) return "empty";
  return std::to_string(files) + " " + std::to_string(bytes) + " " + std::to_string(newest);
}

Result<std::string> Store::LoadDir(const std::string& dirIn, Changed onChange, Findings* findings) {
  std::error_code ec;
  std::string dir = fs::absolute(dirIn, ec).lexically_normal().string();
  if (ec) return Fail("folder " + dirIn + ": " + ec.message());
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Taken before the checks, so that a save during them is seen as a change.
  std::string first = stamp(dir);
  auto checked = Check(dir, "", schema.get(), Engine);
  if (!checked.findings.empty()) {
    if (findings) *findings = checked.findings;
    return std::unexpected(FindingsError("", checked.findings));
  }
  if (registry) {
    // Registration comes before the change to dev_, so a failure leaves the folder loaded earlier
    // in place.
    if (auto st = registry->Register(dir); !st) return std::unexpected(st.error());
  }
  std::string id = checked.meta.ID;
  auto d = std::make_shared<DevPack>();
  d->dir = dir;
  std::shared_ptr<DevPack> old;
  {
    std::lock_guard lk(mu_);
    if (auto it = dev_.find(id); it != dev_.end()) old = it->second;
    dev_[id] = d;
    // The new watcher starts under the lock, so that StopWatching never finds it unstarted.
    d->thread = std::thread([this, d, id, onChange, first] { watch(d, id, onChange, first); });
  }
  // Called after the lock is released, since retire takes mu_ itself.
  retire(old);
  return id;
}

void Store::watch(std::shared_ptr<DevPack> d, std::string id, Changed onChange, std::string last) {
  while (true) {
    {
      std::unique_lock lk(d->mu);
      // Sleeps for one poll interval but wakes at once when stopped; true means the watcher has to
      // end.
      if (d->cv.wait_for(lk, poll, [&] { return d->stopped; })) return;
    }
    std::string now = stamp(d->dir);
    if (now == last) continue;
    // Remembered before the checks, so a folder that fails is reported once per change and not at
    // every poll.
    last = now;
    auto checked = Check(d->dir, "", schema.get(), Engine);
    Status result = Ok();
    if (!checked.findings.empty()) {
      result = std::unexpected(FindingsError("", checked.findings));
    } else if (checked.meta.ID == id) {
      if (registry) result = registry->Register(d->dir);
    } else {
      result = Fail("id: " + QuoteInStore(id) + " changed to " + QuoteInStore(checked.meta.ID) + "; load the folder again");
    }
    // Called with no lock held, so the callback may itself load or remove folders.
    if (onChange) onChange(id, result);
  }
}

// ---- the process-wide store ----

bool OverridesAllowed() {
#ifdef ZOREL_RELEASE
  return false;
#else
  return true;
#endif
}

std::shared_ptr<Store> skinStoreFor(const StoreOptions* o) {
  static std::mutex mu;
  static std::shared_ptr<Store> store;
  std::lock_guard lk(mu);
  // The first call with options creates the store; options passed later are ignored. A null
  // pointer only looks it up and gives null until then.
  if (!store && o) store = newSkinStore(*o);
  return store;
}

std::shared_ptr<Store> newSkinStore(const StoreOptions& o) {
  auto s = std::make_shared<Store>();
  s->Dir = o.dataDir + "/skins";
  s->AppVersion = o.appVersion;
  s->Builtin = o.builtin;
  if (auto c = CompileSchema(skinSchema())) s->schema = *c;
  else Logf("skins: the skin schema does not compile: %s", c.error().message());
  s->Engine = engineChecker;
  s->registry = std::make_shared<SkinpackRegistry>();
  s->BuiltinVersion = [](const std::string& id) {
    auto p = skin::Get(id);
    return p ? p->Version : std::string();
  };
  if (o.overrides && OverridesAllowed()) {
    if (const char* u = std::getenv("ZOREL_SKIN_INDEX"); u && *u) s->IndexURL = u;
    if (const char* k = std::getenv("ZOREL_SKIN_KEY"); k && *k) {
      // A key that doesn't parse or isn't 32 bytes long is ignored, and the release key stays in
      // use.
      if (auto key = ParseKey(k); key && key->size() == 32) s->PublicKey = *key;
    }
  }
  // Comes before Installed, so that a pack put back after an interrupted update is listed and
  // registered in the same start.
  s->Recover();
  for (const auto& p : s->Installed()) (void)s->registry->Register(p.Dir);
  return s;
}

}  // namespace zorel::skingallery
