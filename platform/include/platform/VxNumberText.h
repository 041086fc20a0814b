// Numbers as text for files, records and keys: always '.' decimals and no
// grouping, whatever locale the process runs in (a desktop front end sets
// the user's, whose decimal point may be a comma), so that what one process
// writes every other reads back. printf's "%f" / "%g" and strtod follow the
// process locale; these do not.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace vxtext {

// "%.*f" of the "C" locale: `decimals` digits after the point.
inline std::string FixedText(double value, int decimals) {
  char buffer[400];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return done.ec == std::errc() ? std::string(buffer, done.ptr) : std::string();
}

// "%.*g" of the "C" locale: `digits` significant digits, the shorter of
// the fixed and the exponent forms, trailing zeros dropped.
inline std::string GeneralText(double value, int digits) {
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return done.ec == std::errc() ? std::string(buffer, done.ptr) : std::string();
}

namespace detail {

// Whether the decimal number in [begin, end) (digits, a point, an exponent;
// from_chars found it out of range) is beyond the largest double rather
// than below the smallest: the power of ten of its first non-zero digit,
// plus its exponent, is positive.
inline bool TooLarge(const char* begin, const char* end) {
  int64_t wholeDigits = 0, zerosAfterPoint = 0;
  bool point = false, seen = false;
  const char* p = begin;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
    } else if (*p != '0' || seen) {
      seen = true;
      if (point) break;  // past the first digit and the point: nothing more to count
      ++wholeDigits;
    } else if (point) {
      ++zerosAfterPoint;  // zeros between the point and the first digit
    }
  }
  if (!seen) return false;
  int64_t power = wholeDigits > 0 ? wholeDigits - 1 : -(zerosAfterPoint + 1);
  while (p < end && *p != 'e' && *p != 'E') ++p;
  if (p < end) {
    int64_t exponent = 0;
    const char* q = p + 1;
    const bool negative = q < end && *q == '-';
    if (q < end && (*q == '-' || *q == '+')) ++q;
    for (; q < end && exponent < (int64_t(1) << 40); ++q) exponent = exponent * 10 + (*q - '0');
    power += negative ? -exponent : exponent;
  }
  return power > 0;
}

}  // namespace detail

// strtod of the "C" locale over [begin, end): blanks (" \t\n\v\f\r"), an
// optional sign and a decimal number (with an exponent, "inf" or "nan").
// The end of the number read, with `value` set; `begin` and `value` 0 when
// none starts there. A number out of range reads as strtod gives it:
// +-HUGE_VAL, or 0 for one too small.
inline const char* ReadDouble(const char* begin, const char* end, double& value) {
  value = 0;
  const char* p = begin;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // A second sign is no number (from_chars alone would take "-" after "+").
  if (p == end || *p == '+' || *p == '-') return begin;
  double read = 0;
  const auto done = std::from_chars(p, end, read, std::chars_format::general);
  if (done.ptr == p) return begin;
  if (done.ec == std::errc::result_out_of_range) read = detail::TooLarge(p, done.ptr) ? HUGE_VAL : 0.0;
  value = negative ? -read : read;
  return done.ptr;
}

// ReadDouble of a whole zero-ended text (strtod(text, nullptr)); 0 for
// null or for text that starts with no number.
inline double TextDouble(const char* text) {
  double value = 0;
  if (!text) return 0;
  const char* end = text;
  while (*end) ++end;
  ReadDouble(text, end, value);
  return value;
}

}  // namespace vxtext
