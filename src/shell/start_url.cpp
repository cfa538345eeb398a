#include "shell/start_url.h"

#include "shell/url_policy.h"
#include "support/utf8.h"

namespace velmora {

std::optional<Url> find_start_url(std::span<const std::string> arguments) {
  if (arguments.empty()) return std::nullopt;
  for (const std::string& argument : arguments.subspan(1)) {
    // Arguments are bytes; one that is not UTF-8 is read with replacement characters.
    auto url = Url::parse(utf8_lossy(argument));
    if (!url) continue;
    UrlVerdict verdict = classify_url(*url);
    if (auto* rewrite = std::get_if<verdict::Rewrite>(&verdict)) return std::move(rewrite->url);
    if (std::holds_alternative<verdict::Allow>(verdict) && url->scheme() == "https") {
      return std::move(*url);
    }
  }
  return std::nullopt;
}

}  // namespace velmora
