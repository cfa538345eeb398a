// The start page's tests run in real WebKitGTK web views: GTK is initialised once here.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery) needs no display.
  if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "startpage_tests: no display (run under xvfb-run -a)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
