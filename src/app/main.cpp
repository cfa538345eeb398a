// The entry point: runs the desktop shell on the GTK platform.
#include <memory>
#include <string>
#include <utility>

#include "context/asset_table.h"
#include "context/context_thread.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/run_shell.h"
#include "shell/update_thread.h"
#include "shell/updater_service.h"
#include "shell/window_state.h"

int main(int argc, char** argv) {
  auto platform = velmora::gtk::make_gtk_platform(argc, argv);
  velmora::ShellServices services;
  services.window_state = std::make_shared<velmora::WindowStateService>(
      std::string(velmora::kWindowStateFileName), velmora::WINDOW_STATE_FLAGS);
  services.updater = std::make_shared<velmora::UpdaterPlatformService>();
  services.update_thread_main = velmora::update_thread_main;
  velmora::run_shell(*platform, std::move(services), velmora::real_process([] {
    return velmora::build_context_on_thread(
        std::make_unique<velmora::AssetTable>(velmora::AssetTable::start_page()));
  }));
  return 0;
}
