#include "config/build_config.h"

#include <gtest/gtest.h>

#include "support/concat.h"

namespace velmora {
namespace {

// The local host name and origin are derived from the local scheme; the URL policy relies on it.
TEST(BuildConfig, LocalNamesFollowTheScheme) {
  EXPECT_EQ(std::string(config::kLocalScheme) + "://localhost", config::kLocalOrigin);
  EXPECT_EQ(std::string(config::kLocalScheme) + ".localhost", config::kLocalHostName);
}

// The app host and the start host lie one label below the portal domain.
TEST(BuildConfig, PortalHostsLieOneLabelBelowTheDomain) {
  for (std::string_view host : {config::kAppHost, config::kStartHost}) {
    const std::string suffix = concat(".", config::kPortalDomain);
    ASSERT_TRUE(host.ends_with(suffix)) << host;
    EXPECT_EQ(host.substr(0, host.size() - suffix.size()).find('.'), std::string_view::npos);
  }
  EXPECT_TRUE(config::kStartHost.starts_with("start."));
}

}  // namespace
}  // namespace velmora
