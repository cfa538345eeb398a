// The programs' standard error stream, and where library code sends the lines meant for it.
// Library code never writes there itself: the programs install write_error_line as the sink.
#pragma once

#include <string_view>

namespace velmora {

// The status a program ends with when it cannot start (and the fatal stop's).
inline constexpr int kStartFailureStatus = 101;

// Writes the line and a line break to standard error at once, unbuffered.
void write_error_line(std::string_view line);

// Where report_error_line sends its lines; none (the default): they are dropped.
using ErrorLineSink = void (*)(std::string_view line);
void set_error_line_sink(ErrorLineSink sink);

// Hands one line (without its line break) to the sink that the program installed. Safe from
// any thread.
void report_error_line(std::string_view line);

}  // namespace velmora
