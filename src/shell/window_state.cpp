/*
 * Keeps each window's geometry in a cache keyed by window label. The cache is loaded from the
 * window-state file at start, applied to each new window, updated by resize and move events,
 * captured again on close requests and at exit, and then written back whole. Two locks guard it:
 * cache_mutex protects the records, and restore_in_progress, a RestoreLock held by
 * restore_geometry, makes events caused by the restore's own changes be dropped rather than
 * recorded. Restores run on the main thread, and window_created posts them there and waits. Only
 * the fields named by the flags are read or applied.
 */
#include "shell/window_state.h"

#include <cstdint>
#include <future>
#include <utility>
#include <vector>

#include "context/app_context.h"

namespace velmora {
namespace {

// A lock's owner for one scope; release() lets it go early.
template <typename Lock>
class Held {
 public:
  // Locks at construction. release unlocks at most once, so the destructor does nothing after an
  // early release. It is used with both RestoreLock and cache_mutex.
  explicit Held(Lock& lock) : lock_(&lock) { lock_->lock(); }
  ~Held() { release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void release() {
    if (lock_ != nullptr) std::exchange(lock_, nullptr)->unlock();
  }

 private:
  Lock* lock_;
};

// Whether any corner of the saved rectangle lies on a monitor; signed arithmetic throughout.
bool touches_a_monitor(const SavedGeometry& r, const std::vector<Monitor>& monitors) {
  // Widened before adding, so a large x plus width cannot overflow.
  const std::int64_t left = r.x;
  const std::int64_t top = r.y;
  const std::int64_t right = left + r.width;
  const std::int64_t bottom = top + r.height;
  const std::int64_t corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  for (const Monitor& m : monitors) {
    const std::int64_t mx = m.position.x;
    const std::int64_t my = m.position.y;
    for (const auto& c : corners) {
      // Monitor bounds are half-open. Example: on a 1920×1080 monitor at (0,0), a corner at
      // (1919,100) is on it, one at (1920,100) is not; one corner on any monitor is enough.
      if (mx <= c[0] && c[0] < mx + m.size.width && my <= c[1] && c[1] < my + m.size.height) {
        return true;
      }
    }
  }
  return false;
}

// A resize counts only for a window that is not minimized and does not count as maximized
// (decorated, resizable and maximized); a failed reading answers "no".
bool counts_as_maximized(WebviewWindow& window) {
  auto decorated = window.is_decorated();
  if (!decorated || !*decorated) return false;
  auto resizable = window.is_resizable();
  if (!resizable || !*resizable) return false;
  auto maximized = window.is_maximized();
  return maximized && *maximized;
}

bool is_minimized(WebviewWindow& window) {
  auto minimized = window.is_minimized();
  return minimized && *minimized;
}

// The live window as a record, for a label without a usable one.
ResultOf<SavedGeometry> read_live(WebviewWindow& window, GeometryFlags flags) {
  // Fields not named by the flags keep their default values; any failed reading returns its error
  // and no partial record.
  SavedGeometry r = DEFAULT_WINDOW_STATE;
  if (has_flag(flags, GeometryFlags::Size)) {
    auto size = window.inner_size();
    if (!size) return std::unexpected(size.error());
    r.width = size->width;
    r.height = size->height;
  }
  if (has_flag(flags, GeometryFlags::Position)) {
    auto position = window.outer_position();
    if (!position) return std::unexpected(position.error());
    r.x = position->x;
    r.y = position->y;
  }
  // Reads one flagged boolean property through a pointer to the window's reading method and leaves
  // the field alone when the flag is absent.
  const auto read = [&](GeometryFlags flag, ResultOf<bool> (WebviewWindow::*reading)(),
                        bool& field) -> Result {
    if (!has_flag(flags, flag)) return {};
    auto value = (window.*reading)();
    if (!value) return std::unexpected(value.error());
    field = *value;
    return {};
  };
  if (auto ok = read(GeometryFlags::Maximized, &WebviewWindow::is_maximized, r.maximized); !ok)
    return std::unexpected(ok.error());
  if (auto ok = read(GeometryFlags::Visible, &WebviewWindow::is_visible, r.visible); !ok)
    return std::unexpected(ok.error());
  if (auto ok = read(GeometryFlags::Decorations, &WebviewWindow::is_decorated, r.decorated); !ok)
    return std::unexpected(ok.error());
  if (auto ok = read(GeometryFlags::Fullscreen, &WebviewWindow::is_fullscreen, r.fullscreen); !ok)
    return std::unexpected(ok.error());
  return r;
}

Result show_and_focus(WebviewWindow& window) {
  // Focus is not attempted when showing fails; the show error is returned.
  if (auto shown = window.show(); !shown) return shown;
  return window.set_focus();
}

}  // namespace

// A flag lock, not tied to a thread: the predicate wait survives spurious wakeups, and any thread
// may unlock.
void RestoreLock::lock() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return !held_; });
  held_ = true;
}

// Never waits; on_geometry_event uses it to test whether a restore is running.
bool RestoreLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void RestoreLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notified after the mutex is released; one waiter is enough, since only one can take the lock.
  released_.notify_one();
}

Result capture_geometry(WebviewWindow& window, SavedGeometry& record, GeometryFlags flags) {
  const bool size_bit = has_flag(flags, GeometryFlags::Size);
  const bool position_bit = has_flag(flags, GeometryFlags::Position);
  bool maximized = false;
  // Maximized state is read whenever size or position is wanted, because it decides below whether
  // they are taken; minimized state only matters for those two.
  if (size_bit || position_bit || has_flag(flags, GeometryFlags::Maximized)) {
    auto m = window.is_maximized();
    if (!m) return std::unexpected(m.error());
    maximized = *m;
  }
  bool minimized = false;
  if (size_bit || position_bit) {
    auto n = window.is_minimized();
    if (!n) return std::unexpected(n.error());
    minimized = *n;
  }
  if (has_flag(flags, GeometryFlags::Maximized)) record.maximized = maximized;
  if (has_flag(flags, GeometryFlags::Fullscreen)) {
    auto value = window.is_fullscreen();
    if (!value) return std::unexpected(value.error());
    record.fullscreen = *value;
  }
  if (has_flag(flags, GeometryFlags::Decorations)) {
    auto value = window.is_decorated();
    if (!value) return std::unexpected(value.error());
    record.decorated = *value;
  }
  if (has_flag(flags, GeometryFlags::Visible)) {
    auto value = window.is_visible();
    if (!value) return std::unexpected(value.error());
    record.visible = *value;
  }
  // A maximized or minimized window leaves the record's size and position as they were, so the
  // normal place survives.
  if (maximized || minimized) return {};
  if (size_bit) {
    auto size = window.inner_size();
    if (!size) return std::unexpected(size.error());
    // A zero width or height keeps the previous size.
    if (size->width != 0 && size->height != 0) {
      record.width = size->width;
      record.height = size->height;
    }
  }
  if (position_bit) {
    auto position = window.outer_position();
    if (!position) return std::unexpected(position.error());
    record.x = position->x;
    record.y = position->y;
  }
  return {};
}

WindowStateService::WindowStateService(std::string file_name, GeometryFlags flags, ErrorLine report)
    : file_name_(std::move(file_name)), flags_(flags), report_(std::move(report)) {}

std::expected<void, PlatformError> WindowStateService::start(Application& app) {
  // Must run before window_created, which compares against this id to decide whether to restore
  // directly or post.
  main_thread_ = std::this_thread::get_id();
  load_geometry_cache(app.context().config.identifier);
  return {};
}

void WindowStateService::window_created(Application& app,
                                        const std::shared_ptr<WebviewWindow>& window) {
  if (std::this_thread::get_id() == main_thread_) {
    prepare_window_geometry(app, window);
    return;
  }
  // Restored on the main thread, where the window's readings are answered at once: a restore
  // here would hold the cache lock while waiting for the main thread, whose close-request
  // handler and exit save take that same lock.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  auto self = shared_from_this();
  // app is captured by reference; the wait below keeps this frame alive while the task can still
  // run. When posting fails, the window is left without a restore.
  const auto posted = app.run_on_main_thread([self, &app, window, done] {
    self->prepare_window_geometry(app, window);
    done->set_value();
  });
  // A task the loop drops unrun breaks the promise, which ends the wait as well.
  if (posted.has_value()) finished.wait();
}

void WindowStateService::exit(Application& app) {
  // Only write failures are reported; a missing home folder and capture failures are of kind Other
  // and pass silently.
  auto saved = save_geometry_file(app, flags_);
  // The user's window places are lost with a failed write: say so, naming the file.
  if (!saved && saved.error().kind == GeometryFileError::Kind::Write && report_) {
    const auto file = file_path();
    report_("velmora: could not write " + (file ? file->string() : file_name_) + ": " +
            saved.error().message);
  }
}

// A missing, unreadable or unparsable file leaves the cache empty; only refused reads are
// reported. The cache is replaced under its lock in every case.
void WindowStateService::load_geometry_cache(std::string_view identifier) {
  identifier_ = std::string(identifier);
  GeometryMap records;
  if (auto file = file_path()) {
    if (auto text = read_geometry_text(*file)) {
      if (auto parsed = parse_geometry_file(*text)) records = std::move(*parsed);
    } else if (text.error().kind == GeometryReadError::Kind::Refused && report_) {
      report_("velmora: the window-state file was not read: " + text.error().message);
    }
  }
  std::lock_guard lock(state_->cache_mutex);
  state_->cache = std::move(records);
}

// The restore's result is ignored. try_emplace adds a default record only when the restore left
// none, so the event handler always finds a record for this label. The handler holds weak
// pointers, so it keeps neither the service nor the window alive, and events after either is gone
// do nothing.
void WindowStateService::prepare_window_geometry(Application& app,
                                                 const std::shared_ptr<WebviewWindow>& window) {
  (void)restore_geometry(app, *window, flags_);
  {
    std::lock_guard lock(state_->cache_mutex);
    state_->cache.try_emplace(window->label(), DEFAULT_WINDOW_STATE);
  }
  std::weak_ptr<WindowStateService> service = weak_from_this();
  std::weak_ptr<WebviewWindow> weak_window = window;
  window->on_window_event([service, weak_window](const WindowEvent& event) {
    auto self = service.lock();
    auto live = weak_window.lock();
    if (self && live) self->on_geometry_event(*live, event);
  });
}

Result WindowStateService::restore_geometry(Application& app, WebviewWindow& window,
                                            GeometryFlags flags) {
  // The restore lock is taken before the cache lock, so the events caused by the setters below
  // already see a restore running. Both locks are released in reverse order on every return.
  Held restoring(state_->restore_in_progress);
  Held cache_lock(state_->cache_mutex);
  GeometryMap& cache = state_->cache;
  const auto it = cache.find(window.label());
  // With no record, or only the default one, nothing is applied: the live window is read, stored
  // as its record and, when visibility is tracked, shown and focused.
  if (it == cache.end() || it->second == DEFAULT_WINDOW_STATE) {
    auto live = read_live(window, flags);
    if (!live) return std::unexpected(live.error());
    cache.insert_or_assign(window.label(), *live);
    if (has_flag(flags, GeometryFlags::Visible)) return show_and_focus(window);
    return {};
  }
  const SavedGeometry r = it->second;
  if (has_flag(flags, GeometryFlags::Decorations)) {
    if (auto ok = window.set_decorations(r.decorated ? Switch::On : Switch::Off); !ok) return ok;
  }
  if (has_flag(flags, GeometryFlags::Position)) {
    auto monitors = app.monitors();
    if (!monitors) return std::unexpected(monitors.error());
    // The saved position is used only when a corner still lies on a present monitor; otherwise the
    // window stays where it was created. A maximized window goes to prev_x/prev_y, the position
    // before the last recorded move.
    if (touches_a_monitor(r, *monitors)) {
      const PhysicalPosition target =
          r.maximized ? PhysicalPosition{r.prev_x, r.prev_y} : PhysicalPosition{r.x, r.y};
      if (auto ok = window.set_outer_position(target); !ok) return ok;
    }
  }
  // Size is set before maximizing, so the window keeps a normal size to return to; fullscreen and
  // visibility are applied last.
  if (has_flag(flags, GeometryFlags::Size)) {
    if (auto ok = window.set_inner_size(PhysicalSize{r.width, r.height}); !ok) return ok;
  }
  if (has_flag(flags, GeometryFlags::Maximized) && r.maximized) {
    if (auto ok = window.maximize(); !ok) return ok;
  }
  if (has_flag(flags, GeometryFlags::Fullscreen)) {
    if (auto ok = window.set_fullscreen(r.fullscreen ? Switch::On : Switch::Off); !ok) return ok;
  }
  if (has_flag(flags, GeometryFlags::Visible) && r.visible) return show_and_focus(window);
  return {};
}

void WindowStateService::on_geometry_event(WebviewWindow& window, const WindowEvent& event) {
  State& state = *state_;
  // A resize or move that arrives while any restore runs is dropped, never waited for.
  const auto restore_running = [&state] {
    // Probes without waiting: taking and at once releasing the lock tells whether a restore holds
    // it.
    if (!state.restore_in_progress.try_lock()) return true;
    state.restore_in_progress.unlock();
    return false;
  };
  if (const auto* resized = std::get_if<WindowResized>(&event)) {
    if (!has_flag(flags_, GeometryFlags::Size) || restore_running()) return;
    // Resizes of maximized or minimized windows are ignored, so the record keeps the normal size.
    if (counts_as_maximized(window) || is_minimized(window)) return;
    std::lock_guard lock(state.cache_mutex);
    if (auto it = state.cache.find(window.label()); it != state.cache.end()) {
      it->second.width = resized->size.width;
      it->second.height = resized->size.height;
    }
  } else if (const auto* moved = std::get_if<WindowMoved>(&event)) {
    if (!has_flag(flags_, GeometryFlags::Position) || restore_running()) return;
    if (is_minimized(window)) return;
    std::lock_guard lock(state.cache_mutex);
    if (auto it = state.cache.find(window.label()); it != state.cache.end()) {
      // Each move shifts the current position into prev. Example: at x=100, a move to 0 gives
      // prev_x=100 and x=0.
      it->second.prev_x = it->second.x;
      it->second.prev_y = it->second.y;
      it->second.x = moved->position.x;
      it->second.y = moved->position.y;
    }
  } else if (std::holds_alternative<WindowCloseRequested>(event)) {
    // A capture failure on close is ignored; the record keeps whatever was captured before the
    // failing reading.
    std::lock_guard lock(state.cache_mutex);
    if (auto it = state.cache.find(window.label()); it != state.cache.end()) {
      (void)capture_geometry(window, it->second, flags_);
    }
  }
}

std::expected<void, GeometryFileError> WindowStateService::save_geometry_file(Application& app,
                                                                              GeometryFlags flags) {
  auto file = file_path();
  if (!file)
    return std::unexpected(GeometryFileError{"no home folder", GeometryFileError::Kind::Other});
  // The cache lock is held through capture and formatting, so no event changes a record in
  // between. The first capture failure ends the save without writing the file.
  std::lock_guard lock(state_->cache_mutex);
  for (auto& [label, record] : state_->cache) {
    auto window = app.window(label);
    if (!window) continue;  // closed earlier: its close-request capture stands
    if (auto ok = capture_geometry(*window, record, flags); !ok) {
      return std::unexpected(GeometryFileError{"capture " + label + ": " + ok.error().message,
                                               GeometryFileError::Kind::Other});
    }
  }
  // Every record is written, including the default records of windows that were never moved or
  // resized.
  return replace_geometry_file(*file, format_geometry_file(state_->cache));
}

std::optional<SavedGeometry> WindowStateService::cached(std::string_view label) const {
  // Returns a copy made under the lock, so the caller never reads the map outside it.
  std::lock_guard lock(state_->cache_mutex);
  const auto it = state_->cache.find(label);
  if (it == state_->cache.end()) return std::nullopt;
  return it->second;
}

std::optional<std::filesystem::path> WindowStateService::file_path() const {
  // identifier_ is set by load_geometry_cache; no folder gives nothing, which the save reports as
  // "no home folder".
  auto folder = window_state_folder(identifier_);
  if (!folder) return std::nullopt;
  return *folder / file_name_;
}

}  // namespace velmora
