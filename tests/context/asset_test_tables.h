// Small asset tables for tests: files stored as valid Brotli streams without an encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"

namespace velmora::testing {

// One Brotli stream holding text in a single uncompressed meta-block (RFC 7932, 9.2):
// WBITS 16, ISLAST 0, MNIBBLES 4, MLEN-1, ISUNCOMPRESSED 1, padding, the bytes, then an
// empty last meta-block.
inline std::vector<std::uint8_t> stored_brotli(std::string_view text) {
  if (text.empty()) return {0x06};
  const std::uint32_t header = ((static_cast<std::uint32_t>(text.size()) - 1) << 4) | (1u << 20);
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(header),
                                   static_cast<std::uint8_t>(header >> 8),
                                   static_cast<std::uint8_t>(header >> 16)};
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0x03);
  return out;
}

// Owns the bytes and keys that an AssetTable's spans point at.
struct OwnedTable {
  struct File {
    std::string key;
    std::vector<std::uint8_t> stream;
  };
  std::vector<File> files;
  std::vector<CspHash> global;
  std::vector<std::vector<CspHash>> page_lists;
  std::vector<PageHashes> pages;
  std::vector<StoredAsset> stored;

  OwnedTable& add(std::string key, std::string_view text) {
    files.push_back({std::move(key), stored_brotli(text)});
    return *this;
  }
  OwnedTable& add_raw(std::string key, std::vector<std::uint8_t> stream) {
    files.push_back({std::move(key), std::move(stream)});
    return *this;
  }

  [[nodiscard]] AssetTable table() {
    stored.clear();
    for (const File& f : files) stored.push_back({f.key, f.stream});
    return AssetTable(stored, CspHashTable{global, pages});
  }
};

}  // namespace velmora::testing
