// The start page's tests run in real WebKitGTK web views: GTK is initialised once here.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "startpage_tests: no display (run under xvfb-run -a)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
