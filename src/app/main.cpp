// The entry point: runs the desktop shell on the GTK platform.
#include <memory>

#include "context/asset_table.h"
#include "context/context_thread.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/run_shell.h"

int main(int argc, char** argv) {
  auto platform = velmora::gtk::make_gtk_platform(argc, argv);
  velmora::run_shell(*platform, velmora::ShellServices{}, velmora::real_process([] {
    return velmora::build_context_on_thread(
        std::make_unique<velmora::AssetTable>(velmora::AssetTable::start_page()));
  }));
  return 0;
}
