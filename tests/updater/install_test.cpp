// The update installation into temporary folders, with archives made by GNU tar and crafted by
// Python's tarfile, and file-system failures injected through the installation's operations.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/archive_unpack.h"
#include "updater/install_folders.h"
#include "updater/install_location.h"
#include "updater/install_privileged.h"
#include "updater/update_install.h"
#include "verify_install_test_support.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

// Writes gzip-compressed tars: "--out PATH" starts an archive, then its entries follow as
// "kind:name[:target]" (file, dir, sym, hard).
constexpr std::string_view kCraftScript = R"(import io, sys, tarfile
archives, current = [], None
for arg in sys.argv[1:]:
    if current is not None and current[0] is None:
        current[0] = arg
    elif arg == "--out":
        current = [None, []]
        archives.append(current)
    else:
        current[1].append(arg)
for out, specs in archives:
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for spec in specs:
            kind, name, *rest = spec.split(":", 2)
            info = tarfile.TarInfo(name)
            data = b""
            if kind == "file":
                data = (rest[0] if rest else "crafted").encode()
                info.size = len(data)
            elif kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            elif kind == "sym":
                info.type, info.linkname = tarfile.SYMTYPE, rest[0]
            elif kind == "hard":
                info.type, info.linkname = tarfile.LNKTYPE, rest[0]
            tar.addfile(info, io.BytesIO(data))
)";

std::error_code errno_code(int value) { return {value, std::generic_category()}; }

// The real operations, with failures injected by call: the n-th rename, the exchange, and the
// privileged command (run here by /bin/sh directly, as the test runs as root, or refused).
class ScriptedSystem : public InstallSystem {
 public:
  explicit ScriptedSystem(fs::path pkexec = "/usr/bin/pkexec") : real_(std::move(pkexec)) {}

  std::optional<std::error_code> exchange_error;
  std::vector<std::optional<std::error_code>> rename_errors;  // by call, none = real rename
  enum class Privileged { Shell, Refuse, Real } privileged = Privileged::Shell;
  std::vector<std::string> commands;
  std::vector<std::pair<fs::path, fs::path>> exchanges;
  int renames = 0;

  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    exchanges.emplace_back(a, b);
    if (exchange_error) return *exchange_error;
    return real_.exchange(a, b);
  }
  std::error_code rename(const fs::path& from, const fs::path& to, Replace replace) override {
    const auto index = static_cast<std::size_t>(renames++);
    if (index < rename_errors.size() && rename_errors[index]) return *rename_errors[index];
    return real_.rename(from, to, replace);
  }
  bool run_privileged(const std::string& command) override {
    commands.push_back(command);
    switch (privileged) {
      case Privileged::Shell:
        return run({"/bin/sh", "-c", command}) == 0;
      case Privileged::Refuse:
        return false;
      case Privileged::Real:
        return real_.run_privileged(command);
    }
    return false;
  }

 private:
  RealInstallSystem real_;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    tmp_ = root() / "tmp";
    fs::create_directories(tmp_);
    fs::create_directories(root() / "home");
    setenv("TMPDIR", tmp_.c_str(), 1);
    setenv("HOME", (root() / "home").c_str(), 1);
    // The running bundle.
    bundle_ = root() / "apps" / "Velmora.app";
    fs::create_directories(bundle_ / "Contents" / "MacOS");
    write_file(bundle_ / "old.txt", "old");
    write_file(bundle_ / "Contents" / "MacOS" / "velmora", "old binary");
    write_file(bundle_ / kBundleMarkName, "velmora\n");
    archive_ = make_bundle_archive("--format=gnu");
  }
  void TearDown() override {
    if (old_tmpdir_)
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    if (old_home_)
      setenv("HOME", old_home_->c_str(), 1);
    else
      unsetenv("HOME");
  }

  fs::path root() const { return dir_.path(); }

  // A bundle folder with files, sub-folders, modes, a symbolic link, a hard link and a path
  // longer than the 100 bytes of a plain tar header, packed by GNU tar.
  std::vector<std::uint8_t> make_bundle_archive(const std::string& format) {
    const fs::path source = root() / "src";
    const fs::path app = source / "Velmora.app";
    const fs::path out = root() / ("bundle" + format.substr(9) + ".tar.gz");
    if (!fs::exists(app)) make_bundle_folder(app);
    EXPECT_EQ(run({"tar", format, "--sparse", "-czf", out.string(), "-C", source.string(),
                   "Velmora.app"}),
              0);
    return read_bytes(out);
  }

  static void make_bundle_folder(const fs::path& app) {
    fs::create_directories(app / "Contents" / "MacOS");
    fs::create_directories(app / "Contents" / "Resources" / "private");
    write_file(app / kBundleMarkName, "velmora\n");
    write_file(app / "Contents" / "MacOS" / "velmora", "new binary");
    fs::permissions(app / "Contents" / "MacOS" / "velmora", fs::perms(0755));
    write_file(app / "Contents" / "Resources" / "read-only.txt", "fixed");
    fs::permissions(app / "Contents" / "Resources" / "read-only.txt", fs::perms(0444));
    fs::permissions(app / "Contents" / "Resources" / "private", fs::perms(0700));
    write_file(app / "Contents" / "lib.so.1", "library");
    fs::create_symlink("lib.so.1", app / "Contents" / "lib.so");
    fs::create_hard_link(app / "Contents" / "lib.so.1", app / "Contents" / "lib-hard.so.1");
    fs::create_directories(app / long_folder());
    write_file(app / long_folder() / "deep.txt", "deep");
    // A sparse file: a hole of 4 MiB, then data.
    std::ofstream sparse(app / "Contents" / "sparse.img", std::ios::binary);
    sparse.seekp(4 << 20);
    sparse << "after the hole";
  }

  static fs::path long_folder() {
    return fs::path("Contents") / std::string(60, 'a') / std::string(60, 'b') /
           std::string(40, 'c');
  }

  // One archive for each list of entries, made by one run of Python.
  std::vector<std::vector<std::uint8_t>> craft(const std::vector<std::vector<std::string>>& lists) {
    const fs::path script = root() / "craft.py";
    write_file(script, kCraftScript);
    std::vector<std::string> argv = {"python3", script.string()};
    for (std::size_t i = 0; i < lists.size(); ++i) {
      argv.push_back("--out");
      argv.push_back((root() / ("crafted" + std::to_string(i) + ".tar.gz")).string());
      argv.insert(argv.end(), lists[i].begin(), lists[i].end());
    }
    EXPECT_EQ(run(argv), 0);
    std::vector<std::vector<std::uint8_t>> archives;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      archives.push_back(read_bytes(root() / ("crafted" + std::to_string(i) + ".tar.gz")));
    }
    return archives;
  }

  void expect_new_bundle(const fs::path& at) const {
    EXPECT_EQ(read_file(at / "Contents" / "MacOS" / "velmora"), "new binary");
    EXPECT_FALSE(fs::exists(at / "old.txt"));
    EXPECT_EQ(fs::status(at / "Contents" / "MacOS" / "velmora").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(at / "Contents" / "Resources" / "read-only.txt").permissions(),
              fs::perms(0444));
    EXPECT_EQ(fs::status(at / "Contents" / "Resources" / "private").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(at).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(at / "Contents" / "lib.so"), "lib.so.1");
    EXPECT_TRUE(fs::equivalent(at / "Contents" / "lib.so.1", at / "Contents" / "lib-hard.so.1"));
    EXPECT_EQ(read_file(at / long_folder() / "deep.txt"), "deep");
    const std::string sparse = read_file(at / "Contents" / "sparse.img");
    EXPECT_EQ(sparse, std::string(4 << 20, '\0') + "after the hole");
  }

  void expect_old_bundle(const fs::path& at) const {
    EXPECT_EQ(read_file(at / "old.txt"), "old");
    EXPECT_EQ(read_file(at / "Contents" / "MacOS" / "velmora"), "old binary");
  }

  // No working folder is left in the temporary folder or beside the bundle.
  void expect_no_working_folders() const {
    for (const auto& folder : {tmp_, bundle_.parent_path()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(kBackupPrefix) || name.starts_with(kExtractionPrefix))
            << entry.path();
      }
    }
  }

  TempDir dir_;
  fs::path tmp_;
  fs::path bundle_;
  std::vector<std::uint8_t> archive_;
  std::optional<std::string> old_tmpdir_;
  std::optional<std::string> old_home_;
};

TEST_F(InstallTest, ExchangesTheBundleForTheArchivesContents) {
  for (const std::string format : {"--format=gnu", "--format=pax"}) {
    SCOPED_TRACE(format);
    write_file(bundle_ / "old.txt", "old");
    ScriptedSystem system;
    const auto result = install_archive(make_bundle_archive(format), bundle_, system);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    expect_new_bundle(bundle_);
    expect_no_working_folders();
    ASSERT_EQ(system.exchanges.size(), 1u);
    EXPECT_EQ(system.exchanges[0].first.parent_path(), fs::canonical(tmp_));
    EXPECT_EQ(system.renames, 0);
    EXPECT_TRUE(system.commands.empty());
  }
}

TEST_F(InstallTest, TheRealSystemInstallsToo) {
  const auto result = install_archive(archive_, bundle_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  expect_new_bundle(bundle_);
  expect_no_working_folders();
}

TEST_F(InstallTest, ArchivesWithALeadingDotFolder) {
  // "tar -C Velmora.app ." writes "./Contents/...": the "." stands for the bundle folder.
  ASSERT_EQ(run({"tar", "-czf", (root() / "dot.tar.gz").string(), "-C",
                 (root() / "src" / "Velmora.app").string(), "."}),
            0);
  const auto result = install_archive(read_bytes(root() / "dot.tar.gz"), bundle_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  expect_new_bundle(bundle_);
}

TEST_F(InstallTest, RefusedArchivesLeaveTheBundleUntouched) {
  fs::create_directories(root() / "outside");
  const std::string outside = (root() / "outside").string();
  struct Case {
    std::string what;
    std::vector<std::uint8_t> archive;
  };
  std::string plain_tar;
  ASSERT_EQ(run({"tar", "-cf", (root() / "plain.tar").string(), "-C", (root() / "src").string(),
                 "Velmora.app"}),
            0);
  std::vector<std::uint8_t> truncated(archive_.begin(), archive_.begin() + archive_.size() / 2);
  const std::vector<std::pair<std::string, std::vector<std::string>>> crafted = {
      {"dot-dot",
       {"dir:Velmora.app", "file:Velmora.app/ok.txt", "file:Velmora.app/../escaped.txt"}},
      {"deep dot-dot", {"file:Velmora.app/a/../../escaped.txt"}},
      {"absolute", {"file:" + outside + "/absolute.txt"}},
      {"through a link",
       {"sym:Velmora.app/link:" + outside, "file:Velmora.app/link/through-link.txt"}},
      {"through a relative link",
       {"sym:Velmora.app/up:../../../outside", "file:Velmora.app/up/through-relative.txt"}},
      {"hard link out", {"hard:Velmora.app/passwd:/etc/passwd"}},
      {"hard link up", {"hard:Velmora.app/h:Velmora.app/../../outside/x"}},
      {"hard link through a link",
       {"sym:Velmora.app/l:" + outside, "hard:Velmora.app/h:Velmora.app/l/target"}},
      {"file at the top", {"file:lonely.txt"}},
  };
  std::vector<std::vector<std::string>> lists;
  for (const auto& [what, entries] : crafted) lists.push_back(entries);
  const auto archives = craft(lists);
  std::vector<Case> cases;
  for (std::size_t i = 0; i < crafted.size(); ++i) cases.push_back({crafted[i].first, archives[i]});
  cases.push_back({"not gzip", read_bytes(root() / "plain.tar")});
  cases.push_back({"truncated", truncated});
  cases.push_back({"empty", {}});
  cases.push_back({"garbage", std::vector<std::uint8_t>(1000, 0x1f)});
  write_file(root() / "outside" / "target", "target");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSystem system;
    const auto result = install_archive(c.archive, bundle_, system);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::Archive) << result.error().message;
    EXPECT_TRUE(system.exchanges.empty());
    expect_old_bundle(bundle_);
    expect_no_working_folders();
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "outside"), {}), 1);
    EXPECT_FALSE(fs::exists(root() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(tmp_ / "escaped.txt"));
  }
}

TEST_F(InstallTest, UnpackErrorsNameTheEntryAndTheDestination) {
  const auto result = install_archive(craft({{"file:Velmora.app/../escaped.txt"}})[0], bundle_);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(
      result.error().message.starts_with("failed to unpack `Velmora.app/../escaped.txt` into `"))
      << result.error().message;
}

TEST_F(InstallTest, MovesWhenTheExchangeFails) {
  ScriptedSystem system;
  system.exchange_error = errno_code(EINVAL);  // a file system without the exchange
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  expect_new_bundle(bundle_);
  expect_no_working_folders();
  EXPECT_EQ(system.renames, 2);
}

TEST_F(InstallTest, AFailingSecondMoveIsRolledBack) {
  ScriptedSystem system;
  system.exchange_error = errno_code(EINVAL);
  system.rename_errors = {std::nullopt, errno_code(EIO)};
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::FileSystem);
  EXPECT_EQ(result.error().code, std::errc::io_error);
  EXPECT_EQ(system.renames, 3);
  expect_old_bundle(bundle_);
  expect_no_working_folders();
}

TEST_F(InstallTest, AFailingFirstMoveChangesNothing) {
  ScriptedSystem system;
  system.exchange_error = errno_code(EXDEV);
  system.rename_errors = {errno_code(EXDEV)};
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, std::errc::cross_device_link);
  EXPECT_EQ(system.renames, 1);
  expect_old_bundle(bundle_);
  expect_no_working_folders();
}

TEST_F(InstallTest, AnUnrestorableBundleGetsItsRescueName) {
  const fs::path beside = bundle_.parent_path() / "Velmora (previous version).app";
  const fs::path home = root() / "home" / "Velmora (previous version).app";
  const std::string text =
      "failed to install the update and to restore the previous app, which "
      "was left at ";
  {
    SCOPED_TRACE("beside the bundle");
    ScriptedSystem system;
    system.exchange_error = errno_code(EINVAL);
    system.rename_errors = {std::nullopt, errno_code(EIO), errno_code(EIO)};
    const auto result = install_archive(archive_, bundle_, system);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotRestored);
    EXPECT_EQ(result.error().message, text + beside.string());
    EXPECT_FALSE(fs::exists(bundle_));
    expect_old_bundle(beside);
    expect_no_working_folders();
  }
  {
    SCOPED_TRACE("the name beside is taken: the home folder");
    fs::create_directories(bundle_);
    write_file(bundle_ / kBundleMarkName, "velmora\n");
    ScriptedSystem system;
    system.exchange_error = errno_code(EINVAL);
    system.rename_errors = {std::nullopt, errno_code(EIO), errno_code(EIO)};
    const auto result = install_archive(archive_, bundle_, system);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, text + home.string());
    expect_old_bundle(beside);  // the earlier rescue is not replaced
    EXPECT_EQ(read_file(home / kBundleMarkName), "velmora\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(home), {}), 1);
  }
}

TEST_F(InstallTest, ABundleThatCannotBeRescuedStaysInTheKeptBackupFolder) {
  ScriptedSystem system;
  system.exchange_error = errno_code(EINVAL);
  system.rename_errors = {std::nullopt, errno_code(EIO), errno_code(EIO), errno_code(EACCES),
                          errno_code(EACCES)};
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::NotRestored);
  const std::string prefix =
      "failed to install the update and to restore the previous app, "
      "which was left at ";
  ASSERT_TRUE(result.error().message.starts_with(prefix));
  const fs::path left_at = result.error().message.substr(prefix.size());
  EXPECT_EQ(left_at.filename(), "current_app");
  EXPECT_TRUE(left_at.parent_path().filename().string().starts_with(kBackupPrefix));
  expect_old_bundle(left_at);
  EXPECT_EQ(system.renames, 5);
}

TEST_F(InstallTest, PermissionErrorsTakeThePrivilegedCommand) {
  for (const bool moves_denied : {false, true}) {
    SCOPED_TRACE(moves_denied ? "moves denied" : "exchange denied");
    write_file(bundle_ / "old.txt", "old");
    ScriptedSystem system;
    system.exchange_error = errno_code(moves_denied ? EXDEV : EACCES);
    if (moves_denied) system.rename_errors = {errno_code(EPERM)};
    const auto result = install_archive(archive_, bundle_, system);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(system.commands.size(), 1u);
    expect_new_bundle(bundle_);
    expect_no_working_folders();
  }
}

TEST_F(InstallTest, ARefusedPrivilegedCommandLeavesTheBundle) {
  ScriptedSystem system;
  system.exchange_error = errno_code(EPERM);
  system.privileged = ScriptedSystem::Privileged::Refuse;
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::PermissionDenied);
  EXPECT_EQ(result.error().message, "Failed to move the new app into place");
  expect_old_bundle(bundle_);
  expect_no_working_folders();
}

TEST_F(InstallTest, PkexecIsRunWithTheCommandOrItsAbsenceFails) {
  // Stand-ins for pkexec: one that runs its arguments, one that refuses like a dismissed
  // password request, and none at all.
  const fs::path runs = root() / "pkexec-runs";
  const fs::path refuses = root() / "pkexec-refuses";
  write_file(runs, "#!/bin/sh\nexec \"$@\"\n");
  write_file(refuses, "#!/bin/sh\nexit 126\n");
  fs::permissions(runs, fs::perms(0755));
  fs::permissions(refuses, fs::perms(0755));
  for (const auto& [pkexec, succeeds] : std::vector<std::pair<fs::path, bool>>{
           {refuses, false}, {root() / "missing", false}, {runs, true}}) {
    SCOPED_TRACE(pkexec.string());
    ScriptedSystem system(pkexec);
    system.exchange_error = errno_code(EACCES);
    system.privileged = ScriptedSystem::Privileged::Real;
    const auto result = install_archive(archive_, bundle_, system);
    EXPECT_EQ(result.has_value(), succeeds);
    if (succeeds) {
      expect_new_bundle(bundle_);
    } else {
      EXPECT_EQ(result.error().message, "Failed to move the new app into place");
      expect_old_bundle(bundle_);
    }
    expect_no_working_folders();
  }
}

TEST_F(InstallTest, PathsReachThePrivilegedShellAsLiteralWords) {
  const fs::path odd = root() / "apps" / "it's $HOME `touch pwned` \"q\" \\ \n;x.app";
  fs::rename(bundle_, odd);
  bundle_ = odd;
  ScriptedSystem system;
  system.exchange_error = errno_code(EACCES);
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  expect_new_bundle(bundle_);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(root() / "apps" / "pwned"));
}

TEST_F(InstallTest, ThePrivilegedCommandPutsTheBundleBackWhenTheSecondMoveFails) {
  const fs::path backup = root() / "backup";
  fs::create_directories(backup);
  const std::string command =
      privileged_install_command(root() / "no-such-folder", bundle_, backup / "current_app");
  EXPECT_NE(run({"/bin/sh", "-c", command}), 0);
  expect_old_bundle(bundle_);
  EXPECT_FALSE(fs::exists(backup / "current_app"));
}

TEST_F(InstallTest, ThePrivilegedCommandSucceedsWhenOnlyTheCleanUpFails) {
  const fs::path fake_bin = root() / "fake-bin";
  fs::create_directories(fake_bin);
  write_file(fake_bin / "rm", "#!/bin/sh\nexit 1\n");
  fs::permissions(fake_bin / "rm", fs::perms(0755));
  const fs::path fresh = root() / "fresh";
  fs::create_directories(fresh);
  write_file(fresh / "new.txt", "new");
  const fs::path backup = root() / "backup";
  fs::create_directories(backup);
  const std::string command = privileged_install_command(fresh, bundle_, backup / "current_app");
  EXPECT_EQ(run({"/usr/bin/env", "PATH=" + fake_bin.string() + ":/usr/bin:/bin", "/bin/sh", "-c",
                 command}),
            0);
  EXPECT_EQ(read_file(bundle_ / "new.txt"), "new");
}

TEST_F(InstallTest, AMissingInstallLocationIsAFileSystemError) {
  const auto result = install_archive(archive_, root() / "apps" / "Gone.app");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::FileSystem);
  EXPECT_EQ(result.error().code, std::errc::no_such_file_or_directory);
  expect_no_working_folders();
}

// Only the program's own folder is replaced: a folder without the mark, the root, a home
// folder and a bin folder of other programs are refused before anything is unpacked.
TEST_F(InstallTest, AFolderThatIsNotTheProgramsOwnIsRefusedUntouched) {
  const fs::path bin = root() / "usr" / "bin";
  fs::create_directories(bin);
  write_file(bin / "velmora", "old binary");
  write_file(bin / "neighbour", "another program");
  write_file(bin / kBundleMarkName, "velmora\n");
  const fs::path unmarked = root() / "apps" / "Unmarked.app";
  fs::create_directories(unmarked);
  write_file(unmarked / "old.txt", "old");
  fs::create_symlink(bin, root() / "link-to-bin");
  const std::vector<std::pair<std::string, fs::path>> rows = {
      {"no mark", unmarked},
      {"a bin folder", bin},
      {"a bin folder through a link", root() / "link-to-bin"},
      {"the home folder", root() / "home"},
      {"the root folder", "/"},
      {"an empty path", ""},
  };
  write_file(root() / "home" / kBundleMarkName, "velmora\n");
  for (const auto& [what, location] : rows) {
    SCOPED_TRACE(what);
    ScriptedSystem system;
    const auto result = install_archive(archive_, location, system);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotABundle) << result.error().message;
    EXPECT_TRUE(system.exchanges.empty());
    EXPECT_EQ(system.renames, 0);
    expect_no_working_folders();
  }
  EXPECT_EQ(read_file(bin / "neighbour"), "another program");
  EXPECT_EQ(read_file(unmarked / "old.txt"), "old");
  EXPECT_TRUE(check_install_location(bundle_).has_value());
}

TEST_F(InstallTest, AnArchiveWithoutTheMarkIsRefused) {
  const auto archive = craft({{"dir:Velmora.app", "file:Velmora.app/new.txt"}})[0];
  const auto result = install_archive(archive, bundle_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::Archive);
  EXPECT_NE(result.error().message.find("bundle mark"), std::string::npos);
  expect_old_bundle(bundle_);
  expect_no_working_folders();
}

// Whoever installs, no one but the owner may write the program afterwards: group and other
// write bits are dropped, read and execute bits kept.
TEST_F(InstallTest, EntriesKeepReadAndExecuteBitsButNoGroupOrOtherWrite) {
  const fs::path app = root() / "modes" / "Velmora.app";
  fs::create_directories(app / "shared");
  write_file(app / kBundleMarkName, "velmora\n");
  write_file(app / "run", "#!/bin/sh\n");
  write_file(app / "data", "data");
  write_file(app / "group", "group");
  fs::permissions(app / "run", fs::perms(0777));
  fs::permissions(app / "data", fs::perms(0666));
  fs::permissions(app / "group", fs::perms(0570));
  fs::permissions(app / "shared", fs::perms(0777));
  ASSERT_EQ(run({"tar", "-czf", (root() / "modes.tar.gz").string(), "-C",
                 (root() / "modes").string(), "Velmora.app"}),
            0);
  const auto result = install_archive(read_bytes(root() / "modes.tar.gz"), bundle_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(fs::status(bundle_ / "run").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(bundle_ / "data").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(bundle_ / "group").permissions(), fs::perms(0550));
  EXPECT_EQ(fs::status(bundle_ / "shared").permissions(), fs::perms(0755));
}

// The privileged command makes the staged folder root's and writable by no one else before it
// takes the program's place, without following the links inside it.
TEST_F(InstallTest, ThePrivilegedCommandLeavesTheProgramRootsAndWritableByNoOneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const fs::path fresh = root() / "fresh";
  fs::create_directories(fresh / "lib");
  write_file(fresh / "velmora", "new");
  write_file(root() / "users-own", "mine");
  fs::create_symlink(root() / "users-own", fresh / "link");
  fs::permissions(fresh / "velmora", fs::perms(0777));
  fs::permissions(fresh / "lib", fs::perms(0777));
  fs::permissions(fresh, fs::perms(0777));
  for (const auto& path : {fresh, fresh / "lib", fresh / "velmora", root() / "users-own"}) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::lchown((fresh / "link").c_str(), 65534, 65534), 0);
  const fs::path backup = root() / "backup";
  fs::create_directories(backup);
  const std::string command = privileged_install_command(fresh, bundle_, backup / "current_app");
  ASSERT_EQ(run({"/bin/sh", "-c", command}), 0);
  for (const auto& path : {bundle_, bundle_ / "lib", bundle_ / "velmora", bundle_ / "link"}) {
    SCOPED_TRACE(path.string());
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    if (!S_ISLNK(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 022, 0u);
    }
  }
  struct stat own {};
  ASSERT_EQ(::stat((root() / "users-own").c_str(), &own), 0);
  EXPECT_EQ(own.st_uid, 65534u);  // the link's target is left alone
}

// A tmpfs mount for the device tests; none when this system may not mount (not root, or a
// container without the right).
class TmpfsMount {
 public:
  explicit TmpfsMount(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    mounted_ = ::mount("velmora-test", at_.c_str(), "tmpfs", 0, "size=64m") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(InstallTest, TheBaseFolderIsOnTheBundlesDevice) {
  TmpfsMount other(root() / "other-device");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  setenv("TMPDIR", (root() / "other-device").c_str(), 1);
  {
    SCOPED_TRACE("the temporary folder on another device: the bundle's parent folder");
    ScriptedSystem system;
    const auto result = install_archive(archive_, bundle_, system);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(system.exchanges.size(), 1u);
    EXPECT_EQ(system.exchanges[0].first.parent_path(), fs::canonical(bundle_.parent_path()));
    expect_new_bundle(bundle_);
    expect_no_working_folders();
  }
  {
    SCOPED_TRACE("the bundle is a mount point: no folder on its device");
    TmpfsMount mounted_bundle(root() / "apps" / "Mounted.app");
    ASSERT_TRUE(mounted_bundle.mounted());
    write_file(root() / "apps" / "Mounted.app" / "old.txt", "old");
    write_file(root() / "apps" / "Mounted.app" / kBundleMarkName, "velmora\n");
    const auto result = install_archive(archive_, root() / "apps" / "Mounted.app");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotSameDevice);
    EXPECT_EQ(result.error().message, "temp directory is not on the same mount point as the app");
    EXPECT_EQ(read_file(root() / "apps" / "Mounted.app" / "old.txt"), "old");
  }
}

TEST(InstallNames, PathBelowTheBundleFolder) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Velmora.app/Contents/Info", "Contents/Info"},
      {"Velmora.app", ""},
      {"Velmora.app/", ""},
      {"./Contents/x", "Contents/x"},
      {"./", ""},
      {"Velmora.app//a/./b/", "a/b"},
      {"Velmora.app/../x", std::nullopt},
      {"../Velmora.app/x", std::nullopt},
      {"Velmora.app/a/..", std::nullopt},
      {"/Velmora.app/x", std::nullopt},
      {"Velmora.app/..x/x..", "..x/x.."},
  };
  for (const auto& [entry, expected] : cases) {
    SCOPED_TRACE(entry);
    const auto rest = path_below_bundle(entry);
    ASSERT_EQ(rest.has_value(), expected.has_value());
    if (rest) {
      EXPECT_EQ(rest->string(), *expected);
    }
  }
}

TEST(InstallNames, RescueNamesAndShellWords) {
  EXPECT_EQ(rescue_name("/Applications/Velmora.app"), "Velmora (previous version).app");
  EXPECT_EQ(rescue_name("/opt/velmora"), "velmora (previous version)");
  EXPECT_EQ(rescue_name("/opt/.velmora"), ".velmora (previous version)");
  EXPECT_EQ(rescue_name("/opt/a.b.app"), "a.b (previous version).app");
  EXPECT_EQ(shell_word("plain"), "'plain'");
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_word(""), "''");
}

}  // namespace
}  // namespace velmora::updater
