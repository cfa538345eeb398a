/*
 * Implements the URL Standard's IPv4 and IPv6 host parsing and serialization. ends_in_a_number
 * decides from the last label whether a domain must be read as IPv4. parse_ipv4 then splits the
 * domain into up to four numbers through parse_ipv4_number, and serialize_ipv4 prints the 32-bit
 * result as dotted decimal. parse_ipv6 walks the text with a lookahead that yields -1 past the
 * end, filling eight 16-bit pieces and noting where "::" stood. serialize_ipv6 compresses a zero
 * run back into "::".
 */
#include "support/url/ip_address.h"

#include <charconv>

#include "support/ascii.h"

namespace velmora::url_detail {
namespace {

struct Ipv4Number {
  std::uint64_t value = 0;  // saturates above 2^32, which is out of range anyway
};

// The IPv4 number parser: decimal, octal with a leading "0", hexadecimal with "0x".
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves empty input, so the digit loop never runs and it parses as 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  Ipv4Number number;
  for (char c : input) {
    int digit = -1;
    if (radix == 16) {
      digit = hex_value(c);
    } else if (c >= '0' && c < '0' + radix) {
      digit = c - '0';
    }
    if (digit < 0) return std::nullopt;
    // Accumulation stops once value passes 2^32 while digits are still checked. The largest step,
    // 2^32 * 16 + 15, cannot overflow.
    if (number.value <= (1ull << 32)) number.value = number.value * radix + digit;
  }
  return number;
}

std::string_view last_label(std::string_view domain, bool& has_labels) {
  has_labels = true;
  // One trailing dot is ignored: "1.2.3.4." ends in "4". A lone "." has no labels, and "a.."
  // leaves an empty last label.
  if (!domain.empty() && domain.back() == '.') {
    if (domain.size() == 1) {
      has_labels = false;
      return {};
    }
    domain.remove_suffix(1);
  }
  const auto dot = domain.rfind('.');
  return dot == std::string_view::npos ? domain : domain.substr(dot + 1);
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  bool has_labels = false;
  const std::string_view last = last_label(domain, has_labels);
  if (!has_labels || last.empty()) return false;
  // Every IPv4 number starts with a digit ("0x" too), so a label that does not is none.
  if (!is_ascii_digit(last.front())) return false;
  bool all_digits = true;
  // An all-digit label counts even when it cannot parse, e.g. "09" (octal with a 9); parse_ipv4
  // then fails, and so does the host.
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  // Otherwise the label must parse as a number: "0x1f" does, "1a" does not.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part fails, as in "1.2.3.4.5".
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = number->value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // Every part but the last must fit in one byte.
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // Three characters hold any value from 0 to 255.
    char digits[3];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, (address >> shift) & 0xff);
    out.append(digits, end);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  // Bytes are read as unsigned, so -1 only ever means past the end.
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  // A leading "::" sets piece_index and compress to 1; a lone leading ":" fails.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      // A second "::" fails.
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    int value = 0;
    int length = 0;
    // At most four hex digits are read. A fifth is left in place, so in "12345::" the '5' is
    // neither ':', '.' nor the end, and parsing fails below.
    while (length < 4 && at(pointer) != -1 && hex_value(at(pointer)) >= 0) {
      value = value * 16 + hex_value(at(pointer));
      ++pointer;
      ++length;
    }
    // Embedded IPv4: the digits just read are rescanned as decimal. The address needs two pieces,
    // so piece_index above 6 fails.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two parts fill one piece: for "1.2", the piece becomes 1 * 256 + 2.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A trailing single ":" fails, as in "1::2:".
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // The pieces after compress are moved to the end, last first. For "1::2", address starts as
    // [1,2,0,...] with piece_index 2 and compress 1. One swap of address[7] with address[1] gives
    // [1,0,0,0,0,0,0,2].
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // best starts at 1, so only runs of two or more qualify. The strict > keeps the first of equally
  // long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At the start "::" is written whole; elsewhere the previous piece's ":" supplies the first
      // colon. [1,0,0,0,0,0,0,0] prints "1::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char piece[4];
    // Lower-case hex without leading zeros, at most four digits.
    const auto [end, ec] = std::to_chars(piece, piece + sizeof piece, address[i], 16);
    out.append(piece, end);
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace velmora::url_detail
