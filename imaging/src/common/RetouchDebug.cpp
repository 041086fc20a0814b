#include "imaging/common/RetouchDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/LogLine.h"
#include "platform/SystemLog.h"

int64_t RetouchDebug::s_lDumpDebugMsg = 0;
int64_t RetouchDebug::s_lEnableDumpImage = 0;
int64_t RetouchDebug::s_lEnablePerf = 0;
char* RetouchDebug::s_szDebugImagePath = nullptr;
int64_t RetouchDebug::s_lEnableProPhotoRGB = 1;
int64_t RetouchDebug::s_lEnableCacheData = 2;
int64_t RetouchDebug::s_lEnableCacheImage = 2;
int64_t RetouchDebug::s_lEnableBlockProcessing = 2;
int64_t RetouchDebug::s_lEnableBlockMultiThread = 2;
int64_t RetouchDebug::s_bEnableSBMT = 2;
int64_t RetouchDebug::s_bEnableOCL = 2;
int64_t RetouchDebug::s_lEnableMultiThread = 2;
int64_t RetouchDebug::s_lEnableSIMD = 1;
int64_t RetouchDebug::s_lEnableAVX2 = 1;
int64_t RetouchDebug::s_lEnableFastMask = 2;
int64_t RetouchDebug::s_lEnableVideoMode = 2;
int64_t RetouchDebug::s_lEnableForceGenerateEffectData = 2;
int64_t RetouchDebug::s_lPerformanceMode = 2;
int64_t RetouchDebug::s_lEnable360Mode = 2;

namespace {

constexpr size_t kMessageBytes = 512;
constexpr size_t kTagBytes = 64;

// The line tag of this copy of the writer; set before the first line.
char g_szTag[kTagBytes] = "[RorAdudida] ";

// Its time origin: the first stamped line.
vxsys::LogClock g_clock;

// One message line: stamped lines lead with the seconds since the first
// stamped line, the others are indented by level. A message that brings its
// own "\n" keeps it, so such a line shows an empty line after it.
void WriteMessage(bool bStamped, int nLevel, const char* format, va_list args) {
  const std::string text = vxsys::FormatLogText(kMessageBytes, format, args);
  std::string line;
  if (bStamped) line = vxsys::SecondsStamp(g_clock.Seconds());
  line += g_szTag;
  for (int i = 0; i < nLevel; ++i) line += "    ";
  line += text;
  vxsys::SystemLog(line);
}

}  // namespace

void SetDebugMsgTag(const char* szTag) {
  // Every object of a library sets the same tag while others of its objects
  // write lines on their threads: only a change is written.
  char tag[kTagBytes];
  snprintf(tag, sizeof tag, "%s", szTag ? szTag : "");
  if (strcmp(tag, g_szTag) != 0) memcpy(g_szTag, tag, sizeof tag);
}

void DebugMsg(const char* format, ...) {
  if (!RetouchDebug::s_lDumpDebugMsg) return;
  va_list args;
  va_start(args, format);
  WriteMessage(true, 0, format, args);
  va_end(args);
}

void DebugDeepMsg(int nLevel, const char* format, ...) {
  if (!RetouchDebug::s_lDumpDebugMsg) return;
  va_list args;
  va_start(args, format);
  WriteMessage(false, nLevel, format, args);
  va_end(args);
}

namespace {

template <typename T>
void DumpRow(const T* values, int nCount, const char* between, const char* last) {
  std::string line = g_szTag;
  line += '[';
  char item[64];
  for (int i = 0; i < nCount; ++i) {
    snprintf(item, sizeof item, i + 1 < nCount ? between : last, values[i]);
    line += item;
  }
  line += ']';
  vxsys::SystemLog(line);
}

}  // namespace

void DebugDumpRow(const double* pdValues, int nCount) {
  if (!RetouchDebug::s_lDumpDebugMsg || !pdValues) return;
  DumpRow(pdValues, nCount, "%f, ", "%f");
}

void DebugDumpRow(const unsigned char* pbValues, int nCount) {
  if (!RetouchDebug::s_lDumpDebugMsg || !pbValues) return;
  DumpRow(pbValues, nCount, "%02x ", "%02x");
}

void DebugDumpMatrix(double* const* ppdRows, int nColumns, int nRows) {
  if (!RetouchDebug::s_lDumpDebugMsg || !ppdRows || nRows <= 0) return;
  for (int r = 0; r < nRows; ++r) DebugDumpRow(ppdRows[r], nColumns);
}

HRESULT SaveDebugPixelBuffer(const tagPixelBuffer& buffer, int nFormat, COLOR_SPACE eColorSpace,
                             const char* szName, const char* szName2) {
  return S_OK;
}
