// The fast local Laplacian filter behind fill light and recovery of versions
// 6 and 8: the region's luminance remapped through the two tone curves into
// N images, a Laplacian pyramid per image blended by the luminance's own
// Gaussian pyramid, the collapse, and the colours scaled by the new
// luminance against the old. The filter sees only the region it is given.
//
// One filter serves several blocks at once (the blocks of one processor run
// on one effect object), so everything a call builds, the planes and the
// pyramid, lives on that call; the filter itself only holds the settings the
// effect gives it once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

// One float image pyramid: level 0 the finest; each level's rows hold
// exactly width x m_nChannel floats.
class CPyramidFloatBuffer {
 public:
  static constexpr int kMaxLevel = 8;
  CPyramidFloatBuffer() = default;
  CPyramidFloatBuffer(const CPyramidFloatBuffer&) = delete;
  CPyramidFloatBuffer& operator=(const CPyramidFloatBuffer&) = delete;
  ~CPyramidFloatBuffer() { DeletePyrBuffer(); }

  // Halves the size from level to level; a level 20 pixels wide or high or
  // less is the last one. More than kMaxLevel levels are refused.
  HRESULT CreatePyrBuffer(int nLevel, int nWidth, int nHeight, int nChannel);
  // The sizes and level count CreatePyrBuffer gives, without the levels'
  // storage (the pointers are left as they are).
  HRESULT SizeLevels(int nLevel, int nWidth, int nHeight, int nChannel);
  // Frees the levels; the sizes stay.
  HRESULT DeletePyrBuffer();

  int m_nLevel = 0;
  int m_nChannel = 0;
  int m_nWidth[kMaxLevel] = {};
  int m_nHeight[kMaxLevel] = {};
  float* m_pfPyr[kMaxLevel] = {};
};

// One tone curve the effect lends the filter: its table holds m_nBoundary + 1
// entries that the curve wrote.
class LightDetail_ToneInfo {
 public:
  virtual ~LightDetail_ToneInfo() = default;
  int* m_pnMappingTable = nullptr;
  int m_nBoundary = 65535;
};

// Working blocks of floats kept from one call to the next, so that a call
// does not page in fresh memory: the smallest free block that fits is
// lent, and given back at the end of the call. At most kKeep blocks stay
// free; beyond that the smallest is freed. Safe to use from several calls
// at once.
class CLightDetailBlockPool {
 public:
  static constexpr size_t kKeep = 4;
  CLightDetailBlockPool() = default;
  CLightDetailBlockPool(const CLightDetailBlockPool&) = delete;
  CLightDetailBlockPool& operator=(const CLightDetailBlockPool&) = delete;
  ~CLightDetailBlockPool();

  struct Block {
    float* pf = nullptr;
    size_t nFloats = 0;
  };
  // A block of at least nFloats floats; pf is null when it cannot be made.
  Block Take(size_t nFloats);
  void Give(Block block);
  // Frees the free blocks now; lent ones are not touched.
  void Release();
  // The free blocks: their count and their floats in all.
  size_t FreeCount() const;
  size_t FreeFloats() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Block> m_free;
};

class CLightDetailFilter {
 public:
  CLightDetailFilter() = default;
  virtual ~CLightDetailFilter();

  // The whole filter over src into dst (same size); channel 3 of dst is
  // left as it is.
  virtual HRESULT ApplyEffect(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;

  // The same, each step over the whole picture before the next (the planes
  // of every image at every level): the form ApplyEffect, which runs the
  // finest level a few rows at a time, is held to.
  HRESULT ApplyEffectByPlanes(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;

  // The same with the source and target in device memory: the per-pixel
  // steps run on the device, the pyramid on the host; a device failure
  // answers 0x81000001.
  virtual HRESULT ApplyEffect_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;

  // The planes of one call: the luminance, the N remapped images
  // (interleaved), and the luminance pyramid that becomes the output one.
  struct Planes;
  HRESULT m_fnLightDetailFilter(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                Planes& planes) const;

  HRESULT m_fnLightDetailFilter_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                    Planes& planes) const;
  HRESULT GetLumi_OCL(const tagPixelBuffer& pixelBufferSrc, float* pfLumi) const;
  HRESULT ProcessImg_OCL(const float* pfLumi, int nLumiStride, int nLumiStep, float* pfImg, int nImgStride,
                         int nImgStep, int nWidth, int nHeight, int nBoundary) const;
  HRESULT ReintroduceColor_OCL(const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                               const float* pfLumi, tagPixelBuffer& pixelBufferDst) const;
  HRESULT GetLumi(const tagPixelBuffer& pixelBufferSrc, float* pfLumi) const;
  HRESULT GetLumi_SSE4(const tagPixelBuffer& pixelBufferSrc, float* pfLumi) const;
  HRESULT ProcessImg(const float* pfLumi, int nWidth, int nHeight, float* pfImg, int nBoundary) const;
  HRESULT ProcessImg_SSE4(const float* pfLumi, int nWidth, int nHeight, float* pfImg, int nBoundary) const;
  HRESULT DownSample_2x_ALLCH(const float* pfSrc, int nSrcWidth, int nSrcHeight, float* pfDst, int nDstWidth,
                              int nDstHeight, int nChannel) const;
  HRESULT UpSample_2x(const float* pfSrc, int nSrcWidth, int nSrcHeight, int nSrcChannel, float* pfDst,
                      int nDstWidth, int nDstHeight, int nDstChannel) const;
  HRESULT UpSample_2x_Sub(const float* pfSrc, int nSrcWidth, int nSrcHeight, int nSrcChannel, float* pfDst,
                          int nDstWidth, int nDstHeight, int nDstChannel) const;
  HRESULT GetLapPyrImg(const float* pfLow, int nLowWidth, int nLowHeight, float* pfHigh, int nHighWidth,
                       int nHighHeight, int nChannel) const;
  HRESULT Add(const float* pfSrc, int nSrcStep, float* pfDst, int nDstStep, int nWidth, int nHeight) const;
  HRESULT Subtract(const float* pfSrc, int nSrcStep, float* pfDst, int nDstStep, int nWidth, int nHeight) const;
  HRESULT PyrBlending(CPyramidFloatBuffer* pPyr, float* pfSeqImg, int nWidth, int nHeight) const;
  HRESULT ContructImgFromPyr(CPyramidFloatBuffer* pPyr) const;
  HRESULT ReintroduceColor(const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                           const float* pfLumi, tagPixelBuffer& pixelBufferDst) const;
  HRESULT ReintroduceColor_SSE4(const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                                const float* pfLumi, tagPixelBuffer& pixelBufferDst) const;

  // Lent by the effect; the filter only reads them.
  const LightDetail_ToneInfo* m_pLDInfoFillLight = nullptr;
  const LightDetail_ToneInfo* m_pLDInfoRecovery = nullptr;
  float m_fAlpha = 0.0f;
  int m_nIntensity = 0;

  // Stripe bodies: rows of the target region of each step.
  struct LumiParam;
  struct RemapParam;
  struct ResampleParam;
  struct BlendParam;
  struct ColorParam;
  struct FinestParam;
  HRESULT GetLumi_Accelerator_ROIProc(const PIXEL* pSrc, float* pDst, const LumiParam* pParam,
                                      const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                      int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT GetLumi_SSE4_Accelerator_ROIProc(const PIXEL* pSrc, float* pDst, const LumiParam* pParam,
                                           const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                           int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ProcessImg_Accelerator_ROIProc(const float* pSrc, float* pDst, const RemapParam* pParam,
                                         const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                         int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ProcessImg_SSE4_Accelerator_ROIProc(const float* pSrc, float* pDst, const RemapParam* pParam,
                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                              int nDstStride, int nSrcStep, int nDstStep) const;
  // The SSE4.1 form's bytes, eight pixels a step (four images a pixel).
  HRESULT ProcessImg_AVX2_Accelerator_ROIProc(const float* pSrc, float* pDst, const RemapParam* pParam,
                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                              int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT DownSample_2x_ALLCH_Accelerator_ROIProc(const float* pSrc, float* pDst, const ResampleParam* pParam,
                                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                  int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT UpSample_2x_Accelerator_ROIProc(const float* pSrc, float* pDst, const ResampleParam* pParam,
                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                          int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT UpSample_2x_Sub_Accelerator_ROIProc(const float* pSrc, float* pDst, const ResampleParam* pParam,
                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                              int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT Add_Accelerator_ROIProc(const float* pSrc, float* pDst, const void* pParam, const tagVxRECT& rcSrc,
                                  const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                  int nDstStep) const;
  HRESULT Subtract_Accelerator_ROIProc(const float* pSrc, float* pDst, const void* pParam,
                                       const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                       int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT PyrBlending_Accelerator_ROIProc(const float* pSrc, float* pDst, const BlendParam* pParam,
                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                          int nDstStride, int nSrcStep, int nDstStep) const;
  // The plain form's bytes, four pixels a step.
  HRESULT PyrBlending_SSE4_Accelerator_ROIProc(const float* pSrc, float* pDst, const BlendParam* pParam,
                                               const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                               int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ReintroduceColor_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const ColorParam* pParam,
                                               const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                               int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ReintroduceColor_SSE4_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const ColorParam* pParam,
                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                    int nSrcStride, int nDstStride, int nSrcStep,
                                                    int nDstStep) const;
  // The finest level by rows of the next one (rcDst): the remapped images,
  // their reduction into pDst and the blended Laplacian level.
  HRESULT Finest_Accelerator_ROIProc(const float* pSrc, float* pDst, const FinestParam* pParam,
                                     const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                     int nDstStride, int nSrcStep, int nDstStep) const;
  // The last expansion into the finest level and the colours, by rows of
  // the picture.
  HRESULT Finish_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const FinestParam* pParam,
                                     const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                     int nDstStride, int nSrcStep, int nDstStep) const;

  // The working blocks of the calls; copies of the filter share them.
  std::shared_ptr<CLightDetailBlockPool> m_pBlocks = std::make_shared<CLightDetailBlockPool>();

 private:
  // The frame both forms share: checks, the planes, and fnRun over them.
  template <class FRun>
  HRESULT WithPlanes(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferDst, FRun fnRun) const;
  HRESULT Resample(bool bUp, bool bSubtract, const float* pfSrc, int nSrcWidth, int nSrcHeight, float* pfDst,
                   int nDstWidth, int nDstHeight, int nChannel) const;
  HRESULT ElementWise(bool bAdd, const float* pfSrc, int nSrcStep, float* pfDst, int nDstStep, int nWidth,
                      int nHeight) const;
  void TablesOf(RemapParam& param) const;
  // The blending from level nFirst down (pfSeqImg that level's images,
  // pfBuf room for the next one's) and the collapse into level nLast.
  HRESULT BlendLevels(CPyramidFloatBuffer* pPyr, int nFirst, float* pfSeqImg, float* pfBuf) const;
  HRESULT CollapseInto(CPyramidFloatBuffer* pPyr, int nLast, float* pfTemp) const;
  HRESULT ByRows(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  HRESULT Remap(bool bSSE41, const float* pfLumi, int nWidth, int nHeight, float* pfImg, int nBoundary) const;
  HRESULT Color(bool bSSE41, const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                const float* pfLumi, tagPixelBuffer& pixelBufferDst) const;
};
