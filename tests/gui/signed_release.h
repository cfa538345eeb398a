// A signed release of the program as the update server offers it: a program file and the bundle
// mark under one top-level folder, packed by tar and signed by minisign with the test build's key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "file_text.h"
#include "program_runner.h"
#include "update_server.h"

namespace velmora::testing {

struct Release {
  std::filesystem::path archive;
  std::string signature;  // Base64 of the .minisig file
};

inline constexpr const char* kSignedNineZeroZero =
    "timestamp:1\tfile:velmora.tar.gz\tversion:9.0.0";

// The release's folder is `dir`/`name`/velmora, holding `body` as its program; the archive is
// `dir`/`name`.tar.gz, signed with `trusted_comment`.
inline Release make_release(const std::filesystem::path& dir, const std::string& name,
                            const std::string& body, const std::filesystem::path& build,
                            const std::string& trusted_comment = kSignedNineZeroZero) {
  namespace fs = std::filesystem;
  const fs::path folder = dir / name / "velmora";
  fs::create_directories(folder);
  write_file(folder / "velmora", body);
  fs::permissions(folder / "velmora", fs::perms(0755));
  write_file(folder / "velmora.bundle", "velmora\n");
  Release release{.archive = dir / (name + ".tar.gz"), .signature = {}};
  EXPECT_TRUE(command_succeeds(
      {"tar", "-czf", release.archive.string(), "-C", (dir / name).string(), "velmora"}));
  const fs::path minisig = release.archive.string() + ".minisig";
  EXPECT_TRUE(
      command_succeeds({"minisign", "-S", "-s", (build / "update.key").string(), "-m",
                        release.archive.string(), "-x", minisig.string(), "-t", trusted_comment}));
  release.signature = command_output({"base64", "-w0", minisig.string()}).value_or("");
  EXPECT_FALSE(release.signature.empty());
  return release;
}

// The update server's certificates that the restart-test build (in `build`) trusts.
inline TestCertificates restart_build_certificates(const std::filesystem::path& build) {
  return {.ca_file = build / "ca.pem",
          .server_cert = build / "server.pem",
          .server_key = build / "server.key"};
}

// The server's manifest offers version 9.0.0 with the release's archive and signature.
inline void offer(UpdateServer& server, const Release& release) {
  const nlohmann::json manifest = {{"version", "9.0.0"},
                                   {"url", server.base() + "/velmora.tar.gz"},
                                   {"signature", release.signature}};
  server.set_routes({{"/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
                     {"/velmora.tar.gz", {{"status", 200}, {"file", release.archive.string()}}}});
}

}  // namespace velmora::testing
