// The update installation into temporary folders, with archives made by GNU tar and crafted by
// Python's tarfile, and file-system failures injected through the installation's operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "in_child.h"
#include "platform/posix/fd.h"
#include "support/semver.h"
#include "updater/archive_unpack.h"
#include "updater/install_folders.h"
#include "updater/install_input.h"
#include "updater/install_leftovers.h"
#include "updater/install_location.h"
#include "updater/root_install.h"
#include "updater/swap_guard.h"
#include "updater/update_install.h"
#include "verify_install_test_support.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the helpers shared with the verification tests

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
            elif kind in ("fifo", "chr", "blk"):
                info.type = {"fifo": tarfile.FIFOTYPE, "chr": tarfile.CHRTYPE,
                             "blk": tarfile.BLKTYPE}[kind]
            elif kind == "mode":  # mode:name:octal, a file with that mode
                info.mode, data = int(rest[0], 8), b"x"
                info.size = 1
            elif kind == "big":  # big:name:size, a file of that many bytes
                data = b"b" * int(rest[0])
                info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
)";

// Wraps a raw errno value in the generic category, so that the injected failures compare equal to
// std::errc values, as in the check that a failed move reports std::errc::io_error.
std::error_code errno_code(int value) { return {value, std::generic_category()}; }

// What the privileged installer reads on its standard input, in a descriptor at its start.
posix::Fd framed_input(std::string_view signature, std::span<const std::uint8_t> archive) {
  // An anonymous in-memory file gives install_as_root a real descriptor to read, as standard input
  // would be; MFD_CLOEXEC keeps it out of any process spawned meanwhile.
  posix::Fd fd(::memfd_create("input", MFD_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  // A result that tests true from write_install_input counts as a failed write, so the expectation
  // is that it returns nothing.
  EXPECT_FALSE(write_install_input(fd.get(), signature, archive));
  // Writing left the offset at the end; rewinding is needed, or the reader would see end of input
  // at once and report it as incomplete.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  return fd;
}

// The same from raw bytes: lengths that need not match what follows.
posix::Fd raw_input(std::string_view bytes) {
  // Unlike framed_input, the bytes go in unframed, so a test can announce lengths that the rest of
  // the input does not honour.
  posix::Fd fd(::memfd_create("input", MFD_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  return fd;
}

// Encodes a length as 8 bytes, most significant first, the framing the installer's input uses. For
// example, 258 gives six zero bytes, then 0x01, then 0x02.
std::string length_bytes(std::uint64_t length) {
  std::string bytes(8, '\0');
  // Fills from the last byte backwards: each step stores the lowest 8 bits, then shifts them away,
  // so after 8 steps any 64-bit value has been written whole.
  for (int i = 7; i >= 0; --i, length >>= 8)
    bytes[static_cast<std::size_t>(i)] = char(length & 0xff);
  return bytes;
}

// How many descriptors this process holds.
std::size_t open_descriptors() {
  // Each count includes the descriptor that the directory listing itself holds open, so two counts
  // taken the same way are equal unless something else opened or closed a descriptor in between.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// The real operations, with failures injected by call: the n-th rename, the exchange, and the
// privileged installer (its work run here in this process, as the test runs as root, or
// refused, or run through a stand-in for pkexec).
class ScriptedSystem : public InstallSystem {
 public:
  // Both paths go only to the real system, which is reached for an exchange or rename with no
  // injected error and for the Real privileged mode. The default installer path names no file.
  explicit ScriptedSystem(fs::path pkexec = "/usr/bin/pkexec", fs::path installer = "/no/installer")
      : real_(std::move(pkexec), std::move(installer)) {}

  // When set, every exchange is recorded and then fails with this code without touching the disk,
  // which forces the installation onto its fallback path.
  std::optional<std::error_code> exchange_error;
  std::vector<std::optional<std::error_code>> rename_errors;  // by call, none = real rename
  // Chooses what run_privileged does. Root runs the root installation in this process, Refuse
  // answers as a dismissed password request, and Real goes through the real system and its pkexec.
  enum class Privileged { Root, Refuse, Real } privileged = Privileged::Root;
  // Used only by the Root mode, as the key that install_as_root checks the signature and version
  // against.
  RootInstallKey key;   // the privileged installer's built-in key
  fs::path own_folder;  // the folder the privileged installer runs from
  // The version of each privileged request, in call order. An empty list proves that no privileged
  // install was asked for.
  std::vector<std::string> versions;
  std::vector<std::string> handed_signatures;
  // Every pair the installation asked to exchange, including the ones failed by exchange_error, so
  // tests can check where the working folder was placed.
  std::vector<std::pair<fs::path, fs::path>> exchanges;
  // Counts every rename call, failed or real, and doubles as the index of the next call into
  // rename_errors.
  int renames = 0;

  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    // Recorded before the injected failure, so a test sees the attempt even when it failed.
    exchanges.emplace_back(a, b);
    if (exchange_error) return *exchange_error;
    return real_.exchange(a, b);
  }
  std::error_code rename(const fs::path& from, const fs::path& to, Replace replace) override {
    // The post-increment gives this call's zero-based index. With rename_errors = {nullopt, EIO},
    // call 0 renames for real, call 1 fails with EIO, and call 2 and later fall past the vector's
    // end and rename for real again.
    const auto index = static_cast<std::size_t>(renames++);
    if (index < rename_errors.size() && rename_errors[index]) return *rename_errors[index];
    return real_.rename(from, to, replace);
  }
  std::expected<void, std::string> run_privileged(const PrivilegedInstall& request) override {
    // Recorded before the mode is considered, so even a refused request shows its version and
    // signature.
    versions.push_back(request.version);
    handed_signatures.emplace_back(request.signature);
    switch (privileged) {
      case Privileged::Root: {
        // Frames the signature and archive exactly as the installer's standard input would carry
        // them. install_as_root then reads and checks them itself with the scripted key and
        // folder, and only its error message is passed back.
        const auto input = framed_input(request.signature, request.archive);
        auto installed = install_as_root(input.get(), request.version, own_folder, key);
        if (!installed) return std::unexpected(installed.error().message);
        return {};
      }
      case Privileged::Refuse:
        // The message is what the installation wraps into its PermissionDenied error, as the
        // refusal test expects word for word.
        return std::unexpected("Request dismissed");
      case Privileged::Real:
        return real_.run_privileged(request);
    }
    // Reached only if privileged holds a value outside the three named ones.
    return std::unexpected("unreachable");
  }

 private:
  RealInstallSystem real_;
};

// Each test gets its own root folder, with TMPDIR and HOME pointed inside it and an old bundle to
// replace.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous values are saved so that TearDown can restore them, or unset them when they
    // were unset before.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    tmp_ = root() / "tmp";
    fs::create_directories(tmp_);
    fs::create_directories(root() / "home");
    // The installation makes its working folders under TMPDIR and may leave a rescued bundle in
    // HOME. Redirecting both keeps every effect inside the test folder.
    setenv("TMPDIR", tmp_.c_str(), 1);
    setenv("HOME", (root() / "home").c_str(), 1);
    // The running bundle.
    bundle_ = root() / "apps" / "Velmora.app";
    fs::create_directories(bundle_ / "Contents" / "MacOS");
    // A file that only the old bundle has: expect_old_bundle looks for it and expect_new_bundle
    // requires it gone.
    write_file(bundle_ / "old.txt", "old");
    write_file(bundle_ / "Contents" / "MacOS" / "velmora", "old binary");
    // The mark that makes this folder the program's own. Installations refuse folders without it.
    write_file(bundle_ / kBundleMarkName, "velmora\n");
    // The GNU-format archive that most tests install. Building it also creates
    // root()/src/Velmora.app, which other tests pack directly.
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
    // substr(9) drops "--format=", which is 9 characters long, so "--format=gnu" writes
    // bundlegnu.tar.gz and each format gets its own file.
    const fs::path out = root() / ("bundle" + format.substr(9) + ".tar.gz");
    // The source folder is built only once, so a second format packs the same tree and the folder
    // links are not created twice.
    if (!fs::exists(app)) make_bundle_folder(app);
    // --sparse makes tar record the hole in sparse.img as a hole, so unpacking must rebuild a file
    // of the full length from the sparse map.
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
    // These modes are what expect_new_bundle checks after unpacking: 0755 executable, 0444
    // read-only, and 0700 for a private folder.
    fs::permissions(app / "Contents" / "MacOS" / "velmora", fs::perms(0755));
    write_file(app / "Contents" / "Resources" / "read-only.txt", "fixed");
    fs::permissions(app / "Contents" / "Resources" / "read-only.txt", fs::perms(0444));
    fs::permissions(app / "Contents" / "Resources" / "private", fs::perms(0700));
    write_file(app / "Contents" / "lib.so.1", "library");
    // A relative link target, which must come out unchanged and not be resolved into an absolute
    // path.
    fs::create_symlink("lib.so.1", app / "Contents" / "lib.so");
    // A second name for the same file. Unpacking must link it, not copy it, which fs::equivalent
    // checks later.
    fs::create_hard_link(app / "Contents" / "lib.so.1", app / "Contents" / "lib-hard.so.1");
    // The path below Velmora.app is 171 characters long, over the 100 bytes of a plain tar name
    // field, so the archive needs a long-name or PAX record for it.
    fs::create_directories(app / long_folder());
    write_file(app / long_folder() / "deep.txt", "deep");
    // A sparse file: a hole of 4 MiB, then data.
    std::ofstream sparse(app / "Contents" / "sparse.img", std::ios::binary);
    // Seeking 4 << 20 = 4,194,304 bytes past the empty file's end before writing leaves a hole of
    // that size, which reads back as zeros.
    sparse.seekp(4 << 20);
    sparse << "after the hole";
  }

  static fs::path long_folder() {
    return fs::path("Contents") / std::string(60, 'a') / std::string(60, 'b') /
           std::string(40, 'c');
  }

  // One archive for each list of entries, made by one run of Python.
  std::vector<std::vector<std::uint8_t>> craft(const std::vector<std::vector<std::string>>& lists) {
    // The script is written again on each call, so a test may call craft more than once.
    const fs::path script = root() / "craft.py";
    write_file(script, kCraftScript);
    std::vector<std::string> argv = {"python3", script.string()};
    // The arguments are laid out as --out PATH followed by that archive's entries, once per list.
    // The script treats the argument after each --out as the path and everything after it as
    // entries.
    for (std::size_t i = 0; i < lists.size(); ++i) {
      argv.push_back("--out");
      // Archives are named by their index in the list, so a later call overwrites earlier ones.
      // Each call reads back its own results before returning.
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
    // The bundle folder's own mode matters too. A bundle that is open to group or other writes
    // would fail this check.
    EXPECT_EQ(fs::status(at).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(at / "Contents" / "lib.so"), "lib.so.1");
    // Both names must reach the same file on disk, which shows the hard link survived as a link.
    EXPECT_TRUE(fs::equivalent(at / "Contents" / "lib.so.1", at / "Contents" / "lib-hard.so.1"));
    EXPECT_EQ(read_file(at / long_folder() / "deep.txt"), "deep");
    const std::string sparse = read_file(at / "Contents" / "sparse.img");
    // The whole file, including the 4 MiB of zeros, must read back, so a sparse entry unpacked
    // short or without its hole would fail.
    EXPECT_EQ(sparse, std::string(4 << 20, '\0') + "after the hole");
  }

  void expect_old_bundle(const fs::path& at) const {
    EXPECT_EQ(read_file(at / "old.txt"), "old");
    EXPECT_EQ(read_file(at / "Contents" / "MacOS" / "velmora"), "old binary");
  }

  // No working folder is left in the temporary folder or beside the bundle.
  void expect_no_working_folders() const {
    // Working folders may be made in the temporary folder or beside the bundle, when TMPDIR is on
    // another device, so both are searched.
    for (const auto& folder : {tmp_, bundle_.parent_path()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        // Any entry whose name starts with either working-folder prefix counts as left over. The
        // stream output names it in a failure.
        EXPECT_FALSE(name.starts_with(kBackupPrefix) || name.starts_with(kExtractionPrefix))
            << entry.path();
      }
    }
  }

  TestFolder dir_;
  fs::path tmp_;
  fs::path bundle_;
  // The GNU-format archive made in SetUp, shared by most tests.
  std::vector<std::uint8_t> archive_;
  std::optional<std::string> old_tmpdir_;
  std::optional<std::string> old_home_;
};

TEST_F(InstallTest, ExchangesTheBundleForTheArchivesContents) {
  // Both GNU and PAX long-name encodings must install the same tree.
  for (const std::string format : {"--format=gnu", "--format=pax"}) {
    SCOPED_TRACE(format);
    // The first round removed old.txt. Writing it again lets the second round show that its
    // installation removes it too.
    write_file(bundle_ / "old.txt", "old");
    ScriptedSystem system;
    const auto result = install_archive(make_bundle_archive(format), bundle_, system);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    expect_new_bundle(bundle_);
    expect_no_working_folders();
    ASSERT_EQ(system.exchanges.size(), 1u);
    // The working folder is made in TMPDIR when that folder is on the bundle's device. canonical
    // is used because the installation compares resolved paths.
    EXPECT_EQ(system.exchanges[0].first.parent_path(), fs::canonical(tmp_));
    // A working exchange is enough: no rename and no privileged request happen.
    EXPECT_EQ(system.renames, 0);
    EXPECT_TRUE(system.versions.empty());
  }
}

TEST_F(InstallTest, TheRealSystemInstallsToo) {
  const auto result = install_archive(archive_, bundle_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  expect_new_bundle(bundle_);
  expect_no_working_folders();
}

// Needs the folder that SetUp built through make_bundle_archive.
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
  // Half of a valid gzip stream, which must fail partway through, after some entries may already
  // have been unpacked.
  std::vector<std::uint8_t> truncated(archive_.begin(), archive_.begin() + archive_.size() / 2);
  // Each case tries to write outside the bundle: through dot-dot, an absolute name, a symbolic
  // link made earlier in the same archive, or a hard link to a path outside. The last case has a
  // file with no bundle folder above it.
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
  // Created after the archives are crafted, so hard links aimed through the outside link would
  // find a real target. It must stay the only entry in that folder.
  write_file(root() / "outside" / "target", "target");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSystem system;
    const auto result = install_archive(c.archive, bundle_, system);
    ASSERT_FALSE(result.has_value());
    // Every refusal is reported as an archive error and leads to no exchange, so the old bundle is
    // still in place.
    EXPECT_EQ(result.error().kind, InstallErrorKind::Archive) << result.error().message;
    EXPECT_TRUE(system.exchanges.empty());
    expect_old_bundle(bundle_);
    expect_no_working_folders();
    // Exactly one entry, the target file, shows that no case wrote into the outside folder,
    // whether it went there by name or through a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "outside"), {}), 1);
    EXPECT_FALSE(fs::exists(root() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(tmp_ / "escaped.txt"));
  }
}

TEST_F(InstallTest, UnpackErrorsNameTheEntryAndTheDestination) {
  const auto result = install_archive(craft({{"file:Velmora.app/../escaped.txt"}})[0], bundle_);
  ASSERT_FALSE(result.has_value());
  // The message quotes the offending entry name between backticks, then the destination folder.
  EXPECT_TRUE(
      result.error().message.starts_with("failed to unpack `Velmora.app/../escaped.txt` into `"))
      << result.error().message;
}

TEST_F(InstallTest, MovesWhenTheExchangeFails) {
  ScriptedSystem system;
  // With the exchange refused, the installation falls back to renames, which must need exactly two
  // calls.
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
  // The first rename succeeds and the second fails. The check of three renames shows that one more
  // rename is made to put the old bundle back, and the reported code is the second move's EIO.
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
  // Both the exchange and the first rename fail with EXDEV. Nothing has moved yet, so no restore
  // rename follows and the EXDEV code is reported unchanged.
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
    // The third rename is the restore, and it fails too. The fourth, which is real, moves the old
    // bundle to the rescue name beside the bundle's place, leaving no bundle at the original path.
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
    // The first block left no bundle at the original path. A minimal one with only the mark is
    // made, so the same failure can be run again while the name beside is taken.
    fs::create_directories(bundle_);
    write_file(bundle_ / kBundleMarkName, "velmora\n");
    ScriptedSystem system;
    system.exchange_error = errno_code(EINVAL);
    system.rename_errors = {std::nullopt, errno_code(EIO), errno_code(EIO)};
    const auto result = install_archive(archive_, bundle_, system);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, text + home.string());
    // The rescue beside the bundle from the first block must survive. The second rescue goes to
    // the home folder instead.
    expect_old_bundle(beside);  // the earlier rescue is not replaced
    EXPECT_EQ(read_file(home / kBundleMarkName), "velmora\n");
    // The home rescue holds only the mark file, which shows it is the minimal bundle made for this
    // block.
    EXPECT_EQ(std::distance(fs::directory_iterator(home), {}), 1);
  }
}

TEST_F(InstallTest, ABundleThatCannotBeRescuedStaysInTheKeptBackupFolder) {
  ScriptedSystem system;
  system.exchange_error = errno_code(EINVAL);
  // Renames three and four would place the old bundle beside or in home, and both fail with
  // EACCES. The bundle then stays in the backup working folder, which is kept, so no check for
  // leftover working folders is made here.
  system.rename_errors = {std::nullopt, errno_code(EIO), errno_code(EIO), errno_code(EACCES),
                          errno_code(EACCES)};
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::NotRestored);
  const std::string prefix =
      "failed to install the update and to restore the previous app, "
      "which was left at ";
  ASSERT_TRUE(result.error().message.starts_with(prefix));
  // The path where the bundle was left is cut from the message after its fixed prefix.
  const fs::path left_at = result.error().message.substr(prefix.size());
  EXPECT_EQ(left_at.filename(), "current_app");
  EXPECT_TRUE(left_at.parent_path().filename().string().starts_with(kBackupPrefix));
  expect_old_bundle(left_at);
  // Five renames: the move out, the failed move in, the failed restore, and the two failed rescue
  // places.
  EXPECT_EQ(system.renames, 5);
}

// Signs `archive` with the suite's key, by default for version 1.2.0; its Base64 signature text.
std::string sign(const fs::path& key_folder, const std::vector<std::uint8_t>& archive,
                 const std::string& comment = "timestamp:1\tversion:1.2.0") {
  // Any earlier .minisig is removed first, so a failed signing cannot leave an old signature to be
  // read back as this one's.
  const fs::path file = key_folder / "signed.tar.gz";
  fs::remove(file.string() + ".minisig");
  write_file(file, std::string(archive.begin(), archive.end()));
  // Signs with the suite's secret key. The comment given with -t becomes the signature's trusted
  // comment, which is where the installer looks for the signed version.
  EXPECT_EQ(run({"minisign", "-S", "-s", (key_folder / "key.sec").string(), "-m", file.string(),
                 "-t", comment},
                (key_folder / "sign.out").string()),
            0);
  // -w0 puts the whole signature file on one Base64 line, the text form that the installation
  // hands on.
  EXPECT_EQ(run({"base64", "-w0", file.string() + ".minisig"}, (key_folder / "b64").string()), 0);
  return read_file(key_folder / "b64");
}

// The privileged installer as root: a key of its own, the archive signed with it, its own
// version 1.1.0.
class PrivilegedInstallTest : public InstallTest {
 protected:
  void SetUp() override {
    // The skips come before the base SetUp, so a skipped test makes no folders at all.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the privileged installer runs as root";
    if (run({"minisign", "-v"}) != 0) GTEST_SKIP() << "minisign is not installed";
    InstallTest::SetUp();
    keys_ = root() / "keys";
    fs::create_directories(keys_);
    // -W creates the secret key without a password, so signing needs no interaction.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (keys_ / "key.pub").string(), "-s",
                   (keys_ / "key.sec").string()},
                  (keys_ / "gen.out").string()),
              0);
    ASSERT_EQ(run({"base64", "-w0", (keys_ / "key.pub").string()}, (keys_ / "pub").string()), 0);
    key_.public_key = read_file(keys_ / "pub");
    // The installer accepts only signed versions newer than this one, so 1.2.0 passes while 1.1.0
    // and 1.0.0 are refused.
    key_.own_version = *SemVer::parse("1.1.0");
    // The installer's own file, as installed: root's, mode 0755.
    installer_ = root() / "velmora-install";
    write_file(installer_, "the installer");
    fs::permissions(installer_, fs::perms(0755));
    // The file whose owner and mode the installer checks as its own program.
    key_.own_program = installer_;
    // A signature over archive_ with the default trusted comment, which names version 1.2.0.
    signature_ = sign(keys_, archive_);
  }

  UpdateArchive signed_archive() const {
    return {.bytes = archive_, .signature = signature_, .version = "1.2.0"};
  }

  void expect_roots_alone(const fs::path& at) const {
    for (const auto& entry : fs::recursive_directory_iterator(at)) {
      // lstat is used so that symbolic links are judged themselves and never through their
      // targets.
      struct stat info {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, 0u) << entry.path();
      EXPECT_EQ(info.st_gid, 0u) << entry.path();
      if (!S_ISLNK(info.st_mode)) {
        // 07022 covers the set-user-ID, set-group-ID and sticky bits plus group and other write.
        // None of these may remain on anything but a link, whose mode bits are not checked.
        EXPECT_EQ(info.st_mode & 07022, 0u) << entry.path();
      }
    }
  }

  fs::path keys_;
  fs::path installer_;
  RootInstallKey key_;
  std::string signature_;
};

TEST_F(PrivilegedInstallTest, PermissionErrorsHandTheArchiveToThePrivilegedInstaller) {
  for (const bool moves_denied : {false, true}) {
    // Two routes reach the privileged installer: an exchange denied with EACCES, or an exchange
    // that is not supported followed by a first rename denied with EPERM.
    SCOPED_TRACE(moves_denied ? "moves denied" : "exchange denied");
    write_file(bundle_ / "old.txt", "old");
    ScriptedSystem system;
    system.key = key_;
    // The in-process installer treats the bundle as the folder it runs from, so that is the folder
    // it replaces.
    system.own_folder = bundle_;
    system.exchange_error = errno_code(moves_denied ? EXDEV : EACCES);
    if (moves_denied) system.rename_errors = {errno_code(EPERM)};
    const auto result = install_archive(signed_archive(), bundle_, system);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(system.versions.size(), 1u);
    EXPECT_EQ(system.versions[0], "1.2.0");
    EXPECT_EQ(system.handed_signatures[0], signature_);
    expect_new_bundle(bundle_);
    // The test runs as root, so what the privileged installer put in place must be root's and
    // writable by root alone.
    expect_roots_alone(bundle_);
    expect_no_working_folders();
  }
}

// The installer acts only on what it read itself, only on the folder that holds it, only where
// the way there is root's alone, and only for a newer signed release; every refusal leaves the
// program's folder as it was, creates nothing, and quotes none of the caller's bytes.
TEST_F(PrivilegedInstallTest, TheInstallerChecksWhatItInstallsItself) {
  // An archive that has the mark but was never signed, offered with the real signature to prove
  // the signature covers the bytes.
  const auto other = craft({{"dir:Velmora.app", "file:Velmora.app/velmora.bundle:velmora\n",
                             "file:Velmora.app/evil:not signed"}})[0];
  // A file only root may read, named wherever the caller could name a path.
  const fs::path secret = root() / "secret";
  // Mode 0600 under root, so only root may read it. Neither its path nor its text may appear in
  // any error.
  write_file(secret, "root's secret text");
  fs::permissions(secret, fs::perms(0600));
  const std::string secret_text = read_file(secret);
  const auto signed_for = [&](const std::string& comment) {
    return sign(keys_, archive_, comment);
  };
  // The signature and bytes are copied into the returned function, so each row builds a fresh
  // descriptor when it runs.
  const auto input = [&](const std::string& signature, const std::vector<std::uint8_t>& bytes) {
    return [signature, bytes] { return framed_input(signature, bytes); };
  };
  // The full framed input: signature length, signature, archive length, archive. The stalling rows
  // send a prefix of this.
  const std::string whole_input = length_bytes(signature_.size()) + signature_ +
                                  length_bytes(archive_.size()) +
                                  std::string(archive_.begin(), archive_.end());
  // A caller that sends some bytes and then neither more nor its end. Its end is held open
  // until the next row, or 30 s at most: a reader that waits for it then fails its row instead
  // of hanging the test. A second reader of the same pipe, when there is one, ends with it.
  std::atomic<bool> writer_gave_up{false};
  // optional::emplace destroys the previous jthread first, which asks it to stop and joins it.
  // That ends the previous row's writer or reader before the next row starts.
  std::optional<std::jthread> second_reader;
  std::optional<std::jthread> stalled_writer;
  const auto stall = [&](posix::Fd writer, std::string sent, std::chrono::milliseconds after) {
    stalled_writer.emplace([&writer_gave_up, writer = std::move(writer), sent = std::move(sent),
                            after](const std::stop_token& stop) {
      // A private mutex and condition variable that nothing notifies. They exist only so that
      // wait_for can sleep until the timeout or until the stop token is set.
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      // The predicate is always false, so the wait ends only when the delay passes or a stop is
      // requested.
      never.wait_for(lock, stop, after, [] { return false; });
      if (!stop.stop_requested()) {
        EXPECT_EQ(::write(writer.get(), sent.data(), sent.size()),
                  static_cast<ssize_t>(sent.size()));
      }
      // Keeps the write end open without writing. The reader sees neither more bytes nor end of
      // input until this wait ends.
      never.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
      // Reached only when a full 30 s passed with no stop, meaning the installer was still blocked
      // on the input. The row then reports that the installer waited.
      if (!stop.stop_requested()) writer_gave_up = true;
    });
  };
  const auto pipe_ends = [] {
    std::array<int, 2> ends{};
    // O_CLOEXEC keeps these ends out of any process started meanwhile. A leaked write end would
    // keep the pipe from ever reaching its end.
    EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    return std::pair(posix::Fd(ends[0]), posix::Fd(ends[1]));
  };
  const auto stalled_input = [&] {
    auto [reader, writer] = pipe_ends();
    // Sends both lengths, the whole signature and the first 100 archive bytes, then stalls with no
    // delay. The installer must fail when its time limit runs out while the rest is still missing.
    stall(std::move(writer), whole_input.substr(0, 8 + signature_.size() + 8 + 100), {});
    return std::move(reader);
  };
  // poll() says readable, but a waiting read would wait for as many bytes as the mark asks.
  const auto socket_asking_for_more = [&] {
    std::array<int, 2> ends{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    posix::Fd reader(ends[0]);
    // A low-water mark of 64 bytes, while the writer sends just 1. A read that waits for more
    // would block on that byte.
    const int mark = 64;
    EXPECT_EQ(::setsockopt(reader.get(), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark), 0);
    stall(posix::Fd(ends[1]), whole_input.substr(0, 1), {});
    return reader;
  };
  // Another reader of the same pipe, already waiting, may take the byte that poll() announced.
  const auto pipe_with_a_second_reader = [&] {
    auto [reader, writer] = pipe_ends();
    // A duplicate of the read end, read on another thread until end of input or an error, so it
    // competes with the installer for the bytes.
    second_reader.emplace([other = posix::Fd(::dup(reader.get()))] {
      std::array<char, 64> taken{};
      while (::read(other.get(), taken.data(), taken.size()) > 0) {
      }
    });
    // Writes the single byte after 100 ms, by which time both readers may be waiting for it.
    stall(std::move(writer), whole_input.substr(0, 1), std::chrono::milliseconds(100));
    return std::move(reader);
  };
  struct Case {
    std::string what;
    std::function<posix::Fd()> make_input;
    std::string version;
    std::function<void()> prepare;
    std::string message;  // the whole error, or its start when it ends in "…"
    // The stalling rows shorten this to 300 ms, so that each row fails well before the writer's 30
    // s limit.
    std::chrono::milliseconds time_limit = kInputTimeLimit;
  };
  const auto nothing = [] {};
  const std::string apps = bundle_.parent_path().string();
  // The exact message the installer gives for a path that others than root may change, the path
  // quoted in backticks.
  const auto may_be_changed = [](const fs::path& path) {
    return "`" + path.string() + "` may be changed by others than the administrator";
  };
  const std::vector<Case> cases = {
      {"another archive than the signed one", input(signature_, other), "1.2.0", nothing,
       "signature check: the signature does not verify"},
      {"another version than the signed one", input(signature_, archive_), "1.2.1", nothing,
       "signature check: the signed version is not the offered version"},
      {"an older signed version", input(signed_for("version:1.0.0"), archive_), "1.0.0", nothing,
       "signature check: the signed version is not newer than 1.1.0"},
      {"the installer's own version", input(signed_for("version:1.1.0"), archive_), "1.1.0",
       nothing, "signature check: the signed version is not newer than 1.1.0"},
      {"an unparsable signed version", input(signed_for("version:one"), archive_), "one", nothing,
       "signature check: the signed version is not a version"},
      {"no signed version", input(signed_for("timestamp:1"), archive_), "1.2.0", nothing,
       "signature check: the signature names no version"},
      {"a root-only file's path as signature and version", input(secret.string(), archive_),
       secret.string(), nothing, "signature check: the signature is malformed"},
      {"a root-only file's text as signature", input(secret_text, archive_), "1.2.0", nothing,
       "signature check: the signature is malformed"},
      {"a signature over its cap", [&] { return raw_input(length_bytes(64 * 1024 + 1)); }, "1.2.0",
       nothing, "the update signature is larger than 64 KiB"},
      {"an archive over its cap",
       [&] {
         // A 1-byte signature "x", then an announced archive length of 256 MiB + 1 = 268,435,457
         // bytes, one over the archive's cap.
         return raw_input(length_bytes(1) + "x" + length_bytes((std::uint64_t{256} << 20) + 1));
       },
       "1.2.0", nothing, "the update archive is larger than its cap"},
      {"input cut short", [&] { return raw_input(length_bytes(10) + "abc"); }, "1.2.0", nothing,
       "the update on standard input is incomplete or malformed"},
      {"bytes after the archive", [&] { return raw_input(whole_input + "x"); }, "1.2.0", nothing,
       "the update on standard input is incomplete or malformed"},
      {"an input that stalls", stalled_input, "1.2.0", nothing,
       "the update on standard input did not arrive in time", std::chrono::milliseconds(300)},
      {"a socket whose mark asks for more than was sent", socket_asking_for_more, "1.2.0", nothing,
       "the update on standard input did not arrive in time", std::chrono::milliseconds(300)},
      {"a second reader that takes the bytes first", pipe_with_a_second_reader, "1.2.0", nothing,
       "the update on standard input did not arrive in time", std::chrono::milliseconds(300)},
      {"a folder others may change", input(signature_, archive_), "1.2.0",
       [&] { fs::permissions(bundle_.parent_path(), fs::perms(0777)); }, may_be_changed(apps)},
      {"a folder its group may change, higher up", input(signature_, archive_), "1.2.0",
       [&] { fs::permissions(root(), fs::perms(0770)); }, may_be_changed(root())},
      {"a sticky program folder", input(signature_, archive_), "1.2.0",
       [&] { fs::permissions(bundle_, fs::perms(01777)); }, may_be_changed(bundle_)},
      {"a sticky parent", input(signature_, archive_), "1.2.0",
       [&] { fs::permissions(bundle_.parent_path(), fs::perms(01777)); }, may_be_changed(apps)},
      {"a sticky parent its group may change", input(signature_, archive_), "1.2.0",
       [&] { fs::permissions(bundle_.parent_path(), fs::perms(01775)); }, may_be_changed(apps)},
      {"an installer file that is not root's", input(signature_, archive_), "1.2.0",
       [&] { ASSERT_EQ(::chown(installer_.c_str(), 4242, 4242), 0); },
       "`" + installer_.string() + "` is not the administrator's"},
      {"an installer file its group may change", input(signature_, archive_), "1.2.0",
       [&] { fs::permissions(installer_, fs::perms(0775)); }, may_be_changed(installer_)},
      {"a folder of the caller's above the program's", input(signature_, archive_), "1.2.0",
       [&] { ASSERT_EQ(::chown(bundle_.parent_path().c_str(), 4242, 4242), 0); },
       "`" + apps + "` is not the administrator's"},
      {"a link on the way", input(signature_, archive_), "1.2.0",
       [&] {
         // The apps folder is moved away and a link takes its name, so the bundle's path now
         // passes through a link.
         fs::rename(bundle_.parent_path(), root() / "real-apps");
         fs::create_directory_symlink(root() / "real-apps", bundle_.parent_path());
       },
       "`" + apps + "` is a link or not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // prepare runs before the input is made, so changes to folders and modes are in place when the
    // installer checks them.
    c.prepare();
    auto fd = c.make_input();
    // A copy of the suite's key, so that one row's time limit does not carry over to the rows
    // after it.
    auto key = key_;
    key.input_time_limit = c.time_limit;
    // Counted after the input descriptor exists, so any descriptor that install_as_root opens and
    // does not close shows as a difference.
    const auto descriptors = open_descriptors();
    const auto result = install_as_root(fd.get(), c.version, bundle_, key);
    // exchange(false) reads the flag and clears it for the next row at once.
    EXPECT_FALSE(writer_gave_up.exchange(false)) << "the installer waited for the caller's end";
    EXPECT_EQ(open_descriptors(), descriptors);
    // Every change made by prepare is undone before the outcome is asserted, so a failed assertion
    // cannot leave later rows with a changed folder, mode or owner.
    if (fs::is_symlink(bundle_.parent_path())) {
      fs::remove(bundle_.parent_path());
      fs::rename(root() / "real-apps", bundle_.parent_path());
    }
    fs::permissions(root(), fs::perms(0700));
    fs::permissions(bundle_, fs::perms(0755));
    fs::permissions(bundle_.parent_path(), fs::perms(0755));
    fs::permissions(installer_, fs::perms(0755));
    ASSERT_EQ(::chown(bundle_.parent_path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(installer_.c_str(), 0, 0), 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    // No error may echo a root-only file's text or path, even when the caller put them in the
    // signature or the version.
    EXPECT_EQ(result.error().message.find(secret_text), std::string::npos);
    EXPECT_EQ(result.error().message.find(secret.string()), std::string::npos);
    expect_old_bundle(bundle_);
    // The unsigned archive's extra file must not appear in any row.
    EXPECT_FALSE(fs::exists(bundle_ / "evil"));
    expect_no_working_folders();
  }
}

TEST_F(PrivilegedInstallTest, TheInstallerLeavesTheProgramRootsAndWritableByNoOneElse) {
  // Higher up than the program folder's parent, a sticky folder open to all is no obstacle, as
  // /tmp is none for a prefix under it.
  fs::permissions(root(), fs::perms(01777));
  const auto archive = craft({{"dir:Velmora.app", "file:Velmora.app/velmora.bundle:velmora\n",
                               "mode:Velmora.app/setuid:4755", "mode:Velmora.app/setgid:2775",
                               "mode:Velmora.app/open:0777", "sym:Velmora.app/link:/etc"}})[0];
  const auto input = framed_input(sign(keys_, archive), archive);
  const auto result = install_as_root(input.get(), "1.2.0", bundle_, key_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The set-user-ID file (4755), the set-group-ID file (2775) and the open file (0777) all end at
  // 0755: the special bits and group and other write are dropped, while the read and execute bits
  // stay.
  EXPECT_EQ(fs::status(bundle_ / "setuid").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(bundle_ / "setgid").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(bundle_ / "open").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(bundle_).permissions(), fs::perms(0755));
  expect_roots_alone(bundle_);
  expect_no_working_folders();
}

// The built installer in the program's folder, run as a child the way pkexec runs it: its
// standard input a pipe the test writes, its standard error kept in a file.
class InstallerChild {
 public:
  InstallerChild(const fs::path& program, const fs::path& errors) {
    std::array<int, 2> ends{};
    // On failure pid_ stays -1, so started() is false and the destructor does nothing.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return;
    const posix::Fd read_end(ends[0]);
    input_ = posix::Fd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard input loses the close-on-exec flag that dup2 never copies, so only
    // the child's standard input stays open across the exec.
    posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
    // Standard error goes to a file, truncated at each start, so every row reads only its own
    // error line.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = program.string();
    // The version argument the installer receives, as pkexec passes it.
    std::string version = "9.0.0";
    std::array<char*, 3> argv = {path.data(), version.data(), nullptr};
    // The spawned program gets this process's environment. On failure no child exists and pid_ is
    // set to -1.
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~InstallerChild() {
    // A child that finish() did not reap is killed and reaped, so a failed assertion leaves no
    // installer running.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Copies are deleted because two owners of one pid would kill and reap it twice.
  InstallerChild(const InstallerChild&) = delete;
  InstallerChild& operator=(const InstallerChild&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int input() const { return input_.get(); }
  // Ends the input and waits for the installer: its exit status, or -1.
  int finish() {
    // Closing the write end gives the installer end of input, so it stops waiting and decides.
    input_.close();
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // An exit status is returned only for a normal exit. A failed waitpid or a death by signal
    // gives -1.
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  posix::Fd input_;
  pid_t pid_ = -1;
};

// The built installer, copied to `program` as it is installed: root's, mode 0755.
void place_the_installer(const fs::path& program) {
  std::error_code error;
  // VELMORA_INSTALLER is the path of the built installer. copy_file fails if the target already
  // exists, so each test places it once.
  fs::copy_file(VELMORA_INSTALLER, program, error);
  ASSERT_FALSE(error) << VELMORA_INSTALLER << ": " << error.message();
  // The copy belongs to root because the suite runs as root. Mode 0755 completes the ownership and
  // mode the installer demands of its own file.
  fs::permissions(program, fs::perms(0755));
}

// The highest resident size a process has had, in KiB, from the kernel's own count.
std::optional<long> peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is the peak resident set size, as in "VmHWM:    1234 kB". stol skips the spaces after
    // the field name and stops at the space before "kB", giving 1234.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// The shipped installer checks its own file, the one it runs from: unless it is root's alone,
// the installer names it and stops before it reads anything.
TEST_F(PrivilegedInstallTest, TheInstallerProgramRefusesAnOwnFileThatIsNotRootsAlone) {
  const fs::path program = bundle_ / "velmora-install";
  ASSERT_NO_FATAL_FAILURE(place_the_installer(program));
  // The installer names its file by its resolved path in backticks, followed by the reason.
  const std::string named = "`" + fs::canonical(program).string() + "` ";
  struct Row {
    std::string what;
    std::function<void()> prepare;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"others may change it", [&] { fs::permissions(program, fs::perms(0757)); },
       named + "may be changed by others than the administrator\n"},
      {"not root's", [&] { ASSERT_EQ(::chown(program.c_str(), 4242, 4242), 0); },
       named + "is not the administrator's\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from root's ownership and mode 0755, so one row's change does not carry into
    // the next.
    ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
    fs::permissions(program, fs::perms(0755));
    row.prepare();
    InstallerChild child(program, root() / "errors");
    ASSERT_TRUE(child.started());
    // Exit status 1 with exactly one line on standard error, and the bundle untouched, shows that
    // the installer stopped before it read or changed anything.
    EXPECT_EQ(child.finish(), 1);
    EXPECT_EQ(read_file(root() / "errors"), row.error);
    expect_old_bundle(bundle_);
    expect_no_working_folders();
  }
}

// A length announced is not memory taken: the installer's buffer grows with the bytes that
// arrive. Its peak resident size is read while it waits for the rest of a 256 MiB archive.
TEST_F(PrivilegedInstallTest, TheInstallerProgramTakesNoMemoryForAnAnnouncedLength) {
  const fs::path program = bundle_ / "velmora-install";
  ASSERT_NO_FATAL_FAILURE(place_the_installer(program));
  InstallerChild child(program, root() / "errors");
  ASSERT_TRUE(child.started());
  // A 4-byte signature, then an announced archive of 256 MiB (268,435,456 bytes), of which only
  // 100 are sent.
  const std::string sent =
      length_bytes(4) + "c2ln" + length_bytes(std::uint64_t{256} << 20) + std::string(100, 'x');
  ASSERT_EQ(::write(child.input(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // Once the pipe is empty, the installer has read the announced length and the bytes after it.
  int queued = -1;
  // Polls the pipe's queued byte count up to 3000 times, 10 ms apart, so it waits 30 s at most for
  // the installer to take everything sent.
  for (int tries = 0; tries < 3000; ++tries) {
    ASSERT_EQ(::ioctl(child.input(), FIONREAD, &queued), 0);
    if (queued == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(queued, 0);
  const auto peak = peak_resident_kib(child.pid());
  ASSERT_TRUE(peak.has_value());
  RecordProperty("installer_peak_resident_kib", std::to_string(*peak));
  // 64 × 1024 KiB is 64 MiB, a quarter of the announced length. A buffer sized from the announced
  // length would pass that bound.
  EXPECT_LT(*peak, 64 * 1024) << "KiB resident at the peak";
  // Closing the input leaves the archive 256 MiB short, so the installer reports incomplete input
  // and exits with 1.
  EXPECT_EQ(child.finish(), 1);
  EXPECT_EQ(read_file(root() / "errors"),
            "the update on standard input is incomplete or malformed\n");
  expect_old_bundle(bundle_);
  expect_no_working_folders();
}

// An installer that ends with a failure after its exchange (killed, its answer lost) has still
// put the new folder in place: the verdict is what is on disk.
TEST_F(PrivilegedInstallTest, AnInstallerThatFailsAfterItsExchangeStillCountsAsInstalled) {
  class FailsAfterInstalling : public ScriptedSystem {
   public:
    std::expected<void, std::string> run_privileged(const PrivilegedInstall& request) override {
      // Performs the whole in-process root installation first, then reports failure anyway, as a
      // lost answer from pkexec would.
      if (auto installed = ScriptedSystem::run_privileged(request); !installed) return installed;
      return std::unexpected("pkexec was ended by a signal");
    }
  };
  FailsAfterInstalling system;
  system.key = key_;
  system.own_folder = bundle_;
  system.exchange_error = errno_code(EACCES);
  const auto result = install_archive(signed_archive(), bundle_, system);
  // The installation checks what is on disk after the reported failure, so the new bundle in place
  // counts as success.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  expect_new_bundle(bundle_);
  expect_no_working_folders();
}

TEST_F(InstallTest, ARefusedPrivilegedInstallerLeavesTheBundleAndSaysWhy) {
  ScriptedSystem system;
  // EPERM on the exchange sends the archive to the privileged installer, which the Refuse mode
  // turns down.
  system.exchange_error = errno_code(EPERM);
  system.privileged = ScriptedSystem::Privileged::Refuse;
  const auto result = install_archive(archive_, bundle_, system);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, InstallErrorKind::PermissionDenied);
  // The refusal's own text follows a fixed prefix, and the result is a PermissionDenied error, not
  // a file-system one.
  EXPECT_EQ(result.error().message, "Failed to move the new app into place: Request dismissed");
  expect_old_bundle(bundle_);
  expect_no_working_folders();
}

// pkexec is given the installer's absolute path and the offered version, no environment, and
// the signature and the archive on its standard input; its own error line, or its absence, is
// the cause.
TEST_F(InstallTest, PkexecRunsTheInstallerWithNoEnvironment) {
  // Three scripts in turn take pkexec's place: one that records its environment and runs its
  // arguments, one that refuses like pkexec, and a path with no file behind it.
  const fs::path runs = root() / "pkexec-runs";
  const fs::path refuses = root() / "pkexec-refuses";
  const fs::path installer = root() / "installer";
  const fs::path record = root() / "record";
  // The stand-in records the blocked signals it was given (first, with the shell's builtins
  // alone: the shell clears its mask once it has run a command), its environment, then runs its
  // arguments.
  write_file(runs, "#!/bin/sh\nwhile read -r name value; do case $name in SigBlk:) echo $value > " +
                       record.string() +
                       ".blocked;; esac; done < /proc/$$/status\ntr '\\0' '\\n' < " +
                       "/proc/$$/environ > " + record.string() + ".env\nexec \"$@\"\n");
  write_file(
      refuses,
      "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n");
  // The installer script records its path and arguments one per line, copies its standard input
  // whole, and fails with a line on standard error that must come back as the cause.
  write_file(installer, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + record.string() +
                            "\ncat > " + record.string() +
                            ".in\necho 'cannot swap: no' >&2\nexit 1\n");
  for (const auto& path : {runs, refuses, installer}) fs::permissions(path, fs::perms(0755));
  struct Row {
    fs::path pkexec;
    std::string cause;
  };
  // The cause is the installer's error line, the refusal text on pkexec's standard error, or
  // "cannot run" when there is no program to start.
  for (const auto& row : std::vector<Row>{{runs, "cannot swap: no"},
                                          {refuses, "Not authorized"},
                                          {root() / "missing", "cannot run"}}) {
    SCOPED_TRACE(row.pkexec.string());
    ScriptedSystem system(row.pkexec, installer);
    system.exchange_error = errno_code(EACCES);
    system.privileged = ScriptedSystem::Privileged::Real;
    // "c2ln" is the 4-byte signature text, passed through to the installer's input without any
    // check in this test.
    const auto result = install_archive(
        UpdateArchive{.bytes = archive_, .signature = "c2ln", .version = "1.2.0"}, bundle_, system);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(row.cause), std::string::npos) << result.error().message;
    expect_old_bundle(bundle_);
    expect_no_working_folders();
  }
  // The program, the version and not one environment variable; no path at all.
  EXPECT_EQ(read_file(record), installer.string() + "\n1.2.0\n");
  EXPECT_EQ(read_file(record.string() + ".env"), "");
  // Started with no signal blocked, though the quit signals are held back while it starts.
  const unsigned long long blocked =
      std::stoull(read_file(record.string() + ".blocked"), nullptr, 16);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    // Bit signal − 1 stands for that signal. For example, SIGTERM is 15, so its bit is 1 << 14, or
    // 0x4000.
    EXPECT_EQ(blocked & (1ull << (signal - 1)), 0u) << "signal " << signal << " blocked";
  }
  // The standard input must be exactly the framed signature and archive: the 8-byte lengths, each
  // followed by its bytes.
  EXPECT_EQ(read_file(record.string() + ".in"), length_bytes(4) + "c2ln" +
                                                    length_bytes(archive_.size()) +
                                                    std::string(archive_.begin(), archive_.end()));
}

// Once the quit has waited for swaps, no installation puts anything in place: neither the
// fallback's moves nor the privileged installer, which would ask for a password and swap as
// root after the program has gone. The update is offered again at the next start.
TEST_F(InstallTest, AfterTheQuitsWaitNoPrivilegedInstallerStarts) {
  const fs::path pkexec = root() / "pkexec-records";
  const fs::path started = root() / "started";
  // The script only leaves a file behind as proof that it was started, then fails.
  write_file(pkexec, "#!/bin/sh\ntouch " + started.string() + "\nexit 1\n");
  fs::permissions(pkexec, fs::perms(0755));
  velmora::testing::in_child([&] {
    // With a limit of 0 ms, the wait must still report that no swap was running, and from then on
    // installations are refused.
    EXPECT_TRUE(wait_for_swaps_to_end(std::chrono::milliseconds(0)));
    for (const bool moves_denied : {false, true}) {
      SCOPED_TRACE(moves_denied ? "moves denied" : "exchange denied");
      ScriptedSystem system(pkexec, root() / "installer");
      system.privileged = ScriptedSystem::Privileged::Real;
      system.exchange_error = errno_code(moves_denied ? EXDEV : EACCES);
      if (moves_denied) system.rename_errors = {errno_code(EPERM)};
      const auto result =
          install_archive(UpdateArchive{.bytes = archive_, .signature = "c2ln", .version = "1.2.0"},
                          bundle_, system);
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().message.find("the program is quitting"), std::string::npos)
          << result.error().message;
      // The fallback moves are refused as well: not one rename is made.
      EXPECT_EQ(system.renames, 0);
      EXPECT_FALSE(fs::exists(started)) << "the privileged installer was started";
      sigset_t now;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
      EXPECT_EQ(sigismember(&now, SIGTERM), 0) << "a refused start left the quit signals held";
      expect_old_bundle(bundle_);
      expect_no_working_folders();
    }
  });
}

// Working folders of installations that ended without finishing go; a running installation's
// (locked), a kept one's and anything that is not such a folder of this user stay.
TEST_F(InstallTest, LeftoversGoUnlessTheirInstallationStillRuns) {
  const fs::path beside = bundle_.parent_path();
  // A dead extraction folder with contents, in the temporary folder.
  fs::create_directories(tmp_ / "velmora-update-new-dead01" / "half");
  // A dead backup folder beside the bundle.
  fs::create_directories(beside / "velmora-update-backup-dead02");
  // Still open, so it counts as the folder of a running installation and must survive the sweep.
  auto live = TempFolder::create(beside, kExtractionPrefix);
  ASSERT_TRUE(live.has_value());
  {
    auto kept = TempFolder::create(tmp_, kBackupPrefix);
    ASSERT_TRUE(kept.has_value());
    // keep() marks the folder to be kept, so it must survive even after its TempFolder is gone at
    // the end of this block.
    kept->keep();
  }
  fs::create_directories(root() / "target");
  // A link with a working-folder name. The sweep must not follow or remove it, and the folder it
  // points to stays.
  fs::create_directory_symlink(root() / "target", tmp_ / "velmora-update-new-link01");
  fs::create_directories(tmp_ / "another-folder");
  // Another user's, which root must not remove either (only root can make one here).
  const fs::path others = beside / "velmora-update-new-other1";
  if (::geteuid() == 0) {
    fs::create_directories(others / "theirs");
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0);
  }
  // Counted after everything is set up. Only dead01 may leave the temporary folder, so the count
  // must drop by exactly one.
  const std::size_t entries_before = std::distance(fs::directory_iterator(tmp_), {});

  // A trailing slash on the bundle path must not change where leftovers are searched for.
  EXPECT_EQ(staging_places(bundle_.string() + "/"), staging_places(bundle_));
  // Exactly two folders go: the dead extraction folder and the dead backup folder.
  EXPECT_EQ(sweep_leftovers(staging_places(bundle_)), 2u);
  EXPECT_FALSE(fs::exists(tmp_ / "velmora-update-new-dead01"));
  EXPECT_FALSE(fs::exists(beside / "velmora-update-backup-dead02"));
  EXPECT_TRUE(fs::exists(live->path()));
  // The other user's folder survives whenever it exists. Without root it is never made, so it is
  // absent.
  EXPECT_EQ(fs::exists(others / "theirs"), ::geteuid() == 0);
  EXPECT_TRUE(fs::exists(root() / "target"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_), {}), entries_before - 1);
}

// What one archive may make us write: past a bound the unpacking fails; device nodes, FIFOs
// are refused; set-user-ID and set-group-ID bits never survive.
TEST_F(InstallTest, UnpackingHoldsToItsCaps) {
  struct Row {
    std::string what;
    std::vector<std::string> entries;
    UnpackLimits limits;
    // An empty text means the row must unpack. Otherwise the text must occur in the error.
    std::string error_part;  // empty: unpacks
  };
  const std::vector<Row> rows = {
      {"entries at the cap", {"dir:V", "file:V/a", "file:V/b"}, {.max_entries = 3}, ""},
      {"entries past the cap",
       {"dir:V", "file:V/a", "file:V/b", "file:V/c"},
       {.max_entries = 3},
       "more than 3 entries"},
      {"bytes at the cap", {"big:V/a:600", "big:V/b:400"}, {.max_bytes = 1000}, ""},
      {"bytes past the cap",
       {"big:V/a:600", "big:V/b:401"},
       {.max_bytes = 1000},
       "more than 1000 bytes"},
      {"a FIFO", {"fifo:V/pipe"}, {}, "not a file, folder or link"},
      {"a character device", {"chr:V/tty"}, {}, "not a file, folder or link"},
      {"a block device", {"blk:V/disk"}, {}, "not a file, folder or link"},
      {"set-user-ID and set-group-ID bits", {"mode:V/u:6755", "mode:V/g:2770"}, {}, ""},
  };
  std::vector<std::vector<std::string>> lists;
  for (const auto& row : rows) lists.push_back(row.entries);
  const auto archives = craft(lists);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    const fs::path out = root() / ("out" + std::to_string(i));
    fs::create_directories(out);
    const auto result = unpack_archive(archives[i], out, rows[i].limits);
    if (rows[i].error_part.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().message.find(rows[i].error_part), std::string::npos)
          << result.error().message;
    }
  }
  // out7 belongs to the eighth row, the one with special bits: 6755 becomes 0755 and 2770 becomes
  // 0750. The special bits are dropped, the rest is kept.
  EXPECT_EQ(fs::status(root() / "out7" / "u").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(root() / "out7" / "g").permissions(), fs::perms(0750));
}

TEST_F(InstallTest, AMissingInstallLocationIsAFileSystemError) {
  // A path with no folder behind it fails as a file-system error with ENOENT before any working
  // folder is made.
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
  // A link whose target is a folder with the mark. It must be refused like the folder itself.
  fs::create_symlink(bin, root() / "link-to-bin");
  const std::vector<std::pair<std::string, fs::path>> rows = {
      {"no mark", unmarked},
      {"a bin folder", bin},
      {"a bin folder through a link", root() / "link-to-bin"},
      {"the home folder", root() / "home"},
      {"the root folder", "/"},
      {"an empty path", ""},
  };
  // The home folder gets the mark too, so it is refused as a home folder and not only for lacking
  // the mark.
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
  // The real bundle still passes the same check, so the refusals above come from the folders
  // themselves.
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
  // 0570 lets the owner read and execute and the group write. Only group write goes, giving 0550.
  fs::permissions(app / "group", fs::perms(0570));
  fs::permissions(app / "shared", fs::perms(0777));
  ASSERT_EQ(run({"tar", "-czf", (root() / "modes.tar.gz").string(), "-C",
                 (root() / "modes").string(), "Velmora.app"}),
            0);
  const auto result = install_archive(read_bytes(root() / "modes.tar.gz"), bundle_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // 0777 becomes 0755 and 0666 becomes 0644: group and other write are removed while the read and
  // execute bits are left as they were.
  EXPECT_EQ(fs::status(bundle_ / "run").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(bundle_ / "data").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(bundle_ / "group").permissions(), fs::perms(0550));
  EXPECT_EQ(fs::status(bundle_ / "shared").permissions(), fs::perms(0755));
}

// A tmpfs mount for the device tests, in a mount namespace of this process's own: the host's
// mounts never change, and the mount goes with the process however it ends. None when this
// system may not mount (not root, or a container without the right); errno then says why.
class TmpfsMount {
 public:
  explicit TmpfsMount(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    // Mounts only inside the private namespace. A 64 MiB tmpfs is small enough for the full-disk
    // test to fill it.
    mounted_ = in_private_mount_namespace() &&
               ::mount("velmora-test", at_.c_str(), "tmpfs", 0, "size=64m") == 0;
  }
  ~TmpfsMount() {
    // MNT_DETACH detaches the mount at once, even while something still uses it.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  // Entered once: the test thread, and every process it starts, then see the mounts made here
  // and nothing outside does.
  static bool in_private_mount_namespace() {
    // A function-local static runs the unshare only once per process. Every later call reuses the
    // first result.
    static const int error = [] {
      // Making every mount below / private stops this process's mounts from propagating to the
      // host's mount namespace.
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errno;
      }
      return 0;
    }();
    // errno is set again on each call, so a skip message reports the original cause even on a
    // later call.
    errno = error;
    return error == 0;
  }

  fs::path at_;
  bool mounted_ = false;
};

// A full disk while unpacking: the cause carries the system's text, not a bare "Write failed".
TEST_F(InstallTest, AFullDiskWhileUnpackingGivesTheSystemsCause) {
  TmpfsMount full(root() / "full");
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // 80 << 20 = 83,886,080 bytes, more than the 64 MiB tmpfs holds, so a write must fail with
  // ENOSPC.
  const auto big =
      craft({{"dir:Velmora.app", "big:Velmora.app/big:" + std::to_string(80 << 20)}})[0];
  fs::create_directories(root() / "full" / "out");
  const auto result = unpack_archive(big, root() / "full" / "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find(std::strerror(ENOSPC)), std::string::npos)
      << result.error().message;
}

TEST_F(InstallTest, TheBaseFolderIsOnTheBundlesDevice) {
  TmpfsMount other(root() / "other-device");
  if (!other.mounted()) {
    GTEST_SKIP() << "needs root: a tmpfs in a private mount namespace: " << std::strerror(errno);
  }
  // The temporary folder is now on another device than the bundle, so it cannot hold the working
  // folder.
  setenv("TMPDIR", (root() / "other-device").c_str(), 1);
  {
    SCOPED_TRACE("the temporary folder on another device: the bundle's parent folder");
    ScriptedSystem system;
    const auto result = install_archive(archive_, bundle_, system);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(system.exchanges.size(), 1u);
    // The working folder falls back to the bundle's parent, which is on the bundle's device.
    EXPECT_EQ(system.exchanges[0].first.parent_path(), fs::canonical(bundle_.parent_path()));
    expect_new_bundle(bundle_);
    expect_no_working_folders();
  }
  {
    SCOPED_TRACE("the bundle is a mount point: no folder on its device");
    // The bundle is a mount point of its own. Its parent and TMPDIR are both on other devices, so
    // no working folder can share its device.
    TmpfsMount mounted_bundle(root() / "apps" / "Mounted.app");
    ASSERT_TRUE(mounted_bundle.mounted());
    write_file(root() / "apps" / "Mounted.app" / "old.txt", "old");
    write_file(root() / "apps" / "Mounted.app" / kBundleMarkName, "velmora\n");
    // The refusal comes before anything moves, so the mounted bundle keeps its old file.
    const auto result = install_archive(archive_, root() / "apps" / "Mounted.app");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, InstallErrorKind::NotSameDevice);
    EXPECT_EQ(result.error().message, "temp directory is not on the same mount point as the app");
    EXPECT_EQ(read_file(root() / "apps" / "Mounted.app" / "old.txt"), "old");
  }
}

TEST(InstallNames, PathBelowTheBundleFolder) {
  // The first component, the bundle folder's name or ".", is dropped. Empty and "." components are
  // dropped too, and ".." anywhere or a leading "/" gives no path. A name that merely contains
  // dots, like "..x", is an ordinary name.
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

TEST(InstallNames, RescueNames) {
  // " (previous version)" goes before the last extension. A name whose only dot leads it, like
  // ".velmora", is kept whole with the suffix after it, and "a.b.app" keeps "a.b" as its stem.
  EXPECT_EQ(rescue_name("/Applications/Velmora.app"), "Velmora (previous version).app");
  EXPECT_EQ(rescue_name("/opt/velmora"), "velmora (previous version)");
  EXPECT_EQ(rescue_name("/opt/.velmora"), ".velmora (previous version)");
  EXPECT_EQ(rescue_name("/opt/a.b.app"), "a.b (previous version).app");
}

}  // namespace
}  // namespace velmora::updater
