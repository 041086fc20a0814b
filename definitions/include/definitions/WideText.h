// Bounded copies into the fixed wide-text fields of the shared records.
#pragma once

#include <algorithm>
#include <cstddef>

#include "definitions/VxBaseTypes.h"

// Stores at most N - 1 characters of text (length characters, or up to its
// first NUL when that comes sooner), ends them with a NUL and zeroes the rest
// of the field. Never reads text beyond length characters.
template <std::size_t N>
void SetWideText(WCHAR (&field)[N], const WCHAR* text, std::size_t length) {
  static_assert(N > 0, "a text field holds at least its NUL");
  std::size_t n = 0;
  if (text) {
    while (n < length && n < N - 1 && text[n]) ++n;
    std::copy_n(text, n, field);
  }
  std::fill(field + n, field + N, L'\0');
}

// From another fixed field, which is read no further than its own length.
template <std::size_t N, std::size_t M>
void SetWideText(WCHAR (&field)[N], const WCHAR (&source)[M]) {
  SetWideText(field, source, M);
}

// Characters of a field's text: up to its first NUL, at most N.
template <std::size_t N>
std::size_t WideTextLength(const WCHAR (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n]) ++n;
  return n;
}
