// The updater service's check: the service state made from the settings at start-up, and one
// updater per check, which asks the update endpoints for a newer version.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context/updater_settings.h"
#include "support/semver.h"
#include "updater/bundle_kind.h"
#include "updater/http_client.h"
#include "updater/pending_update.h"
#include "updater/update_manifest.h"

namespace velmora::updater {

enum class UpdaterErrorKind {
  InsecureEndpoint,  // service start: an endpoint that is not https
  NoEndpoints,       // making an updater
  UnsupportedOs,     // making an updater
  UnsupportedArch,   // making an updater
  ExtractPath,       // making an updater: no install location
  InvalidUrl,        // check: an endpoint that does not parse after the placeholders
  HttpClient,        // check: the HTTP client could not be made
  Network,           // check: no response (connection, TLS, time-out)
  Decode,            // check: a 2xx body that could not be read or is not JSON
  Manifest,          // check: JSON that is not a valid manifest
  NoRelease,         // check: every endpoint skipped
  PlatformNotFound,  // check: a newer version without an entry for this platform
  InsecureDownload,  // check: a download address that is not https
};

struct UpdaterError {
  UpdaterErrorKind kind;
  std::string message;
};

// Decides whether the manifest's version is offered over the installed one.
using VersionComparator =
    std::function<bool(const SemVer& installed, const UpdateManifest& manifest)>;

// What the application may give when it makes an updater; this application gives none.
struct UpdaterOptions {
  std::optional<std::string> target;  // replaces the operating-system name and platform keys
  std::vector<HttpHeader> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  ProxyUse proxy_use = ProxyUse::Default;
  std::optional<VersionComparator> comparator;
  // Trust anchors for a private update server (see HttpClientOptions::ca_file).
  std::optional<std::filesystem::path> ca_file;
  // Bounds of every request of the check and of the download; a smaller archive cap.
  TransferLimits limits;
  std::size_t max_archive_bytes = kMaxArchiveBytes;
  // The program that runs the privileged installer (a test build names a stand-in).
  std::filesystem::path pkexec = "/usr/bin/pkexec";
};

// The install location for an executable path: the application bundle when the executable's
// folder contains "Contents/MacOS", else the executable's own folder.
[[nodiscard]] std::expected<std::filesystem::path, UpdaterError> install_location_for(
    const std::filesystem::path& executable);

class Updater {
 public:
  // Makes an updater for one check. Fails with "Updater does not have any endpoints set.",
  // "Failed to determine updater package extract path." or an unsupported-platform error.
  [[nodiscard]] static std::expected<Updater, UpdaterError> make(const UpdaterSettings& settings,
                                                                 const SemVer& installed_version,
                                                                 UpdaterOptions options = {});

  // Asks the endpoints in order and gives the offered update, no update (nullopt) or an error.
  // Blocks for the network work: run it on a worker thread. Keeps nothing between calls.
  [[nodiscard]] std::expected<std::optional<PendingUpdate>, UpdaterError> check() const;

  [[nodiscard]] const std::vector<Url>& endpoints() const { return settings_.endpoints; }
  [[nodiscard]] const SemVer& installed_version() const { return installed_; }
  [[nodiscard]] const std::string& target() const { return target_; }
  [[nodiscard]] const std::string& arch() const { return arch_; }
  [[nodiscard]] BundleKind bundle_kind() const { return bundle_kind_; }
  [[nodiscard]] const std::filesystem::path& install_location() const { return install_location_; }

 private:
  Updater() = default;

  UpdaterSettings settings_;
  SemVer installed_;
  std::string target_;
  std::string arch_;
  BundleKind bundle_kind_ = BundleKind::App;
  std::filesystem::path install_location_;
  UpdaterOptions options_;
};

// The service state, made once at start-up from the settings.
class UpdaterService {
 public:
  // Refuses an endpoint that is not https unless "dangerousInsecureTransportProtocol" is set:
  // "The configured updater endpoint must use a secure protocol like `https`."
  [[nodiscard]] static std::expected<UpdaterService, UpdaterError> start(UpdaterSettings settings);

  [[nodiscard]] std::expected<Updater, UpdaterError> make_updater(
      const SemVer& installed_version, UpdaterOptions options = {}) const {
    return Updater::make(settings_, installed_version, std::move(options));
  }

  [[nodiscard]] const UpdaterSettings& settings() const { return settings_; }

 private:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  UpdaterSettings settings_;
};

}  // namespace velmora::updater
