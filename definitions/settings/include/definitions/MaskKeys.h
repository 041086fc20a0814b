// Mask keys and the bounds of the mask array records. Every array record has
// room for MAX_MASK_ARRAY_COUNT entries (the brush and gradient settings for
// MAX_MASK_COUNT) and says in nCount how many are used from the front; nCount
// is a plain field that scripts and producers can set to anything, so readers
// go through these helpers and never past the array.
#pragma once

#include <cstddef>

#include "definitions/SettingTypes.h"

// The kind a reader keys a mask by: the set-brush, set-gradient and
// selection-line identifiers name the same masks as the effect-information
// kinds 22, 38 and 54; every other kind is used as given.
constexpr int MapMaskType(int nMaskType) {
  return nMaskType == FUNCTION_SET_BRUSH            ? FUNCTION_EFFECTINFO_BMASK
         : nMaskType == FUNCTION_SET_GRADIENT       ? FUNCTION_EFFECTINFO_GMASK
         : nMaskType == FUNCTION_SET_SELECTION_LINE ? FUNCTION_EFFECTINFO_COMPMASK
                                                    : nMaskType;
}

constexpr bool SameMask(int typeA, int idA, int typeB, int idB) {
  return idA == idB && MapMaskType(typeA) == MapMaskType(typeB);
}

// Entries a reader may use: none for a count of 0 or less, at most capacity.
constexpr int MaskEntryCount(int nCount, int capacity = MAX_MASK_ARRAY_COUNT) {
  return nCount <= 0 ? 0 : (nCount < capacity ? nCount : capacity);
}

// The same, bounded by the element array the count belongs to.
template <class T, std::size_t N>
constexpr int UsedEntries(int nCount, const T (&)[N]) {
  return MaskEntryCount(nCount, static_cast<int>(N));
}

// Whether a producer's list of n entries fits the element array; a producer
// refuses a longer list rather than writing past it.
template <class T, std::size_t N>
constexpr bool FitsEntries(long long n, const T (&)[N]) {
  return n >= 0 && n <= static_cast<long long>(N);
}
