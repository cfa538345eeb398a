/*
 * Turns the window-state file's JSON text into a map of label records and back, and finds, reads
 * and replaces the file on disk. Parsing streams the text through a SAX handler that keeps a small
 * state machine (top-level object, label key, record as object or array, field value), stops at
 * the first fault and keeps only the first message; the map is handed out only once the top-level
 * object has closed cleanly. Formatting writes each record's ten fields by hand in the file's
 * field order, quoting labels through the JSON library. Reading and replacing go through POSIX
 * helpers whose errors are translated into this module's kinds.
 */
#include "shell/window_state_file.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/posix/user_folders.h"
#include "platform/posix/whole_file.h"

namespace velmora {
namespace {

// The field names in file order; a record array's values take these positions, and the index alone
// decides a field's kind and its target in store.
constexpr std::size_t kFieldCount = 10;
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

enum class FieldKind { Unsigned32, Signed32, Boolean };

// Indices 0 and 1 (width, height) are unsigned, 2 to 5 (x, y, prev_x, prev_y) signed, 6 to 9
// booleans. For example, field 4 is prev_x, Signed32, and store writes it through targets[4 - 2].
constexpr FieldKind kind_of(std::size_t field) {
  if (field < 2) return FieldKind::Unsigned32;
  if (field < 6) return FieldKind::Signed32;
  return FieldKind::Boolean;
}

// Exact, case-sensitive match; an unknown name gives nothing, which the parser treats as a member
// to skip.
std::optional<std::size_t> field_index(std::string_view name) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == name) return i;
  }
  return std::nullopt;
}

// Reads the file strictly as it streams past: the first fault stops the parser.
class GeometrySax final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Null, fractions, exponents and strings all become an Other scalar: ignored under an unknown
  // member, refused by store for any known field.
  bool null() override { return scalar(Scalar{}); }
  bool boolean(bool value) override {
    return scalar(Scalar{.kind = Scalar::Bool, .boolean = value});
  }
  bool number_integer(number_integer_t value) override {
    return scalar(Scalar{.kind = Scalar::Integer, .integer = value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(Scalar{.kind = Scalar::Unsigned, .unsigned_integer = value});
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Scalar{}); }
  bool string(string_t&) override { return scalar(Scalar{}); }
  bool binary(binary_t&) override { return fail("binary value"); }

  // skip_depth_ counts how deep the value of an unknown member nests; while it is above zero every
  // event is accepted and only brackets change it. For example, in "extra": {"k": [1]} the "{"
  // sets it to 1, "[" to 2, "]" to 1 and "}" to 0, and the next key is read as a field again.
  bool start_object(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    switch (state_) {
      case State::Start:
        state_ = State::Labels;
        return true;
      case State::RecordValue:
        state_ = State::RecordObject;
        seen_.fill(false);
        return true;
      case State::FieldValue:
        if (field_) return fail("a record field holds an object");
        // State goes back to RecordObject now, so that once the skipped value closes, the
        // following key is read as a field of this record.
        skip_depth_ = 1;  // an unknown member: skipped whatever it holds
        state_ = State::RecordObject;
        return true;
      default:
        return fail("an object where a value was expected");
    }
  }

  bool start_array(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    switch (state_) {
      case State::RecordValue:
        state_ = State::RecordArray;
        element_ = 0;
        return true;
      case State::FieldValue:
        if (field_) return fail("a record field holds an array");
        skip_depth_ = 1;
        state_ = State::RecordObject;
        return true;
      default:
        return fail("an array where a value was expected");
    }
  }

  // At the top level a key is a label and starts a fresh record; inside a record it selects the
  // field. Only known fields are marked in seen_, so an unknown member may repeat.
  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    if (state_ == State::Labels) {
      label_ = std::move(name);
      record_ = SavedGeometry{};
      state_ = State::RecordValue;
      return true;
    }
    // Inside a record object.
    field_ = field_index(name);
    if (field_) {
      if (seen_[*field_]) return fail("field " + std::string(name) + " given twice");
      seen_[*field_] = true;
    }
    state_ = State::FieldValue;
    return true;
  }

  // With state Labels, this closes the top-level object and only strict parsing decides what may
  // follow it; otherwise a record object is closing, and an empty or partial one fails on its
  // first missing field.
  bool end_object() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    if (state_ == State::Labels) {
      state_ = State::Done;
      return true;
    }
    // The end of a record object.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!seen_[i]) return fail("field " + std::string(kFieldNames[i]) + " missing");
    }
    return finish_record();
  }

  // A record array with fewer than ten values fails here; more than ten fail already in scalar.
  bool end_array() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    if (element_ != kFieldCount) return fail("a record array without ten values");
    return finish_record();
  }

  // Returning false (through fail) stops the parser; the library's message becomes the error.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  // The first error wins. A parse that stopped without an error and without closing the top-level
  // object is still refused.
  [[nodiscard]] std::expected<GeometryMap, GeometryFileError> result() && {
    if (!error_.empty()) return std::unexpected(GeometryFileError{std::move(error_)});
    if (state_ != State::Done) return std::unexpected(GeometryFileError{"incomplete text"});
    return std::move(records_);
  }

 private:
  enum class State { Start, Labels, RecordValue, RecordObject, FieldValue, RecordArray, Done };

  struct Scalar {
    enum Kind { Other, Bool, Integer, Unsigned } kind = Other;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
  };

  // Outside a record field or record array a scalar is refused: at the start it is the top level,
  // otherwise a record given as a bare value.
  bool scalar(const Scalar& value) {
    if (skip_depth_ > 0) return true;
    switch (state_) {
      case State::FieldValue:
        state_ = State::RecordObject;
        return field_ ? store(*field_, value) : true;  // unknown members are skipped
      case State::RecordArray:
        if (element_ == kFieldCount) return fail("a record array with more than ten values");
        return store(element_++, value);
      case State::Start:
        return fail("the top level is not an object");
      default:
        return fail("a record is neither an object nor an array");
    }
  }

  // Width and height need an unsigned number up to 4294967295; a negative number arrives as
  // Integer and is refused. Signed fields take either kind and are range-checked: -5 is kept,
  // 3000000000 arrives Unsigned above the int32 limit and fails, -3000000000 fails the range
  // check.
  bool store(std::size_t field, const Scalar& value) {
    switch (kind_of(field)) {
      case FieldKind::Unsigned32: {
        if (value.kind != Scalar::Unsigned ||
            value.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) {
          return fail(std::string(kFieldNames[field]) + " is not an unsigned 32-bit integer");
        }
        const auto number = static_cast<std::uint32_t>(value.unsigned_integer);
        (field == 0 ? record_.width : record_.height) = number;
        return true;
      }
      case FieldKind::Signed32: {
        std::int64_t number = 0;
        if (value.kind == Scalar::Integer) {
          number = value.integer;
        } else if (value.kind == Scalar::Unsigned &&
                   value.unsigned_integer <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
          number = static_cast<std::int64_t>(value.unsigned_integer);
        } else {
          return fail(std::string(kFieldNames[field]) + " is not a signed 32-bit integer");
        }
        if (number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max()) {
          return fail(std::string(kFieldNames[field]) + " is not a signed 32-bit integer");
        }
        std::array<std::int32_t*, 4> targets = {&record_.x, &record_.y, &record_.prev_x,
                                                &record_.prev_y};
        *targets[field - 2] = static_cast<std::int32_t>(number);
        return true;
      }
      case FieldKind::Boolean: {
        if (value.kind != Scalar::Bool) {
          return fail(std::string(kFieldNames[field]) + " is not true or false");
        }
        std::array<bool*, 4> targets = {&record_.maximized, &record_.visible, &record_.decorated,
                                        &record_.fullscreen};
        *targets[field - 6] = value.boolean;
        return true;
      }
    }
    return false;
  }

  // A label named twice keeps its last record. The state returns to Labels so that the next key is
  // read as a label.
  bool finish_record() {
    records_.insert_or_assign(std::move(label_), record_);
    label_.clear();
    state_ = State::Labels;
    return true;
  }

  // Only the first message is kept; the false return makes the parser stop.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  State state_ = State::Start;
  // Zero when nothing is being skipped.
  std::size_t skip_depth_ = 0;
  std::string label_;
  SavedGeometry record_;
  // Which of the ten fields the current record object has named so far; cleared at each record
  // object's start.
  std::array<bool, kFieldCount> seen_{};
  // The index of the field whose value comes next, or nothing for an unknown member.
  std::optional<std::size_t> field_;
  // The position the next value of a record array takes, and after the array the count of its
  // values.
  std::size_t element_ = 0;
  GeometryMap records_;
  std::string error_;
};

// ensure_ascii is false, so UTF-8 labels are written as they are rather than as escapes.
std::string json_string(std::string_view text) {
  // Labels are UTF-8 from this program or from a file the parser has checked; replace anything
  // else rather than throw.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::expected<GeometryMap, GeometryFileError> parse_geometry_file(std::string_view text) {
  // The parser takes a zero byte for the end of the input; what follows one is not white space.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(GeometryFileError{"a zero byte in the text"});
  }
  GeometrySax sax;
  // With strict set, anything but white space after the top-level object is a parse error; the
  // handler's own outcome is read through result instead of sax_parse's return value.
  nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                            /*strict=*/true);
  return std::move(sax).result();
}

// Entries come in the map's sorted label order. Each takes twelve lines: the label line, ten field
// lines and the closing brace; only fullscreen, the last field, has no trailing comma. Negative
// positions print with a minus sign, which the parser reads back as Integer.
std::string format_geometry_file(const GeometryMap& records) {
  if (records.empty()) return "{}";
  std::string text;
  text.reserve(128);
  text += '{';
  bool first = true;
  for (const auto& [label, r] : records) {
    text += first ? "\n" : ",\n";
    first = false;
    text += "  " + json_string(label) + ": {\n";
    const auto number = [&](std::string_view name, auto value) {
      text += "    \"" + std::string(name) + "\": " + std::to_string(value) + ",\n";
    };
    const auto boolean = [&](std::string_view name, bool value, std::string_view end) {
      text += "    \"" + std::string(name) + "\": " + (value ? "true" : "false") +
              std::string(end) + "\n";
    };
    number("width", r.width);
    number("height", r.height);
    number("x", r.x);
    number("y", r.y);
    number("prev_x", r.prev_x);
    number("prev_y", r.prev_y);
    boolean("maximized", r.maximized, ",");
    boolean("visible", r.visible, ",");
    boolean("decorated", r.decorated, ",");
    boolean("fullscreen", r.fullscreen, "");
    text += "  }";
  }
  text += "\n}";
  return text;
}

// Nothing when the POSIX helper finds no configuration folder; otherwise the identifier is joined
// beneath it.
std::optional<std::filesystem::path> window_state_folder(std::string_view identifier) {
  auto config = posix::config_folder();
  if (!config) return std::nullopt;
  return *config / identifier;
}

std::expected<std::string, GeometryReadError> read_geometry_text(
    const std::filesystem::path& file) {
  auto text = posix::read_whole_file(file, kGeometryFileLimit);
  if (text) return std::move(*text);
  // Refused stays Refused; every other read error counts as Missing.
  const auto kind = text.error().kind == posix::ReadFileError::Kind::Refused
                        ? GeometryReadError::Kind::Refused
                        : GeometryReadError::Kind::Missing;
  return std::unexpected(GeometryReadError{kind, std::move(text.error().message)});
}

std::expected<void, GeometryFileError> replace_geometry_file(const std::filesystem::path& file,
                                                             std::string_view text) {
  auto written = posix::replace_file(file, text);
  if (!written) {
    // Tagged Write, so the caller can tell a failed write of the file from other save failures.
    return std::unexpected(
        GeometryFileError{std::move(written.error().message), GeometryFileError::Kind::Write});
  }
  return {};
}

}  // namespace velmora
