// The bare client of the hand-over benchmark: the least a second launch must do. It connects to
// the socket given first and writes the hand-over message of the rest of its arguments (its own
// working directory, 00 00, the arguments joined by 00), then ends.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  char cwd[4096];
  std::string message = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  message.append(2, '\0');
  for (int i = 2; i < argc; ++i) {
    if (i > 2) message.push_back('\0');
    message += argv[i];
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  const char* data = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
    if (sent <= 0) return 1;
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return ::close(fd) == 0 ? 0 : 1;
}
