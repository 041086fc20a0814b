// The summed amount of overlapping masks for the masked detail effects
// (clarity, sharpening): each mask weights its entry's amount (percent) by
// its sample, the shares add up per pixel, and the sum passes through the
// strength curve. The curve keeps -100 ... 100 as it is and steepens beyond,
// so that overlapping masks strengthen a positive amount up to 7 times and a
// negative one at most to 1.75 times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "retouch/effect/masks/MaskPixel.h"

// Integer form: the bands end on whole percents and the divisions truncate
// toward zero.
constexpr int MaskStrengthCurve(int s) {
  s = std::clamp(s, -300, 300);
  if (s <= -201) return (s + 200) / 4 - 150;
  if (s <= -101) return (s + 100) / 2 - 100;
  if (s <= 100) return s;
  if (s <= 200) return 2 * s - 100;
  return 4 * s - 500;
}

constexpr double MaskStrengthCurve(double s) {
  s = std::clamp(s, -300.0, 300.0);
  if (s < -200) return (s + 200) / 4 - 150;
  if (s < -100) return (s + 100) / 2 - 100;
  if (s <= 100) return s;
  if (s <= 200) return 2 * s - 100;
  return 4 * s - 500;
}

// The skip test of a list of amounts: no effect when one leaves
// -100 ... 100 (the whole list is skipped), or when all are 0.
template <class TEntry, class FAmount>
bool AmountsHaveNoEffect(const std::vector<TEntry>& settings, FAmount amount) {
  bool bAllZero = true;
  for (const TEntry& s : settings) {
    if (amount(s) < -100 || amount(s) > 100) return true;
    bAllZero = bAllZero && amount(s) == 0;
  }
  return bAllZero;
}

template <class TEntry, class FAmount>
std::vector<int> AmountsOf(const std::vector<TEntry>& settings, FAmount amount) {
  std::vector<int> amounts;
  amounts.reserve(settings.size());
  for (const TEntry& s : settings) amounts.push_back(amount(s));
  return amounts;
}

// The masks of one call, one per setting entry in order, with their amounts.
// A mask whose pixel format has no byte count, or whose full value is not
// positive, weights nothing. Products are formed in 64 bits so that deep
// masks cannot overflow them.
class MaskWeights {
 public:
  // E_POINTER for a null array or a null mask among the first
  // amounts.size(), E_INVALIDARG for no amounts.
  HRESULT Open(const tagBufferData* pMaskArray, std::vector<int> amounts);

  // The shares summed, each rounded half away from zero.
  int RoundedSum(int nRow, int nColumn) const {
    int64_t sum = 0;
    for (size_t k = 0; k < m_amounts.size(); ++k) {
      if (m_bytes[k] <= 0) continue;
      const int64_t f = m_pMaskArray[k].nChannelBoundary, g = m_amounts[k];
      const int64_t h = (f + 1) >> 1;
      sum += (g * MaskSampleAt(m_pMaskArray[k], m_bytes[k], nRow, nColumn) + (g >= 0 ? h : -h)) / f;
    }
    return static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  }

  // The shares summed without rounding.
  double Sum(int nRow, int nColumn) const {
    double sum = 0;
    for (size_t k = 0; k < m_amounts.size(); ++k) sum += Share(m_pMaskArray[k], m_bytes[k], m_amounts[k], nRow, nColumn);
    return sum;
  }

  // One mask's share without rounding: its sample times the amount over
  // its full value; nothing for a mask without a byte count or without a
  // positive full value (its share would divide by zero).
  static double Share(const tagBufferData& mask, int nBytes, int nAmount, int nRow, int nColumn) {
    if (nBytes <= 0 || mask.nChannelBoundary <= 0) return 0;
    const int64_t t = MaskSampleAt(mask, nBytes, nRow, nColumn);
    return static_cast<double>(t * nAmount) / static_cast<double>(mask.nChannelBoundary);
  }

 private:
  const tagBufferData* m_pMaskArray = nullptr;
  std::vector<int> m_amounts;
  std::vector<int> m_bytes;  // 0: weights nothing
};
