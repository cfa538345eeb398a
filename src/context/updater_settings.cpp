/*
 * Parses the updater's JSON settings text into UpdaterSettings and checks its endpoints.
 * read_updater_settings parses the text with read_json, then walks the root object's members in
 * document order. It maps each key through kSettingsFields to a FieldId and hands it to
 * read_field, which uses the small readers for booleans, string arrays, URLs, the install mode and
 * the windows object. A seen array per object rejects a field given twice, under either key form,
 * and unknown keys are skipped. Every error is a message string, and the first one ends the read.
 */
#include "context/updater_settings.h"

#include <array>
#include <utility>

#include "support/json_reader.h"

namespace velmora {
namespace {

// All three number kinds read "a number" in messages.
std::string_view kind_name(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Boolean:
      return "a boolean";
    case JsonValue::Kind::Integer:
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Float:
      return "a number";
    case JsonValue::Kind::String:
      return "a string";
    case JsonValue::Kind::Array:
      return "an array";
    case JsonValue::Kind::Object:
      return "an object";
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return "a value";
}

using Error = std::unexpected<std::string>;

// Builds messages such as "invalid type for `pubkey`: a number, expected a string".
Error wrong_type(std::string_view field, const JsonValue& node, std::string_view expected) {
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
    // An empty alias never matches, so a field without a second form is found only by its name,
    // even when the key is empty.
    if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) return i;
  }
  return std::nullopt;
}

std::expected<bool, std::string> read_bool(std::string_view field, const JsonValue& node) {
  if (node.kind != JsonValue::Kind::Boolean) return wrong_type(field, node, "a boolean");
  return node.boolean;
}

std::expected<std::vector<std::string>, std::string> read_strings(std::string_view field,
                                                                  const JsonValue& node) {
  if (node.kind != JsonValue::Kind::Array) return wrong_type(field, node, "an array of strings");
  std::vector<std::string> out;
  for (const auto& item : node.items) {
    // The message keeps the array's field name, so an element 3 in endpoints reports "invalid type
    // for `endpoints`: a number, expected a string".
    if (item.kind != JsonValue::Kind::String) return wrong_type(field, item, "a string");
    out.push_back(item.string);
  }
  return out;
}

std::expected<std::vector<Url>, std::string> read_endpoints(const JsonValue& node) {
  auto texts = read_strings("endpoints", node);
  if (!texts) return Error(std::move(texts.error()));
  std::vector<Url> out;
  for (const auto& text : *texts) {
    auto url = Url::parse(text);
    // One unparseable text fails the whole list, and the URLs read before it are dropped.
    if (!url) return Error("invalid value for `endpoints`: `" + text + "` is not a URL");
    out.push_back(std::move(*url));
  }
  return out;
}

std::expected<InstallMode, std::string> read_install_mode(const JsonValue& node) {
  if (node.kind != JsonValue::Kind::String) return wrong_type("installMode", node, "a string");
  // Matching is exact and case-sensitive, so "Passive" is an unknown variant.
  if (node.string == "basicUi") return InstallMode::BasicUi;
  if (node.string == "quiet") return InstallMode::Quiet;
  if (node.string == "passive") return InstallMode::Passive;
  return Error("unknown variant `" + node.string +
               "`, expected one of `basicUi`, `quiet`, `passive`");
}

Error duplicate(std::string_view name) {
  return Error("duplicate field `" + std::string(name) + "`");
}

std::expected<WindowsInstallerSettings, std::string> read_windows(const JsonValue& node) {
  if (node.kind != JsonValue::Kind::Object) return wrong_type("windows", node, "an object");
  static constexpr std::array<Field, 2> kFields{Field{"installMode", "install-mode"},
                                                Field{"installerArgs", "installer-args"}};
  // One flag per field index, so "installMode" followed by "install-mode" counts as a duplicate,
  // and the error names the first form.
  std::array<bool, kFields.size()> seen{};
  WindowsInstallerSettings out;
  for (const auto& [key, value] : node.members) {
    const auto index = field_index(kFields, key);
    if (!index) continue;
    // std::exchange sets the flag and returns its old value; true means this field was already
    // read.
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

// The enumerators are indices into kSettingsFields, so both must keep the same order.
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
std::expected<void, std::string> read_field(FieldId id, const JsonValue& value,
                                            UpdaterSettings& settings) {
  const std::string_view name = kSettingsFields[id].name;
  // The five boolean fields share one read after the switch, and each case only chooses the member
  // that flag points at.
  bool* flag = nullptr;
  switch (id) {
    case kEndpoints: {
      auto endpoints = read_endpoints(value);
      if (!endpoints) return Error(std::move(endpoints.error()));
      settings.endpoints = std::move(*endpoints);
      return {};
    }
    case kPubkey:
      if (value.kind != JsonValue::Kind::String) return wrong_type(name, value, "a string");
      settings.pubkey = value.string;
      return {};
    case kWindows: {
      if (value.kind == JsonValue::Kind::Null) return {};  // the same as absent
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
  // Every case above that does not return sets flag, so flag is non-null here for each FieldId.
  auto on = read_bool(name, value);
  if (!on) return Error(std::move(on.error()));
  *flag = *on;
  return {};
}

}  // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(std::string_view json) {
  auto parsed = read_json(json);
  if (!parsed) return Error(std::move(parsed.error().message));
  const JsonValue& root = *parsed;
  if (root.kind != JsonValue::Kind::Object) {
    return Error("invalid type: " + std::string(kind_name(root.kind)) +
                 ", expected the updater settings object");
  }

  // Fields are read in document order, so the first fault in the text is the one reported.
  UpdaterSettings settings;
  // Indexed by FieldId; seen[kPubkey] is checked again after the loop to require that key.
  std::array<bool, kSettingsFields.size()> seen{};
  for (const auto& [key, value] : root.members) {
    const auto index = field_index(kSettingsFields, key);
    if (!index) continue;
    if (std::exchange(seen[*index], true)) return duplicate(kSettingsFields[*index].name);
    // The cast holds because index is a position in kSettingsFields, whose order matches FieldId.
    auto read = read_field(static_cast<FieldId>(*index), value, settings);
    if (!read) return Error(std::move(read.error()));
  }
  // Only pubkey is required: missing endpoints leave an empty list, and a missing or null windows
  // leaves the optional empty.
  if (!seen[kPubkey]) return Error("missing field `pubkey`");
  return settings;
}

std::expected<void, std::string> check_updater_endpoints(const UpdaterSettings& settings) {
  // When insecure transport is allowed, no endpoint is examined at all.
  if (settings.dangerous_insecure_transport_protocol) return {};
  for (const auto& endpoint : settings.endpoints) {
    // The scheme is compared as exact text, so the first endpoint using http or any other scheme
    // fails with the shared message.
    if (endpoint.scheme() != "https") return Error(std::string(kInsecureEndpointError));
  }
  return {};
}

}  // namespace velmora
