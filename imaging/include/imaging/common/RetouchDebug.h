// The retouch core's diagnostics and its process-wide switches.
//
// Every line goes to the system log and is written only while
// RetouchDebug::s_lDumpDebugMsg is non-zero; with the switch off a call costs
// one test, so callers log freely inside per-tile and per-row code.
#pragma once

#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

// Switches shared by the whole process. 0 is off, 1 on; 2 means "not forced":
// a per-feature configuration call changes its feature only while the switch
// still holds 2. The configuration (ReadRetouchRegisterKeys) sets them.
class RetouchDebug {
 public:
  RetouchDebug() = delete;

  static int64_t s_lDumpDebugMsg;
  static int64_t s_lEnableDumpImage;
  static int64_t s_lEnablePerf;
  // Folder for image dumps: a 1024-byte buffer made when first set, or null.
  static char* s_szDebugImagePath;
  static int64_t s_lEnableProPhotoRGB;
  static int64_t s_lEnableCacheData;
  static int64_t s_lEnableCacheImage;
  static int64_t s_lEnableBlockProcessing;
  static int64_t s_lEnableBlockMultiThread;
  static int64_t s_bEnableSBMT;
  static int64_t s_bEnableOCL;
  static int64_t s_lEnableMultiThread;
  static int64_t s_lEnableSIMD;
  static int64_t s_lEnableAVX2;
  static int64_t s_lEnableFastMask;
  static int64_t s_lEnableVideoMode;
  static int64_t s_lEnableForceGenerateEffectData;
  static int64_t s_lPerformanceMode;
  static int64_t s_lEnable360Mode;
};

// "<seconds since the first line> <tag><message>"; messages are cut after
// 511 characters. The tag is "[RorAdudida] " unless the library that carries
// this writer names its own with SetDebugMsgTag.
void SetDebugMsgTag(const char* szTag);
void DebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The tag and four blanks per level before the message; no time.
void DebugDeepMsg(int nLevel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One bracketed row: "%f, " between numbers, "%02x " between bytes.
void DebugDumpRow(const double* pdValues, int nCount);
void DebugDumpRow(const unsigned char* pbValues, int nCount);
// One row line per matrix row.
void DebugDumpMatrix(double* const* ppdRows, int nColumns, int nRows);

// Hook for saving a working buffer as an image file; this platform saves
// nothing.
HRESULT SaveDebugPixelBuffer(const tagPixelBuffer& buffer, int nFormat, COLOR_SPACE eColorSpace,
                             const char* szName, const char* szName2 = nullptr);
