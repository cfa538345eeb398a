#include "shell/install_task.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "config/build_config.h"
#include "shell/update_thread.h"
#include "support/ascii.h"
#include "support/error_line.h"
#include "updater/install_location.h"
#include "updater/update_install.h"
#include "updater/update_verify.h"

namespace velmora {
namespace {

// Why the task stopped: "<stage>: <cause>", the stage one of download, verification and
// install.
using InstallFailure = std::string;

std::unexpected<InstallFailure> failed(std::string_view stage, std::string_view cause) {
  return std::unexpected(std::string(stage) + ": " + std::string(cause));
}

std::expected<void, InstallFailure> download_verify_install(const updater::PendingUpdate& update) {
  // Before anything is downloaded: only the program's own folder is ever replaced.
  if (auto location = updater::check_install_location(update.install_location); !location) {
    return failed("install", location.error().message);
  }
  updater::HttpClientOptions options =
      updater::http_client_options(update.request, update.settings);
  options.max_body = update.request.max_archive_bytes;
  options.decoding = updater::ContentDecoding::Keep;
  auto client = updater::HttpClient::make(std::move(options));
  if (!client) return failed("download", client.error().message);
  auto response = client->get(update.download_url, download_headers(update.request.headers));
  if (!response) return failed("download", response.error().message);
  if (response->status < 200 || response->status > 299) {
    return failed("download", "HTTP status " + std::to_string(response->status));
  }
  if (response->body_error) return failed("download", *response->body_error);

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
  if (auto verified = updater::verify_update(input); !verified) {
    return failed("verification", verified.error().message);
  }
  const updater::UpdateArchive to_install{
      .bytes = bytes, .signature = update.signature, .version = update.version};
  if (auto installed =
          updater::install_archive(to_install, update.install_location, update.request.pkexec);
      !installed) {
    return failed("install", installed.error().message);
  }
  return {};
}

bool is_accept(const updater::HttpHeader& header) {
  // Header names compare without regard to ASCII case.
  return equals_ignoring_ascii_case(header.name, "accept");
}

void report_one_line(std::string_view prefix, std::string_view cause) {
  std::string line(prefix);
  line += cause;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';  // one line, whatever the cause's text holds
  }
  report_error_line(line);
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

void report_update_failure(std::string_view cause) {
  report_one_line("velmora: update failed: ", cause);
}

void report_update_check_failure(std::string_view cause) {
  report_one_line("velmora: update check failed: ", cause);
}

void install_update(updater::PendingUpdate update, ShellApp app) {
  const auto done = download_verify_install(update);
  if (done) {
    // update_in_progress stays raised until the process ends. On this worker thread the
    // restart does not return once the event loop has taken the request.
    app->restart();
    return;
  }
  // The dialog names no cause; standard error does, in one line.
  report_update_failure(done.error());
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
