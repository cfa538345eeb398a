// A new folder under the temporary folder, removed with all it holds when the holder goes: the
// one the test programs make their scratch and home folders with.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace velmora::testing {

class TestFolder {
 public:
  // The folder is named `name` and six random characters; path() is empty when it could not be
  // made.
  explicit TestFolder(std::string_view name = "velmora-test") {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (!error) make(base, name);
  }
  // The same in `parent`, for a test that needs the folder on a given file system.
  TestFolder(std::string_view name, const std::filesystem::path& parent) { make(parent, name); }
  // A helper process of the program under test (the web engine's network or storage process)
  // can still write into the folder for a few seconds after the program has gone, and its
  // writes make the folder again: it is removed again and again over that time, not once.
  ~TestFolder() {
    if (path_.empty()) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  void make(const std::filesystem::path& parent, std::string_view name) {
    std::string pattern = (parent / name).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }

  std::filesystem::path path_;
};

}  // namespace velmora::testing
