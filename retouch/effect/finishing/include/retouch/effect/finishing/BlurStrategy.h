// Blur strategies: effects that need a blurred copy of a luminance plane, a
// colour buffer or an 8-bit mask hold one of these through CBlurStrategy
// and call its operations. The running-sum mean (CFastBlurStrategy), the
// integer Gaussian (CGaussianBlurStrategy), the float Gaussian of the image
// library (CGaussianBlurIppStrategy) and the bilateral grid
// (CBilateralBlurStrategy) share that root; the device blur of luminance
// planes (CBlurStrategyOCL) stands apart with the same role.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

// The one record SetParameter takes; its first word says which of the two
// readings of the other three holds.
struct tBlurParam {
  uint32_t nType;  // 1: Gaussian, 2: bilateral
  union {
    float fRadius;           // Gaussian: radius in pixels
    int32_t nSpatialSample;  // bilateral: pixels per grid cell
  };
  union {
    float fSigma;          // Gaussian: deviation; -1.0 derives it from the radius
    int32_t nRangeSample;  // bilateral: values per grid cell
  };
  int32_t nRange;  // bilateral: largest input value
};
static_assert(sizeof(tBlurParam) == 16, "tBlurParam is four 32-bit words");

constexpr uint32_t kBlurParamGaussian = 1;
constexpr uint32_t kBlurParamBilateral = 2;

// Where one call of the cached colour blur stands in an image blurred in
// horizontal bands.
enum BLUR_PROC_STATE : int32_t {
  BLUR_PROC_WHOLE = 0,   // the whole image; no cache
  BLUR_PROC_FIRST = 1,   // first band: the cached sums are rebuilt
  BLUR_PROC_MIDDLE = 2,  // continues from the cached sums
  BLUR_PROC_LAST = 3,    // continues, and finishes the bottom border
};

// Column sums of channels 0 to 3.
struct SubSumRGBA {
  int32_t nSum[4];
};
static_assert(sizeof(SubSumRGBA) == 16, "SubSumRGBA is four 32-bit sums");

// The caller's band cache: the column sums of each column stripe, keyed by
// the stripe's left column, carried from one band to the next.
using BlurBandCache = std::map<int32_t, std::vector<SubSumRGBA>>;

// The record every stripe of a running-sum blur reads.
struct tFastBlurProcParam {
  int32_t nRadius;  // after clamping to the plane
  int32_t nWidth;
  int32_t nHeight;
  void* pCache;  // BlurBandCache of the cached colour blur, else null
  BLUR_PROC_STATE eState;
};

class CBlurStrategy {
 public:
  virtual ~CBlurStrategy() = default;
  // Colour blur of a 16-bit BGRA buffer (strides in elements).
  virtual HRESULT BlurARGB(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight,
                           int nInStride, int nOutStride, int nRadius, signed char bFlag) = 0;
  // 16-bit luminance plane in and out, one stride (elements) for both.
  virtual HRESULT BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight,
                                int nStride, int nRadius, signed char bFlag) = 0;
  virtual HRESULT BlurLuminance_SSE4(const unsigned short* pInput, unsigned short* pOutput, int nWidth,
                                     int nHeight, int nStride, int nRadius, signed char bFlag) = 0;
  // 8-bit plane in and out, stride in bytes.
  virtual HRESULT BlurAlpha(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight,
                            int nStride, int nRadius, signed char bFlag) = 0;
  virtual HRESULT SetParameter(tBlurParam* pParam) = 0;
};

// The mean over a (2r + 1)-square window clipped to the plane: near a border
// the window holds fewer pixels and the divisor shrinks with it; quotients
// truncate. One call is one pass. Stateless, so one object serves several
// threads at once. Input and output must not overlap.
class CFastBlurStrategy : public CBlurStrategy {
 public:
  // Alpha-aware: colour is the mean over the window's pixels whose alpha is
  // not zero (left as the target held it where there is none), alpha the
  // mean over the whole window.
  HRESULT BlurARGB(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight, int nInStride,
                   int nOutStride, int nRadius, signed char bFlag) override;
  // Channels 0 to 2 over the whole window, channel 3 of the output left as
  // it was. With a cache and a band state, a tall image can be blurred in
  // bands with the result of one call (while the stripe switch is on).
  virtual HRESULT BlurARGB(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight,
                           int nInStride, int nOutStride, int nRadius, signed char bFlag, void* pCache,
                           BLUR_PROC_STATE eState);
  HRESULT BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight, int nStride,
                        int nRadius, signed char bFlag) override;
  // The same mean with single-precision quotients in its vector runs: an
  // output there can differ by one level from BlurLuminance. Needs SSE4.1.
  HRESULT BlurLuminance_SSE4(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight,
                             int nStride, int nRadius, signed char bFlag) override;
  HRESULT BlurAlpha(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight, int nStride,
                    int nRadius, signed char bFlag) override;
  // The radius comes with each call: E_NOTIMPL.
  HRESULT SetParameter(tBlurParam* pParam) override;

  // Stripe bodies: columns [left, right) of the region over its full height.
  HRESULT BlurLuminance_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst, int nRadius,
                                            int nWidth, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                            int nSrcStride, int nDstStride, int nSrcChannel,
                                            int nDstChannel) const;
  HRESULT BlurLuminance_SSE4_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst, int nRadius,
                                                 int nWidth, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                 int nSrcStride, int nDstStride, int nSrcChannel,
                                                 int nDstChannel) const;
  HRESULT BlurAlpha_Accelerator_ROIProc(const unsigned char* pSrc, unsigned char* pDst, int nRadius, int nWidth,
                                        const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                        int nDstStride, int nSrcChannel, int nDstChannel) const;
  HRESULT BlurARGB_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst, int nRadius, int nWidth,
                                       const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                       int nDstStride, int nSrcChannel, int nDstChannel, void* pCache,
                                       BLUR_PROC_STATE eState) const;
  // The alpha-aware blur of output rows [nFirstRow, nEndRow), all columns.
  HRESULT BlurARGB_Horizontal(int nFirstRow, int nEndRow, const unsigned short* pInput, unsigned short* pOutput,
                              int nWidth, int nHeight, int nInStride, int nOutStride, int nRadius) const;
  // The rounded middle run of the cached colour blur: from the entering
  // column *pnAdd (and leaving *pnSub) until the entering column reaches
  // nEnd, writing channels 0 to 2 of each pixel at *ppDest; the indices, the
  // cursor and the three window sums come back advanced.
  HRESULT BlurARGB_Accelerator_ROIProc_SSE2(int nEnd, int* pnAdd, int* pnSub, unsigned short** ppDest,
                                            const SubSumRGBA* pSubSumRGBA, uint64_t nCount, uint64_t* pSum2,
                                            uint64_t* pSum1, uint64_t* pSum0) const;
};

// The root of the strategies that blur luminance planes only: the colour,
// vector and 8-bit forms answer E_NOTIMPL. The vector form too: it writes
// nothing, and S_OK would let a caller use an output never filled.
class CLuminanceBlurStrategy : public CBlurStrategy {
 public:
  HRESULT BlurARGB(const unsigned short*, unsigned short*, int, int, int, int, int, signed char) override {
    return E_NOTIMPL;
  }
  HRESULT BlurLuminance_SSE4(const unsigned short*, unsigned short*, int, int, int, int, signed char) override {
    return E_NOTIMPL;
  }
  HRESULT BlurAlpha(const unsigned char*, unsigned char*, int, int, int, int, signed char) override {
    return E_NOTIMPL;
  }
};

// Separable Gaussian in integer arithmetic: a mask of 2r + 1 weights summing
// to about 32768, cut and renormalised at the borders; the interior
// horizontal pass shifts by 15 instead of dividing by the mask's own sum, so
// it is not exactly normalised (a constant 60000 comes out as 59994 there
// at radius 5).
class CGaussianBlurStrategy : public CLuminanceBlurStrategy {
 public:
  HRESULT BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight, int nStride,
                        int nRadius, signed char bFlag) override;
  // Kind 1: the deviation, or one derived from the radius for sigma -1.
  HRESULT SetParameter(tBlurParam* pParam) override;
  // The blur at ten times the input scale, into signed 32-bit values.
  virtual HRESULT BlurLuminanceTenfold(const unsigned short* pInput, int* pOutput, int nWidth, int nHeight,
                                       int nStride, int nRadius, signed char bFlag);

  HRESULT m_fn1DGaussianMask(int* pnGaussMask, int nRadius) const;
  double m_fn1DGaussianValue(int x, double dStdDev) const;
  HRESULT m_fn2DGaussianMask(double* pdGaussMask, int nRadius) const;
  double m_fn2DGaussianValue(int x, int y, double dStdDev) const;

  double StdDev() const { return m_dStdDev; }

 protected:
  // The deviation a kind-1 record asks for.
  static double SigmaOf(const tBlurParam& param);
  // SetParameter's checks, storing into the given deviation.
  static HRESULT StoreSigma(const tBlurParam* pParam, double& dStdDev);

 private:
  template <class TOut, class FOut>
  HRESULT Blur(const unsigned short* pInput, TOut* pOutput, int nWidth, int nHeight, int nStride, int nRadius,
               FOut fnOut) const;

  double m_dStdDev = 0.0;
};

// The same Gaussian through the image library's float filter: the plane as
// 32-bit floats, mirrored borders, rounded back (halves away from zero).
class CGaussianBlurIppStrategy : public CGaussianBlurStrategy {
 public:
  HRESULT BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight, int nStride,
                        int nRadius, signed char bFlag) override;
  HRESULT SetParameter(tBlurParam* pParam) override;
  HRESULT BlurLuminanceTenfold(const unsigned short* pInput, int* pOutput, int nWidth, int nHeight, int nStride,
                               int nRadius, signed char bFlag) override;
  // 8-bit plane, stride in bytes.
  HRESULT BlurMask(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight, int nStride,
                   int nRadius) const;

  double StdDev() const { return m_dStdDev; }

 private:
  // fnIn(row, p, step) converts one source row into p; fnOut(row, rows, p,
  // step) converts filtered rows back.
  template <class FIn, class FOut>
  HRESULT Filter(int nWidth, int nHeight, int nRadius, FIn fnIn, FOut fnOut) const;
  template <class FIn, class FRow>
  HRESULT FilterByRows(int nWidth, int nHeight, int r, FIn fnIn, FRow fnRow) const;

  double m_dStdDev = 0.0;
};

// The running-sum mean of a luminance plane on the OpenCL device, from
// "GradientMask.cl". The input and temporary planes are packed rows of
// width elements; the block sums hold, for row y and block k, the sum of
// input columns k * nBlockPixels ... (k + 1) * nBlockPixels - 1 at
// y * (width / nBlockPixels) + k (32-bit). The output is the truncated mean
// of CFastBlurStrategy::BlurLuminance, its radius narrowed as the host's is.
// 0x81000001 when an OpenCL step fails, and so for a row with no whole block
// between its borders (the block pass then has no work items).
class CBlurStrategyOCL {
 public:
  virtual ~CBlurStrategyOCL() = default;
  virtual HRESULT BlurLuminance(cl_mem pInput, cl_mem pBlockSum, cl_mem pTemp, cl_mem pOutput, int nWidth,
                                int nHeight, int nBlockPixels, int nOutStride, int nRadius, signed char bFlag);

  // How a row of the given width splits for the device passes.
  struct Split {
    int nBlocks;    // blocks of the centre pass
    int nRemain;    // columns of the right border pass
    int nBlockRow;  // blocks of the block-sum buffer per row
    size_t nCenterItems;  // work items of the centre pass along a row (0: none)
  };
  static Split SplitRow(int nWidth, int nBlockPixels, int nRadius);
};

// Edge-preserving blur of 8-bit-range values (in 16-bit cells) through a
// bilateral grid: pixels scattered into coarse (x, y, value) cells, the grid
// smoothed, each pixel read back by trilinear interpolation; outputs are
// clamped to 0 ... 255. The grids live in the object during a blur, so one
// object serves one blur at a time.
class CBilateralBlurStrategy : public CLuminanceBlurStrategy {
 public:
  CBilateralBlurStrategy() = default;
  ~CBilateralBlurStrategy() override;
  CBilateralBlurStrategy(const CBilateralBlurStrategy&) = delete;
  CBilateralBlurStrategy& operator=(const CBilateralBlurStrategy&) = delete;

  // Both planes as packed rows of width elements; stride and radius unread.
  HRESULT BlurLuminance(const unsigned short* pInput, unsigned short* pOutput, int nWidth, int nHeight, int nStride,
                        int nRadius, signed char bFlag) override;
  // Kind 2: the spatial and range steps and the largest value (0: defaults
  // at the next blur).
  HRESULT SetParameter(tBlurParam* pParam) override;

  HRESULT m_fnDownSampling(const unsigned short* pInput, int nWidth, int nHeight);
  HRESULT m_fnConvolution();
  HRESULT m_fnUpSampling(const unsigned short* pInput, int nWidth, int nHeight, unsigned short* pOutput);
  void m_fnSwapGrid(int* pGrid1, int* pGrid2) const;
  double m_fnTrilinearInterpolation(double x, double y, double z, int nGridWidth, int nGridHeight,
                                    int nGridDepth) const;
  int m_fnConvertGridIndex(int x, int y, int z) const { return z + (x + y * m_nGridWidth) * m_nGridDepth; }

  int SpatialSample() const { return m_nSpatialSample; }
  int RangeSample() const { return m_nRangeSample; }
  int Range() const { return m_nRange; }
  int GridWidth() const { return m_nGridWidth; }
  int GridHeight() const { return m_nGridHeight; }
  int GridDepth() const { return m_nGridDepth; }

 private:
  void ReleaseGrids();

  int m_nSpatialPadding = 2;
  int m_nRangePadding = 2;
  int m_nSpatialSample = 0;
  int m_nRangeSample = 0;
  int m_nRange = 0;
  int* m_pGridData = nullptr;
  int* m_pGridWeight = nullptr;
  int m_nGridWidth = 0;
  int m_nGridHeight = 0;
  int m_nGridDepth = 0;
  int m_nGridSize = 0;
};
