// A TCP listener on the loopback addresses that tells whether a web view sent to
// https://localhost:<port>/ has connected (the TLS handshake then fails; connecting is enough).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace velmora::testing {

class ConnectionWitness {
 public:
  ConnectionWitness() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // The same port on ::1 as well, where the resolver may look first; not every machine has it.
    fd6_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = htons(port_);
    if (fd6_ >= 0 && (::bind(fd6_, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 ||
                      ::listen(fd6_, 16) != 0)) {
      ::close(fd6_);
      fd6_ = -1;
    }
  }
  ~ConnectionWitness() {
    for (const int fd : {fd_, fd6_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ConnectionWitness(const ConnectionWitness&) = delete;
  ConnectionWitness& operator=(const ConnectionWitness&) = delete;

  // 0 when no listener could be made.
  [[nodiscard]] unsigned port() const { return port_; }
  [[nodiscard]] std::string address() const {
    return "https://localhost:" + std::to_string(port_) + "/";
  }
  // Whether a connection has arrived by now.
  [[nodiscard]] bool connected() const {
    for (const int fd : {fd_, fd6_}) {
      pollfd wait{fd, POLLIN, 0};
      if (fd >= 0 && ::poll(&wait, 1, 0) == 1) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  int fd6_ = -1;
  unsigned port_ = 0;
};

}  // namespace velmora::testing
