/*
 * Tests `read_update_manifest` and `parse_rfc3339` on text alone, with no server. Most cases are
 * tables of input and expected error text, where an empty error means the input must read. The
 * manifest is accepted as a JSON object or as a six-element array whose positions are version,
 * notes, pub_date, platforms, url and signature. Further tests cover stripping the leading "v",
 * choosing platform entries with `entry_for`, and the publication time carried by a manifest.
 */
#include "updater/update_manifest.h"

#include <gtest/gtest.h>

#include <chrono>

#include "updater/publication_time.h"

namespace velmora::updater {
namespace {

// Member text for a flat url and signature pair, appended after other members, which therefore end
// with ", ".
constexpr std::string_view kFlat = R"("url": "https://dl.example/a.tar.gz", "signature": "sig")";

// Wraps member text in braces; separating commas are the caller's job.
std::string object(std::string_view members) { return "{" + std::string(members) + "}"; }

// Each row: the JSON text and the reader's error, or "" when it reads.
TEST(UpdateManifest, ReadsOrRefusesTheDocument) {
  struct Row {
    std::string json;
    std::string error;
  };
  // Notable rows: "name" stands in for "version", but both together count as a duplicate
  // `version`. Repeated unknown keys such as "extra" are allowed. A null optional field counts as
  // absent, and a null url counts as not set. Duplicates, types and `pub_date` are all judged
  // before the url and signature rule. The version limit counts bytes including leading "v":
  // "1.2.0-" plus 250 letters is 256 and reads, while one extra "v" makes 257 and fails. 200
  // nested arrays are rejected as too deep.
  const std::vector<Row> rows = {
      {object(R"("version": "1.2.0", )" + std::string(kFlat)), ""},
      {object(R"("name": "1.2.0", )" + std::string(kFlat)), ""},
      {object(R"("version": "v1.2.0", "notes": null, "pub_date": null, "platforms": null, )" +
              std::string(kFlat)),
       ""},
      {object(R"("version": "1.2.0", "extra": [1, {"x": 2}], "extra": 3, )" + std::string(kFlat)),
       ""},
      {object(std::string(kFlat)), "missing field `version`"},
      {object(R"("version": "1.2.0", "version": "1.3.0", )" + std::string(kFlat)),
       "duplicate field `version`"},
      {object(R"("name": "1.2.0", "version": "1.2.0", )" + std::string(kFlat)),
       "duplicate field `version`"},
      {object(R"("version": "1.2.0", "notes": "a", "notes": "b", )" + std::string(kFlat)),
       "duplicate field `notes`"},
      {object(R"("version": "1.2.0", "url": "https://a/", )" + std::string(kFlat)),
       "duplicate field `url`"},
      // A duplicate is found while reading, before the url rule is applied.
      {object(R"("version": "1.2.0", "signature": "a", "signature": "b")"),
       "duplicate field `signature`"},
      {object(R"("version": "1.2.0")"), "the `url` field was not set on the updater response"},
      {object(R"("version": "1.2.0", "signature": "s")"),
       "the `url` field was not set on the updater response"},
      {object(R"("version": "1.2.0", "url": "https://a/")"),
       "the `signature` field was not set on the updater response"},
      {object(R"("version": "1.2.0", "url": null, "signature": null)"),
       "the `url` field was not set on the updater response"},
      {object(R"("version": "1.2.0", "platforms": {}, "url": 5)"),
       "invalid type: integer `5`, expected a string"},
      {object(R"("version": 120, )" + std::string(kFlat)),
       "invalid type: integer `120`, expected a string"},
      {object(R"("version": "1.2.0", "notes": ["a"], )" + std::string(kFlat)),
       "invalid type: sequence, expected a string"},
      {object(R"("version": "1.2.0", "platforms": [], )" + std::string(kFlat)),
       "invalid type: sequence, expected a map"},
      {object(R"("version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://a/"}})"),
       "missing field `signature`"},
      {object(R"("version": "1.2.0", "platforms": {"k": {"signature": "s"}})"),
       "missing field `url`"},
      {object(R"("version": "1.2.0", "platforms": {"k": {"url": "a b", "signature": "s"}})"),
       "invalid value for `url`: not a valid URL"},
      {object(R"("version": "1.2.0", "url": "/relative", "signature": "s")"),
       "invalid value for `url`: not a valid URL"},
      {object(R"("version": "1.2.0", "pub_date": "2024-01-01", )" + std::string(kFlat)),
       "invalid value for `pub_date`: the time is missing"},
      // pub_date is judged before the url rule.
      {object(R"("version": "1.2.0", "pub_date": "yesterday")"),
       "invalid value for `pub_date`: expected a date of the form YYYY-MM-DD"},
      {R"(["1.2.0", "notes", "2024-01-01T00:00:00Z", null, "https://a/", "s"])", ""},
      {R"(["1.2.0", null, null, {"linux-x86_64": {"url": "https://a/", "signature": "s"}},
          null, null])",
       ""},
      {R"(["1.2.0", null, null, null, "https://a/"])",
       "invalid length 5, expected an array of 6 elements"},
      {R"(["1.2.0", null, null, null, "https://a/", "s", null])",
       "invalid length 7, expected an array of 6 elements"},
      {R"([null, null, null, null, "https://a/", "s"])", "invalid type: null, expected a string"},
      {R"("1.2.0")", "invalid type: string \"1.2.0\", expected an update manifest object"},
      {std::string(200, '[') + std::string(200, ']'), "the JSON value is nested too deeply"},
      // 256 bytes of version at most, leading "v" characters included.
      {object(R"("version": "1.2.0-)" + std::string(250, 'a') + R"(", )" + std::string(kFlat)), ""},
      {object(R"("version": "v1.2.0-)" + std::string(250, 'a') + R"(", )" + std::string(kFlat)),
       "invalid version: longer than 256 bytes"},
      {object(R"("version": "1.2.0-)" + std::string(300'000, 'a') + R"(", )" + std::string(kFlat)),
       "invalid version: longer than 256 bytes"},
  };
  // An error row asserts failure first, so `manifest.error()` is read only when an error exists.
  for (const auto& row : rows) {
    const auto manifest = read_update_manifest(row.json);
    if (row.error.empty()) {
      EXPECT_TRUE(manifest.has_value()) << row.json << "\n" << manifest.error();
    } else {
      ASSERT_FALSE(manifest.has_value()) << row.json;
      EXPECT_EQ(manifest.error(), row.error) << row.json;
    }
  }
}

// Any run of lower-case "v" is removed. What follows must be a full three-part version without
// leading zeros, so "V", an inner space, "1.2", a lone "v", "01.2.0" and a trailing "v" all fail.
TEST(UpdateManifest, VersionLosesLeadingLowerCaseVOnly) {
  for (std::string_view text : {"1.2.0", "v1.2.0", "vv1.2.0", "vvv1.2.0"}) {
    const auto manifest = read_update_manifest(
        object(R"("version": ")" + std::string(text) + "\", " + std::string(kFlat)));
    ASSERT_TRUE(manifest.has_value()) << text;
    EXPECT_EQ(manifest->version.to_string(), "1.2.0");
  }
  for (std::string_view text : {"V1.2.0", "v 1.2.0", "1.2", "v", "01.2.0", "1.2.0v"}) {
    EXPECT_FALSE(read_update_manifest(
                     object(R"("version": ")" + std::string(text) + "\", " + std::string(kFlat)))
                     .has_value())
        << text;
  }
}

// When `platforms` is present, the flat pair is ignored, lookup is exact and case-sensitive, and
// unknown entry fields such as "size" are allowed. With only the flat pair, every key, the empty
// one included, gets that pair.
TEST(UpdateManifest, PlatformsOrFlatPairServeTheEntries) {
  const auto with_platforms = read_update_manifest(object(
      R"("version": "1.2.0", "url": "https://flat/", "signature": "flat", "platforms": {
           "linux-x86_64": {"url": "https://dl.example/x", "signature": "x", "size": 5}})"));
  ASSERT_TRUE(with_platforms.has_value()) << with_platforms.error();
  ASSERT_NE(with_platforms->entry_for("linux-x86_64"), nullptr);
  EXPECT_EQ(with_platforms->entry_for("linux-x86_64")->url.href(), "https://dl.example/x");
  EXPECT_EQ(with_platforms->entry_for("linux-x86_64")->signature, "x");
  EXPECT_EQ(with_platforms->entry_for("linux-x86_64-app"), nullptr);
  EXPECT_EQ(with_platforms->entry_for("LINUX-x86_64"), nullptr);

  const auto flat = read_update_manifest(object(R"("version": "1.2.0", )" + std::string(kFlat)));
  ASSERT_TRUE(flat.has_value());
  for (std::string_view key : {"linux-x86_64-app", "darwin-aarch64", ""}) {
    ASSERT_NE(flat->entry_for(key), nullptr);
    EXPECT_EQ(flat->entry_for(key)->signature, "sig");
  }
}

TEST(UpdateManifest, CarriesNotesAndPublicationTime) {
  const auto manifest = read_update_manifest(
      object(R"("version": "1.2.0", "notes": "Fixes", "pub_date": "2024-02-29T23:30:00-01:30", )" +
             std::string(kFlat)));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->notes, "Fixes");
  ASSERT_TRUE(manifest->pub_date.has_value());
  using namespace std::chrono;
  // 23:30 at an offset of -01:30 is 01:00 UTC on the next day, and the leap day rolls into the
  // next month; the offset itself is kept as -90 minutes.
  EXPECT_EQ(manifest->pub_date->utc, sys_days{2024y / March / 1} + 1h);
  EXPECT_EQ(manifest->pub_date->offset, -90min);
}

// Lower-case "t" and "z" are accepted, and offsets are folded into UTC. Fraction digits past the
// ninth are truncated: ".1234567891" gives 123456789 ns. A second of 60 is read only at 23:59 UTC,
// where "23:59:60Z" lands 1 ns before the next day. A missing time, seconds or offset, a space
// separator, an empty fraction, an offset without a colon, hour or offset 24, an invalid day or
// month, trailing text, a two-digit year and empty text are all refused.
TEST(PublicationTime, ReadsRfc3339DateTimesOnly) {
  using namespace std::chrono;
  struct Row {
    std::string text;
    // `std::nullopt` means the text must be refused.
    std::optional<sys_time<nanoseconds>> utc;
  };
  const auto day = sys_days{2024y / January / 1};
  const std::vector<Row> rows = {
      {"2024-01-01T00:00:00Z", day},
      {"2024-01-01t00:00:00z", day},
      {"2024-01-01T02:00:00+02:00", day},
      {"2023-12-31T23:00:00-01:00", day},
      {"2024-01-01T00:00:00.25Z", day + 250ms},
      {"2024-01-01T00:00:00.1234567891Z", day + 123456789ns},
      {"2023-12-31T23:59:60Z", day - 1ns},
      {"2024-01-01", std::nullopt},
      {"2024-01-01T00:00Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00.Z", std::nullopt},
      {"2024-01-01T00:00:00+0200", std::nullopt},
      {"2024-01-01T00:00:00+24:00", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:30:60Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00Zjunk", std::nullopt},
      {"24-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
      // The instant is held in nanoseconds: the span that fits is read, a time beyond it is an
      // error, not an overflow.
      {"2262-01-01T00:00:00Z", sys_days{2262y / January / 1}},
      {"1678-01-01T00:00:00Z", sys_days{1678y / January / 1}},
      {"4047-12-31T23:59:59Z", std::nullopt},
      {"0001-01-01T00:00:00+23:59", std::nullopt},
      {"9999-12-31T23:59:60-23:59", std::nullopt},
  };
  for (const auto& row : rows) {
    // The year-one and year-9999 rows, with their large offsets, also land outside the nanosecond
    // span and must be refused.
    const auto parsed = parse_rfc3339(row.text);
    if (row.utc) {
      ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
      EXPECT_EQ(parsed->utc, *row.utc) << row.text;
    } else {
      EXPECT_FALSE(parsed.has_value()) << row.text;
    }
  }
}

}  // namespace
}  // namespace velmora::updater
