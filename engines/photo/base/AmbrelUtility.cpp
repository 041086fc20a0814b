/*
 * Gathers the engine's small helpers for logging, checksums, rounding, paths, temporary files,
 * process and host figures, and rectangles. What lives on between calls is the debug clock, the
 * table of thread numbers behind dprintf and the previous tick counters behind GetCpuUsage. The
 * path getters all go through _splitpath, which fills fixed-size buffers by way of CopyPart, and
 * the rounding functions all end in round_to_int, so a change to either rule reaches all of them.
 */
#include "photo/base/AmbrelUtility.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/HostInfo.h"
#include "platform/ImagePrimitives.h"
#include "platform/LogLine.h"
#include "platform/SystemLog.h"
#include "engutil/core/Common.h"
#include "engutil/core/ResultNames.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// Copies `length` bytes of `text` into a buffer of `size` bytes, cut so that
// the terminating zero fits.
void CopyPart(char* out, size_t size, const char* text, size_t length) {
  if (!out) return;
  // With a size of 16, a text of 20 bytes is cut to 15 plus the zero. The size must be at least 1,
  // or size - 1 would wrap around.
  const size_t n = length < size ? length : size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

// Entries are not removed, so the table's size plus one is the next free number.
struct ThreadTable {
  std::recursive_mutex lock;
  std::map<uint64_t, int> numbers;  // thread identity -> 1, 2, 3, ...
};
ThreadTable& Threads() {
  // Lives for the whole process: threads may write while others end.
  static ThreadTable* table = new ThreadTable;
  return *table;
}

}  // namespace

void DebugMsg(const char* format, ...) {
  static vxsys::LogClock clock;
  const std::string prefix = vxsys::SecondsStamp(clock.Seconds()) + settings::kLogTag + " ";
  va_list args;
  va_start(args, format);
  const std::string line = vxsys::FormatLogLine(4096, prefix, format, args);
  va_end(args);
  vxsys::LogWithoutLineEnds(line);
  // The finished line is passed as an argument, not as the format, since percent signs in it must
  // not be read as conversions.
  printf("%s", line.c_str());
}

// A thread's first line also lists every thread known so far. The third thread to log writes a
// {0003} header, TID 1 to 3 and a closing line, then its message under {03}; later it writes the
// message alone.
void dprintf(const char* format, ...) {
  ThreadTable& table = Threads();
  const uint64_t self = static_cast<uint64_t>(pthread_self());
  int number = 0;
  {
    // The lock covers the lookup and the listing, so listings of two new threads do not mix; the
    // message itself is formatted after its release.
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    auto found = table.numbers.find(self);
    if (found != table.numbers.end()) {
      number = found->second;
    } else {
      const int count = static_cast<int>(table.numbers.size()) + 1;
      number = table.numbers[self] = count;
      char text[256];
      snprintf(text, sizeof text, "{%04d} %s \n", count, settings::kLogTag);
      vxsys::LogWithoutLineEnds(text);
      // The map is ordered by thread identity, so the outer loop is what brings the listing into
      // number order.
      for (int n = 1; n <= count; ++n)
        for (const auto& entry : table.numbers)
          if (entry.second == n) {
            snprintf(text, sizeof text, "{%04d} %s TID %d: %lu\n", count, settings::kLogTag, n,
                     static_cast<unsigned long>(entry.first));
            vxsys::LogWithoutLineEnds(text);
          }
      snprintf(text, sizeof text, "{%04d} %s \n", count, settings::kLogTag);
      vxsys::LogWithoutLineEnds(text);
    }
  }
  char prefix[64];
  snprintf(prefix, sizeof prefix, "{%02d} %s ", number, settings::kLogTag);
  va_list args;
  va_start(args, format);
  const std::string line = vxsys::FormatLogLine(1024, prefix, format, args);
  va_end(args);
  vxsys::LogWithoutLineEnds(line);
}

std::string GetHRESULTString(int64_t code) { return engutil::GetHRESULTString(code); }

void GetNowTimeString(char* buffer) {
  if (buffer) engutil::tq_GetNowTimeStr(buffer);
}

// One crc runs through all the rows, and the bytes between rowBytes and step are left out, so the
// padding does not affect the result. The 64-bit offset keeps y * step from overflowing on large
// images. No rows give 0.
uint32_t GetCheckSum(const uint8_t* data, int32_t rowBytes, int32_t rows, int32_t step) {
  Ipp32u crc = 0;
  for (int32_t y = 0; y < rows; ++y) ippsCRC32_8u(data + static_cast<int64_t>(y) * step, rowBytes, &crc);
  return crc;
}

// Only the low byte of each character survives: U+0141 becomes 0x41, "A". Null gives an empty
// string.
std::string Xqs_WcsToStr(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(static_cast<uint32_t>(*text) & 0xFF);
  return out;
}

// Rounds by the processor's current mode, by default to nearest with ties to even: 2.5 gives 2 and
// 3.5 gives 4. NaN and values out of range give INT32_MIN.
int32_t round_to_int(double value) { return _mm_cvtsd_si32(_mm_set_sd(value)); }
int32_t round_to_int(float value) { return _mm_cvtss_si32(_mm_set_ss(value)); }
int32_t tq_Round(double value) { return round_to_int(value); }
int32_t tq_Round(float value) { return round_to_int(value); }

uint16_t round_to_usint(float value) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(value > 0.0f)) return 0;
  if (value >= 65535.0f) return 65535;
  return static_cast<uint16_t>(round_to_int(value));
}

// Outputs may be null; otherwise folder and name need 256 bytes and extension 16. The folder keeps
// its final slash and the extension its dot: "/a.b/photo.tar.gz" gives "/a.b/", "photo.tar" and
// ".gz".
void _splitpath(const char* path, char* drive, char* folder, char* name, char* extension) {
  if (drive) drive[0] = '\0';
  if (!path) path = "";
  const char* slash = strrchr(path, '/');
  const char* last = slash ? slash + 1 : path;
  // Searched after the last slash only, so that a dot in a folder's name is not taken for an
  // extension.
  const char* dot = strrchr(last, '.');
  const char* end = last + strlen(last);
  if (!dot) dot = end;
  CopyPart(folder, 256, path, static_cast<size_t>(last - path));
  CopyPart(name, 256, last, static_cast<size_t>(dot - last));
  CopyPart(extension, 16, dot, static_cast<size_t>(end - dot));
}

std::string GetFilePath(const char* path) {
  char drive[16], folder[256], name[256], extension[16], joined[sizeof drive + sizeof folder];
  _splitpath(path, drive, folder, name, extension);
  snprintf(joined, sizeof joined, "%s%s", drive, folder);
  return joined;
}

std::string GetFileExtension(const char* path) {
  char drive[16], folder[256], name[256], extension[16];
  _splitpath(path, drive, folder, name, extension);
  return extension;
}

// The extension is left off: "/a/photo.jpg" gives "photo".
std::string GetFileName(const char* path) {
  char drive[16], folder[256], name[256], extension[16];
  _splitpath(path, drive, folder, name, extension);
  return name;
}

std::string GetFileBaseName(const char* path) { return GetFileName(path); }

// On success the file exists, empty and closed, and removing it is left to the caller. On failure
// the result is 0 and out is an empty string. A non-null out needs room for 1024 bytes.
int32_t GetTempFileName(const char* folder, const char* prefix, uint32_t unique, char* out) {
  (void)folder;
  if (out) out[0] = '\0';
  if (!prefix) prefix = "";
  char path[1024];
  int fd = -1;
  // The name is taken by creating the file (O_EXCL, mkstemp) in place of
  // mktemp's bare name, which another process could take between the name
  // and its use; mkstemp asks for six X's where the bare name had four.
  if (unique != 0) {
    snprintf(path, sizeof path, "/tmp/%4s%4d", prefix, static_cast<int>(unique));
    // A file already there under this name makes the call fail; no other number is tried.
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } else {
    snprintf(path, sizeof path, "/tmp/%4sXXXXXX", prefix);
    fd = mkstemp(path);
  }
  if (fd < 0) return 0;
  close(fd);
  if (out) CopyPart(out, 1024, path, strlen(path));
  return 1;
}

int32_t GetCpuUsage(int32_t* pTotal, int32_t* pSystem, int32_t* pUser) {
  // An output the caller does not want is passed as null: nothing is written
  // through it.
  if (pTotal) *pTotal = 0;
  if (pSystem) *pSystem = 0;
  if (pUser) *pUser = 0;
  uint64_t ticks[5];  // user, nice, system, interrupt, idle
  if (!vxsys::ReadHostCounters("kern.cp_time", ticks, 5)) return 0;
  // The previous call's counters, kept without a lock: concurrent calls
  // may see each other's counters; each counter is one atomic word so that
  // they never see half of one.
  static std::atomic<uint64_t> previous[5] = {};
  uint64_t diff[5];
  // Each call measures the time since the last one. The first finds zeros and so covers the whole
  // time the counters have run.
  for (int i = 0; i < 5; ++i) diff[i] = ticks[i] - previous[i].exchange(ticks[i], std::memory_order_relaxed);
  // Nice time counts in the total only. For user 30, nice 10, system 15, interrupt 5 and idle 140
  // the answers are total 30, system 10 and user 15 percent.
  const uint64_t busy = diff[0] + diff[1] + diff[2] + diff[3];
  const uint64_t all = busy + diff[4];
  // With no busy ticks the outputs stay at 0 and the call still succeeds; this also keeps the
  // divisions below from a zero divisor.
  if (busy == 0 || all == 0) return 1;
  if (pTotal) *pTotal = static_cast<int32_t>(busy * 100 / all);
  if (pSystem) *pSystem = static_cast<int32_t>((diff[2] + diff[3]) * 100 / all);
  if (pUser) *pUser = static_cast<int32_t>(diff[0] * 100 / all);
  return 1;
}

int32_t ReportVirtualSize(bool report) {
  FILE* file = fopen("/proc/self/statm", "r");
  if (!file) return -1;
  unsigned long long pages = 0, resident = 0;
  const int read = fscanf(file, "%llu %llu", &pages, &resident);
  fclose(file);
  if (read != 2) return -1;
  const uint64_t pageBytes = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // The file counts pages, and the shift turns bytes into MiB: 51200 pages of 4096 bytes give 200.
  const int32_t virtualMiB = static_cast<int32_t>((pages * pageBytes) >> 20);
  const int32_t residentMiB = static_cast<int32_t>((resident * pageBytes) >> 20);
  if (report) {
    char text[128];
    snprintf(text, sizeof text, "virtual size: %dMB (resident: %dMB)", virtualMiB, residentMiB);
    vxsys::SystemLog(text);
  }
  return virtualMiB;
}

int32_t IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out) return 0;
  if (!a || !b) {
    *out = RECT{};
    return 0;
  }
  // Built in a local so that out may be the same rectangle as a or b.
  RECT r;
  r.left = a->left > b->left ? a->left : b->left;
  r.top = a->top > b->top ? a->top : b->top;
  r.right = a->right < b->right ? a->right : b->right;
  r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  // Rectangles that only share an edge have no common area, so they give an empty rectangle and 0.
  if (r.right > r.left && r.bottom > r.top) {
    *out = r;
    return 1;
  }
  *out = RECT{};
  return 0;
}

int32_t UnionRect(RECT* out, const RECT* a, const RECT* b) {
  // Unlike IntersectRect, a null input leaves out as it was.
  if (!out || !a || !b) return 0;
  RECT r;
  r.left = a->left < b->left ? a->left : b->left;
  r.top = a->top < b->top ? a->top : b->top;
  r.right = a->right > b->right ? a->right : b->right;
  r.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
  *out = r;
  return r.right == r.left && r.bottom == r.top ? 0 : 1;
}

// Stores the pointer as it is, without adding a reference; a null pointer is handed on with S_OK
// too.
HRESULT GetInterface(void* pointer, void** out) {
  if (!out) return E_POINTER;
  *out = pointer;
  return S_OK;
}

int32_t tq_NeedScale2(int32_t& width, int32_t& height, int32_t maxWidth, int32_t maxHeight) {
  return engutil::tq_NeedScale2(width, height, maxWidth, maxHeight) ? 1 : 0;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
