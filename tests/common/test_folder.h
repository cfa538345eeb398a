// A new folder under the temporary folder, removed with all it holds when the holder goes: the
// one the test programs make their scratch and home folders with.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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
  // Removed at once: nothing that the test started writes into it any more. A program that a
  // test runs ends, with the web engine's processes it started, when its ProgramRun goes (declared
  // after the folder, it goes first); the GUI test program's own home, where its own web views
  // keep their data, goes only after the test program and those processes (tests/gui/main.cpp).
  ~TestFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
