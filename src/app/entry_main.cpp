// The entry program, the file every launch starts: it builds the context, then makes the
// single-instance decision. A second launch hands its arguments to the running copy and ends
// here, having loaded no toolkit. The first copy keeps its socket bound and becomes the shell
// program (velmora-shell, beside this file) with exec, handing it the socket.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "context/context_thread.h"
#include "launch/hand_over_message.h"
#include "launch/launch_role.h"
#include "launch/socket_folder.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/passed_listener.h"
#include "platform/posix/program_paths.h"
#include "platform/posix/quit_signals.h"
#include "support/error_line.h"

namespace {

using velmora::kStartFailureStatus;
using velmora::write_error_line;

}  // namespace

int main(int argc, char** argv) {
  velmora::posix::catch_quit_signals();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");

  auto context = velmora::build_context_on_thread(
      std::make_unique<velmora::AssetTable>(velmora::AssetTable::start_page()));
  if (!context) {
    for (const std::string& line : context.error().report_lines()) write_error_line(line);
    return kStartFailureStatus;
  }
  if (velmora::posix::quit_signal_caught()) return 0;

  const velmora::SocketFolderChoice choice = velmora::choose_socket_folder();
  if (choice.refusal) write_error_line(*choice.refusal);
  const std::filesystem::path socket =
      choice.folder.path.empty()
          ? std::filesystem::path()
          : choice.folder.path / velmora::socket_file_name(context->config.identifier);
  auto role = velmora::decide_launch_role(
      choice.folder, socket, velmora::encode_hand_over(velmora::current_directory(), arguments),
      {choice.other_folders, choice.lock_folder});
  if (std::holds_alternative<velmora::HandedOver>(role)) return 0;
  auto* first = std::get_if<velmora::FirstCopy>(&role);

  // From here a quit signal waits for the shell program's handler, across the exec.
  velmora::posix::hold_quit_signals();
  const auto release_socket = [first] {
    if (first != nullptr) velmora::posix::remove_if_same(first->socket, first->identity);
  };
  if (velmora::posix::quit_signal_caught()) {
    release_socket();
    return 0;
  }
  // The shell program is found only through the system's record of this program: a bare
  // program name would otherwise run a file of that name from the current folder.
  const auto entry = velmora::posix::executable_path();
  if (!entry) {
    release_socket();
    write_error_line(
        "velmora. kunde inte starta: the program's own folder is unknown (is /proc mounted?)");
    return kStartFailureStatus;
  }
  const std::filesystem::path shell = entry->parent_path() / velmora::posix::kShellProgramName;
  const auto failed = velmora::posix::exec_with_listener(
      shell, arguments, first != nullptr ? &first->listener : nullptr,
      first != nullptr ? first->socket : std::filesystem::path());
  release_socket();
  write_error_line("velmora. kunde inte starta: " + shell.string() + ": " + failed.message());
  return kStartFailureStatus;
}
