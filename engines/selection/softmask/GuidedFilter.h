// The guided filter on 8-bit single-channel images and its use on matting
// alpha: q = mean(a) * I + mean(b), a and b the least-squares fit of the
// input p against the guide I over each (2r + 1) square window clipped at
// the image's borders. Window sums come from integral images, so the cost
// does not depend on the radius.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "selection/base/SelectionSettings.h"

namespace VX_SELECTION_NS {

using engutil::QvImage;
using engutil::QvRect;

// Weights of the blue, green and red channel in the grey guide.
extern const float ipp_bgr_to_gray_coeff[3];

class GuidedFilter {
 public:
  virtual ~GuidedFilter() = default;

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nRadius = 0;
  float m_fEpsilon = 0.0f;
  bool m_bJointMode = false;  // false: the guide filters itself (p = I)

  // p, I and q are 8-bit single-channel images of m_nWidth x m_nHeight;
  // every pixel of q is written. A radius <= 0 or epsilon <= 0 copies p.
  // Working memory that cannot be had also leaves q a copy of p, and only
  // then is the answer false.
  bool Process(const QvImage* p, const QvImage* guide, QvImage* q) const;

  // The steps of Process. Integral arrays are (w + 1) x (h + 1) 32-bit
  // entries, row step w + 1, accumulated modulo 2^32; float arrays are w x h.
  // sums = integral of round-half-away(values * scale), saturated to 32 bits.
  void ComputeFloatingSumImage(const float* values, int32_t* sums, float scale) const;
  // Integrals of p and of the products I * p.
  void ComputeJointModeImages(const QvImage* p, const QvImage* guide, int32_t* sumP, int32_t* sumIP) const;
  // sumP and sumIP are read only in joint mode.
  void ComputeCoefficientImages(const int32_t* sumI, const int32_t* sumI2, const int32_t* sumP, const int32_t* sumIP,
                                float* a, float* b) const;
  // sumA and sumB: integrals of a * 1000 and b * 10.
  void ComputeFilterResult(const QvImage* guide, const int32_t* sumA, const int32_t* sumB, QvImage* q) const;
};

// Refines an alpha inside a rectangle with the grey of a colour image as
// guide, in tiles of at most 1500 x 1500 result pixels, each carrying a 2r
// margin so that the result does not depend on the tiling. Only pixels of
// the output inside rect and the alpha are written.
class MattingGuidedFilter {
 public:
  int32_t m_nRadius = 0;
  float m_fEpsilon = 0.0f;
  bool m_bExactGraySimulation = false;  // planar form: grey as the interleaved form

  // colour: 8-bit BGR or BGRA, at least the alpha's size; output: 8-bit
  // single-channel of the alpha's size. Other images write nothing. False
  // when a tile's working memory could not be had: its part of the output
  // is the alpha unfiltered.
  bool Process(const QvImage* alpha, const QvImage* colour, const QvRect& rect, QvImage* output) const;
  // The colour as red, green and blue planes sharing the first plane's
  // row stride.
  bool Process(const QvImage* alpha, const QvImage* plane1, const QvImage* plane2, const QvImage* plane3,
               const QvRect& rect, QvImage* output) const;

 private:
  template <class ToGrey>
  bool Run(const QvImage* alpha, int colourWidth, int colourHeight, const QvRect& rect, QvImage* output,
           ToGrey toGrey) const;
};

}  // namespace VX_SELECTION_NS
