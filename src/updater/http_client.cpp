#include "updater/http_client.h"

#include <curl/curl.h>

#include <mutex>

#include "config/build_config.h"
#include "support/percent_decode.h"

namespace velmora::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not thread-safe on every build of the library: run it once.
bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct BodySink {
  std::string body;
  std::size_t max = 0;
  bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<BodySink*>(target);
  const std::size_t bytes = size * count;
  if (bytes > sink->max - sink->body.size()) {
    sink->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
}

// The transfer's own detail where there is one (it names the host, the port or the time, and
// most often ends in the code's text already), else the code's text.
std::string curl_message(CURLcode code, const char* detail) {
  if (detail != nullptr && *detail != '\0') return detail;
  return curl_easy_strerror(code);
}

}  // namespace

struct HttpClient::Handle {
  EasyHandle easy;
  std::mutex mutex;  // one transfer at a time on the handle
};

std::string updater_user_agent() {
  return std::string(config::kProductName) + "-updater/" + std::string(config::kVersion);
}

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Handle> handle)
    : options_(std::move(options)), handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, HttpError> HttpClient::make(HttpClientOptions options) {
  if (!global_init()) return std::unexpected(HttpError{"the HTTP library could not be set up"});
  EasyHandle easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpError{"the HTTP client could not be made"});
  if (options.proxy) {
    // Checked here so that a bad proxy is an error of making the client, not of a request.
    if (curl_easy_setopt(easy.get(), CURLOPT_PROXY, options.proxy->c_str()) != CURLE_OK) {
      return std::unexpected(HttpError{"the proxy could not be set: " + *options.proxy});
    }
  }
  auto handle = std::make_unique<Handle>();
  handle->easy = std::move(easy);
  return HttpClient(std::move(options), std::move(handle));
}

std::expected<HttpResponse, HttpError> HttpClient::get(
    const Url& url, const std::vector<HttpHeader>& headers) const {
  std::scoped_lock lock(handle_->mutex);
  CURL* curl = handle_->easy.get();
  curl_easy_reset(curl);

  // Credentials leave the address and travel as Basic authorization.
  Url target = url;
  const std::string user = percent_decode(target.username());
  const std::string password = percent_decode(target.password());
  target.set_username("");
  target.set_password("");

  if (options_.transport == Transport::HttpsOnly && target.scheme() != "https") {
    return std::unexpected(HttpError{"the address does not use https: " + target.href()});
  }

  HttpResponse response;
  BodySink sink{.body = {}, .max = options_.max_body, .too_large = false};
  char error_text[CURL_ERROR_SIZE] = {};
  HeaderList header_list;
  for (const auto& header : headers) {
    const std::string line = header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(HttpError{"out of memory"});
    (void)header_list.release();
    header_list.reset(grown);
  }

  curl_easy_setopt(curl, CURLOPT_URL, target.href().c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Neither the request nor a redirect leaves https unless plain http is allowed: a manifest
  // fetched over https cannot be handed over to an unprotected answer.
  const char* protocols = options_.transport == Transport::HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  if (options_.decoding == ContentDecoding::Decode) {
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  } else {
    // The bytes the server sent, whatever Content-Encoding it names: a signature covers them.
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body));
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.limits.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(options_.limits.low_speed_time.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER,
                   options_.certificates == CertificateCheck::Verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST,
                   options_.host_names == HostNameCheck::Verify ? 2L : 0L);
  if (options_.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file->c_str());
  if (options_.timeout) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout->count()));
  }
  if (options_.proxy_use == ProxyUse::Disabled) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  } else if (options_.proxy) {
    curl_easy_setopt(curl, CURLOPT_PROXY, options_.proxy->c_str());
  }
  if (!user.empty() || !password.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  if (code != CURLE_OK) {
    const std::string message = sink.too_large || code == CURLE_FILESIZE_EXCEEDED
                                    ? "the answer is larger than the limit of " +
                                          std::to_string(options_.max_body) + " bytes"
                                    : curl_message(code, error_text);
    // A status line means the server answered and only the body failed.
    if (response.status == 0) return std::unexpected(HttpError{message});
    response.body_error = message;
    return response;  // the partial body is dropped
  }
  response.body = std::move(sink.body);
  return response;
}

}  // namespace velmora::updater
