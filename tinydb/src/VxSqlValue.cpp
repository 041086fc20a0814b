/*
 * Turns wide text, UTF-8, floats and raw bytes into values that can be bound to SQL statements,
 * and reads numbers back out of wide text. Constructing a value reports no error: text that fails
 * conversion is marked kInvalid, and BindArgs later refuses it with E_INVALIDARG. Numbers pass
 * through std::to_chars and std::from_chars, so the process locale does not affect them.
 */
#include "tinydb/VxSqlValue.h"

#include <charconv>
#include <cwctype>
#include <system_error>

#include "platform/PlatformString.h"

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
  // A sign or a point without a digit is no number, while "5." and ".5" both pass.
  if (digits == 0) return std::string();
  if (real && i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
    // The exponent is scanned with its own index and kept only if it has a digit, so "12e+" still
    // reads as 12.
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

// No number and a number out of range for T both give 0: as int32_t, "2147483648" is 0, not a
// clamped maximum.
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

// One wchar_t is taken as one code point. A single bad one fails the whole text and leaves out
// empty, never half converted.
bool VxWideToUtf8(const wchar_t* text, size_t count, std::string& out) {
  out.clear();
  if (!text || count == 0) return true;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (!vxsys::IsScalarValue(c)) {
      out.clear();
      return false;
    }
    vxsys::AppendUtf8(c, out);
  }
  return true;
}

bool VxUtf8ToWide(const char* text, size_t bytes, std::wstring& out) {
  out.clear();
  if (!text || bytes == 0) return true;
  std::u32string wide;
  if (!vxsys::DecodeUtf8(text, bytes, wide)) return false;
  out.assign(wide.begin(), wide.end());
  return true;
}

VxSqlValue::VxSqlValue(const std::wstring& text) : m_kind(kText) {
  if (!VxWideToUtf8(text.data(), text.size(), m_strText)) m_kind = kInvalid;
}

// A null pointer becomes SQL NULL, but an empty string stays an empty text.
VxSqlValue::VxSqlValue(const wchar_t* text) : m_kind(text ? kText : kNull) {
  if (text && !VxWideToUtf8(text, std::char_traits<wchar_t>::length(text), m_strText))
    m_kind = kInvalid;
}

VxSqlValue VxSqlValue::Float(float v) { return VxSqlValue(VxFixedSixValue(static_cast<double>(v))); }

std::wstring VxFixedSixText(double value) {
  // Fixed notation with six decimals, the same whatever the process locale
  // says: a comma separator would turn a REAL into two values.
  char buffer[400];
  // The largest double has 309 integer digits; with sign, point and six decimals that is 317
  // characters, so the buffer cannot overflow.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string text(buffer, result.ptr);
  // Turns "2.500000" into "2.5" and "100.000000" into "100". Without a point, as for inf, nothing
  // is stripped.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return std::wstring(text.begin(), text.end());
}

// Rounds by way of the text: 0.1f widens to about 0.10000000149 and comes back as 0.1.
double VxFixedSixValue(double value) {
  const std::wstring wide = VxFixedSixText(value);
  const std::string text(wide.begin(), wide.end());
  double out = value;  // nan and inf read back as themselves
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

// Reading stops at the point, so "3.7" gives 3.
int32_t VxReadInt32(const std::wstring& text) { return ReadNumber<int32_t>(text, false); }

float VxReadFloat(const std::wstring& text) { return ReadNumber<float>(text, true); }

double VxReadDouble(const std::wstring& text) { return ReadNumber<double>(text, true); }

VxSqlValue VxSqlValue::Utf8(const std::string& bytes) {
  VxSqlValue value;
  value.m_kind = kText;
  value.m_strText = bytes;
  std::u32string check;
  if (!bytes.empty() && !vxsys::DecodeUtf8(bytes.data(), bytes.size(), check)) value.m_kind = kInvalid;
  return value;
}

// Only the pointer is stored, so the bytes must stay alive until the statement has run.
VxSqlValue VxSqlValue::Blob(const void* data, int64_t size) {
  VxSqlValue value;
  if (!data) return value;
  value.m_kind = size < 0 ? kInvalid : kBlob;
  value.m_pBlob = data;
  value.m_nValue = size;
  return value;
}
