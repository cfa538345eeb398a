// The single-instance service with real sockets in a temporary folder: the message format, the
// three roles, the stale socket, the listener's bounds and the peer check, and the choice of the
// socket's folder.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "context/app_context.h"
#include "fake_platform.h"
#include "launch/hand_over_message.h"
#include "launch/socket_folder.h"
#include "test_folder.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using fake::FakeApp;
using namespace velmora::posix;

// The identifier every app_with context carries; its dots and dashes give the socket file name
// org_velmora_test_desktop_si.sock that several tests below spell out by hand.
const std::string kIdentifier = "org.velmora-test.desktop";

// ---------------------------------------------------------------- the message and the path

TEST(SocketName, DotsAndDashesBecomeUnderscores) {
  // Each '.' and '-' becomes '_', and "_si.sock" is appended to the result.
  EXPECT_EQ(socket_file_name("org.velmora.desktop"), "org_velmora_desktop_si.sock");
  // Worked example: "a-b..c/D" has its dash and both dots replaced, giving "a_b__c/D", while the
  // slash and the capital D pass through unchanged before the suffix is added.
  EXPECT_EQ(socket_file_name("a-b..c/D"), "a_b__c/D_si.sock");
}

// The message is the working directory, then two zero bytes, then the arguments joined by single
// zero bytes, with no zero after the last argument.
TEST(HandOverMessage, IsTheWorkingDirectoryTwoZerosAndTheJoinedArguments) {
  const std::vector<std::string> args = {"/p", "a"};
  EXPECT_EQ(encode_hand_over("/", args), "/\0\0/p\0a"s);
  const std::vector<std::string> one = {"/p"};
  // An empty working directory makes the message start with the two zero bytes, so the decoder
  // still finds the split at once.
  EXPECT_EQ(encode_hand_over("", one), "\0\0/p"s);  // no working directory
  const std::vector<std::string> odd = {"/p", "x\xffy", ""};
  // Bytes that are not UTF-8 are each replaced by the three bytes of the replacement character:
  // the lone 0xc3 ends the working directory and 0xff sits mid-argument. The empty last argument
  // leaves a trailing zero byte, so it survives decoding.
  EXPECT_EQ(encode_hand_over("/h\xc3", odd), "/h\xef\xbf\xbd\0\0/p\0x\xef\xbf\xbdy\0"s);
}

// One decoding case. An empty expected value means the message is dropped rather than handed on.
struct DecodeCase {
  std::string_view name;
  std::string bytes;
  std::optional<HandOver> expected;
};

// Test listings show the case by its name.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Worked example from the table: "d\0\0\0b" splits at its first double zero, at index 1, giving
// working directory "d". The rest, "\0b", then splits at every zero into the arguments "" and "b".
// Input without a double zero is not read as a working directory: it yields one empty argument and
// an empty directory, the same as empty input.
TEST_P(Decode, SplitsAtTheFirstDoubleZeroThenAtEveryZero) {
  EXPECT_EQ(decode_hand_over(GetParam().bytes), GetParam().expected);
}

using S = std::string;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Messages, Decode, ::testing::Values(
  DecodeCase{"example", "/\0\0/p\0a"s, HandOver{{"/p", "a"}, "/"}},
  DecodeCase{"final_zero_keeps_an_empty_argument", "/\0\0/p\0"s, HandOver{{"/p", ""}, "/"}},
  DecodeCase{"no_double_zero", S("/p"), HandOver{{""}, ""}},
  DecodeCase{"empty", S(), HandOver{{""}, ""}},
  DecodeCase{"empty_working_directory", "\0\0/p"s, HandOver{{"/p"}, ""}},
  DecodeCase{"first_double_zero_splits", "d\0\0\0b"s, HandOver{{"", "b"}, "d"}},
  DecodeCase{"replacement_character_is_text", "/\0\0\xef\xbf\xbd"s,
             HandOver{{"\xef\xbf\xbd"}, "/"}},
  DecodeCase{"not_utf8_is_dropped", "/\0\0/p\0\xff"s, std::nullopt},
  DecodeCase{"truncated_sequence_is_dropped", "/\0\0\xe2\x82"s, std::nullopt}),
  [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------- the service

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // Polls every 5 ms. The condition is checked before the clock, so a condition met at the last
  // moment still counts; false means the limit passed first.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every app built here gets an AppContext with kIdentifier. Services started from these apps in
// one folder therefore derive the same socket name and meet one another.
std::shared_ptr<FakeApp> app_with(std::vector<std::string> arguments) {
  fake::FakeAppOptions options;
  options.arguments = std::move(arguments);
  auto app = std::make_shared<FakeApp>(options);
  auto context = std::make_shared<AppContext>();
  context->config.identifier = kIdentifier;
  app->set_context(std::move(context));
  return app;
}

// A first copy whose listener runs on a thread of the test, recording every hand-over.
class FirstCopy {
 public:
  // The handler captures this and runs on the listener's own thread, so it appends under mutex_.
  // Every member, app included, is initialised by its default initialiser before this body runs.
  // start is expected to make the copy a first copy in a folder where nothing listens yet.
  explicit FirstCopy(const std::filesystem::path& folder, ReadLimits limits = {}) {
    SingleInstanceOptions options;
    options.socket_folder = folder;
    options.read_limits = limits;
    service = std::make_shared<SingleInstanceService>(
        [this](const ShellApp&, std::vector<std::string> args, std::string cwd) {
          std::lock_guard lock(mutex_);
          received_.push_back(HandOver{std::move(args), std::move(cwd)});
        },
        std::move(options));
    EXPECT_TRUE(service->start(*app));
    EXPECT_EQ(service->role(), InstanceRole::FirstCopy);
    // The listener has a thread of its own: nothing goes to the run time.
    EXPECT_EQ(app->queued_tasks(), 0u);
  }
  // The destructor shuts down again even after a test called shut_down itself, so a second release
  // and wait must also report the listener's end.
  ~FirstCopy() { shut_down(); }

  // As the orderly shut-down: the resource table is emptied, the listener ends.
  void shut_down() {
    // Emptying the resource table is what ends the listener, and its socket file goes with it. The
    // wait gives the listener thread at most 5 s.
    app->release_resources();
    EXPECT_TRUE(service->wait_for_listener_end(5s));
  }
  // Returns a copy taken under the lock, because the listener thread may append at the same time.
  [[nodiscard]] std::vector<HandOver> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits for at least count hand-overs, not exactly count, so callers that need an exact number
  // check size() themselves.
  bool wait_for(std::size_t count) {
    return wait_until([&] { return received().size() >= count; });
  }

  std::shared_ptr<FakeApp> app = app_with({"/usr/bin/velmora"});
  std::shared_ptr<SingleInstanceService> service;

 private:
  mutable std::mutex mutex_;
  std::vector<HandOver> received_;
};

// A second launch with these arguments; its exit status when it asked to end.
struct SecondLaunch {
  // Stays empty when the service never called exit_process, which is how an unconnected or first
  // copy shows.
  std::optional<int> exit_status;
  InstanceRole role = InstanceRole::Undecided;
};
// exit_process only records the status, so a second copy returns here instead of ending the test
// process. result is captured by reference and filled before the local service is destroyed on
// return. Its hand-over handler does nothing, because a second copy only sends.
SecondLaunch launch_again(const std::filesystem::path& folder, std::vector<std::string> args) {
  SecondLaunch result;
  auto app = app_with(std::move(args));
  SingleInstanceOptions options;
  options.socket_folder = folder;
  options.exit_process = [&](int status) { result.exit_status = status; };
  SingleInstanceService service([](const ShellApp&, std::vector<std::string>, std::string) {},
                                std::move(options));
  EXPECT_TRUE(service.start(*app));
  result.role = service.role();
  EXPECT_EQ(app->queued_tasks(), 0u);
  return result;
}

// A raw client: connects, sends, and closes unless asked to keep the connection.
int connect_raw(const std::filesystem::path& path) {
  // Copying stops one byte short of sun_path, so the zeroed address keeps a terminating zero and a
  // longer path is cut. The function returns -1 when the connect fails and closes the socket
  // first.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
// Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a write to a peer that
// has closed into an error return instead of a SIGPIPE. Empty bytes connect and close without
// sending anything.
void send_raw(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = connect_raw(path);
  ASSERT_GE(fd, 0);
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;  // the listener may cut off a peer that sends too much
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::close(fd);
}

// Returns an empty string if getcwd fails. A second launch in this process reports this directory
// as its working directory.
std::string current_directory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// A full round trip: one first copy, then two second launches handed over one after another on the
// same listener.
TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsAndEndsWithZero) {
  const testing::TestFolder folder("velmora-si");
  FirstCopy first(folder.path());
  const auto socket = folder.path() / "org_velmora_test_desktop_si.sock";
  EXPECT_EQ(first.service->socket_path(), socket);
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Only the permission bits are compared; 0600 leaves read and write to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user may connect";
  // The listener is the one resource the first copy keeps in its app.
  EXPECT_EQ(first.app->kept_resources(), 1u);

  // The arguments cover a byte that is not UTF-8 ("b\xff"), which arrives as the replacement
  // character, and a trailing empty argument, which arrives unchanged.
  const auto second =
      launch_again(folder.path(), {"/opt/velmora", "https://app.velmora.se/a", "b\xff", ""});
  EXPECT_EQ(second.role, InstanceRole::SecondCopy);
  EXPECT_EQ(second.exit_status, 0);
  ASSERT_TRUE(first.wait_for(1));
  // The working directory is this test's own, because launch_again runs in the same process.
  EXPECT_EQ(first.received()[0],
            (HandOver{{"/opt/velmora", "https://app.velmora.se/a", "b\xef\xbf\xbd", ""},
                      current_directory()}));

  // One after another, on the same listener.
  EXPECT_EQ(launch_again(folder.path(), {"/opt/velmora"}).exit_status, 0);
  ASSERT_TRUE(first.wait_for(2));
  EXPECT_EQ(first.received()[1].args, std::vector<std::string>{"/opt/velmora"});

  first.shut_down();
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket file goes with the lock";
  // The next launch becomes a first copy again.
  FirstCopy next(folder.path());
}

// A socket file whose listener is gone: connecting to it fails, so the first copy may remove it
// and bind anew.
TEST(SingleInstance, ASocketFileLeftByACrashedCopyIsReplaced) {
  const testing::TestFolder folder("velmora-si");
  const auto socket = folder.path() / "org_velmora_test_desktop_si.sock";
  {
    // Bound and closed without removing its file, as a copy that crashed leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(socket));
  // Started on top of the stale file, this copy must still become the first copy, and the launch
  // below proves it is listening.
  FirstCopy first(folder.path());
  EXPECT_EQ(launch_again(folder.path(), {"/p", "x"}).exit_status, 0);
  ASSERT_TRUE(first.wait_for(1));
  EXPECT_EQ(first.received()[0].args, (std::vector<std::string>{"/p", "x"}));
}

// A 100-character folder name under the temporary folder makes the full socket path too long for
// sun_path.
TEST(SingleInstance, ASocketPathLongerThanAnAddressIsReachedThroughALinkToItsFolder) {
  const testing::TestFolder folder("velmora-si");
  const auto deep = folder.path() / std::string(100, 'd');
  std::filesystem::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  FirstCopy first(deep);
  // The service reports the long path itself, not the shorter one it connects or binds through.
  EXPECT_EQ(first.service->socket_path(), deep / "org_velmora_test_desktop_si.sock");
  EXPECT_TRUE(std::filesystem::is_socket(first.service->socket_path()));
  EXPECT_EQ(launch_again(deep, {"/p", "deep"}).exit_status, 0);
  ASSERT_TRUE(first.wait_for(1));
  EXPECT_EQ(first.received()[0].args, (std::vector<std::string>{"/p", "deep"}));
  first.shut_down();
  EXPECT_FALSE(std::filesystem::exists(first.service->socket_path()));
}

// std::string("a\0b", 3) keeps the zero byte, which no path given to a system call can hold. The
// service must then neither listen nor connect.
TEST(SingleInstance, APathHoldingAZeroByteGivesAnUnconnectedCopy) {
  const testing::TestFolder folder("velmora-si");
  auto app = app_with({"/p"});
  SingleInstanceOptions options;
  options.socket_folder = folder.path() / std::string("a\0b", 3);
  bool exited = false;
  options.exit_process = [&](int) { exited = true; };
  SingleInstanceService service([](const ShellApp&, std::vector<std::string>, std::string) {},
                                std::move(options));
  // start still succeeds. The copy runs unconnected, without exiting, keeping a resource or
  // queueing a task.
  EXPECT_TRUE(service.start(*app));
  EXPECT_EQ(service.role(), InstanceRole::Unconnected);
  EXPECT_FALSE(exited);
  EXPECT_EQ(app->kept_resources(), 0u);
  EXPECT_EQ(app->queued_tasks(), 0u);
}

// A listener already bound at the entry is passed in, so start takes it over as a first copy
// without the lock and connect of the usual decision.
TEST(SingleInstance, TheEntrysBoundSocketIsTakenOverWithoutADecision) {
  const testing::TestFolder folder("velmora-si");
  const auto socket = folder.path() / "entry.sock";
  auto bound = listen_at(socket);
  ASSERT_TRUE(bound);
  std::vector<HandOver> received;
  std::mutex mutex;
  SingleInstanceOptions options;
  options.passed_listener = PassedListener{std::move(*bound), socket};
  auto service = std::make_shared<SingleInstanceService>(
      [&](const ShellApp&, std::vector<std::string> args, std::string cwd) {
        std::lock_guard lock(mutex);
        received.push_back(HandOver{std::move(args), std::move(cwd)});
      },
      std::move(options));
  auto app = app_with({"/p"});
  EXPECT_TRUE(service->start(*app));
  EXPECT_EQ(service->role(), InstanceRole::FirstCopy);
  EXPECT_EQ(service->socket_path(), socket);
  // A raw well-formed message: working directory "/" and arguments "/p" and "x".
  send_raw(socket, "/\0\0/p\0x"s);
  EXPECT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return received.size() == 1;
  }));
  app->release_resources();
  EXPECT_TRUE(service->wait_for_listener_end(5s));
  // The passed socket's file is removed at shut-down like one the service bound itself.
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// The limits: at most 1024 bytes per message and 300 ms per peer.
TEST(SingleInstance, SilentSlowOversizedAndMalformedPeersAreDroppedAndTheNextIsServed) {
  const testing::TestFolder folder("velmora-si");
  FirstCopy first(folder.path(), ReadLimits{.max_bytes = 1024, .deadline = 300ms});
  const auto socket = first.service->socket_path();

  // A peer that connects and never closes: cut off at the deadline.
  const int silent = connect_raw(socket);
  ASSERT_GE(silent, 0);
  // Too many bytes, and bytes that are not UTF-8.
  send_raw(socket, std::string(64 * 1024, 'x'));
  // 0xc0 0xaf is not valid UTF-8, so decoding drops the whole message.
  send_raw(socket, "/\0\0/p\0\xc0\xaf"s);
  // Nothing at all: an empty message is well-formed (one empty argument).
  send_raw(socket, "");
  // The real launch comes after every bad peer and must still be served.
  EXPECT_EQ(launch_again(folder.path(), {"/p", "last"}).exit_status, 0);

  ASSERT_TRUE(first.wait_for(2));
  const auto received = first.received();
  // Exactly two hand-overs arrive, in sending order: the empty message as one empty argument, then
  // the launch. The oversized and malformed messages are never handed on.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (HandOver{{""}, ""}));
  EXPECT_EQ(received[1].args, (std::vector<std::string>{"/p", "last"}));
  ::close(silent);
}

// Runs body in a child process as an unprivileged user; its exit status.
std::optional<int> as_other_user(const std::function<int()>& body) {
  // The group is switched before the user, since giving up root first would leave setgid without
  // the right to change the group. The child ends through _exit, so nothing of the parent's test
  // framework runs twice. Exit status 90 marks a failed switch.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  // Empty when fork or waitpid fails or the child did not exit normally, for example after a
  // signal.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

TEST(SingleInstance, AHandOverFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: switching to another user";
  const testing::TestFolder folder("velmora-si");
  FirstCopy first(folder.path());
  const auto socket = first.service->socket_path();
  // The file's mode already keeps other users out; open it to reach the peer check itself.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  // The length, 33, is given outright because the message contains zero bytes and construction
  // from a character pointer would stop at the first one.
  const std::string message("/\0\0/p\0https://app.velmora.se/evil", 33);
  EXPECT_EQ(as_other_user([&] {
              const int fd = connect_raw(socket);
              if (fd < 0) return 1;
              // The listener may refuse and close before every byte is written.
              (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
              ::close(fd);
              return 0;
            }),
            0);
  // The folder goes back to 0700 before the launch, because the launch's own folder check refuses
  // a folder others may enter.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);  // a folder others may enter is refused
  EXPECT_EQ(launch_again(folder.path(), {"/p", "mine"}).exit_status, 0);
  ASSERT_TRUE(first.wait_for(1));
  const auto received = first.received();
  // Exactly one hand-over: the other user's message was never handed on, and the user's own launch
  // after it still was.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/p", "mine"}));
}

// ---------------------------------------------------------------- the socket folder and path

// What sits at the folder's path before the service looks at it.
enum class Squatter { Nothing, OwnFolder, OpenFolder, GroupFolder, OtherUsersFolder, File, Link };

// One folder case. An empty expected_error means the folder passes the check and may hold the
// socket.
struct FolderCase {
  std::string_view name;
  Squatter squatter;
  FolderCreation creation;
  std::optional<SystemFailure> expected_error;  // none: usable
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class SocketFolderCheck : public ::testing::TestWithParam<FolderCase> {};

// The folder's name is arbitrary. What matters is what sits at that path when
// prepare_socket_folder and the service look at it.
TEST_P(SocketFolderCheck, OnlyARealFolderOfTheUsersOwnThatNoOtherMayEnterIsUsed) {
  const FolderCase& c = GetParam();
  if (c.squatter == Squatter::OtherUsersFolder && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root: a folder of another user";
  }
  const testing::TestFolder base("velmora-si");
  const auto folder = base.path() / "velmora-1000";
  switch (c.squatter) {
    case Squatter::Nothing:
      break;
    case Squatter::OwnFolder:
    case Squatter::OpenFolder:
    case Squatter::GroupFolder:
    case Squatter::OtherUsersFolder:
      // Every folder case starts from a 0700 folder, since the umask can only narrow the mode, and
      // is then loosened or handed to uid 65534.
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      if (c.squatter == Squatter::OpenFolder) {
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
      }
      if (c.squatter == Squatter::GroupFolder) {
        ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);  // closed to others, open to the group
      }
      if (c.squatter == Squatter::OtherUsersFolder) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
      }
      break;
    case Squatter::File:
      // A regular file with one byte occupies the path where a folder is expected.
      std::ofstream(folder) << "x";
      break;
    case Squatter::Link:
      // A link to a folder that would pass: still refused, never followed.
      ASSERT_EQ(::mkdir((base.path() / "elsewhere").c_str(), 0700), 0);
      // The link's target is a private 0700 folder that would pass on its own, so a refusal here
      // can only come from the link itself.
      ASSERT_EQ(::symlink((base.path() / "elsewhere").c_str(), folder.c_str()), 0);
      break;
  }
  // On success, lstat, which does not follow links, shows a real folder narrowed to 0700, also
  // when it was just made.
  const auto prepared = prepare_socket_folder({folder, c.creation});
  if (!c.expected_error) {
    ASSERT_TRUE(prepared) << prepared.error().message();
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  } else {
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().failure, *c.expected_error);
  }
  // On a folder it refuses, the service starts as an unconnected copy: no listener, no
  // connection.
  auto app = app_with({"/p"});
  SingleInstanceOptions options;
  options.socket_folder = folder;
  options.folder_creation = c.creation;
  // The same folder and creation rule given to a service decide its role. An accepted folder gives
  // a first copy; a refused one gives an unconnected copy, and start succeeds in both cases.
  SingleInstanceService service([](const ShellApp&, std::vector<std::string>, std::string) {},
                                std::move(options));
  EXPECT_TRUE(service.start(*app));
  EXPECT_EQ(service.role(),
            !c.expected_error ? InstanceRole::FirstCopy : InstanceRole::Unconnected);
  // The release and the wait run in both cases and must succeed even when there was no listener.
  app->release_resources();
  EXPECT_TRUE(service.wait_for_listener_end(5s));
}

// MakeIfMissing creates an absent folder, while Existing reports it as Missing. Folders open to
// others, to the group or owned by another user are Denied, and a file or a link is NotFolder.
INSTANTIATE_TEST_SUITE_P(
    Squatters, SocketFolderCheck,
    ::testing::Values(
        FolderCase{"MissingIsMade", Squatter::Nothing, FolderCreation::MakeIfMissing, {}},
        FolderCase{"MissingRuntimeFolder", Squatter::Nothing, FolderCreation::Existing,
                   SystemFailure::Missing},
        FolderCase{"OwnFolder", Squatter::OwnFolder, FolderCreation::MakeIfMissing, {}},
        FolderCase{"OpenToOthers", Squatter::OpenFolder, FolderCreation::MakeIfMissing,
                   SystemFailure::Denied},
        FolderCase{"OpenToTheGroup", Squatter::GroupFolder, FolderCreation::MakeIfMissing,
                   SystemFailure::Denied},
        FolderCase{"AnotherUsersFolder", Squatter::OtherUsersFolder, FolderCreation::MakeIfMissing,
                   SystemFailure::Denied},
        FolderCase{"AFile", Squatter::File, FolderCreation::MakeIfMissing,
                   SystemFailure::NotFolder},
        FolderCase{"ALink", Squatter::Link, FolderCreation::MakeIfMissing,
                   SystemFailure::NotFolder}),
    [](const auto& info) { return std::string(info.param.name); });

// XDG_RUNTIME_DIR as the session may leave it.
enum class Runtime { Unset, Empty, Relative, Own, Missing, AFile, OpenToOthers, AnotherUsers };
// One setting of the runtime folder and whether it is used. refused means the choice carries a
// one-line reason.
struct RuntimeCase {
  std::string_view name;
  Runtime runtime;
  bool used;     // the socket lives there
  bool refused;  // one line for the standard error stream
};
void PrintTo(const RuntimeCase& c, std::ostream* out) { *out << c.name; }

class SocketFolderChoice : public ::testing::TestWithParam<RuntimeCase> {};

// The runtime folder is a fresh path under the temporary folder, not the session's real one, and
// choose_socket_folder receives it as an explicit setting.
TEST_P(SocketFolderChoice, TheRuntimeFolderOnlyWhenItIsTheUsersOwnElseOneInTheCacheFolder) {
  const RuntimeCase& c = GetParam();
  if (c.runtime == Runtime::AnotherUsers && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root: a folder of another user";
  }
  const testing::TestFolder base("velmora-si");
  const auto runtime = base.path() / "run";
  // The setting defaults to the absolute runtime path. Missing keeps it but never creates the
  // folder, while Unset, Empty and Relative replace it.
  std::optional<std::string> setting = runtime.string();
  switch (c.runtime) {
    case Runtime::Unset:
      setting.reset();
      break;
    case Runtime::Empty:
      setting = "";
      break;
    case Runtime::Relative:
      setting = "run";
      break;
    case Runtime::Missing:
      break;
    case Runtime::AFile:
      std::ofstream(runtime) << "x";
      break;
    case Runtime::Own:
    case Runtime::OpenToOthers:
    case Runtime::AnotherUsers:
      ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
      if (c.runtime == Runtime::OpenToOthers) {
        ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
      }
      if (c.runtime == Runtime::AnotherUsers) {
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
      }
      break;
  }
  // The cache folder is never created here; the fallback inside it is made when the folder is
  // prepared.
  const auto cache = base.path() / "cache";
  const auto choice = choose_socket_folder(setting, cache);
  if (c.used) {
    EXPECT_EQ(choice.folder.path, runtime);
    EXPECT_EQ(choice.folder.creation, FolderCreation::Existing);
  } else {
    // The fallback is velmora/socket inside the cache folder, marked to be made if missing.
    EXPECT_EQ(choice.folder.path, cache / "velmora" / "socket");
    EXPECT_EQ(choice.folder.creation, FolderCreation::MakeIfMissing);
  }
  // An unset or empty variable falls back quietly. A relative, missing, file, open or foreign
  // setting falls back with a one-line refusal that names XDG_RUNTIME_DIR.
  ASSERT_EQ(choice.refusal.has_value(), c.refused);
  if (c.refused) {
    EXPECT_NE(choice.refusal->find("XDG_RUNTIME_DIR"), std::string::npos) << *choice.refusal;
    EXPECT_EQ(choice.refusal->find('\n'), std::string::npos) << "one line";
  }
  // The folder in the cache folder is made private and passes the check.
  EXPECT_TRUE(prepare_socket_folder(choice.folder));
}

// Only the user's own private runtime folder is used; every other setting ends in the cache
// fallback.
INSTANTIATE_TEST_SUITE_P(
    Settings, SocketFolderChoice,
    ::testing::Values(RuntimeCase{"Unset", Runtime::Unset, false, false},
                      RuntimeCase{"Empty", Runtime::Empty, false, false},
                      RuntimeCase{"Relative", Runtime::Relative, false, true},
                      RuntimeCase{"Own", Runtime::Own, true, false},
                      RuntimeCase{"Missing", Runtime::Missing, false, true},
                      RuntimeCase{"AFile", Runtime::AFile, false, true},
                      RuntimeCase{"OpenToOthers", Runtime::OpenToOthers, false, true},
                      RuntimeCase{"AnotherUsers", Runtime::AnotherUsers, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketFolderChoice, NoCacheFolderLeavesNoFolder) {
  // With neither a runtime setting nor a cache folder there is nowhere to put the socket, and the
  // chosen path is empty.
  EXPECT_TRUE(choose_socket_folder(std::nullopt, std::nullopt).folder.path.empty());
}

// Another user's listener, bound in a folder of theirs and moved to path by root: it never
// accepts, and reports whether anything connected to it or sent it a byte.
class OtherUsersListener {
 public:
  // staging is opened to everyone so the child, running as uid 65534, can bind there. The ready
  // pipe tells the parent the socket is listening, and done_ keeps the child waiting until
  // untouched(). On a listening socket, POLLIN with a zero timeout means a connection is waiting,
  // which gives exit status 1; 90 and 91 mark a failed switch or bind. The parent then moves the
  // socket file to path.
  OtherUsersListener(const std::filesystem::path& staging, const std::filesystem::path& path) {
    EXPECT_EQ(::chmod(staging.c_str(), 0777), 0);
    const auto bound = staging / "theirs.sock";
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(done_), 0);
    child_ = ::fork();
    if (child_ == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
      auto listener = listen_at(bound);
      if (!listener) ::_exit(91);
      (void)!::write(ready[1], "r", 1);
      char ignored;
      (void)!::read(done_[0], &ignored, 1);
      pollfd wait{listener->get(), POLLIN, 0};
      ::_exit(::poll(&wait, 1, 0) == 1 ? 1 : 0);
    }
    char signal;
    EXPECT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    if (!path.empty()) {
      EXPECT_EQ(::rename(bound.c_str(), path.c_str()), 0);
    }
    // With an empty path the socket stays in the staging folder, where a link can point at it.
    socket_ = path.empty() ? bound : path;
  }
  // Whether nothing ever reached it.
  bool untouched() {
    (void)!::write(done_[1], "d", 1);
    int status = 0;
    const bool ended = ::waitpid(child_, &status, 0) == child_ && WIFEXITED(status);
    ::close(done_[0]);
    ::close(done_[1]);
    return ended && WEXITSTATUS(status) == 0;
  }
  [[nodiscard]] const std::filesystem::path& socket() const { return socket_; }

 private:
  pid_t child_ = -1;
  int done_[2] = {-1, -1};
  std::filesystem::path socket_;
};

// The socket file at the path belongs to uid 65534 and its listener is that user's. The launch has
// to give up within a second, run unconnected and not exit, and no connection may reach the
// listener.
TEST(SingleInstance, AnotherUsersListenerAtThePathGetsNothingAndHoldsNothingUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: switching to another user";
  const testing::TestFolder folder("velmora-si");
  const testing::TestFolder staging("velmora-si");
  const auto socket = folder.path() / "org_velmora_test_desktop_si.sock";
  OtherUsersListener theirs(staging.path(), socket);
  const auto started = std::chrono::steady_clock::now();
  const auto second = launch_again(folder.path(), {"/p", "https://app.velmora.se/secret"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(second.role, InstanceRole::Unconnected);
  EXPECT_FALSE(second.exit_status);
  EXPECT_TRUE(theirs.untouched()) << "a connection reached another user's listener";
}

TEST(SingleInstance, AFileOrALinkAtThePathIsReplacedNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of another user";
  // The same check runs twice, first with a regular file of another user at the socket path, then
  // with a link of another user pointing at a live listener.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    const testing::TestFolder folder("velmora-si");
    const testing::TestFolder staging("velmora-si");
    const auto socket = folder.path() / "org_velmora_test_desktop_si.sock";
    std::optional<OtherUsersListener> theirs;
    if (link) {
      theirs.emplace(staging.path(), std::filesystem::path());
      // lchown changes the owner of the link itself, not of the socket it points to.
      ASSERT_EQ(::symlink(theirs->socket().c_str(), socket.c_str()), 0);
      ASSERT_EQ(::lchown(socket.c_str(), 65534, 65534), 0);
    } else {
      std::ofstream(socket) << "x";
      ASSERT_EQ(::chown(socket.c_str(), 65534, 65534), 0);
    }
    // Both the file and the link are replaced by the first copy's own socket; the launch reaching
    // it proves the replacement.
    FirstCopy first(folder.path());
    EXPECT_EQ(launch_again(folder.path(), {"/p", "mine"}).exit_status, 0);
    ASSERT_TRUE(first.wait_for(1));
    EXPECT_EQ(first.received()[0].args, (std::vector<std::string>{"/p", "mine"}));
    if (theirs) {
      EXPECT_TRUE(theirs->untouched()) << "the link was followed";
    }
  }
}

TEST(SingleInstance, AListenerThatNeverAcceptsDelaysTheStartOnlyUntilTheConnectLimit) {
  const testing::TestFolder folder("velmora-si");
  const auto socket = folder.path() / "org_velmora_test_desktop_si.sock";
  // A stalled copy of this user: listening, its queue full, never accepting.
  auto stalled = listen_at(socket);
  ASSERT_TRUE(stalled);
  ASSERT_EQ(::listen(stalled->get(), 0), 0);
  std::vector<Fd> queued;
  while (queued.size() < 64) {
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(client));
  }
  // If 64 connects all succeed, the queue never filled and the test could not show a stalled
  // listener.
  ASSERT_LT(queued.size(), 64u) << "the queue never filled";

  auto app = app_with({"/p"});
  SingleInstanceOptions options;
  options.socket_folder = folder.path();
  // Only the connect limit is shortened, to 200 ms. The start must then end within 2 s as an
  // unconnected copy that does not exit.
  options.connect_limits.connect = 200ms;
  bool exited = false;
  options.exit_process = [&](int) { exited = true; };
  SingleInstanceService service([](const ShellApp&, std::vector<std::string>, std::string) {},
                                std::move(options));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(service.start(*app));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(service.role(), InstanceRole::Unconnected);
  EXPECT_FALSE(exited);
}

TEST(SingleInstance, TwoHundredIdleClientsHoldNoHandOverBack) {
  const testing::TestFolder folder("velmora-si");
  // Each idle client may stay 10 s before its deadline, much longer than the 2 s the launch is
  // given.
  FirstCopy first(folder.path(), ReadLimits{.max_bytes = 1024, .deadline = 10s});
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(connect_raw(first.service->socket_path()));
    ASSERT_GE(idle.back(), 0);
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(launch_again(folder.path(), {"/p", "now"}).exit_status, 0);
  // The launch is handed over within 2 s while 200 connected clients have sent nothing, so the
  // listener does not serve peers one at a time in arrival order.
  ASSERT_TRUE(wait_until([&] { return first.received().size() == 1; }, 2s))
      << "the hand-over waited for the idle clients";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(first.received()[0].args, (std::vector<std::string>{"/p", "now"}));
  for (const int fd : idle) ::close(fd);
}

TEST(SingleInstance, EmptyHandOversQueuedTogetherAreHandedOnOnceAndHoldNoLaunchBack) {
  const testing::TestFolder folder("velmora-si");
  // The handler holds the listener on its first call, so that what follows queues up.
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<HandOver> received;
    void release() {
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    }
    std::vector<HandOver> seen() {
      std::lock_guard lock(mutex);
      return received;
    }
  };
  // The shared state is captured by value, so the handler's copy stays valid on the listener
  // thread whatever order things end in.
  auto held = std::make_shared<Held>();
  SingleInstanceOptions options;
  options.socket_folder = folder.path();
  auto service = std::make_shared<SingleInstanceService>(
      [held](const ShellApp&, std::vector<std::string> args, std::string cwd) {
        std::unique_lock lock(held->mutex);
        held->received.push_back(HandOver{std::move(args), std::move(cwd)});
        held->changed.notify_all();
        // After release() the predicate is already true, so later calls return at once.
        held->changed.wait(lock, [&] { return held->released; });
      },
      std::move(options));
  auto app = app_with({"/p"});
  ASSERT_TRUE(service->start(*app));
  send_raw(service->socket_path(), "");
  // Results are kept in variables and asserted only after the shut-down below. A failed assertion
  // there would return before release(), leaving the listener thread blocked in the handler.
  const bool first_held = wait_until([&] { return held->seen().size() == 1; });
  // A flood of connections that close without a word, then a real launch behind them.
  for (int i = 0; i < 100; ++i) send_raw(service->socket_path(), "");
  // The launch returns with status 0 while the handler is still blocked, so the second copy does
  // not wait for the hand-over to be handled.
  const auto launch = launch_again(folder.path(), {"/p", "behind"});
  held->release();
  const bool arrived = wait_until([&] {
    const auto seen = held->seen();
    return !seen.empty() && seen.back().args == std::vector<std::string>{"/p", "behind"};
  });
  app->release_resources();
  EXPECT_TRUE(service->wait_for_listener_end(5s));

  ASSERT_TRUE(first_held);
  EXPECT_EQ(launch.exit_status, 0);
  const auto seen = held->seen();
  ASSERT_TRUE(arrived) << "the launch's hand-over never came; calls: " << seen.size();
  // Fewer than ten calls for 101 empty messages and one launch: empty hand-overs that queued
  // together are passed on once, not once each.
  EXPECT_LT(seen.size(), 10u) << "the empty hand-overs were handed on one by one";
  EXPECT_EQ(seen.front(), (HandOver{{""}, ""}));
}

// ---------------------------------------------------------------- launches at the same moment

// Launches started together, each deciding on a thread of its own with its own lock file
// descriptor, as separate processes would.
TEST(LaunchRole, LaunchesAtTheSameMomentGiveExactlyOneFirstCopy) {
  // Ten trials of 20 launches each. Odd trials first leave a stale socket file at the path.
  constexpr int kLaunches = 20;
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const testing::TestFolder folder("velmora-si");
    const auto socket = folder.path() / socket_file_name(kIdentifier);
    if (trial % 2 == 1) {
      // A file left by a crashed copy: removed once, never after another launch bound.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
    }
    std::vector<LaunchRole> roles(kLaunches);
    std::atomic<bool> go{false};
    std::vector<std::thread> launches;
    for (int i = 0; i < kLaunches; ++i) {
      launches.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        roles[i] = decide_launch_role({folder.path(), FolderCreation::Existing}, socket, "m");
      });
    }
    go.store(true);
    for (auto& launch : launches) launch.join();
    int first = 0;
    int handed_over = 0;
    for (auto& role : roles) {
      if (auto* copy = std::get_if<velmora::FirstCopy>(&role)) {
        ++first;
        EXPECT_TRUE(copy->listener.valid());
        // The winner's socket is still the file at the path, so no late removal of the stale file
        // took away the socket a launch had already bound.
        EXPECT_EQ(file_identity(socket), copy->identity) << "its socket is still in place";
      }
      if (std::holds_alternative<HandedOver>(role)) ++handed_over;
    }
    EXPECT_EQ(first, 1);
    // Every other launch handed its message over to the winner, so none ended unconnected.
    EXPECT_EQ(handed_over, kLaunches - 1);
  }
}

TEST(LaunchRole, ACopyInTheCacheFallbackIsFoundOnceTheRuntimeFolderIsUsable) {
  const testing::TestFolder runtime("velmora-si");
  const testing::TestFolder cache("velmora-si");
  // Started while the runtime folder was refused: it listens in the fallback.
  FirstCopy first(cache.path());
  auto app = app_with({"/p", "later"});
  SingleInstanceOptions options;
  options.socket_folder = runtime.path();
  // The second copy's own folder is usable and empty, but it also searches the cache folder and
  // shares the lock kept there.
  options.other_socket_folders = {cache.path()};
  options.lock_folder = {cache.path(), FolderCreation::MakeIfMissing};
  std::optional<int> exited;
  options.exit_process = [&](int status) { exited = status; };
  SingleInstanceService second([](const ShellApp&, std::vector<std::string>, std::string) {},
                               std::move(options));
  EXPECT_TRUE(second.start(*app));
  EXPECT_EQ(second.role(), InstanceRole::SecondCopy);
  EXPECT_EQ(exited, 0);
  ASSERT_TRUE(first.wait_for(1));
  EXPECT_EQ(first.received()[0].args, (std::vector<std::string>{"/p", "later"}));
  // The hand-over reached the copy in the cache folder, and nothing was bound in the runtime
  // folder.
  EXPECT_FALSE(std::filesystem::exists(runtime.path() / socket_file_name(kIdentifier)))
      << "a second listener was bound";
}

// Whether the runtime folder or the fallback is chosen, the lock lives in the fallback. Two copies
// started under different settings therefore still take the same lock.
TEST(SocketFolderChoice, TheLockAndTheSearchIncludeTheCacheFallbackWhateverFolderIsChosen) {
  const testing::TestFolder runtime("velmora-si");
  const testing::TestFolder cache("velmora-si");
  const auto fallback = cache.path() / "velmora" / "socket";
  const auto usable = choose_socket_folder(runtime.path().string(), cache.path());
  EXPECT_EQ(usable.folder.path, runtime.path());
  EXPECT_EQ(usable.other_folders, std::vector<std::filesystem::path>{fallback});
  EXPECT_EQ(usable.lock_folder.path, fallback);
  const auto missing = choose_socket_folder((runtime.path() / "gone").string(), cache.path());
  EXPECT_EQ(missing.folder.path, fallback);
  // When the fallback is already the chosen folder, there is no other folder left to search.
  EXPECT_TRUE(missing.other_folders.empty());
  EXPECT_EQ(missing.lock_folder.path, fallback);
}

TEST(SingleInstance, ACopyRemovesOnlyTheSocketFileItBound) {
  const testing::TestFolder folder("velmora-si");
  FirstCopy first(folder.path());
  const auto socket = first.service->socket_path();
  // Another copy's socket now at the same path.
  ASSERT_EQ(::unlink(socket.c_str()), 0);
  auto other = listen_at(socket);
  ASSERT_TRUE(other);
  first.shut_down();
  // At shut-down the first copy tells its own file from the other socket's at the same path and
  // leaves the other one in place.
  EXPECT_TRUE(std::filesystem::exists(socket)) << "another copy's socket was removed";
}

// ---------------------------------------------------------------- the listener's places

TEST(SingleInstance, IdleClientsBeyondEveryPlaceNeverEvictAClientThatIsSending) {
  const testing::TestFolder folder("velmora-si");
  // The limits are 4096 bytes per message and a 20 s deadline, so no client is cut off by time
  // during the test.
  FirstCopy first(folder.path(), ReadLimits{.max_bytes = 4096, .deadline = 20s});
  const auto socket = first.service->socket_path();
  // The oldest client, part of its message sent.
  const int sending = connect_raw(socket);
  ASSERT_GE(sending, 0);
  const std::string message = encode_hand_over("/w", std::vector<std::string>{"/p", "slow"});
  // Only the first three bytes of "/w\0\0/p\0slow" are sent, so this client is mid-message.
  ASSERT_EQ(::send(sending, message.data(), 3, MSG_NOSIGNAL), 3);
  std::this_thread::sleep_for(200ms);  // accepted before the idle ones come
  // More idle clients than the listener reads at once.
  std::vector<int> idle;
  // 300 idle clients are more than the places the listener reads beside each other.
  for (int i = 0; i < 300; ++i) {
    idle.push_back(connect_raw(socket));
    ASSERT_GE(idle.back(), 0);
  }
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(::send(sending, message.data() + 3, message.size() - 3, MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size() - 3));
  ::close(sending);
  // The rest of the message arrives after the idle clients took up the places, yet the sending
  // client kept its place.
  ASSERT_TRUE(wait_until([&] { return first.received().size() == 1; }, 5s))
      << "the sending client was given up for an idle one";
  EXPECT_EQ(first.received()[0], (HandOver{{"/p", "slow"}, "/w"}));
  // A real launch now is served as well.
  EXPECT_EQ(launch_again(folder.path(), {"/p", "now"}).exit_status, 0);
  ASSERT_TRUE(wait_until([&] { return first.received().size() == 2; }, 5s));
  for (const int fd : idle) ::close(fd);
}

TEST(SingleInstance, WhenIdleClientsHoldEveryPlaceTheOldestGivesItsPlaceToANewcomer) {
  // The 256 idle clients fill every place. The newcomer, and then the witness, arrive while no
  // place is free.
  constexpr int kPlaces = 256;  // the clients the listener reads beside each other
  const testing::TestFolder folder("velmora-si");
  // Deadlines far off: no idle client is cut off during the test, only given up.
  FirstCopy first(folder.path(), ReadLimits{.max_bytes = 4096, .deadline = 60s});
  const auto socket = first.service->socket_path();
  std::vector<int> idle;
  for (int i = 0; i < kPlaces; ++i) {
    idle.push_back(connect_raw(socket));
    ASSERT_GE(idle.back(), 0);
  }
  // A launch whose message is not there yet when it is accepted: it needs a place.
  const int newcomer = connect_raw(socket);
  ASSERT_GE(newcomer, 0);
  // Connections are accepted in order: once this whole message is handled, the idle clients
  // and the newcomer have all been accepted, and each was given a place or dropped.
  send_raw(socket, encode_hand_over("/", std::vector<std::string>{"/p", "witness"}));
  ASSERT_TRUE(first.wait_for(1));
  const std::string message = encode_hand_over("/w", std::vector<std::string>{"/p", "late"});
  // If the listener had dropped the newcomer, the send would fail or the hand-over would never
  // come.
  EXPECT_EQ(::send(newcomer, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()))
      << "the newcomer was dropped: no idle client gave up its place";
  ::close(newcomer);
  ASSERT_TRUE(wait_until([&] { return first.received().size() == 2; }, 5s))
      << "the newcomer's hand-over never arrived";
  EXPECT_EQ(first.received()[1], (HandOver{{"/p", "late"}, "/w"}));
  // The longest waiting idle client went; the newest kept its place.
  char byte = 0;
  // recv returning 0 means the listener closed the oldest idle client. -1 with MSG_DONTWAIT on the
  // newest means it is still open with nothing to read.
  EXPECT_EQ(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(::recv(idle.back(), &byte, 1, MSG_DONTWAIT), -1);
  for (const int fd : idle) ::close(fd);
}

// Here the socket file is the user's own, but the listener behind it belongs to uid 65534.
TEST(SingleInstance, AListenerOfAnotherUserBehindASocketFileOfOursGetsNoHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const testing::TestFolder folder("velmora-si");
  const testing::TestFolder staging("velmora-si");
  const auto socket = folder.path() / "org_velmora_test_desktop_si.sock";
  OtherUsersListener theirs(staging.path(), socket);
  // The file itself passes as ours: only the peer's credentials tell.
  ASSERT_EQ(::lchown(socket.c_str(), ::geteuid(), ::getegid()), 0);
  const auto second = launch_again(folder.path(), {"/p", "https://app.velmora.se/secret"});
  // The launch must end unconnected, without exiting, because the peer's credentials do not match
  // this user.
  EXPECT_EQ(second.role, InstanceRole::Unconnected) << "the hand-over went to another user";
  EXPECT_FALSE(second.exit_status);
  (void)theirs.untouched();
}

}  // namespace
}  // namespace velmora
