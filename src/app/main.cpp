// The entry point: runs the desktop shell on the GTK platform.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "context/asset_table.h"
#include "context/context_thread.h"
#include "context/updater_build_settings.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/run_shell.h"
#include "shell/second_launch.h"
#include "shell/single_instance.h"
#include "shell/update_thread.h"
#include "shell/updater_service.h"
#include "shell/window_state.h"

// Wires the GTK platform to the shell's services and hands control to run_shell. The lambda given
// to real_process builds the context on the context thread from the built-in asset table.
int main(int argc, char** argv) {
  auto platform = velmora::gtk::make_gtk_platform(argc, argv);
  velmora::ShellServices services;
  velmora::SingleInstanceOptions single_instance;
  // Only the folder's path and creation setting go into the single-instance options. No other
  // socket folders and no lock folder are set here.
  const velmora::posix::SocketFolder folder = velmora::posix::default_socket_folder();
  single_instance.socket_folder = folder.path;
  single_instance.folder_creation = folder.creation;
  // When the single-instance service decides the process must end, it leaves directly through
  // std::exit with the status it gives.
  single_instance.exit_process = [](int status) { std::exit(status); };
  services.single_instance = std::make_shared<velmora::SingleInstanceService>(
      &velmora::on_second_instance, std::move(single_instance));
  services.window_state = std::make_shared<velmora::WindowStateService>(
      std::string(velmora::kWindowStateFileName), velmora::WINDOW_STATE_FLAGS);
  velmora::updater::UpdaterOptions updater_options;
  updater_options.ca_file = velmora::built_in_update_ca_file();
  updater_options.pkexec = velmora::built_in_pkexec();
  services.updater = std::make_shared<velmora::UpdaterPlatformService>(std::move(updater_options));
  services.update_thread_main = velmora::update_thread_main;
  velmora::run_shell(*platform, std::move(services), velmora::real_process([] {
    return velmora::build_context_on_thread(
        std::make_unique<velmora::AssetTable>(velmora::AssetTable::start_page()));
  }));
  // Reached once run_shell returns, and the status is always 0.
  return 0;
}
