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

namespace velmora::updater {

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

enum class CertificateCheck { Verify, AcceptInvalid };
enum class HostNameCheck { Verify, AcceptInvalid };
enum class ProxyUse { Default, Disabled };
// Where a request and its redirects may go: over https only, unless plain http is allowed for
// the updater.
enum class Transport { HttpsOnly, HttpOrHttps };
// Whether a body sent with a Content-Encoding is decoded (and an Accept-Encoding offered), or
// kept as the server's bytes.
enum class ContentDecoding { Decode, Keep };

// Bounds of one transfer. Each one ends the transfer with an error, so that no server can hold
// a request for good or fill the memory.
struct TransferLimits {
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer that moves fewer than low_speed_bytes per second for low_speed_time has stalled
  // (curl counts whole seconds).
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
};

// The largest update manifest read, after decoding.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
// The largest update archive downloaded: many times the program's own size.
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{256} << 20;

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
  Transport transport = Transport::HttpsOnly;
  TransferLimits limits;
  std::size_t max_body = kMaxManifestBytes;  // in bytes as delivered (decoded where decoding)
  ContentDecoding decoding = ContentDecoding::Decode;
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
  // Basic authorization. Fails when no response arrived (connection, TLS, time-out, an address
  // the transport rule refuses). A body that breaks off, stalls or outgrows max_body gives the
  // response with body_error set and the partial body dropped.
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

}  // namespace velmora::updater
