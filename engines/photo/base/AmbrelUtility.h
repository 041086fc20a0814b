// The engine's small process-wide helpers: debug messages, result-code
// names, time stamps, check sums, text and path helpers, temporary files,
// processor load and memory use, rectangles, size fitting and rounding.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <string>

#include "photo/include/AmbrelUnknown.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A time-stamped line written whatever the switches say: seconds since the
// first call, the engine's tag and the text (cut at 4096 bytes in all), to
// the system log and to standard output.
void DebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line prefixed with the calling thread's number ({01}, {02}, ... in order
// of first use), cut at 1024 bytes, to the system log. A thread's first line
// is preceded by the table of all numbered threads.
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "S_OK", "E_FAIL", ... for the system's codes, else "0x%08X" of the low 32
// bits. `code` is the sign-extended 32-bit result.
std::string GetHRESULTString(int64_t code);

// Local time as "YYYYMMDD_hhmmss"; `buffer` must hold 16 bytes.
void GetNowTimeString(char* buffer);

// Standard CRC-32 chained over `rows` rows of `rowBytes` bytes, `step` bytes
// apart; 0 for no rows.
uint32_t GetCheckSum(const uint8_t* data, int32_t rowBytes, int32_t rows, int32_t step);

// Each wide character cut to its low 8 bits.
std::string Xqs_WcsToStr(const wchar_t* text);

// Rounded to int32 in the current rounding mode (halves to even by default);
// out of range or not a number: INT32_MIN.
int32_t round_to_int(double value);
int32_t round_to_int(float value);
int32_t tq_Round(double value);
int32_t tq_Round(float value);
// 0 for 0, negative values and NaN; 65535 from 65535 up; else rounded.
uint16_t round_to_usint(float value);

// The absolute value of each of four lanes.
inline __m128 _mm_abs_ps(__m128 value) { return _mm_max_ps(value, _mm_sub_ps(_mm_setzero_ps(), value)); }

// Splits a path: drive (always empty here; 16 bytes), folder with its
// trailing "/" (256 bytes), name without extension (256 bytes) and extension
// from the last "." of the last component, dot included (16 bytes). Parts
// longer than their buffer are cut; null outputs are skipped.
void _splitpath(const char* path, char* drive, char* folder, char* name, char* extension);
std::string GetFilePath(const char* path);       // drive and folder
std::string GetFileExtension(const char* path);  // ".gz"
std::string GetFileName(const char* path);       // name without extension
std::string GetFileBaseName(const char* path);   // the same as GetFileName

// Creates a new, empty file under /tmp named from the first characters of
// `prefix` (padded to four) and `unique` ("/tmp/%4s%4d"), or a fresh name
// when `unique` is 0, and copies its name into `out` (1024 bytes) when `out`
// is not null. The file is made atomically and never replaces one that
// exists. `folder` is not used. Returns 1, or 0 when no file was made (`out`
// then holds "").
int32_t GetTempFileName(const char* folder, const char* prefix, uint32_t unique, char* out);

// Processor load in percent since the previous call (all of it before the
// first): total, system and user. Returns 1, or 0 with all three 0 when the
// processor times cannot be read. Safe to call from several threads.
int32_t GetCpuUsage(int32_t* pTotal, int32_t* pSystem, int32_t* pUser);

// The process's virtual size in MiB, -1 when it cannot be read; with
// `report` the virtual and resident sizes also go to the system log.
int32_t ReportVirtualSize(bool report);

// 1 and the overlap when it is not empty; else 0 and all of `*out` 0.
int32_t IntersectRect(RECT* out, const RECT* a, const RECT* b);
// The smallest rectangle holding both (empty ones included); 0 only when it
// has neither width nor height.
int32_t UnionRect(RECT* out, const RECT* a, const RECT* b);
// Stores `pointer` through `out`; E_POINTER when `out` is null.
HRESULT GetInterface(void* pointer, void** out);

// Shrinks width x height, keeping its shape, so that it covers the box
// maxWidth x maxHeight with one side equal to the box's (sides at least 1).
// Returns 0 and changes nothing when a side already fits. The utility
// library's rule in this engine's rounding (halves to even).
int32_t tq_NeedScale2(int32_t& width, int32_t& height, int32_t maxWidth, int32_t maxHeight);

}  // namespace VX_PHOTO_NS
}  // namespace photo
