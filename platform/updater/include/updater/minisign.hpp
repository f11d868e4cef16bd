#pragma once
// minisign public keys and signatures, read strictly and verified with libsodium: the key id must
// match, the signature is Ed25519 over the file ("Ed") or over its BLAKE2b-512 hash ("ED"), and
// the global signature covers the signature and the trusted comment.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash was signed
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file: an "untrusted comment:" line, then the key line.
base::Result<PublicKey> parse_public_key(std::string_view file_text);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
base::Result<Signature> parse_signature(std::string_view file_text);

// Decodes standard base64 (with padding); fails on anything else.
base::Result<std::string> decode_base64(std::string_view text);

// Checks the signature of `data` with `key`; on success `signature.trusted_comment` may be trusted.
base::Status verify(const PublicKey& key, const Signature& signature,
                    std::span<const std::uint8_t> data);

}  // namespace updater
