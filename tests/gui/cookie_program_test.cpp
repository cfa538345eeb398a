// A signed-in user stays signed in: the built program is given a ten-day cookie and a session
// cookie by an https page of localhost, quits in order, and when it starts again in the same
// home folder its first request carries the ten-day cookie and not the session one.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/build_config.h"
#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"
#include "tls_pages.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool sends(const TlsPageServer::Request& request, const char* cookie) {
  return request.cookie.find(cookie) != std::string::npos;
}

class CookieProgram : public TrustedPagesTest {};

TEST_F(CookieProgram, TenDayCookieIsSentAfterARestart) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";

  // Signing in sets both cookies; the page then asks for "/seen", which carries them once the
  // program's network side holds them.
  TlsPageServer& pages = *pages_;
  pages.add_page("/sign-in",
                 "<!DOCTYPE html><title>sign in</title>"
                 "<script>fetch('/seen');</script>",
                 {{"Set-Cookie", "signed_in=yes; Max-Age=864000; Path=/; Secure; HttpOnly"},
                  {"Set-Cookie", "visit=this-run; Path=/; Secure; HttpOnly"}});
  pages.add_page("/seen", "");
  pages.add_page("/portal", "<!DOCTYPE html><title>portal</title>");

  ProgramLock lock;
  const auto start = [&](const char* path) {
    ProgramOptions options;
    options.args = {pages.url(path)};
    options.set_env = {{"NO_AT_BRIDGE", "1"}};
    options.wrapper = wrapper_;
    return std::make_unique<ProgramRun>(home_.path(), std::move(options));
  };

  {
    auto program = start("/sign-in");
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(wait_until(
        [&] {
          for (const auto& request : pages.requests()) {
            if (request.path == "/seen" && sends(request, "signed_in=yes") &&
                sends(request, "visit=this-run")) {
              return true;
            }
          }
          return !program->running();
        },
        30s))
        << program->output();
    ASSERT_TRUE(program->running()) << program->output();
    ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
    ASSERT_EQ(program->wait_for_exit(20s), 0) << program->output();
  }
  // The cookies are kept in SQLite in the program's data folder.
  EXPECT_TRUE(fs::exists(home_.path() / ".data" / config::kProductName / "cookies.sqlite"));

  const std::size_t first_run = pages.requests().size();
  auto program = start("/portal");
  ASSERT_TRUE(program->started());
  std::optional<TlsPageServer::Request> portal;
  ASSERT_TRUE(wait_until(
      [&] {
        for (std::size_t i = first_run; i < pages.requests().size(); ++i) {
          if (pages.requests()[i].path == "/portal") {
            portal = pages.requests()[i];
            break;
          }
        }
        return portal.has_value() || !program->running();
      },
      30s));
  ASSERT_TRUE(portal) << program->output();
  EXPECT_TRUE(sends(*portal, "signed_in=yes")) << portal->cookie;
  EXPECT_FALSE(sends(*portal, "visit=")) << portal->cookie;
  ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
  EXPECT_EQ(program->wait_for_exit(20s), 0) << program->output();
}

}  // namespace
}  // namespace velmora::testing
