// The updater service's start: its settings come from the configuration, and settings it
// refuses stop the application's start.
#include "shell/updater_service.h"

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "fake_platform.h"
#include "shell/run_shell.h"

namespace velmora {
namespace {

std::shared_ptr<AppContext> context_with(std::optional<std::string> updater_settings) {
  auto context = std::make_shared<AppContext>();
  context->product_info.name = "velmora";
  if (updater_settings) context->config.service_settings["updater"] = *updater_settings;
  return context;
}

std::expected<void, PlatformError> start_with(std::optional<std::string> settings,
                                              UpdaterPlatformService& service) {
  fake::FakeApp app;
  app.set_context(context_with(std::move(settings)));
  return service.start(app);
}

TEST(UpdaterPlatformService, StartsWithTheBuiltInSettings) {
  UpdaterPlatformService service;
  const AppConfig config = build_app_config();
  ASSERT_TRUE(start_with(std::string(*config.settings_of("updater")), service));
  ASSERT_TRUE(service.state().has_value());
  EXPECT_EQ(service.state()->settings().endpoints.size(), 1u);
}

TEST(UpdaterPlatformService, RefusesSettingsItCannotUse) {
  struct Case {
    std::optional<std::string> settings;
    std::string error;  // empty: the reader's own text, whatever it is
  };
  const std::vector<Case> cases = {
      {R"({"endpoints":["http://127.0.0.1:1/latest.json"],"pubkey":"a2V5"})",
       std::string(kInsecureEndpointError)},
      {R"({"endpoints":["https://a.se/x","ftp://a.se/y"],"pubkey":"a2V5"})",
       std::string(kInsecureEndpointError)},
      {R"({"endpoints":["https://a.se/x"]})", "missing field `pubkey`"},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.value_or("(none)"));
    UpdaterPlatformService service;
    const auto started = start_with(c.settings, service);
    ASSERT_FALSE(started);
    if (!c.error.empty()) {
      EXPECT_EQ(started.error().message, c.error);
    }
    EXPECT_FALSE(started.error().message.empty());
    EXPECT_FALSE(service.state().has_value());
  }
}

TEST(UpdaterPlatformService, PlainHttpOnlyWhenTheSettingsAllowIt) {
  UpdaterPlatformService service;
  EXPECT_TRUE(start_with(R"({"endpoints":["http://127.0.0.1:1/latest.json"],"pubkey":"a2V5",)"
                         R"("dangerousInsecureTransportProtocol":true})",
                         service));
}

TEST(UpdaterPlatformService, ARefusedEndpointStopsTheApplicationsStart) {
  auto log = std::make_shared<fake::EventLog>();
  fake::FakePlatform platform(log, fake::FakeBuildPlan{});
  std::vector<std::string> lines;
  std::vector<int> exits;
  bool update_thread_started = false;
  ShellServices services;
  services.updater = std::make_shared<UpdaterPlatformService>();
  services.update_thread_main = [&](ShellApp) { update_thread_started = true; };
  ShellProcess process;
  process.start_context = [] {
    auto context =
        context_with(R"({"endpoints":["http://dl.velmora.se/latest.json"],"pubkey":"k"})");
    return std::expected<AppContext, ContextThreadError>(std::move(*context));
  };
  process.write_error_line = [&](std::string_view line) { lines.emplace_back(line); };
  process.exit = [&](int status) { exits.push_back(status); };
  run_shell(platform, std::move(services), process);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "velmora. kunde inte starta: The configured updater endpoint must use a "
                       "secure protocol like `https`."}));
  EXPECT_EQ(exits, (std::vector<int>{kStartFailureStatus}));
  EXPECT_FALSE(update_thread_started);
}

}  // namespace
}  // namespace velmora
