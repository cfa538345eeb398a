/*
 * Checks the per-label host memory that remember_host writes and remembered_host reads. A label
 * never written reads as an empty string, and a later write replaces an earlier one even when the
 * new host is empty. Eight threads each write 200 hosts under a label of their own, and every
 * label ends with its thread's last write.
 */
#include "shell/host_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(HostMemory, UnwrittenLabelReadsEmpty) { EXPECT_EQ(remembered_host("never-written"), ""); }

TEST(HostMemory, LaterWriteReplacesEarlier) {
  remember_host("hm-main", "velmora.localhost");
  remember_host("hm-main", "app.velmora.se");
  EXPECT_EQ(remembered_host("hm-main"), "app.velmora.se");
}

TEST(HostMemory, EmptyHostIsRemembered) {
  remember_host("hm-empty", "app.velmora.se");
  remember_host("hm-empty", "");
  EXPECT_EQ(remembered_host("hm-empty"), "");
}

// Writers on several threads (extra windows, the hand-over task, the main thread) each keep
// their own entry.
TEST(HostMemory, ConcurrentWritersKeepTheirEntries) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        remember_host("hm-w" + std::to_string(t), "host" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each thread writes host0 to host199 in order, so only a lost or crossed write could leave
  // anything but host199.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(remembered_host("hm-w" + std::to_string(t)), "host199");
}

}  // namespace
}  // namespace velmora
