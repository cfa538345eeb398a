#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::gtk {
namespace {

std::atomic<std::thread::id> g_main_id{};

// Held while a call is posted and while the loop is marked ended, so that every call posted
// before the mark is attached by then and run by the last pass over the posted work.
std::mutex g_ended_mutex;
bool g_loop_ended = false;

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// The source owns its task: freed when the source goes, whether or not the task ran.
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
  // An idle source rather than g_main_context_invoke: the task never runs inside the caller's
  // own stack frame, even on the main thread, so a signal handler can post and return first.
  auto* boxed = new std::function<void()>(std::move(task));
  const std::unique_ptr<GSource, decltype(&g_source_unref)> source(g_idle_source_new(),
                                                                   &g_source_unref);
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run_posted, boxed, free_posted);
  g_source_attach(source.get(), g_main_context_default());
}

void mark_main_loop_ended() {
  std::lock_guard lock(g_ended_mutex);
  g_loop_ended = true;
}

bool detail::post_unless_loop_ended(std::function<void()> task) {
  std::lock_guard lock(g_ended_mutex);
  if (g_loop_ended) return false;
  post_to_main(std::move(task));
  return true;
}

}  // namespace velmora::gtk
