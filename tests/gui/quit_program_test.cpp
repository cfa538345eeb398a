// The built program with two windows open, "main" and "w2", ended every way a user or the
// system ends it: Ctrl+Q, the Quit item of the menu, SIGTERM and SIGINT. Each way is an orderly
// quit: status 0, both windows' records in the window-state file, the socket file gone.
//
// The second window is one the page asks for: "main" shows an https page of localhost, served
// here with a certificate of a test CA, and a click on it opens "w2". The program sees the test
// CA as the system's trust store through a private mount namespace of its own.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "gui_harness.h"
#include "program_runner.h"
#include "shell/single_instance.h"
#include "shell/window_state_file.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSystemTrust = "/etc/ssl/certs/ca-certificates.crt";

// A test CA and a certificate for localhost signed by it, made with the openssl command.
struct Certificates {
  fs::path ca, cert, key;
};

std::optional<Certificates> make_certificates(const fs::path& folder) {
  Certificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const std::string ca_key = (folder / "ca.key").string();
  const std::string csr = (folder / "server.csr").string();
  const std::string ext = (folder / "server.ext").string();
  std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                        "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::vector<std::string> commands = {
      "openssl req -x509" + ec + " -keyout '" + ca_key + "' -out '" + made.ca.string() +
          "' -days 2 -subj '/CN=velmora quit test CA'"
          " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
      "openssl req" + ec + " -keyout '" + made.key.string() + "' -out '" + csr +
          "' -subj '/CN=localhost'",
      "openssl x509 -req -in '" + csr + "' -CA '" + made.ca.string() + "' -CAkey '" + ca_key +
          "' -CAcreateserial -days 2 -out '" + made.cert.string() + "' -extfile '" + ext + "'",
  };
  for (const auto& command : commands) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  }
  return made;
}

// Two pages over https on localhost: "/one" opens "/two" in a new window on the first click
// anywhere on it.
class PageServer {
 public:
  explicit PageServer(const Certificates& certificates) {
    GError* error = nullptr;
    GTlsCertificate* tls = g_tls_certificate_new_from_files(certificates.cert.c_str(),
                                                            certificates.key.c_str(), &error);
    if (tls == nullptr) {
      g_clear_error(&error);
      return;
    }
    server_ = soup_server_new("tls-certificate", tls, nullptr);
    g_object_unref(tls);
    soup_server_add_handler(server_, nullptr, handle, nullptr, nullptr);
    if (!soup_server_listen_local(server_, 0,
                                  static_cast<SoupServerListenOptions>(
                                      SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
                                  &error)) {
      g_clear_error(&error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~PageServer() {
    if (server_ != nullptr) {
      soup_server_disconnect(server_);
      g_object_unref(server_);
    }
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const char* path) const {
    return "https://localhost:" + std::to_string(port_) + path;
  }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                     gpointer) {
    static const std::string one =
        "<!DOCTYPE html><title>one</title><body style='margin:0;height:100vh'>"
        "<script>var opened = false; document.addEventListener('click', function () {"
        " if (!opened) { opened = true; window.open('/two'); } });</script></body>";
    static const std::string two = "<!DOCTYPE html><title>two</title><body></body>";
    const std::string* body = std::string_view(path) == "/one"   ? &one
                              : std::string_view(path) == "/two" ? &two
                                                                 : nullptr;
    if (body == nullptr) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC,
                                     body->data(), body->size());
  }

  SoupServer* server_ = nullptr;
  int port_ = 0;
};

bool run(std::vector<std::string> args) { return command_output(std::move(args)).has_value(); }

enum class QuitWay { CtrlQ, MenuItem, Terminate, Interrupt };

struct QuitCase {
  const char* name;
  QuitWay way;
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class QuitProgram : public ::testing::TestWithParam<QuitCase> {};

// Clicks the window at a point given as fractions of its size.
bool click(const std::string& window, double fx, double fy) {
  auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
  if (!text) return false;
  const auto value = [&](const std::string& name) {
    const auto at = text->find(name + "=");
    return at == std::string::npos ? 0 : std::stoi(text->substr(at + name.size() + 1));
  };
  const int x = static_cast<int>(value("WIDTH") * fx);
  const int y = static_cast<int>(value("HEIGHT") * fy);
  return run({"xdotool", "windowactivate", "--sync", window}) &&
         run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)}) &&
         run({"xdotool", "click", "1"});
}

// Opens the window's menu from its button beside the window buttons (160 pixels left of the
// window's top right corner in the default theme) and chooses Quit, the last item of the
// application's own submenu, which comes first. The keys queue behind the click, which opens
// the menu before they are read.
bool click_menu_quit(const std::string& window) {
  auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
  if (!text) return false;
  const auto at = text->find("WIDTH=");
  if (at == std::string::npos) return false;
  const int width = std::stoi(text->substr(at + 6));
  return run({"xdotool", "mousemove", "--window", window, std::to_string(width - 160), "28"}) &&
         run({"xdotool", "click", "1"}) &&
         run({"xdotool", "key", "Return", "Down", "Down", "Down", "Return"});
}

TEST_P(QuitProgram, EndsInOrderWithBothWindowsSaved) {
  if (!on_private_display()) return;  // pointer and keyboard: a display of its own
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "focusing a window needs a window manager";
  if (!fs::exists(kSystemTrust) || !run({"unshare", "--mount", "--", "true"})) {
    GTEST_SKIP() << "no private mount namespace for the test CA";
  }
  TempHome home;
  const fs::path runtime = runtime_folder(home.path());
  const auto certificates = make_certificates(home.path());
  ASSERT_TRUE(certificates) << "openssl could not make the test certificates";
  PageServer pages(*certificates);
  ASSERT_NE(pages.port(), 0);

  ProgramOptions options;
  options.args = {pages.url("/one")};
  options.set_env = {{"NO_AT_BRIDGE", "1"}};
  g_autofree gchar* unshare = g_find_program_in_path("unshare");
  ASSERT_NE(unshare, nullptr);
  options.wrapper = {
      unshare, "--mount",
      "--",    "sh",
      "-c",    "mount --bind \"$1\" " + std::string(kSystemTrust) + " && shift && exec \"$@\"",
      "sh",    certificates->ca.string()};
  ProgramRun program(home.path(), std::move(options));
  ASSERT_TRUE(program.started());
  const fs::path socket = runtime / socket_file_name(config::kIdentifier);

  std::vector<std::string> windows;
  ASSERT_TRUE(wait_until([&] {
    windows = program.portal_windows();
    return windows.size() == 1 && window_manager_lists(hex_window_id(windows.front()));
  })) << program.output();
  EXPECT_TRUE(fs::exists(socket));
  // The page opens "w2" on the first click that reaches it once it has loaded.
  ASSERT_TRUE(wait_until(
      [&] {
        if (!click(windows.front(), 0.5, 0.6)) return false;
        return wait_until([&] { return program.portal_windows().size() == 2; }, 1s);
      },
      30s))
      << program.output();

  const std::string main_window = windows.front();
  switch (GetParam().way) {
    case QuitWay::CtrlQ:
      ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", main_window}));
      ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+q"}));
      break;
    case QuitWay::MenuItem:
      ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", main_window}));
      ASSERT_TRUE(click_menu_quit(main_window));
      break;
    case QuitWay::Terminate:
      ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
      break;
    case QuitWay::Interrupt:
      ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
      break;
  }
  EXPECT_EQ(program.wait_for_exit(20s), 0) << program.output();

  const fs::path file = home.path() / ".config" / config::kIdentifier / ".window-state.json";
  std::ifstream in(file, std::ios::binary);
  auto records = parse_geometry_file(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(records) << "the window-state file is missing or unreadable";
  EXPECT_TRUE(records->contains("main"));
  EXPECT_TRUE(records->contains("w2"));
  EXPECT_FALSE(fs::exists(socket));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitProgram,
                         ::testing::Values(QuitCase{"CtrlQ", QuitWay::CtrlQ},
                                           QuitCase{"MenuItem", QuitWay::MenuItem},
                                           QuitCase{"Terminate", QuitWay::Terminate},
                                           QuitCase{"Interrupt", QuitWay::Interrupt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
