// The update signature check against keys and signatures made by the real minisign tool.
#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "base64_text.h"
#include "config/build_config.h"
#include "updater/minisign.h"
#include "updater/update_verify.h"
#include "verify_install_test_support.h"

namespace velmora::updater {
namespace {

using namespace testing;  // the helpers shared with the installation tests

using velmora::testing::base64;

// Decodes strict Base64 into a string of raw bytes; invalid input gives an empty string, not an
// error, so callers must pass valid text.
std::string decode(std::string_view text) {
  const auto bytes = minisign::decode_base64(text);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Splits on every newline and keeps empty pieces: a trailing newline gives a final empty line and
// an empty text gives one empty line, so join_lines restores the text exactly.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Two minisign key pairs and an archive-like file, made once for the whole suite.
class VerifyTest : public ::testing::Test {
 protected:
  // GTEST_SKIP here skips every test in the suite; key pairs a and b are made without a password,
  // with the tool's output sent to a file.
  static void SetUpTestSuite() {
    if (testing::run({"minisign", "-v"}) != 0) GTEST_SKIP() << "minisign is not installed";
    dir_ = new TestFolder();
    for (const char* name : {"a", "b"}) {
      ASSERT_EQ(run({"minisign", "-G", "-W", "-p", path(std::string(name) + ".pub"), "-s",
                     path(std::string(name) + ".key")},
                    path("keygen.out")),
                0);
    }
    std::string archive;
    // The bytes follow a fixed formula, so every run signs the same content.
    for (int i = 0; i < 20000; ++i) archive += static_cast<char>((i * 7919) % 251);
    write_file(path("update.tar.gz"), archive);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Valid only between SetUpTestSuite and TearDownTestSuite, while dir_ points at the folder.
  static std::string path(const std::string& name) { return (dir_->path() / name).string(); }

  // Signs the archive with minisign; returns the Base64 text of the signature file.
  static std::string sign(const std::string& key = "a",
                          std::optional<std::string> trusted_comment = std::nullopt,
                          bool legacy = false) {
    // Each call overwrites update.sig, so its text is read back before the next signing; -l asks
    // for the legacy format and -t sets the trusted comment.
    std::vector<std::string> argv = {
        "minisign",        "-S", "-s", path(key + ".key"), "-m", path("update.tar.gz"), "-x",
        path("update.sig")};
    if (legacy) argv.push_back("-l");
    if (trusted_comment) {
      argv.push_back("-t");
      argv.push_back(*trusted_comment);
    }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a value;
    // after a failed run the old update.sig is still read.
    EXPECT_EQ(run(argv, path("sign.out")), 0);
    return base64(read_file(path("update.sig")));
  }

  static std::string public_key(const std::string& key = "a") {
    return base64(read_file(path(key + ".pub")));
  }

  static std::vector<std::uint8_t> archive() { return read_bytes(path("update.tar.gz")); }

  // The defaults check the unchanged archive against key a's public key, with 2.0.0 offered and
  // the signed version optional; signature and key are both Base64 of a whole minisign file.
  static std::expected<void, VerifyError> verify(
      const std::string& signature, std::string_view offered = "2.0.0",
      SignedVersionRule rule = SignedVersionRule::Optional,
      std::optional<std::vector<std::uint8_t>> bytes = std::nullopt,
      const std::string& key = public_key()) {
    const auto data = bytes ? *bytes : archive();
    return verify_update({data, signature, key, offered, rule});
  }

  static TestFolder* dir_;
};

TestFolder* VerifyTest::dir_ = nullptr;

// Each signature line is itself Base64, so decoding the second line gives the record whose first
// two bytes are compared below.
TEST_F(VerifyTest, PrehashedAndLegacySignaturesOfOneArchiveBothPass) {
  EXPECT_TRUE(verify(sign("a", std::nullopt, false)).has_value());
  EXPECT_TRUE(verify(sign("a", std::nullopt, true)).has_value());
  // The two formats really differ: the record's algorithm identifier.
  EXPECT_EQ(decode(lines_of(decode(sign("a", "x", true)))[1]).substr(0, 2), "Ed");
  EXPECT_EQ(decode(lines_of(decode(sign("a", "x", false)))[1]).substr(0, 2), "ED");
}

// One row of the table below; an empty error means the check must pass.
struct VersionCase {
  std::string comment;
  std::string offered;
  SignedVersionRule rule;
  std::optional<VerifyErrorKind> error;
};

TEST_F(VerifyTest, SignedVersionRule) {
  const auto R = SignedVersionRule::Required;
  const auto O = SignedVersionRule::Optional;
  const auto mismatch = VerifyErrorKind::SignedVersionMismatch;
  const auto missing = VerifyErrorKind::SignedVersionMissing;
  // Rows with R need a version field, and any version field found must match even under O; leading
  // v characters are dropped before a semantic version, as the v2.0.0 and vv2.0.0-beta.1 rows
  // show, but 2.0 is not one, so v2.0 mismatches, and an empty value is a mismatch rather than a
  // missing field.
  const std::vector<VersionCase> cases = {
      {"timestamp:1700000000\tfile:update.tar.gz", "2.0.0", O, std::nullopt},
      {"timestamp:1700000000\tfile:update.tar.gz", "2.0.0", R, missing},
      {"timestamp:1700000000\tfile:update.tar.gz\tversion:2.0.0", "2.0.0", O, std::nullopt},
      {"timestamp:1700000000\tfile:update.tar.gz\tversion:2.0.0", "2.0.0", R, std::nullopt},
      {"timestamp:1700000000\tfile:update.tar.gz\tversion:2.0.0", "2.0.1", O, mismatch},
      {"version:v2.0.0", "2.0.0", O, std::nullopt},
      {"version:vv2.0.0-beta.1", "2.0.0-beta.1", O, std::nullopt},
      {"Version:9.9.9", "2.0.0", O, std::nullopt},  // a capital V is no version field
      {"Version:9.9.9", "2.0.0", R, missing},
      {"version:2.0.0+build.7", "2.0.0", O, mismatch},  // build metadata counts
      {"version:2.0.0+build.7", "2.0.0+build.7", O, std::nullopt},
      {"version:2.0", "2.0", O, std::nullopt},  // not semantic versions: compared as written
      {"version:v2.0", "2.0", O, mismatch},
      {"version:1.0.0\tversion:2.0.0", "1.0.0", O, std::nullopt},  // the first field decides
      {"file:version:2.0.0", "1.0.0", O, std::nullopt},  // a field must begin with "version:"
      {"version:", "2.0.0", O, mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment + " offered " + c.offered);
    // Every row re-signs with its own trusted comment, so each runs minisign once.
    const auto result = verify(sign("a", c.comment), c.offered, c.rule);
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, *c.error);
    }
  }
}

// Messages are compared word for word; the mismatch text names the signed version first, then the
// offered one.
TEST_F(VerifyTest, VersionErrorTexts) {
  auto result = verify(sign("a", "timestamp:1\tfile:x\tversion:2.0.0"), "2.0.1");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "The update was signed for version 2.0.0 but the update endpoint announced version "
            "2.0.1. The endpoint response may have been tampered with to force installing a "
            "different release.");
  result = verify(sign("a", "timestamp:1"), "2.0.0", SignedVersionRule::Required);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
            "`requireSignedVersion`.");
}

TEST_F(VerifyTest, AnotherKeyIsRefusedBeforeAnySignatureArithmetic) {
  // Key b's signature carries b's key id, which differs from that of key a, the key verify uses by
  // default.
  auto result = verify(sign("b"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, VerifyErrorKind::KeyMismatch);
  EXPECT_EQ(result.error().message,
            "The signature was created with a different key than the one provided");
  // Also for an archive that no longer matches: the key id is compared first.
  auto bytes = archive();
  bytes[0] ^= 1;
  result = verify(sign("b"), "2.0.0", SignedVersionRule::Optional, bytes);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, VerifyErrorKind::KeyMismatch);
}

// For both formats, four separate changes must each be rejected: the archive, one bit of the
// signature record, the trusted comment and one bit of the global signature on the fourth line.
TEST_F(VerifyTest, FlippedBytesFailTheVerification) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string signature = sign("a", "timestamp:1\tversion:2.0.0", legacy);
    auto lines = lines_of(decode(signature));

    auto bytes = archive();
    bytes[bytes.size() / 2] ^= 0x20;
    std::vector<std::string> tampered;
    std::string record = decode(lines[1]);
    record[20] ^= 1;  // inside the 64 signature bytes
    auto copy = lines;
    copy[1] = base64(record);
    tampered.push_back(base64(join_lines(copy)));
    copy = lines;
    // The version here differs from the offered 2.0.0, yet the expected kind is SignatureInvalid,
    // not a version mismatch: the comment is covered by the global signature, which fails first.
    copy[2] = "trusted comment: timestamp:1\tversion:2.0.1";
    tampered.push_back(base64(join_lines(copy)));
    std::string global = decode(lines[3]);
    global[5] ^= 1;
    copy = lines;
    copy[3] = base64(global);
    tampered.push_back(base64(join_lines(copy)));

    // The changed archive is checked by message text; the three changed files are checked by kind.
    auto result = verify(signature, "2.0.0", SignedVersionRule::Optional, bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "The signature verification failed");
    for (const auto& text : tampered) {
      result = verify(text);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, VerifyErrorKind::SignatureInvalid);
    }
  }
}

// Every newline is widened to CR LF; the verifier must reject the result as invalid encoding
// instead of stripping the CR.
TEST_F(VerifyTest, CarriageReturnLineEndsAreInvalidEncoding) {
  std::string text = decode(sign());
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto result = verify(base64(crlf));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, VerifyErrorKind::InvalidEncoding);
  EXPECT_EQ(result.error().message, "Invalid encoding in minisign data");
}

TEST_F(VerifyTest, MalformedSignatureFiles) {
  const auto lines = lines_of(decode(sign()));
  const std::string record = decode(lines[1]);
  // with_line swaps one line and first_lines keeps the first count lines; both re-encode the whole
  // file as Base64, the form sign() returns.
  auto with_line = [&](std::size_t index, const std::string& value) {
    auto copy = lines;
    copy[index] = value;
    return base64(join_lines(copy));
  };
  auto first_lines = [&](std::size_t count) {
    return base64(join_lines({lines.begin(), lines.begin() + static_cast<long>(count)}));
  };
  const auto invalid = VerifyErrorKind::InvalidEncoding;
  const std::vector<std::pair<std::string, VerifyErrorKind>> cases = {
      {first_lines(3), invalid},
      {with_line(1, base64(record.substr(0, 73))), invalid},
      {with_line(1, lines[1] + "\t"), invalid},
      {with_line(1, lines[1].substr(0, lines[1].size() - 1)), invalid},  // padding cut short
      {with_line(2, "trusted comment:"), invalid},
      {with_line(2, "Trusted comment: x"), invalid},
      {with_line(3, base64(decode(lines[3]) + "x")), invalid},
      {with_line(1, base64("Ex" + record.substr(2))), VerifyErrorKind::UnsupportedAlgorithm},
      {with_line(1, base64("ed" + record.substr(2))), VerifyErrorKind::UnsupportedAlgorithm},
      {"", invalid},  // decodes to an empty text with a single line
      {" " + sign(), VerifyErrorKind::Base64},
      {sign() + "\n", VerifyErrorKind::Base64},
      {base64("\xff\xfe\n"), VerifyErrorKind::NotUtf8},
  };
  for (const auto& [text, kind] : cases) {
    SCOPED_TRACE(text);
    const auto result = verify(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind);
  }
  // Lines after the fourth are ignored.
  EXPECT_TRUE(verify(base64(join_lines(lines) + "\nanything\n")).has_value());
}

// Public keys are checked the same way: a text with no key line, a record one byte short, an
// unknown algorithm id, text outside the Base64 alphabet and bytes that are not UTF-8.
TEST_F(VerifyTest, MalformedPublicKeys) {
  const auto lines = lines_of(decode(public_key()));
  const std::string record = decode(lines[1]);
  const std::string signature = sign();
  const std::vector<std::pair<std::string, VerifyErrorKind>> cases = {
      {base64(lines[0]), VerifyErrorKind::InvalidEncoding},
      {base64(lines[0] + "\n" + base64(record.substr(1))), VerifyErrorKind::InvalidEncoding},
      {base64(lines[0] + "\n" + base64("XD" + record.substr(2))),
       VerifyErrorKind::UnsupportedAlgorithm},
      {"not base64!", VerifyErrorKind::Base64},
      {base64("comment\n\xc0\xaf"), VerifyErrorKind::NotUtf8},
  };
  for (const auto& [key, kind] : cases) {
    SCOPED_TRACE(key);
    const auto result = verify(signature, "2.0.0", SignedVersionRule::Optional, std::nullopt, key);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind);
  }
  // A key record with the lower-case "Ed" or upper-case "ED" identifier is accepted.
  const std::string upper = base64(lines[0] + "\n" + base64("ED" + record.substr(2)) + "\n");
  EXPECT_TRUE(verify(signature, "2.0.0", SignedVersionRule::Optional, std::nullopt, upper));
}

// Only the start of the message is checked, and it must quote the Base64 text exactly as it was
// passed in.
TEST_F(VerifyTest, NotUtf8ErrorQuotesTheGivenText) {
  const std::string text = base64("\xed\xa0\x80 surrogate");
  const auto result = verify(text);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with(
      "The signature " + text +
      " could not be decoded, please check if it is a valid base64 string. "))
      << result.error().message;
}

TEST(MinisignText, StrictBase64) {
  // An empty text is accepted.
  EXPECT_TRUE(minisign::decode_base64("").has_value());
  EXPECT_TRUE(minisign::decode_base64("QQ==").has_value());
  EXPECT_FALSE(minisign::decode_base64("QQ").has_value());     // padding required
  EXPECT_FALSE(minisign::decode_base64("QR==").has_value());   // non-canonical trailing bits
  EXPECT_FALSE(minisign::decode_base64("QQ=").has_value());    // short padding
  EXPECT_FALSE(minisign::decode_base64("QQ===").has_value());  // surplus padding
  EXPECT_FALSE(minisign::decode_base64("Q Q==").has_value());  // white space
  EXPECT_FALSE(minisign::decode_base64("_-8=").has_value());   // the URL alphabet
  // Bytes past ASCII are no alphabet characters (the library's decoder reads them as such).
  EXPECT_FALSE(minisign::decode_base64("AAA\xff").has_value());
  EXPECT_FALSE(minisign::decode_base64("QUJD\x80\x80\x80\x80").has_value());
}

TEST(MinisignText, TheBuildsPublicKeyParses) {
  // The two sizes pin the Base64 text and its decoded form; the key then has to parse as a
  // minisign public key.
  ASSERT_EQ(config::kUpdatePublicKey.size(), 152u);
  const auto text = minisign::decode_file_text(config::kUpdatePublicKey);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 114u);
  EXPECT_TRUE(minisign::parse_public_key(config::kUpdatePublicKey).has_value());
}

}  // namespace
}  // namespace velmora::updater
