/*
 * Holds the cryptography of an offer: identities that sign, ephemeral keys that agree on a secret,
 * and the sealing of the body. The secret from Ephemeral::Agree goes through DeriveKeys, which
 * gives the AES key for Seal and Open and the six-digit code. Both ends must pass the same
 * one-time key, public keys and additional data, or Open yields nothing. Bad input from a peer
 * comes back as false or nullopt, while a failure of the local key generation, derivation, random
 * source, signing or sealing throws.
 */
#include "nearby/seal.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <stdexcept>

#include "base/files.h"
#include "provider/text.h"

namespace zorel::nearby {

namespace {

// Takes over the caller's reference to the key. Copies of the pointer share one EVP_PKEY, which is
// freed when the last copy goes.
std::shared_ptr<void> Own(EVP_PKEY* k) {
  return std::shared_ptr<void>(k, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
}

EVP_PKEY* Key(const std::shared_ptr<void>& k) { return static_cast<EVP_PKEY*>(k.get()); }

// Ed25519 and X25519 public keys are both 32 bytes. n goes in as the room in the buffer and comes
// back as the length written.
std::string RawPublic(EVP_PKEY* k) {
  size_t n = 32;
  std::string out(32, '\0');
  EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(out.data()), &n);
  out.resize(n);
  return out;
}

// The caller owns the returned key and hands it to Own. A failure at any step leaves k null, so
// the one check below covers them all.
EVP_PKEY* Generate(int type) {
  EVP_PKEY* k = nullptr;
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(type, nullptr);
  if (c && EVP_PKEY_keygen_init(c) > 0) EVP_PKEY_keygen(c, &k);
  EVP_PKEY_CTX_free(c);
  if (!k) throw std::runtime_error("nearby: cannot make a key");
  return k;
}

// Runs HKDF-SHA256, extract and expand, in a single derive call. Different info strings give
// independent outputs from the same secret.
std::string Hkdf(std::string_view ikm, std::string_view salt, std::string_view info, size_t len) {
  std::string out(len, '\0');
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  bool ok = c && EVP_PKEY_derive_init(c) > 0 && EVP_PKEY_CTX_set_hkdf_md(c, EVP_sha256()) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_salt(c, reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size())) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_key(c, reinterpret_cast<const unsigned char*>(ikm.data()), static_cast<int>(ikm.size())) > 0 &&
            EVP_PKEY_CTX_add1_hkdf_info(c, reinterpret_cast<const unsigned char*>(info.data()), static_cast<int>(info.size())) > 0 &&
            EVP_PKEY_derive(c, reinterpret_cast<unsigned char*>(out.data()), &len) > 0;
  // Freed before the throw, so a failed derivation does not leak the context.
  EVP_PKEY_CTX_free(c);
  if (!ok) throw std::runtime_error("nearby: key derivation failed");
  return out;
}

}  // namespace

std::string B64url(std::string_view raw) { return provider::EncodeBase64(raw, provider::B64::kRawURL); }

// Strict decoder for unpadded base64url: padding, whitespace and the "+" and "/" of plain base64
// are refused.
std::optional<std::string> UnB64url(std::string_view t) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // One leftover character carries 6 bits, too few for a byte, so no encoder produces such a
  // length.
  if (t.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : t) {
    int v = val(c);
    if (v < 0) return std::nullopt;
    // Old bits fall off the top of acc harmlessly: at most 12 low bits are still waiting to be
    // used.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Leftover bits must be zero, so that each byte string has one accepted spelling. "QQ" decodes
  // to "A"; "QR" carries the same byte but leaves the bits 0001 and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // not canonical
  return out;
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  // Throws instead of returning the zero-filled buffer, since keys and nonces are made from the
  // result.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("nearby: no random bytes");
  return out;
}

std::string Sha256(std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// Uses the first 8 bytes of the hash, two hex digits each: 0xa7 becomes "a7". The uint8_t casts
// matter because a signed char of 0x80 or more would index the table with a negative number.
std::string IDOf(std::string_view publicKey) {
  std::string d = Sha256(publicKey);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 8; i++) {
    out += hex[uint8_t(d[i]) >> 4];
    out += hex[uint8_t(d[i]) & 15];
  }
  return out;
}

// The pair exists in memory only; LoadOrMake is what saves it to a file.
Identity Identity::Make() {
  Identity id;
  id.key_ = Own(Generate(EVP_PKEY_ED25519));
  id.pub_ = RawPublic(Key(id.key_));
  return id;
}

// Makes a new identity only when the file does not exist. A file that is there but holds no
// Ed25519 key is an error and stays untouched, because replacing it would change this device's id.
Result<Identity> Identity::LoadOrMake(const std::string& path) {
  if (auto pem = ReadRegularFile(path, 16 << 10); pem) {
    BIO* b = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    if (k && EVP_PKEY_get_id(k) == EVP_PKEY_ED25519) {
      Identity id;
      id.key_ = Own(k);
      id.pub_ = RawPublic(k);
      return id;
    }
    if (k) EVP_PKEY_free(k);
    return Fail("nearby: " + path + " holds no Ed25519 key");
  } else if (!pem.error().NotExist()) {
    // Other read errors stop here too; going on would write a new key over one that may still be
    // good.
    return Fail(pem.error());
  }
  Identity id = Make();
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, Key(id.key_), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // data points into the BIO's own memory, so it is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(b);
  // The PEM is not encrypted, so mode 0600 is what keeps other users from reading it. If the write
  // fails the new identity is dropped, as it would be gone after a restart.
  if (auto st = WriteFileAtomic(path, pem, {.mode = 0600, .uniqueTemp = true}); !st) return Fail(st.error());
  return id;
}

std::string Identity::id() const { return IDOf(pub_); }

std::string Identity::Sign(std::string_view msg) const {
  std::string sig(64, '\0');
  size_t n = sig.size();
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  // The digest argument is null because Ed25519 does its own hashing; it also needs the whole
  // message in one call.
  bool ok = EVP_DigestSignInit(c, nullptr, nullptr, nullptr, Key(key_)) > 0 &&
            EVP_DigestSign(c, reinterpret_cast<unsigned char*>(sig.data()), &n,
                           reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) > 0;
  EVP_MD_CTX_free(c);
  if (!ok) throw std::runtime_error("nearby: cannot sign");
  return sig;
}

// A key or signature of the wrong length counts as a failed check, so callers can pass a peer's
// raw bytes directly.
bool Verify(std::string_view publicKey, std::string_view msg, std::string_view sig) {
  if (publicKey.size() != 32 || sig.size() != 64) return false;
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size());
  if (!k) return false;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  // EVP_DigestVerify can return a negative value on errors, so only exactly 1 counts as a match.
  bool ok = EVP_DigestVerifyInit(c, nullptr, nullptr, nullptr, k) > 0 &&
            EVP_DigestVerify(c, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(c);
  EVP_PKEY_free(k);
  return ok;
}

Ephemeral Ephemeral::Make() {
  Ephemeral e;
  e.key_ = Own(Generate(EVP_PKEY_X25519));
  e.pub_ = RawPublic(Key(e.key_));
  return e;
}

// Both sides reach the same 32 bytes, each from its own private key and the other's public one.
// The result is raw input for DeriveKeys, not an encryption key.
std::optional<std::string> Ephemeral::Agree(std::string_view peerPublic) const {
  if (peerPublic.size() != 32) return std::nullopt;
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(peerPublic.data()), peerPublic.size());
  if (!peer) return std::nullopt;
  std::string out(32, '\0');
  size_t n = out.size();
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(Key(key_), nullptr);
  bool ok = c && EVP_PKEY_derive_init(c) > 0 && EVP_PKEY_derive_set_peer(c, peer) > 0 &&
            EVP_PKEY_derive(c, reinterpret_cast<unsigned char*>(out.data()), &n) > 0;
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_free(peer);
  // Certain peer keys of low order force an all-zero result whatever our private key is, so such a
  // secret is refused.
  if (!ok || n != 32 || out == std::string(32, '\0')) return std::nullopt;
  return out;
}

// The order of the public keys matters: receiver first, then sender, on both ends. The one-time
// key enters as the salt of the AES key, so a sender with a wrong one shows the same code but its
// body does not open.
OfferKeys DeriveKeys(std::string_view shared, std::string_view oneTimeKey, std::string_view receiverPublic,
                     std::string_view senderPublic) {
  std::string info = "zorel nearby offer v1";
  info += receiverPublic;
  info += senderPublic;
  OfferKeys k;
  k.key = Hkdf(shared, oneTimeKey, info + "|key", 32);
  std::string c = Hkdf(shared, "", info + "|code", 4);  // the code never depends on the link's key
  // Reads the 4 bytes as a big-endian number and keeps the last six decimal digits, zero-padded:
  // 00 0f 42 41 is 1000001, which gives "000001".
  uint32_t v = (uint8_t(c[0]) << 24) | (uint8_t(c[1]) << 16) | (uint8_t(c[2]) << 8) | uint8_t(c[3]);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", v % 1000000);
  k.code = buf;
  return k;
}

// Output is nonce (12 bytes), ciphertext, tag (16 bytes), so 100 plain bytes become 128. The key
// must hold 32 bytes, as AES-256 reads that many. The additional data is authenticated but not
// included; the opener has to supply it again.
std::string Seal(std::string_view key, std::string_view plain, std::string_view aad) {
  // A fresh nonce for each call, since GCM loses its protection when a nonce repeats under one
  // key.
  std::string nonce = RandomBytes(12);
  std::string out = nonce;
  out.resize(12 + plain.size() + 16);
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The additional data goes in first, through a null output pointer, and the tag can be read only
  // after the final step.
  bool ok = EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(nonce.data())) > 0 &&
            EVP_EncryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size())) > 0 &&
            EVP_EncryptUpdate(c, o + 12, &n, reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) > 0 &&
            EVP_EncryptFinal_ex(c, o + 12 + n, &n) > 0 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, o + 12 + plain.size()) > 0;
  EVP_CIPHER_CTX_free(c);
  if (!ok) throw std::runtime_error("nearby: cannot seal");
  return out;
}

std::optional<std::string> Open(std::string_view key, std::string_view sealed, std::string_view aad) {
  // 28 is the nonce plus the tag. A sealed text of exactly that size holds an empty plaintext,
  // which comes back as an empty string, not nullopt.
  if (key.size() != 32 || sealed.size() < 28) return std::nullopt;
  size_t len = sealed.size() - 28;
  std::string out(len, '\0');
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  // A copy, because the ctrl call takes a non-const pointer.
  std::string tag(sealed.substr(12 + len));
  // The bytes in out are unverified until the final step has compared the tag, so they are
  // returned only when the whole chain succeeds.
  bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), in) > 0 &&
            EVP_DecryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size())) > 0 &&
            EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n, in + 12, static_cast<int>(len)) > 0 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) > 0 &&
            EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &n) > 0;
  EVP_CIPHER_CTX_free(c);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace zorel::nearby
