// Bounded access to the setting records' fixed text fields, the camera
// correction table and the one record that owns what it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "definitions/CameraCorrectSettings.h"
#include "definitions/ToneCurveSettings.h"

// Stores text in a field of N bytes: text of exactly N characters fills the
// field without a terminating zero, the rest of a shorter field is zeroed, and
// longer text is refused (false) with the field unchanged.
template <std::size_t N>
bool SetFixedText(char (&field)[N], const char* text) {
  const std::size_t len = text ? std::strlen(text) : 0;
  if (len > N) return false;
  std::memset(field, 0, N);
  if (len) std::memcpy(field, text, len);
  return true;
}

// Stores text cut to N - 1 characters, always zero-terminated.
template <std::size_t N>
void SetTruncatedText(char (&field)[N], const char* text) {
  static_assert(N > 0, "a text field holds at least its terminating zero");
  std::memset(field, 0, N);
  if (!text) return;
  std::size_t len = 0;
  while (len < N - 1 && text[len]) ++len;
  std::memcpy(field, text, len);
}

// Characters of a field read as text: up to the first zero, at most N.
template <std::size_t N>
std::size_t FixedTextLength(const char (&field)[N]) {
  std::size_t len = 0;
  while (len < N && field[len]) ++len;
  return len;
}

// Entries pTable must hold: the product of the three divisions, worked out in
// 64 bits; 0 when a division is 0 or negative (no map, or an invalid one).
inline int64_t CameraCorrectEntryCount(const tagCameraCorrectTable& t) {
  if (t.nHueDivisions <= 0 || t.nSatDivisions <= 0 || t.nValDivisions <= 0) return 0;
  return int64_t(t.nHueDivisions) * t.nSatDivisions * t.nValDivisions;
}

// Position of the entry for hue cell h, saturation cell s and value cell v:
// value fastest, then saturation, then hue; -1 for a cell outside the table.
inline int64_t CameraCorrectEntryIndex(const tagCameraCorrectTable& t, int h, int s, int v) {
  if (CameraCorrectEntryCount(t) == 0 || h < 0 || s < 0 || v < 0 ||
      h >= t.nHueDivisions || s >= t.nSatDivisions || v >= t.nValDivisions)
    return -1;
  return (int64_t(h) * t.nSatDivisions + s) * t.nValDivisions + v;
}

// Frees the table a ToneMappingInfo owns (allocated with new int[]).
inline void ReleaseToneMappingInfo(tagToneMappingInfo& info) {
  delete[] info.MappingTable;
  info.MappingTable = nullptr;
}
