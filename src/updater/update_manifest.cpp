/*
 * Reads the JSON text an update endpoint answers with into an UpdateManifest in three steps:
 * read_json builds a tree, read_object or read_array fill a RawManifest field by field through
 * read_field, and read_update_manifest then joins the fields, parsing pub_date and choosing
 * between per-platform entries and one flat entry. Every reader returns std::expected with a
 * message text, and the first error stops reading and is passed up unchanged. The object reader
 * finds a field by its index in kFieldNames and the array reader by its position, and both cast
 * that index to Field, so the two lists must keep the same order.
 */
#include "updater/update_manifest.h"

#include <array>
#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace velmora::updater {
namespace {

using JsonNode = JsonValue;

// A text quoted as JSON; never throws, whatever bytes it holds.
std::string json_quoted(const std::string& text) {
  // The dump arguments mean no indentation, non-ASCII characters kept as they are, and invalid
  // UTF-8 replaced with U+FFFD instead of raising nlohmann's type error.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Names a JSON value for error messages; signed and unsigned integers both read as "integer", so
// the text `string "abc"` or "integer `5`" gives no hint of the stored kind.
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
      return "string " + json_quoted(node.string);
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  // Reached only with a kind outside the enumerators listed above.
  return "value";
}

// For example, a boolean true where a string belongs gives "invalid type: boolean `true`, expected
// a string".
std::string invalid_type(const JsonNode& node, std::string_view expected) {
  return "invalid type: " + describe(node) + ", expected " + std::string(expected);
}

using Error = std::unexpected<std::string>;

std::expected<std::string, std::string> read_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String) return Error(invalid_type(node, "a string"));
  return node.string;
}

// A JSON null reads as absent; any other non-string fails with read_string's message.
std::expected<std::optional<std::string>, std::string> read_optional_string(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::nullopt;
  return read_string(node);
}

std::expected<SemVer, std::string> read_version(const JsonNode& node) {
  auto text = read_string(node);
  if (!text) return Error(text.error());
  // A longer version is no release's: it would only be held, compared and shown.
  if (text->size() > kMaxVersionBytes) {
    return Error("invalid version: longer than " + std::to_string(kMaxVersionBytes) + " bytes");
  }
  // Tags are often written "v1.2.0": all leading lower-case "v" characters go.
  std::string_view version = *text;
  while (version.starts_with('v')) version.remove_prefix(1);
  // "vv1.2.0" reaches the parser as "1.2.0", while "V1.2.0" keeps its upper-case V.
  auto parsed = SemVer::parse(version);
  if (!parsed)
    return Error("invalid version " + json_quoted(*text) + ": " + parsed.error().message);
  return *parsed;
}

std::expected<Url, std::string> read_url(const JsonNode& node) {
  auto text = read_string(node);
  if (!text) return Error(text.error());
  auto url = Url::parse(*text);
  // The same message serves a platform entry's `url`, and it drops the parser's reason.
  if (!url) return Error("invalid value for `url`: not a valid URL");
  return *url;
}

std::expected<std::optional<Url>, std::string> read_optional_url(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::nullopt;
  return read_url(node);
}

// Keys other than `url` and `signature` are skipped; both are required and neither may be null,
// since read_url and read_string accept only strings.
std::expected<UpdatePlatformEntry, std::string> read_platform_entry(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Object) {
    return Error(invalid_type(node, "an object with `url` and `signature`"));
  }
  std::optional<Url> url;
  std::optional<std::string> signature;
  for (const auto& [key, value] : node.members) {
    if (key == "url") {
      // A second `url` key in the same object fails instead of replacing the first.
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
  // Checked after the loop, so a missing field is reported only when every present one has read
  // without error.
  if (!url) return Error("missing field `url`");
  if (!signature) return Error("missing field `signature`");
  return UpdatePlatformEntry{std::move(*url), std::move(*signature)};
}

// A null or absent platforms field leaves the flat `url` and `signature` pair to be used; an empty
// object yields an empty map.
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

// The enumerators follow the order of kFieldNames and of the six array elements.
enum class Field { Version, Notes, PubDate, Platforms, Url, Signature };
constexpr std::array<std::string_view, 6> kFieldNames = {"version",   "notes", "pub_date",
                                                         "platforms", "url",   "signature"};

std::expected<void, std::string> read_field(Field field, const JsonNode& value, RawManifest& raw) {
  // Moves a successful reader's value into its RawManifest field, so an optional field given as
  // null is stored as nullopt, the same as an absent one.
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
    // "name" counts as "version", so an object holding both keys fails with "duplicate field
    // `version`".
    const std::string_view name = key == "name" ? "version" : std::string_view(key);
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (kFieldNames[i] == name) index = i;
    }
    if (!index) continue;  // keys the manifest does not name are ignored
    // The message uses the field's canonical name, not the key as written.
    if (seen[*index]) return Error("duplicate field `" + std::string(name) + "`");
    seen[*index] = true;
    if (auto read = read_field(static_cast<Field>(*index), value, raw); !read) {
      return Error(read.error());
    }
  }
  // The only field that an object cannot leave out at this step.
  if (!raw.version) return Error("missing field `version`");
  return raw;
}

std::expected<RawManifest, std::string> read_array(const JsonNode& node) {
  // For example, five elements give "invalid length 5, expected an array of 6 elements".
  if (node.items.size() != kFieldNames.size()) {
    return Error("invalid length " + std::to_string(node.items.size()) +
                 ", expected an array of 6 elements");
  }
  RawManifest raw;
  // Element i is read as field i; a null version element fails in read_version, so no
  // missing-version check follows.
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (auto read = read_field(static_cast<Field>(i), node.items[i], raw); !read) {
      return Error(read.error());
    }
  }
  return raw;
}

}  // namespace

const UpdatePlatformEntry* UpdateManifest::entry_for(std::string_view platform_key) const {
  // A flat entry is returned for any key, an unknown one included.
  if (const auto* flat = std::get_if<UpdatePlatformEntry>(&entries)) return flat;
  const auto& platforms = std::get<UpdatePlatforms>(entries);
  // The map's std::less<> comparator lets the string_view be looked up without building a
  // std::string. The returned pointer points into this manifest.
  const auto found = platforms.find(platform_key);
  return found == platforms.end() ? nullptr : &found->second;
}

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view json) {
  auto tree = read_json(json);
  if (!tree) return Error(std::move(tree.error().message));

  // 1. Keys and types.
  std::expected<RawManifest, std::string> raw;
  if (tree->kind == JsonNode::Kind::Object) {
    raw = read_object(*tree);
  } else if (tree->kind == JsonNode::Kind::Array) {
    raw = read_array(*tree);
  } else {
    // A top-level 3, for example, gives "invalid type: integer `3`, expected an update manifest
    // object".
    raw = Error(invalid_type(*tree, "an update manifest object"));
  }
  if (!raw) return Error(raw.error());

  UpdateManifest manifest;
  manifest.version = std::move(*raw->version);
  manifest.notes = std::move(raw->notes);

  // 2. The publication time.
  if (raw->pub_date) {
    // Parsed only when present and not null, so an absent pub_date leaves the manifest without a
    // time.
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

}  // namespace velmora::updater
