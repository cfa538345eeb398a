// A real update server for the check tests: the Python script next to this file, serving HTTPS
// with a certificate from a test CA made with the openssl command at test time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_folder.h"

namespace velmora::testing {

// A test CA and a certificate for 127.0.0.1 signed by it.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// Makes the certificates in folder; false when the openssl command fails.
[[nodiscard]] bool make_test_certificates(const std::filesystem::path& folder,
                                          TestCertificates& out);

struct ReceivedRequest {
  std::string path;        // with the query
  nlohmann::json headers;  // lower-case names
};

enum class Transport { Https, PlainHttp };

// Both transports from one process, sharing the routes and the request log.
class UpdateServer {
 public:
  // Starts the server, its https side at https_port when one is given; running() is false when
  // it could not be started.
  UpdateServer(const std::filesystem::path& folder, const TestCertificates& certificates,
               int https_port = 0);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  [[nodiscard]] bool running() const { return https_port_ != 0 && plain_port_ != 0; }
  // "https://127.0.0.1:<port>" or "http://127.0.0.1:<port>".
  [[nodiscard]] std::string base(Transport transport = Transport::Https) const;

  // Path to {"status", "body" or "file", "headers", "truncate", "endless", "stall"} ("file": a
  // file whose bytes are the body; "endless": the body repeated without end; "stall":
  // "headers" or "body", silence after the headers or half the body); other paths answer 404.
  // Also clears
  // the requests received so far.
  void set_routes(const nlohmann::json& routes);
  [[nodiscard]] std::vector<ReceivedRequest> requests() const;

 private:
  std::filesystem::path routes_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int https_port_ = 0;
  int plain_port_ = 0;
};

// A port on 127.0.0.1 with nothing listening on it.
[[nodiscard]] int closed_port();

}  // namespace velmora::testing
