// The reader and verifier against keys and signatures made by the minisign CLI.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "minisign_tool.hpp"
#include "updater/manifest.hpp"
#include "updater/updater.hpp"

namespace {

using updater_test::MinisignKey;
using updater_test::TempDir;

// Views the string's bytes without copying, so the string must outlive every use of the returned
// span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each test gets a fresh temporary folder holding two minisign key pairs, "release" and "other",
// and a package written there as quorvane.
class MinisignTest : public ::testing::Test {
 protected:
  // The count of 24 also takes the literal's closing NUL byte (1 + 22 characters + NUL), so the
  // package is 24 header bytes and then 3000 'x' bytes, 3024 in all, which leaves room for the
  // alteration at index 100.
  void SetUp() override {
    package = std::string(
                  "\x7f"
                  "ELF new program bytes\n",
                  24) +
              std::string(3000, 'x');
    // minisign signs this file on disk while verify is given the in-memory copy, so the two must
    // hold the same bytes.
    updater_test::write_file(dir.path() / "quorvane", package);
  }
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // that return void.
  updater::PublicKey key_of(const MinisignKey& k) {
    auto parsed = updater::parse_public_key(k.public_key_file());
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }
  updater::Signature signature_of(const std::string& text) {
    auto parsed = updater::parse_signature(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }
  // Builds the Update a manifest would offer: by default version 1.1.0, file quorvane and platform
  // linux-x86_64. verify_package compares these against the signed comment.
  updater::Update update_for(const std::string& signature_text, std::string version = "1.1.0") {
    updater::Update update;
    update.version = std::move(version);
    update.file_name = "quorvane";
    update.platform = "linux-x86_64";
    update.signature = signature_of(signature_text);
    return update;
  }

  // dir is declared before key and other, so its folder exists when they generate their pairs, and
  // it is destroyed after them.
  TempDir dir;
  MinisignKey key{dir.path(), "release"};
  MinisignKey other{dir.path(), "other"};
  std::string package;
};

// Runs for both kinds: legacy passes -l, so minisign signs the bytes themselves ("Ed"), while the
// default signs a hash of them ("ED"). prehashed must therefore be the opposite of legacy.
TEST_F(MinisignTest, VerifiesPlainAndPrehashedSignaturesAndRefusesEveryAlteration) {
  const std::string comment = "version:1.1.0 file:quorvane platform:linux-x86_64";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain (Ed)" : "prehashed (ED)");
    const auto text = key.sign(dir.path() / "quorvane", comment, legacy);
    const auto signature = signature_of(text);
    EXPECT_EQ(signature.prehashed, !legacy);
    EXPECT_EQ(signature.trusted_comment, comment);
    EXPECT_TRUE(updater::verify(key_of(key), signature, bytes_of(package)));
    // verify_package additionally requires the trusted comment to name this update's version, file
    // and platform, which this comment does.
    EXPECT_TRUE(updater::verify_package(key_of(key), update_for(text), bytes_of(package)));

    struct Case {
      const char* what;
      std::function<void(updater::Signature&, std::string&)> alter;
      const char* error;
    };
    // Changes to the package, the signature bytes or the signature kind break the signature over
    // the data. Changes to the trusted comment or the global signature break only the second
    // signature, which covers the signature together with the comment, and so give their own
    // message.
    const std::vector<Case> cases = {
        {"one byte of the package", [](auto&, std::string& p) { p[100] ^= 1; },
         "The update's signature does not match its package."},
        {"the package cut short", [](auto&, std::string& p) { p.pop_back(); },
         "The update's signature does not match its package."},
        {"the trusted comment",
         [](updater::Signature& s, auto&) { s.trusted_comment = "version:9.9.9 file:quorvane"; },
         "The update's signed comment has been altered."},
        {"the signature", [](updater::Signature& s, auto&) { s.signature[5] ^= 1; },
         "The update's signature does not match its package."},
        {"the global signature", [](updater::Signature& s, auto&) { s.global_signature[0] ^= 1; },
         "The update's signed comment has been altered."},
        {"the signature kind", [](updater::Signature& s, auto&) { s.prehashed = !s.prehashed; },
         "The update's signature does not match its package."},
    };
    for (const auto& c : cases) {
      // Fresh copies for each case, so every alteration starts from the untouched signature and
      // package.
      auto altered_signature = signature;
      auto altered_package = package;
      c.alter(altered_signature, altered_package);
      auto verified = updater::verify(key_of(key), altered_signature, bytes_of(altered_package));
      ASSERT_FALSE(verified) << c.what;
      EXPECT_EQ(verified.error(), c.error) << c.what;
    }
    // The other key's id differs from the signature's, so this fails on the key id before any
    // signature is checked.
    auto wrong_key = updater::verify(key_of(other), signature, bytes_of(package));
    ASSERT_FALSE(wrong_key);
    EXPECT_EQ(wrong_key.error(), "The update was signed with a different key.");
  }
}

// Takes the other key's public bytes but the release key's id, so the id check passes and only the
// signature check itself can refuse it.
TEST_F(MinisignTest, SameKeyIdButAnotherKeyFailsTheSignatureItself) {
  auto forged = key_of(other);
  forged.key_id = key_of(key).key_id;
  const auto text = key.sign(dir.path() / "quorvane", "version:1.1.0 file:quorvane");
  EXPECT_FALSE(updater::verify(forged, signature_of(text), bytes_of(package)));
}

// Accepted cases show that fields may come in any order, may be separated by spaces or tabs, and
// may sit beside extra fields such as timestamp. A field that is missing, repeated or empty gives
// kIncomplete. A single field with the wrong value names both the signed value and the expected
// one.
TEST_F(MinisignTest, AValidSignatureMustNameTheOfferedVersionFileAndPlatform) {
  struct Case {
    const char* comment;
    const char* error;  // nullptr: accepted
  };
  constexpr const char* kIncomplete =
      "The update's signed comment does not name one version, one file and one platform.";
  const Case cases[] = {
      {"version:1.1.0 file:quorvane platform:linux-x86_64", nullptr},
      {"timestamp:1797419489\tplatform:linux-x86_64\tversion:1.1.0\tfile:quorvane", nullptr},
      {"version:1.0.8 file:quorvane platform:linux-x86_64",
       "The update's signature is for version 1.0.8, not 1.1.0."},
      {"version:1.1.0 file:quorvane-setup.exe platform:linux-x86_64",
       "The update's signature is for the file quorvane-setup.exe, not quorvane."},
      {"version:1.1.0 file:quorvane platform:linux-aarch64",
       "The update's signature is for the platform linux-aarch64, not linux-x86_64."},
      {"version:1.1.0 file:quorvane", kIncomplete},
      {"timestamp:1797419489\tfile:quorvane platform:linux-x86_64", kIncomplete},
      {"version:1.1.0 version:1.0.8 file:quorvane platform:linux-x86_64", kIncomplete},
      {"version:1.1.0 file:quorvane platform:linux-x86_64 platform:linux-aarch64", kIncomplete},
      {"version: file:quorvane platform:linux-x86_64", kIncomplete},
      {"version:1.1.0 file:quorvane platform:", kIncomplete},
  };
  for (const auto& c : cases) {
    const auto text = key.sign(dir.path() / "quorvane", c.comment);
    auto verified = updater::verify_package(key_of(key), update_for(text), bytes_of(package));
    if (c.error == nullptr) {
      EXPECT_TRUE(verified) << c.comment << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.comment;
      EXPECT_EQ(verified.error(), c.error);
    }
  }
}

TEST_F(MinisignTest, MalformedKeyAndSignatureFilesAreRefused) {
  const auto good = key.sign(dir.path() / "quorvane", "version:1.1.0 file:quorvane");
  // Splits minisign's output at newlines into its four lines: untrusted comment, signature,
  // trusted comment and global signature. The ASSERT below checks that count before any line is
  // indexed.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < good.size()) {
      auto end = good.find('\n', start);
      out.push_back(good.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  // Ends every part with a newline, as minisign writes it.
  const auto join = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += p + "\n";
    return out;
  };
  // A signature line decodes to 74 bytes (2 algorithm, 8 key id, 64 signature), which is 100
  // base64 characters. So 40 characters are too few, an extra "AAAA" adds 3 bytes, and removing 4
  // characters from the global signature drops 3 of its bytes. The "Xd" entry has the right length
  // but an unknown algorithm.
  const std::string malformed[] = {
      "",
      join({lines[0], lines[1], lines[2]}),                            // no global signature
      join({lines[1], lines[1], lines[2], lines[3]}),                  // no untrusted comment line
      join({lines[0], lines[1], "comment: x", lines[3]}),              // no trusted comment prefix
      join({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}),    // signature too short
      join({lines[0], lines[1] + "AAAA", lines[2], lines[3]}),         // signature too long
      join({lines[0], "!" + lines[1].substr(1), lines[2], lines[3]}),  // not base64
      join({lines[0], lines[1], lines[2], lines[3].substr(4)}),        // global signature short
      join({lines[0], lines[1], lines[2], lines[3], "extra"}),
      // Algorithm "Xd": base64 of "Xd" + 72 bytes.
      join({lines[0], updater_test::base64("Xd" + std::string(72, 'a')), lines[2], lines[3]}),
  };
  // Every kind of malformation must give the same single message.
  for (const auto& text : malformed) {
    auto parsed = updater::parse_signature(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "The update signature is malformed.");
  }
  // Windows line breaks are read like Unix ones.
  EXPECT_TRUE(updater::parse_signature(
      join({lines[0] + "\r", lines[1] + "\r", lines[2] + "\r", lines[3] + "\r"})));

  // The key line is 56 base64 characters, 42 bytes (2 algorithm, 8 key id, 32 public key). The
  // refused inputs are: empty text, the key line with no comment line, 52 characters, an unknown
  // algorithm "Xy" at the right length, and a trailing extra line.
  const auto pub = key.public_key_file();
  const auto key_line = pub.substr(pub.find('\n') + 1, 56);
  for (const std::string& text :
       {std::string(), key_line, "untrusted comment: x\n" + key_line.substr(0, 52),
        "untrusted comment: x\n" + updater_test::base64("Xy" + std::string(40, 'a')),
        "untrusted comment: x\n" + key_line + "\nmore"}) {
    EXPECT_FALSE(updater::parse_public_key(text)) << text;
  }
  EXPECT_TRUE(updater::parse_public_key(pub));
}

// The manifest's signature field holds the whole minisign file text in base64. The good case also
// lists a Windows entry whose signature is the bare "x", and it still parses, so entries for other
// platforms are not checked. file_name comes from the last segment of the package URL.
TEST(UpdateManifest, ReadsThisPlatformsEntryAndRefusesAnythingElse) {
  TempDir dir;
  MinisignKey key(dir.path(), "k");
  updater_test::write_file(dir.path() / "quorvane", "bytes");
  const auto sig =
      updater_test::base64(key.sign(dir.path() / "quorvane", "version:1.1.0 file:quorvane"));
  const auto manifest = [&](const std::string& version, const std::string& url,
                            const std::string& signature_text) {
    return R"({"version":")" + version +
           R"(","notes":"Fixes.","platforms":{"windows-x86_64":{"url":"https://h/x.exe","signature":"x"},")" +
           std::string(updater::this_platform()) + R"(":{"url":")" + url + R"(","signature":")" +
           signature_text + R"("}}})";
  };
  auto good = updater::parse_manifest(manifest("1.1.0", "https://dl.example/1.1.0/quorvane", sig),
                                      updater::this_platform(), false);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->version, "1.1.0");
  EXPECT_EQ(good->notes, "Fixes.");
  EXPECT_EQ(good->file_name, "quorvane");
  EXPECT_EQ(good->signature.trusted_comment, "version:1.1.0 file:quorvane");

  struct Case {
    std::string text;
    std::string error;
  };
  // The oversized input is only spaces, which would otherwise fail as "not a JSON object", so the
  // size check must come first. Version limit: "1.1.0-" plus 59 letters is 65 characters and is
  // refused. A query string, or a percent-encoded "..", counts as naming no file.
  const Case cases[] = {
      {"not json", "it is not a JSON object"},
      {"[1]", "it is not a JSON object"},
      {R"({"platforms":{}})", "it has no version text"},
      {R"({"version":110,"platforms":{}})", "it has no version text"},
      {manifest("1.1", "https://dl.example/quorvane", sig),
       "its version is not a semantic version"},
      {R"({"version":"1.1.0","notes":5,"platforms":{}})", "its notes are not a text"},
      {R"({"version":"1.1.0","platforms":[]})", "it has no platforms"},
      {R"({"version":"1.1.0","platforms":{}})",
       "it has no package for " + std::string(updater::this_platform())},
      {manifest("1.1.0", "http://dl.example/quorvane", sig),
       "its package address is not an HTTPS address"},
      {manifest("1.1.0", "file:///tmp/quorvane", sig),
       "its package address is not an HTTPS address"},
      {manifest("1.1.0", "https://dl.example/", sig), "its package address names no file"},
      {manifest("1.1.0", "https://dl.example/q?x=1", sig), "its package address names no file"},
      {manifest("1.1.0", "https://dl.example/%2e%2e", sig), "its package address names no file"},
      {manifest("1.1.0", "https://dl.example/quorvane", "@@@@"), "its signature is not base64"},
      {manifest("1.1.0", "https://dl.example/quorvane", updater_test::base64("no signature")),
       "its signature is not a minisign signature"},
      {std::string(updater::kMaxManifestBytes + 1, ' '), "it is larger than 64 KiB"},
      {manifest("1.1.0-" + std::string(59, 'a'), "https://dl.example/quorvane", sig),
       "its version is longer than 64 characters"},
  };
  // The last argument is false, so plain HTTP addresses are refused here.
  for (const auto& c : cases) {
    auto parsed = updater::parse_manifest(c.text, updater::this_platform(), false);
    ASSERT_FALSE(parsed) << c.text.substr(0, 200);
    EXPECT_EQ(parsed.error(), "The update manifest could not be read: " + c.error + ".");
  }
  // The longest version taken.
  EXPECT_TRUE(updater::parse_manifest(
      manifest("1.1.0-" + std::string(58, 'a'), "https://dl.example/quorvane", sig),
      updater::this_platform(), false));
  // Plain HTTP only where a loopback test server allows it.
  EXPECT_TRUE(updater::parse_manifest(manifest("1.1.0", "http://127.0.0.1:1/quorvane", sig),
                                      updater::this_platform(), true));
}

}  // namespace
