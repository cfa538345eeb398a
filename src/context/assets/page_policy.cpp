/*
 * Builds a page's Content-Security-Policy value. The given policy text is parsed into directives,
 * and each nonce placeholder in the page is swapped for a fresh random number. The nonces and the
 * supplied hashes are then appended to script-src and style-src, and the directives are written
 * back out as text. Only apply_page_policy is visible outside; it runs the helpers in that order,
 * and a nonce failure ends it with an error before any source is added.
 */
#include "context/assets/page_policy.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Returns an empty view when the text is all whitespace, so a blank piece between semicolons
// yields no directive.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Directives in the order they first appear; a name given twice keeps its later sources.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  for (;;) {
    const auto semicolon = policy.find(';');
    const std::string_view piece = trim(policy.substr(0, semicolon));
    Directive directive;
    for (std::string_view rest = piece; !rest.empty();) {
      // The first word becomes the name and the rest its sources; only a space separates words
      // here, so a tab inside a piece stays part of a word.
      const auto space = rest.find(' ');
      const std::string_view word = rest.substr(0, space);
      if (!word.empty()) {  // a doubled space adds no empty source
        (directive.name.empty() ? directive.name : directive.sources.emplace_back()) = word;
      }
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    if (!directive.name.empty()) {
      auto same = std::find_if(directives.begin(), directives.end(),
                               [&](const Directive& d) { return d.name == directive.name; });
      // A repeated name keeps its first position but takes the later sources, e.g. "default-src a;
      // script-src x; default-src b" gives default-src b, then script-src x.
      if (same != directives.end()) {
        same->sources = std::move(directive.sources);
      } else {
        directives.push_back(std::move(directive));
      }
    }
    if (semicolon == std::string_view::npos) break;
    policy.remove_prefix(semicolon + 1);
  }
  return directives;
}

std::optional<std::uint64_t> fresh_nonce() {
  // sodium_init runs once per process through the static's initialisation; its result (0 or 1 on
  // success, -1 on failure) is remembered for every later call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::nullopt;
  std::uint64_t nonce = 0;
  randombytes_buf(&nonce, sizeof nonce);
  return nonce;
}

// Replaces each placeholder by a fresh nonce, in order; gives the nonces used.
std::optional<std::vector<std::uint64_t>> replace_nonces(std::string& page,
                                                         std::string_view placeholder) {
  std::vector<std::uint64_t> nonces;
  // The search resumes after the inserted digits, so replaced text is never scanned again; a page
  // without placeholders gives an empty vector, not an error.
  for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    const std::optional<std::uint64_t> nonce = fresh_nonce();
    if (!nonce) return std::nullopt;
    const std::string text = std::to_string(*nonce);
    page.replace(at, placeholder.size(), text);
    at += text.size();
    nonces.push_back(*nonce);
  }
  return nonces;
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::vector<std::uint64_t>& nonces, const std::vector<std::string>& hashes) {
  // A page with no nonces and no hashes leaves that directive exactly as parsed, without even an
  // added 'self'.
  if (nonces.empty() && hashes.empty()) return;
  auto directive = std::find_if(directives.begin(), directives.end(),
                                [&](const Directive& d) { return d.name == name; });
  if (directive == directives.end()) {
    // A missing directive is appended after all parsed ones, e.g. policy "default-src 'none'" with
    // one script hash H becomes "default-src 'none'; script-src 'self' H".
    directive = directives.insert(directives.end(), Directive{std::string(name), {}});
  }
  std::vector<std::string>& sources = directive->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  for (std::uint64_t nonce : nonces) {
    sources.push_back("'nonce-" + std::to_string(nonce) + "'");
  }
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::expected<std::string, std::string> apply_page_policy(std::string& page,
                                                          std::string_view security_policy,
                                                          std::span<const CspHash> hashes) {
  std::vector<Directive> directives = parse_policy(security_policy);
  std::vector<std::string> script_hashes;
  std::vector<std::string> style_hashes;
  for (const CspHash& hash : hashes) {
    (hash.kind == CspHashKind::Script ? script_hashes : style_hashes).emplace_back(hash.source);
  }
  // Script placeholders are replaced before style ones, and each list keeps the page order, which
  // is also the order the nonces get in the policy.
  const auto script_nonces = replace_nonces(page, kScriptNoncePlaceholder);
  const auto style_nonces = replace_nonces(page, kStyleNoncePlaceholder);
  if (!script_nonces || !style_nonces) {
    return std::unexpected("the system's random source is unavailable for a nonce");
  }
  add_sources(directives, "script-src", *script_nonces, script_hashes);
  add_sources(directives, "style-src", *style_nonces, style_hashes);

  // Directives are joined by "; " and sources by one space, with no trailing separator; a policy
  // with no directives gives an empty string.
  std::string out;
  for (const Directive& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

}  // namespace velmora
