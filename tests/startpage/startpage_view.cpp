/*
 * Serves the shell's local scheme from the start page's asset table under a fixed security policy,
 * inside an ephemeral web context that routes all traffic through AppHostStandIn and trusts its
 * certificate for both hosts. StartPageView puts a web view in a shown window and injects a script
 * that timestamps each fetch and each panel shown. It records navigations away from the local
 * scheme instead of loading them. run_until drives the GTK main loop. evaluate, panel,
 * wait_for_panel and click are all built on it, so they must run on the thread that initialised
 * GTK.
 */
#include "startpage_view.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>

#include "config/build_config.h"
#include "context/asset_table.h"
#include "context/local_serving.h"

namespace velmora::testing {
namespace {

// The SecurityPolicy as the built-in configuration gives it.
std::string security_policy() {
  // connect-src names only the app host, so the page may fetch nothing else.
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "font-src 'self'; connect-src https://" +
         std::string(config::kAppHost) +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

void serve_request(WebKitURISchemeRequest* request, gpointer) {
  // Both statics are built on the first request and reused for every later one.
  static const AssetTable table = AssetTable::start_page();
  static const std::string policy = security_policy();
  LocalResponse answer =
      serve_local_asset(webkit_uri_scheme_request_get_uri(request), table, policy);
  const gsize size = answer.body.size();
  // g_bytes_new copies the body, so the response does not depend on answer after this function
  // returns.
  const gtk::GBytesPtr bytes(g_bytes_new(answer.body.data(), size));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Content-Type is both appended as a header and set as the response's content type.
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Returning G_SOURCE_CONTINUE keeps the 10 ms ticker firing until run_until removes it.
gboolean wake(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Without the ticker a blocking iteration with no pending event could outlast the deadline; with
  // it, a 50 ms timeout is overrun by about one tick plus event handling.
  const guint ticker = g_timeout_add(10, wake, nullptr);  // bounds each blocking iteration
  // The condition is checked before any iteration, so one that already holds returns at once, and
  // a zero timeout just reports it.
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  g_source_remove(ticker);
  return met;
}

void run_for(std::chrono::milliseconds duration) {
  (void)run_until([] { return false; }, duration);
}

WebKitWebContext* start_page_context(AppHostStandIn& app_host) {
  // Ephemeral data keeps no cookies or cache between runs.
  const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  g_autoptr(WebKitNetworkProxySettings) proxy =
      webkit_network_proxy_settings_new(app_host.proxy_uri().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data.get(),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  // The new context is returned to the caller, which keeps it.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  for (const std::string_view host : {config::kAppHost, config::kStartHost}) {
    webkit_web_context_allow_tls_certificate_for_host(context, app_host.certificate(),
                                                      std::string(host).c_str());
  }
  const std::string scheme(config::kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registering the scheme as secure and CORS-enabled lets pages on it fetch the https app host.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

StartPageView::StartPageView(WebKitWebContext* context) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 480, 360);
  // Instrumentation injected before the page's own script: when each probe started and when
  // each panel was last shown, on the page's own clock (so a loaded machine cannot skew it).
  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_autoptr(WebKitUserScript) probe_clock = webkit_user_script_new(
      "window.__probes = []; window.__shown = {};"
      "var realFetch = window.fetch;"
      "window.fetch = function () { window.__probes.push(performance.now());"
      "  return realFetch.apply(this, arguments); };"
      "new MutationObserver(function (records) { records.forEach(function (r) {"
      "  if (!r.target.hidden && r.target.id) window.__shown[r.target.id] = performance.now();"
      "}); }).observe(document, {subtree: true, attributes: true, attributeFilter: ['hidden']});",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content.get(), probe_clock);
  // The web context and content manager are construct properties, so the view is made with
  // g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content.get(), nullptr));
  // The handler gets this; the destructor disconnects it before destroying the window, so it never
  // sees a freed view.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&StartPageView::on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
}

StartPageView::~StartPageView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
}

gboolean StartPageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  // Responses are left to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only main-frame navigations to the local scheme load. A click on signIn toward kApp +
  // "login?app=desktop" falls through, as do new-window requests even to the local scheme.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      uri.starts_with(std::string(config::kLocalScheme) + ":")) {
    return FALSE;
  }
  // The address is recorded and the navigation ignored, so the page stays as it was; TRUE marks
  // the decision as made here.
  static_cast<StartPageView*>(self)->departures_.push_back(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void StartPageView::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::optional<std::string> StartPageView::evaluate(const std::string& script) {
  struct Result {
    bool done = false;
    std::optional<std::string> json;
  };
  // Shared with the callback, which may come after a timed-out wait.
  auto result = std::make_shared<Result>();
  // A heap copy of the shared_ptr is the callback's user data, and the callback adopts and deletes
  // it. Result therefore lives until both sides let go, even after a timed-out wait.
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> holder(
            static_cast<std::shared_ptr<Result>*>(data));
        Result* out = holder->get();
        const GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr));
        // A script that throws yields no value, so json stays empty while done is still set.
        if (value) {
          const gtk::GCharPtr json(jsc_value_to_json(value.get(), 0));
          if (json) out->json = json.get();
        }
        out->done = true;
      },
      new std::shared_ptr<Result>(result));
  // The callback always comes (an unloaded view answers with an error); wait for it.
  (void)run_until([&] { return result->done; }, std::chrono::seconds(10));
  // After 10 s without an answer the failure is recorded without stopping the test, and nothing is
  // returned.
  if (!result->done) {
    ADD_FAILURE() << "script evaluation did not answer";
  }
  return result->json;
}

std::string StartPageView::panel() {
  const auto json = evaluate(
      "['loading', 'welcome', 'offline'].filter(function (id) {"
      "  var e = document.getElementById(id); return e && !e.hidden; }).join(',')");
  // The JSON quotes are stripped: "\"welcome\"" becomes welcome, and "\"\"" becomes "". The panel
  // ids contain no characters that JSON escapes.
  return json && json->size() >= 2 ? json->substr(1, json->size() - 2) : "";
}

// Each pass polls panel() and then runs the loop for 50 ms. The deadline is checked after the
// poll, so even a zero timeout looks once; one panel() call may itself wait up to 10 s.
bool StartPageView::wait_for_panel(const std::string& id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (panel() == id) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    run_for(std::chrono::milliseconds(50));
  }
}

// The id goes inside single quotes in the script, so it must contain none; the result is not used.
void StartPageView::click(const std::string& id) {
  (void)evaluate("document.getElementById('" + id + "').click(); true");
}

}  // namespace velmora::testing
