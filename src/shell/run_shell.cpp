#include "shell/run_shell.h"

#include <utility>

#include "platform/posix/process_end.h"
#include "updater/swap_guard.h"

namespace velmora {

void end_shell_process(int status) {
  // The window state is written and the socket removed by now; a folder swap of the update
  // still between its moves is let finish, or roll back, first.
  (void)updater::wait_for_swaps_to_end(kSwapWaitLimit);
  posix::end_process(status);
}

ShellProcess real_process(ContextStarter start_context) {
  ShellProcess process;
  process.start_context = std::move(start_context);
  process.write_error_line = write_error_line;
  process.exit = [](int status) { end_shell_process(status); };
  return process;
}

void run_shell(Platform& platform, ShellServices services, const ShellProcess& process) {
  std::unique_ptr<AppBuilder> builder = platform.new_builder();
  if (services.single_instance) builder->add_service(services.single_instance);
  builder->add_opener_service();
  if (services.window_state) builder->add_service(services.window_state);
  if (services.updater) builder->add_service(services.updater);
  builder->add_dialog_service();
  builder->set_setup(
      [&process, update = std::move(services.update_thread_main)](const ShellApp& app) {
        if (auto result = setup_shell(app, update); !result) {
          process.write_error_line("Failed to setup app: " + result.error().message);
          process.exit(kStartFailureStatus);
        }
      });

  auto context = process.start_context();
  if (!context) {
    for (const std::string& line : context.error().report_lines()) process.write_error_line(line);
    if (process.clean_up_before_services) process.clean_up_before_services();
    process.exit(kStartFailureStatus);
    return;
  }

  // A quit the system asked for while the context was built: nothing has started yet.
  if (process.quit_requested && process.quit_requested()) {
    if (process.clean_up_before_services) process.clean_up_before_services();
    process.exit(0);
    return;
  }

  auto app = builder->build(std::make_shared<const AppContext>(std::move(*context)));
  if (!app) {
    process.write_error_line("velmora. kunde inte starta: " + app.error().message);
    process.exit(kStartFailureStatus);
    return;
  }
  // The run callback does nothing: the shell never vetoes a request to quit.
  const int status = builder->run(*app, [](const ShellApp&, RunEvent) {});
  process.exit(status);
}

}  // namespace velmora
