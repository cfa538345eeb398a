// A real WebKitGTK web view in a shown window, whose web context serves the shell's page
// scheme through serve_local_asset and sends all network traffic to the app host stand-in.
// Departures to other addresses are recorded and not loaded, so the page stays inspectable.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "startpage_app_host.h"

namespace velmora::testing {

// Runs the main loop until condition holds or timeout passes; tells which.
bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// Runs the main loop for a while (only where the test must show that nothing happens).
void run_for(std::chrono::milliseconds duration);

// The shared web context: the local scheme, the proxy and the stand-in's certificate.
WebKitWebContext* start_page_context(AppHostStandIn& app_host);

class StartPageView {
 public:
  explicit StartPageView(WebKitWebContext* context);
  ~StartPageView();
  StartPageView(const StartPageView&) = delete;
  StartPageView& operator=(const StartPageView&) = delete;

  void load(const std::string& uri);
  // The script's result as JSON text, or nothing when it throws or times out.
  std::optional<std::string> evaluate(const std::string& script);
  // The ids of the visible panels joined by ",", or "" before the page is there.
  std::string panel();
  bool wait_for_panel(const std::string& id, std::chrono::milliseconds timeout);
  void click(const std::string& id);

  // Main-frame navigations away from the shell's scheme, in order.
  [[nodiscard]] const std::vector<std::string>& departures() const { return departures_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::string> departures_;
};

}  // namespace velmora::testing
