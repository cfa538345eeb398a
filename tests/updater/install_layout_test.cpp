// The program as `cmake --install` lays it out in a temporary prefix, and an update installed
// into that prefix the way the running program finds its install location.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "updater/install_location.h"
#include "updater/update_install.h"
#include "updater/updater.h"
#include "verify_install_test_support.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the helpers shared with the verification tests

TEST(InstallLayout, TheProgramLivesInItsOwnFolderAndAnUpdateReplacesThatFolderAlone) {
  TestFolder dir;
  const fs::path prefix = dir.path() / "prefix";
  ASSERT_EQ(
      run({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BINARY_DIR, "--prefix", prefix.string()},
          (dir.path() / "install.out").string()),
      0)
      << read_file(dir.path() / "install.out");

  // The layout: the program's folder with the mark, a relative link in bin/, the desktop entry
  // running that link, the icons.
  const fs::path program_dir = prefix / "lib" / "velmora";
  const fs::path link = prefix / "bin" / "velmora";
  struct stat info {};
  ASSERT_EQ(::stat((program_dir / "velmora").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0);
  EXPECT_EQ(read_file(program_dir / kBundleMarkName), "velmora\n");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../lib/velmora/velmora");
  EXPECT_TRUE(fs::equivalent(link, program_dir / "velmora"));
  const std::string entry = read_file(prefix / "share" / "applications" / "velmora.desktop");
  EXPECT_NE(entry.find("\nExec=" + link.string() + " %u\n"), std::string::npos) << entry;
  EXPECT_TRUE(
      fs::exists(prefix / "share" / "icons" / "hicolor" / "256x256" / "apps" / "velmora.png"));

  // The running program's install location: its executable's folder, as /proc/self/exe
  // resolves the link it was started through.
  const auto location = install_location_for(fs::canonical(link));
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(*location, fs::canonical(program_dir));

  // A release archive, made as the README says: the program's folder under one top-level name.
  const fs::path release = dir.path() / "release" / "velmora";
  fs::create_directories(release);
  write_file(release / "velmora", "#!/bin/sh\necho new\n");
  fs::permissions(release / "velmora", fs::perms(0755));
  write_file(release / kBundleMarkName, "velmora\n");
  const fs::path archive = dir.path() / "velmora.tar.gz";
  ASSERT_EQ(run({"tar", "-czf", archive.string(), "-C", release.parent_path().string(), "velmora"}),
            0);
  const auto bytes = read_bytes(archive);

  // A neighbour in bin/ must survive any update, and bin/ itself is never swapped out.
  write_file(prefix / "bin" / "neighbour", "another program");
  const auto refused = install_archive(bytes, prefix / "bin");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, InstallErrorKind::NotABundle);
  EXPECT_EQ(fs::read_symlink(link), "../lib/velmora/velmora");

  const auto installed = install_archive(bytes, *location);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read_file(link), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(prefix / "bin" / "neighbour"), "another program");
  EXPECT_TRUE(fs::exists(prefix / "share" / "applications" / "velmora.desktop"));
  EXPECT_TRUE(check_install_location(*location).has_value());  // the next update may come
}

}  // namespace
}  // namespace velmora::updater
