// The page-load hook: host memory on Started, the theme colour on Finished.
#include "shell/page_load.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/host_memory.h"

namespace velmora {
namespace {

using fake::FakeApp;
using fake::FakeWindow;
using fake::url;

// Each row pairs the raw probe answer, a JSON-encoded string as the script returns it, with the
// colour parse_theme_color must give, or nullopt where the answer must be refused.
struct ColorCase {
  std::string answer;
  std::optional<Rgba> color;
};

class ThemeColorTable : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ThemeColorTable, ReadsOnlyThreeAndSixDigitHex) {
  // The answer is streamed on failure, so a failing row names its own input rather than only a
  // parameter index.
  EXPECT_EQ(parse_theme_color(GetParam().answer), GetParam().color) << GetParam().answer;
}

// Three-digit hex doubles each digit: "#abc" gives 0xaa, 0xbb, 0xcc. Accepted rows always get
// alpha 0xff. Whitespace around the quotes, including no-break and ideographic spaces, and spaces
// inside them are trimmed, and doubled quotes still parse. Four- or eight-digit hex, colour names,
// functional notation, empty input, a bare '#', non-hex digits, a space after '#' and a sign are
// all refused.
INSTANTIATE_TEST_SUITE_P(
    Answers, ThemeColorTable,
    ::testing::Values(ColorCase{"\"#1A2b3C\"", Rgba{0x1a, 0x2b, 0x3c, 0xff}},
                      ColorCase{"\"#abc\"", Rgba{0xaa, 0xbb, 0xcc, 0xff}},
                      ColorCase{"\" \\t#abc  \"", std::nullopt},  // a JSON escape is no space
                      ColorCase{"\"  #abcdef \"", Rgba{0xab, 0xcd, 0xef, 0xff}},
                      ColorCase{" \u00a0\"#000\"\u3000\n", Rgba{0, 0, 0, 0xff}},
                      ColorCase{"\"\"#fff\"\"", Rgba{0xff, 0xff, 0xff, 0xff}},
                      ColorCase{"\"#abcd\"", std::nullopt},
                      ColorCase{"\"#aabbccdd\"", std::nullopt}, ColorCase{"\"red\"", std::nullopt},
                      ColorCase{"\"rgb(1,2,3)\"", std::nullopt}, ColorCase{"\"\"", std::nullopt},
                      ColorCase{"", std::nullopt}, ColorCase{"\"#\"", std::nullopt},
                      ColorCase{"\"#ggg\"", std::nullopt}, ColorCase{"\"# abc\"", std::nullopt},
                      ColorCase{"\"#+1a2b3\"", std::nullopt}));

// Each test gets a fresh FakeApp with one plain window labelled "page". `handle` is what the hook
// receives, and `window` is the fake behind it, used to read results and to answer scripts.
class PageLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = app->build_window(fake::plain_window("page"));
    // A failed ASSERT returns from SetUp and gtest skips the test body, so `handle` is never used
    // empty.
    ASSERT_TRUE(built);
    handle = *built;
    window = app->fake_window("page");
  }
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<WebviewWindow> handle;
  std::shared_ptr<FakeWindow> window;
};

// The remembered host drops the port. An address without a host overwrites it with an empty string
// rather than keeping the previous host.
TEST_F(PageLoadTest, StartedRemembersTheHostAndProbesNothing) {
  handle_page_load(handle, PageLoadEvent::Started, url("https://start.velmora.se:8443/p"));
  EXPECT_EQ(remembered_host("page"), "start.velmora.se");
  handle_page_load(handle, PageLoadEvent::Started, url("about:blank"));
  EXPECT_EQ(remembered_host("page"), "");
  EXPECT_TRUE(window->scripts_with_result().empty());
}

TEST_F(PageLoadTest, FinishedPaintsWindowAndWebViewInTheThemeColour) {
  handle_page_load(handle, PageLoadEvent::Finished, url("https://app.velmora.se/"));
  // Finished starts exactly one probe, whose answer arrives later through answer_script. Only then
  // are the window and the web view coloured.
  ASSERT_EQ(window->scripts_with_result(),
            std::vector<std::string>{std::string(THEME_COLOR_PROBE)});
  window->answer_script(std::string("\"#1A2b3C\""));
  EXPECT_EQ(window->background_color(), (Rgba{0x1a, 0x2b, 0x3c, 0xff}));
  EXPECT_EQ(window->webview_background_color(), (Rgba{0x1a, 0x2b, 0x3c, 0xff}));

  // A page without a usable colour keeps the last one.
  handle_page_load(handle, PageLoadEvent::Finished, url("https://app.velmora.se/"));
  // Neither an empty answer nor a failed script replaces the colour from the first load.
  window->answer_script(std::string("\"\""));
  handle_page_load(handle, PageLoadEvent::Finished, url("https://app.velmora.se/"));
  window->answer_script(std::unexpected(PlatformError{"script failed"}));
  EXPECT_EQ(window->background_color(), (Rgba{0x1a, 0x2b, 0x3c, 0xff}));
}

TEST_F(PageLoadTest, WebViewKeepsItsColourWhenTheWindowsColourFails) {
  // apply_theme_color is called directly with a valid answer while the fake's window-colour setter
  // is made to fail.
  window->fail_background_color();
  apply_theme_color(*window, "\"#abc\"");
  EXPECT_FALSE(window->background_color());
  EXPECT_FALSE(window->webview_background_color());
}

}  // namespace
}  // namespace velmora
