// Soak run of the web view side of the program: the GTK platform as the program builds it, a
// portal window with the shell's own hooks, 2,000 navigations across pages on localhost that
// set theme colours (each painted on the window by the page-load hook), then 100 extra windows
// opened and closed. Prints the memory of this process (the UI process) and of its whole tree
// (the engine's web and network processes included) before, after every 1,000 navigations and
// after the windows. Figures to report, nothing asserted.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/webview_soak [navigations] [windows]
#include <dirent.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_webview_window.h"
#include "shell/page_load.h"
#include "shell/portal_window.h"

namespace {

using namespace velmora;

constexpr int kPages = 16;

struct Memory {
  long rss_kib = 0;
  long pss_kib = 0;
};

// One field ("Rss:", "Pss:") of /proc/<pid>/smaps_rollup, in KiB.
long rollup_field(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

Memory memory_of(int pid) { return {rollup_field(pid, "Rss:"), rollup_field(pid, "Pss:")}; }

// Every process below pid, by the parent ids /proc gives.
std::vector<int> descendants(int root) {
  std::map<int, std::vector<int>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state = 0;
      int parent = 0;
      rest >> state >> parent;
      children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<int> found;
  std::vector<int> todo = {root};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    for (int child : children[pid]) {
      found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

void report(const char* moment) {
  const Memory own = memory_of(getpid());
  Memory tree = own;
  int processes = 1;
  for (int pid : descendants(getpid())) {
    const Memory m = memory_of(pid);
    tree.rss_kib += m.rss_kib;
    tree.pss_kib += m.pss_kib;
    ++processes;
  }
  std::printf(
      "%-34s UI process RSS %7.1f MiB PSS %7.1f MiB | tree (%d processes) RSS %7.1f MiB "
      "PSS %7.1f MiB\n",
      moment, own.rss_kib / 1024.0, own.pss_kib / 1024.0, processes, tree.rss_kib / 1024.0,
      tree.pss_kib / 1024.0);
  std::fflush(stdout);
}

bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Pages /p0 ... /p15, each with its own theme colour, on 127.0.0.1.
struct Server {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  unsigned port = 0;
  Server() {
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
          const int n = std::atoi(path + 2) % kPages;
          char html[512];
          std::snprintf(html, sizeof html,
                        "<!doctype html><meta name=theme-color content='#%02x%02x%02x'>"
                        "<title>p%d</title><p>page %d</p><script>var big = new Array(20000)"
                        ".fill(%d);</script>",
                        (n * 37) % 256, (n * 91) % 256, (n * 53) % 256, n, n, n);
          soup_server_message_set_status(message, 200, nullptr);
          soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, html,
                                           std::strlen(html));
        },
        nullptr, nullptr);
    if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
      GSList* uris = soup_server_get_uris(server);
      if (uris != nullptr) port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
  }
  std::string url(int n) const {
    return "http://localhost:" + std::to_string(port) + "/p" + std::to_string(n % kPages);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int navigations = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int extra_windows = argc > 2 ? std::atoi(argv[2]) : 100;
  // The engine's network traffic stays on this machine.
  g_setenv("no_proxy", "*", TRUE);
  static char name[] = "velmora-soak";
  static char* platform_argv[] = {name, nullptr};
  auto platform = gtk::make_gtk_platform(1, platform_argv);
  auto builder = platform->new_builder();
  builder->add_opener_service();
  builder->add_dialog_service();
  auto context = build_app_context(std::make_unique<AssetTable>(AssetTable::start_page()));
  if (!context) return 1;
  auto built = builder->build(std::make_shared<const AppContext>(std::move(*context)));
  if (!built) {
    std::fprintf(stderr, "webview_soak: %s\n", built.error().message.c_str());
    return 1;
  }
  const ShellApp app = *built;
  Server server;
  if (server.port == 0) return 1;

  // The portal window's settings and hooks, with the page loads counted on the side.
  auto finished = std::make_shared<int>(0);
  WindowOptions options = portal_window_settings();
  options.label = "main";
  options.address = *Url::parse(server.url(0));
  options.on_page_load = [finished](const std::shared_ptr<WebviewWindow>& window,
                                    PageLoadEvent event, const Url& url) {
    handle_page_load(window, event, url);
    if (event == PageLoadEvent::Finished) ++*finished;
  };
  auto window = app->build_window(std::move(options));
  if (!window || !wait_until([&] { return *finished == 1; })) return 1;
  wait_until([] { return false; }, std::chrono::seconds(2));
  report("before");

  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= navigations; ++i) {
    const int before = *finished;
    (void)(*window)->navigate(*Url::parse(server.url(i)));
    if (!wait_until([&] { return *finished > before; })) {
      std::fprintf(stderr, "navigation %d did not finish\n", i);
      return 1;
    }
    if (i % 1000 == 0) {
      const std::string moment = "after " + std::to_string(i) + " navigations";
      report(moment.c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d navigations in %.1f s (%.1f ms each)\n", navigations, seconds,
              1000.0 * seconds / navigations);

  int finalized_views = 0;
  for (int n = 2; n < 2 + extra_windows; ++n) {
    auto extra = open_portal_window(app, "w" + std::to_string(n), *Url::parse(server.url(n)));
    if (!extra) return 1;
    const std::string label = (*extra)->label();
    // Each closed window's web view must be finalized, not kept by a stray reference.
    if (auto* gtk_window = dynamic_cast<gtk::GtkWebviewWindow*>(extra->get())) {
      g_object_weak_ref(
          G_OBJECT(gtk_window->native()->web_view()),
          [](gpointer count, GObject*) { ++*static_cast<int*>(count); }, &finalized_views);
    }
    // Loaded, its theme colour asked for: a window as a user would have had it.
    auto state = std::make_shared<std::string>();
    wait_until([&] {
      (void)(*extra)->evaluate_script("document.readyState",
                                      [state](ScriptResult r) { *state = r.value_or(""); });
      wait_until([] { return false; }, std::chrono::milliseconds(20));
      return *state == "\"complete\"";
    });
    (void)(*extra)->close();
    if (!wait_until([&] { return app->window(label) == nullptr; })) return 1;
    if ((n - 1) % 100 == 0) {
      const std::string moment = "after " + std::to_string(n - 1) + " extra windows";
      report(moment.c_str());
    }
  }
  wait_until([] { return false; }, std::chrono::seconds(5));
  report("5 s later");
  std::printf("web views of closed extra windows finalized: %d of %d\n", finalized_views,
              extra_windows);
  return 0;
}
