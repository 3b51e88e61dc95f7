/*
 * Turns a configuration into one portable byte string and back. Encoding writes a manifest and the
 * configuration's parts into a ZIP built in memory and, when a password is given, encrypts that
 * archive behind a fixed-layout header. Decoding looks at the first eight bytes to choose between
 * decrypting first and reading the ZIP directly, then checks sizes, names and manifest before
 * handing out a bundle. The file and comparison functions are thin layers over these two
 * directions. Failures to read carry a kind, from which their text can be made again in another
 * language.
 */
#include "backup/bundle.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::backup {

using i18n::T;

namespace {

// The five failures' words by kind: looked up in the catalogue each time they are wanted.
struct FailureWords {
  std::string_view kind, zh, en;
};
// A kind needs a row here to have words: without one, Failure falls back to the bare kind and
// FailureText shows the error's own message.
constexpr FailureWords kFailures[] = {
    {kKindNeedPassword, "这个文件设了密码，请输入密码", "This file has a password; enter it"},
    {kKindWrongPassword, "密码不对，或者文件已损坏", "Wrong password, or the file is damaged"},
    {kKindNotBundle, "这不是 Zorel 导出的配置文件", "This is not a configuration exported by Zorel"},
    {kKindNewer, "这个文件来自更新版本的 Zorel，请先更新", "This file comes from a newer Zorel; update first"},
    {kKindTooBig, "配置文件太大了", "That configuration file is too big"},
};

const FailureWords* WordsOf(const Error& err) {
  for (const FailureWords& f : kFailures)
    if (err.Is(f.kind)) return &f;
  return nullptr;
}

Error Failure(std::string_view kind) {
  for (const FailureWords& f : kFailures)
    if (f.kind == kind) return Error(T(f.zh, f.en), 0, kind);
  return Error(kind);
}

}  // namespace

Error errNeedPassword() { return Failure(kKindNeedPassword); }
Error errWrongPassword() { return Failure(kKindWrongPassword); }
Error errNotBundle() { return Failure(kKindNotBundle); }
Error errNewer() { return Failure(kKindNewer); }
Error errTooBig() { return Failure(kKindTooBig); }

bool IsPassword(const Error& err) { return err.Is(kKindNeedPassword) || err.Is(kKindWrongPassword); }

std::string FailureText(const Error& err) {
  // Works by suffix: the failure's words are sought at the end of the message in each catalogue
  // language, and only that tail is exchanged. For example, "undo: " followed by the English words
  // becomes "undo: " followed by the words in the current language.
  const FailureWords* f = WordsOf(err);
  if (!f) return err.message();
  // Taken before the loop, while the caller's language is still in force.
  std::string now(T(f->zh, f->en));
  // The words were made in one of the catalogue's languages; a wrapped failure keeps its
  // context in front of them.
  const std::string& msg = err.message();
  for (const std::string& lang : i18n::Langs()) {
    std::string then;
    {
      // The scope is confined to this block, so the language switch ends before the comparison.
      i18n::Scope in(lang);
      then = T(f->zh, f->en);
    }
    if (!then.empty() && msg.size() >= then.size() && msg.compare(msg.size() - then.size(), then.size(), then) == 0)
      return msg.substr(0, msg.size() - then.size()) + now;
  }
  // The message ends in no known wording, so the current words stand alone, without any context.
  return now;
}

// Ids become part of an archive entry name. As no slash can pass, an id cannot add a directory
// level to "providers/" or "rulesets/".
bool ValidID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(id[0])) return false;
  for (char c : id.substr(1))
    if (!alnum(c) && c != '_' && c != '.' && c != '-') return false;
  return id.find("..") == std::string_view::npos;
}

std::string FormatTime(SysTime t) {
  // Floor drops the fraction towards the earlier second: 12:00:00.9 is written as 12:00:00.
  return FormatRFC3339(std::chrono::floor<std::chrono::seconds>(t), true);
}

namespace {

// True for an empty text as well, since all_of holds over an empty range.
bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Returns a view into s or dflt, so both must outlive the result.
std::string_view OrDefault(const std::string& s, std::string_view dflt) { return Blank(s) ? dflt : std::string_view(s); }

// ---- sealing ----

struct Key {
  unsigned char bytes[32];
  // Wipes the key on every way out of the function that holds it, error returns included.
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Reads kSaltLen bytes at salt, which the caller must guarantee. The iteration count makes each
// call deliberately slow, and both sealing and opening pay it once. Changing the count would make
// existing sealed files underivable, because the header does not record it.
Status DeriveKey(const std::string& password, const unsigned char* salt, Key& key) {
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltLen, kIterations, EVP_sha256(),
                        sizeof key.bytes, key.bytes) != 1)
    return Fail("backup: key derivation failed");
  return Ok();
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Result<std::string> Seal(const std::string& password, std::string_view plain) {
  unsigned char salt[kSaltLen], nonce[kNonceLen];
  if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(nonce, sizeof nonce) != 1)
    return Fail("backup: no random bytes");
  Key key;
  if (auto st = DeriveKey(password, salt, key); !st) return Fail(st.error());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Layout: magic at 0-7, salt at 8-23, nonce at 24-35, then the ciphertext and the tag. GCM
  // ciphertext is as long as its input, so a 1000-byte archive gives 36 + 1000 + 16 = 1052 bytes.
  std::string out(kHeaderLen + plain.size() + kTagLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  std::copy(salt, salt + kSaltLen, o + 8);
  std::copy(nonce, nonce + kNonceLen, o + 8 + kSaltLen);
  int len = 0, fin = 0;
  // The order matters: cipher, nonce length, then key and nonce. The update with a null output
  // feeds the magic in as authenticated but unencrypted data, and Open must feed the same eight
  // bytes. The tag exists only after the final call.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic.data()),
                              kMagic.size()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), o + kHeaderLen, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), o + kHeaderLen + len, &fin) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, o + kHeaderLen + len + fin) == 1;
  if (!ok) return Fail("backup: encryption failed");
  return out;
}

// The caller must have checked that data holds at least kHeaderLen bytes: the salt and nonce are
// read from it, and the subtraction below would wrap on less.
Result<std::string> Open(std::string_view data, const std::string& password) {
  const auto* d = reinterpret_cast<const unsigned char*>(data.data());
  Key key;
  if (auto st = DeriveKey(password, d + 8, key); !st) return Fail(st.error());
  size_t n = data.size() - kHeaderLen;
  // Too short to hold even a tag. An input of exactly 36 + 16 = 52 bytes passes and has an empty
  // ciphertext.
  if (n < kTagLen) return Fail(errWrongPassword());
  size_t clen = n - kTagLen;
  std::string plain(clen, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  unsigned char tag[kTagLen];
  // The tag is the last 16 bytes: for 100 bytes of data, n is 64, clen is 48 and the tag starts at
  // offset 84.
  std::copy(d + kHeaderLen + clen, d + kHeaderLen + n, tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, d + 8 + kSaltLen) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, d, 8) == 1 &&
            EVP_DecryptUpdate(ctx.get(), p, &len, d + kHeaderLen, static_cast<int>(clen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), p + len, &fin) == 1;
  // GCM writes out plaintext before the tag is verified in the final call, so what a failed
  // attempt produced is wiped and not returned. A wrong password and altered data both end here
  // and cannot be told apart.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Fail(errWrongPassword());
  }
  return plain;
}

// ---- the archive ----

struct ZipError {
  zip_error_t e;
  ZipError() { zip_error_init(&e); }
  ~ZipError() { zip_error_fini(&e); }
  std::string text() { return zip_error_strerror(&e); }
};

// The entries' bytes are borrowed, not copied: libzip reads them when zip_close compresses, so the
// views must stay valid until then.
Result<std::string> Archive(const std::vector<std::pair<std::string, std::string_view>>& entries, SysTime when) {
  ZipError err;
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err.e);
  if (!mem) return Fail("backup: zip: " + err.text());
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err.e);
  if (!za) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(mem);
    return Fail("backup: zip: " + err.text());
  }
  // zip_close releases the archive's reference to the source. This extra one keeps the finished
  // bytes readable afterwards, and the guard below drops it on every return.
  zip_source_keep(mem);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(mem, zip_source_free);
  time_t mtime = std::chrono::system_clock::to_time_t(when);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      // zip_file_add takes over the source only when it succeeds.
      if (s) zip_source_free(s);
      std::string msg = zip_strerror(za);
      zip_discard(za);
      return Fail("backup: zip: " + msg);
    }
    if (zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 9) != 0 || zip_file_set_mtime(za, idx, mtime, 0) != 0) {
      std::string msg = zip_strerror(za);
      zip_discard(za);
      return Fail("backup: zip: " + msg);
    }
  }
  if (zip_close(za) != 0) {
    std::string msg = zip_strerror(za);
    // A failed close leaves the archive open, so it still has to be discarded.
    zip_discard(za);
    return Fail("backup: zip: " + msg);
  }
  if (zip_source_open(mem) != 0) return Fail("backup: zip: cannot read the archive back");
  std::string out;
  // The size is found by seeking to the end, and the position must be reset before reading.
  zip_source_seek(mem, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(mem);
  zip_source_seek(mem, 0, SEEK_SET);
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    zip_int64_t got = zip_source_read(mem, out.data(), out.size());
    if (got != size) {
      zip_source_close(mem);
      return Fail("backup: zip: cannot read the archive back");
    }
  }
  zip_source_close(mem);
  return out;
}

bool IsDirEntry(zip_t* za, zip_uint64_t i, std::string_view name) {
  if (name.ends_with("/")) return true;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  // Without readable attributes the entry counts as a file.
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
  // Unix archivers keep the file mode in the upper 16 bits: 0x41ED0000 gives octal 040755, a
  // directory.
  if (opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFDIR) return true;
  return (attr & 0x10) != 0;  // the MS-DOS directory bit
}

Result<std::string> ReadEntry(zip_t* za, zip_uint64_t i, const zip_stat_t& st, size_t limit) {
  // The caller passes what is left of the total allowance. With 120 MiB already read, 8 MiB
  // remain, and that is then the bound instead of the 32 MiB for one entry.
  limit = std::min(limit, kMaxEntry);
  // Refuses early on the declared size, before anything is decompressed. That size may be absent
  // or untrue, so the loop below counts the real bytes too.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return Fail(errTooBig());
  zip_file_t* f = zip_fopen_index(za, i, 0);
  if (!f) return Fail(errNotBundle());
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closer(f, zip_fclose);
  std::string out;
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) return Fail(errNotBundle());
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Checked after each block, so the text exceeds the limit by at most one buffer before it is
    // refused. Exactly the limit is allowed.
    if (out.size() > limit) return Fail(errTooBig());
  }
  return out;
}

// id when name is prefix + a valid id + suffix.
std::optional<std::string> EntryID(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  std::string_view id = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // "providers/a/b.txt" yields "a/b", which is no valid id, so the name matches nothing.
  if (!ValidID(id)) return std::nullopt;
  return std::string(id);
}

// The archive reads straight from data, which must stay valid throughout the call. The parts are
// copied into the bundle, so the result does not depend on it.
Result<Bundle> Unzip(std::string_view data) {
  ZipError err;
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err.e);
  if (!src) return Fail(errNotBundle());
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err.e);
  if (!za) {
    zip_source_free(src);
    return Fail(errNotBundle());
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> closer(za, zip_discard);
  Bundle b;
  std::optional<std::string> manifest;
  bool haveSettings = false;
  std::set<std::string> seen;
  size_t total = 0;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; i++) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Raw names are the stored bytes without any charset conversion, so the comparisons below see
    // exactly what the archive holds.
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return Fail(errNotBundle());
    std::string name = st.name;
    if (IsDirEntry(za, i, name)) continue;
    // With two entries of one name the later would silently replace the earlier, so a repeated
    // name refuses the whole archive.
    if (!seen.insert(name).second) return Fail(errNotBundle());
    // ReadEntry never returns more than the limit it is given, so total stays within kMaxEntries
    // and this subtraction cannot wrap.
    auto body = ReadEntry(za, i, st, kMaxEntries - total);
    if (!body) return Fail(body.error());
    total += body->size();
    // An entry matching none of these names is ignored, though it has been read and counted
    // towards the total.
    if (name == "manifest.json") {
      manifest = std::move(*body);
    } else if (name == "settings.json") {
      b.Settings = std::move(*body);
      haveSettings = true;
    } else if (name == "providers/index.json") {
      b.Providers = std::move(*body);
    } else if (name == "rulesets/index.json") {
      b.RuleSets = std::move(*body);
    } else if (auto id = EntryID(name, "providers/", ".txt")) {
      b.ProviderFiles[*id] = std::move(*body);
    } else if (auto id = EntryID(name, "rulesets/", ".yaml")) {
      b.RuleSetFiles[*id] = std::move(*body);
    }
  }
  if (!manifest) return Fail(errNotBundle());
  auto m = ParseJson(*manifest);
  if (!m || !m->is_object()) return Fail(errNotBundle());
  // Read as the manifest's record: a known key of another type (null aside), or a time that is
  // not RFC 3339, is no manifest.
  for (const char* key : {"version", "os", "createdAt"})
    if (auto it = m->find(key); it != m->end() && !it->is_null() && !it->is_string()) return Fail(errNotBundle());
  if (auto it = m->find("createdAt"); it != m->end() && it->is_string() && !ParseRFC3339(it->get<std::string>()))
    return Fail(errNotBundle());
  const Json* format = m->contains("format") ? &(*m)["format"] : nullptr;
  // Only a JSON integer will do: "1" as a string and 1.0 are refused.
  if (!format || !format->is_number_integer()) return Fail(errNotBundle());
  b.manifest.Format = format->get<int64_t>();
  if (b.manifest.Format <= 0) return Fail(errNotBundle());
  // Format 1 is read, 0 and below are no bundle, and 2 or more is reported as newer.
  if (b.manifest.Format > 1) return Fail(errNewer());
  auto text = [&](const char* key, std::string& out) {
    if (auto it = m->find(key); it != m->end() && it->is_string()) out = it->get<std::string>();
  };
  text("version", b.manifest.Version);
  text("os", b.manifest.OS);
  if (auto it = m->find("createdAt"); it != m->end() && it->is_string()) {
    if (auto t = ParseRFC3339(it->get<std::string>())) b.manifest.CreatedAt = *t;
  }
  // Checked after the format, so a newer format that lacks settings.json is still reported as
  // newer.
  if (!haveSettings) return Fail(errNotBundle());
  return b;
}

}  // namespace

Result<std::string> Encode(const std::string& password, Bundle bundle) {
  // The bundle is a copy, so the caller's manifest keeps its own Format, whatever it was.
  bundle.manifest.Format = 1;
  Json m = Json::object();
  m["format"] = bundle.manifest.Format;
  m["version"] = bundle.manifest.Version;
  m["os"] = bundle.manifest.OS;
  m["createdAt"] = FormatTime(bundle.manifest.CreatedAt);
  std::string manifest = DumpJson(m, 2);
  while (!manifest.empty() && manifest.back() == '\n') manifest.pop_back();
  // Unzip ignores entries whose id is invalid, so such a file would vanish on reading back.
  // Refusing here makes the loss visible.
  for (const auto& [id, _] : bundle.ProviderFiles)
    if (!ValidID(id)) return Fail(Sprintf("backup: bad provider id %q", id));
  for (const auto& [id, _] : bundle.RuleSetFiles)
    if (!ValidID(id)) return Fail(Sprintf("backup: bad rule set id %q", id));
  std::vector<std::string> names;  // keeps the entry names alive while the archive is written
  std::vector<std::pair<std::string, std::string_view>> entries = {
      {"manifest.json", manifest},
      {"settings.json", bundle.Settings},
      {"providers/index.json", OrDefault(bundle.Providers, "[]")},
      {"rulesets/index.json", OrDefault(bundle.RuleSets, "{}")},
  };
  // The entry owns its name but only views the data, which lives in the local bundle until Archive
  // has returned.
  for (const auto& [id, data] : bundle.ProviderFiles) entries.emplace_back("providers/" + id + ".txt", data);
  for (const auto& [id, data] : bundle.RuleSetFiles) entries.emplace_back("rulesets/" + id + ".yaml", data);
  auto zip = Archive(entries, std::chrono::floor<std::chrono::seconds>(bundle.manifest.CreatedAt));
  if (!zip || password.empty()) return zip;
  auto sealed = Seal(password, *zip);
  // The unencrypted archive is wiped whether or not sealing succeeded.
  OPENSSL_cleanse(zip->data(), zip->size());
  return sealed;
}

Result<Bundle> Decode(std::string_view data, const std::string& password) {
  if (data.size() > kMaxInput) return Fail(errTooBig());
  // The magic alone decides the form; anything else, shorter input included, is tried as a ZIP.
  if (data.size() >= 8 && data.substr(0, 8) == kMagic) {
    if (password.empty()) return Fail(errNeedPassword());
    // Open reads the salt and nonce without checking for them, so this test must come before it.
    if (data.size() < kHeaderLen) return Fail(errNotBundle());
    auto plain = Open(data, password);
    if (!plain) return Fail(plain.error());
    auto b = Unzip(*plain);
    // Unzip has copied what it needs by now, and the decrypted archive is wiped even when it
    // failed to parse.
    OPENSSL_cleanse(plain->data(), plain->size());
    return b;
  }
  return Unzip(data);
}

Result<Bundle> ReadFile(const std::string& path, const std::string& password) {
  auto data = ReadRegularFile(path, kMaxInput);
  if (!data) {
    // The reader's own size error becomes this module's kind, so callers see one failure for both
    // limits.
    if (data.error().Is(kKindTooLarge)) return Fail(errTooBig());
    return Fail(data.error());
  }
  return Decode(*data, password);
}

Status WriteFile(const std::string& path, const std::string& password, const Bundle& bundle) {
  auto data = Encode(password, bundle);
  if (!data) return Fail(data.error());
  // Nothing touches the path unless encoding succeeded. Mode 0600 lets only the owner read the
  // file, which matters for the unencrypted form.
  return WriteFileAtomic(path, *data, WriteOptions{.mode = 0600, .uniqueTemp = true});
}

bool SameContent(const Bundle& a, const Bundle& b) {
  // Blank indexes compare as the defaults Encode writes in their place, so a bundle with empty
  // Providers equals its own decoded copy holding "[]". Otherwise bytes are compared: "{ }" and
  // "{}" differ.
  return a.Settings == b.Settings && OrDefault(a.Providers, "[]") == OrDefault(b.Providers, "[]") &&
         OrDefault(a.RuleSets, "{}") == OrDefault(b.RuleSets, "{}") && a.ProviderFiles == b.ProviderFiles &&
         a.RuleSetFiles == b.RuleSetFiles;
}

bool Holds(std::string_view data, const std::string& password, const Bundle& bundle) {
  // Sealed bytes differ at each encoding because salt and nonce are new, so the contents must be
  // decoded to be compared. Any failure to decode, a wrong password among them, counts as not
  // holding the bundle.
  auto b = Decode(data, password);
  return b && SameContent(*b, bundle);
}

}  // namespace zorel::backup
