// Blur strategies: effects that need a blurred copy of a plane hold one
// through this root and call its operations. Only the running-sum mean of
// 8-bit planes is carried so far; the luminance and colour operations come
// with the blur family.
#pragma once

#include "platform/VxResult.h"

class CBlurStrategy {
 public:
  virtual ~CBlurStrategy() = default;
  // One pass of the strategy's blur over an 8-bit plane; input and output
  // have the same size and stride (bytes) and must not overlap. The flag is
  // not read by the running-sum blur.
  virtual HRESULT BlurAlpha(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight,
                            int nStride, int nRadius, signed char bFlag) = 0;
};

// The mean over a (2r + 1)-square window clipped to the plane: near a border
// the window holds fewer pixels and the divisor shrinks with it. Stateless,
// so one object serves several threads at once.
class CFastBlurStrategy : public CBlurStrategy {
 public:
  HRESULT BlurAlpha(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight, int nStride,
                    int nRadius, signed char bFlag) override;
};
