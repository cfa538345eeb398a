// The start-address rule: which command-line argument, if any, the first window opens.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "support/url/url.h"

namespace velmora {

// arguments[0] is the program path and is skipped. Of the rest, the first that parses as an
// absolute URL and is either rewritten to the app host (the rewritten address is taken) or
// allowed with the scheme "https" wins; later arguments are not examined.
[[nodiscard]] std::optional<Url> find_start_url(std::span<const std::string> arguments);

}  // namespace velmora
