// The local page server: request addresses to files, content types, headers and the policy.
#include "context/local_serving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>

#include "asset_test_tables.h"
#include "config/build_config.h"
#include "context/asset_table.h"
#include "context/assets/page_policy.h"

namespace velmora {
namespace {

// The origin that every answer's Access-Control-Allow-Origin header must carry.
const std::string kOrigin(config::kLocalOrigin);

// The SecurityPolicy as the built-in configuration gives it.
std::string security_policy() {
  // Ten directives. The server adds the page's hashes and nonces on top of this base.
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "font-src 'self'; connect-src https://" +
         std::string(config::kAppHost) +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string body_text(const LocalResponse& r) { return {r.body.begin(), r.body.end()}; }

// Expected bodies are decoded through the same table. "<missing>" makes an absent key fail the
// comparison instead of dereferencing an empty result.
std::string file_text(const AssetTable& table, std::string_view key) {
  const auto bytes = table.lookup_asset(key);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Directive name to its sources, checking that no name occurs twice.
std::map<std::string, std::vector<std::string>> directives_of(const std::string& policy) {
  // Splits the policy on "; " and then on single spaces, so "img-src 'self' data:" maps img-src to
  // 'self' and data:.
  std::map<std::string, std::vector<std::string>> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = policy.find("; ", start);
    // For the last piece, find returns npos, and npos - start still reaches the end of the string
    // in substr.
    std::string piece = policy.substr(start, end - start);
    std::vector<std::string> words;
    for (std::size_t at = 0;;) {
      const auto space = piece.find(' ', at);
      words.push_back(piece.substr(at, space - at));
      if (space == std::string::npos) break;
      at = space + 1;
    }
    // emplace returns false for a name already present, which reports a repeated directive.
    EXPECT_TRUE(out.emplace(words[0], std::vector(words.begin() + 1, words.end())).second)
        << "directive twice: " << words[0];
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

// url is the address requested, served_key is the table file whose decoded bytes the body must
// equal, and content_type is the expected header value.
struct ServeCase {
  const char* name;
  std::string url;
  const char* served_key;
  const char* content_type;
};

// Test listings show the case by its name.
void PrintTo(const ServeCase& c, std::ostream* out) { *out << c.name; }

class ServingStartPage : public ::testing::TestWithParam<ServeCase> {};

// Headers come in a fixed order: allow-origin, then content type, then the policy. The policy
// header follows the file served, not the address, so CapitalExtension serves /index.html with
// text/css and still expects three headers.
TEST_P(ServingStartPage, AnswersWithTheFileTypeAndHeadersInOrder) {
  const ServeCase& c = GetParam();
  const AssetTable table = AssetTable::start_page();
  const LocalResponse r = serve_local_asset(c.url, table, security_policy());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_text(r), file_text(table, c.served_key));
  const bool html = std::string_view(c.served_key).ends_with(".html");
  ASSERT_EQ(r.headers.size(), html ? 3u : 2u);
  EXPECT_EQ(r.headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(r.headers[0].second, kOrigin);
  EXPECT_EQ(r.headers[1].first, "Content-Type");
  EXPECT_EQ(r.headers[1].second, c.content_type);
  if (html) {
    EXPECT_EQ(r.headers[2].first, "Content-Security-Policy");
  }
}

// Query and fragment are dropped whichever comes first, percent escapes are decoded, and a
// trailing slash is ignored. Any address that is not an exact key falls back to /index.html,
// including capitals, relative segments, bad escapes, invalid bytes, other origins, the bare
// prefix and the empty string. The type comes from the requested name's extension regardless of
// case.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServingStartPage,
    ::testing::Values(
        ServeCase{"OriginAlone", kOrigin, "/index.html", "text/html"},
        ServeCase{"OriginSlash", kOrigin + "/", "/index.html", "text/html"},
        ServeCase{"QueryAndFragment", kOrigin + "/index.html?x=1#welcome", "/index.html",
                  "text/html"},
        ServeCase{"FragmentBeforeQuery", kOrigin + "/boot.js#a?b", "/boot.js", "text/javascript"},
        ServeCase{"NameWithoutExtension", kOrigin + "/start", "/index.html", "text/html"},
        ServeCase{"IndexWithoutExtension", kOrigin + "/index", "/index.html", "text/html"},
        ServeCase{"StyleSheetTrailingSlash", kOrigin + "/start.css/", "/start.css", "text/css"},
        ServeCase{"EncodedFullStop", kOrigin + "/boot%2Ejs", "/boot.js", "text/javascript"},
        ServeCase{"Capitals", kOrigin + "/INDEX.HTML", "/index.html", "text/html"},
        ServeCase{"CapitalExtension", kOrigin + "/start.CSS", "/index.html", "text/css"},
        ServeCase{"FontByLeadingBytes", kOrigin + "/Inter-600.woff2", "/Inter-600.woff2",
                  "application/font-woff"},
        ServeCase{"UnknownExtension", kOrigin + "/missing.png", "/index.html", "text/html"},
        ServeCase{"DotDotStaysInTable", kOrigin + "/../../../etc/passwd", "/index.html",
                  "text/html"},
        ServeCase{"EncodedDotDot", kOrigin + "/%2e%2e%2f%2e%2e%2fetc%2fhostname", "/index.html",
                  "text/html"},
        ServeCase{"InvalidUtf8", kOrigin + "/%ff%fe.js", "/index.html", "text/javascript"},
        ServeCase{"BadEscape", kOrigin + "/boot%zz.js", "/index.html", "text/javascript"},
        ServeCase{"OtherOrigin", "https://example.com/boot.js", "/index.html", "text/html"},
        ServeCase{"OriginPrefixOnly", "velmora", "/index.html", "text/html"},
        ServeCase{"Empty", "", "/index.html", "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every address that reaches the start page gets the same policy. It has no nonce and no trailing
// separator, keeps the ten directives, and its script-src is 'self' followed by the page's one
// hash.
TEST(ServingPolicy, StartPageCarriesTheTenDirectivesWithTheScriptHash) {
  const AssetTable table = AssetTable::start_page();
  const std::string hash(table.asset_csp_hashes("/index.html").at(0).source);
  for (const std::string& url : {kOrigin, kOrigin + "/index.html#welcome", kOrigin + "/nothing"}) {
    const LocalResponse r = serve_local_asset(url, table, security_policy());
    ASSERT_EQ(r.headers.size(), 3u);
    const std::string& policy = r.headers[2].second;
    EXPECT_EQ(policy.find("'nonce-"), std::string::npos);
    EXPECT_FALSE(policy.ends_with(";") || policy.ends_with(" "));
    const auto directives = directives_of(policy);
    EXPECT_EQ(directives.size(), 10u);
    EXPECT_EQ(directives.at("script-src"), (std::vector<std::string>{"'self'", hash}));
    EXPECT_EQ(directives.at("style-src"), std::vector<std::string>{"'self'"});
    EXPECT_EQ(directives.at("connect-src"),
              std::vector<std::string>{"https://" + std::string(config::kAppHost)});
    EXPECT_EQ(directives.at("img-src"), (std::vector<std::string>{"'self'", "data:"}));
    EXPECT_EQ(directives.at("frame-ancestors"), std::vector<std::string>{"'none'"});
  }
}

TEST(ServingPolicy, NoncesReplacePlaceholdersAndFollowSelf) {
  testing::OwnedTable owned;
  // One global script hash and one global style hash, with no per-page list.
  owned.global = {{CspHashKind::Script, "'sha256-G'"}, {CspHashKind::Style, "'sha256-S'"}};
  const std::string page = "<script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                           "\"></script><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                           "\"></script><style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                           "\"></style>";
  owned.add("/index.html", page);
  const AssetTable table = owned.table();
  // No script-src to begin with; style-src named twice keeps its later sources.
  const LocalResponse r = serve_local_asset(
      kOrigin, table, "default-src 'none';  style-src a ;style-src b  'self'; img-src x");
  const std::string body = body_text(r);
  // Nonces are written into the page as decimal digits. The regex collects them in page order: two
  // script nonces, then the style nonce.
  const std::regex nonce_attr("nonce=\"(\\d+)\"");
  std::vector<std::string> nonces;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce_attr);
       it != std::sregex_iterator(); ++it) {
    nonces.push_back((*it)[1]);
  }
  ASSERT_EQ(nonces.size(), 3u) << body;
  // Each placeholder gets its own nonce, even when two are of the same kind.
  EXPECT_NE(nonces[0], nonces[1]);
  const auto directives = directives_of(r.headers.at(2).second);
  // A missing script-src is created, starting with 'self', then the script nonces in page order,
  // then the global script hash. In style-src the nonce and hash follow the kept sources.
  // default-src and img-src are left as given, without the stray spaces.
  EXPECT_EQ(directives.at("script-src"),
            (std::vector<std::string>{"'self'", "'nonce-" + nonces[0] + "'",
                                      "'nonce-" + nonces[1] + "'", "'sha256-G'"}));
  EXPECT_EQ(directives.at("style-src"),
            (std::vector<std::string>{"b", "'self'", "'nonce-" + nonces[2] + "'", "'sha256-S'"}));
  EXPECT_EQ(directives.at("default-src"), std::vector<std::string>{"'none'"});
  EXPECT_EQ(directives.at("img-src"), std::vector<std::string>{"x"});

  // Fresh nonces for every answer.
  const LocalResponse again = serve_local_asset(kOrigin, table, "");
  EXPECT_NE(body_text(again), body);
}

// When the page has no placeholders and the table has no hashes, the policy passes through exactly
// as written, spacing included.
TEST(ServingPolicy, NothingToAddLeavesThePolicyAsWritten) {
  testing::OwnedTable owned;
  owned.add("/index.html", "<p>plain</p>");
  const AssetTable table = owned.table();
  const LocalResponse r = serve_local_asset(kOrigin, table, "default-src 'self'; img-src data:");
  EXPECT_EQ(r.headers.at(2).second, "default-src 'self'; img-src data:");
}

// A byte that is not valid UTF-8 is replaced with U+FFFD, encoded as the three bytes EF BF BD,
// rather than failing the answer.
TEST(ServingPolicy, HtmlBodyIsRepairedUtf8) {
  testing::OwnedTable owned;
  owned.add("/index.html",
            "a\xff"
            "b");
  const AssetTable table = owned.table();
  EXPECT_EQ(body_text(serve_local_asset(kOrigin, table, "")),
            "a\xEF\xBF\xBD"
            "b");
}

// /nothing.js falls back to the undecodable start page, so both addresses fail with 500, two
// headers, text/plain and a body naming /index.html. Another file in the same table still serves
// 200.
TEST(ServingFailure, UndecodableFileGives500WithTheErrorText) {
  testing::OwnedTable owned;
  owned.add_raw("/index.html", {0xff, 0x00, 0x12});
  owned.add("/ok.js", "ok");
  const AssetTable table = owned.table();
  for (const std::string& url : {kOrigin, kOrigin + "/nothing.js"}) {
    const LocalResponse r = serve_local_asset(url, table, security_policy());
    EXPECT_EQ(r.status, 500);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0],
              (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", kOrigin}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
    EXPECT_NE(body_text(r).find("/index.html"), std::string::npos) << body_text(r);
  }
  EXPECT_EQ(serve_local_asset(kOrigin + "/ok.js", table, "").status, 200);
}

// With no start page to fall back to, an unknown address gives 500 and a body that is not empty.
TEST(ServingFailure, TableWithoutStartPageGives500) {
  testing::OwnedTable owned;
  owned.add("/other.js", "x");
  const AssetTable table = owned.table();
  const LocalResponse r = serve_local_asset(kOrigin + "/missing", table, "");
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
}

struct TypeCase {
  const char* path;
  std::string body;
  const char* type;
};

// A first extension group decides without reading the body, so a.mjs with font bytes is
// text/javascript. Leading-byte signatures come next: font bytes give the font type under .woff2,
// .bin or no extension. Then a second extension group applies, and anything left is text/html.
// font.woff2 with a wrong signature gets text/html, so .woff2 is in neither group.
TEST(ServingContentType, ExtensionsThenSignaturesThenSecondGroup) {
  // Giving the length 12 keeps the NUL bytes inside the font signature.
  const std::string woff2("wOF2\0\1\0\0rest", 12);
  const TypeCase cases[] = {
      {"a.LESS", "", "text/css"},
      {"a.mjs", woff2, "text/javascript"},  // the first group never looks at the body
      {"a.jsonld", "", "application/ld+json"},
      {"a.txt", "", "text/plain"},
      {"font.woff2", woff2, "application/font-woff"},
      {"font.bin", woff2, "application/font-woff"},
      {"picture", "\x89PNG\r\n\x1a\nxxxx", "image/png"},
      {"font.woff2", "wOF2OTTO", "text/html"},
      {"a.ico", "", "image/vnd.microsoft.icon"},
      {"a.RTF", "{\\rtf1", "application/rtf"},
      {"data.bin", "", "application/octet-stream"},
      {"index", "", "text/html"},
      {"archive.tar", "", "text/html"},
  };
  for (const TypeCase& c : cases) {
    const std::vector<std::uint8_t> body(c.body.begin(), c.body.end());
    EXPECT_EQ(local_content_type(c.path, body), c.type) << c.path;
  }
}

}  // namespace
}  // namespace velmora
