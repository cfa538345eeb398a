// The URL policy: what the shell does with one address.
#pragma once

#include <optional>
#include <variant>

#include "support/url/url.h"

namespace velmora {

namespace verdict {
struct Allow {};    // load the address unchanged
struct Welcome {};  // show the shell's welcome panel instead
struct Rewrite {    // load this address instead: same path, query and fragment on the app host
  Url url;
};
struct External {  // hand this copy of the address to the user's default handler
  Url url;
};
struct Block {};  // do nothing with the address
}  // namespace verdict

using UrlVerdict = std::variant<verdict::Allow, verdict::Welcome, verdict::Rewrite,
                                verdict::External, verdict::Block>;

// Judges one parsed address. Pure: reads only its argument and the build settings.
[[nodiscard]] UrlVerdict classify_url(const Url& url);

// The address moved to https on the portal's app host, with no port and no credentials; nothing
// when the URL parser refuses one of the changes.
[[nodiscard]] std::optional<Url> rewrite_to_app_host(const Url& url);

}  // namespace velmora
