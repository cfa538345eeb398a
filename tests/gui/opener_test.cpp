// The default handler as the desktop starts it: a handler registered in the test's own data and
// config folders, started through GIO, tells what environment it got.
#include "platform/gtk/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "file_text.h"
#include "gui_harness.h"
#include "platform/gtk/frame_setting.h"
#include "test_folder.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

TEST(Opener, TheDefaultHandlerGetsTheUsersEnvironmentWithoutTheShellsFrameSetting) {
  // Unset first, so that the check below proves keep_frames_off_dmabuf set the variable to "1" in
  // this process.
  g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  // A marker that must reach the handler unchanged, showing that the user's environment is passed
  // on.
  g_setenv("VELMORA_OPENER_PROBE", "kept", TRUE);
  gtk::keep_frames_off_dmabuf();
  ASSERT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");

  const TestFolder scratch;
  const fs::path seen = scratch.path() / "environment";
  const fs::path handler = scratch.path() / "handler.sh";
  // The script writes to a ".part" file and renames it, so the file the test polls for only
  // appears once complete.
  write_file(handler, "#!/bin/sh\nenv > '" + seen.string() + ".part' && mv '" + seen.string() +
                          ".part' '" + seen.string() + "'\n");
  fs::permissions(handler, fs::perms(0755));
  // GIO finds the handler through its desktop entry in the user data folder and the scheme default
  // in mimeapps.list in the user config folder.
  const fs::path applications = fs::path(g_get_user_data_dir()) / "applications";
  fs::create_directories(applications);
  write_file(applications / "velmora-env-probe.desktop",
             "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + handler.string() +
                 " %u\nMimeType=x-scheme-handler/velmora-env-probe;\n");
  fs::create_directories(g_get_user_config_dir());
  write_file(
      fs::path(g_get_user_config_dir()) / "mimeapps.list",
      "[Default Applications]\nx-scheme-handler/velmora-env-probe=velmora-env-probe.desktop\n");

  ASSERT_TRUE(gtk::open_with_default_handler("velmora-env-probe:address").has_value());
  ASSERT_TRUE(wait_until([&] { return fs::exists(seen); }, std::chrono::seconds(10)));
  const std::string environment = read_file(seen);
  EXPECT_NE(environment.find("VELMORA_OPENER_PROBE=kept\n"), std::string::npos) << environment;
  // Although this process has the variable set, the started handler must not see it.
  EXPECT_EQ(environment.find("WEBKIT_DISABLE_DMABUF_RENDERER="), std::string::npos) << environment;
}

}  // namespace
}  // namespace velmora::testing
