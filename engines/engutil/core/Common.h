// Helpers every engine carries: the debug log line writer and debug level,
// the processor count, file and time helpers, the fit-into-a-box size rule
// and one-block multi-dimensional arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The debug level: the environment variable DumpInfo as a decimal integer,
// read when constructed (0 when unset or not starting with a number). The
// library only keeps it; callers decide what to write.
class CMyConfig {
 public:
  CMyConfig();
  int64_t m_nDumpInfo;
};

// Constructed when the library is loaded.
extern CMyConfig g_my_config;
// The count SetLogicalCPUCount stored; 0 until then. The pools do not read it.
extern int32_t g_assign_cpu_count;

// Formats one line (cut at 4096 bytes) and sends it, after the engine's tag
// and a blank, to the system log, and in engines that say so to standard
// output. Writes whatever the debug level; returns the length of the text
// written, or a negative value when the format fails (nothing is written).
int tq_dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void SetLogicalCPUCount(int32_t count);
// Reads the process's memory figures and reports nothing.
void ShowMemoryUsage(const char* label);

// The hardware thread count ("machdep.cpu.thread_count"); 1 when it cannot
// be read.
int GetHardwareThreadCount();

struct TqPoint {
  int32_t x;
  int32_t y;
};
TqPoint operator+(const TqPoint& a, const TqPoint& b);
TqPoint operator-(const TqPoint& a, const TqPoint& b);

// False for a null or empty path, without touching the file system.
bool tq_FileExist(const char* path);
// Bytes; -1 when the file cannot be opened or its size does not fit 32 bits.
int32_t tq_GetFileSize(const char* path);
// 0 when every byte reached the target; -1 when the source cannot be read or
// the target cannot be created or written.
int32_t tq_CopyFile(const char* source, const char* target);

// `duration` counts 100-nanosecond units; writes "hh:mm:ss" (hours not
// limited to 24) and returns `buffer`, which must hold 16 bytes.
char* tq_TimeFormat(int64_t duration, char* buffer);
// Local time as "YYYYMMDD_hhmmss"; `buffer` must hold 16 bytes.
int tq_GetNowTimeStr(char* buffer);

// Fit the size into a box keeping its aspect ratio (sides at least 1).
// tq_NeedScale changes nothing and returns false when the size already fits;
// tq_NeedScaleFix only when it equals the box, and otherwise also enlarges.
bool tq_NeedScale(int& width, int& height, int maxWidth, int maxHeight);
bool tq_NeedScaleFix(int& width, int& height, int maxWidth, int maxHeight);
// Shrink the size, keeping its aspect ratio, so that it covers the box: one
// side equals its limit, the other is at least its limit (sides at least 1).
// Changes nothing and returns false unless both sides exceed the box. Rounds
// as tq_NeedScale does.
bool tq_NeedScale2(int& width, int& height, int maxWidth, int maxHeight);

// One 16-byte aligned block holding the pointer tables of an n-dimensional
// array (d0 outermost) and then its uncleared elements, so that the result
// indexes as a[i][j]...; the data starts at byte 16 * floor(B / 2),
// B = (d0 + 1) * ... * (d(n-2) + 1). Null for no dimensions, a non-positive
// element size or dimension, a size that overflows, or a failed allocation.
// Freed with tq_FreeMem.
void* tq_GetMem(int32_t elementSize, const std::vector<int32_t>& dimensions);
void* tq_GetMem1D(int32_t elementSize, int32_t d0);
void* tq_GetMem2D(int32_t elementSize, int32_t d0, int32_t d1);
void* tq_GetMem3D(int32_t elementSize, int32_t d0, int32_t d1, int32_t d2);
void tq_FreeMem(void* block);

// `bytes` (16 at least) aligned to `alignment` (16, or a larger power of
// two); null after printing "memory alloc fail: <error>" when the block
// cannot be had. Freed with free().
void* AllocAlignedOrReport(size_t bytes, size_t alignment = 16);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
