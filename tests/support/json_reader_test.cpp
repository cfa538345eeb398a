// The JSON reader shared by the updater settings and the update manifest.
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(JsonReader, KeepsEveryMemberInDocumentOrderDuplicatesIncluded) {
  const auto value = read_json(R"({"b": 1, "a": [true, null, -2, 2.5, "x"], "b": {"c": "d"}})");
  ASSERT_TRUE(value) << value.error().message;
  ASSERT_EQ(value->kind, JsonValue::Kind::Object);
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first, "b");
  EXPECT_EQ(value->members[0].second.kind, JsonValue::Kind::Unsigned);
  EXPECT_EQ(value->members[0].second.unsigned_integer, 1u);
  EXPECT_EQ(value->members[2].first, "b");
  EXPECT_EQ(value->members[2].second.members.at(0).second.string, "d");
  const auto& items = value->members[1].second.items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].boolean);
  EXPECT_EQ(items[1].kind, JsonValue::Kind::Null);
  EXPECT_EQ(items[2].kind, JsonValue::Kind::Integer);
  EXPECT_EQ(items[2].integer, -2);
  EXPECT_EQ(items[3].kind, JsonValue::Kind::Float);
  EXPECT_EQ(items[3].floating, 2.5);
  EXPECT_EQ(items[4].string, "x");
}

TEST(JsonReader, NestsUpToTheLimitAndNoFurther) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(read_json(nested(kJsonMaxDepth)));
  const auto deeper = read_json(nested(kJsonMaxDepth + 1));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message, "the JSON value is nested too deeply");
  // Far deeper text is refused as quickly, without a deep tree.
  EXPECT_FALSE(read_json(std::string(1'000'000, '[')));
  EXPECT_FALSE(read_json(std::string(500'000, '{') + "\"a\":"));
}

TEST(JsonReader, RefusesWhatIsNotOneJsonText) {
  const char* const refused[] = {
      "",
      "{",
      "{} {}",
      "{} x",
      "[1,]",
      "{\"a\" 1}",
      "\"\xff\"",     // not UTF-8
      "\"\\ud800\"",  // a lone surrogate
      "'a'",
      "01",
      "NaN",
      "[1e99999]",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const auto value = read_json(text);
    ASSERT_FALSE(value);
    EXPECT_FALSE(value.error().message.empty());
  }
  const std::string with_zero("{\"a\":1}\0", 8);
  EXPECT_FALSE(read_json(with_zero));
  EXPECT_TRUE(read_json(" \t\r\n{}\n"));
}

}  // namespace
}  // namespace velmora
