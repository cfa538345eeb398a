// The entry point: runs the desktop shell on the GTK platform.
#include "app/builtin_context.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/run_shell.h"

int main(int argc, char** argv) {
  auto platform = velmora::gtk::make_gtk_platform(argc, argv);
  velmora::run_shell(*platform, velmora::ShellServices{},
                     velmora::real_process(velmora::app::start_builtin_context));
  return 0;
}
