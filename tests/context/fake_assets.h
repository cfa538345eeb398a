// A small asset provider for context tests: a fixed map of paths to bytes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "context/asset_provider.h"

namespace velmora::testing {

// Serves a fixed map of paths to bytes and counts prepare_assets calls. Each .html path gets a
// made-up script hash built from its path, so tests can tell hashes apart without computing
// digests.
class FakeAssets : public AssetProvider {
 public:
  explicit FakeAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {
    for (const auto& [path, _] : files_) {
      if (path.ends_with(".html")) hashes_[path] = "'sha256-" + path + "'";
    }
  }

  void prepare_assets() override { ++prepare_calls; }
  // Returns a fresh copy of the stored text, or nullopt when the path does not match exactly.
  std::optional<std::vector<std::uint8_t>> lookup_asset(std::string_view path) const override {
    const auto found = files_.find(std::string(path));
    if (found == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }
  // The fake stores its files uncompressed; only the context's comparisons read them here.
  std::vector<StoredAsset> list_assets() const override {
    std::vector<StoredAsset> stored;
    for (const auto& [path, bytes] : files_) {
      // The spans point into the strings of files_, so the list is valid only while this object
      // lives and files_ is unchanged.
      stored.push_back(
          {path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
    }
    return stored;
  }
  // Gives one script hash for an .html path and an empty list for any other path; there is no
  // global list.
  std::vector<CspHash> asset_csp_hashes(std::string_view path) const override {
    const auto found = hashes_.find(std::string(path));
    if (found == hashes_.end()) return {};
    return {CspHash{CspHashKind::Script, found->second}};
  }

  int prepare_calls = 0;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> hashes_;
};

// Two files: the start page and a script. Only /index.html gets a hash.
inline std::unique_ptr<AssetProvider> start_page_assets() {
  return std::make_unique<FakeAssets>(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><title>velmora.</title>"}, {"/app.js", "probe();"}});
}

}  // namespace velmora::testing
