#include "imaging/common/RetouchDebug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/HostInfo.h"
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

// Clock value of the first line written: the time origin of every line.
uint64_t FirstLineTime() {
  static const uint64_t s_first = vxsys::AbsoluteTime();
  return s_first;
}

// The system log takes a line without its end; a message that brings its own
// "\n" keeps it, so such a line shows an empty line after it.
void WriteLine(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  vxsys::SystemLog(line);
}

// Assembles and writes one message line: stamped lines lead with the
// seconds since the first stamped line, the others are indented by level.
void WriteMessage(bool bStamped, int nLevel, const char* format, va_list args) {
  char text[kMessageBytes];
  text[0] = '\0';
  if (format) vsnprintf(text, sizeof text, format, args);

  std::string line;
  if (bStamped) {
    const uint64_t first = FirstLineTime();
    vxsys::Timebase timebase{1, 1};
    vxsys::GetTimebase(&timebase);
    const uint64_t now = vxsys::AbsoluteTime();
    const uint64_t elapsedNs = (now - first) * timebase.numer / (timebase.denom ? timebase.denom : 1);
    char stamp[48];
    snprintf(stamp, sizeof stamp, "%.6f ", static_cast<double>(elapsedNs) * 1e-9);
    line = stamp;
  }
  line += g_szTag;
  for (int i = 0; i < nLevel; ++i) line += "    ";
  line += text;
  line += '\n';
  WriteLine(std::move(line));
}

}  // namespace

void SetDebugMsgTag(const char* szTag) {
  snprintf(g_szTag, sizeof g_szTag, "%s", szTag ? szTag : "");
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
  line += "]\n";
  WriteLine(std::move(line));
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
