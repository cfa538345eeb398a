// The update check as the update thread runs it, and the install task: both against a real
// HTTPS update server on 127.0.0.1, with archives made by tar and signed by minisign at test
// time, installed into a temporary install location.
#include "shell/install_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "config/build_config.h"
#include "context/app_context.h"
#include "fake_platform.h"
#include "shell/update_thread.h"
#include "shell/updater_service.h"
#include "support/error_line.h"
#include "update_server.h"
#include "verify_install_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using updater::testing::read_file;
using updater::testing::run;
using updater::testing::write_file;

// Runs the base64 tool with -w0 so the result is one unwrapped line, sends its output to the
// scratch file and reads that back. The key and signatures reach the updater in this form.
std::string base64_of_file(const fs::path& file, const fs::path& scratch) {
  EXPECT_EQ(run({"base64", "-w0", file.string()}, scratch.string()), 0);
  return read_file(scratch);
}

// One server, one key pair and the archives, made once for the suite.
class InstallTaskTest : public ::testing::Test {
 protected:
  // Everything here is built once and held through static pointers until TearDownTestSuite deletes
  // them. If minisign is missing, GTEST_SKIP skips the whole suite and leaves the pointers null,
  // so the deletes there do nothing.
  static void SetUpTestSuite() {
    if (run({"minisign", "-v"}) != 0) GTEST_SKIP() << "minisign is not installed";
    dir_ = new testing::TestFolder();
    const fs::path root = dir_->path();
    certificates_ = new testing::TestCertificates();
    ASSERT_TRUE(testing::make_test_certificates(root, *certificates_));
    server_ = new testing::UpdateServer(root, *certificates_);
    ASSERT_TRUE(server_->running());

    // -W makes the secret key without a password, so the later signing runs need no input. The
    // tool's own output is kept out of the test log in keygen.out.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (root / "key.pub").string(), "-s",
                   (root / "key.sec").string()},
                  (root / "keygen.out").string()),
              0);
    // The whole key.pub file in base64 is what update() puts in settings.pubkey and what the check
    // test puts in the service settings.
    public_key_ = base64_of_file(root / "key.pub", root / "b64.out");
    // The new build, under one top-level folder named like the installed one.
    fs::create_directories(root / "src" / "velmora");
    write_file(root / "src" / "velmora" / "velmora", "new build");
    write_file(root / "src" / "velmora" / "velmora.bundle", "velmora\n");
    // With -C src the archive holds one top-level folder, velmora/, with the program file and the
    // bundle mark, the same layout SetUp gives the installed folder.
    ASSERT_EQ(run({"tar", "-czf", (root / "good.tar.gz").string(), "-C", (root / "src").string(),
                   "velmora"}),
              0);
    // This file is plain text under an archive name. Its valid signature lets it pass verification
    // and fail only at the install stage, and that signature is the wrong one for good.tar.gz.
    write_file(root / "other.tar.gz", "some other archive");
    good_signature_ = sign(root / "good.tar.gz");
    other_signature_ = sign(root / "other.tar.gz");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certificates_;
    delete dir_;
    server_ = nullptr;
    certificates_ = nullptr;
    dir_ = nullptr;
  }

  // Writes a detached signature next to the archive, named by adding .minisig, with the trusted
  // comment given by -t. It returns that signature file in base64, which is the form
  // PendingUpdate.signature takes.
  static std::string sign(const fs::path& archive) {
    const fs::path signature = archive.string() + ".minisig";
    EXPECT_EQ(
        run({"minisign", "-S", "-s", (dir_->path() / "key.sec").string(), "-m", archive.string(),
             "-x", signature.string(), "-t", "timestamp:1\tfile:update.tar.gz\tversion:1.2.0"},
            (dir_->path() / "sign.out").string()),
        0);
    return base64_of_file(signature, dir_->path() / "b64.out");
  }

  // Every test starts with the flag raised and a fresh temporary install folder holding "old
  // build" and a mark naming the program. The failure tests read that state back to show nothing
  // was replaced.
  void SetUp() override {
    // The sink the shell program installs: the failure lines are read on standard error.
    set_error_line_sink(&write_error_line);
    update_in_progress.store(true);  // as the prompt's acceptance leaves it
    install_ = install_dir_.path() / "velmora";
    fs::create_directories(install_);
    write_file(install_ / "velmora", "old build");
    write_file(install_ / "velmora.bundle", "velmora\n");
  }
  // The flag and the error-line sink are process-wide, so both are reset here and no test sees
  // another test's state.
  void TearDown() override {
    update_in_progress.store(false);
    set_error_line_sink(nullptr);
  }

  // Builds an update from 1.1.0 to 1.2.0 fetched from path on the HTTPS test server. It trusts the
  // test certificate authority, uses the short limits and checks against the suite's public key.
  // Tests change single fields of the result afterwards.
  updater::PendingUpdate update(const std::string& path, const std::string& signature) const {
    updater::PendingUpdate pending;
    pending.version = "1.2.0";
    pending.current_version = "1.1.0";
    pending.download_url = fake::url(server_->base() + path);
    pending.signature = signature;
    pending.install_location = install_;
    pending.request.ca_file = certificates_->ca_file;
    pending.request.limits = kShortLimits;
    pending.settings.pubkey = public_key_;
    return pending;
  }

  // Short enough that a stalled server fails the test quickly, long enough for a loaded machine.
  static constexpr updater::TransferLimits kShortLimits{.connect_timeout = std::chrono::seconds(5),
                                                        .low_speed_bytes = 1,
                                                        .low_speed_time = std::chrono::seconds(2)};

  // A route that answers 200 with the file's bytes. Tests add keys such as headers, stall or
  // endless to the same object.
  static nlohmann::json file_route(const fs::path& file) {
    return {{"status", 200}, {"file", file.string()}};
  }

  // Reads "old build" until an install has replaced the program file in the install folder.
  std::string installed() const { return read_file(install_ / "velmora"); }

  static testing::TestFolder* dir_;
  static testing::TestCertificates* certificates_;
  static testing::UpdateServer* server_;
  static std::string public_key_;
  static std::string good_signature_;
  static std::string other_signature_;

  // Tests that loop over cases make a new FakeApp per case instead, so dialogs, tasks and restart
  // counts start from zero each time.
  std::shared_ptr<fake::FakeApp> app = std::make_shared<fake::FakeApp>();
  testing::TestFolder install_dir_;
  fs::path install_;
};

// Static members need one definition outside the class; they stay null or empty until
// SetUpTestSuite fills them.
testing::TestFolder* InstallTaskTest::dir_ = nullptr;
testing::TestCertificates* InstallTaskTest::certificates_ = nullptr;
testing::UpdateServer* InstallTaskTest::server_ = nullptr;
std::string InstallTaskTest::public_key_;
std::string InstallTaskTest::good_signature_;
std::string InstallTaskTest::other_signature_;

TEST_F(InstallTaskTest, AGoodArchiveIsInstalledAndTheApplicationRestarts) {
  // The archive's bytes are what the signature covers, also when the server names them
  // gzip-encoded: nothing decodes them on the way.
  for (const bool encoded : {false, true}) {
    SCOPED_TRACE(encoded ? "served with Content-Encoding gzip" : "served plain");
    // A fresh app per round means the restart and task counts below cover only this round.
    auto app = std::make_shared<fake::FakeApp>();
    // Putting the old build back makes the second round show a real replacement, not the first
    // round's result.
    write_file(install_ / "velmora", "old build");
    nlohmann::json route = file_route(dir_->path() / "good.tar.gz");
    if (encoded) route["headers"] = {{"Content-Encoding", "gzip"}};
    server_->set_routes({{"/velmora.tar.gz", route}});
    // spawn_install_task only queues the install on the app; the download and the install happen
    // inside run_tasks below.
    spawn_install_task(update("/velmora.tar.gz", good_signature_), app);
    EXPECT_EQ(app->restart_requests(), 0);  // nothing runs before the run time takes the task
    EXPECT_EQ(app->run_tasks(), 1u);

    EXPECT_EQ(installed(), "new build");
    EXPECT_EQ(app->restart_requests(), 1);
    EXPECT_TRUE(update_in_progress.load());  // raised until the process ends
    EXPECT_TRUE(app->fake_dialogs().shown().empty());
    // Exactly one request per round shows the download is made once, with no retry and no decoded
    // second fetch.
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("accept", ""), "application/octet-stream");
    EXPECT_EQ(requests[0].headers.value("user-agent", ""), updater::updater_user_agent());
    // No Accept-Encoding is asked for, so a Content-Encoding header on the answer is left as the
    // server's own label on the signed bytes.
    EXPECT_FALSE(requests[0].headers.contains("accept-encoding"));
  }
}

TEST_F(InstallTaskTest, EveryFailureShowsTheSameWarningLowersTheFlagAndKeepsTheBundle) {
  struct Case {
    std::string name;
    nlohmann::json routes;
    std::string path;
    std::string signature;
    std::string line;  // how the standard-error line begins after "velmora: update failed: "
    // Cases that need a request other than what update() builds change the PendingUpdate here,
    // after it is built.
    std::function<void(updater::PendingUpdate&)> adjust = [](updater::PendingUpdate&) {};
  };
  const fs::path good = dir_->path() / "good.tar.gz";
  // A route at /a that serves the good archive with one extra key set, used for the endless and
  // stalled servers.
  const auto with = [&](std::string key, nlohmann::json value) {
    nlohmann::json route = file_route(good);
    route[key] = std::move(value);
    return nlohmann::json{{"/a", route}};
  };
  // "not found" sets no routes at all, so the requested path gets the server's 404. Where the
  // cause text depends on the transfer library, only the stage prefix "download: " is checked.
  // Status and verification lines are checked in full up to the newline.
  const std::vector<Case> cases = {
      {"not found", nlohmann::json::object(), "/velmora.tar.gz", good_signature_,
       "download: HTTP status 404\n"},
      {"server error",
       {{"/a", {{"status", 500}, {"body", "no"}}}},
       "/a",
       good_signature_,
       "download: HTTP status 500\n"},
      {"signature of another archive",
       {{"/a", file_route(good)}},
       "/a",
       other_signature_,
       "verification: The signature verification failed\n"},
      {"not a signature",
       {{"/a", file_route(good)}},
       "/a",
       "bm90IGEgc2lnbmF0dXJl",
       "verification: Invalid encoding in minisign data\n"},
      {"broken off",
       {{"/a", {{"status", 200}, {"body", "gzip?"}, {"truncate", true}}}},
       "/a",
       good_signature_,
       "download: "},
      {"untrusted certificate",
       {{"/a", file_route(good)}},
       "/a",
       good_signature_,
       "download: ",
       [](updater::PendingUpdate& p) { p.request.ca_file.reset(); }},
      {"plain http download address",
       {{"/a", file_route(good)}},
       "/a",
       good_signature_,
       "download: ",
       [](updater::PendingUpdate& p) {
         // The same server reached over plain HTTP is refused at the download stage, as its
         // "download: " line shows.
         p.download_url = fake::url(server_->base(testing::Transport::PlainHttp) + "/a");
       }},
      {"larger than the archive cap",
       {{"/a", file_route(good)}},
       "/a",
       good_signature_,
       "download: ",
       [](updater::PendingUpdate& p) { p.request.max_archive_bytes = 64; }},
      {"larger than the cap, without a length", with("endless", true), "/a", good_signature_,
       "download: ", [](updater::PendingUpdate& p) { p.request.max_archive_bytes = 1 << 20; }},
      {"stalled after the headers", with("stall", "headers"), "/a", good_signature_, "download: "},
      {"stalled in the body", with("stall", "body"), "/a", good_signature_, "download: "},
      {"signed but not an archive",
       {{"/a", file_route(dir_->path() / "other.tar.gz")}},
       "/a",
       other_signature_,
       "install: "},
  };
  // The warning names the web domain from the build configuration, so the test builds the text
  // from the same constant.
  const std::string expected_text =
      "The update could not be installed. Download the latest "
      "version from " +
      std::string(config::kWebDomain) + ".";
  // Each case gets a new app and raises the flag again, because a failure lowers it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<fake::FakeApp>();
    // The on_show callback records the flag as it was when the warning appeared. This proves the
    // order: the flag is lowered first, then the dialog is shown.
    bool lowered_before_shown = false;
    app->fake_dialogs().on_show(
        [&](const MessageDialog&) { lowered_before_shown = !update_in_progress.load(); });
    server_->set_routes(c.routes);
    update_in_progress.store(true);
    updater::PendingUpdate pending = update(c.path, c.signature);
    c.adjust(pending);

    // The limits alone must end the stalled and endless cases; the 20-second bound below shows
    // they did.
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    // install_update runs on this thread and returns only when the install has finished or failed.
    // Unlike spawn_install_task, no run_tasks call is needed.
    install_update(std::move(pending), app);
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    // Ended by the limits, well before the hostile server would have given up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // One line that names the stage and the cause.
    EXPECT_TRUE(error_output.starts_with("velmora: update failed: " + c.line)) << error_output;
    // Exactly one newline means the failure is reported in one line, with no extra output from the
    // download or verification.
    EXPECT_EQ(std::count(error_output.begin(), error_output.end(), '\n'), 1) << error_output;
    EXPECT_FALSE(update_in_progress.load());
    EXPECT_TRUE(lowered_before_shown);
    const auto shown = app->fake_dialogs().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Update failed");
    EXPECT_EQ(shown[0].text, expected_text);
    EXPECT_EQ(shown[0].kind, DialogKind::Warning);
    EXPECT_TRUE(shown[0].confirm_label.empty());  // the single OK button
    EXPECT_EQ(app->restart_requests(), 0);
    // Every failure, including one at the install stage, leaves the installed program as it was.
    EXPECT_EQ(installed(), "old build");
  }
}

TEST_F(InstallTaskTest, AFolderThatIsNotTheProgramsOwnIsRefusedBeforeAnyDownload) {
  struct Case {
    std::string name;
    // A function, so that each case can prepare the folder (remove the mark, change HOME) just
    // before the location is taken.
    std::function<fs::path()> location;
  };
  const fs::path root = install_dir_.path();
  const std::vector<Case> cases = {
      {"no bundle mark",
       [&] {
         // The mark removed here is written back at the top of the loop before the next case runs.
         fs::remove(install_ / "velmora.bundle");
         return install_;
       }},
      {"a mark that names another program",
       [&] {
         write_file(install_ / "velmora.bundle", "another\n");
         return install_;
       }},
      {"a bin folder, even with the mark",
       [&] {
         // A bin folder inside the temporary root, given both the program and a correct mark, must
         // still be refused; the check at the end shows its program stayed untouched.
         fs::create_directories(root / "bin");
         write_file(root / "bin" / "velmora", "old build");
         write_file(root / "bin" / "velmora.bundle", "velmora\n");
         return root / "bin";
       }},
      {"the home folder, even with the mark",
       [&] {
         // HOME is pointed at the install folder itself; it is set back after install_update,
         // before any expectation can end the case early.
         setenv("HOME", install_.c_str(), 1);
         return install_;
       }},
      {"the root folder", [] { return fs::path("/"); }},
  };
  // If HOME was unset, it is restored as an empty HOME, not as an unset one.
  const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  // A working route is set, so the empty request log below shows that the refusal came before any
  // download, not from a failed one.
  server_->set_routes({{"/a", file_route(dir_->path() / "good.tar.gz")}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<fake::FakeApp>();
    write_file(install_ / "velmora.bundle", "velmora\n");
    updater::PendingUpdate pending = update("/a", good_signature_);
    // The case's location replaces the temporary install folder that update() put there.
    pending.install_location = c.location();
    update_in_progress.store(true);

    ::testing::internal::CaptureStderr();
    install_update(std::move(pending), app);
    const std::string reason = ::testing::internal::GetCapturedStderr();
    setenv("HOME", old_home.c_str(), 1);

    EXPECT_TRUE(reason.starts_with("velmora: update failed: install: the install location"))
        << reason;
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(update_in_progress.load());
    ASSERT_EQ(app->fake_dialogs().shown().size(), 1u);
    EXPECT_EQ(app->fake_dialogs().shown()[0].title, "Update failed");
    EXPECT_EQ(app->restart_requests(), 0);
    EXPECT_EQ(installed(), "old build");
    if (fs::exists(root / "bin")) {
      EXPECT_EQ(read_file(root / "bin" / "velmora"), "old build");
    }
  }
}

// An unreachable server still lowers the flag. When the dialog cannot be shown, nothing is shown
// and no restart is asked for.
TEST_F(InstallTaskTest, AnUnreachableServerAndALoopThatHasEndedShowNothingMore) {
  // fail_show makes every dialog fail to show, which stands for an event loop that has already
  // ended.
  app->fake_dialogs().fail_show();
  updater::PendingUpdate pending = update("/a", good_signature_);
  pending.download_url =
      fake::url("https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a");
  install_update(std::move(pending), app);
  EXPECT_FALSE(update_in_progress.load());
  EXPECT_TRUE(app->fake_dialogs().shown().empty());
  EXPECT_EQ(app->restart_requests(), 0);
}

// With no headers of its own, the download sends Accept: application/octet-stream. An Accept
// header the caller gives, in any letter case such as ACCEPT, is sent alone and no default is
// added beside it.
TEST_F(InstallTaskTest, AnAcceptHeaderOfTheUpdatesOwnIsSentAlone) {
  EXPECT_EQ(download_headers({}),
            (std::vector<updater::HttpHeader>{{"Accept", "application/octet-stream"}}));
  updater::PendingUpdate pending = update("/a", good_signature_);
  pending.request.headers = {{"ACCEPT", "application/x-velmora"}};
  EXPECT_EQ(download_headers(pending.request.headers), pending.request.headers);
  // With no routes, the download fails with a 404. The request is still logged, and that log is
  // all the test reads.
  server_->set_routes(nlohmann::json::object());
  install_update(std::move(pending), app);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.value("accept", ""), "application/x-velmora");
}

TEST_F(InstallTaskTest, TheCheckOffersANewerVersionThroughTheRegisteredService) {
  auto context = std::make_shared<AppContext>();
  // The running version is 1.1.0, so the manifest's 1.2.0 is newer and the same-version answer
  // below is not.
  context->product_info = *build_product_info("1.1.0");
  const std::string endpoint = server_->base() + "/latest.json";
  // The updater's settings are stored as a JSON string holding the endpoints and the key, the same
  // form a configuration file would give.
  context->config.service_settings["updater"] =
      nlohmann::json{{"endpoints", {endpoint}}, {"pubkey", public_key_}}.dump();
  app->set_context(context);
  updater::UpdaterOptions options;
  options.ca_file = certificates_->ca_file;
  auto service = std::make_shared<UpdaterPlatformService>(std::move(options));
  // The service is started against the app before it is registered; check_for_update then reaches
  // it through the app.
  ASSERT_TRUE(service->start(*app));
  app->add_service(service);

  // The manifest writes its version as "v1.2.0", and the offer reads "1.2.0", so the leading v is
  // dropped. The download address and signature come from this platform's entry.
  const nlohmann::json manifest = {
      {"version", "v1.2.0"},
      {"platforms",
       {{"linux-x86_64", {{"url", server_->base() + "/a"}, {"signature", good_signature_}}}}}};
  server_->set_routes({{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}}});
  const auto offered = check_for_update(app);
  ASSERT_TRUE(offered.has_value());
  EXPECT_EQ(offered->version, "1.2.0");
  EXPECT_EQ(offered->current_version, "1.1.0");
  EXPECT_EQ(offered->signature, good_signature_);

  // No newer version, an error status and an unreadable manifest all give nothing.
  for (const nlohmann::json& answer :
       {nlohmann::json{{"status", 200},
                       {"body", R"({"version":"1.1.0","url":"https://a.se/a","signature":"s"})"}},
        nlohmann::json{{"status", 500}, {"body", ""}},
        nlohmann::json{{"status", 200}, {"body", "not json"}}}) {
    server_->set_routes({{"/latest.json", answer}});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(check_for_update(app).has_value());
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    // Only the same-version answer must stay silent. The 500 case is checked for its exact line
    // below, and the unreadable body's output is not checked.
    if (answer["status"] == 200 && answer["body"] != "not json") {
      EXPECT_EQ(error_output, "");  // no newer version is no failure
    }
  }
  // A failed check says why in one line.
  server_->set_routes({{"/latest.json", {{"status", 500}, {"body", ""}}}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(check_for_update(app).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora: update check failed: Could not fetch a valid release JSON from the remote "
            "(HTTP status 500)\n");
}

}  // namespace
}  // namespace velmora
