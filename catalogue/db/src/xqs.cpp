#include "xqs.h"

#include <charconv>
#include <cwchar>
#include <cwctype>
#include <system_error>

namespace xqs {

namespace {

// The longest decimal number at the start of the text after white space, in
// ASCII without a leading "+": what a wide stream would read. Empty when the
// text does not start with one.
std::string LeadingNumber(const std::wstring& text, bool real) {
  size_t i = 0;
  while (i < text.size() && iswspace(text[i])) ++i;
  std::string number;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    if (text[i] == L'-') number += '-';
    ++i;
  }
  size_t digits = 0;
  auto takeDigits = [&] {
    size_t n = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
      number += static_cast<char>(text[i++]);
      ++n;
    }
    return n;
  };
  digits += takeDigits();
  if (real && i < text.size() && text[i] == L'.') {
    number += '.';
    ++i;
    digits += takeDigits();
  }
  if (digits == 0) return std::string();
  if (real && i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) {
      if (text[j] == L'-') exponent += '-';
      ++j;
    }
    size_t expDigits = 0;
    while (j < text.size() && text[j] >= L'0' && text[j] <= L'9') {
      exponent += static_cast<char>(text[j++]);
      ++expDigits;
    }
    if (expDigits) number += exponent;
  }
  return number;
}

template <typename T>
T ReadNumber(const std::wstring& text, bool real) {
  const std::string number = LeadingNumber(text, real);
  if (number.empty()) return 0;
  T value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec != std::errc()) return 0;
  return value;
}

}  // namespace

std::wstring appendSlash(const std::wstring& path) {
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
    if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) break;
    out += c;
    p += used;
    left -= used;
  }
  return out;
}

std::wstring pathJoin(const std::wstring& path, const std::wstring& name) { return appendSlash(path) + name; }

int32_t WStrToInt(const std::wstring& text) { return ReadNumber<int32_t>(text, false); }

float WStrToFloat(const std::wstring& text) { return ReadNumber<float>(text, true); }

double WStrToDouble(const std::wstring& text) { return ReadNumber<double>(text, true); }

}  // namespace xqs
