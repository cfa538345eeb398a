// A small asset provider for context tests: a fixed map of paths to bytes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "context/asset_provider.h"

namespace velmora::testing {

class FakeAssets : public AssetProvider {
 public:
  explicit FakeAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  void prepare_assets() override { ++prepare_calls; }
  std::optional<std::vector<std::uint8_t>> lookup_asset(std::string_view path) const override {
    const auto found = files_.find(std::string(path));
    if (found == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }
  std::vector<std::string> list_assets() const override {
    std::vector<std::string> paths;
    for (const auto& [path, _] : files_) paths.push_back(path);
    return paths;
  }
  std::vector<std::string> asset_csp_hashes(std::string_view path) const override {
    if (!std::string_view(path).ends_with(".html")) return {};
    return {"'sha256-" + std::string(path) + "'"};
  }

  int prepare_calls = 0;

 private:
  std::map<std::string, std::string> files_;
};

inline std::unique_ptr<AssetProvider> start_page_assets() {
  return std::make_unique<FakeAssets>(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><title>velmora.</title>"}, {"/app.js", "probe();"}});
}

}  // namespace velmora::testing
