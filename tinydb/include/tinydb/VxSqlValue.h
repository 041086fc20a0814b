// One value of a statement parameter. Every value that comes from a script,
// a file or a path reaches SQLite this way, never as text pasted into SQL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VxSqlValue {
 public:
  enum Kind { kNull, kInteger, kReal, kText, kBlob, kInvalid };

  VxSqlValue() : m_kind(kNull) {}
  VxSqlValue(int v) : m_kind(kInteger), m_nValue(v) {}
  VxSqlValue(long v) : m_kind(kInteger), m_nValue(v) {}
  VxSqlValue(long long v) : m_kind(kInteger), m_nValue(v) {}
  VxSqlValue(unsigned int v) : m_kind(kInteger), m_nValue(v) {}
  VxSqlValue(double v) : m_kind(kReal), m_dValue(v) {}
  // A float must say how it is stored: `Float`.
  VxSqlValue(float) = delete;
  // Stored as UTF-8, as given (no normalisation); NUL characters inside are
  // kept. Text that is not valid UTF-32 makes a value that binding refuses.
  VxSqlValue(const std::wstring& text);
  // A null pointer is SQL NULL.
  VxSqlValue(const wchar_t* text);
  // Narrow text must be spelled out: `Utf8`.
  VxSqlValue(const char*) = delete;

  // The double that the float's six-decimal text denotes (`VxFixedSixValue`),
  // which is what the catalogue has always stored for a float.
  static VxSqlValue Float(float v);
  // UTF-8 bytes as they are (checked when bound).
  static VxSqlValue Utf8(const std::string& bytes);
  // Bytes the caller keeps alive until the statement has run; not copied. A
  // null pointer is SQL NULL, a size of 0 with a pointer an empty blob.
  static VxSqlValue Blob(const void* data, int64_t size);

  Kind kind() const { return m_kind; }
  int64_t integer() const { return m_nValue; }
  double real() const { return m_dValue; }
  const std::string& text() const { return m_strText; }
  const void* blobData() const { return m_pBlob; }
  int64_t blobSize() const { return m_nValue; }

 private:
  Kind m_kind;
  int64_t m_nValue = 0;
  double m_dValue = 0;
  std::string m_strText;
  const void* m_pBlob = nullptr;
};

typedef std::vector<VxSqlValue> VxSqlArgs;

// UTF-32 wide text to UTF-8 and back, with an explicit length so that NUL
// characters survive. False (and an empty result) for text that is not valid.
bool VxWideToUtf8(const wchar_t* text, size_t count, std::string& out);
bool VxUtf8ToWide(const char* text, size_t bytes, std::wstring& out);

// A number in fixed notation with six decimals, trailing zeros and then a
// trailing "." dropped, whatever the locale: 50.0 gives "50", 2.8 "2.8",
// 0.0000001 "0". `VxFixedSixValue` is the double that text denotes.
std::wstring VxFixedSixText(double value);
double VxFixedSixValue(double value);

// The number at the start of the text after white space, as a wide stream
// would read it; 0 when there is none or it is out of the type's range.
int32_t VxReadInt32(const std::wstring& text);
float VxReadFloat(const std::wstring& text);
double VxReadDouble(const std::wstring& text);
