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

// A release of the program: a script that writes its arguments to `marker`, the bundle mark,
// packed under one top-level folder; signed for `version` with the test build's key unless
// unsigned.
struct Release {
  fs::path archive;
  std::string signature;  // Base64 of the .minisig file
};

Release make_release(const fs::path& dir, const std::string& name, const std::string& body,
                     const fs::path& build) {
  const fs::path folder = dir / name / "velmora";
  fs::create_directories(folder);
  write_file(folder / "velmora", body);
  fs::permissions(folder / "velmora", fs::perms(0755));
  write_file(folder / "velmora.bundle", "velmora\n");
  Release release{.archive = dir / (name + ".tar.gz"), .signature = {}};
  EXPECT_TRUE(command_succeeds(
      {"tar", "-czf", release.archive.string(), "-C", (dir / name).string(), "velmora"}));
  const fs::path minisig = release.archive.string() + ".minisig";
  EXPECT_TRUE(command_succeeds({"minisign", "-S", "-s", (build / "update.key").string(), "-m",
                                release.archive.string(), "-x", minisig.string(), "-t",
                                "timestamp:1\tfile:velmora.tar.gz\tversion:9.0.0"}));
  release.signature = command_output({"base64", "-w0", minisig.string()}).value_or("");
  return release;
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
    certificates_ = {.ca_file = build_ / "ca.pem",
                     .server_cert = build_ / "server.pem",
                     .server_key = build_ / "server.key"};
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

  void offer(const Release& release) {
    const nlohmann::json manifest = {{"version", "9.0.0"},
                                     {"url", server_->base() + "/velmora.tar.gz"},
                                     {"signature", release.signature}};
    server_->set_routes(
        {{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
         {"/velmora.tar.gz", {{"status", 200}, {"file", release.archive.string()}}}});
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

// The second local user, made when missing.
std::optional<passwd> test_user() {
  if (getpwnam(kUser) == nullptr && !command_succeeds({"useradd", "--system", "--no-create-home",
                                                       "--shell", "/usr/sbin/nologin", kUser})) {
    return std::nullopt;
  }
  const passwd* entry = getpwnam(kUser);
  if (entry == nullptr) return std::nullopt;
  return *entry;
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
  if (::geteuid() != 0) GTEST_SKIP() << "a second user and a mount namespace need root";
  for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/mount"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  }
  const auto user = test_user();
  ASSERT_TRUE(user.has_value()) << "cannot make the user " << kUser;
  const std::vector<std::string> as_user = {"/usr/bin/setpriv", "--reuid=" + std::string(kUser),
                                            "--regid=" + std::to_string(user->pw_gid),
                                            "--init-groups", "--"};
  // The test build's settings (its CA file, the stand-in's place) must be in the user's reach.
  {
    auto check = as_user;
    check.insert(check.end(), {"test", "-r", (build_ / "ca.pem").string()});
    if (!command_succeeds(check))
      GTEST_SKIP() << "the build folder is out of the second user's reach";
  }

  const fs::path home = home_.path();
  const std::string new_version =
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/relaunched.part\" && "
      "mv \"$HOME/relaunched.part\" \"$HOME/relaunched\"\n";
  const Release release = make_release(home, "release", new_version, build_);
  const Release evil = make_release(home, "evil", "#!/bin/sh\necho evil\n", build_);
  // A root-only folder holds the set-user-ID stand-in; the program's namespace alone sees it at
  // the place the test build asks pkexec to be.
  TestFolder secret("velmora-pkexec");
  fs::copy_file(VELMORA_STAND_IN_PKEXEC, secret.path() / "pkexec");
  ASSERT_EQ(::chmod((secret.path() / "pkexec").c_str(), 04755), 0);
  fs::copy_file(VELMORA_STAND_IN_PKEXEC_THEN_TERMINATE, secret.path() / "pkexec-then-terminate");
  ASSERT_EQ(::chmod((secret.path() / "pkexec-then-terminate").c_str(), 04755), 0);
  // The attacker: a process of the same user that rewrites whatever the user staged, again and
  // again, for as long as the administrator takes to answer.
  const fs::path attacker = home / "attacker.sh";
  write_file(attacker,
             "#!/bin/sh\n"
             "end=$(($(date +%s) + 60))\n"
             "while [ $(date +%s) -lt $end ]; do\n"
             "  for d in \"$TMPDIR\"/velmora-update-backup-*; do\n"
             "    [ -f \"$d/update.tar.gz\" ] || continue\n"
             "    cp \"$HOME/evil.tar.gz\" \"$d/x\" && mv -f \"$d/x\" \"$d/update.tar.gz\" &&"
             " touch \"$HOME/attacked\"\n"
             "  done\n"
             "  for d in \"$TMPDIR\"/velmora-update-new-*; do\n"
             "    [ -f \"$d/velmora\" ] || continue\n"
             "    cp \"$HOME/evil/velmora/velmora\" \"$d/x\" && mv -f \"$d/x\" \"$d/velmora\"\n"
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
    const std::string installed = read_file(program_dir / "velmora");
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
    options.wrapper = {
        "/usr/bin/unshare",
        "--mount",
        "--propagation",
        "private",
        "--",
        "/bin/sh",
        "-c",
        "/usr/bin/mount --bind \"$1\" \"$2\" && err=$3 && shift 3 && exec \"$@\" 2>>\"$err\"",
        "sh",
        (secret.path() /
         (which == Case::SystemQuitAfterInstall ? "pkexec-then-terminate" : "pkexec"))
            .string(),
        (build_ / "pkexec").string(),
        (home / "stderr").string()};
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
    if (attacked) {
      EXPECT_TRUE(fs::exists(home / "attacked")) << "the attacker never met the staged archive";
      // The installer verified its own copy, which the attacker had replaced: nothing swapped.
      EXPECT_EQ(now, installed);
      const std::string output = ended_error(program, home / "stderr");
      EXPECT_NE(output.find("velmora: update failed: install: Failed to move the new app into "
                            "place: signature check: The signature verification failed\n"),
                std::string::npos)
          << output;
    } else if (which == Case::LeftAlone) {
      EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(30)), 0) << program.output();
      EXPECT_EQ(now, read_file(home / "release" / "velmora" / "velmora"));
      EXPECT_TRUE(
          wait_until([&] { return fs::exists(home / "relaunched"); }, std::chrono::seconds(20)));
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

}  // namespace
}  // namespace velmora::testing
