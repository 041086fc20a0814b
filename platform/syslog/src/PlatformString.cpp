/*
 * Converts text between UTF-8, UTF-16LE and a vector of scalar values that serves as the common
 * form. The factories check or decode their whole input before building a shared object, so one
 * bad unit yields null and no partial text. The encoders go the other way, appending one scalar at
 * a time, and do not check it themselves.
 */
#include "platform/PlatformString.h"

namespace vxsys {

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Expects a scalar value; a surrogate would be encoded as three bytes that DecodeUtf8 refuses.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16LE(char32_t c, std::string& out) {
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // Removing 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, so the
    // units are D83D and DE00.
    c -= 0x10000;
    unit(0xD800 | (c >> 10));
    unit(0xDC00 | (c & 0x3FF));
  }
}

bool DecodeUtf8(const char* text, size_t bytes, std::u32string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < bytes) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    size_t extra;
    char32_t c;
    char32_t least;  // smallest value of this length: anything below is overlong
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The lead byte counts in bytes - i, so a sequence needs extra + 1 bytes left; without this
    // test the loop below would read past the input.
    if (bytes - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char b = p[i + k];
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below 0x80, and is refused as overlong; ED A0 80 passes that test but
    // gives the surrogate D800. Leads F5 to F7 also get this far and fail on the upper bound.
    if (c < least || !IsScalarValue(c)) return false;
    out += c;
    i += extra + 1;
  }
  return true;
}

bool DecodeUtf16LE(const uint8_t* data, size_t bytes, std::u32string& out) {
  out.clear();
  if (bytes % 2 != 0) return false;
  const size_t units = bytes / 2;
  // Built byte by byte, so the data needs no alignment and the host's byte order does not matter.
  auto unit = [data](size_t k) -> char32_t { return data[2 * k] | (data[2 * k + 1] << 8); };
  for (size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    if (u < 0xD800 || u > 0xDFFF) {
      out += u;
      continue;
    }
    if (u > 0xDBFF || k + 1 == units) return false;  // lone low or unfinished high
    const char32_t low = unit(k + 1);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    // Steps over the low surrogate just consumed; the loop's own increment passes the high one.
    ++k;
  }
  return true;
}

PlatformStringRef PlatformString::Empty() { return std::make_shared<PlatformString>(std::u32string()); }

PlatformStringRef PlatformString::FromUtf32(const char32_t* text, size_t count) {
  if (!text && count) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (!IsScalarValue(text[i])) return nullptr;
  }
  return std::make_shared<PlatformString>(std::u32string(text, count));
}

PlatformStringRef PlatformString::FromUtf8(const char* text, size_t bytes) {
  if (!text && bytes) return nullptr;
  std::u32string decoded;
  if (!DecodeUtf8(text, bytes, decoded)) return nullptr;
  return std::make_shared<PlatformString>(std::move(decoded));
}

PlatformStringRef PlatformString::FromUtf16LE(const void* data, size_t bytes) {
  if (!data && bytes) return nullptr;
  std::u32string decoded;
  if (!DecodeUtf16LE(static_cast<const uint8_t*>(data), bytes, decoded)) return nullptr;
  return std::make_shared<PlatformString>(std::move(decoded));
}

std::string PlatformString::Utf8() const {
  std::string out;
  out.reserve(text_.size());
  for (char32_t c : text_) AppendUtf8(c, out);
  return out;
}

std::string PlatformString::Utf16LE() const {
  std::string out;
  // Exact when no character needs a surrogate pair; otherwise the string grows.
  out.reserve(text_.size() * 2);
  for (char32_t c : text_) AppendUtf16LE(c, out);
  return out;
}

}  // namespace vxsys
