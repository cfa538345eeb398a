/*
 * Sets up an updater for the running program. The build's OS and architecture names are chosen at
 * compile time; Updater::make checks the settings and those names, finds the install location from
 * the executable's path through install_location_for, and stores these with the caller's options.
 * UpdaterService::start checks the endpoints before constructing a service, and
 * http_client_options turns settings and per-request options into the HTTP client's options.
 */
#include "updater/updater.h"

#include <system_error>

#include "platform/posix/program_paths.h"

namespace velmora::updater {
namespace {

// The build's operating system and architecture as release manifests name them; null where the
// updater has no name for this build's.
#if defined(__linux__)
constexpr const char* kOsName = "linux";
#elif defined(__APPLE__)
constexpr const char* kOsName = "darwin";
#elif defined(_WIN32)
constexpr const char* kOsName = "windows";
#else
// Left null so that Updater::make fails with UnsupportedOs.
constexpr const char* kOsName = nullptr;
#endif

#if defined(__x86_64__)
constexpr const char* kArchName = "x86_64";
#elif defined(__i386__)
constexpr const char* kArchName = "x86";
#elif defined(__aarch64__)
constexpr const char* kArchName = "aarch64";
#elif defined(__arm__)
constexpr const char* kArchName = "arm";
#else
// Left null so that Updater::make fails with UnsupportedArch.
constexpr const char* kArchName = nullptr;
#endif

// One error stands for every way the install location cannot be found.
UpdaterError extract_path_error() {
  return {UpdaterErrorKind::ExtractPath, "Failed to determine updater package extract path."};
}

}  // namespace

// "/opt/app/bin/app" gives "/opt/app/bin"; "/Applications/X.app/Contents/MacOS/X" gives
// "/Applications/X.app".
std::expected<std::filesystem::path, UpdaterError> install_location_for(
    const std::filesystem::path& executable) {
  // A bare file name such as "app" has no parent path.
  if (!executable.has_parent_path()) return std::unexpected(extract_path_error());
  const std::filesystem::path folder = executable.parent_path();
  if (folder.native().find("Contents/MacOS") == std::string::npos) return folder;
  // The bundle: two levels above the executable's folder.
  const std::filesystem::path contents = folder.parent_path();
  // parent_path of a root gives the root back, so equality means no level is left to climb.
  if (contents == folder || !contents.has_parent_path()) {
    return std::unexpected(extract_path_error());
  }
  const std::filesystem::path bundle = contents.parent_path();
  if (bundle == contents) return std::unexpected(extract_path_error());
  return bundle;
}

std::expected<Updater, UpdaterError> Updater::make(const UpdaterSettings& settings,
                                                   const SemVer& installed_version,
                                                   UpdaterOptions options) {
  // The checks run in this order, so missing endpoints are reported before an unsupported
  // platform.
  if (settings.endpoints.empty()) {
    return std::unexpected(
        UpdaterError{UpdaterErrorKind::NoEndpoints, "Updater does not have any endpoints set."});
  }
  if (kOsName == nullptr) {
    return std::unexpected(UpdaterError{UpdaterErrorKind::UnsupportedOs,
                                        "Unsupported OS, expected one of `linux`, `darwin` or "
                                        "`windows`."});
  }
  if (kArchName == nullptr) {
    return std::unexpected(UpdaterError{UpdaterErrorKind::UnsupportedArch,
                                        "Unsupported application architecture, expected one of "
                                        "`x86`, `x86_64`, `arm` or `aarch64`."});
  }

  const auto executable = posix::executable_path();
  if (!executable) return std::unexpected(extract_path_error());
  auto location = install_location_for(*executable);
  if (!location) return std::unexpected(location.error());

  Updater updater;
  updater.settings_ = settings;
  updater.installed_ = installed_version;
  // A target given in the options replaces the OS name; the architecture is always the build's.
  updater.target_ = options.target.value_or(kOsName);
  updater.arch_ = kArchName;
  updater.bundle_kind_ = current_bundle_kind();
  updater.install_location_ = std::move(*location);
  // A comparator passed by the caller is kept even when downgrades are allowed.
  if (!options.comparator && settings.allow_downgrades) {
    // Any version other than the installed one is offered, an older one too.
    options.comparator = [](const SemVer& installed, const UpdateManifest& manifest) {
      // With 2.0.0 installed, a manifest offering 1.9.0 qualifies, while 2.0.0 does not.
      return manifest.version != installed;
    };
  }
  updater.options_ = std::move(options);
  return updater;
}

std::expected<UpdaterService, UpdaterError> UpdaterService::start(UpdaterSettings settings) {
  // The endpoint check's message becomes the error's text unchanged.
  if (auto checked = check_updater_endpoints(settings); !checked) {
    return std::unexpected(
        UpdaterError{UpdaterErrorKind::InsecureEndpoint, std::move(checked.error())});
  }
  return UpdaterService(std::move(settings));
}

HttpClientOptions http_client_options(const UpdaterRequestOptions& request,
                                      const UpdaterSettings& settings) {
  // Each dangerous_* setting loosens one check: certificates, host names, or the HTTPS-only
  // transport. Proxy, CA file and limits come from the request, no timeout is set, and bodies are
  // capped at kMaxManifestBytes.
  return HttpClientOptions{
      .user_agent = updater_user_agent(),
      .certificates = settings.dangerous_accept_invalid_certs ? CertificateCheck::AcceptInvalid
                                                              : CertificateCheck::Verify,
      .host_names = settings.dangerous_accept_invalid_hostnames ? HostNameCheck::AcceptInvalid
                                                                : HostNameCheck::Verify,
      .timeout = std::nullopt,
      .proxy = request.proxy,
      .proxy_use = request.proxy_use,
      .ca_file = request.ca_file,
      .transport = settings.dangerous_insecure_transport_protocol ? Transport::HttpOrHttps
                                                                  : Transport::HttpsOnly,
      .limits = request.limits,
      .max_body = kMaxManifestBytes,
      .decoding = ContentDecoding::Decode,
  };
}

}  // namespace velmora::updater
