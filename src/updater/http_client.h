// A small HTTPS client for the updater: one GET at a time, the whole body in memory.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.h"

namespace velmora {

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

enum class CertificateCheck { Verify, AcceptInvalid };
enum class HostNameCheck { Verify, AcceptInvalid };
enum class ProxyUse { Default, Disabled };
// Where a redirect may lead: over https only, unless plain http is allowed for the updater.
enum class RedirectTransport { HttpsOnly, HttpOrHttps };

struct HttpClientOptions {
  std::string user_agent;
  CertificateCheck certificates = CertificateCheck::Verify;
  HostNameCheck host_names = HostNameCheck::Verify;
  std::optional<std::chrono::milliseconds> timeout;  // none: no limit
  std::optional<std::string> proxy;                  // none: the system's proxy settings
  ProxyUse proxy_use = ProxyUse::Default;            // Disabled: no proxy at all
  // Extra trust anchors (a PEM file) in place of the system's, for a private update server;
  // certificates are still verified.
  std::optional<std::filesystem::path> ca_file;
  RedirectTransport redirects = RedirectTransport::HttpsOnly;
};

// The user agent of every request the updater makes: the updater's name and version.
[[nodiscard]] std::string updater_user_agent();

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the status line arrived but the body could not be read whole.
  std::optional<std::string> body_error;
};

struct HttpError {
  std::string message;
};

class HttpClient {
 public:
  [[nodiscard]] static std::expected<HttpClient, HttpError> make(HttpClientOptions options);

  // Sends a GET request. A user name and password in the URL are taken out of it and sent as
  // Basic authorization. Fails when no response arrived (connection, TLS, time-out).
  [[nodiscard]] std::expected<HttpResponse, HttpError> get(
      const Url& url, const std::vector<HttpHeader>& headers) const;

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

 private:
  struct Handle;
  explicit HttpClient(HttpClientOptions options, std::unique_ptr<Handle> handle);
  HttpClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace velmora
