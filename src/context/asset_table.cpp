/*
 * Serves the built-in start page's files from a table of Brotli-compressed entries, decoding a
 * file afresh on each look-up. Look-ups and hash queries scan the table linearly by exact key.
 * Listing copies the entries out still compressed.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace velmora {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one complete Brotli stream; nothing when it is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  // The first guess is four times the input plus 256 bytes. A 1000-byte stream starts with a
  // 4256-byte buffer, doubled to 8512 whenever the decoder asks for more room.
  std::vector<std::uint8_t> out(stream.size() * 4 + 256);
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder reports the room left, so the bytes written so far are the buffer size minus
    // that.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return std::nullopt;  // bytes after the end of the stream
        }
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      // Asking for more input means the stream was cut short, since the whole stream was supplied
      // at once.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::lookup_asset(std::string_view key) const {
  for (const StoredAsset& file : files_) {
    if (file.key == key) {
      return decode(file.compressed);
    }
  }
  return std::nullopt;
}

std::vector<StoredAsset> AssetTable::list_assets() const { return {files_.begin(), files_.end()}; }

std::vector<CspHash> AssetTable::asset_csp_hashes(std::string_view key) const {
  // Global hashes always come first, and only the first page entry with a matching key is added.
  // An unknown key yields the global hashes alone.
  std::vector<CspHash> out(hashes_.global.begin(), hashes_.global.end());
  for (const PageHashes& page : hashes_.per_page) {
    if (page.key == key) {
      out.insert(out.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return out;
}

}  // namespace velmora
