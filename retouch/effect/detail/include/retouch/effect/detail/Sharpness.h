// Luminance sharpening: the tile is split into a luminance and two chroma
// planes, the luminance minus its blur (the edge) is measured over the whole
// image once, compressed above the image-wide pivot, optionally weighted by
// an edge mask, thresholded, scaled and added back; the planes then go back
// to BGRA or to a grey preview of one stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "definitions/DetailSettings.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

// The statistics of one image, copied as one block into each tile's data.
struct tagSharpnessInfo {
  int32_t nPivot = 1;
  int32_t nMaxEdge = -65535;
  int32_t nMinEdge = 65535;
  double dBound = 0;
  double dThreshold = 0;
  double dRangeRatio[32] = {};
  uint64_t nRangeNumber[32] = {};
  int32_t nRangeDivider[33] = {};
};
// The block copied between tasks ends with the dividers.
constexpr size_t kSharpnessInfoBytes = offsetof(tagSharpnessInfo, nRangeDivider) + sizeof(int32_t) * 33;
static_assert(kSharpnessInfoBytes == 676 && offsetof(tagSharpnessInfo, dBound) == 16, "the statistics block");

// The planes of one block's or tile's sharpening, made by the caller: the
// image's statistics, the luminance and the two chroma planes, the blurred
// luminance and the image plane.
struct SharpnessData {
  tagSharpnessInfo sharpnessInfo;
  tagPixelBuffer LumaChannelBuf;
  tagIntPixelBuffer ChromaChannel1Buf;
  tagIntPixelBuffer ChromaChannel2Buf;
  tagPixelBuffer MaskBuffer;  // the blurred luminance
  tagIntPixelBuffer ImageBuffer;
};


class CSharpenSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 55;

  CSharpenSetting();
  CSharpenSetting(const tagSharpenSetting& setting, const CSettingInfo& info);
  explicit CSharpenSetting(const CSharpenSetting* pSharpenSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  tagSharpenSetting m_Setting{};
};

// The five pivots and slopes the curve mask hands to its curve.
struct SharpCurvePivots {
  int x[5];
  int y[5];
  double s[5];
};

class CSharpness : public CBaseEffect {
 public:
  CSharpness() : CBaseEffect(1, 1) {}

  int GetNeighborSize(const CSharpenSetting& setting) const;

  HRESULT RGBToLumiColorSpace(const tagPixelBuffer& input, tagPixelBuffer& luma, tagIntPixelBuffer& chroma1,
                              tagIntPixelBuffer& chroma2) const;
  HRESULT LumiColorSpaceToRGB(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                              const tagIntPixelBuffer& chroma2, tagPixelBuffer& output) const;

  HRESULT GetBlurTenfold(const PIXEL* pLuma, int* pImage, int nWidth, int nHeight, int nStride, float fRadius) const;
  HRESULT GetBlur(const tagPixelBuffer& src, tagPixelBuffer& dst, float fRadius) const;

  HRESULT GetSharpenessInfo(const tagPixelBuffer& luma, const tagIntPixelBuffer& image, tagSharpnessInfo& info) const;
  HRESULT GetNormalEdge(const tagPixelBuffer& luma, tagIntPixelBuffer& image, const tagSharpnessInfo& info) const;
  HRESULT GetSharpenessMask(const tagPixelBuffer& luma, const tagIntPixelBuffer& image, tagPixelBuffer& mask,
                            const CSharpenSetting& setting, const tagSharpnessInfo& info) const;
  HRESULT ApplySharpeness(tagPixelBuffer& luma, const tagIntPixelBuffer& image, const tagPixelBuffer& mask,
                          const tagPixelBuffer& input, const CSharpenSetting& setting,
                          tagSharpnessInfo& info) const;
  HRESULT GetSharpnessOutput(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                             const tagIntPixelBuffer& chroma2, tagPixelBuffer& output,
                             const CSharpenSetting& setting) const;

  // The device forms: the same results, computed by the kernels of
  // "Sharpness.cl"; 0x81000001 without a device or on a device error.
  HRESULT RGBToLumiColorSpace_OCL(const tagPixelBuffer& input, tagPixelBuffer& luma, tagIntPixelBuffer& chroma1,
                                  tagIntPixelBuffer& chroma2) const;
  HRESULT LumiColorSpaceToRGB_OCL(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                                  const tagIntPixelBuffer& chroma2, tagPixelBuffer& output) const;
  HRESULT GetNormalEdge_OCL(const tagPixelBuffer& luma, tagIntPixelBuffer& image, const tagSharpnessInfo& info) const;
  HRESULT GetSharpenessInfo_OCL(const tagPixelBuffer& luma, const tagIntPixelBuffer& image,
                                tagSharpnessInfo& info) const;
  HRESULT GetSharpnessOutput_OCL(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                                 const tagIntPixelBuffer& chroma2, tagPixelBuffer& output,
                                 const CSharpenSetting& setting) const;

  // The whole-buffer sharpening of a 16-bit BGRA source into a target at
  // least as large, and the default setting after a resize.
  HRESULT SetSharpeness(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                        const CSharpenSetting& setting, const signed char& bAuto) const;
  static HRESULT GetResizeSharpSetting(int nSrcWidth, int nSrcHeight, int nDstWidth, int nDstHeight,
                                       tagSharpenSetting& sharp);

  // Luminance spaces: linear YUV for 255-boundary tiles, the fast LAB for
  // the others; grey output of a plane into B, G and R.
  HRESULT m_fnRGBToYUV(const tagPixelBuffer& input, tagPixelBuffer& luma, tagIntPixelBuffer& u,
                       tagIntPixelBuffer& v) const;
  HRESULT m_fnYUVToRGB(const tagPixelBuffer& luma, const tagIntPixelBuffer& u, const tagIntPixelBuffer& v,
                       tagPixelBuffer& output) const;
  HRESULT m_fnProPhotoRGBToLAB(const tagPixelBuffer& input, tagPixelBuffer& luma, tagIntPixelBuffer& a,
                               tagIntPixelBuffer& b, bool bSSE41) const;
  HRESULT m_fnLABToProPhotoRGB(const tagPixelBuffer& luma, const tagIntPixelBuffer& a, const tagIntPixelBuffer& b,
                               tagPixelBuffer& output, bool bSSE41) const;
  HRESULT m_fnToGrayOutput(const tagPixelBuffer& luma, tagPixelBuffer& output) const;
  HRESULT m_fnSharpnessOutput(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                              const tagIntPixelBuffer& chroma2, tagPixelBuffer& output, const CSharpenSetting& setting,
                              bool bDevice) const;

  // Edge masks. The curve mask's pivots depend only on the boundary and
  // nMask; its table maps 0..nBoundary.
  // The statistics' dividers for a boundary, the counts of one plane, and
  // the shares, pivot and bound from the counts (with their log line unless
  // bLog is false).
  static void SetRangeDividers(int nBoundary, tagSharpnessInfo& info);
  HRESULT m_fnCountSharpeness(const tagPixelBuffer& luma, const tagIntPixelBuffer& image,
                              tagSharpnessInfo& info) const;
  static void FinishSharpenessInfo(tagSharpnessInfo& info, bool bLog = true);
  static SharpCurvePivots CurveMaskPivots(int nBoundary, int nMask);
  static void FillCurveTable(const SharpCurvePivots& pivots, int nBoundary, int32_t* pTable);
  HRESULT m_fnGenMaskImageProPhotoRGB(const tagPixelBuffer& luma, const tagIntPixelBuffer& image,
                                      tagPixelBuffer& mask, double dBound, int nMask) const;
  // The banded mask's last step: a non-zero value raised by a fifth, to the
  // boundary at most.
  static PIXEL MaskGain(PIXEL v, int nBoundary, double dGain = 1.2);
  // Banded mask on dense arrays of the source's width by height, on this
  // thread; and on planes with their strides, each pass in column stripes.
  HRESULT m_fnGenMaskImageSRGB(const tagPixelBuffer& src, const int* pEdgeSrc, PIXEL* pMaskDst, double dBound,
                               int nMask) const;
  HRESULT m_fnGenMaskImageSRGB(const tagPixelBuffer& pixelBufferSrc, const tagIntPixelBuffer& intPixelEdgeBuffer,
                               tagPixelBuffer& pixelMaskDst, double dBound, int nMask) const;

  // Stripe routines (public for the stripe jobs); each covers one region.
  struct InfoParam;
  struct EdgeParam;
  struct ApplyParam;
  struct PlaneParam;
  struct CurveParam;
  struct BandParam;
  struct IsolateParam;
  struct NormalizeParam;
  HRESULT CountEdges(const PIXEL* pLuma, const int* pImage, const InfoParam& param, const tagVxRECT& rect) const;
  HRESULT NormalEdge(const PIXEL* pLuma, int* pImage, const EdgeParam& param, const tagVxRECT& rect) const;
  HRESULT NormalEdge_SSE4(const PIXEL* pLuma, int* pImage, const EdgeParam& param, const tagVxRECT& rect) const;
  HRESULT Sharpen(const int* pImage, PIXEL* pLuma, const ApplyParam& param, const tagVxRECT& rect) const;
  HRESULT Sharpen_SSE4(const int* pImage, PIXEL* pLuma, const ApplyParam& param, const tagVxRECT& rect) const;
  HRESULT RGBToYUV(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT YUVToRGB(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT RGBToLAB(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT RGBToLAB_SSE41(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT LABToRGB(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT LABToRGB_SSE41(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT GrayOutput(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& param, const tagVxRECT& rect) const;
  HRESULT GenEdgeBuffer(const int* pIntEdgeBuf, PIXEL* pTmpEdgeBuffer, const CurveParam& param,
                        const tagVxRECT& rect) const;
  HRESULT GensRGBEdgeBuffer(const int* pIntEdgeBuf, PIXEL* pTmpEdgeBuffer, const BandParam& param,
                            const tagVxRECT& rect) const;
  HRESULT FilterIsolatePoints(const PIXEL* pTmpEdgeBuffer, PIXEL* pMaskBuf, const IsolateParam& param,
                              const tagVxRECT& rect) const;
  HRESULT NormalizeMask(const PIXEL* pUnused, PIXEL* pMaskBuf, const NormalizeParam& param,
                        const tagVxRECT& rect) const;

  int m_nNeighborRadius = 3;
};
