// Pages over https on localhost for the tests that start the built program: a test CA and a
// certificate made with the openssl command, a wrapper that makes the program trust that CA, and
// a page server that keeps the requests it was sent.
//
// The program sees the test CA as the system's trust store through a private mount namespace
// of its own ("unshare --mount"), with the CA bound over the system's trust file.
#pragma once

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "test_folder.h"

namespace velmora::testing {

// A test CA and a certificate for localhost signed by it.
struct LocalhostCertificates {
  std::filesystem::path ca, cert, key;
};

// Makes the certificates in folder; nothing when the openssl command fails.
[[nodiscard]] std::optional<LocalhostCertificates> make_localhost_certificates(
    const std::filesystem::path& folder);

// The words of ProgramOptions::wrapper that run the program in a private mount namespace where
// ca stands in for the system's trust file; nothing when such a namespace cannot be made here.
[[nodiscard]] std::optional<std::vector<std::string>> trusting_wrapper(
    const std::filesystem::path& ca);

// Pages served over https on localhost from the main context, with the certificate given.
class TlsPageServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string path;
    std::string cookie;  // the Cookie header as sent; empty when there was none
  };

  // port() is 0 when it could not start.
  explicit TlsPageServer(const LocalhostCertificates& certificates);
  ~TlsPageServer();
  TlsPageServer(const TlsPageServer&) = delete;
  TlsPageServer& operator=(const TlsPageServer&) = delete;

  // Serves html at path, with the response headers given; other paths answer 404.
  void add_page(std::string path, std::string html, Headers headers = {});

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const char* path) const;
  // Every request so far, in the order they came, 404s included.
  [[nodiscard]] const std::vector<Request>& requests() const { return requests_; }

 private:
  struct Page {
    std::string html;
    Headers headers;
  };

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                     gpointer self);

  gtk::GObjectPtr<SoupServer> server_;
  int port_ = 0;
  std::map<std::string, Page, std::less<>> pages_;
  std::vector<Request> requests_;
};

// A test of the built program against https pages of localhost that it trusts: a home folder,
// certificates made for localhost, the wrapper under which the program trusts their CA and the
// page server. Skipped where no private mount namespace can be made here.
class TrustedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override;

  TestFolder home_;
  std::vector<std::string> wrapper_;  // for ProgramOptions::wrapper
  std::unique_ptr<TlsPageServer> pages_;
};

}  // namespace velmora::testing
