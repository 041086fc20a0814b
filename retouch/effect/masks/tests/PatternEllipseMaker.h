// An ellipse maker for render tests: each mask is a function of the image
// position (0 ... 4095), so a block's mask is the whole image's mask cut at
// the block.
#pragma once

#include <functional>
#include <utility>

#include "retouch/effect/masks/EllipseAdjustment.h"

class PatternEllipseMaker : public CEllipseAdjustment {
 public:
  using Pattern = std::function<int(int nMaskID, int x, int y)>;
  explicit PatternEllipseMaker(Pattern pattern, int nMaskCount = 2)
      : m_pattern(std::move(pattern)), m_nMaskCount(nMaskCount) {}
  HRESULT GetEllipseSetting(int nMaskID, tEllipseSetting& setting) override {
    if (nMaskID < 1 || nMaskID > m_nMaskCount) return E_INVALIDARG;
    setting.nMaskID = nMaskID;
    return S_OK;
  }
  HRESULT GetMask(tEllipseSetting& setting, int nMaxValue, int, int, int nLeft, int nTop,
                  tagBufferData& mask) override {
    for (int y = 0; y < mask.nHeight; ++y)
      for (int x = 0; x < mask.nWidth; ++x) {
        const int v = m_pattern(setting.nMaskID, nLeft + x, nTop + y) * nMaxValue / 4095;
        BYTE* p = static_cast<BYTE*>(mask.pBuffer) + static_cast<size_t>(y) * mask.nStride + 2 * x;
        p[0] = static_cast<BYTE>(v & 0xFF), p[1] = static_cast<BYTE>(v >> 8);
      }
    return S_OK;
  }

 private:
  Pattern m_pattern;
  int m_nMaskCount;
};
