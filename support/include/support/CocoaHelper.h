// Conversions between wide text (wchar_t, UTF-32), UTF-8, UTF-16LE and the
// platform string; path parts; GUIDs; numbers from wide text. None of them
// throws or reports an error: bad input gives an empty or zero result. Text
// is kept as given, with no Unicode normalisation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatformString.h"

// The platform string: null plays "nil".
typedef vxsys::PlatformStringRef NSStringRef;

// Empty string for null, nil when the text is not valid UTF-32.
NSStringRef convertWideCharStringToNSString(const wchar_t* wszText);
// UTF-8; empty for null or invalid text.
std::string convertWideCharStringToCppStdString(const wchar_t* wszText);
// Empty for nil.
std::wstring convertNSStringToCppStdWString(const NSStringRef& str);
// Whether something exists at the path (links followed); false for null.
bool fileExistsAtPath(const wchar_t* wszPath);

namespace CocoaHelper {

// `pData` holds UTF-16LE (typed as wide for the callers' sake); `nBytes` is
// its length in bytes. Empty for null, a negative length or undecodable data.
std::wstring convertUCS2LEToUCS4LE(const wchar_t* pData, long nBytes);
// UTF-32LE in, UTF-16LE bytes out (no byte-order mark, no terminator).
std::string convertUCS4LEToUCS2LE(const wchar_t* pData, long nBytes);

// The text after the last dot of the last path component; empty if none.
std::wstring getFileExtensionWithoutDot(const wchar_t* wszPath);
// The last path component without its extension.
std::wstring getFileNameWithoutExtension(const wchar_t* wszPath);

std::wstring convertUtf8StringToCppStdWString(const char* szText);

// A new random UUID: 36 characters, upper-case hex in 8-4-4-4-12 groups.
std::wstring createGUID();

// Leading white space skipped, the longest number read, the rest ignored;
// 0 when nothing could be read, the type's limit when out of range.
int _wtoi(const wchar_t* wszText);
int64_t _wtoi64(const wchar_t* wszText);
float _wtof(const wchar_t* wszText);

}  // namespace CocoaHelper

namespace MacUtil {

// A wide path in the form the file system takes: its UTF-8 bytes as given.
// `m_pszPath` is owned and null for a null or invalid text.
class Utf8 {
 public:
  explicit Utf8(const wchar_t* wszText);
  ~Utf8();
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;

  char* m_pszPath;
};

}  // namespace MacUtil
