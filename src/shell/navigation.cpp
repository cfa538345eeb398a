/*
 * Turns classify_url's verdict on each navigation or new-window request of a portal window into
 * Proceed or Cancel. A load that must go elsewhere is cancelled, and a fresh navigate is queued on
 * a spawned task. That task looks the window up by label when it runs and does nothing if the
 * window is gone. Moves between portal hosts pass through the host memory, so the re-issued load
 * finds its host remembered and proceeds.
 */
#include "shell/navigation.h"

#include <string>
#include <utility>
#include <variant>

#include "config/build_config.h"
#include "shell/fatal.h"
#include "shell/host_memory.h"
#include "shell/portal_window.h"
#include "shell/url_policy.h"

namespace velmora {
namespace {

bool is_portal_https(const Url& url) {
  if (url.scheme() != "https") return false;
  const std::string host = url.hostname();
  return host == config::kStartHost || host == config::kAppHost;
}

// A move between the start page, the start host and the app host is cancelled once and issued
// again from a task, after the new host is remembered for the window.
Decision switch_host(const ShellApp& app, std::string_view label, const Url& url) {
  const std::string host = url.hostname();
  // For example, a window remembered at the start host is sent to the app host. This call stores
  // the app host and cancels, and the queued load comes back here, matches and proceeds.
  if (remembered_host(label) == host) return Decision::Proceed;
  remember_host(label, host);
  queue_navigation(app, label, url);
  return Decision::Cancel;
}

Url welcome_address() {
  auto url = Url::parse(std::string(config::kLocalOrigin) + "/index.html#welcome");
  if (!url) fatal_stop("skalets egen adress");
  return std::move(*url);
}

}  // namespace

Decision handle_navigation(const ShellApp& app, std::string_view label, const Url& url,
                           NavigationSource source) {
  UrlVerdict verdict = classify_url(url);
  return std::visit(
      [&](auto& v) -> Decision {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, verdict::Allow>) {
          // Only https on the start or app host goes through switch_host; every other allowed
          // address, including a non-https one on those hosts, proceeds at once.
          return is_portal_https(url) ? switch_host(app, label, url) : Decision::Proceed;
        } else if constexpr (std::is_same_v<V, verdict::Welcome>) {
          queue_navigation(app, label, welcome_address());
          return Decision::Cancel;
        } else if constexpr (std::is_same_v<V, verdict::Rewrite>) {
          queue_navigation(app, label, std::move(v.url));
          return Decision::Cancel;
        } else if constexpr (std::is_same_v<V, verdict::External>) {
          // Hidden frames of a page would otherwise start the browser or the mail program
          // with no click at all.
          if (source.frame == NavigationFrame::Main || source.gesture == UserGesture::Yes) {
            open_in_browser(app, url.href());
          }
          return Decision::Cancel;
        } else {
          return Decision::Cancel;
        }
      },
      verdict);
}

Decision handle_new_window(const ShellApp& app, Url url, const WindowFeatures& /*features*/) {
  UrlVerdict verdict = classify_url(url);
  // Every outcome cancels the web view's own window. An allowed address gets an extra window only
  // over https, and a verdict other than these three opens nothing.
  if (std::holds_alternative<verdict::Allow>(verdict)) {
    if (url.scheme() == "https") open_extra_window(app, std::move(url));
  } else if (auto* rewrite = std::get_if<verdict::Rewrite>(&verdict)) {
    open_extra_window(app, std::move(rewrite->url));
  } else if (std::holds_alternative<verdict::External>(verdict)) {
    open_in_browser(app, url.href());
  }
  return Decision::Cancel;
}

void queue_navigation(const ShellApp& app, std::string_view label, Url url) {
  // The label is copied into the task because it runs after the caller's string_view may no longer
  // be valid.
  app->spawn_task([app, label = std::string(label), url = std::move(url)]() {
    if (const auto window = app->window(label)) (void)window->navigate(url);
  });
}

void open_in_browser(const ShellApp& app, std::string_view address) {
  if (Opener* opener = app->opener()) (void)opener->open_url(std::string(address));
}

}  // namespace velmora
