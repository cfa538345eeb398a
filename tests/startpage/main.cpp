// The start page's tests run in real WebKitGTK web views: GTK is initialised once here, on a
// display started for the tests (a new one when the caller's is another).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

#include "test_display.h"

int main(int argc, char** argv) {
  const std::vector<char*> given(argv, argv + argc + 1);
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!velmora::testing::on_test_display()) {
    return velmora::testing::run_again_on_new_display(const_cast<char**>(given.data()));
  }
  velmora::testing::forget_other_displays();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "startpage_tests: no display (run under xvfb-run -a)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
