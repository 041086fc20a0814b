// Immutable Unicode text in the role of the platform's string objects: a
// sequence of Unicode scalar values (no surrogate code points, none above
// U+10FFFF). Every conversion between UTF-8, UTF-16LE and UTF-32 goes through
// it; bytes that do not decode strictly give no string at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vxsys {

class PlatformString;
// Shared and immutable; a null reference plays the part of "nil".
using PlatformStringRef = std::shared_ptr<const PlatformString>;

class PlatformString {
 public:
  // Null when the input is not valid in its encoding. `count` is in code
  // units of the encoding (bytes for UTF-8 and UTF-16LE, values for UTF-32).
  static PlatformStringRef FromUtf32(const char32_t* text, size_t count);
  static PlatformStringRef FromUtf8(const char* text, size_t bytes);
  static PlatformStringRef FromUtf16LE(const void* data, size_t bytes);
  static PlatformStringRef Empty();

  const std::u32string& Utf32() const { return text_; }
  std::string Utf8() const;
  // UTF-16 little-endian bytes: no byte-order mark, no terminator.
  std::string Utf16LE() const;
  size_t Length() const { return text_.size(); }

  explicit PlatformString(std::u32string text) : text_(std::move(text)) {}

 private:
  std::u32string text_;
};

// Encoders and strict decoders shared by the conversions above. The decoders
// return false, leaving `out` unspecified, on any ill-formed sequence:
// overlong forms, encoded surrogates, values above U+10FFFF, truncation.
bool DecodeUtf8(const char* text, size_t bytes, std::u32string& out);
bool DecodeUtf16LE(const uint8_t* data, size_t bytes, std::u32string& out);
bool IsScalarValue(char32_t c);
void AppendUtf8(char32_t c, std::string& out);
void AppendUtf16LE(char32_t c, std::string& out);

}  // namespace vxsys
