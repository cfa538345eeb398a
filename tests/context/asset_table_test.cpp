// The start page's asset table as this build made it, and the table's lookups.
#include "context/asset_table.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "asset_test_tables.h"
#include "config/build_config.h"
#include "context/assets/page_policy.h"

namespace velmora {
namespace {

// Copies decoded bytes into a string so EXPECT_EQ and find can treat them as text; bytes that are
// not text, such as the font's, are kept byte for byte.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Builds the policy form of a SHA-256 digest with libsodium. The 32 digest bytes become 44
// characters of padded standard base64, wrapped as 'sha256-…', which makes 8 + 44 + 1 = 53
// characters in all.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  // The encoded-length macro counts the terminating NUL that sodium_bin2base64 writes, so the
  // std::string below ends exactly at the base64 text.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

// The table lists exactly these four keys in this order, and every key decodes. Comparing the
// decoded text with the raw stored span shows that what is stored is a stream, not the file
// itself.
TEST(AssetTableStartPage, HoldsTheFourFilesCompressed) {
  const AssetTable table = AssetTable::start_page();
  const std::vector<StoredAsset> stored = table.list_assets();
  ASSERT_EQ(stored.size(), 4u);
  // list_assets keeps this fixed order, so stored[i] is checked against keys[i].
  const char* keys[] = {"/index.html", "/boot.js", "/start.css", "/Inter-600.woff2"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stored[i].key, keys[i]);
    const auto decoded = table.lookup_asset(keys[i]);
    ASSERT_TRUE(decoded) << keys[i];
    // Compressed, not stored as is: the stream differs from the file's bytes.
    EXPECT_NE(text_of(*decoded),
              std::string(stored[i].compressed.begin(), stored[i].compressed.end()));
  }
}

// Lookup matches whole keys byte for byte. It folds no case and adds or drops no slash, and the
// empty key finds nothing.
TEST(AssetTableStartPage, KeysAreExactAndCaseSensitive) {
  const AssetTable table = AssetTable::start_page();
  EXPECT_FALSE(table.lookup_asset("/INDEX.HTML"));
  EXPECT_FALSE(table.lookup_asset("index.html"));
  EXPECT_FALSE(table.lookup_asset("/index.html/"));
  EXPECT_FALSE(table.lookup_asset(""));
  EXPECT_FALSE(table.lookup_asset("/missing.js"));
}

// The page's only hash is a script hash. It must equal the digest of the decoded /boot.js, not of
// its compressed stream.
TEST(AssetTableStartPage, ScriptHashIsOverTheScriptAsServed) {
  const AssetTable table = AssetTable::start_page();
  const auto script = table.lookup_asset("/boot.js");
  ASSERT_TRUE(script);
  const std::vector<CspHash> hashes = table.asset_csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, CspHashKind::Script);
  EXPECT_EQ(hashes[0].source.size(), 53u);
  EXPECT_EQ(hashes[0].source, sha256_source(*script));
  // The global list applies to every key, page or not.
  EXPECT_EQ(table.asset_csp_hashes("/boot.js"), hashes);
  EXPECT_EQ(table.asset_csp_hashes("/nothing"), hashes);
}

// The page and the script must carry the configured hosts in exactly these forms. No file may keep
// a template marker or either nonce placeholder.
TEST(AssetTableStartPage, FilesCarryThisBuildsHosts) {
  const AssetTable table = AssetTable::start_page();
  const std::string app = "https://" + std::string(config::kAppHost) + "/";
  const std::string start = "https://" + std::string(config::kStartHost) + "/";
  const std::string page = text_of(*table.lookup_asset("/index.html"));
  const std::string script = text_of(*table.lookup_asset("/boot.js"));
  EXPECT_NE(page.find("href=\"" + app + "login?app=desktop\""), std::string::npos);
  EXPECT_NE(page.find("href=\"" + start + "\""), std::string::npos);
  EXPECT_NE(script.find("var APP = \"" + app + "\";"), std::string::npos);
  EXPECT_NE(script.find("var TIMEOUT_MS = 8000;"), std::string::npos);
  for (const StoredAsset& file : table.list_assets()) {
    const std::string body = text_of(*table.lookup_asset(file.key));
    EXPECT_EQ(body.find("@VELMORA_"), std::string::npos) << "unfilled template in " << file.key;
    EXPECT_EQ(body.find(kScriptNoncePlaceholder), std::string::npos);
    EXPECT_EQ(body.find(kStyleNoncePlaceholder), std::string::npos);
  }
  const std::string font = text_of(*table.lookup_asset("/Inter-600.woff2"));
  // Passing the length 8 keeps the embedded NUL bytes of the font signature in the expected
  // string.
  EXPECT_EQ(font.substr(0, 8), std::string("wOF2\0\1\0\0", 8));
}

// Each malformed stream gives no value rather than partial bytes: arbitrary bytes, a stream one
// byte short, one with a byte after its end, and an empty one. The valid file in the same table
// still decodes.
TEST(AssetTable, CorruptOrTruncatedStreamGivesNothing) {
  testing::OwnedTable owned;
  std::vector<std::uint8_t> cut = testing::stored_brotli("hello");
  cut.pop_back();
  std::vector<std::uint8_t> trailing = testing::stored_brotli("hello");
  trailing.push_back(0);
  owned.add("/ok", "hello").add_raw("/garbage", {0xff, 0xff, 0xff, 0xff}).add_raw("/cut", cut);
  owned.add_raw("/trailing", trailing).add_raw("/empty", {});
  const AssetTable table = owned.table();
  EXPECT_EQ(text_of(*table.lookup_asset("/ok")), "hello");
  EXPECT_FALSE(table.lookup_asset("/garbage"));
  EXPECT_FALSE(table.lookup_asset("/cut"));
  EXPECT_FALSE(table.lookup_asset("/trailing"));
  EXPECT_FALSE(table.lookup_asset("/empty"));
}

// The page's own hashes are appended after the global list, in stored order. A key with no page
// entry gets only the one global hash.
TEST(AssetTable, PageHashesFollowTheGlobalOnes) {
  testing::OwnedTable owned;
  owned.global = {{CspHashKind::Script, "'sha256-A'"}};
  owned.page_lists = {{{CspHashKind::Style, "'sha256-B'"}, {CspHashKind::Script, "'sha256-C'"}}};
  owned.pages = {{"/a.html", owned.page_lists[0]}};
  owned.add("/a.html", "a");
  const AssetTable table = owned.table();
  const std::vector<CspHash> expected = {{CspHashKind::Script, "'sha256-A'"},
                                         {CspHashKind::Style, "'sha256-B'"},
                                         {CspHashKind::Script, "'sha256-C'"}};
  EXPECT_EQ(table.asset_csp_hashes("/a.html"), expected);
  EXPECT_EQ(table.asset_csp_hashes("/b.html").size(), 1u);
}

}  // namespace
}  // namespace velmora
