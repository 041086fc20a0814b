// The defringe's setting, its per-picture data and the building blocks of
// the effect: bilinear sampling of the reduced image, the line integral
// convolution of its debug view, the saturation of one pixel and the mean
// blur of one channel.
#pragma once

#include <vector>

#include "definitions/FinishingSettings.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

// The values the setting and the effect share. While the automatic
// detection runs, nHighLight holds a 16-bit brightness level.
class InternalDefringeParam {
 public:
  int nAmount = 0;
  int nHighLight = 0;
  std::vector<int> vecMaskAmount;  // percent per mask, entry i for mask i
};

// One global defringe and a list of masks with their own amounts; tasks of
// 785 and 801 both become one of these (identifier 801).
class CMaskDefringeParam : public CBaseMaskSettingArray, public InternalDefringeParam {
 public:
  static constexpr int kSettingID = 50;
  static constexpr int kMaxMasks = 46;  // the record's capacity
  CMaskDefringeParam();
  explicit CMaskDefringeParam(const CMaskDefringeParam* pOther);
  CMaskDefringeParam(const tagDefringeSetting& defringe, const tagMaskDefringeSetting& masks,
                     const CSettingInfo& info);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // The masks' kinds and identifiers are not compared.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Zero values in the newer setting keep this setting's values.
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

 private:
  bool AnyMaskAmount() const;
  void TakeMasks(const CMaskDefringeParam& other);
};

class CDefringeEffectData : public CBaseEffectData {
 public:
  CDefringeEffectData() { nSettingID = CMaskDefringeParam::kSettingID; }
  ~CDefringeEffectData() override;
  CDefringeEffectData(const CDefringeEffectData&) = delete;
  CDefringeEffectData& operator=(const CDefringeEffectData&) = delete;
  HRESULT InitEffectData() override { return S_OK; }

  tagPixelBuffer pixelBufferYCbCr;  // reduced image as Y, Cb, Cr; memory from malloc
  tagPixelBuffer pixelBufferEdge;   // channel 0 edge strength, channel 3 highlight mask
  float ratio = 0.0f;               // reduced width / full width
};

// The defringe of version 9: fringes beside bright, high-contrast edges are
// pulled towards a chroma-blurred copy of the tile. The working-space tables
// serve the tile pass and the automatic detection alike.
class CDefringe : public CBaseEffect {
 public:
  CDefringe();
  // Nothing to do without a global amount and without a mask amount; the
  // highlight level alone changes nothing.
  virtual bool IsNoEffect(const CMaskDefringeParam& setting);
  // The margin a tile needs on every side.
  virtual int GetNeighborSize(const CMaskDefringeParam& setting);
  bool IsSupportInPlace() const { return true; }

  // The size of the reduced master for a W x H picture and the ratio of its
  // width to W.
  static void ReducedSize(int nWidth, int nHeight, int& nReducedWidth, int& nReducedHeight, float& ratio);

  // Y, Cb, Cr of the gamma-encoded B, G, R; channel 3 becomes 32767.
  HRESULT CvtBGR2YCbCr(tagPixelBuffer& dst, const tagPixelBuffer& src);
  // Sobel strength of channel 0 into channel 0; the outermost rows and
  // columns, which have no full neighbourhood, get 0.
  HRESULT ComputeGradient(tagPixelBuffer& dst, const tagPixelBuffer& src);
  // Channel 3 of the edge buffer: strong edges within reach of a bright
  // strong edge.
  HRESULT ComputeHighLightDefringeMask(tagPixelBuffer& edge, const tagPixelBuffer& yCbCr,
                                       const InternalDefringeParam& param);
  // Samples the reduced source at (rect origin + pixel) x ratio.
  HRESULT Stretch(tagPixelBuffer& dst, const tagPixelBuffer& src, float ratio, const tagVxRECT& rect);

  // The per-picture pass: the master reduced (ReducedSize), as Y, Cb, Cr,
  // with its edge strength and highlight mask, into a CDefringeEffectData,
  // from the CMaskDefringeParam setting. E_INVALIDARG without either.
  HRESULT GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                             const tagBufferData& master);
  HRESULT GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                             const tagBufferDataChunk& master);
  // The master resampled to nWidth x nHeight as a newly allocated 16-bit
  // BGRA copy in the working space; out's pixels (malloc) are the caller's
  // also after a failure.
  HRESULT CreateMasterStretchBuf(tagPixelBuffer& out, const tagBufferData& master, int nWidth, int nHeight);
  HRESULT CreateMasterStretchBuf(tagPixelBuffer& out, const tagBufferDataChunk& master, int nWidth, int nHeight);

  // Defringes one tile (dst holds the source pixels on entry). cur_roi is
  // the tile's rectangle in the rendered picture, ratio maps it onto the
  // reduced one. The tile ends blended towards the engine's chroma denoise
  // of itself: without an engine the loader's code is answered.
  HRESULT ProcessTask(tagPixelBuffer& dst, const tagPixelBuffer& src, int nMaskCount,
                      const tagBufferData* pMaskArray, tagVxRECT cur_roi, float ratio,
                      const CDefringeEffectData& data, const CMaskDefringeParam& setting);

  // The tile with its chroma box-blurred and its brightness kept, back in
  // working-space values; channel 3 32767.
  HRESULT ComputeDesaturationResult(tagPixelBuffer& dst, const tagPixelBuffer& src,
                                    const InternalDefringeParam& param);
  // Adds each gray mask's weight (amount / 100 x coverage) to channel 3,
  // stored as 32767 + 32767 x weight.
  HRESULT ComputeSelectionMaskWeight(tagPixelBuffer& buffer, int nMaskCount, const tagBufferData* pMaskArray,
                                     const CMaskDefringeParam& setting);

  // Pulls pixels more saturated than the blurred copy towards it, by the
  // highlight mask plus the masks' weight (a positive weight only on
  // strong edges).
  HRESULT DoHighLightDefringe(tagPixelBuffer& dst, const tagPixelBuffer& src, const tagPixelBuffer& edge,
                              const tagPixelBuffer& desaturated);

  // Blends the tile towards the engine's chroma-only denoise of itself, by
  // the highlight mask plus the masks' weight (a positive weight only where
  // the edge strength is exactly 49152). A denoiser that does not deliver
  // leaves the tile and its code is answered.
  HRESULT DoChromaDenoise(tagPixelBuffer& dst, const tagPixelBuffer& desaturated, const tagPixelBuffer& edge);

  // Automatic defringe: the width of the widest strong brightness edge of
  // the reduced master, in reduced pixels, and the brightness beside it as
  // a percentage. The setting is written only on success.
  HRESULT DetectAutoDefringe(tagDefringeSetting& setting, const tagBufferData& master);
  HRESULT DetectAutoDefringe(tagDefringeSetting& setting, const tagBufferDataChunk& master);
  // Gamma-encoded brightness into channel 3 only.
  HRESULT CvtBGR2Y(tagPixelBuffer& dst, const tagPixelBuffer& src);
  // In place from channel 3: channel 0 the Sobel strength, 1 and 2 the
  // vertical and horizontal differences + 32768. The outermost rows and
  // columns get strength 0 and neutral differences.
  HRESULT ComputeGradient(tagPixelBuffer& buffer);
  // nAmount from the longest climb out of the strongest 1 % of edges,
  // nHighLight (16-bit level, 35000 ... 65535) the mean brightness of that
  // climb.
  HRESULT ComputeAdaptiveThreshold(InternalDefringeParam& result, const tagPixelBuffer& gradient);

  // The debug view of an analysis buffer's edge directions: noise smeared
  // along them, handed to the image dump under the name. Only while image
  // dumping is on; no result depends on it.
  HRESULT DumpLIC(const tagPixelBuffer& gradient, const char* szName);
  // Bytes of noise smeared along the unit directions of the field (x, y
  // pairs; (0, 0) where there is none).
  HRESULT GetLICImg(std::vector<float>& field, int nWidth, int nHeight, std::vector<unsigned char>& image);

  std::vector<float> m_fGammaLUT;   // value^(1/1.8) on the 16-bit scale
  std::vector<float> m_fLinearLUT;  // value^1.8 on the 16-bit scale
};

// One climb from (x, y) up the brightness slope of an analysis buffer
// (channel 0 strength, 1 and 2 the differences): length becomes the
// diagonal of the box crossed when the climb reaches a pixel of strength at
// most nThreshold; a climb that leaves the picture or needs more than
// nMaxMoves moves leaves it unchanged.
void FindLengthByGradientDescent(int& length, int x, int y, int nHeight, int nWidth, const unsigned short* pPixels,
                                 int nStride, int nPixelStep, int nMaxMoves, int nThreshold);

// Bilinear sample of channels 0-3 at (x, y), pixel centres at half-integers,
// clamped to the edge; weights in 256ths, the result rounded down.
void GetInterVal(unsigned short* pOut, const tagPixelBuffer& src, float x, float y);

// Smears the noise texture along the field (x, y pairs, row-major, W x H)
// over a kernel of length fL in each direction; writes all W x H bytes.
void FlowImagingLIC(int nWidth, int nHeight, const float* pField, const unsigned char* pNoise,
                    unsigned char* pImage, const float* pForwardLUT, const float* pBackwardLUT, float fL);

// The cumulative weights of a box kernel: entry k is k.
void GenBoxFiltrLUT(int nSize, float* pForwardLUT, float* pBackwardLUT);

// HSV saturation of one B, G, R pixel after the table; NaN for black.
float GetSaturationVal(const unsigned short* pPixel, const float* pTable);

// In-place mean of one 16-bit channel over a (2n - 1)-pixel square cut at
// the border: S_FALSE and no change when the buffer is smaller than 2n or
// n <= 0.
class MeanBlur {
 public:
  HRESULT Run(tagPixelBuffer& buffer, int nChannel, int n);
  int BlurH(tagPixelBuffer& buffer, int nChannel, int n);
  int BlurV(tagPixelBuffer& buffer, int nChannel, int n);
  // Four lines at once; the same results as the plain passes.
  int BlurH_SIMD(tagPixelBuffer& buffer, int nChannel, int n);
  int BlurV_SIMD(tagPixelBuffer& buffer, int nChannel, int n);
};
