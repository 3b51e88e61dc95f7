// Managed blocks, the file read and atomic write, the written record and the text encoders.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <random>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "devtools/devtools.h"
#include "i18n/i18n.h"

namespace zorel::devtools {

namespace {

constexpr std::string_view kClose = "# <<< zorel";

// The wording follows the current language, so nothing may compare against this exact text; isOpen
// recognises both forms.
std::string openMarker() {
  return std::string(i18n::T("# >>> 由 zorel 管理 · 请勿在此添加内容，撤销会删除整个区块",
                             "# >>> managed by zorel · do not add anything here, undo deletes the whole block"));
}

// A user's or group's name, else its number.
std::string ownerName(uid_t uid) {
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name) return res->pw_name;
  return std::to_string(uid);
}
std::string groupName(gid_t gid) {
  struct group gr {};
  struct group* res = nullptr;
  char buf[4096];
  if (::getgrgid_r(gid, &gr, buf, sizeof buf, &res) == 0 && res && res->gr_name) return res->gr_name;
  return std::to_string(gid);
}

// Why a file whose owner or group we may not give away can't be replaced: said in the user's
// words (whose file it is), not as the failed call on a temporary name.
Error foreignOwner(const std::string& name, const struct stat& st) {
  // The user is checked before the group, so a file foreign in both is reported by its owner. Both
  // errors carry EPERM.
  if (st.st_uid != ::geteuid())
    return Error(Sprintf(i18n::T("%s 属于 %s，Zorel 无法在保留其所有者的情况下替换它",
                           "%s belongs to %s, so Zorel can't replace it and keep its owner"),
                         name, ownerName(st.st_uid)),
                 EPERM);
  return Error(Sprintf(i18n::T("%s 属于用户组 %s，而你不在这个组里，Zorel 无法在保留其用户组的情况下替换它",
                         "%s belongs to the group %s, which you aren't in, so Zorel can't replace it and keep its group"),
                       name, groupName(st.st_gid)),
               EPERM);
}

// The index of the first closing line at or after from, or npos.
size_t closeAfter(const std::vector<std::string>& lines, size_t from) {
  for (size_t j = from; j < lines.size(); ++j)
    if (isClose(lines[j])) return j;
  return std::string::npos;
}

}  // namespace

// Text after the last newline is always a piece of its own, even when empty: "a\n" gives "a" and
// "". Joining the pieces with newlines therefore restores the text exactly, which strip relies on.
std::vector<std::string> splitNL(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The prefix goes before the markers as well, so the block sits at the indentation of its
// surroundings. Indented markers are still found, because isOpen and isClose trim the line.
std::vector<std::string> wrap(std::string_view prefix, const std::vector<std::string>& body) {
  std::vector<std::string> out;
  out.push_back(std::string(prefix) + openMarker());
  for (const auto& l : body) out.push_back(std::string(prefix) + l);
  out.push_back(std::string(prefix) + std::string(kClose));
  return out;
}

// Matches loosely, by the "# >>>" start and the name somewhere after it, so a block written under
// one language is still found after a switch to the other.
bool isOpen(std::string_view line) {
  std::string_view t = TrimAsciiSpace(line);
  if (t.size() < 5 || !t.starts_with("# >>>")) return false;
  return t.substr(5).find("zorel") != std::string_view::npos;
}

bool isClose(std::string_view line) { return TrimAsciiSpace(line) == kClose; }

// The first complete block, both marker lines included, or an empty list when there is none.
std::vector<std::string> block(std::string_view text) {
  auto lines = splitNL(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!isOpen(lines[i])) continue;
    size_t j = closeAfter(lines, i + 1);
    // An opening line with no closing line after it doesn't count as a block.
    if (j == std::string::npos) continue;
    return {lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(j) + 1};
  }
  return {};
}

// Removes every complete block. An opening line that is never closed is kept like any other line,
// so the user's text below it isn't deleted with it.
std::string strip(std::string_view text) {
  auto lines = splitNL(text);
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isOpen(lines[i])) {
      size_t j = closeAfter(lines, i + 1);
      if (j != std::string::npos) {
        // Jumps to the closing line; the loop's own increment then moves past it.
        i = j;
        continue;
      }
    }
    kept.push_back(lines[i]);
  }
  return Join(kept, "\n");
}

std::string appended(std::string_view text, const std::vector<std::string>& lines) {
  std::string out(text);
  // Without this newline the opening marker would continue the user's last line and isOpen would
  // not see it. Empty text gets none, so a new file starts with the block.
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += Join(lines, "\n");
  out += '\n';
  return out;
}

std::string prepended(std::string_view text, const std::vector<std::string>& lines) {
  return Join(lines, "\n") + "\n" + std::string(text);
}

// A missing file reads as empty text, so callers can add a block to a file that doesn't exist yet.
// Other failures are passed on, since taking an unreadable file for an empty one could lead to its
// content being overwritten.
Result<std::string> read(const std::string& path) {
  auto r = ReadFile(path);
  if (!r) {
    if (r.error().NotExist()) return std::string();
    return std::unexpected(r.error());
  }
  return r;
}

// Writes a temporary file beside the target and renames it over the target, so a reader sees the
// old text or the new, never a part. The mode argument counts only for a new file; an existing one
// keeps its permission bits. shown replaces the path in the message about a foreign owner.
Status write(const std::string& path, std::string_view text, mode_t mode, std::string_view shown) {
  std::string target = path;
  // Links are followed first: rename would otherwise replace the link itself with a plain file,
  // cutting a linked configuration off from its real place.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) mode = st.st_mode & 0777;
  std::string dir = DirName(target);
  if (auto s = MakeDirs(dir, 0700); !s) return s;

  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  for (int i = 0; i < 16 && fd < 0; ++i) {
    // The temporary file must be in the target's own folder, because rename can't cross file
    // systems.
    tmp = JoinPath(dir, Sprintf(".zorel-%x", static_cast<unsigned long long>(rng())));
    // O_EXCL refuses a name that already exists, and 0600 keeps the text private until the final
    // mode is set below.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a name collision is worth another try, up to 16 times; any other error would come back
    // for each name.
    if (fd < 0 && errno != EEXIST) return Fail(Error::FromErrno("open " + tmp));
  }
  if (fd < 0) return Fail(Error::FromErrno("open " + tmp));
  auto fail = [&](const std::string& what) {
    // The error is captured before close and unlink, which may overwrite errno.
    Error e = Error::FromErrno(what + " " + tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(e);
  };
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    // write may accept fewer bytes than asked for, so the loop goes on from where it stopped.
    off += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  // An existing file keeps its owner too (a file of the user's edited by root, say). One we may
  // not give away (a root-owned ~/.bashrc) is left as it is, rather than handed to us.
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      if (errno != EPERM) return fail("chown");
      ::close(fd);
      ::unlink(tmp.c_str());
      return Fail(foreignOwner(shown.empty() ? path : std::string(shown), st));
    }
  }
  // The data has to be on disk before the rename, or a crash could leave the target's name on an
  // empty or partial file.
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    // The fail helper isn't used from here on, because it would close the descriptor a second
    // time.
    Error e = Error::FromErrno("close " + tmp);
    ::unlink(tmp.c_str());
    return Fail(e);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    Error e = Error::FromErrno("rename " + tmp);
    ::unlink(tmp.c_str());
    return Fail(e);
  }
  return Ok();
}

// ---- the written record ----

std::map<std::string, int> Options::loadWritten() const {
  std::map<std::string, int> out;
  auto text = ReadFile(writtenPath());
  if (!text) return out;
  auto j = ParseJson(*text);
  if (!j || !j->is_object()) return out;
  for (const auto& [k, v] : j->items())
    if (v.is_number_integer()) out[k] = v.get<int>();
  return out;
}

Status Options::saveWritten(const std::map<std::string, int>& m) const {
  Json j = Json::object();
  for (const auto& [k, v] : m) j[k] = v;  // std::map: byte order
  return write(writtenPath(), DumpJson(j, -1) + "\n", 0600);
}

// Records the current Port under the id, replacing an earlier one; the whole record is read and
// written back.
Status Options::remember(const std::string& id) const {
  auto m = loadWritten();
  m[id] = Port;
  return saveWritten(m);
}

Status Options::forget(const std::string& id) const {
  auto m = loadWritten();
  // An id that isn't recorded means nothing to change, so the file is neither rewritten nor
  // created.
  if (!m.erase(id)) return Ok();
  return saveWritten(m);
}

// ---- encoders ----

std::string yamlQuote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += Sprintf("\\x%02x", static_cast<int>(c));
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string tomlQuote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += Sprintf("\\u%04x", static_cast<int>(c));
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Escapes only quotes, backslashes and newlines; other bytes, tabs included, go through as they
// are.
std::string gitQuote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shellSingleQuote(std::string_view s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

}  // namespace zorel::devtools
