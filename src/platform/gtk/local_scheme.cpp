/*
 * Answers requests for a custom WebKit URI scheme. on_request keeps a reference to the request,
 * runs the LocalServer on a worker of the shared run time, and posts the answer back to the main
 * thread. There, finish builds a response stream, headers and status from it.
 * register_local_scheme hands SchemeData to the context to own and free, and marks the scheme
 * secure and CORS-enabled.
 */
#include "platform/gtk/local_scheme.h"

#include <libsoup/soup.h>

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/worker_pool.h"
#include "support/ascii.h"

namespace velmora::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, LocalAnswer answer) {
  // The body is moved to the heap so GBytes can wrap it without a copy; the free function deletes
  // it when the last reference to the bytes drops, which can be after the stream is read.
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // The match ignores case, and the header is still appended below along with all the others.
    if (equals_ignoring_ascii_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct SchemeData {
  LocalServer server;
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  // The extra reference keeps the request alive after on_request returns, until finish runs on the
  // main thread.
  std::shared_ptr<WebKitURISchemeRequest> held = ref_object(request);
  std::string address = webkit_uri_scheme_request_get_uri(request);
  shared_run_time().spawn(
      [server = scheme->server, address = std::move(address), held = std::move(held)]() mutable {
        LocalAnswer answer = server(address);
        // The response is built and finished on the main thread, where the web context lives.
        post_to_main([held = std::move(held), answer = std::move(answer)]() mutable {
          finish(held.get(), std::move(answer));
        });
      });
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           LocalServer server) {
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, new SchemeData{std::move(server)},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora::gtk
