// Small helpers for wide paths and texts shared by the catalogue operations.
// No state; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xqs {

// The path ending in "/"; an empty path stays empty.
std::wstring appendSlash(const std::wstring& path);
// The text without any character of `set`.
std::wstring filterString(const std::wstring& text, const std::wstring& set);
// Up to `count` replacements (0 acts as 1), each search from the start.
std::wstring replaceString(const std::wstring& text, const std::wstring& find,
                           const std::wstring& replacement, const uint32_t& count);
// The non-empty components between "/"; a leading "\\\\" is kept doubled on
// the first component.
std::vector<std::wstring> split(const std::wstring& path);
// Narrow text by the C library's multibyte conversion of the current locale,
// up to its end or the first sequence that does not convert.
std::wstring StrToWcs(const std::string& text);
// `appendSlash(path)` followed by `name`.
std::wstring pathJoin(const std::wstring& path, const std::wstring& name);
// The number at the start of the text after white space; 0 when there is
// none or it is out of the type's range.
int32_t WStrToInt(const std::wstring& text);
float WStrToFloat(const std::wstring& text);
double WStrToDouble(const std::wstring& text);

}  // namespace xqs
