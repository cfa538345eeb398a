#include "support/error_line.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace velmora {
namespace {

std::atomic<ErrorLineSink> error_line_sink{nullptr};

}  // namespace

void write_error_line(std::string_view line) {
  // One write of the whole line, so lines of several threads do not interleave.
  const std::string text = std::string(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void set_error_line_sink(ErrorLineSink sink) { error_line_sink.store(sink); }

void report_error_line(std::string_view line) {
  if (const ErrorLineSink sink = error_line_sink.load()) sink(line);
}

}  // namespace velmora
