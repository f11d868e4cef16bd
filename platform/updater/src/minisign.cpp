/*
 * Parses minisign public-key and signature files and checks a signature, and its trusted comment,
 * against data using libsodium. lines_of splits the text into lines, decode_base64 turns each key
 * or signature line into raw bytes, and fixed offsets split those bytes into a two-byte algorithm
 * tag, an eight-byte key id and the key or signature. verify first requires matching key ids. It
 * then checks the data signature, over a BLAKE2b digest when the tag says prehashed. Last it
 * checks the global signature over the signature bytes followed by the trusted comment.
 * sodium_ready makes sure libsodium is initialised before decode_base64 or verify call into it.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Generous for a comment line, small enough that nothing unbounded is read.
constexpr std::size_t kMaxLine = 4096;

// call_once runs sodium_init once per process, even when threads call this at the same moment. The
// result is cached, so a failed start is reported on every later call and never retried.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Splits into lines on "\n" (a "\r" before it is dropped); the last line may lack its break.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Example: "a\r\nb\n" gives ["a", "b"], because the trailing break leaves empty text and ends
  // the loop. "a\n\nb" gives ["a", "", "b"], and empty input gives no lines at all.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// '=' is accepted anywhere here; where padding may stand is left to libsodium's decoder.
bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, std::string_view bytes) {
  // Exactly N bytes are copied, so the caller must pass at least N bytes; every caller passes a
  // substring of a length it has already checked.
  std::memcpy(target.data(), bytes.data(), N);
}

}  // namespace

base::Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return base::fail("The signature library could not be started.");
  if (text.size() % 4 != 0 || !std::ranges::all_of(text, is_base64_char)) {
    return base::fail("The text is not valid base64.");
  }
  // text.size() / 4 * 3 is the most the input can decode to, and the buffer is shrunk to the real
  // length afterwards. Example: "AAAA" fills all 3 bytes, while "AA==" gets a 3-byte buffer and a
  // length of 1.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored (nullptr). The end check refuses input where libsodium stops before
  // the last character, so trailing text cannot be silently dropped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return base::fail("The text is not valid base64.");
  }
  out.resize(length);
  return out;
}

base::Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted) || lines[0].size() > kMaxLine) {
    return base::fail("The public key is not a minisign public key.");
  }
  auto decoded = decode_base64(lines[1]);
  if (!decoded || decoded->size() != 42 || decoded->substr(0, 2) != "Ed") {
    return base::fail("The public key is not a minisign public key.");
  }
  PublicKey key;
  copy_into(key.key_id, std::string_view(*decoded).substr(2, 8));
  copy_into(key.key, std::string_view(*decoded).substr(10, 32));
  return key;
}

// A signature file has four lines: an untrusted comment, 74 signature bytes (2-byte tag, 8-byte
// key id, 64-byte signature), the trusted comment, and a 64-byte global signature.
base::Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  const auto malformed = [] { return base::fail("The update signature is malformed."); };
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted) ||
      lines[0].size() > kMaxLine || lines[2].size() > kMaxLine) {
    return malformed();
  }
  auto signature_bytes = decode_base64(lines[1]);
  auto global_bytes = decode_base64(lines[3]);
  if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes ||
      global_bytes->size() != 64) {
    return malformed();
  }
  Signature signature;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  // "ED" marks a signature made over a BLAKE2b digest of the data, and "Ed" one made over the raw
  // data. Any other tag is refused.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return malformed();
  }
  copy_into(signature.key_id, std::string_view(*signature_bytes).substr(2, 8));
  copy_into(signature.signature, std::string_view(*signature_bytes).substr(10, 64));
  // Any "\r" was already dropped by lines_of, so this text is exactly what verify checks the
  // global signature against.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(signature.global_signature, *global_bytes);
  return signature;
}

base::Status verify(const PublicKey& key, const Signature& signature,
                    std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return base::fail("The signature library could not be started.");
  if (key.key_id != signature.key_id) {
    return base::fail("The update was signed with a different key.");
  }
  int checked = 0;
  if (signature.prehashed) {
    // The digest is unkeyed and 64 bytes long (crypto_generichash_BYTES_MAX), so both signer and
    // verifier must hash to that length.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                          key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                          key.key.data());
  }
  if (checked != 0) return base::fail("The update's signature does not match its package.");
  // The global message is the 64 signature bytes followed by the comment bytes. Changing the
  // comment, or pairing it with another signature, fails here even after the data check has
  // passed.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return base::fail("The update's signed comment has been altered.");
  }
  return {};
}

}  // namespace updater
