// The download hook: names, the unique-name search, the list of downloads under way and the
// throttled reveal, against the fake platform and a temporary Downloads folder.
#include "shell/downloads.h"
#include "shell/download_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <vector>

#include "fake_platform.h"
#include "shell/portal_window.h"
#include "test_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using fake::FakeApp;
using fake::url;

std::chrono::system_clock::time_point at_second(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    folder_ = root_ / "Downloads";
    fs::create_directory(folder_);
    app_ = std::make_shared<FakeApp>();
    app_->set_downloads_folder(folder_);
    reset_shared_state();
  }
  void TearDown() override { reset_shared_state(); }

  static void reset_shared_state() {
    while (pending_downloads().finish(std::nullopt)) {
    }
    last_reveal_time = 0;
  }

  // Requested with the web view's proposal; gives the destination the hook left.
  fs::path request(const fs::path& proposed) { return request(app_, proposed); }
  static fs::path request(const std::shared_ptr<FakeApp>& app, const fs::path& proposed) {
    DownloadEvent event = DownloadRequested{url("https://example.org/file"), proposed};
    EXPECT_EQ(handle_download(app, event), Decision::Proceed);
    return std::get<DownloadRequested>(event).destination;
  }

  void finish(std::optional<fs::path> path, DownloadOutcome outcome, std::int64_t now) {
    DownloadEvent event =
        DownloadFinished{url("https://example.org/file"), std::move(path), outcome};
    EXPECT_EQ(handle_download(app_, event, [now] { return at_second(now); }), Decision::Proceed);
  }

  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  std::vector<std::string> reveals() const { return app_->fake_opener().opened(); }
  static std::string reveal_of(const fs::path& path) {
    return "reveal:" + fs::canonical(path).string();
  }

  testing::TestFolder scratch_{"velmora-downloads"};
  fs::path root_;
  fs::path folder_;
  std::shared_ptr<FakeApp> app_;
};

struct NameCase {
  const char* name;
  std::string proposed;  // the last part of the proposal, or a whole path when it starts with /
  std::string saved;     // the name in the Downloads folder
};

// Test listings show the case by its name.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class DownloadNames : public Downloads, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DownloadNames, AreCleanedBeforeTheFolderIsSearched) {
  const NameCase& c = GetParam();
  const fs::path proposed =
      c.proposed.starts_with('/') ? fs::path(c.proposed) : fs::path("/elsewhere") / c.proposed;
  EXPECT_EQ(request(proposed), folder_ / c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNames,
    ::testing::Values(
        NameCase{"Plain", "report.pdf", "report.pdf"},
        NameCase{"SpacesAndTabs", "  report.pdf \t\n", "report.pdf"},
        NameCase{"UnicodeWhiteSpace", "\u00a0\u3000report.pdf\u2029\u0085", "report.pdf"},
        NameCase{"InnerSpacesStay", " my  report.pdf ", "my  report.pdf"},
        NameCase{"LeadingFullStops", "...profile", "profile"},
        NameCase{"WhiteSpaceThenFullStops", "  .bashrc", "bashrc"},
        // The trim comes first: white space behind the full stops stays in the name.
        NameCase{"FullStopsThenWhiteSpace", ". notes.txt", " notes.txt"},
        NameCase{"OnlyFullStopsAndSpaces", "  ...  ", "download"},
        NameCase{"OnlyFullStops", "/elsewhere/...", "download"},
        NameCase{"ZeroWidthSpaceIsNoWhiteSpace", "\u200bx", "\u200bx"},
        NameCase{"IllFormedBytes", "a\xff\xfe.txt", "a\ufffd\ufffd.txt"},
        NameCase{"TrailingSeparator", "/elsewhere/sub/", "sub"},
        NameCase{"InnerCurrentFolder", "/elsewhere/sub/.", "sub"},
        NameCase{"ParentFolder", "/elsewhere/sub/..", "download"},
        NameCase{"Root", "/", "download"},
        NameCase{"TraversalKeepsOnlyTheLastPart", "/elsewhere/../../etc/passwd", "passwd"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberingCase {
  const char* name;
  std::vector<std::string> on_disk;
  std::string requested;
  std::string saved;
};

// Test listings show the case by its name.
void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

class DownloadNumbering : public Downloads, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(DownloadNumbering, TakesTheFirstFreeNumber) {
  const NumberingCase& c = GetParam();
  for (const auto& name : c.on_disk) touch(folder_ / name);
  EXPECT_EQ(request(fs::path("/elsewhere") / c.requested), folder_ / c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNumbering,
    ::testing::Values(
        NumberingCase{"Free", {"other.pdf"}, "report.pdf", "report.pdf"},
        NumberingCase{"OneExtension", {"report.pdf"}, "report.pdf", "report 2.pdf"},
        NumberingCase{"CountsOn", {"report.pdf", "report 2.pdf"}, "report.pdf", "report 3.pdf"},
        NumberingCase{"GapIsFilled", {"report.pdf", "report 3.pdf"}, "report.pdf", "report 2.pdf"},
        NumberingCase{"TwoExtensions", {"site.tar.gz"}, "site.tar.gz", "site.tar 2.gz"},
        NumberingCase{"NoExtension", {"README"}, "README", "README 2"},
        NumberingCase{"TrailingFullStop", {"notes."}, "notes.", "notes 2."},
        NumberingCase{"CleanedNameIsNumbered", {"profile"}, ".profile", "profile 2"},
        NumberingCase{"Download", {"download", "download 2"}, "...", "download 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names longer than the file system takes are shortened in the stem, by whole characters,
// keeping the extension and the number.
TEST(DownloadNameFitting, ShortensTheStemFirst) {
  const std::string a300(300, 'a');
  const std::string e3 = "\u00e9\u00e9\u00e9";  // two bytes each
  struct Case {
    NameParts parts;
    std::optional<std::uint64_t> number;
    std::size_t max;
    std::string expected;
  };
  // A vector, not an array: GCC 12 at -O3 takes a row of such a local array for maybe
  // uninitialized when it is destroyed.
  const std::vector<Case> cases = {
      {{"report", "pdf"}, std::nullopt, 255, "report.pdf"},
      {{"report", "pdf"}, 2, 255, "report 2.pdf"},
      {{"abcdefgh", "pdf"}, std::nullopt, 8, "abcd.pdf"},
      {{"abcdefgh", "pdf"}, 12, 8, "a 12.pdf"},
      {{"abcdefgh", std::nullopt}, 3, 5, "abc 3"},
      // A cut never splits a character.
      {{e3, "txt"}, std::nullopt, 8, "\u00e9\u00e9.txt"},
      {{"x" + e3, "txt"}, std::nullopt, 8, "x\u00e9.txt"},
      // An extension too long for any stem loses its end, the stem keeps one character.
      {{"stem", std::string(20, 'e')}, std::nullopt, 10, "s." + std::string(8, 'e')},
      {{a300, "pdf"}, std::nullopt, 255, std::string(251, 'a') + ".pdf"},
      {{a300, "pdf"}, 2, 255, std::string(249, 'a') + " 2.pdf"},
  };
  for (const Case& c : cases) {
    const std::string got = numbered_name(c.parts, c.number, c.max);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), c.max);
  }
}

TEST_F(Downloads, NameLongerThanTheFileSystemTakesIsSavedShortened) {
  const std::string long_name = std::string(300, 'n') + ".pdf";
  const fs::path first = request(fs::path("/elsewhere") / long_name);
  // 255 bytes, less room for the web view's partial file beside it.
  EXPECT_EQ(first, folder_ / (std::string(235, 'n') + ".pdf"));
  touch(first);
  EXPECT_TRUE(fs::exists(first));
  const fs::path second = request(fs::path("/elsewhere") / long_name);
  EXPECT_EQ(second, folder_ / (std::string(233, 'n') + " 2.pdf"));
  touch(second);
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(Downloads, EntriesOfEveryKindAreTaken) {
  fs::create_directory(folder_ / "photos");
  touch(root_ / "target.txt");
  fs::create_symlink(root_ / "target.txt", folder_ / "linked.txt");
  // A dangling link is taken as well: a download saved there would be written through it.
  fs::create_symlink(root_ / "missing.txt", folder_ / "dangling.txt");
  EXPECT_EQ(request("/x/photos"), folder_ / "photos 2");
  EXPECT_EQ(request("/x/linked.txt"), folder_ / "linked 2.txt");
  EXPECT_EQ(request("/x/dangling.txt"), folder_ / "dangling 2.txt");
  EXPECT_FALSE(fs::exists(root_ / "missing.txt"));
}

TEST_F(Downloads, TwoDownloadsOfOneNameUnderWayGetTwoNames) {
  EXPECT_EQ(request("/x/a.txt"), folder_ / "a.txt");
  // The list is compared by components: the same folder written otherwise is the same folder.
  app_->set_downloads_folder(fs::path(folder_.string() + "//./"));
  const fs::path second = request("/x/a.txt");
  EXPECT_TRUE(same_path(second, folder_ / "a 2.txt")) << second;
  EXPECT_EQ(pending_downloads().entries().size(), 2u);
}

TEST_F(Downloads, NoDownloadsFolderKeepsTheProposalAndAddsNothing) {
  const fs::path first = request("/x/a.txt");
  auto homeless = std::make_shared<FakeApp>();
  EXPECT_EQ(request(homeless, " /proposed/.b.txt"), " /proposed/.b.txt");
  EXPECT_EQ(pending_downloads().entries(), std::vector<fs::path>{first});
  // Its Finished (no path) then takes the other download's entry.
  finish(std::nullopt, DownloadOutcome::Failed, 1000);
  EXPECT_TRUE(pending_downloads().entries().empty());
}

TEST_F(Downloads, FinishedWithoutAPathTakesTheOldestEntry) {
  const fs::path first = request("/x/first.txt");
  const fs::path second = request("/x/second.txt");
  touch(first);
  touch(second);
  finish(std::nullopt, DownloadOutcome::Succeeded, 1000);
  EXPECT_EQ(pending_downloads().entries(), std::vector<fs::path>{second});
  EXPECT_EQ(reveals(), std::vector<std::string>{reveal_of(first)});
}

TEST_F(Downloads, FinishedWithAPathTakesThatEntry) {
  const fs::path first = request("/x/first.txt");
  const fs::path second = request("/x/second.txt");
  touch(second);
  finish(fs::path(folder_.string() + "/./second.txt"), DownloadOutcome::Succeeded, 1000);
  EXPECT_EQ(pending_downloads().entries(), std::vector<fs::path>{first});
  EXPECT_EQ(reveals(), std::vector<std::string>{reveal_of(second)});
  // A path the list does not hold removes nothing.
  finish(root_ / "unknown.txt", DownloadOutcome::Failed, 1000);
  EXPECT_EQ(pending_downloads().entries(), std::vector<fs::path>{first});
}

TEST_F(Downloads, FailedDownloadRemovesItsEntryAndRevealsNothing) {
  const fs::path first = request("/x/first.txt");
  touch(first);
  finish(std::nullopt, DownloadOutcome::Failed, 1000);
  EXPECT_TRUE(pending_downloads().entries().empty());
  EXPECT_TRUE(reveals().empty());
  EXPECT_EQ(last_reveal_time, 0u);
}

TEST_F(Downloads, FileGoneFromDiskIsNotRevealed) {
  request("/x/first.txt");
  finish(std::nullopt, DownloadOutcome::Succeeded, 1000);
  EXPECT_TRUE(reveals().empty());
  EXPECT_EQ(last_reveal_time, 0u);
}

TEST_F(Downloads, RevealGetsTheResolvedPath) {
  fs::create_symlink(folder_, root_ / "via-link");
  app_->set_downloads_folder(root_ / "via-link");
  const fs::path saved = request("/x/a.txt");
  touch(saved);
  finish(std::nullopt, DownloadOutcome::Succeeded, 1000);
  EXPECT_EQ(reveals(),
            std::vector<std::string>{"reveal:" + fs::canonical(folder_ / "a.txt").string()});
}

struct ThrottleStep {
  std::int64_t now;  // the clock at Finished, in seconds since the epoch
  bool revealed;
  std::uint64_t last_reveal_after;
};

struct ThrottleCase {
  const char* name;
  std::vector<ThrottleStep> steps;
};

// Test listings show the case by its name.
void PrintTo(const ThrottleCase& c, std::ostream* out) { *out << c.name; }

class RevealThrottle : public Downloads, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(RevealThrottle, RevealsAtMostOnceEveryThirtySeconds) {
  std::size_t expected_reveals = 0;
  for (const ThrottleStep& step : GetParam().steps) {
    SCOPED_TRACE(step.now);
    const fs::path saved = request("/x/file.txt");
    touch(saved);
    finish(std::nullopt, DownloadOutcome::Succeeded, step.now);
    if (step.revealed) {
      ++expected_reveals;
      ASSERT_EQ(reveals().size(), expected_reveals);
      EXPECT_EQ(reveals().back(), reveal_of(saved));
    }
    EXPECT_EQ(reveals().size(), expected_reveals);
    EXPECT_EQ(last_reveal_time, step.last_reveal_after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RevealThrottle,
    ::testing::Values(
        ThrottleCase{"WithinAndAfterThirtySeconds",
                     {{1000, true, 1000}, {1029, false, 1000}, {1030, true, 1030}}},
        // Set back: the difference counts as 0 until the clock is 30 seconds past again.
        ThrottleCase{"ClockSetBack", {{1000, true, 1000}, {10, false, 1000}, {1030, true, 1030}}},
        ThrottleCase{"BeforeTheEpoch", {{-5000, false, 0}, {-1, false, 0}}},
        ThrottleCase{"ThirtySecondsAfterTheEpoch", {{29, false, 0}, {30, true, 30}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloads, PortalWindowsInstallTheHook) {
  auto window = open_portal_window(app_, "main", LocalPage{"index.html"});
  ASSERT_TRUE(window);
  const auto& options = app_->fake_window("main")->options();
  ASSERT_TRUE(options.on_download);
  touch(folder_ / "a.txt");
  DownloadEvent event = DownloadRequested{url("https://example.org/a.txt"), "/x/a.txt"};
  EXPECT_EQ(options.on_download(event), Decision::Proceed);
  EXPECT_EQ(std::get<DownloadRequested>(event).destination, folder_ / "a 2.txt");
}

}  // namespace
}  // namespace velmora
