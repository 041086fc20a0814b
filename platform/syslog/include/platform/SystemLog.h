// The system log: one line per call on standard error, after a header of
// local time, program name and process and thread ids. Tests replace the sink
// to capture lines; the header is the default sink's and is not passed on.
#pragma once

#include <functional>
#include <string>

namespace vxsys {

// Receives one line of UTF-8 text without its header and without a line end.
using LogSink = std::function<void(const std::string& line)>;

// Writes one line through the current sink. Calls from several threads are
// serialised, so lines never interleave within a carrier.
void SystemLog(const std::string& line);

// Installs `sink` (an empty one restores standard error) and returns the one
// it replaces. Each library that carries this code has its own sink.
LogSink SetSystemLogSink(LogSink sink);

}  // namespace vxsys
