// Downloads on the real GTK platform: links with a download attribute and attachments from a
// page on localhost land in the temporary home folder's Downloads folder under a free name, and
// the finished file is revealed through the (recording) opener.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>

#include "file_text.h"
#include "gui_harness.h"
#include "platform/gtk/download_proposal.h"
#include "shell/downloads.h"
#include "shell/portal_window.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class DownloadsGui : public AppSuite<DownloadsGui> {
 protected:
  static void SetUpTestSuite() {
    AppSuite::SetUpTestSuite();
    server_->add("/page", {"text/html; charset=utf-8",
                           "<!doctype html><title>files</title>"
                           "<a id=attribute href='/files/report.txt' download='report.txt'>a</a>"
                           "<a id=attachment href='/attachment'>b</a>",
                           ""});
    server_->add("/files/report.txt", {"text/plain", "first body", ""});
    server_->add("/attachment",
                 {"text/plain", "second body", "attachment; filename=\"notes.txt\""});
    server_->add("/long", {"text/plain", "long body",
                           "attachment; filename=\"" + std::string(300, 'n') + ".txt\""});
  }
  void SetUp() override {
    AppSuite::SetUp();
    if (HasFatalFailure()) return;
    const auto folder = test_->app->downloads_folder();
    ASSERT_TRUE(folder);
    folder_ = *folder;
    ASSERT_EQ(folder_, fs::path(g_get_home_dir()) / "Downloads");
    last_reveal_time = 0;
  }
  static std::vector<std::string> reveals() {
    std::vector<std::string> found;
    for (const auto& entry : test_->opener->opened()) {
      if (entry.starts_with("reveal:")) found.push_back(entry);
    }
    return found;
  }

  fs::path folder_;
};

TEST_F(DownloadsGui, DownloadsLandUnderFreeNamesAndTheFirstIsRevealed) {
  fs::create_directories(folder_);
  { std::ofstream(folder_ / "report.txt") << "already here"; }
  const std::size_t reveals_before = reveals().size();
  auto window = open_portal_window(test_->app, "main", *Url::parse(server_->url("/page")));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(**window, server_->url("/page")));

  // A name on disk: the web view's own proposal is already free, and the hook keeps it.
  ASSERT_TRUE(evaluate(**window, "document.getElementById('attribute').click(), true"));
  ASSERT_TRUE(wait_until([&] { return read_file(folder_ / "report (1).txt") == "first body"; }));
  ASSERT_TRUE(wait_until([&] { return reveals().size() == reveals_before + 1; }));
  EXPECT_EQ(reveals().back(), "reveal:" + fs::canonical(folder_ / "report (1).txt").string());
  EXPECT_TRUE(pending_downloads().entries().empty());
  EXPECT_EQ(read_file(folder_ / "report.txt"), "already here");

  // A name promised to another download under way gets the number 2. The attachment passes the
  // navigation hook first, then becomes a download; within thirty seconds of the first reveal it
  // is not revealed, and the other download's entry stays.
  const fs::path other = pending_downloads().claim(folder_, "notes.txt");
  ASSERT_TRUE(evaluate(**window, "document.getElementById('attachment').click(), true"));
  ASSERT_TRUE(wait_until([&] { return read_file(folder_ / "notes 2.txt") == "second body"; }));
  EXPECT_TRUE(
      wait_until([&] { return pending_downloads().entries() == std::vector<fs::path>{other}; }));
  (void)pending_downloads().finish(other);
  EXPECT_EQ(reveals().size(), reveals_before + 1);
  EXPECT_FALSE(fs::exists(folder_ / "notes.txt"));
  EXPECT_EQ(evaluate(**window, "location.href"), "\"" + server_->url("/page") + "\"");
}

// A suggested name longer than the file system takes is saved under a shortened name with its
// extension, not lost.
TEST_F(DownloadsGui, OverlongSuggestedNameIsSavedShortened) {
  fs::create_directories(folder_);
  auto window = open_portal_window(test_->app, "main", *Url::parse(server_->url("/page")));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(**window, server_->url("/page")));
  ASSERT_TRUE(evaluate(**window, "location.href = '/long', true"));
  // 255 bytes less the room of the web view's partial file.
  const fs::path saved = folder_ / (std::string(235, 'n') + ".txt");
  EXPECT_TRUE(wait_until([&] { return read_file(saved) == "long body"; })) << [&] {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names += entry.path().filename().string() + "\n";
    return names;
  }();
  EXPECT_TRUE(wait_until([] { return pending_downloads().entries().empty(); }));
}

TEST_F(DownloadsGui, MissingDownloadsFolderIsMade) {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  auto window = open_portal_window(test_->app, "main", *Url::parse(server_->url("/page")));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(**window, server_->url("/page")));
  ASSERT_TRUE(evaluate(**window, "document.getElementById('attribute').click(), true"));
  ASSERT_TRUE(wait_until([&] { return read_file(folder_ / "report.txt") == "first body"; }));
  EXPECT_TRUE(wait_until([] { return pending_downloads().entries().empty(); }));
}

TEST_F(DownloadsGui, FailedDownloadIsReportedAndReleasesItsName) {
  // A file where the Downloads folder should be: the web view cannot save there.
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  { std::ofstream(folder_) << "not a folder"; }
  const std::size_t reveals_before = reveals().size();
  std::vector<DownloadEvent> events;
  WindowOptions options = portal_window_settings();
  options.label = "main";
  options.address = *Url::parse(server_->url("/page"));
  const ShellApp app = test_->app;
  options.on_download = [&events, app](DownloadEvent& event) {
    const Decision decision = handle_download(app, event);
    events.push_back(event);
    return decision;
  };
  auto window = test_->app->build_window(std::move(options));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(**window, server_->url("/page")));
  ASSERT_TRUE(evaluate(**window, "document.getElementById('attribute').click(), true"));
  ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
  const auto* requested = std::get_if<DownloadRequested>(&events[0]);
  ASSERT_NE(requested, nullptr);
  EXPECT_EQ(requested->destination, folder_ / "report.txt");
  EXPECT_EQ(requested->url.href(), server_->url("/files/report.txt"));
  const auto* finished = std::get_if<DownloadFinished>(&events[1]);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->outcome, DownloadOutcome::Failed);
  EXPECT_EQ(finished->path, folder_ / "report.txt");
  EXPECT_TRUE(pending_downloads().entries().empty());
  EXPECT_EQ(reveals().size(), reveals_before);
  // The user is told: a message names the file that could not be saved.
  GtkWidget* message = nullptr;
  EXPECT_TRUE(
      wait_until([&] { return (message = newest_shown(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
  if (message != nullptr) {
    g_autofree gchar* text = nullptr;
    // The title is the primary text; the message stands below it.
    g_object_get(message, "secondary-text", &text, nullptr);
    EXPECT_STREQ(text, "The download \u201creport.txt\u201d could not be saved.");
    gtk_widget_destroy(message);
  }
  close_all_windows(test_->app);  // before the recorded events go
  fs::remove(folder_, ignored);
}

struct ProposalCase {
  const char* name;
  std::vector<std::string> on_disk;
  std::string suggested;
  std::string proposed;
};

// Test listings show the case by its name.
void PrintTo(const ProposalCase& c, std::ostream* out) { *out << c.name; }

class DownloadProposal : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(DownloadProposal, IsTheSuggestedNameMadeFreeInTheFolder) {
  const ProposalCase& c = GetParam();
  const fs::path folder = fs::path(g_get_home_dir()) / "proposals" / c.name;
  fs::create_directories(folder);
  for (const auto& name : c.on_disk) std::ofstream(folder / name) << "x";
  EXPECT_EQ(gtk::propose_destination(folder, c.suggested), folder / c.proposed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadProposal,
    ::testing::Values(
        ProposalCase{"Free", {}, "a.tar.gz", "a.tar.gz"},
        ProposalCase{"FirstFullStop", {"a.tar.gz"}, "a.tar.gz", "a (1).tar.gz"},
        ProposalCase{"CountsOn", {"a.tar.gz", "a (1).tar.gz"}, "a.tar.gz", "a (2).tar.gz"},
        ProposalCase{"NoFullStop", {"README"}, "README", "README (1)"},
        ProposalCase{"HiddenName", {".bashrc"}, ".bashrc", " (1).bashrc"},
        ProposalCase{"PathInTheSuggestion", {}, "../../.config/autostart/x.desktop", "x.desktop"},
        ProposalCase{"TrailingSeparator", {}, "dir/", "dir"},
        ProposalCase{"ParentFolder", {}, "..", "download"},
        ProposalCase{"Root", {}, "/", "download"}, ProposalCase{"Empty", {}, "", "download"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
