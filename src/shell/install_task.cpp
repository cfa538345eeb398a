#include "shell/install_task.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <utility>

#include "config/build_config.h"
#include "shell/update_thread.h"
#include "support/ascii.h"
#include "updater/install_location.h"
#include "updater/update_install.h"
#include "updater/update_verify.h"

namespace velmora {
namespace {

// Where the task stopped. Kept apart only for the code's sake: every failure ends the same way.
enum class InstallFailure { Location, Client, Request, Status, Body, Verify, Install };

std::expected<void, InstallFailure> download_verify_install(const updater::PendingUpdate& update) {
  // Before anything is downloaded: only the program's own folder is ever replaced. The reason
  // goes to the standard error stream, as the dialog names none.
  if (auto location = updater::check_install_location(update.install_location); !location) {
    std::fprintf(stderr, "velmora: update refused: %s\n", location.error().message.c_str());
    return std::unexpected(InstallFailure::Location);
  }
  updater::HttpClientOptions options =
      updater::http_client_options(update.request, update.settings);
  options.max_body = update.request.max_archive_bytes;
  options.decoding = updater::ContentDecoding::Keep;
  auto client = updater::HttpClient::make(std::move(options));
  if (!client) return std::unexpected(InstallFailure::Client);
  auto response = client->get(update.download_url, download_headers(update.request.headers));
  if (!response) return std::unexpected(InstallFailure::Request);
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(InstallFailure::Status);
  }
  if (response->body_error) return std::unexpected(InstallFailure::Body);

  // The whole archive stays in memory; it leaves scope (and is released) once the
  // installation has returned.
  const std::string archive = std::move(response->body);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                            archive.size());
  const updater::VerifyInput input{
      .archive = bytes,
      .signature = update.signature,
      .public_key = update.settings.pubkey,
      .offered_version = update.version,
      .signed_version = update.settings.require_signed_version
                            ? updater::SignedVersionRule::Required
                            : updater::SignedVersionRule::Optional,
  };
  if (!updater::verify_update(input)) return std::unexpected(InstallFailure::Verify);
  if (!updater::install_archive(bytes, update.install_location)) {
    return std::unexpected(InstallFailure::Install);
  }
  return {};
}

bool is_accept(const updater::HttpHeader& header) {
  // Header names compare without regard to ASCII case.
  return equals_ignoring_ascii_case(header.name, "accept");
}

}  // namespace

std::vector<updater::HttpHeader> download_headers(std::vector<updater::HttpHeader> headers) {
  if (std::ranges::none_of(headers, is_accept)) {
    headers.push_back({"Accept", "application/octet-stream"});
  }
  return headers;
}

std::string update_failed_text() {
  return "The update could not be installed. Download the latest version from " +
         std::string(config::kWebDomain) + ".";
}

void spawn_install_task(updater::PendingUpdate update, ShellApp app) {
  ShellApp runner = app;
  runner->spawn_task([update = std::move(update), app = std::move(app)]() mutable {
    install_update(std::move(update), std::move(app));
  });
}

void install_update(updater::PendingUpdate update, ShellApp app) {
  if (download_verify_install(update)) {
    // update_in_progress stays raised until the process ends. On this worker thread the
    // restart does not return once the event loop has taken the request.
    app->restart();
    return;
  }
  // Lowered before the dialog is shown, so the next check may offer the update again.
  update_in_progress.store(false);
  DialogService* dialogs = app->dialogs();
  if (dialogs == nullptr) return;
  MessageDialog dialog = dialogs->new_message(update_failed_text());
  dialog.title = "Update failed";
  dialog.kind = DialogKind::Warning;
  // A dialog that cannot be handed to the main thread (the loop has ended) is dropped.
  (void)dialogs->show(std::move(dialog), [](DialogAnswer) {});
}

}  // namespace velmora
