// Helpers of the gallery tests: Ed25519 keys and signatures made by openssl at test time, zips
// written with libzip (links and folder attributes included), and a loopback HTTPS gallery.
#pragma once

#include <httplib.h>
#include <zip.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "base/process.h"
#include "skingallery/index.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::testing {

inline std::string B64(std::string_view s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    // The casts matter: char may be signed, and a byte from 0x80 up would sign-extend and push the
    // index past the table's 64 entries.
    uint32_t n = (uint32_t((unsigned char)s[i]) << 16) | (uint32_t((unsigned char)s[i + 1]) << 8) | (unsigned char)s[i + 2];
    o += a[n >> 18], o += a[(n >> 12) & 63], o += a[(n >> 6) & 63], o += a[n & 63];
  }
  // One byte left gives two characters and two padding signs, two bytes give three and one: "M"
  // becomes "TQ==".
  if (size_t r = s.size() - i) {
    uint32_t n = uint32_t((unsigned char)s[i]) << 16;
    if (r == 2) n |= uint32_t((unsigned char)s[i + 1]) << 8;
    o += a[n >> 18], o += a[(n >> 12) & 63];
    o += r == 2 ? a[(n >> 6) & 63] : '=';
    o += '=';
  }
  return o;
}

// base is a path prefix: the key files and each signature's input and output are written under it,
// so two keys need different prefixes. The constructor doesn't report a failed openssl run; it
// leaves pub_ empty and ok() false.
class GalleryKey {
 public:
  explicit GalleryKey(std::string base) : base_(std::move(base)) {
    using namespace std::chrono_literals;
    auto r = RunCommand({.argv = {"openssl", "genpkey", "-algorithm", "ed25519", "-out", base_ + ".pem"}, .timeout = 20s});
    if (!r || !r->Ok()) return;
    r = RunCommand({.argv = {"openssl", "pkey", "-in", base_ + ".pem", "-pubout", "-outform", "DER", "-out", base_ + ".der"}, .timeout = 20s});
    if (!r || !r->Ok()) return;
    std::string der = ReadFileOrDie(base_ + ".der");
    // The DER form of an Ed25519 public key ends with the 32 raw key bytes, after a fixed header.
    if (der.size() >= 32) pub_ = der.substr(der.size() - 32);
  }
  bool ok() const { return pub_.size() == 32; }
  std::string Public() const { return pub_; }
  std::string PublicBase64() const { return B64(pub_); }
  // base64 of the signature over SHA-256(text), as the gallery signs its index.
  std::string Sign(const std::string& text) const {
    // sha gives hex, but the raw digest is what gets signed, so each pair of digits becomes one
    // byte: "0a" becomes 10.
    std::string hex = skingallery::sha(text), digest;
    for (size_t i = 0; i < hex.size(); i += 2) digest += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return SignRaw(digest);
  }
  // Each call overwrites the same .in and .sig files, so calls on one key must not overlap. A
  // failed openssl run gives an empty string.
  std::string SignRaw(const std::string& bytes) const {
    using namespace std::chrono_literals;
    WriteFile(base_ + ".in", bytes);
    auto r = RunCommand({.argv = {"openssl", "pkeyutl", "-sign", "-inkey", base_ + ".pem", "-rawin", "-in", base_ + ".in", "-out", base_ + ".sig"},
                         .timeout = 20s});
    if (!r || !r->Ok()) return "";
    return B64(ReadFileOrDie(base_ + ".sig"));
  }

 private:
  std::string base_, pub_;
};

// FAIL and GTEST_SKIP return from the function they stand in, so this belongs directly in a test
// body, before the key is used.
#define NEED_OPENSSL(key)                                                         \
  do {                                                                            \
    if (!(key).ok()) {                                                            \
      if (::zorel::testing::OnCI()) FAIL() << "openssl could not make an Ed25519 key"; \
      GTEST_SKIP() << "openssl could not make an Ed25519 key";                    \
    }                                                                             \
  } while (0)

struct ZipEntry {
  std::string name, data;
  enum Kind { File, Link, DirAttr } kind = File;
};

// A zip written by libzip; links carry a Unix symlink mode, DirAttr entries a directory mode.
inline std::string MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return "";
  std::vector<std::string> keep;
  // libzip borrows these bytes and reads them in zip_close. Without the reserve, growth could move
  // the strings, and short ones keep their text inside the object, so earlier pointers would
  // dangle.
  keep.reserve(entries.size());
  for (const auto& e : entries) {
    keep.push_back(e.data);
    zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // An added source belongs to the archive; a refused one still belongs to the caller. The
    // refused entry is left out of the zip.
    if (i < 0) {
      zip_source_free(s);
      continue;
    }
    // Unix modes sit in the upper 16 bits: a link's 0120777 is 0xA1FF, stored as 0xA1FF0000.
    zip_uint32_t mode = e.kind == ZipEntry::Link ? (S_IFLNK | 0777) : e.kind == ZipEntry::DirAttr ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, mode << 16);
  }
  if (zip_close(z) != 0) return "";
  return ReadFileOrDie(path);
}

// An HTTPS gallery on loopback with a certificate made for the test; files by path.
class Gallery {
 public:
  explicit Gallery(const TempDir& tmp) {
    using namespace std::chrono_literals;
    cert_ = tmp / "gallery-cert.pem";
    std::string key = tmp / "gallery-key.pem";
    auto r = RunCommand({.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                  key, "-out", cert_, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                         .timeout = 30s});
    if (!r || !r->Ok()) return;
    srv_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key.c_str());
    srv_->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lk(mu);
      // Counted before the lookup, so paths that end in 404 show up too.
      hits[req.path]++;
      auto it = files.find(req.path);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // Binding first fixes port_ before the thread starts; the wait after that keeps a first
    // request or a stop from coming before the server runs.
    port_ = srv_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_->listen_after_bind(); });
    while (!srv_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Gallery() {
    if (!srv_) return;
    // stop makes listen_after_bind return. Joining first would wait forever, and destroying an
    // unjoined thread ends the process.
    srv_->stop();
    thread_.join();
  }
  bool ok() const { return srv_ != nullptr; }
  std::string URL(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& cert() const { return cert_; }
  void Put(const std::string& path, std::string data) {
    std::lock_guard lk(mu);
    files[path] = std::move(data);
  }

  // Guards files and hits, which the server's threads use too. Keys in both are request paths,
  // leading slash included.
  std::mutex mu;
  std::map<std::string, std::string> files;
  std::map<std::string, int> hits;

 private:
  std::string cert_;
  std::unique_ptr<httplib::SSLServer> srv_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace zorel::testing
