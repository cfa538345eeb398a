// The X display of the GUI tests: always one started for the tests (by xvfb-run), never the
// caller's desktop. scripts/test starts one for the whole run and names it in
// VELMORA_TEST_DISPLAY; a test program started anywhere else starts its own.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Whether DISPLAY is a display started for the tests.
[[nodiscard]] inline bool on_test_display() {
  const char* display = std::getenv("DISPLAY");
  const char* test_display = std::getenv("VELMORA_TEST_DISPLAY");
  return display != nullptr && *display != '\0' && test_display != nullptr &&
         std::string_view(display) == test_display;
}

// The words that run a command on a new virtual X server and name that display in
// VELMORA_TEST_DISPLAY; the command and its arguments follow them.
[[nodiscard]] inline std::vector<std::string> on_new_display_command() {
  return {"xvfb-run",
          "-a",
          "-s",
          "-screen 0 1920x1080x24",
          "sh",
          "-c",
          "VELMORA_TEST_DISPLAY=\"$DISPLAY\" exec \"$@\"",
          "sh"};
}

// The toolkit only ever on X, never on the caller's Wayland compositor.
inline void forget_other_displays() {
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
}

// Runs this test program again, with the arguments it was given (argv as main got it, before
// any flag was taken out), on a new virtual X server of its own; returns (with a message) only
// when that could not be started.
inline int run_again_on_new_display(char** argv) {
  forget_other_displays();
  auto words = on_new_display_command();
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  // The program by its path: xvfb-run would look a bare name up on the search path.
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    std::fprintf(stderr, "%s: cannot find its own program: %s\n", argv[0], std::strerror(errno));
    return 1;
  }
  args.push_back(self);
  for (char** arg = argv + 1; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  ::execvp(args.front(), args.data());
  std::fprintf(stderr, "%s: no display of its own: xvfb-run: %s (package xvfb)\n", argv[0],
               std::strerror(errno));
  return 1;
}

}  // namespace velmora::testing
