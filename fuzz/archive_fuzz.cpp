// Unpacks any bytes as an update archive into a fresh folder inside a temporary folder of its
// own, and checks that nothing appeared beside that folder. The first byte chooses whether the
// rest is the archive itself or a tar stream that is gzip-compressed here first, so that the
// tar reader behind the decompressor is reached.
#include <stdlib.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include "updater/archive_unpack.h"

namespace {

std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::vector<std::uint8_t>{};
}

const std::filesystem::path& root() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/velmora-archive-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::vector<std::uint8_t> archive =
      (data[0] & 1) != 0 ? gzip(rest) : std::vector<std::uint8_t>(rest.begin(), rest.end());
  const std::filesystem::path destination = root() / "bundle";
  std::filesystem::remove_all(destination);
  std::filesystem::create_directory(destination);
  static_cast<void>(velmora::updater::unpack_archive(archive, destination));
  // Whatever the archive held, it stays inside the destination.
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    if (entry.path() != destination) std::abort();
  }
  std::filesystem::remove_all(destination);
  return 0;
}
