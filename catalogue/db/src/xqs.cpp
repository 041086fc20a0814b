/*
 * Small helpers for wide strings: joining and splitting paths, removing and replacing text, and
 * converting from narrow text or to numbers. Each returns a new value and leaves its arguments as
 * they were.
 */
#include "catalogue/xqs.h"

#include <cwchar>
#include <cwctype>

#include "tinydb/VxSqlValue.h"

namespace xqs {


std::wstring appendSlash(const std::wstring& path) {
  // An empty path stays empty, so pathJoin without a folder gives the bare name and not a name
  // under the root.
  if (path.empty() || path.back() == L'/') return path;
  return path + L'/';
}

std::wstring filterString(const std::wstring& text, const std::wstring& set) {
  if (text.empty() || set.empty()) return text;
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (set.find(c) == std::wstring::npos) out += c;
  }
  return out;
}

std::wstring replaceString(const std::wstring& text, const std::wstring& find,
                           const std::wstring& replacement, const uint32_t& count) {
  if (text.empty() || find.empty()) return text;
  std::wstring out = text;
  // Zero counts as one. Replacing "." by "-" in "a.b.c" gives "a-b.c" for 0 or 1 and "a-b-c" for
  // 2.
  const uint32_t times = count ? count : 1;
  for (uint32_t n = 0; n < times; ++n) {
    const size_t pos = out.find(find);
    if (pos == std::wstring::npos) break;
    out.replace(pos, find.size(), replacement);
  }
  return out;
}

std::vector<std::wstring> split(const std::wstring& path) {
  std::vector<std::wstring> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find(L'/', begin);
    if (end == std::wstring::npos) end = path.size();
    // Empty parts are dropped: "/a//b/" gives "a" and "b".
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!parts.empty() && path.compare(0, 2, L"\\\\") == 0) parts[0].insert(0, L"\\\\");
  return parts;
}

std::wstring StrToWcs(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  std::mbstate_t state{};
  const char* p = text.c_str();
  size_t left = text.size();
  while (left > 0) {
    wchar_t c = 0;
    const size_t used = std::mbrtowc(&c, p, left, &state);
    // Reading stops at a NUL, at bytes invalid in the current C locale or at a character cut off
    // by the end; what came before is returned.
    if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) break;
    out += c;
    p += used;
    left -= used;
  }
  return out;
}

std::wstring pathJoin(const std::wstring& path, const std::wstring& name) { return appendSlash(path) + name; }

int32_t WStrToInt(const std::wstring& text) { return VxReadInt32(text); }

float WStrToFloat(const std::wstring& text) { return VxReadFloat(text); }

double WStrToDouble(const std::wstring& text) { return VxReadDouble(text); }

}  // namespace xqs
