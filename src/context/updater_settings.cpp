#include "context/updater_settings.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace velmora {
namespace {

// A JSON document that keeps every member of an object in order, duplicates included, so that
// a key given twice is seen (a plain JSON object would keep only one of them).
struct JsonNode {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value or a number's source text
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;
};

std::string_view kind_name(JsonNode::Kind kind) {
  switch (kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return "a boolean";
    case JsonNode::Kind::Number:
      return "a number";
    case JsonNode::Kind::String:
      return "a string";
    case JsonNode::Kind::Array:
      return "an array";
    case JsonNode::Kind::Object:
      return "an object";
  }
  return "a value";
}

// Builds a JsonNode tree from nlohmann's SAX events. Nesting is limited, which keeps the
// recursive walk and destruction of the tree shallow whatever the input.
class TreeBuilder {
 public:
  using json = nlohmann::json;
  static constexpr std::size_t kMaxDepth = 64;

  bool null() { return add(JsonNode{}); }
  bool boolean(bool value) {
    return add(JsonNode{
        .kind = JsonNode::Kind::Boolean, .boolean = value, .text = {}, .items = {}, .members = {}});
  }
  bool number_integer(json::number_integer_t value) { return number(std::to_string(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return number(std::to_string(value)); }
  bool number_float(json::number_float_t, const json::string_t& source) { return number(source); }
  bool string(json::string_t& value) {
    return add(JsonNode{.kind = JsonNode::Kind::String,
                        .boolean = false,
                        .text = std::move(value),
                        .items = {},
                        .members = {}});
  }
  bool binary(json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  bool key(json::string_t& name) {
    keys_.back() = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] JsonNode take_root() { return std::move(root_); }

 private:
  bool number(std::string text) {
    return add(JsonNode{.kind = JsonNode::Kind::Number,
                        .boolean = false,
                        .text = std::move(text),
                        .items = {},
                        .members = {}});
  }
  bool open(JsonNode::Kind kind) {
    if (open_.size() >= kMaxDepth) return fail("the settings are nested too deeply");
    JsonNode node;
    node.kind = kind;
    open_.push_back(std::move(node));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    JsonNode node = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return add(std::move(node));
  }
  bool add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
    } else if (open_.back().kind == JsonNode::Kind::Array) {
      open_.back().items.push_back(std::move(node));
    } else {
      open_.back().members.emplace_back(std::move(keys_.back()), std::move(node));
    }
    return true;
  }
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  JsonNode root_;
  std::vector<JsonNode> open_;
  std::vector<std::string> keys_;
  std::string error_;
};

using Error = std::unexpected<std::string>;

Error wrong_type(std::string_view field, const JsonNode& node, std::string_view expected) {
  return Error("invalid type for `" + std::string(field) +
               "`: " + std::string(kind_name(node.kind)) + ", expected " + std::string(expected));
}

// A field of a settings object: its name and the second form it is accepted under.
struct Field {
  std::string_view name;
  std::string_view alias;
};

// The index of the field that key names, or nothing for a key the reader ignores.
template <std::size_t N>
std::optional<std::size_t> field_index(const std::array<Field, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) return i;
  }
  return std::nullopt;
}

std::expected<bool, std::string> read_bool(std::string_view field, const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Boolean) return wrong_type(field, node, "a boolean");
  return node.boolean;
}

std::expected<std::vector<std::string>, std::string> read_strings(std::string_view field,
                                                                  const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Array) return wrong_type(field, node, "an array of strings");
  std::vector<std::string> out;
  for (const auto& item : node.items) {
    if (item.kind != JsonNode::Kind::String) return wrong_type(field, item, "a string");
    out.push_back(item.text);
  }
  return out;
}

std::expected<std::vector<Url>, std::string> read_endpoints(const JsonNode& node) {
  auto texts = read_strings("endpoints", node);
  if (!texts) return Error(std::move(texts.error()));
  std::vector<Url> out;
  for (const auto& text : *texts) {
    auto url = Url::parse(text);
    if (!url) return Error("invalid value for `endpoints`: `" + text + "` is not a URL");
    out.push_back(std::move(*url));
  }
  return out;
}

std::expected<InstallMode, std::string> read_install_mode(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String) return wrong_type("installMode", node, "a string");
  if (node.text == "basicUi") return InstallMode::BasicUi;
  if (node.text == "quiet") return InstallMode::Quiet;
  if (node.text == "passive") return InstallMode::Passive;
  return Error("unknown variant `" + node.text +
               "`, expected one of `basicUi`, `quiet`, `passive`");
}

Error duplicate(std::string_view name) {
  return Error("duplicate field `" + std::string(name) + "`");
}

std::expected<WindowsInstallerSettings, std::string> read_windows(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Object) return wrong_type("windows", node, "an object");
  static constexpr std::array<Field, 2> kFields{Field{"installMode", "install-mode"},
                                                Field{"installerArgs", "installer-args"}};
  std::array<bool, kFields.size()> seen{};
  WindowsInstallerSettings out;
  for (const auto& [key, value] : node.members) {
    const auto index = field_index(kFields, key);
    if (!index) continue;
    if (std::exchange(seen[*index], true)) return duplicate(kFields[*index].name);
    if (*index == 0) {
      auto mode = read_install_mode(value);
      if (!mode) return Error(std::move(mode.error()));
      out.install_mode = *mode;
    } else {
      auto args = read_strings("installerArgs", value);
      if (!args) return Error(std::move(args.error()));
      out.installer_args = std::move(*args);
    }
  }
  return out;
}

enum FieldId : std::size_t {
  kEndpoints,
  kPubkey,
  kWindows,
  kInsecureTransport,
  kInvalidCerts,
  kInvalidHostnames,
  kRequireSignedVersion,
  kAllowDowngrades,
};

constexpr std::array<Field, 8> kSettingsFields{
    Field{"endpoints", ""},
    Field{"pubkey", ""},
    Field{"windows", ""},
    Field{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
    Field{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
    Field{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
    Field{"requireSignedVersion", "require-signed-version"},
    Field{"allowDowngrades", "allow-downgrades"},
};

// Reads one known field's value into settings.
std::expected<void, std::string> read_field(FieldId id, const JsonNode& value,
                                            UpdaterSettings& settings) {
  const std::string_view name = kSettingsFields[id].name;
  bool* flag = nullptr;
  switch (id) {
    case kEndpoints: {
      auto endpoints = read_endpoints(value);
      if (!endpoints) return Error(std::move(endpoints.error()));
      settings.endpoints = std::move(*endpoints);
      return {};
    }
    case kPubkey:
      if (value.kind != JsonNode::Kind::String) return wrong_type(name, value, "a string");
      settings.pubkey = value.text;
      return {};
    case kWindows: {
      if (value.kind == JsonNode::Kind::Null) return {};  // the same as absent
      auto windows = read_windows(value);
      if (!windows) return Error(std::move(windows.error()));
      settings.windows = std::move(*windows);
      return {};
    }
    case kInsecureTransport:
      flag = &settings.dangerous_insecure_transport_protocol;
      break;
    case kInvalidCerts:
      flag = &settings.dangerous_accept_invalid_certs;
      break;
    case kInvalidHostnames:
      flag = &settings.dangerous_accept_invalid_hostnames;
      break;
    case kRequireSignedVersion:
      flag = &settings.require_signed_version;
      break;
    case kAllowDowngrades:
      flag = &settings.allow_downgrades;
      break;
  }
  auto on = read_bool(name, value);
  if (!on) return Error(std::move(on.error()));
  *flag = *on;
  return {};
}

}  // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(std::string_view json) {
  TreeBuilder builder;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(json, &builder);
  } catch (const std::exception& error) {  // nlohmann reports some input faults by throwing
    return Error(error.what());
  }
  if (!parsed) return Error(builder.error().empty() ? "invalid JSON" : builder.error());
  const JsonNode root = builder.take_root();
  if (root.kind != JsonNode::Kind::Object) {
    return Error("invalid type: " + std::string(kind_name(root.kind)) +
                 ", expected the updater settings object");
  }

  // Fields are read in document order, so the first fault in the text is the one reported.
  UpdaterSettings settings;
  std::array<bool, kSettingsFields.size()> seen{};
  for (const auto& [key, value] : root.members) {
    const auto index = field_index(kSettingsFields, key);
    if (!index) continue;
    if (std::exchange(seen[*index], true)) return duplicate(kSettingsFields[*index].name);
    auto read = read_field(static_cast<FieldId>(*index), value, settings);
    if (!read) return Error(std::move(read.error()));
  }
  if (!seen[kPubkey]) return Error("missing field `pubkey`");
  return settings;
}

std::expected<void, std::string> check_updater_endpoints(const UpdaterSettings& settings) {
  if (settings.dangerous_insecure_transport_protocol) return {};
  for (const auto& endpoint : settings.endpoints) {
    if (endpoint.scheme() != "https") return Error(std::string(kInsecureEndpointError));
  }
  return {};
}

}  // namespace velmora
