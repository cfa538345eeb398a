// What the GTK layer reads from the application context: the local pages, the product's name
// and version, and the access test of page calls. The only file that knows the context's parts.
#pragma once

#include <string>

#include "platform/gtk/local_scheme.h"

namespace velmora {
struct AppContext;
}

namespace velmora::gtk {

[[nodiscard]] LocalAnswer serve_local(const AppContext& context, const std::string& address);

struct ProductNames {
  std::string name;
  std::string version;
};
[[nodiscard]] ProductNames product_names(const AppContext& context);

}  // namespace velmora::gtk
