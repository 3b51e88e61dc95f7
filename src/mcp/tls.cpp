/*
 * Decides from the environment whether the HTTP endpoint speaks TLS, and prepares the certificate,
 * its fingerprint, a host name check and the setup of the SSL context. mcpHTTPTLS is the way in: a
 * pair named by the user goes through userTLS and is watched for changes, otherwise a self-signed
 * pair in the data directory is reused, or made when it is absent, expired or does not cover the
 * listed hosts. Both ways fill a TLSChoice whose setup holds a bare pointer into the object behind
 * keep, so keep must live as long as any context set up with it.
 */
#include "mcp/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <idn2.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace zorel::mcp {

namespace {

// A host as a certificate holds it: an address (an IPv6 literal may come in brackets) as an IP
// entry, a name as a DNS entry (an international name as its ASCII form). None for what no
// entry can hold, or would break the extension's syntax: both the certificate's making and the
// check whether a certificate still fits go through here, so they agree on what is left out.
struct San {
  bool ip = false;
  // An address without its brackets, or a name in ASCII with a leading "*." kept.
  std::string value;
};

// makeTLSPair joins entries with commas into one extension text, so a comma inside a name would
// start a further entry: "a,DNS:b" is refused here. The cast matters because isalnum is undefined
// for negative char values.
bool SanSafe(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '*' || c == '_';
  });
}

std::optional<San> SanEntry(std::string_view raw) {
  std::string h = TrimmedCopy(raw);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
    unsigned char buf[16];
    // Brackets are for IPv6 alone: "[::1]" becomes "::1", while "[name]" gives none and is not
    // tried as a name.
    if (::inet_pton(AF_INET6, h.c_str(), buf) != 1) return std::nullopt;
    return San{true, h};
  }
  unsigned char buf[16];
  if (::inet_pton(AF_INET, h.c_str(), buf) == 1 || ::inet_pton(AF_INET6, h.c_str(), buf) == 1) return San{true, h};
  if (SanSafe(h)) return San{false, h};
  // Plain ASCII that failed SanSafe has a forbidden character or is empty, and conversion to ASCII
  // is no help there.
  if (std::none_of(h.begin(), h.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return std::nullopt;
  std::string prefix;
  // The asterisk is not part of an international label, so it is set aside during the conversion
  // and put back after: "*.bücher.example" becomes "*.xn--bcher-kva.example".
  if (h.starts_with("*.")) {
    prefix = "*.";
    h = h.substr(2);
  }
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(h.c_str()), &out, IDN2_NONTRANSITIONAL);
  // Takes over the buffer before the result is looked at, so each return below frees it.
  std::unique_ptr<uint8_t, decltype(&std::free)> hold(out, &std::free);
  if (rc != IDN2_OK || !out) return std::nullopt;
  std::string ascii = prefix + reinterpret_cast<const char*>(out);
  if (!SanSafe(ascii)) return std::nullopt;
  return San{false, ascii};
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reports the oldest error in this thread's OpenSSL queue and empties the rest, so that a later
// failure does not show a leftover of this one.
std::string SslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "unknown TLS error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

using X509Ptr = std::shared_ptr<X509>;
using KeyPtr = std::shared_ptr<EVP_PKEY>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO reads the caller's bytes in place without a copy, so the text must outlive it.
BioPtr MemBio(std::string_view s) { return BioPtr(BIO_new_mem_buf(s.data(), static_cast<int>(s.size())), BIO_free); }

std::string ToPEM(X509* x) {
  BioPtr b(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(b.get(), x);
  char* p = nullptr;
  long n = BIO_get_mem_data(b.get(), &p);
  // The pointer leads into the BIO's own buffer, so the bytes are copied out before b frees it.
  return std::string(p, n);
}

struct Pair {
  std::vector<X509Ptr> certs;  // the server's first, its chain after it
  KeyPtr key;
};

// Reads certificate blocks until none is left or one cannot be parsed, keeping those before it.
// PEM blocks of other kinds are passed over, which lets a file that also holds a private key be
// read. The loop always ends on an OpenSSL error, usually just "no more blocks", so the queue is
// cleared to keep it out of later messages.
std::vector<X509Ptr> ReadCerts(std::string_view pem) {
  std::vector<X509Ptr> out;
  auto b = MemBio(pem);
  while (X509* x = PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr)) out.emplace_back(x, X509_free);
  ERR_clear_error();
  return out;
}

zorel::Result<Pair> LoadPair(std::string_view certPEM, std::string_view keyPEM) {
  Pair p;
  p.certs = ReadCerts(certPEM);
  if (p.certs.empty()) return Fail("no certificate found");
  auto kb = MemBio(keyPEM);
  EVP_PKEY* k = PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr);
  if (!k) return Fail("no private key found: " + SslError());
  p.key = KeyPtr(k, EVP_PKEY_free);
  // Only the first certificate is compared with the key, so a file that lists its chain before the
  // server's own certificate fails here.
  if (X509_check_private_key(p.certs[0].get(), k) != 1) return Fail("the private key does not match the certificate");
  return p;
}

zorel::Result<Pair> readTLSPair(const std::string& path) {
  auto data = ReadFile(path);
  // The read error goes back as it is, since mcpHTTPTLS asks it whether the file does not exist.
  if (!data) return Fail(data.error());
  // One text serves as both arguments: makeTLSPair writes the certificate and its key into the
  // same file. The text is wiped right after parsing because it contains the key.
  auto p = LoadPair(*data, *data);
  OPENSSL_cleanse(data->data(), data->size());
  if (!p) return Fail(p.error().Wrap(path));
  return p;
}

// The certificate goes in first, as the chain is attached to the current certificate and the key
// is checked against it. The add1 call takes a reference of its own, so the Pair keeps its share.
bool UsePair(SSL_CTX& ctx, const Pair& p) {
  if (SSL_CTX_use_certificate(&ctx, p.certs[0].get()) != 1) return false;
  for (size_t i = 1; i < p.certs.size(); i++)
    if (SSL_CTX_add1_chain_cert(&ctx, p.certs[i].get()) != 1) return false;
  return SSL_CTX_use_PrivateKey(&ctx, p.key.get()) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
}

// The user's pair, loaded again when either file changes.
class ReloadingPair {
 public:
  ReloadingPair(std::string cert, std::string key) : cert_(std::move(cert)), key_(std::move(key)) {}

  // Stats both files on each call but reads them only when the stamp differs. The result is a copy
  // that shares the certificates and the key, so a handshake can go on using its pair while
  // another thread replaces pair_.
  zorel::Result<Pair> get() {
    struct stat cs, ks;
    if (::stat(cert_.c_str(), &cs) != 0) return Fail(Error::FromErrno("stat " + cert_));
    if (::stat(key_.c_str(), &ks) != 0) return Fail(Error::FromErrno("stat " + key_));
    auto ns = [](const struct stat& s) {
      return static_cast<long long>(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec;
    };
    // Modification time in nanoseconds and size of each file: changed at second 5 with 1200 bytes
    // gives "5000000000.1200;". It is taken before the reading, so a file that changes in between
    // has a different stamp at the next call and is loaded again.
    std::string stamp = Sprintf("%d.%d;%d.%d;", ns(cs), static_cast<long long>(cs.st_size), ns(ks),
                                static_cast<long long>(ks.st_size));
    std::lock_guard lock(mu_);
    if (pair_ && stamp == stamp_) return *pair_;
    auto c = ReadFile(cert_);
    auto k = ReadFile(key_);
    zorel::Result<Pair> loaded = !c ? zorel::Result<Pair>(Fail(c.error()))
                                    : !k ? zorel::Result<Pair>(Fail(k.error())) : LoadPair(*c, *k);
    if (k) OPENSSL_cleanse(k->data(), k->size());
    if (!loaded) {
      // stamp_ stays as it was, so the next call tries the files again. With no earlier pair the
      // error is returned instead, which makes userTLS fail at the start.
      if (pair_) return *pair_;  // a file half written: keep serving the last good pair
      return loaded;
    }
    pair_ = *loaded;
    stamp_ = stamp;
    return *loaded;
  }

  // The per-handshake certificate callback.
  static int CertCallback(SSL* ssl, void* arg) {
    // Runs on each handshake; returning 0 makes the handshake fail. Certificates already on the
    // connection are cleared first so that nothing of another pair is mixed in, and the chain
    // comes last because it is attached to the certificate just set.
    auto* self = static_cast<ReloadingPair*>(arg);
    auto p = self->get();
    if (!p) return 0;
    SSL_certs_clear(ssl);
    if (SSL_use_certificate(ssl, p->certs[0].get()) != 1 || SSL_use_PrivateKey(ssl, p->key.get()) != 1) return 0;
    for (size_t i = 1; i < p->certs.size(); i++)
      if (SSL_add1_chain_cert(ssl, p->certs[i].get()) != 1) return 0;
    return 1;
  }

 private:
  std::string cert_, key_;
  // Guards stamp_ and pair_. The two paths do not change after construction and are read without
  // it.
  std::mutex mu_;
  std::string stamp_;
  std::optional<Pair> pair_;
};

// Whether the certificate is made for the DNS name, as a client checks it (a wildcard stands for
// one whole label).
bool ForHost(X509* x, const std::string& host) {
  return !host.empty() &&
         X509_check_host(x, host.c_str(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

void BaseSetup(SSL_CTX& ctx) { SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION); }

bool IsUnspecified(const std::string& h) { return h == "0.0.0.0" || h == "::" || h == "[::]"; }

}  // namespace

// Gives none both for an empty value and for an unknown word; mcpTLSWanted looks at the trimmed
// text to tell the two apart.
std::optional<bool> envBool(std::string_view v) {
  std::string w = Lower(TrimmedCopy(v));
  if (w == "1" || w == "y" || w == "yes" || w == "true" || w == "on") return true;
  if (w == "0" || w == "n" || w == "no" || w == "false" || w == "off") return false;
  return std::nullopt;
}

zorel::Result<TLSWanted> mcpTLSWanted(const Getenv& env) {
  // Trimmed before the comparison, so a variable holding only blanks counts as not set.
  std::string cert = TrimmedCopy(env("ZOREL_MCP_TLS_CERT")), key = TrimmedCopy(env("ZOREL_MCP_TLS_KEY"));
  if (cert.empty() != key.empty())
    return Fail(Sprintf("set both %s and %s, or neither", "ZOREL_MCP_TLS_CERT", "ZOREL_MCP_TLS_KEY"));
  std::string raw = env("ZOREL_MCP_TLS");
  std::optional<bool> on = envBool(raw);
  bool set = !TrimmedCopy(raw).empty();
  if (set && !on) return Fail(Sprintf("%s is %q: use on or off", "ZOREL_MCP_TLS", raw));
  // Without a user's pair TLS has to be asked for; with one, naming it is enough, and only an
  // explicit "off" contradicts it and is reported.
  if (cert.empty()) return TLSWanted{set && *on, false};
  if (!set || *on) return TLSWanted{true, true};
  return Fail(Sprintf("%s is off, and %s names a certificate: say which", "ZOREL_MCP_TLS", "ZOREL_MCP_TLS_CERT"));
}

// Splits on commas, semicolons and white space and drops empty pieces: "a.example, b.example;;c"
// gives three hosts.
std::vector<std::string> listedHosts(std::string_view value) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string t = TrimmedCopy(cur);
    if (!t.empty()) out.push_back(t);
    cur.clear();
  };
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (value.substr(i, 3) == "\xEF\xBC\x8C") {  // U+FF0C, the full-width comma
      flush();
      // The full-width comma is three bytes long: two are skipped here and the third by the loop.
      i += 2;
    } else if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      cur.push_back(c);
    }
  }
  flush();
  return out;
}

std::vector<std::string> mcpTLSNames(const std::vector<std::string>& listed, const Getenv& env) {
  std::vector<std::string> out;
  // Keeps the first of equal texts, so a listed host that is already there is not added twice.
  auto put = [&](const std::string& n) {
    std::string t = TrimmedCopy(n);
    if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  put("localhost");
  put("127.0.0.1");
  put("::1");
  char host[256] = {0};
  // The buffer is zeroed and one byte is held back, so the name is terminated even when it is cut.
  if (::gethostname(host, sizeof host - 1) == 0) put(host);
  std::string addr = TrimmedCopy(env("ZOREL_MCP_HTTP"));
  // A bare port such as "7900" becomes ":7900", whose host part is empty and adds nothing. The
  // last colon is the one that splits, because an IPv6 literal has colons of its own:
  // "[fd00::5]:7900" gives "[fd00::5]" and then "fd00::5".
  if (!addr.empty() && addr.find(':') == std::string::npos) addr = ":" + addr;
  if (auto colon = addr.rfind(':'); colon != std::string::npos) {
    std::string h = addr.substr(0, colon);
    if (h.starts_with("[") && h.ends_with("]")) h = h.substr(1, h.size() - 2);
    // An address that means "listen everywhere" is none a client connects to by name; the
    // interface addresses below stand in for it.
    if (!h.empty() && !IsUnspecified(h)) put(h);
  }
  ifaddrs* ifs = nullptr;
  if (::getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i; i = i->ifa_next) {
      // An interface entry may come without an address. Loopback is skipped because its names were
      // put in above.
      if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK)) continue;
      char buf[INET6_ADDRSTRLEN] = {0};
      if (i->ifa_addr->sa_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        uint32_t v = ntohl(a->sin_addr.s_addr);
        if ((v >> 24) == 127 || (v >> 16) == 0xA9FE) continue;  // loopback, link-local
        ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
        if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;
        ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
      } else {
        continue;
      }
      put(buf);
    }
    ::freeifaddrs(ifs);
  }
  for (const auto& h : listed) put(h);
  return out;
}

// Checks only the hosts the user listed, not the interface addresses, so a machine that gets a new
// address keeps its certificate. With an empty list, a readable certificate is enough.
bool certCovers(std::string_view certPEM, const std::vector<std::string>& listed) {
  auto certs = ReadCerts(certPEM);
  if (certs.empty()) return false;
  for (const auto& raw : listed) {
    // A name no certificate can hold is never in one: asking for it would make a new
    // certificate at every start.
    auto entry = SanEntry(raw);
    if (!entry) continue;
    const std::string& h = entry->value;
    // Addresses and names need different calls, since OpenSSL's host check looks at DNS entries
    // and not at IP ones.
    int ok = entry->ip ? X509_check_ip_asc(certs[0].get(), h.c_str(), 0)
                       : X509_check_host(certs[0].get(), h.c_str(), h.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
    if (ok != 1) return false;
  }
  return true;
}

// SHA-256 of the first certificate as upper-case pairs joined by colons: 32 bytes give 95
// characters. Text without a certificate gives an empty string.
std::string certFingerprint(std::string_view certPEM) {
  auto certs = ReadCerts(certPEM);
  if (certs.empty()) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(certs[0].get(), EVP_sha256(), md, &n);
  std::string out;
  for (unsigned int i = 0; i < n; i++) {
    if (i) out += ":";
    out += Sprintf("%02X", static_cast<int>(md[i]));
  }
  return out;
}

// Encodes the certificates again instead of copying the text, so a private key in the input does
// not reach the output.
std::string certBlocks(std::string_view pem) {
  std::string out;
  for (const auto& c : ReadCerts(pem)) out += ToPEM(c.get());
  return out;
}

// Makes a self-signed P-256 certificate for the names and puts it with its key into one file at
// path, replacing the old file in a single step. Names that SanEntry turns down are left out
// without an error.
Status makeTLSPair(const std::string& path, const std::vector<std::string>& names) {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) return Fail("mcp tls: make a key: " + SslError());
  X509Ptr x(X509_new(), X509_free);
  // Versions count from zero: 2 stands for X.509 v3, which the extensions below require.
  X509_set_version(x.get(), 2);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
  // 127 random bits fit 16 bytes with the sign bit clear, so the serial number is not negative.
  if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x.get())))
    return Fail("mcp tls: make a serial number: " + SslError());
  char host[256] = {0};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  X509_NAME* name = X509_get_subject_name(x.get());
  // The kernel takes any bytes as the host name; a common name is UTF-8 of at most 64
  // characters (not bytes), so bad bytes become U+FFFD and the cut falls between characters.
  std::string cn = ToValidUTF8("zorel MCP " + std::string(host));
  size_t end = 0;
  // The prefix takes 10 of the 64 characters, which leaves 54 for the host name.
  for (int chars = 0; end < cn.size() && chars < 64; chars++) NextRune(cn, end);
  cn.resize(end);
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("zorel"), -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0) != 1 ||
      X509_set_issuer_name(x.get(), name) != 1)
    return Fail("mcp tls: set the subject: " + SslError());
  time_t now = std::time(nullptr);
  struct tm tm{};
  gmtime_r(&now, &tm);
  // timegm normalises a day that does not exist: made on 29 February 2028, the certificate runs
  // until 1 March 2038. The start is set an hour back so that a client whose clock is a little
  // behind accepts it.
  tm.tm_year += 10;
  time_t until = timegm(&tm);
  if (!ASN1_TIME_set(X509_getm_notBefore(x.get()), now - 3600) || !ASN1_TIME_set(X509_getm_notAfter(x.get()), until))
    return Fail("mcp tls: set the validity: " + SslError());
  // Has to come before the extensions, because the subject key identifier "hash" is computed from
  // the public key.
  if (X509_set_pubkey(x.get(), key.get()) != 1) return Fail("mcp tls: set the key: " + SslError());
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, x.get(), x.get(), nullptr, nullptr, 0);
  std::string san;
  std::vector<std::string> put;
  for (const auto& n : names) {
    auto entry = SanEntry(n);
    if (!entry) continue;
    std::string one = (entry->ip ? "IP:" : "DNS:") + entry->value;
    // Compared with its type and after conversion, so two spellings that end in the same entry,
    // such as "::1" and "[::1]", go in once.
    if (std::find(put.begin(), put.end(), one) != put.end()) continue;
    put.push_back(one);
    if (!san.empty()) san += ",";
    san += one;
  }
  // A leaf, not a CA, although clients take it as an extra root. Two reasons. Clients built on
  // rustls/webpki, and Firefox, refuse a CA certificate that a server shows as its own ("CA used
  // as end entity"), while OpenSSL (so Node with NODE_EXTRA_CA_CERTS) and Go take a self-signed
  // leaf as its own trust anchor. And a root that may sign certificates, trusted on
  // the agent's machine for every connection it makes, would let anyone who reads this file
  // (its key sits beside it) vouch for any site there; a leaf vouches for this endpoint alone.
  std::vector<std::pair<int, std::string>> exts = {
      {NID_basic_constraints, "critical,CA:FALSE"},
      {NID_key_usage, "critical,digitalSignature"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_key_identifier, "hash"},
  };
  if (!san.empty()) exts.push_back({NID_subject_alt_name, san});
  for (const auto& [nid, value] : exts) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
    if (!e) return Fail("mcp tls: certificate extension: " + SslError());
    int added = X509_add_ext(x.get(), e, -1);
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    X509_EXTENSION_free(e);
    if (added != 1) return Fail("mcp tls: certificate extension: " + SslError());
  }
  // The signature covers all fields set above, so a change to the certificate after this line
  // would make it invalid.
  if (X509_sign(x.get(), key.get(), EVP_sha256()) == 0) return Fail("mcp tls: sign: " + SslError());

  BioPtr b(BIO_new(BIO_s_mem()), BIO_free);
  if (PEM_write_bio_X509(b.get(), x.get()) != 1 ||
      PEM_write_bio_PrivateKey(b.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Fail("mcp tls: write PEM: " + SslError());
  char* p = nullptr;
  long n = BIO_get_mem_data(b.get(), &p);
  std::string data(p, n);
  // Wipes the PEM text, which holds the private key, on every way out of the function.
  struct Wipe {
    std::string& s;
    ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
  } wipe{data};
  std::string dir = DirName(path);
  if (auto st = MakeDirs(dir, 0700); !st) return st;
  // A fresh file of our own (O_EXCL, 0600 from its creation) renamed over the old one.
  std::string tmpl = JoinPath(dir, ".mcp-tls-XXXXXX");
  std::vector<char> tmpName(tmpl.begin(), tmpl.end());
  // mkostemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  tmpName.push_back('\0');
  int fd = ::mkostemp(tmpName.data(), O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("create a file in " + dir));
  std::string tmp = tmpName.data();
  struct Remove {
    std::string p;
    // Clears the temporary file away after a failure. After a successful rename that name is gone
    // and the call does nothing.
    ~Remove() { ::unlink(p.c_str()); }
  } remove{tmp};
  // A short write counts as a failure. The data is flushed to disk before the rename, so a crash
  // should not leave the final name on an incomplete file.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
            ::fsync(fd) == 0;
  Error werr = ok ? Error() : Error::FromErrno("write " + tmp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    werr = Error::FromErrno("close " + tmp);
  }
  if (!ok) return Fail(werr);
  // The temporary file lies in the same folder, hence on the same file system, so the rename is
  // atomic: a reader finds either the old pair or the whole new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return Fail(Error::FromErrno("rename " + tmp));
  return Ok();
}

zorel::Result<TLSChoice> userTLS(const std::string& certPath, const std::string& keyPath) {
  auto pair = std::make_shared<ReloadingPair>(certPath, keyPath);
  // Loading once here turns a wrong path or a mismatched key into an error at the start instead of
  // failing handshakes later.
  auto first = pair->get();
  if (!first) return Fail(first.error());
  TLSChoice c;
  c.cert = ToPEM(first->certs[0].get());
  c.fingerprint = certFingerprint(c.cert);
  c.from = certPath;
  c.selfSigned = false;
  c.keep = pair;
  c.names = [pair](const std::string& host) {
    // Asks for the current pair, so the answer fits the certificate a new handshake would show.
    auto p = pair->get();
    return p && ForHost(p->certs[0].get(), host);
  };
  ReloadingPair* raw = pair.get();
  c.setup = [raw](SSL_CTX& ctx) {
    BaseSetup(ctx);
    // The context itself gets no certificate: the callback sets one per connection, so a renewed
    // pair is used without building a new context.
    SSL_CTX_set_cert_cb(&ctx, &ReloadingPair::CertCallback, raw);
    return true;
  };
  return c;
}

// Three outcomes: an error, an empty optional when TLS is not wanted, or a filled choice.
zorel::Result<std::optional<TLSChoice>> mcpHTTPTLS(const std::string& dataDir, const Getenv& env) {
  auto wanted = mcpTLSWanted(env);
  if (!wanted) return Fail(wanted.error());
  if (!wanted->wanted) return std::optional<TLSChoice>();
  if (wanted->userPair) {
    auto c = userTLS(TrimmedCopy(env("ZOREL_MCP_TLS_CERT")), TrimmedCopy(env("ZOREL_MCP_TLS_KEY")));
    if (!c) return Fail(c.error());
    return std::optional<TLSChoice>(std::move(*c));
  }
  std::string path = JoinPath(dataDir, "mcp-tls.pem");
  auto listed = listedHosts(env("ZOREL_MCP_TLS_HOSTS"));
  auto pair = readTLSPair(path);
  bool good = false;
  if (pair) {
    std::string pem = ToPEM(pair->certs[0].get());
    // The comparison is above 0 only while the expiry lies ahead; an unreadable time gives 0 and
    // also leads to a new certificate.
    good = X509_cmp_current_time(X509_get0_notAfter(pair->certs[0].get())) > 0 && certCovers(pem, listed);
  } else if (!pair.error().NotExist()) {
    return Fail(pair.error());  // a damaged file is reported, not replaced
  }
  if (!good) {
    if (auto st = makeTLSPair(path, mcpTLSNames(listed, env)); !st) return Fail(st.error());
    // Read back from disk, so the pair served is the one the next start will find.
    pair = readTLSPair(path);
    if (!pair) return Fail(pair.error());
  }
  auto shared = std::make_shared<Pair>(*pair);
  TLSChoice c;
  c.cert = ToPEM(shared->certs[0].get());
  c.fingerprint = certFingerprint(c.cert);
  c.from = path;
  c.selfSigned = true;
  c.keep = shared;
  c.names = [shared](const std::string& host) { return ForHost(shared->certs[0].get(), host); };
  Pair* raw = shared.get();
  c.setup = [raw](SSL_CTX& ctx) {
    BaseSetup(ctx);
    return UsePair(ctx, *raw);
  };
  return std::optional<TLSChoice>(std::move(c));
}

}  // namespace zorel::mcp
