#include "updater/update_manifest.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace velmora {
namespace {

// A JSON value that keeps every member of an object in document order, duplicates included,
// which a map-based DOM would silently merge.
struct JsonNode {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;
};

JsonNode node_of(JsonNode::Kind kind) {
  JsonNode node;
  node.kind = kind;
  return node;
}

// Deep nesting would make the tree's destruction recurse without bound.
constexpr std::size_t kMaxDepth = 128;

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node = node_of(JsonNode::Kind::Boolean);
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    JsonNode node = node_of(JsonNode::Kind::Integer);
    node.integer = value;
    return add(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node = node_of(JsonNode::Kind::Unsigned);
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonNode node = node_of(JsonNode::Kind::Float);
    node.floating = value;
    return add(std::move(node));
  }
  bool string(string_t& value) override {
    JsonNode node = node_of(JsonNode::Kind::String);
    node.string = std::move(value);
    return add(std::move(node));
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  [[nodiscard]] std::expected<JsonNode, std::string> result() && {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return std::move(root_);
  }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Adds a value to the innermost open container. Pointers to open containers stay valid:
  // only the innermost one grows.
  JsonNode* place(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    JsonNode* parent = open_.back();
    if (parent->kind == JsonNode::Kind::Array) {
      parent->items.push_back(std::move(node));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(node));
    return &parent->members.back().second;
  }
  bool add(JsonNode node) {
    place(std::move(node));
    return true;
  }
  bool open(JsonNode::Kind kind) {
    if (open_.size() >= kMaxDepth) return fail("the JSON value is nested too deeply");
    open_.push_back(place(node_of(kind)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  JsonNode root_;
  std::vector<JsonNode*> open_;
  std::string key_;
  std::string error_;
};

std::string describe(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::Integer:
      return "integer `" + std::to_string(node.integer) + "`";
    case JsonNode::Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case JsonNode::Kind::Float:
      return "floating point `" + nlohmann::json(node.floating).dump() + "`";
    case JsonNode::Kind::String:
      return "string " + nlohmann::json(node.string).dump();
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  return "value";
}

std::string invalid_type(const JsonNode& node, std::string_view expected) {
  return "invalid type: " + describe(node) + ", expected " + std::string(expected);
}

using Error = std::unexpected<std::string>;

std::expected<std::string, std::string> read_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String) return Error(invalid_type(node, "a string"));
  return node.string;
}

std::expected<std::optional<std::string>, std::string> read_optional_string(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::nullopt;
  return read_string(node);
}

std::expected<SemVer, std::string> read_version(const JsonNode& node) {
  auto text = read_string(node);
  if (!text) return Error(text.error());
  // Tags are often written "v1.2.0": all leading lower-case "v" characters go.
  std::string_view version = *text;
  while (version.starts_with('v')) version.remove_prefix(1);
  auto parsed = SemVer::parse(version);
  if (!parsed)
    return Error("invalid version " + nlohmann::json(*text).dump() + ": " + parsed.error().message);
  return *parsed;
}

std::expected<Url, std::string> read_url(const JsonNode& node) {
  auto text = read_string(node);
  if (!text) return Error(text.error());
  auto url = Url::parse(*text);
  if (!url) return Error("invalid value for `url`: not a valid URL");
  return *url;
}

std::expected<std::optional<Url>, std::string> read_optional_url(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::nullopt;
  return read_url(node);
}

std::expected<UpdatePlatformEntry, std::string> read_platform_entry(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Object) {
    return Error(invalid_type(node, "an object with `url` and `signature`"));
  }
  std::optional<Url> url;
  std::optional<std::string> signature;
  for (const auto& [key, value] : node.members) {
    if (key == "url") {
      if (url) return Error("duplicate field `url`");
      auto read = read_url(value);
      if (!read) return Error(read.error());
      url = std::move(*read);
    } else if (key == "signature") {
      if (signature) return Error("duplicate field `signature`");
      auto read = read_string(value);
      if (!read) return Error(read.error());
      signature = std::move(*read);
    }
  }
  if (!url) return Error("missing field `url`");
  if (!signature) return Error("missing field `signature`");
  return UpdatePlatformEntry{std::move(*url), std::move(*signature)};
}

std::expected<std::optional<UpdatePlatforms>, std::string> read_platforms(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::nullopt;
  if (node.kind != JsonNode::Kind::Object) return Error(invalid_type(node, "a map"));
  UpdatePlatforms platforms;
  for (const auto& [key, value] : node.members) {
    auto entry = read_platform_entry(value);
    if (!entry) return Error(entry.error());
    platforms.insert_or_assign(key, std::move(*entry));  // a repeated key: the last one holds
  }
  return platforms;
}

// The manifest's fields as read, before the rules that join them.
struct RawManifest {
  std::optional<SemVer> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<UpdatePlatforms> platforms;
  std::optional<Url> url;
  std::optional<std::string> signature;
};

enum class Field { Version, Notes, PubDate, Platforms, Url, Signature };
constexpr std::array<std::string_view, 6> kFieldNames = {"version",   "notes", "pub_date",
                                                         "platforms", "url",   "signature"};

std::expected<void, std::string> read_field(Field field, const JsonNode& value, RawManifest& raw) {
  const auto store = [](auto read, auto& target) -> std::expected<void, std::string> {
    if (!read) return Error(read.error());
    target = std::move(*read);
    return {};
  };
  switch (field) {
    case Field::Version:
      return store(read_version(value), raw.version);
    case Field::Notes:
      return store(read_optional_string(value), raw.notes);
    case Field::PubDate:
      return store(read_optional_string(value), raw.pub_date);
    case Field::Platforms:
      return store(read_platforms(value), raw.platforms);
    case Field::Url:
      return store(read_optional_url(value), raw.url);
    case Field::Signature:
      return store(read_optional_string(value), raw.signature);
  }
  return {};
}

std::expected<RawManifest, std::string> read_object(const JsonNode& node) {
  RawManifest raw;
  std::array<bool, 6> seen{};
  for (const auto& [key, value] : node.members) {
    const std::string_view name = key == "name" ? "version" : std::string_view(key);
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (kFieldNames[i] == name) index = i;
    }
    if (!index) continue;  // keys the manifest does not name are ignored
    if (seen[*index]) return Error("duplicate field `" + std::string(name) + "`");
    seen[*index] = true;
    if (auto read = read_field(static_cast<Field>(*index), value, raw); !read) {
      return Error(read.error());
    }
  }
  if (!raw.version) return Error("missing field `version`");
  return raw;
}

std::expected<RawManifest, std::string> read_array(const JsonNode& node) {
  if (node.items.size() != kFieldNames.size()) {
    return Error("invalid length " + std::to_string(node.items.size()) +
                 ", expected an array of 6 elements");
  }
  RawManifest raw;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (auto read = read_field(static_cast<Field>(i), node.items[i], raw); !read) {
      return Error(read.error());
    }
  }
  return raw;
}

}  // namespace

const UpdatePlatformEntry* UpdateManifest::entry_for(std::string_view platform_key) const {
  if (const auto* flat = std::get_if<UpdatePlatformEntry>(&entries)) return flat;
  const auto& platforms = std::get<UpdatePlatforms>(entries);
  const auto found = platforms.find(platform_key);
  return found == platforms.end() ? nullptr : &found->second;
}

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view json) {
  TreeBuilder builder;
  nlohmann::json::sax_parse(json.begin(), json.end(), &builder,
                            nlohmann::json::input_format_t::json, /*strict=*/true);
  auto tree = std::move(builder).result();
  if (!tree) return Error(tree.error());

  // 1. Keys and types.
  std::expected<RawManifest, std::string> raw;
  if (tree->kind == JsonNode::Kind::Object) {
    raw = read_object(*tree);
  } else if (tree->kind == JsonNode::Kind::Array) {
    raw = read_array(*tree);
  } else {
    raw = Error(invalid_type(*tree, "an update manifest object"));
  }
  if (!raw) return Error(raw.error());

  UpdateManifest manifest;
  manifest.version = std::move(*raw->version);
  manifest.notes = std::move(raw->notes);

  // 2. The publication time.
  if (raw->pub_date) {
    auto time = parse_rfc3339(*raw->pub_date);
    if (!time) return Error("invalid value for `pub_date`: " + time.error());
    manifest.pub_date = *time;
  }

  // 3. Per-platform entries, or one flat pair for every platform.
  if (raw->platforms) {
    manifest.entries = std::move(*raw->platforms);
  } else if (!raw->url) {
    return Error("the `url` field was not set on the updater response");
  } else if (!raw->signature) {
    return Error("the `signature` field was not set on the updater response");
  } else {
    manifest.entries = UpdatePlatformEntry{std::move(*raw->url), std::move(*raw->signature)};
  }
  return manifest;
}

}  // namespace velmora
