/*
 * Starts a Python update server as a child process for the updater tests and lets tests steer and
 * inspect it through files. make_test_certificates runs openssl to make a CA and a server
 * certificate for the script to serve with. set_routes rewrites the routes file the script answers
 * from and empties the request log, which requests() reads back one JSON object per line. The
 * constructor learns both ports from the first line the child prints, and the destructor stops and
 * reaps the child.
 */
#include "update_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::testing {
namespace fs = std::filesystem;

bool make_test_certificates(const fs::path& folder, TestCertificates& out) {
  out.ca_file = folder / "ca.pem";
  out.server_cert = folder / "server.pem";
  out.server_key = folder / "server.key";
  const fs::path ca_key = folder / "ca.key";
  const fs::path csr = folder / "server.csr";
  const fs::path ext = folder / "server.ext";
  // The signing step reads this file, so it must exist first; the temporary stream closes, and so
  // flushes, at the end of this statement.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                        "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::vector<std::string> commands = {
      "openssl req -x509" + ec + " -keyout '" + ca_key.string() + "' -out '" +
          out.ca_file.string() +
          "' -days 2 -subj '/CN=velmora test CA'"
          " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
      "openssl req" + ec + " -keyout '" + out.server_key.string() + "' -out '" + csr.string() +
          "' -subj '/CN=127.0.0.1'",
      "openssl x509 -req -in '" + csr.string() + "' -CA '" + out.ca_file.string() + "' -CAkey '" +
          ca_key.string() + "' -CAcreateserial -days 2 -out '" + out.server_cert.string() +
          "' -extfile '" + ext.string() + "'",
  };
  for (const auto& command : commands) {
    // Tool output is discarded; the first step that exits nonzero stops the sequence and gives
    // false.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
  }
  return true;
}

UpdateServer::UpdateServer(const fs::path& folder, const TestCertificates& certificates,
                           int https_port)
    : routes_(folder / "routes.json"), log_(folder / "requests.log") {
  set_routes(nlohmann::json::object());
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/updater/update_server.py";
  std::vector<std::string> args = {"python3", script,        "--routes",   routes_.string(),
                                   "--log",   log_.string(), "--lifetime", "300"};
  args.insert(args.end(),
              {"--cert", certificates.server_cert.string(), "--key",
               certificates.server_key.string(), "--https-port", std::to_string(https_port)});
  int out[2];
  // On failure pid_ stays -1 and both ports stay 0, so running() is false and the destructor does
  // nothing.
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("python3", argv.data());
    // Reached only when exec fails; _exit keeps the forked copy from running the parent's exit
    // handlers and stream flushes.
    _exit(127);
  }
  // Without closing the parent's write end, the read below would never see end of file if the
  // child died before printing.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // The first line is read as the HTTPS port, then the plain port; an empty or malformed line
  // leaves them 0.
  std::istringstream(line) >> https_port_ >> plain_port_;
}

UpdateServer::~UpdateServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string UpdateServer::base(Transport transport) const {
  return transport == Transport::Https ? "https://127.0.0.1:" + std::to_string(https_port_)
                                       : "http://127.0.0.1:" + std::to_string(plain_port_);
}

void UpdateServer::set_routes(const nlohmann::json& routes) {
  std::ofstream(log_, std::ios::trunc).flush();
  // Written whole and renamed into place so that the server never reads half a file.
  const fs::path temp = routes_.string() + ".tmp";
  std::ofstream(temp, std::ios::trunc) << routes.dump();
  fs::rename(temp, routes_);
}

std::vector<ReceivedRequest> UpdateServer::requests() const {
  std::vector<ReceivedRequest> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    // A line that isn't valid JSON is skipped instead of throwing; missing fields default to an
    // empty path and empty headers.
    if (entry.is_discarded()) continue;
    out.push_back({entry.value("path", ""), entry.value("headers", nlohmann::json::object())});
  }
  return out;
}

int closed_port() {
  // Binding to port 0 lets the kernel pick a free loopback port; 0 is returned when binding or
  // reading it back fails.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);  // bound but never listening: connections are refused
  return port;
}

}  // namespace velmora::testing
