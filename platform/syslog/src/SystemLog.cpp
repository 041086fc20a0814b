#include "platform/SystemLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vxsys {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& CurrentSink() {
  static LogSink sink;
  return sink;
}

// "2024-05-01 12:00:00.123 name[pid:tid] text\n", written with one call so
// that lines from other carriers do not split it.
void WriteToStderr(const std::string& line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char header[128];
  snprintf(header, sizeof header, "%s.%03ld %s[%d:%ld] ", stamp, now.tv_nsec / 1000000L,
           program_invocation_short_name, static_cast<int>(getpid()),
           static_cast<long>(syscall(SYS_gettid)));
  std::string out = header;
  out += line;
  out += '\n';
  fwrite(out.data(), 1, out.size(), stderr);
  fflush(stderr);
}

}  // namespace

void SystemLog(const std::string& line) {
  std::lock_guard<std::mutex> hold(SinkMutex());
  LogSink& sink = CurrentSink();
  if (!sink) {
    WriteToStderr(line);
    return;
  }
  try {
    sink(line);
  } catch (...) {
    // A failing test sink must not take the logging thread down with it.
  }
}

LogSink SetSystemLogSink(LogSink sink) {
  std::lock_guard<std::mutex> hold(SinkMutex());
  LogSink previous = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return previous;
}

}  // namespace vxsys
