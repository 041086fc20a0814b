#include "engutil/core/Common.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "platform/HostInfo.h"
#include "platform/LogLine.h"
#include "platform/SystemLog.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

CMyConfig::CMyConfig() : m_nDumpInfo(0) {
  if (const char* value = getenv("DumpInfo")) m_nDumpInfo = strtoll(value, nullptr, 10);
}

// Defined here, beside the class, so that the object file that sets it is
// the one every reader of the level pulls in.
CMyConfig g_my_config;
int32_t g_assign_cpu_count = 0;

int tq_dprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = 0;
  const std::string text = vxsys::FormatLogText(4096, format, args, &length);
  va_end(args);
  if (length < 0) return length;
  vxsys::SystemLog(std::string(settings::kLogTag) + " " + text);
  if constexpr (settings::kLogToStandardOutput) printf("%s %s\n", settings::kLogTag, text.c_str());
  return static_cast<int>(text.size());
}

void SetLogicalCPUCount(int32_t count) {
  if (count > 0) g_assign_cpu_count = count;
}

void ShowMemoryUsage(const char* label) {
  // Pages: total, resident, shared. Read as the task figures were; nothing
  // is reported.
  FILE* file = fopen("/proc/self/statm", "r");
  if (!file) return;
  long total = 0, resident = 0, shared = 0;
  const int read = fscanf(file, "%ld %ld %ld", &total, &resident, &shared);
  fclose(file);
  (void)read;
  (void)label;
}

int GetHardwareThreadCount() {
  int32_t count = 0;
  // A count that cannot be read, or below 1, is 1: a pool sized by it with
  // no worker would never run the work queued on it.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &count) || count < 1) return 1;
  return count;
}

TqPoint operator+(const TqPoint& a, const TqPoint& b) { return TqPoint{a.x + b.x, a.y + b.y}; }
TqPoint operator-(const TqPoint& a, const TqPoint& b) { return TqPoint{a.x - b.x, a.y - b.y}; }

bool tq_FileExist(const char* path) {
  if (!path || !*path) return false;
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  fclose(file);
  return true;
}

int32_t tq_GetFileSize(const char* path) {
  if (!path) return -1;
  FILE* file = fopen(path, "rb");
  if (!file) return -1;
  off_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
  fclose(file);
  // A size past the int32 range would wrap to a wrong (even negative) size
  // that a caller allocates and reads by: such a file counts as unreadable.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(size);
}

int32_t tq_CopyFile(const char* source, const char* target) {
  if (!source || !target) return -1;
  FILE* in = fopen(source, "rb");
  if (!in) return -1;
  FILE* out = fopen(target, "wb");
  // A target that cannot be made, or a write that fails, answers -1: the
  // caller must not take a copy that was never written for a done one.
  if (!out) {
    fclose(in);
    return -1;
  }
  // Copied in pieces: the result is the same as reading the whole file first,
  // without holding it in memory.
  char chunk[65536];
  bool ok = true;
  size_t got;
  while (ok && (got = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, got, out) == got;
  ok = ok && !ferror(in);
  fclose(in);
  ok = (fclose(out) == 0) && ok;
  return ok ? 0 : -1;
}

char* tq_TimeFormat(int64_t duration, char* buffer) {
  const int s = static_cast<int>(duration / 10000000);
  // (s / 60) % 60 equals s / 60 - (s / 3600) * 60 for truncating division.
  snprintf(buffer, 16, "%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
  return buffer;
}

int tq_GetNowTimeStr(char* buffer) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return snprintf(buffer, 16, "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {

// Single precision, ties to even, as the engines' analysis sizes were made
// (halves away from zero where the settings say so).
long RoundFitted(float v) { return settings::kFitRoundsHalfAway ? std::lround(v) : std::lrint(v); }

// One side set to its limit, the other scaled by the same factor.
void ScaleToSide(int& width, int& height, int maxWidth, int maxHeight, bool toWidth) {
  if (toWidth) {
    const float scale = static_cast<float>(maxWidth) / static_cast<float>(width);
    height = std::max(1, static_cast<int>(RoundFitted(static_cast<float>(height) * scale)));
    width = maxWidth;
  } else {
    const float scale = static_cast<float>(maxHeight) / static_cast<float>(height);
    width = std::max(1, static_cast<int>(RoundFitted(static_cast<float>(width) * scale)));
    height = maxHeight;
  }
}

float Ratio(int a, int b) { return static_cast<float>(a) / static_cast<float>(b); }

void FitIntoBox(int& width, int& height, int maxWidth, int maxHeight) {
  ScaleToSide(width, height, maxWidth, maxHeight, Ratio(width, height) > Ratio(maxWidth, maxHeight));
}

bool MultiplyChecked(size_t a, size_t b, size_t* product) { return !__builtin_mul_overflow(a, b, product); }

}  // namespace

bool tq_NeedScale(int& width, int& height, int maxWidth, int maxHeight) {
  if (width <= maxWidth && height <= maxHeight) return false;
  FitIntoBox(width, height, maxWidth, maxHeight);
  return true;
}

bool tq_NeedScale2(int& width, int& height, int maxWidth, int maxHeight) {
  if (width <= maxWidth || height <= maxHeight) return false;
  ScaleToSide(width, height, maxWidth, maxHeight, Ratio(maxWidth, maxHeight) > Ratio(width, height));
  return true;
}

bool tq_NeedScaleFix(int& width, int& height, int maxWidth, int maxHeight) {
  if (width == maxWidth && height == maxHeight) return false;
  FitIntoBox(width, height, maxWidth, maxHeight);
  return true;
}

void* tq_GetMem(int32_t elementSize, const std::vector<int32_t>& dimensions) {
  // A size or dimension of 0 or less, and a product past size_t, would make
  // a block smaller than the pointers and rows written into it.
  if (dimensions.empty() || elementSize <= 0) return nullptr;
  const size_t n = dimensions.size();
  size_t elements = 1;
  for (int32_t d : dimensions) {
    if (d <= 0 || !MultiplyChecked(elements, static_cast<size_t>(d), &elements)) return nullptr;
  }
  size_t dataBytes = 0;
  if (!MultiplyChecked(elements, static_cast<size_t>(elementSize), &dataBytes)) return nullptr;
  // B = (d0 + 1) ... (d(n-2) + 1) bounds the table pointers from above, so
  // 16 * floor(B / 2) bytes hold them and keep the data 16-byte aligned.
  size_t bound = 1;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (!MultiplyChecked(bound, static_cast<size_t>(dimensions[k]) + 1, &bound)) return nullptr;
  }
  size_t header = 0;
  if (n > 1 && !MultiplyChecked(bound / 2, 16, &header)) return nullptr;
  size_t total = 0;
  if (__builtin_add_overflow(header, dataBytes, &total)) return nullptr;

  void* block = nullptr;
  if (posix_memalign(&block, 16, total) != 0) return nullptr;
  unsigned char* const data = static_cast<unsigned char*>(block) + header;
  void** level = static_cast<void**>(block);
  size_t count = 1;  // pointers in the current level
  for (size_t k = 0; k + 1 < n; ++k) {
    count *= static_cast<size_t>(dimensions[k]);
    const size_t step = static_cast<size_t>(dimensions[k + 1]);
    void** next = level + count;
    for (size_t t = 0; t < count; ++t) {
      if (k + 2 < n)
        level[t] = next + t * step;
      else
        level[t] = data + t * step * static_cast<size_t>(elementSize);
    }
    level = next;
  }
  return block;
}

void* AllocAlignedOrReport(size_t bytes, size_t alignment) {
  void* block = nullptr;
  const int rc = posix_memalign(&block, alignment, bytes > 16 ? bytes : 16);
  if (rc != 0) {
    printf("memory alloc fail: %d\n", rc);
    return nullptr;
  }
  return block;
}

void* tq_GetMem1D(int32_t elementSize, int32_t d0) { return tq_GetMem(elementSize, {d0}); }
void* tq_GetMem2D(int32_t elementSize, int32_t d0, int32_t d1) {
  return tq_GetMem(elementSize, {d0, d1});
}
void* tq_GetMem3D(int32_t elementSize, int32_t d0, int32_t d1, int32_t d2) {
  return tq_GetMem(elementSize, {d0, d1, d2});
}

void tq_FreeMem(void* block) { free(block); }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
