// The Content-Security-Policy of the shell's own HTML pages: the SecurityPolicy with the
// page's nonces and script and style hashes added.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "context/asset_provider.h"

namespace velmora {

// Tokens a page may carry where a fresh nonce belongs (the start page has none).
inline constexpr std::string_view kScriptNoncePlaceholder = "__VELMORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VELMORA_STYLE_NONCE__";

// Replaces every nonce placeholder in page by a fresh nonce and returns the policy value for
// it, or the error's text when no random nonce can be had.
[[nodiscard]] std::expected<std::string, std::string> apply_page_policy(
    std::string& page, std::string_view security_policy, std::span<const CspHash> hashes);

}  // namespace velmora
