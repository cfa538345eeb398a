/*
 * Serves local page addresses from the context's assets under the configured security policy, and
 * hands the GTK application the product's name, its version as text and the access grants that
 * page calls are tested against.
 */
#include "platform/gtk/context_seam.h"

#include "context/app_context.h"
#include "context/local_serving.h"

namespace velmora::gtk {

LocalAnswer serve_local(const AppContext& context, const std::string& address) {
  const auto& policy = context.config.app.security.policy;
  LocalResponse response =
      serve_local_asset(address, *context.assets, policy ? std::string_view(policy->text) : "");
  return LocalAnswer{response.status, std::move(response.headers), std::move(response.body)};
}

ProductNames product_names(const AppContext& context) {
  return {context.product_info.name, context.product_info.version.to_string()};
}

const AccessGrants& page_call_grants(const AppContext& context) { return context.access_grants; }

}  // namespace velmora::gtk
