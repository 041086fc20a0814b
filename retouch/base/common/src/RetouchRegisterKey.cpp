#include "retouch/common/RetouchRegisterKey.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/PlatformString.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

const char kVariablePrefix[] = "VxImageRetouch_";
constexpr size_t kNameBytes = 511;     // longest variable name read
constexpr size_t kPathBytes = 1024;    // the image-dump folder buffer

// The variable name for a key, as UTF-8, cut to kNameBytes.
std::string VariableName(const wchar_t* wszKey) {
  std::string name = kVariablePrefix;
  std::string encoded;
  for (const wchar_t* p = wszKey; *p; ++p) {
    encoded.clear();
    vxsys::AppendUtf8(static_cast<char32_t>(*p), encoded);
    if (name.size() + encoded.size() > kNameBytes) break;
    name += encoded;
  }
  return name;
}

// Reads a key into a 64-bit switch: the preset's low byte is replaced, so a
// present variable gives 0 to 255. True when the variable was present.
bool ReadSwitch(const wchar_t* wszKey, int64_t& lValue, int64_t lPreset) {
  uint64_t value = static_cast<uint64_t>(lPreset);
  BYTE byte = 0;
  if (RegQueryValueExW(wszKey, &byte) != 0) return false;
  value = (value & ~uint64_t{0xFF}) | byte;
  lValue = static_cast<int64_t>(value);
  return true;
}

// Every object reads the keys when it is made, while the objects made
// before it run on other threads and read the switches: a switch is written
// only when its value changes, so a key read again writes nothing.
template <typename T>
void Store(T& field, T value) {
  if (field != value) field = value;
}

// A key stored straight into its RetouchDebug member.
struct PlainSwitch {
  const wchar_t* wszKey;
  int64_t* plMember;
  const char* szMember;
};

void ReadPlain(const PlainSwitch& entry) {
  int64_t value = 0;
  if (!ReadSwitch(entry.wszKey, value, 0)) return;
  Store(*entry.plMember, value);
  DebugMsg("[RegisterKey] %s (%d)", entry.szMember, static_cast<int>(value));
}

}  // namespace

int32_t RegQueryValueExW(const wchar_t* wszKey, BYTE* pValue) {
  constexpr int32_t kNotFound = 87;
  if (!wszKey || !pValue) return kNotFound;
  const char* text = std::getenv(VariableName(wszKey).c_str());
  if (!text) return kNotFound;
  *pValue = static_cast<BYTE>(std::atoi(text) & 0xFF);
  return 0;
}

int32_t ReadRetouchRegisterKeys(RetouchOCLSwitchHook pfnSetThreadOCL) {
  // Read first, so that it governs the lines of every key after it.
  ReadPlain({L"DumpDebugMsg", &RetouchDebug::s_lDumpDebugMsg, "s_lDumpDebugMsg"});
  ReadPlain({L"EnableProPhotoRGB", &RetouchDebug::s_lEnableProPhotoRGB, "s_lEnableProPhotoRGB"});
  ReadPlain({L"EnableCacheData", &RetouchDebug::s_lEnableCacheData, "s_lEnableCacheData"});
  ReadPlain({L"EnableCacheImage", &RetouchDebug::s_lEnableCacheImage, "s_lEnableCacheImage"});
  ReadPlain({L"EnableBlockProcessing", &RetouchDebug::s_lEnableBlockProcessing,
             "s_lEnableBlockProcessing"});

  int64_t value = 0;
  if (ReadSwitch(L"EnableSBMT", value, 1)) {
    Store(RetouchDebug::s_bEnableSBMT, value);
    Store(RetouchModuleInfo::s_bEnableSBMT, value != 0);
    DebugMsg("[RegisterKey] %s (%d)", "s_bEnableSBMT", static_cast<int>(value));
  }
  if (ReadSwitch(L"EnableOCL", value, 0)) {
    if (pfnSetThreadOCL) pfnSetThreadOCL(value != 0);
    Store(RetouchDebug::s_bEnableOCL, value);
    DebugMsg("[RegisterKey] %s (%d)", "s_bEnableOCL", static_cast<int>(value));
  }
  ReadPlain({L"EnableMultiThread", &RetouchDebug::s_lEnableMultiThread, "s_lEnableMultiThread"});
  if (ReadSwitch(L"EnableSIMD", value, 0)) {
    Store(RetouchDebug::s_lEnableSIMD, value);
    if (value == 0) Store(RetouchModuleInfo::s_nSSEVersion, 0);
    DebugMsg("[RegisterKey] %s (%d)", "s_lEnableSIMD", static_cast<int>(value));
  }
  if (ReadSwitch(L"EnableAVX2", value, 1)) {
    Store(RetouchDebug::s_lEnableAVX2, value);
    if (value == 0) Store(RetouchModuleInfo::s_bEnableAVX2, false);
    DebugMsg("[RegisterKey] %s (%d)", "s_bEnableAVX2", static_cast<int>(value));
  }
  ReadPlain({L"EnableFastMask", &RetouchDebug::s_lEnableFastMask, "s_lEnableFastMask"});
  ReadPlain({L"EnableVideoMode", &RetouchDebug::s_lEnableVideoMode, "s_lEnableVideoMode"});
  ReadPlain({L"EnableDumpImage", &RetouchDebug::s_lEnableDumpImage, "s_lEnableDumpImage"});
  ReadPlain({L"EnablePerf", &RetouchDebug::s_lEnablePerf, "s_lEnablePerf"});
  ReadPlain({L"PerformanceMode", &RetouchDebug::s_lPerformanceMode, "s_lPerformanceMode"});

  if (RetouchDebug::s_lEnableDumpImage) {
    const char* path = std::getenv((std::string(kVariablePrefix) + "DebugImagePath").c_str());
    if (path) {
      if (!RetouchDebug::s_szDebugImagePath)
        RetouchDebug::s_szDebugImagePath = new (std::nothrow) char[kPathBytes];
      if (RetouchDebug::s_szDebugImagePath) {
        std::strncpy(RetouchDebug::s_szDebugImagePath, path, kPathBytes - 1);
        RetouchDebug::s_szDebugImagePath[kPathBytes - 1] = '\0';
        DebugMsg("[RegisterKey] s_wszDebugImagePath (%s)", RetouchDebug::s_szDebugImagePath);
      }
    }
  }
  ReadPlain({L"Enable360Mode", &RetouchDebug::s_lEnable360Mode, "s_lEnable360Mode"});
  return 0;
}

void FreeRetouchDebugImagePath() {
  delete[] RetouchDebug::s_szDebugImagePath;
  RetouchDebug::s_szDebugImagePath = nullptr;
}
