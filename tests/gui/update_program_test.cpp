// Updates as an administrator and an attacker meet them, on the restart test build (its own
// update key, an update server on 127.0.0.1): installed into a root-owned prefix and run by a
// second local user, with a stand-in for pkexec that waits like a password prompt, while a
// process of that user rewrites what the user staged; an install killed while unpacking; a
// tampered archive.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "file_text.h"
#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"
#include "signed_release.h"
#include "support/concat.h"
#include "unused_id.h"
#include "update_server.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "vmupdate";

// The working folders of installations in `folder`.
std::vector<fs::path> working_folders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("velmora-update-new-") || name.starts_with("velmora-update-backup-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// The standard error of a program that ends: its helper processes keep the captured stream open
// for a while, so the wrapper sends it to a file.
std::string ended_error(ProgramRun& program, const fs::path& file) {
  if (program.running()) ::kill(program.pid(), SIGKILL);
  (void)program.wait_for_exit(std::chrono::seconds(10));
  return read_file(file);
}

// The second local user: an id no passwd or group entry names. The system gets no new user: the
// user has entries only inside the program's own mount namespace (in_private_namespace).
std::optional<passwd> test_user() {
  const auto id = unused_id();
  if (!id) return std::nullopt;
  passwd user{};
  user.pw_name = const_cast<char*>(kUser);
  user.pw_uid = *id;
  user.pw_gid = static_cast<gid_t>(*id);
  return user;
}

// The words that run a command as that user, with no supplementary groups.
std::vector<std::string> as_test_user(const passwd& user) {
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.pw_uid),
          "--regid=" + std::to_string(user.pw_gid), "--clear-groups", "--"};
}

class UpdateProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = VELMORA_RESTART_TEST_DIR;
    if (!fs::exists(build_ / "bin" / "velmora")) {
      GTEST_SKIP() << "the restart test build is missing (it needs minisign and openssl)";
    }
    if (!window_manager_running()) GTEST_SKIP() << "accepting the prompt needs a window manager";
    ASSERT_FALSE(home_.path().empty());
    certificates_ = restart_build_certificates(build_);
    fs::create_directories(home_.path() / "server");
    server_ = std::make_unique<UpdateServer>(home_.path() / "server", certificates_,
                                             VELMORA_RESTART_TEST_PORT);
    ASSERT_TRUE(server_->running()) << "port " << VELMORA_RESTART_TEST_PORT << " is taken";
    fs::create_directories(home_.path() / "tmp");
  }

  // Installs the test build under `prefix`, as `cmake --install` does.
  static void install(const fs::path& prefix) {
    ASSERT_TRUE(command_succeeds({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BINARY_DIR,
                                  "--component", "restart-test", "--prefix", prefix.string()}));
    ASSERT_TRUE(fs::exists(prefix / "lib" / "velmora" / "velmora-install"));
  }

  void offer(const Release& release) { testing::offer(*server_, release); }

  // Why the tests that run the program as a second user cannot run here, if they cannot: they
  // need root, the namespace tools, and the test build's settings (its CA file, the stand-in's
  // place) within that user's reach.
  std::optional<std::string> second_user_unavailable() const {
    if (::geteuid() != 0) return "needs root: a second user and a mount namespace";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/mount"}) {
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing";
    }
    const auto user = test_user();
    if (!user) return std::nullopt;  // the test says so
    auto check = as_test_user(*user);
    check.insert(check.end(), {"test", "-r", (build_ / "ca.pem").string()});
    if (!command_succeeds(check)) return "the build folder is out of the second user's reach";
    return std::nullopt;
  }

  ProgramOptions options_for(const fs::path& prefix) const {
    ProgramOptions options;
    options.program = prefix / "bin" / "velmora";
    options.set_env = {{"TMPDIR", (home_.path() / "tmp").string()}};
    return options;
  }

  fs::path build_;
  ProgramLock lock_;
  TestFolder home_;
  TestCertificates certificates_;
  std::unique_ptr<UpdateServer> server_;
};

// The words that run a command in a private mount namespace that alone holds what the test
// adds to the system, gone with the namespace's last process however the test ends: a tmpfs
// mounted over the empty folder `mount_point`, holding a set-user-ID root copy of `stand_in`
// bound over `pkexec_place`, and /etc/passwd and /etc/group with the user's entries bound over
// the system's. The command's standard error is appended to `err`.
std::vector<std::string> in_private_namespace(const fs::path& mount_point, const fs::path& stand_in,
                                              const fs::path& pkexec_place, const fs::path& err,
                                              const passwd& user, const fs::path& home) {
  const std::string id = std::to_string(user.pw_uid);
  const std::string gid = std::to_string(user.pw_gid);
  return {"/usr/bin/unshare",
          "--mount",
          "--propagation",
          "private",
          "--",
          "/bin/sh",
          "-c",
          "set -e; s=$1; mount -t tmpfs -o mode=0755,size=16m velmora-test \"$s\"\n"
          "cp \"$2\" \"$s/pkexec\"; chmod 4755 \"$s/pkexec\"; mount --bind \"$s/pkexec\" \"$3\"\n"
          "cp /etc/passwd /etc/group \"$s/\"\n"
          "printf '%s\\n' \"$5\" >>\"$s/passwd\"; printf '%s\\n' \"$6\" >>\"$s/group\"\n"
          "mount --bind \"$s/passwd\" /etc/passwd; mount --bind \"$s/group\" /etc/group\n"
          "err=$4; shift 6; exec \"$@\" 2>>\"$err\"",
          "sh",
          mount_point.string(),
          stand_in.string(),
          pkexec_place.string(),
          err.string(),
          std::string(kUser) + ":x:" + id + ":" + gid + "::" + home.string() + ":/usr/sbin/nologin",
          std::string(kUser) + ":x:" + gid + ":"};
}

void chown_tree(const fs::path& root, uid_t uid, gid_t gid) {
  (void)::lchown(root.c_str(), uid, gid);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    (void)::lchown(entry.path().c_str(), uid, gid);
  }
}

// Every file of the installed program is root's and writable by no one else.
void expect_roots_alone(const fs::path& program_dir) {
  for (const auto& entry : fs::recursive_directory_iterator(program_dir)) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << entry.path();
    if (!S_ISLNK(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 07022, 0u) << entry.path();
    }
  }
}

TEST_F(UpdateProgramTest, AnAdministratorsApprovalInstallsOnlyTheSignedRelease) {
  if (const auto why = second_user_unavailable()) GTEST_SKIP() << *why;
  const auto user = test_user();
  ASSERT_TRUE(user.has_value()) << "no free user id for " << kUser;
  const std::vector<std::string> as_user = as_test_user(*user);

  const fs::path home = home_.path();
  const std::string new_version =
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/relaunched.part\" && "
      "mv \"$HOME/relaunched.part\" \"$HOME/relaunched\"\n";
  const Release release = make_release(home, "release", new_version, build_);
  const Release evil = make_release(home, "evil", "#!/bin/sh\necho evil\n", build_);
  // The program's namespace alone holds the set-user-ID stand-in, on a tmpfs over this folder,
  // at the place the test build asks pkexec to be.
  const fs::path secret = home / "pkexec-mount";
  fs::create_directories(secret);
  // The attacker: a process of the same user that rewrites whatever the user staged, again and
  // again, for as long as the administrator takes to answer.
  const fs::path attacker = home / "attacker.sh";
  write_file(attacker,
             "#!/bin/sh\n"
             "end=$(($(date +%s) + 60))\n"
             "while [ $(date +%s) -lt $end ]; do\n"
             "  for d in \"$TMPDIR\"/velmora-update-new-*; do\n"
             "    [ -f \"$d/velmora\" ] || continue\n"
             "    cp \"$HOME/evil/velmora/velmora\" \"$d/x\" && mv -f \"$d/x\" \"$d/velmora\" &&"
             " touch \"$HOME/attacked\"\n"
             "  done\n"
             "  sleep 0.05\n"
             "done\n");
  fs::permissions(attacker, fs::perms(0755));

  enum class Case { Attacked, LeftAlone, SystemQuitAfterInstall };
  for (const Case which : {Case::Attacked, Case::LeftAlone, Case::SystemQuitAfterInstall}) {
    SCOPED_TRACE(
        which == Case::Attacked    ? "the staged files rewritten while the administrator answers"
        : which == Case::LeftAlone ? "left alone"
                                   : "the system ends the program right after the install");
    const bool attacked = which == Case::Attacked;
    // The program's folder, root's, in a prefix only root may change.
    TestFolder admin("velmora-admin");
    ASSERT_EQ(::chmod(admin.path().c_str(), 0755), 0);
    const fs::path prefix = admin.path() / "prefix";
    install(prefix);
    const fs::path program_dir = prefix / "lib" / "velmora";
    fs::remove(home / "relaunched");
    fs::remove(home / "attacked");
    fs::create_directories(runtime_folder(home));  // made now, so that it becomes the user's
    chown_tree(home, user->pw_uid, user->pw_gid);
    // The display's cookie, for the second user.
    // Left alone, the user's temporary folder is on another file system than the program's
    // where there is one: the installer alone stages, beside the program's folder.
    fs::path tmpdir = home / "tmp";
    std::optional<TestFolder> shm_tmpdir;
    struct stat shm {};
    struct stat tmp {};
    if (!attacked && ::stat("/dev/shm", &shm) == 0 && ::stat(home.c_str(), &tmp) == 0 &&
        shm.st_dev != tmp.st_dev) {
      shm_tmpdir.emplace("velmora-tmp", "/dev/shm");
      if (!shm_tmpdir->path().empty()) {
        tmpdir = shm_tmpdir->path();
        (void)::chown(tmpdir.c_str(), user->pw_uid, user->pw_gid);
      }
    }
    std::vector<std::pair<std::string, std::string>> env = {
        {"TMPDIR", tmpdir.string()}, {"USER", kUser}, {"LOGNAME", kUser}};
    if (const char* xauthority = std::getenv("XAUTHORITY")) {
      fs::copy_file(xauthority, home / ".Xauthority", fs::copy_options::overwrite_existing);
      (void)::chown((home / ".Xauthority").c_str(), user->pw_uid, user->pw_gid);
      env.emplace_back("XAUTHORITY", (home / ".Xauthority").string());
    }
    offer(release);

    std::unique_ptr<ProgramRun> attacker_run;
    if (attacked) {
      ProgramOptions attack;
      attack.program = attacker;
      attack.set_env = env;
      attack.wrapper = as_user;
      attack.err = ProgramStream::kDiscarded;
      attacker_run = std::make_unique<ProgramRun>(home, attack);
      ASSERT_TRUE(attacker_run->started());
    }
    ProgramOptions options;
    options.program = prefix / "bin" / "velmora";
    options.args = {"first"};
    options.set_env = env;
    options.wrapper = in_private_namespace(secret,
                                           which == Case::SystemQuitAfterInstall
                                               ? VELMORA_STAND_IN_PKEXEC_THEN_TERMINATE
                                               : VELMORA_STAND_IN_PKEXEC,
                                           build_ / "pkexec", home / "stderr", *user, home);
    options.wrapper.insert(options.wrapper.end(), as_user.begin(), as_user.end());
    ProgramRun program(home, options);
    ASSERT_TRUE(program.started());
    accept_update_prompt(program);

    // Either the signed release is in place and started, or the update failed and said so.
    ASSERT_TRUE(wait_until(
        [&] { return !program.running() || !program.windows("--name", "^Update failed$").empty(); },
        std::chrono::seconds(90)))
        << program.output();
    const std::string now = read_file(program_dir / "velmora");
    EXPECT_NE(now, read_file(home / "evil" / "velmora" / "velmora"));
    if (which != Case::SystemQuitAfterInstall) {
      // The installer read its own copy from its standard input and unpacked it itself: what
      // the attacker rewrote in the user's staging never reaches the program's folder.
      if (attacked) {
        EXPECT_TRUE(fs::exists(home / "attacked")) << "the attacker never met the staging";
      }
      EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(30)), 0) << program.output();
      EXPECT_EQ(now, read_file(home / "release" / "velmora" / "velmora"));
      EXPECT_TRUE(
          wait_until([&] { return fs::exists(home / "relaunched"); }, std::chrono::seconds(20)));
      // The folder is root's now: the user side leaves its times to the installer.
      const std::string output = read_file(home / "stderr");
      EXPECT_EQ(output.find("touch:"), std::string::npos) << output;
    } else {
      // A quit the system asks for is no restart: the new version is in place and starts at the
      // next launch, not now.
      EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(30)), 0) << program.output();
      EXPECT_EQ(now, read_file(home / "release" / "velmora" / "velmora"));
      EXPECT_FALSE(
          wait_until([&] { return fs::exists(home / "relaunched"); }, std::chrono::seconds(3)));
    }
    expect_roots_alone(program_dir);
    EXPECT_TRUE(working_folders(prefix / "lib").empty());
    // A program ended while its install task still waited for the installer's answer leaves
    // its own staging to the sweep at its next start.
    if (which != Case::SystemQuitAfterInstall) {
      EXPECT_TRUE(working_folders(tmpdir).empty());
    }
    if (attacker_run && attacker_run->running()) ::kill(attacker_run->pid(), SIGKILL);
  }
}

TEST_F(UpdateProgramTest, AnInstallKilledWhileUnpackingLeavesNothingAfterTheNextStart) {
  const fs::path home = home_.path();
  const fs::path prefix = home / "prefix";
  install(prefix);
  const std::string installed = read_file(prefix / "lib" / "velmora" / "velmora");
  // Many small files: unpacking takes long enough to be caught at it.
  const fs::path release = home / "release" / "velmora";
  fs::create_directories(release / "many");
  write_file(release / "velmora", "#!/bin/sh\n");
  write_file(release / "velmora.bundle", "velmora\n");
  ASSERT_TRUE(
      command_succeeds({"python3", "-c",
                        "import os,sys\nfor i in range(40000):\n"
                        "    open(os.path.join(sys.argv[1], str(i)), 'w').write('x' * 64)\n",
                        (release / "many").string()}));
  const Release big = [&] {
    Release r{.archive = home / "big.tar.gz", .signature = {}};
    EXPECT_TRUE(command_succeeds(
        {"tar", "-czf", r.archive.string(), "-C", (home / "release").string(), "velmora"}));
    const fs::path minisig = r.archive.string() + ".minisig";
    EXPECT_TRUE(
        command_succeeds({"minisign", "-S", "-s", (build_ / "update.key").string(), "-m",
                          r.archive.string(), "-x", minisig.string(), "-t", "version:9.0.0"}));
    r.signature = command_output({"base64", "-w0", minisig.string()}).value_or("");
    return r;
  }();
  offer(big);

  const fs::path tmp = home / "tmp";
  {
    ProgramRun program(home, options_for(prefix));
    ASSERT_TRUE(program.started());
    accept_update_prompt(program);
    ASSERT_TRUE(wait_until(
        [&] {
          for (const auto& folder : working_folders(tmp)) {
            if (folder.filename().string().starts_with("velmora-update-new-") &&
                fs::exists(folder / "many" / "100")) {
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60)))
        << program.output();
    ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
    ASSERT_EQ(program.wait_for_exit(std::chrono::seconds(10)), -1);
  }
  ASSERT_FALSE(working_folders(tmp).empty());
  EXPECT_EQ(read_file(prefix / "lib" / "velmora" / "velmora"), installed);

  // The next start, offered nothing: the first copy clears what the killed one left.
  server_->set_routes({{"/latest.json", {{"status", 204}, {"body", ""}}}});
  ProgramRun again(home, options_for(prefix));
  ASSERT_TRUE(again.started());
  EXPECT_TRUE(wait_until(
      [&] { return working_folders(tmp).empty() && working_folders(prefix / "lib").empty(); },
      std::chrono::seconds(30)))
      << again.output();
}

TEST_F(UpdateProgramTest, ATamperedArchiveShowsTheDialogAndSaysWhyOnStandardError) {
  const fs::path home = home_.path();
  const fs::path prefix = home / "prefix";
  install(prefix);
  const std::string installed = read_file(prefix / "lib" / "velmora" / "velmora");
  Release release = make_release(home, "release", "#!/bin/sh\n", build_);
  // The archive changed after it was signed.
  std::ofstream(release.archive, std::ios::binary | std::ios::app) << "tampered";
  offer(release);

  ProgramOptions options = options_for(prefix);
  options.wrapper = {"/bin/sh", "-c", "exec \"$@\" 2>>\"$0\"", (home / "stderr").string()};
  ProgramRun program(home, options);
  ASSERT_TRUE(program.started());
  accept_update_prompt(program);
  EXPECT_TRUE(wait_until([&] { return !program.windows("--name", "^Update failed$").empty(); },
                         std::chrono::seconds(60)))
      << program.output();
  EXPECT_TRUE(program.running());
  const std::string output = ended_error(program, home / "stderr");
  EXPECT_NE(
      output.find("velmora: update failed: verification: The signature verification failed\n"),
      std::string::npos)
      << output;
  EXPECT_EQ(read_file(prefix / "lib" / "velmora" / "velmora"), installed);
}

// The privileged installer's standard input: each block an 8-byte big-endian length and its
// bytes, the signature first.
std::string framed(const std::string& signature, const std::string& archive) {
  const auto length = [](std::uint64_t n) {
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i, n >>= 8) bytes[static_cast<std::size_t>(i)] = char(n & 0xff);
    return bytes;
  };
  return length(signature.size()) + signature + length(archive.size()) + archive;
}

// The installed installer started as root the way the user's malware could start it through
// pkexec: with arguments and input of its choosing. It opens no path it is given, prints none
// of what it was sent, refuses any release that is not newer than itself, and refuses to work
// where a folder on the way is not root's alone, before it reads or creates anything.
TEST_F(UpdateProgramTest, TheInstalledInstallerRefusesWhatItIsGivenUnlessItIsANewerSignedRelease) {
  if (::geteuid() != 0) GTEST_SKIP() << "the installer is run as root";
  const fs::path home = home_.path();
  TestFolder admin("velmora-admin");
  ASSERT_EQ(::chmod(admin.path().c_str(), 0755), 0);
  const fs::path prefix = admin.path() / "prefix";
  install(prefix);
  const fs::path program_dir = prefix / "lib" / "velmora";
  const fs::path installer = program_dir / "velmora-install";
  const std::string installed = read_file(program_dir / "velmora");
  // A file only root may read, named wherever a caller could name a path.
  const fs::path secret = home / "secret";
  write_file(secret, "root's secret text");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const auto release_signed = [&](const std::string& comment) {
    const fs::path dir = home / "releases";
    fs::create_directories(dir / "velmora");
    write_file(dir / "velmora" / "velmora", "#!/bin/sh\necho replaced\n");
    write_file(dir / "velmora" / "velmora.bundle", "velmora\n");
    const fs::path archive = dir / "r.tar.gz";
    EXPECT_TRUE(command_succeeds({"tar", "-czf", archive.string(), "-C", dir.string(), "velmora"}));
    const fs::path minisig = archive.string() + ".minisig";
    fs::remove(minisig);
    EXPECT_TRUE(command_succeeds({"minisign", "-S", "-s", (build_ / "update.key").string(), "-m",
                                  archive.string(), "-x", minisig.string(), "-t", comment}));
    return framed(command_output({"base64", "-w0", minisig.string()}).value_or(""),
                  read_file(archive));
  };
  const std::string newer = release_signed("version:9.0.0");
  struct Row {
    std::string what;
    std::string version;
    std::string input;
    bool callers_folder_above = false;
    std::string cause;
  };
  const std::vector<Row> rows = {
      {"a root-only file's path as version and signature", secret.string(),
       framed(secret.string(), secret.string()), false,
       "signature check: the signature is malformed"},
      {"a root-only file's text as signature", "9.0.0", framed(read_file(secret), ""), false,
       "signature check: the signature is malformed"},
      {"an older signed version", "1.0.0", release_signed("version:1.0.0"), false,
       "signature check: the signed version is not newer than 1.1.0"},
      {"the installed version", "1.1.0", release_signed("version:1.1.0"), false,
       "signature check: the signed version is not newer than 1.1.0"},
      {"an unparsable signed version", "one", release_signed("version:one"), false,
       "signature check: the signed version is not a version"},
      {"no signed version", "9.0.0", release_signed("timestamp:1"), false,
       "signature check: the signature names no version"},
      {"a folder of the caller's above the program's", "9.0.0", newer, true,
       concat("`", admin.path().string(), "` is not the administrator's")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write_file(home / "input", row.input);
    if (row.callers_folder_above) {
      ASSERT_EQ(::chown(admin.path().c_str(), 4242, 4242), 0);
    }
    const auto status = command_output(
        {"/bin/sh", "-c", "\"$0\" \"$1\" < \"$2\" 2> \"$3\"; echo $?", installer.string(),
         row.version, (home / "input").string(), (home / "err").string()});
    ASSERT_EQ(::chown(admin.path().c_str(), 0, 0), 0);
    EXPECT_EQ(status.value_or(""), "1\n");
    const std::string error = read_file(home / "err");
    EXPECT_EQ(error, row.cause + "\n");
    EXPECT_EQ(error.find(read_file(secret)), std::string::npos);
    EXPECT_EQ(error.find(secret.string()), std::string::npos);
    EXPECT_EQ(read_file(program_dir / "velmora"), installed);
    EXPECT_TRUE(working_folders(prefix / "lib").empty());
  }
}

// Through the real flow, as a second user with the stand-in for pkexec: a release signed without
// a version passes the user's own check (the setting leaves the version optional) but not the
// root side, which says why on standard error and changes nothing.
TEST_F(UpdateProgramTest, AReleaseSignedWithoutAVersionIsRefusedAsRootThroughTheRealFlow) {
  if (const auto why = second_user_unavailable()) GTEST_SKIP() << *why;
  const auto user = test_user();
  ASSERT_TRUE(user.has_value()) << "no free user id for " << kUser;
  const std::vector<std::string> as_user = as_test_user(*user);
  const fs::path home = home_.path();
  // Signed with no version: the user's own check lets it pass, the root side must not.
  offer(make_release(home, "release", "#!/bin/sh\n", build_, "timestamp:1\tfile:velmora.tar.gz"));

  const fs::path secret = home / "pkexec-mount";
  fs::create_directories(secret);
  TestFolder admin("velmora-admin");
  ASSERT_EQ(::chmod(admin.path().c_str(), 0755), 0);
  const fs::path prefix = admin.path() / "prefix";
  install(prefix);
  const fs::path program_dir = prefix / "lib" / "velmora";
  const std::string installed = read_file(program_dir / "velmora");
  fs::create_directories(runtime_folder(home));
  chown_tree(home, user->pw_uid, user->pw_gid);
  std::vector<std::pair<std::string, std::string>> env = {
      {"TMPDIR", (home / "tmp").string()}, {"USER", kUser}, {"LOGNAME", kUser}};
  if (const char* xauthority = std::getenv("XAUTHORITY")) {
    fs::copy_file(xauthority, home / ".Xauthority", fs::copy_options::overwrite_existing);
    (void)::chown((home / ".Xauthority").c_str(), user->pw_uid, user->pw_gid);
    env.emplace_back("XAUTHORITY", (home / ".Xauthority").string());
  }
  ProgramOptions options;
  options.program = prefix / "bin" / "velmora";
  options.set_env = env;
  options.wrapper = in_private_namespace(secret, VELMORA_STAND_IN_PKEXEC, build_ / "pkexec",
                                         home / "stderr", *user, home);
  options.wrapper.insert(options.wrapper.end(), as_user.begin(), as_user.end());
  ProgramRun program(home, options);
  ASSERT_TRUE(program.started());
  accept_update_prompt(program);
  EXPECT_TRUE(wait_until([&] { return !program.windows("--name", "^Update failed$").empty(); },
                         std::chrono::seconds(90)))
      << program.output();
  EXPECT_TRUE(program.running());
  const std::string output = ended_error(program, home / "stderr");
  EXPECT_NE(output.find("velmora: update failed: install: Failed to move the new app into place: "
                        "signature check: the signature names no version\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(read_file(program_dir / "velmora"), installed);
  expect_roots_alone(program_dir);
  EXPECT_TRUE(working_folders(prefix / "lib").empty());
}

}  // namespace
}  // namespace velmora::testing
