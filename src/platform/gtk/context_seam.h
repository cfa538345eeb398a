// What the GTK application reads from the application context: the local pages, the product's
// name and version, and the access grants that page calls are tested against. The application
// knows the context's parts only through here; the platform's builder (gtk_platform.cpp) also
// reads the default window icon.
#pragma once

#include <string>

#include "platform/gtk/local_scheme.h"

namespace velmora {
struct AccessGrants;
struct AppContext;
}  // namespace velmora

namespace velmora::gtk {

[[nodiscard]] LocalAnswer serve_local(const AppContext& context, const std::string& address);

struct ProductNames {
  std::string name;
  std::string version;
};
[[nodiscard]] ProductNames product_names(const AppContext& context);

[[nodiscard]] const AccessGrants& page_call_grants(const AppContext& context);

}  // namespace velmora::gtk
