// The offer of one update, made by the update check and handed on (moved, never shared) through
// the prompt and the install task to the verification and installation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context/updater_settings.h"
#include "support/url/url.h"
#include "updater/http_client.h"
#include "updater/publication_time.h"

namespace velmora::updater {

// How requests to the update server are made: the check's settings, carried on to the
// download (which sets no overall time-out).
struct UpdaterRequestOptions {
  std::vector<HttpHeader> headers;
  std::optional<std::string> proxy;
  ProxyUse proxy_use = ProxyUse::Default;
  std::optional<std::filesystem::path> ca_file;  // see HttpClientOptions::ca_file
  TransferLimits limits;
  std::size_t max_archive_bytes = kMaxArchiveBytes;
  std::filesystem::path pkexec = "/usr/bin/pkexec";  // see UpdaterOptions::pkexec
};

struct PendingUpdate {
  std::string version;          // offered version, canonical form
  std::string current_version;  // installed version, canonical form
  Url download_url;
  std::string signature;  // Base64 text of the archive's minisign signature
  std::optional<std::string> notes;
  std::optional<PublicationTime> pub_date;
  std::string target;
  std::filesystem::path install_location;
  std::string manifest_json;  // the endpoint's JSON answer as received
  UpdaterRequestOptions request;
  UpdaterSettings settings;  // public key, "requireSignedVersion", certificate switches
};

// The HTTP client options for a request made on behalf of this update: the transport rule of
// the settings, the limits of the request options, the manifest's size cap and decoding. The
// download sets its own cap and keeps the archive's bytes as sent.
[[nodiscard]] HttpClientOptions http_client_options(const UpdaterRequestOptions& request,
                                                    const UpdaterSettings& settings);

}  // namespace velmora::updater
