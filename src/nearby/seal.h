// The cryptography of a nearby offer.
//
// Every device has an Ed25519 identity key kept in its data folder; its device id is the first
// 8 bytes of the SHA-256 of the public key, in hex, so an id cannot be claimed without the key.
// A receiving device keeps an offer window for each sender address (an X25519 key of its own,
// shown by the hello) and one one-time key (shown in its send link and QR code). The sender
// agrees a secret with its window's X25519 key, mixes in the one-time key when it came by the
// link, seals the bundle with AES-256-GCM under the derived key and signs the sealed offer with
// its identity. The receiver takes at most one offer per window and then starts a new one, and
// a one-time key that opened an offer is replaced, so an offer cannot be replayed. A sender
// without the link's key cannot seal anything that opens; without a link, both screens show a
// six-digit code derived from the same secret, which a device in the middle cannot match.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel::nearby {

std::string B64url(std::string_view raw);
// Unpadded base64url; none on any other character or a bad length.
std::optional<std::string> UnB64url(std::string_view text);
std::string RandomBytes(size_t n);
std::string Sha256(std::string_view data);

// An Ed25519 key pair.
class Identity {
 public:
  // Loads the key of a PEM file (mode 0600), making one when the file is missing.
  static Result<Identity> LoadOrMake(const std::string& path);
  static Identity Make();
  const std::string& publicKey() const { return pub_; }  // 32 raw bytes
  std::string id() const;                                // 16 lower-case hex digits
  std::string Sign(std::string_view msg) const;          // 64 bytes

 private:
  std::shared_ptr<void> key_;  // EVP_PKEY
  std::string pub_;
};

// The device id of a public key.
std::string IDOf(std::string_view publicKey);
bool Verify(std::string_view publicKey, std::string_view msg, std::string_view sig);

// An X25519 key pair.
class Ephemeral {
 public:
  static Ephemeral Make();
  const std::string& publicKey() const { return pub_; }
  // The shared secret with a peer's public key; none for a bad key.
  std::optional<std::string> Agree(std::string_view peerPublic) const;

 private:
  std::shared_ptr<void> key_;
  std::string pub_;
};

// The sealing key and the confirmation code of one offer.
struct OfferKeys {
  std::string key;   // 32 bytes
  std::string code;  // six digits
};
OfferKeys DeriveKeys(std::string_view shared, std::string_view oneTimeKey, std::string_view receiverPublic,
                     std::string_view senderPublic);

// nonce (12) || ciphertext || tag (16); aad is authenticated too.
std::string Seal(std::string_view key, std::string_view plain, std::string_view aad);
std::optional<std::string> Open(std::string_view key, std::string_view sealed, std::string_view aad);

}  // namespace zorel::nearby
