// The update check: ask each endpoint in turn, read the manifest, decide on the version and
// pick the entry for this platform.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/ascii.h"
#include "support/replace_all.h"
#include "updater/updater.h"

namespace velmora::updater {
namespace {

// Control bytes, DEL, "+" and every non-ASCII byte are percent-encoded; "+" would otherwise
// read as a space in a query.
std::string encode_version(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // For example, "1.0.0+build" becomes "1.0.0%2Bbuild": '+' is 0x2B, so its high nibble gives
    // '2' and its low nibble gives 'B'. Characters such as '/', '?', '&' and '#' pass unchanged.
    if (byte <= 0x1F || byte == 0x7F || byte == '+' || byte >= 0x80) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  const auto same = [name](const HttpHeader& header) {
    return equals_ignoring_ascii_case(header.name, name);
  };
  // The comparison ignores case, so a caller's "accept" header keeps the default from being added.
  return std::ranges::any_of(headers, same);
}

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    // Keys are quoted but not escaped.
    out += '"' + keys[i] + '"';
  }
  return out + "]";
}

}  // namespace

std::expected<std::optional<PendingUpdate>, UpdaterError> Updater::check() const {
  // 1. Headers.
  std::vector<HttpHeader> headers = options_.headers;
  // The default Accept goes only into the check's headers. The request options below carry the
  // caller's headers without it.
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/json"});

  // The version is encoded once and substituted into every endpoint. Target, arch and bundle kind
  // are substituted as they are.
  const std::string version = encode_version(installed_.to_string());
  const std::string bundle_kind(bundle_kind_name(bundle_kind_));
  const UpdaterRequestOptions request{.headers = options_.headers,
                                      .proxy = options_.proxy,
                                      .proxy_use = options_.proxy_use,
                                      .ca_file = options_.ca_file,
                                      .limits = options_.limits,
                                      .max_archive_bytes = options_.max_archive_bytes,
                                      .pkexec = options_.pkexec};

  // 2. The endpoints in order.
  std::optional<UpdaterError> last_error;
  std::optional<long> last_status;  // of an endpoint skipped for its HTTP status
  std::optional<UpdateManifest> manifest;
  std::string manifest_json;
  // Endpoints are tried in order, and the first that yields a manifest ends the loop.
  for (const Url& endpoint : settings_.endpoints) {
    // The parser writes the braces of a path as %7B and %7D but leaves those of a query.
    std::string text = endpoint.href();
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", target_);
    replace_all(text, "%7B%7Barch%7D%7D", arch_);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", bundle_kind);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", target_);
    replace_all(text, "{{arch}}", arch_);
    replace_all(text, "{{bundle_type}}", bundle_kind);
    auto url = Url::parse(text);
    if (!url) {
      // The text is left out: it may hold the endpoint's user name and password.
      return std::unexpected(
          UpdaterError{UpdaterErrorKind::InvalidUrl,
                       "the update endpoint is not a valid URL once its placeholders are set"});
    }

    HttpClientOptions client_options = http_client_options(request, settings_);
    // The time-out is set for the check only; the options carried on to the download get none.
    client_options.timeout = options_.timeout;
    auto client = HttpClient::make(std::move(client_options));
    if (!client) {
      return std::unexpected(UpdaterError{UpdaterErrorKind::HttpClient, client.error().message});
    }

    auto response = client->get(*url, headers);
    if (!response) {
      last_error = UpdaterError{UpdaterErrorKind::Network, response.error().message};
      // The failure is remembered and the next endpoint is tried. A later success clears it.
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      // A status is only remembered. If any network or manifest error is still held, that error is
      // returned instead, whatever the order in which they occurred.
      last_status = response->status;
      continue;
    }
    // 204 means there is no update, and no further endpoints are asked.
    if (response->status == 204) return std::nullopt;
    // A body or JSON failure ends the whole check, while a manifest that fails to read moves on to
    // the next endpoint.
    if (response->body_error) {
      return std::unexpected(UpdaterError{UpdaterErrorKind::Decode, *response->body_error});
    }
    if (!nlohmann::json::accept(response->body)) {
      return std::unexpected(
          UpdaterError{UpdaterErrorKind::Decode, "the update endpoint's answer is not JSON"});
    }
    auto read = read_update_manifest(response->body);
    if (!read) {
      last_error = UpdaterError{UpdaterErrorKind::Manifest, std::move(read.error())};
      continue;
    }
    // Cleared so that an earlier endpoint's failure does not override this success.
    last_error.reset();
    manifest = std::move(*read);
    manifest_json = std::move(response->body);
    break;
  }

  // 3. After the loop.
  if (last_error) return std::unexpected(std::move(*last_error));
  if (!manifest) {
    std::string message = "Could not fetch a valid release JSON from the remote";
    if (last_status) message += " (HTTP status " + std::to_string(*last_status) + ")";
    return std::unexpected(UpdaterError{UpdaterErrorKind::NoRelease, std::move(message)});
  }

  // 4. Version decision.
  const bool offered = options_.comparator ? (*options_.comparator)(installed_, *manifest)
                                           : manifest->version > installed_;
  // By default only a strictly greater version is offered, so an equal version is not. A
  // comparator, when set, replaces that test.
  if (!offered) return std::nullopt;

  // 5. Platform entry.
  std::vector<std::string> keys;
  // An explicit target is the only key tried. Otherwise, with target_ "linux", arch_ "x86_64" and
  // bundle kind K, "linux-x86_64-K" is tried before "linux-x86_64".
  if (options_.target) {
    keys.push_back(*options_.target);
  } else {
    keys.push_back(target_ + "-" + arch_ + "-" + bundle_kind);
    keys.push_back(target_ + "-" + arch_);
  }
  const UpdatePlatformEntry* entry = nullptr;
  for (const auto& key : keys) {
    if ((entry = manifest->entry_for(key)) != nullptr) break;
  }
  if (entry == nullptr) {
    return std::unexpected(UpdaterError{
        UpdaterErrorKind::PlatformNotFound,
        options_.target
            ? "the platform `" + keys.front() + "` was not found in the response `platforms` object"
            : "None of the fallback platforms `" + quoted_list(keys) +
                  "` were found in the response `platforms` object"});
  }

  // The archive is held to the endpoints' rule: https, unless plain http is allowed.
  if (!settings_.dangerous_insecure_transport_protocol && entry->url.scheme() != "https") {
    // The comparison is exact, so any scheme other than "https" is refused unless insecure
    // transport is allowed.
    return std::unexpected(
        UpdaterError{UpdaterErrorKind::InsecureDownload,
                     "The update's download address must use a secure protocol like `https`."});
  }

  // 6. The offer.
  return PendingUpdate{
      .version = manifest->version.to_string(),
      .current_version = installed_.to_string(),
      .download_url = entry->url,
      .signature = entry->signature,
      .notes = manifest->notes,
      .pub_date = manifest->pub_date,
      .target = target_,
      .install_location = install_location_,
      .manifest_json = std::move(manifest_json),
      .request = request,
      .settings = settings_,
  };
}

}  // namespace velmora::updater
