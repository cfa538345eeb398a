// The shell program: runs the desktop shell on the GTK platform. The entry program (entry_main.cpp)
// starts it with exec as the first copy and hands it the bound single-instance socket.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "context/asset_table.h"
#include "context/context_thread.h"
#include "context/updater_build_settings.h"
#include "launch/socket_folder.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/local_socket.h"
#include "platform/posix/passed_listener.h"
#include "platform/posix/program_paths.h"
#include "platform/posix/quit_signals.h"
#include "shell/run_shell.h"
#include "shell/second_launch.h"
#include "shell/single_instance.h"
#include "shell/update_thread.h"
#include "shell/updater_service.h"
#include "shell/window_state.h"
#include "support/error_line.h"

int main(int argc, char** argv) {
  // Before any thread exists: a quit signal, also one held back across the entry's exec, is
  // recorded until the event loop takes the signals over.
  velmora::posix::catch_quit_signals();
  velmora::set_error_line_sink(&velmora::write_error_line);
  auto passed = velmora::posix::take_passed_listener();
  std::filesystem::path passed_socket = passed ? passed->path : std::filesystem::path();
  // The entry bound this file and held it until now: it is this copy's to remove.
  const auto passed_identity = velmora::posix::file_identity(passed_socket);

  // The relaunch after an update starts the entry beside this program's own file.
  if (!velmora::posix::executable_path()) {
    velmora::posix::remove_if_same(passed_socket, passed_identity);
    velmora::write_error_line(
        "velmora. kunde inte starta: the program's own folder is unknown (is /proc mounted?)");
    return velmora::kStartFailureStatus;
  }
  auto platform = velmora::gtk::make_gtk_platform(argc, argv);
  velmora::ShellServices services;
  velmora::SingleInstanceOptions single_instance;
  if (passed) {
    single_instance.passed_listener = std::move(*passed);
  } else {
    // Started on its own: the same decision as the entry's.
    auto choice = velmora::choose_socket_folder();
    single_instance.socket_folder = choice.folder.path;
    single_instance.folder_creation = choice.folder.creation;
    single_instance.other_socket_folders = std::move(choice.other_folders);
    single_instance.lock_folder = choice.lock_folder;
  }
  single_instance.exit_process = [](int status) { velmora::end_shell_process(status); };
  services.single_instance = std::make_shared<velmora::SingleInstanceService>(
      &velmora::on_second_instance, std::move(single_instance));
  services.window_state = std::make_shared<velmora::WindowStateService>(
      std::string(velmora::kWindowStateFileName), velmora::WINDOW_STATE_FLAGS,
      velmora::write_error_line);
  velmora::updater::UpdaterOptions updater_options;
  updater_options.ca_file = velmora::built_in_update_ca_file();
  updater_options.pkexec = velmora::built_in_pkexec();
  services.updater = std::make_shared<velmora::UpdaterPlatformService>(std::move(updater_options));
  services.update_thread_main = velmora::update_thread_main;
  auto process = velmora::real_process([] {
    return velmora::build_context_on_thread(
        std::make_unique<velmora::AssetTable>(velmora::AssetTable::start_page()));
  });
  process.quit_requested = [] { return velmora::posix::quit_signal_caught(); };
  // Ended before the single-instance service took the socket over: the socket goes here.
  process.clean_up_before_services = [passed_socket, passed_identity] {
    velmora::posix::remove_if_same(passed_socket, passed_identity);
  };
  velmora::run_shell(*platform, std::move(services), process);
  return 0;
}
