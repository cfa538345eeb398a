/*
 * Builds a JsonValue tree from text by feeding the library's SAX parser into TreeBuilder, which
 * gets one callback per token in document order. Scalars go into the innermost open container.
 * Each container start pushes a pointer to the new container onto a stack, and each end pops it.
 * key() holds the pending member name until the next value takes it. The first failure message is
 * kept, and result() reports it ahead of the parser's own verdict.
 */
#include "support/json_reader.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// A default JsonValue with only its kind set; the null callback needs no helper because
// JsonValue{} already has Kind::Null.
JsonValue value_of(JsonValue::Kind kind) {
  JsonValue value;
  value.kind = kind;
  return value;
}

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(JsonValue{}); }
  bool boolean(bool value) override {
    JsonValue node = value_of(JsonValue::Kind::Boolean);
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    JsonValue node = value_of(JsonValue::Kind::Integer);
    node.integer = value;
    return add(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonValue node = value_of(JsonValue::Kind::Unsigned);
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonValue node = value_of(JsonValue::Kind::Float);
    node.floating = value;
    return add(std::move(node));
  }
  bool string(string_t& value) override {
    JsonValue node = value_of(JsonValue::Kind::String);
    node.string = std::move(value);
    return add(std::move(node));
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
  // place() moves key_ out when the member's value arrives, so each key is used once and a
  // repeated key becomes a separate member.
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  // Rvalue-only because it moves root_ and error_ out. A recorded message wins over the parser's
  // false, so a too-deep document reports the nesting message and not "invalid JSON".
  [[nodiscard]] std::expected<JsonValue, JsonError> result(bool parsed) && {
    if (!error_.empty()) return std::unexpected(JsonError{std::move(error_)});
    if (!parsed) return std::unexpected(JsonError{"invalid JSON"});
    return std::move(root_);
  }

 private:
  bool fail(std::string message) {
    // Only the first message is kept, so a later call cannot overwrite the cause reported first;
    // returning false makes the parser stop.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Adds a value to the innermost open container. Pointers to open containers stay valid:
  // only the innermost one grows.
  JsonValue* place(JsonValue node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    JsonValue* parent = open_.back();
    if (parent->kind == JsonValue::Kind::Array) {
      parent->items.push_back(std::move(node));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(node));
    return &parent->members.back().second;
  }
  bool add(JsonValue node) {
    place(std::move(node));
    return true;
  }
  bool open(JsonValue::Kind kind) {
    // open_.size() counts the containers already open, arrays and objects alike: with 64 open, the
    // 65th start is refused.
    if (open_.size() >= kJsonMaxDepth) return fail("the JSON value is nested too deeply");
    // place() returns the new container's address inside its parent or root_. That address stays
    // usable because only the innermost container is appended to.
    open_.push_back(place(value_of(kind)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  JsonValue root_;
  std::vector<JsonValue*> open_;
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<JsonValue, JsonError> read_json(std::string_view text) {
  // The parser takes a zero byte for the end of the input and would accept whatever follows
  // it; no JSON text holds one (control characters in strings must be escaped).
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(JsonError{"a zero byte is not JSON"});
  }
  TreeBuilder builder;
  bool parsed = false;
  try {
    // With strict set, the parser refuses anything but white space after the value.
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& error) {  // the library reports a few faults by throwing
    return std::unexpected(JsonError{error.what()});
  }
  // builder is moved because result() can only be called on an rvalue.
  return std::move(builder).result(parsed);
}

}  // namespace velmora
