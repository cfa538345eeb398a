// The window-state file's text, its place and its replacement.
#include "shell/window_state_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "file_text.h"
#include "test_folder.h"

namespace velmora {
namespace {

// The ten fields of kRecord in object form, with a negative x so that the sign is parsed too.
constexpr std::string_view kFields =
    R"("width": 800, "height": 600, "x": -10, "y": 20, "prev_x": 5, "prev_y": 6,
       "maximized": true, "visible": false, "decorated": false, "fullscreen": true)";

// Wraps the given fields as the record of label main: fields a give {"main": {a}}.
std::string record(std::string_view fields) { return "{\"main\": {" + std::string(fields) + "}}"; }

// Fields in the order width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
// fullscreen, which is also the order the array form and the written file use.
const SavedGeometry kRecord{800, 600, -10, 20, 5, 6, true, false, false, true};

TEST(GeometryFileParse, AcceptsBothRecordFormsAndSkipsOtherMembers) {
  struct Case {
    std::string name;
    std::string text;
    GeometryMap expected;
  };
  // A ten-element array and an object with its fields in any order give the same record, and
  // unknown members at any depth are skipped. The limits case sets width to 2^32-1 and x and y to
  // the two ends of the signed 32-bit range. A label named twice keeps its last record, while a
  // field named twice inside one record is refused in the next test.
  const Case cases[] = {
      {"empty object", "{}", {}},
      {"white space around", " \t\r\n{}\n \t", {}},
      {"object record", record(kFields), {{"main", kRecord}}},
      {"fields in another order",
       R"({"main": {"fullscreen": true, "decorated": false, "visible": false, "maximized": true,
                    "prev_y": 6, "prev_x": 5, "y": 20, "x": -10, "height": 600, "width": 800}})",
       {{"main", kRecord}}},
      {"extra members of any kind skipped",
       record(std::string(kFields) +
              R"(, "title": "x", "deep": {"a": [1, {"width": "no"}], "b": null}, "n": 1.5,
                 "list": [true, [], {}])"),
       {{"main", kRecord}}},
      {"array record",
       R"({"main": [800, 600, -10, 20, 5, 6, true, false, false, true]})",
       {{"main", kRecord}}},
      {"limits",
       R"({"w2": [4294967295, 0, -2147483648, 2147483647, 0, 0, false, true, true, false]})",
       {{"w2", {4294967295u, 0, -2147483648, 2147483647, 0, 0, false, true, true, false}}}},
      {"a label named twice keeps the last record",
       R"({"main": [1, 1, 1, 1, 1, 1, false, true, true, false],
           "main": [800, 600, -10, 20, 5, 6, true, false, false, true]})",
       {{"main", kRecord}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_geometry_file(c.text);
    // ASSERT stops at the first case that fails to parse and prints the parser's message; a case
    // that parses to the wrong map is reported and the loop goes on.
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

TEST(GeometryFileParse, RefusesTheWholeFileOnTheFirstFault) {
  const std::string good = "[1, 2, 3, 4, 5, 6, true, true, true, false]";
  struct Case {
    std::string name;
    std::string text;
  };
  // Numbers must be plain integers: 1e2 and 100.0 are refused even though both equal 100, and one
  // past either 32-bit range, such as 4294967296 for width or 2147483648 for x, is refused.
  // Trailing text, including anything after a zero byte, a second object or a trailing comma,
  // fails the whole file rather than a single record.
  const Case cases[] = {
      {"empty text", ""},
      {"top level array", "[]"},
      {"top level null", "null"},
      {"top level number", "1"},
      {"trailing comma between labels", "{\"main\": " + good + ",}"},
      {"comma after the tenth element",
       R"({"main": [1, 2, 3, 4, 5, 6, true, true, true, false,]})"},
      {"nine elements", R"({"main": [1, 2, 3, 4, 5, 6, true, true, true]})"},
      {"eleven elements", R"({"main": [1, 2, 3, 4, 5, 6, true, true, true, false, 1]})"},
      {"missing field", record(R"("width": 1, "height": 1, "x": 1, "y": 1, "prev_x": 1,
                                  "prev_y": 1, "maximized": true, "visible": true,
                                  "decorated": true)")},
      {"field given twice", record(std::string(kFields) + R"(, "x": 3)")},
      {"fraction for width", record(R"("width": 1.5, "height": 1, "x": 1, "y": 1, "prev_x": 1,
                                       "prev_y": 1, "maximized": true, "visible": true,
                                       "decorated": true, "fullscreen": false)")},
      {"exponent", R"({"main": [1e2, 2, 3, 4, 5, 6, true, true, true, false]})"},
      {"integral fraction", R"({"main": [100.0, 2, 3, 4, 5, 6, true, true, true, false]})"},
      {"negative width", R"({"main": [-1, 2, 3, 4, 5, 6, true, true, true, false]})"},
      {"width above 32 bits", R"({"main": [4294967296, 2, 3, 4, 5, 6, true, true, true, false]})"},
      {"x above 32 bits", R"({"main": [1, 2, 2147483648, 4, 5, 6, true, true, true, false]})"},
      {"x below 32 bits", R"({"main": [1, 2, -2147483649, 4, 5, 6, true, true, true, false]})"},
      {"number as text", R"({"main": [1, "2", 3, 4, 5, 6, true, true, true, false]})"},
      {"null flag", R"({"main": [1, 2, 3, 4, 5, 6, null, true, true, false]})"},
      {"number for a flag", R"({"main": [1, 2, 3, 4, 5, 6, 1, true, true, false]})"},
      {"bool for a number", R"({"main": [true, 2, 3, 4, 5, 6, true, true, true, false]})"},
      {"object in a field", record(R"("width": {}, "height": 1)")},
      {"array in a field", R"({"main": [[1], 2, 3, 4, 5, 6, true, true, true, false]})"},
      {"record as a number", R"({"main": 1})"},
      {"record as text", R"({"main": "x"})"},
      {"record as null", R"({"main": null})"},
      {"text after the closing brace", "{} x"},
      {"text after a zero byte", std::string("{}\0x", 4)},
      {"a second object", "{}{}"},
      {"a second record set", "{\"main\": " + good + "} {}"},
      {"unclosed object", "{\"main\": " + good},
      {"not JSON", "main = 1"},
  };
  for (const auto& c : cases) {
    // Only the failure is checked; which error is reported is left open.
    EXPECT_FALSE(parse_geometry_file(c.text)) << c.name;
  }
}

TEST(GeometryFileFormat, WritesTheFixedLayout) {
  // An empty map is written as {} alone. Otherwise records get two-space indents and their fields
  // in the fixed order, with no newline after the closing brace.
  EXPECT_EQ(format_geometry_file({}), "{}");
  // DEFAULT_WINDOW_STATE is written with zero sizes and positions, visible and decorated true, and
  // maximized and full screen false.
  const GeometryMap records{{"main", kRecord}, {"w2", DEFAULT_WINDOW_STATE}};
  EXPECT_EQ(format_geometry_file(records),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 800,\n"
            "    \"height\": 600,\n"
            "    \"x\": -10,\n"
            "    \"y\": 20,\n"
            "    \"prev_x\": 5,\n"
            "    \"prev_y\": 6,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": true\n"
            "  },\n"
            "  \"w2\": {\n"
            "    \"width\": 0,\n"
            "    \"height\": 0,\n"
            "    \"x\": 0,\n"
            "    \"y\": 0,\n"
            "    \"prev_x\": 0,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

TEST(GeometryFileFormat, ReadsBackWhatItWrites) {
  const GeometryMap records{
      {"main", kRecord},
      {"w\"3\\", {1, 2, -2147483648, 2147483647, -1, 1, false, true, true, false}},
  };
  auto parsed = parse_geometry_file(format_geometry_file(records));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, records);
}

// Sets an environment variable for one scope; nullptr unsets it.
class ScopedEnv {
 public:
  // name_ keeps the pointer it is given, so the name must outlive the object; the string literals
  // used here do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The earlier value is copied before setenv runs, because setenv may overwrite the storage
    // that getenv's pointer refers to.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the earlier value, or removes the variable if it had none.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(GeometryFileFolder, FollowsTheConfigurationBaseFolder) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(window_state_folder("org.velmora.desktop"), "/xdg/config/org.velmora.desktop");
  }
  // An unset, empty or relative XDG_CONFIG_HOME is passed over in favour of HOME/.config, here
  // giving /home/u/.config/org.velmora.desktop.
  for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", xdg_value);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(window_state_folder("org.velmora.desktop"), "/home/u/.config/org.velmora.desktop");
  }
  {
    // No HOME: the user database's home folder of this user.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // An empty HOME counts as none. The user database's folder differs between machines, so only
    // the shape of the path is checked.
    ScopedEnv home("HOME", "");
    auto folder = window_state_folder("id");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), "id");
    EXPECT_EQ(folder->parent_path().filename(), ".config");
    EXPECT_TRUE(folder->is_absolute());
  }
}

class GeometryFileReplace : public ::testing::Test {
 protected:
  // The ASSERT in SetUp ends the test before its body runs when the scratch folder could not be
  // made.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
  }

  // Counts one level of entries, without descending into folders.
  static std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }

  testing::TestFolder scratch_{"velmora-geometry"};
  std::filesystem::path root_;
};

TEST_F(GeometryFileReplace, CreatesFolderAndFileWithTheMaskApplied) {
  // The mask is set only around the call and put back before any assertion can return early. With
  // 022, a new file gets 0666 & ~022 = 0644 and a new folder gets 0777 & ~022 = 0755.
  const mode_t old_mask = umask(022);
  const auto file = root_ / "a" / "b" / ".window-state.json";
  auto written = replace_geometry_file(file, "{}");
  umask(old_mask);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(testing::read_file(file), "{}");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat((root_ / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // The written file also passes the reader's checks.
  EXPECT_EQ(read_geometry_text(file), "{}");
}

TEST_F(GeometryFileReplace, ReplacesTheWholeTextAndKeepsThePermissionBits) {
  const auto file = root_ / ".window-state.json";
  // The old text is 20000 bytes, longer than the new 9000, so any leftover tail of it would show
  // up when the file is read back.
  std::ofstream(file) << std::string(20000, 'x');
  // The 0600 set here must survive the replacement rather than be reset to the bits of a newly
  // created file.
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string text(9000, 'y');  // longer than one read buffer
  ASSERT_TRUE(replace_geometry_file(file, text));
  EXPECT_EQ(read_geometry_text(file), text);
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(entries(root_), 1u);  // no temporary file left behind
}

TEST_F(GeometryFileReplace, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  // The folder cannot be made: a file stands where it should be.
  std::ofstream(root_ / "blocker") << "x";
  EXPECT_FALSE(replace_geometry_file(root_ / "blocker" / ".window-state.json", "{}"));
  // The rename cannot happen: a non-empty folder stands at the file's place.
  const auto file = root_ / "taken";
  std::filesystem::create_directories(file / "inside");
  EXPECT_FALSE(replace_geometry_file(file, "{}"));
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
  // The two entries are blocker and taken, so neither failed write left a temporary file behind.
  EXPECT_EQ(entries(root_), 2u);
}

// A temporary name is the file name, then .tmp-, then a process id and a count. Only temporary
// files that carry the target's name and belong to an ended process are removed.
TEST_F(GeometryFileReplace, RemovesTemporaryFilesOfEndedWritesOnly) {
  const auto file = root_ / ".window-state.json";
  // A process id that no process has any more: a child that has ended.
  const pid_t child = fork();
  // _exit ends the child at once, without running exit handlers or flushing buffers copied from
  // the test process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Waiting reaps the ended child, so its id is no longer held by a zombie entry.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const auto stale = root_ / (".window-state.json.tmp-" + std::to_string(child) + "-0");
  // getppid names a process that is alive while the test runs, so this name stands for a write
  // still under way.
  const auto live = root_ / (".window-state.json.tmp-" + std::to_string(getppid()) + "-3");
  // This name has the same process id, but it does not start with the target's file name, so it is
  // left alone.
  const auto other = root_ / ("notes.tmp-" + std::to_string(child) + "-0");
  for (const auto& path : {stale, live, other}) std::ofstream(path) << "{";
  ASSERT_TRUE(replace_geometry_file(file, "{}"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));  // a write still under way in another process
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(testing::read_file(file), "{}");
}

class GeometryFileRead : public GeometryFileReplace {};

TEST_F(GeometryFileRead, OnlyARegularFileWithinTheLimitIsRead) {
  const auto file = root_ / ".window-state.json";
  using Kind = GeometryReadError::Kind;
  // A file that is not there at all is reported as Missing, which is kept apart from Refused.
  EXPECT_EQ(read_geometry_text(file).error().kind, Kind::Missing);

  // A file of exactly kGeometryFileLimit bytes is still within the limit and is read whole.
  std::ofstream(file) << std::string(kGeometryFileLimit, ' ');
  EXPECT_EQ(read_geometry_text(file).value_or("").size(), kGeometryFileLimit);

  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case refused[] = {
      // A FIFO without a writer would block an ordinary open for ever.
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      // An endless device behind a link would grow the reader without bound.
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
      {"folder", [&] { std::filesystem::create_directory(file); }},
      {"2 MiB file", [&] { std::ofstream(file) << std::string(2 * 1024 * 1024, ' '); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // remove_all clears whatever the previous case made; for the link it removes the link itself,
    // not /dev/zero.
    std::filesystem::remove_all(file);
    c.make();
    const auto text = read_geometry_text(file);
    ASSERT_FALSE(text);
    // Each of them (a FIFO, a device behind a link, a folder, a file over the limit) is reported
    // as Refused rather than Missing.
    EXPECT_EQ(text.error().kind, Kind::Refused);
  }
}

}  // namespace
}  // namespace velmora
