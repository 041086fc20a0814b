/*
 * Converts text between wide UTF-32, UTF-8 and UTF-16LE, and adds small helpers for paths, numbers
 * and random identifiers. Conversions go through a vxsys::PlatformString: one helper builds it
 * from wide text, another copies its UTF-32 form back out. A null input or a failed conversion
 * ends as an empty string, zero, false or a null pointer, so callers cannot tell failure from
 * empty text. The functions keep no state between calls.
 */
#include "support/CocoaHelper.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <locale>
#include <random>
#include <sstream>

namespace {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide text is UTF-32 on this platform");

// Needs non-null, terminated text, because wcslen reads it; callers check for null first. The
// result can be null, so they test that too.
vxsys::PlatformStringRef FromWide(const wchar_t* text) {
  return vxsys::PlatformString::FromUtf32(reinterpret_cast<const char32_t*>(text), wcslen(text));
}

std::wstring ToWide(const vxsys::PlatformString& s) {
  const std::u32string& t = s.Utf32();
  return std::wstring(t.begin(), t.end());
}

// The last path component, trailing slashes aside; "/" stays "/".
std::wstring LastComponent(const std::wstring& path) {
  // For "/a/b//", end is 3 and slash is 2, so the result is "b".
  const size_t end = path.find_last_not_of(L'/');
  if (end == std::wstring::npos) return path.empty() ? std::wstring() : L"/";
  const size_t slash = path.rfind(L'/', end);
  const size_t begin = slash == std::wstring::npos ? 0 : slash + 1;
  return path.substr(begin, end + 1 - begin);
}

// Reading stops at the first character that cannot continue the number: as an int, "12 px" gives
// 12.
template <typename T>
T ReadNumber(const wchar_t* text) {
  T value = 0;
  std::wstringstream stream(std::ios::in | std::ios::out);
  // '.' decimals whatever global locale the host may install.
  stream.imbue(std::locale::classic());
  // Streaming a null pointer is undefined, so null text marks the stream failed instead; the read
  // is then skipped and value stays 0.
  if (text)
    stream << text;
  else
    stream.setstate(std::ios::failbit);
  // A failed read leaves 0 when nothing fitted and the type's limit when the
  // number was out of range.
  stream >> value;
  return value;
}

}  // namespace

NSStringRef convertWideCharStringToNSString(const wchar_t* wszText) {
  if (!wszText) return vxsys::PlatformString::Empty();
  return FromWide(wszText);
}

std::string convertWideCharStringToCppStdString(const wchar_t* wszText) {
  if (!wszText) return std::string();
  const auto s = FromWide(wszText);
  return s ? s->Utf8() : std::string();
}

std::wstring convertNSStringToCppStdWString(const NSStringRef& str) {
  return str ? ToWide(*str) : std::wstring();
}

// True for folders as well as files; stat follows symbolic links, so a dangling link counts as
// absent.
bool fileExistsAtPath(const wchar_t* wszPath) {
  if (!wszPath) return false;
  const std::string path = convertWideCharStringToCppStdString(wszPath);
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

namespace CocoaHelper {

std::wstring convertUCS2LEToUCS4LE(const wchar_t* pData, long nBytes) {
  if (!pData || nBytes < 0) return std::wstring();
  const auto s = vxsys::PlatformString::FromUtf16LE(pData, static_cast<size_t>(nBytes));
  return s ? ToWide(*s) : std::wstring();
}

std::string convertUCS4LEToUCS2LE(const wchar_t* pData, long nBytes) {
  // The length is in bytes and must cover whole 4-byte characters: 8 converts two, 6 gives an
  // empty string.
  if (!pData || nBytes < 0 || nBytes % 4 != 0) return std::string();
  const auto s = vxsys::PlatformString::FromUtf32(reinterpret_cast<const char32_t*>(pData),
                                                  static_cast<size_t>(nBytes) / 4);
  return s ? s->Utf16LE() : std::string();
}

// Only the last component is searched, so "/dir.d/file" has no extension, while "a.tar.gz" gives
// "gz" and ".rc" gives "rc".
std::wstring getFileExtensionWithoutDot(const wchar_t* wszPath) {
  if (!wszPath) return std::wstring();
  const std::wstring name = LastComponent(wszPath);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::wstring getFileNameWithoutExtension(const wchar_t* wszPath) {
  if (!wszPath) return std::wstring();
  const std::wstring name = LastComponent(wszPath);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring convertUtf8StringToCppStdWString(const char* szText) {
  if (!szText) return std::wstring();
  const auto s = vxsys::PlatformString::FromUtf8(szText, strlen(szText));
  return s ? ToWide(*s) : std::wstring();
}

std::wstring createGUID() {
  // A version 4 (random) UUID in its canonical upper-case form, from the
  // kernel's generator: identities must not repeat across processes.
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes or be interrupted, so the loop continues from got; on other
  // errors random_device fills just the remainder.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;
      for (; got < sizeof bytes; ++got) bytes[got] = static_cast<uint8_t>(device());
    }
  }
  // Fixes the version and variant bits, leaving the rest random: 0xAB becomes 0x4B here, and 0xFF
  // becomes 0xBF in byte 8.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

int _wtoi(const wchar_t* wszText) { return ReadNumber<int>(wszText); }

int64_t _wtoi64(const wchar_t* wszText) { return ReadNumber<int64_t>(wszText); }

float _wtof(const wchar_t* wszText) { return ReadNumber<float>(wszText); }

}  // namespace CocoaHelper

namespace MacUtil {

// The pointer stays null when there is no text or it does not convert. Otherwise it owns a
// terminated copy, which the destructor frees.
Utf8::Utf8(const wchar_t* wszText) : m_pszPath(nullptr) {
  if (!wszText) return;
  const auto s = FromWide(wszText);
  if (!s) return;
  const std::string bytes = s->Utf8();
  m_pszPath = new char[bytes.size() + 1];
  std::memcpy(m_pszPath, bytes.c_str(), bytes.size() + 1);
}

Utf8::~Utf8() { delete[] m_pszPath; }

}  // namespace MacUtil
