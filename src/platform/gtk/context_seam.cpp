#include "platform/gtk/context_seam.h"

#include "config/build_config.h"

namespace velmora::gtk {

LocalAnswer serve_local(const AppContext&, const std::string&) {
  static constexpr std::string_view kBody = "the local pages are not built in yet";
  LocalAnswer answer;
  answer.status = 500;
  answer.headers = {{"Access-Control-Allow-Origin", std::string(config::kLocalOrigin)},
                    {"Content-Type", "text/plain"}};
  answer.body.assign(kBody.begin(), kBody.end());
  return answer;
}

ProductNames product_names(const AppContext&) {
  return {std::string(config::kProductName), std::string(config::kVersion)};
}

}  // namespace velmora::gtk
