// The listener handed from the entry program to the shell: its path is removed at exit, so only
// the socket file the listener is bound to is taken, and nothing else is ever removed.
#include "platform/posix/passed_listener.h"
#include "platform/posix/file_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_text.h"
#include "platform/posix/local_socket.h"
#include "test_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Hands `listener` over as exec_with_listener does, naming `path`, and takes it back.
std::optional<posix::PassedListener> hand_over(posix::Fd& listener, const fs::path& path) {
  const int fd = ::dup(listener.get());
  EXPECT_GE(fd, 3);
  ::setenv("VELMORA_LISTENER_FD", std::to_string(fd).c_str(), 1);
  ::setenv("VELMORA_LISTENER_PATH", path.c_str(), 1);
  // A refused descriptor is closed by the taking side.
  return posix::take_passed_listener();
}

TEST(PassedListener, OnlyTheListenersOwnSocketFileIsTakenAndRemoved) {
  testing::TestFolder dir;
  const fs::path socket = dir.path() / "s";
  const fs::path other = dir.path() / "other";
  const fs::path other_socket = dir.path() / "other-socket";
  write_file(other, "keep me");
  auto listener = posix::listen_at(socket);
  ASSERT_TRUE(listener.has_value());
  auto second = posix::listen_at(other_socket);
  ASSERT_TRUE(second.has_value());

  struct Row {
    const char* what;
    fs::path path;
    bool taken;
  };
  for (const auto& row :
       {Row{"another file", other, false}, Row{"another listener's socket", other_socket, false},
        Row{"a missing file", dir.path() / "missing", false},
        Row{"its own socket", socket, true}}) {
    SCOPED_TRACE(row.what);
    const auto taken = hand_over(*listener, row.path);
    EXPECT_EQ(taken.has_value(), row.taken);
    if (taken) {
      EXPECT_EQ(taken->path, socket);
    }
    EXPECT_EQ(std::getenv("VELMORA_LISTENER_PATH"), nullptr);
  }
  // A path too long for an address is bound through a link to its folder, and still taken.
  const fs::path deep = dir.path() / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(deep);
  auto long_listener = posix::listen_at(deep / "s");
  ASSERT_TRUE(long_listener.has_value());
  const auto long_taken = hand_over(*long_listener, deep / "s");
  ASSERT_TRUE(long_taken.has_value());
  EXPECT_EQ(long_taken->path, deep / "s");

  // What the shell does at exit with the path it holds: the socket it was handed goes, anything
  // else stays.
  const auto handed = posix::file_identity(socket);
  posix::remove_if_same(other, handed);
  EXPECT_EQ(read_file(other), "keep me");
  posix::remove_if_same(socket, handed);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

}  // namespace
}  // namespace velmora
