// The file-system and process operations through which the installation moves bundles into
// place. The real implementation calls the system; tests substitute failing operations here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::updater {

// Whether a rename may replace what lies at its destination.
enum class Replace { Allowed, Never };

// The file name of the privileged installer, which ships in the program's own folder.
inline constexpr std::string_view kInstallerName = "velmora-install";

// What the privileged installer is given: it checks and installs the archive itself, in place
// of the folder it runs from. The bytes reach it on its standard input, the offered version as
// its one argument.
struct PrivilegedInstall {
  std::span<const std::uint8_t> archive;
  std::string_view signature;  // the Base64 signature text
  std::string version;         // the offered version
};

class InstallSystem {
 public:
  virtual ~InstallSystem() = default;

  // Exchanges two paths atomically (both must exist).
  [[nodiscard]] virtual std::error_code exchange(const std::filesystem::path& a,
                                                 const std::filesystem::path& b) = 0;
  [[nodiscard]] virtual std::error_code rename(const std::filesystem::path& from,
                                               const std::filesystem::path& to,
                                               Replace replace) = 0;
  // Runs the privileged installer with administrator rights; the error is its cause, one line.
  [[nodiscard]] virtual std::expected<void, std::string> run_privileged(
      const PrivilegedInstall& request) = 0;
};

// The system itself: renameat2 for the exchange and the renames, pkexec for administrator rights:
// it is given the installer's absolute path and the version, no environment and no descriptor
// but 0 to 2; the signature and the archive go through a pipe on its standard input.
class RealInstallSystem final : public InstallSystem {
 public:
  // `pkexec` runs the installer with administrator rights; `installer` is the one in the running
  // program's own folder unless given (tests).
  explicit RealInstallSystem(std::filesystem::path pkexec = "/usr/bin/pkexec",
                             std::filesystem::path installer = {});

  [[nodiscard]] std::error_code exchange(const std::filesystem::path& a,
                                         const std::filesystem::path& b) override;
  [[nodiscard]] std::error_code rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to, Replace replace) override;
  [[nodiscard]] std::expected<void, std::string> run_privileged(
      const PrivilegedInstall& request) override;

 private:
  std::filesystem::path pkexec_;
  std::filesystem::path installer_;
};

// The privileged installer beside the running executable, as /proc/self/exe resolves it.
[[nodiscard]] std::filesystem::path own_installer_path();

}  // namespace velmora::updater
