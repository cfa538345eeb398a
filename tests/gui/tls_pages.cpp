/*
 * Makes a test CA and a localhost server certificate by running openssl through the shell, builds
 * the unshare wrapper that binds that CA over the system trust file, and runs a libsoup https
 * server answering from a path-keyed page map. TrustedPagesTest::SetUp uses them in that order:
 * certificates in the home folder, then the wrapper (skipping when none can be made), then the
 * server, whose port must be nonzero.
 */
#include "tls_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "program_runner.h"

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {
// The file the wrapper's bind mount covers; with no such file there is nothing to cover, so no
// wrapper is given.
constexpr const char* kSystemTrust = "/etc/ssl/certs/ca-certificates.crt";
}  // namespace

std::optional<LocalhostCertificates> make_localhost_certificates(const fs::path& folder) {
  LocalhostCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const std::string ca_key = (folder / "ca.key").string();
  const std::string csr = (folder / "server.csr").string();
  const std::string ext = (folder / "server.ext").string();
  std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                        "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // Order matters: the self-signed CA first, then the server key and request, then the CA signs
  // that request; each step reads files the one before wrote. Paths are single-quoted for the
  // shell.
  const std::vector<std::string> commands = {
      "openssl req -x509" + ec + " -keyout '" + ca_key + "' -out '" + made.ca.string() +
          "' -days 2 -subj '/CN=velmora test CA'"
          " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
      "openssl req" + ec + " -keyout '" + made.key.string() + "' -out '" + csr +
          "' -subj '/CN=localhost'",
      "openssl x509 -req -in '" + csr + "' -CA '" + made.ca.string() + "' -CAkey '" + ca_key +
          "' -CAcreateserial -days 2 -out '" + made.cert.string() + "' -extfile '" + ext + "'",
  };
  for (const auto& command : commands) {
    // The first non-zero status stops the loop and gives nothing; files already written stay in
    // folder.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  }
  return made;
}

std::optional<std::vector<std::string>> trusting_wrapper(const fs::path& ca) {
  if (!fs::exists(kSystemTrust)) return std::nullopt;
  // The wrapper is run by path: the program is started without a search of PATH.
  g_autofree gchar* unshare = g_find_program_in_path("unshare");
  // A trial run of true in a new mount namespace shows whether this host allows one before a
  // wrapper is promised.
  if (unshare == nullptr || !command_output({unshare, "--mount", "--", "true"})) {
    return std::nullopt;
  }
  // Inside sh -c, $0 is "sh" and $1 the CA; after the bind mount, shift drops the CA so exec runs
  // the words that follow this wrapper.
  return std::vector<std::string>{
      unshare, "--mount",
      "--",    "sh",
      "-c",    "mount --bind \"$1\" " + std::string(kSystemTrust) + " && shift && exec \"$@\"",
      "sh",    ca.string()};
}

TlsPageServer::TlsPageServer(const LocalhostCertificates& certificates) {
  const gtk::GObjectPtr<GTlsCertificate> tls(g_tls_certificate_new_from_files(
      certificates.cert.c_str(), certificates.key.c_str(), nullptr));
  // A certificate or key that cannot be loaded leaves server_ null and port_ 0.
  if (tls == nullptr) return;
  server_.reset(soup_server_new("tls-certificate", tls.get(), nullptr));
  soup_server_add_handler(server_.get(), nullptr, handle, this, nullptr);
  // Port 0 lets the system pick a free port.
  if (!soup_server_listen_local(server_.get(), 0,
                                static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                                     SOUP_SERVER_LISTEN_HTTPS),
                                nullptr)) {
    return;
  }
  g_autoslist(GUri) uris = soup_server_get_uris(server_.get());
  // The picked port is read back from the first listening URI; url() builds on it.
  if (uris != nullptr) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
}

TlsPageServer::~TlsPageServer() {
  if (server_ != nullptr) {
    soup_server_disconnect(server_.get());
  }
}

void TlsPageServer::add_page(std::string path, std::string html, Headers headers) {
  // Adding a path again replaces its page.
  pages_.insert_or_assign(std::move(path), Page{std::move(html), std::move(headers)});
}

std::string TlsPageServer::url(const char* path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

void TlsPageServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                           gpointer self) {
  auto* server = static_cast<TlsPageServer*>(self);
  const char* cookie =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Cookie");
  // Recorded before the lookup, so requests that get a 404 are kept too.
  server->requests_.push_back({path, cookie != nullptr ? cookie : ""});
  // The transparent std::less<> lets the map be searched with a string_view without building a
  // std::string.
  const auto page = server->pages_.find(std::string_view(path));
  if (page == server->pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : page->second.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_status(message, 200, nullptr);
  // SOUP_MEMORY_COPY copies the body, so replacing the page later does not touch this response.
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                   page->second.html.data(), page->second.html.size());
}

void TrustedPagesTest::SetUp() {
  ASSERT_FALSE(home_.path().empty());
  const auto certificates = make_localhost_certificates(home_.path());
  ASSERT_TRUE(certificates) << "openssl could not make the test certificates";
  auto wrapper = trusting_wrapper(certificates->ca);
  if (!wrapper) {
    GTEST_SKIP() << (::geteuid() != 0 ? "needs root: " : "cannot make ")
                 << "a private mount namespace for the test CA";
  }
  wrapper_ = std::move(*wrapper);
  pages_ = std::make_unique<TlsPageServer>(*certificates);
  // A port of 0 means the server did not start.
  ASSERT_NE(pages_->port(), 0);
}

}  // namespace velmora::testing
