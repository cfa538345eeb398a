// The shell's own page scheme: every request is answered by a function on the run time.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::gtk {

struct LocalAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type" among them
  std::vector<std::uint8_t> body;
};

using LocalServer = std::function<LocalAnswer(const std::string& address)>;

// Registers scheme with the context as secure and CORS-enabled. Each request is answered by
// server on a worker of the shared run time; the answer is handed back on the main thread.
void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           LocalServer server);

}  // namespace velmora::gtk
