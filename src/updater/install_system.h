// The file-system and process operations through which the installation moves bundles into
// place. The real implementation calls the system; tests substitute failing operations here.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::updater {

// Whether a rename may replace what lies at its destination.
enum class Replace { Allowed, Never };

class InstallSystem {
 public:
  virtual ~InstallSystem() = default;

  // Exchanges two paths atomically (both must exist).
  [[nodiscard]] virtual std::error_code exchange(const std::filesystem::path& a,
                                                 const std::filesystem::path& b) = 0;
  [[nodiscard]] virtual std::error_code rename(const std::filesystem::path& from,
                                               const std::filesystem::path& to,
                                               Replace replace) = 0;
  // Runs a shell command with administrator rights; true when it ran and ended successfully.
  [[nodiscard]] virtual bool run_privileged(const std::string& shell_command) = 0;
};

// The system itself: renameat2 for the exchange and the renames, pkexec for administrator rights.
class RealInstallSystem final : public InstallSystem {
 public:
  // `pkexec` is the program that runs the shell with administrator rights.
  explicit RealInstallSystem(std::filesystem::path pkexec = "/usr/bin/pkexec");

  [[nodiscard]] std::error_code exchange(const std::filesystem::path& a,
                                         const std::filesystem::path& b) override;
  [[nodiscard]] std::error_code rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to, Replace replace) override;
  [[nodiscard]] bool run_privileged(const std::string& shell_command) override;

 private:
  std::filesystem::path pkexec_;
};

}  // namespace velmora::updater
