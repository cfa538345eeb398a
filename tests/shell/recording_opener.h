// The opener service, replaced: it records what it was asked to open, in order; a revealed
// file as "reveal:<path>". Shared by the fake platform and the GUI tests' real one.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace velmora::fake {

class RecordingOpener final : public Opener {
 public:
  std::expected<void, PlatformError> open_url(std::string_view address) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(address);
    return {};
  }
  std::expected<void, PlatformError> reveal_file(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    opened_.push_back("reveal:" + path.string());
    return {};
  }
  [[nodiscard]] std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace velmora::fake
