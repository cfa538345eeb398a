/*
 * Records the page's host under the window's label when a load starts; for any other event it runs
 * a script that reads the page's theme-color meta content. The asynchronous answer is parsed into
 * an opaque colour and applied to the window, then to its web view.
 */
#include "shell/page_load.h"

#include <array>
#include <cstdint>
#include <string>

#include "shell/host_memory.h"
#include "support/percent_decode.h"
#include "support/utf8.h"

namespace velmora {

const std::string_view THEME_COLOR_PROBE =
    R"JS((function(){var m=document.querySelector('meta[name="theme-color"]');return m&&m.content?m.content:""})())JS";

namespace {}  // namespace

std::optional<Rgba> parse_theme_color(std::string_view answer) {
  std::string_view text = trim_white_space(answer);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  text = trim_white_space(text);
  if (!text.starts_with('#')) return std::nullopt;
  text.remove_prefix(1);
  std::string digits;
  if (text.size() == 3) {
    // A three-digit form doubles each digit: #abc becomes aabbcc, so the first channel is 10*16+10
    // = 170.
    for (char c : text) digits.append(2, c);
  } else if (text.size() == 6) {
    digits = text;
  } else {
    return std::nullopt;
  }
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  // Alpha is always 255, so a page cannot make the window see-through.
  return Rgba{channels[0], channels[1], channels[2], 255};
}

void apply_theme_color(WebviewWindow& window, std::string_view answer) {
  const auto color = parse_theme_color(answer);
  if (!color) return;
  if (!window.set_background_color(*color)) return;
  (void)window.set_webview_background_color(*color);
}

void handle_page_load(const std::shared_ptr<WebviewWindow>& window, PageLoadEvent event,
                      const Url& url) {
  if (event == PageLoadEvent::Started) {
    remember_host(window->label(), url.hostname());
    return;
  }
  // The callback holds the window weakly: a window closed before the answer is left alone.
  const std::weak_ptr<WebviewWindow> weak = window;
  (void)window->evaluate_script(THEME_COLOR_PROBE, [weak](ScriptResult result) {
    const auto target = weak.lock();
    if (target && result) apply_theme_color(*target, *result);
  });
}

}  // namespace velmora
