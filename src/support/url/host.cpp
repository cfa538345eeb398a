#include "support/url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>

#include "support/ascii.h"
#include "support/concat.h"
#include "support/url/ip_address.h"
#include "support/url/percent_encode.h"
#include "support/url/url_record.h"
#include "support/utf8.h"

namespace velmora::url_detail {
namespace {

constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, EncodeSet::C0Control);
  return out;
}

// Every byte's lower-case form when an ASCII domain may hold it, and 0 when it may not: bytes
// of 0x80 and above (the domain is not ASCII) and forbidden domain code points, U+0000 among them.
consteval std::array<char, 256> make_ascii_domain_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x80; ++c) {
    if (!is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      table[c] = ascii_lower(static_cast<char>(c));
    }
  }
  return table;
}

constexpr std::array<char, 256> kAsciiDomain = make_ascii_domain_table();

// The block scan below lists the forbidden domain code points once more, as the bytes that
// is_special_byte takes in (controls, space, DEL and non-ASCII) and its extra bytes.
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    const bool special =
        detail::is_special_byte<'#', '%', '/', ':', '<', '>', '?', '@', '[', '\\', ']', '^', '|'>(
            static_cast<unsigned char>(c));
    if (special != (kAsciiDomain[c] == 0)) return false;
  }
  return true;
}());

// The standard lets an ASCII domain skip UTS 46 processing (beStrict is false): lower-casing it
// gives the result. One pass into out lowers it and checks for forbidden domain code points at
// once, which is domain to ASCII's whole work for it. False when the domain is empty or a byte is
// not ASCII or is forbidden ("%" among them): the caller then takes the full way.
bool lower_ascii_domain(std::string_view domain, std::string& out) {
  if (domain.empty()) return false;
  const std::size_t size = domain.size();
  out.resize(size);
  // Read from domain and written to out: a read never waits on a write just before it.
  char* const to = out.data();
#if defined(__SSE2__)
  if (size >= 16) {
    // Sixteen bytes at a time; the last block may overlap the one before it, which is harmless
    // as lowering and checking a byte twice gives the same answer.
    for (std::size_t at = 0;; at += 16) {
      if (at + 16 > size) at = size - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(domain.data() + at));
      // The forbidden domain code points: controls, space, DEL and non-ASCII, and the rest.
      const __m128i forbidden = detail::special_byte_lanes<'#', '%', '/', ':', '<', '>', '?', '@',
                                                           '[', '\\', ']', '^', '|'>(v);
      if (_mm_movemask_epi8(forbidden) != 0) return false;
      const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
      if (at + 16 == size) return true;
    }
  }
#endif
  bool allowed = true;  // no early exit: the loop stays free of branches
  for (std::size_t i = 0; i < size; ++i) {
    to[i] = kAsciiDomain[static_cast<unsigned char>(domain[i])];
    allowed &= to[i] != 0;
  }
  return allowed;
}

// The domain (an ASCII one, or one that domain to ASCII gave) as the host's serialization: an
// IPv4 address when its last label is a number. False when that address does not parse.
bool finish_domain(std::string& domain) {
  if (!ends_in_a_number(domain)) return true;
  const auto address = parse_ipv4(domain);
  if (!address) return false;
  domain = serialize_ipv4(*address);
  return true;
}

struct IdnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS 46 as the URL Standard sets it up: non-transitional, CheckBidi and CheckJoiners on,
// UseSTD3ASCIIRules off. The standard also turns CheckHyphens and VerifyDnsLength off, which
// the library always checks but reports as separate errors: those are ignored below.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaClose> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* raw = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return std::unique_ptr<UIDNA, IdnaClose>(U_SUCCESS(status) ? raw : nullptr);
  }();
  return idna.get();
}

constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The UTS 46 mapping table of Unicode 15.1 changed a few entries that the library's older data
// (Unicode 15.0) still has as before; they are applied first. kIgnored maps to nothing.
constexpr char32_t kIgnored = 0;
struct MappingChange {
  char32_t from;
  char32_t to;
};
constexpr MappingChange kMappingChanges[] = {
    {0x04C0, 0x04CF},    // CYRILLIC LETTER PALOCHKA, was disallowed
    {0x180E, kIgnored},  // MONGOLIAN VOWEL SEPARATOR, was disallowed
    {0x1E9E, 0x00DF},    // LATIN CAPITAL LETTER SHARP S, was mapped to "ss"
    {0x206A, kIgnored},  // deprecated format characters, were disallowed
    {0x206B, kIgnored}, {0x206C, kIgnored}, {0x206D, kIgnored}, {0x206E, kIgnored},
    {0x206F, kIgnored}, {0x2183, 0x2184},  // ROMAN NUMERAL REVERSED ONE HUNDRED, was disallowed
    {0x2F868, 0x36FC},                     // CJK compatibility ideographs, were disallowed
    {0x2F874, 0x5F53},  {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE},  {0x2F9BF, 0x4D57},
};

// Whether domain may hold one of the changed code points: all of them are written with the
// lead byte 0xD3, 0xE1, 0xE2 or 0xF0, so a domain without those is left as it is.
bool may_hold_mapping_changes(std::string_view domain) {
  for (const char c : domain) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0xD3 || b == 0xE1 || b == 0xE2 || b == 0xF0) return true;
  }
  return false;
}

// domain is valid UTF-8 here (the caller checks).
std::string apply_mapping_changes(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const auto [cp, length] = decode_utf8(domain, i);
    const MappingChange* change = nullptr;
    for (const auto& candidate : kMappingChanges) {
      if (candidate.from == cp) change = &candidate;
    }
    if (change == nullptr) {
      out.append(domain.substr(i, length));
    } else if (change->to != kIgnored) {
      append_utf8(out, change->to);
    }
    i += length;
  }
  return out;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string output(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                               output.data(), static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      output.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result = ascii_lower(domain);
  } else {
    // Invalid UTF-8 decodes to U+FFFD, which UTS 46 disallows.
    if (!is_valid_utf8(domain)) return std::nullopt;
    auto mapped = may_hold_mapping_changes(domain) ? uts46_to_ascii(apply_mapping_changes(domain))
                                                   : uts46_to_ascii(domain);
    if (!mapped) return std::nullopt;
    result = std::move(*mapped);
  }
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    // Through the table: an ASCII byte that it maps to 0 is a forbidden domain code point.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && kAsciiDomain[b] == 0) return std::nullopt;
  }
  return result;
}

std::optional<std::string> parse_host(std::string_view input, HostIsOpaque opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return concat("[", serialize_ipv6(*address), "]");
  }
  if (opaque == HostIsOpaque::Yes) return parse_opaque_host(input);
  auto ascii_domain = input.find('%') == std::string_view::npos
                          ? domain_to_ascii(input)
                          : domain_to_ascii(percent_decode(input));
  if (!ascii_domain || !finish_domain(*ascii_domain)) return std::nullopt;
  return ascii_domain;
}

bool parse_host(std::string_view input, HostIsOpaque opaque, std::string& out) {
  // Fast path: an ASCII domain without "%" needs neither percent-decoding nor UTS 46, and is
  // written straight into out, whose storage the caller may reuse from an earlier parse.
  if (opaque == HostIsOpaque::No && lower_ascii_domain(input, out)) return finish_domain(out);
  auto parsed = parse_host(input, opaque);
  if (!parsed) return false;
  out = std::move(*parsed);
  return true;
}

}  // namespace velmora::url_detail
