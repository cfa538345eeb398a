// The window-state service: remembers every window label's size, position and state in one
// process-wide cache, gives a window its saved geometry back when it is created, follows its
// resizes, moves and close request, and writes the cache to the window-state file at exit.
//
// Threading: every restore runs on the main thread (a window created on another thread waits
// there until the main thread has restored it), so no code waits for the main thread while it
// holds the cache lock or the restore lock.
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/application.h"
#include "platform/services.h"
#include "platform/window.h"
#include "shell/window_state_file.h"

namespace velmora {

// A lock that is held across a whole restore and that other code may only try: unlike
// std::mutex, trying it on the thread that holds it is well defined (and fails).
class RestoreLock {
 public:
  void lock();
  [[nodiscard]] bool try_lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// Fills record from the live window, each property only when its flag is set; size and
// position are skipped while the window is maximized or minimized, and a size with a zero side
// is not stored. The first failed reading ends the capture; fields stored before it stay.
[[nodiscard]] Result capture_geometry(WebviewWindow& window, SavedGeometry& record,
                                      GeometryFlags flags);

class WindowStateService final : public Service,
                                 public std::enable_shared_from_this<WindowStateService> {
 public:
  // Writes one line (without its line break) to the standard error stream.
  using ErrorLine = std::function<void(std::string_view line)>;

  // report gets one line naming the file and the system's error when writing it at exit fails;
  // the other failures of the save stay silent.
  explicit WindowStateService(std::string file_name = std::string(kWindowStateFileName),
                              GeometryFlags flags = WINDOW_STATE_FLAGS, ErrorLine report = {});

  // Service: start reads the file into the cache, window_created restores the window and
  // listens to it, exit captures the open windows and writes the file (a failed write
  // reported, the other errors dropped).
  [[nodiscard]] std::expected<void, PlatformError> start(Application& app) override;
  void window_created(Application& app, const std::shared_ptr<WebviewWindow>& window) override;
  void exit(Application& app) override;

  // The steps, for the service's own use and for tests. The folder is that of the application
  // identifier; restore and the event handler expect the main thread.
  void load_geometry_cache(std::string_view identifier);
  void prepare_window_geometry(Application& app, const std::shared_ptr<WebviewWindow>& window);
  [[nodiscard]] Result restore_geometry(Application& app, WebviewWindow& window,
                                        GeometryFlags flags);
  void on_geometry_event(WebviewWindow& window, const WindowEvent& event);
  [[nodiscard]] std::expected<void, GeometryFileError> save_geometry_file(Application& app,
                                                                          GeometryFlags flags);

  // The cached record of a label.
  [[nodiscard]] std::optional<SavedGeometry> cached(std::string_view label) const;
  // The file this service reads and writes, once the identifier is known.
  [[nodiscard]] std::optional<std::filesystem::path> file_path() const;

 private:
  struct State {
    RestoreLock restore_in_progress;
    mutable std::mutex cache_mutex;
    GeometryMap cache;
  };

  std::string file_name_;
  GeometryFlags flags_;
  ErrorLine report_;
  std::string identifier_;
  std::thread::id main_thread_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmora
