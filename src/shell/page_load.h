// The page-load hook: remembers the host of every page a window starts to load, and paints the
// window behind a finished page in the page's theme colour.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/application.h"
#include "support/url/url.h"

namespace velmora {

// Answers the content of the page's first meta element named "theme-color", or "" when there
// is none or it is empty. Changes nothing in the page.
extern const std::string_view THEME_COLOR_PROBE;

// Main thread, for the window's main frame.
void handle_page_load(const std::shared_ptr<WebviewWindow>& window, PageLoadEvent event,
                      const Url& url);

// The colour a probe answer names: "#rgb" or "#rrggbb", after white space and surrounding
// double quotes are removed; nothing for any other form.
[[nodiscard]] std::optional<Rgba> parse_theme_color(std::string_view answer);

// Sets the window's background colour and, only if that worked, the web view's; an answer that
// names no colour leaves both as they were.
void apply_theme_color(WebviewWindow& window, std::string_view answer);

}  // namespace velmora
