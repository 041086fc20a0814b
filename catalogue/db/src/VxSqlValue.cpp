/*
 * Converts text between wide strings and UTF-8 and builds the values bound to SQL parameters. Text
 * that cannot be converted does not stop the construction: it leaves the value marked kInvalid,
 * which whoever binds it has to look at.
 */
#include "VxSqlValue.h"

#include "DBTaskCore.h"
#include "PlatformString.h"

bool VxWideToUtf8(const wchar_t* text, size_t count, std::string& out) {
  out.clear();
  if (!text || count == 0) return true;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    // A code that is no Unicode scalar value, such as a lone surrogate, discards what was
    // converted so far, so out is whole or empty.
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

VxSqlValue::VxSqlValue(const wchar_t* text) : m_kind(text ? kText : kNull) {
  if (text && !VxWideToUtf8(text, std::char_traits<wchar_t>::length(text), m_strText))
    m_kind = kInvalid;
}

VxSqlValue VxSqlValue::Float(float v) { return VxSqlValue(CDBTaskCore::floatValue(v)); }

VxSqlValue VxSqlValue::Utf8(const std::string& bytes) {
  VxSqlValue value;
  value.m_kind = kText;
  value.m_strText = bytes;
  std::u32string check;
  if (!bytes.empty() && !vxsys::DecodeUtf8(bytes.data(), bytes.size(), check)) value.m_kind = kInvalid;
  return value;
}

VxSqlValue VxSqlValue::Blob(const void* data, int64_t size) {
  VxSqlValue value;
  // A null pointer gives SQL NULL, whatever the size.
  if (!data) return value;
  value.m_kind = size < 0 ? kInvalid : kBlob;
  // The pointer is kept, not the bytes, so the data must outlive the value.
  value.m_pBlob = data;
  value.m_nValue = size;
  return value;
}
