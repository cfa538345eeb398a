#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

struct Component::Regex {};

bool Component::match(std::string_view, ComponentResult*) const { return false; }

std::expected<UrlPattern, PatternError> UrlPattern::create(std::string_view,
                                                           std::optional<std::string_view>,
                                                           UrlPatternOptions) {
  return std::unexpected(PatternError{"URL patterns are not compiled yet"});
}
std::expected<UrlPattern, PatternError> UrlPattern::create(const UrlPatternInit&,
                                                           UrlPatternOptions) {
  return std::unexpected(PatternError{"URL patterns are not compiled yet"});
}
bool UrlPattern::test(const Url&) const { return false; }
bool UrlPattern::test(std::string_view, std::optional<std::string_view>) const { return false; }

}  // namespace velmora::urlpattern
