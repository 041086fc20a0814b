// The dehaze effect's building blocks: the in-place box blur of masks and
// images, the separable minimum filter of the dark channel, and the debug
// dumps of intermediate images.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

// Separable moving average over a (2r - 1) x (2r - 1) window cut at the
// borders, in place, with single-precision running sums. One-channel
// buffers are masks with packed rows; other buffers are images whose
// channels 0-2 are filtered and whose later channels are left alone. The
// element type T (int or unsigned short) is how pBuffer is read.
class BoxBlur {
 public:
  template <class T>
  int Run(tagPixelBuffer& data_buf, int nRadius);

  template <class T>
  int BlurMaskH(tagPixelBuffer& data_buf, int nRadius);
  template <class T>
  int BlurMaskV(tagPixelBuffer& data_buf, int nRadius);
  template <class T>
  int BlurImageH(tagPixelBuffer& data_buf, int nRadius);
  template <class T>
  int BlurImageV(tagPixelBuffer& data_buf, int nRadius);
  // Four lines per vector; the same buffers as the plain passes.
  template <class T>
  int BlurMaskH_SSE41(tagPixelBuffer& data_buf, int nRadius);
  template <class T>
  int BlurMaskV_SSE41(tagPixelBuffer& data_buf, int nRadius);
  template <class T>
  int BlurImageH_SSE41(tagPixelBuffer& data_buf, int nRadius);
  template <class T>
  int BlurImageV_SSE41(tagPixelBuffer& data_buf, int nRadius);
};

// Grey-scale erosion of a one-channel 16-bit mask (packed rows) by a window
// of 2n - 1 samples per axis, cut at the borders.
class MinimumFilter {
 public:
  static HRESULT Run(tagPixelBuffer& data_buf, int n);
  static HRESULT FindMinimumH(tagPixelBuffer& data_buf, int n);
  static HRESULT FindMinimumV(tagPixelBuffer& data_buf, int n);
};

// The fast guided filter: linear coefficients on a subsampled grid, box
// means from BoxBlur, up-sampled linearly. Smooth is self-guided (each
// channel of a mask or 4-channel image guides itself, grid of half size);
// Feather filters a mask guided by channels 0-2 of a 4-channel image (grid
// of quarter size). Both filter in place and write only in their last step.
class GuidedImageFilter {
 public:
  static HRESULT Smooth(tagPixelBuffer& data_buf, int nRadius, float fEps);
  static HRESULT SmoothImage(tagPixelBuffer& data_buf, int nRadius, float fEps);
  static HRESULT SmoothMask(tagPixelBuffer& data_buf, int nRadius, float fEps);
  static HRESULT Feather(tagPixelBuffer& filteringBuffer, const tagPixelBuffer& guidanceBuffer, int nRadius,
                         float fEps);
  static HRESULT FeatherImage(tagPixelBuffer& filteringBuffer, const tagPixelBuffer& guidanceBuffer,
                              int nRadius, float fEps);
};

// Intermediate images for the debug image saver, as 16-bit BGRA copies; they
// return at once while image dumping is off. A channel above 3 keeps the
// colours, channels 0-3 give a grey view of that channel.
HRESULT Dump(const tagPixelBuffer& src, const char* szName, COLOR_SPACE eColorSpace, int nChannel,
             const char* szFolder);
// The same with the argument order of the defringe effect.
HRESULT Dump(const tagPixelBuffer& src, const char* szName, int nChannel, COLOR_SPACE eColorSpace,
             const char* szFolder);
// A 100 x 100 swatch: the first colour above the second (each B, G, R).
HRESULT DumpAtmLight(const unsigned short* pFirst, const unsigned short* pSecond, const char* szName,
                     const char* szFolder);
