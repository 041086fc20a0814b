// The dehaze effect and its building blocks: the in-place box blur of masks
// and images, the separable minimum filter of the dark channel, the guided
// filter, and the debug dumps of intermediate images.
#pragma once

#include <cstdint>

#include "definitions/ToneSettings.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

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

// ---- The dehaze effect ----------------------------------------------------
// Removes haze (positive amount) or adds it (negative) by the dark-channel
// model: atmospheric light and a coarse transmission are estimated once per
// picture on a reduced copy, then every tile is restored, enhanced, cleaned
// in flat regions and blended by the amount.

class CDehazeSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 18;
  CDehazeSetting();
  explicit CDehazeSetting(const tagDehazeSetting& setting);
  CDehazeSetting(const tagDehazeSetting& setting, const CSettingInfo& info);
  // A null pointer gives the default object.
  explicit CDehazeSetting(const CDehazeSetting* pOther);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // No effect for 0 and for amounts outside -100 ... 100.
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  float fAmount = 0.0f;
};

// The analysis of one picture; owns the pixels of both maps (C allocator).
class CDehazeData : public CBaseEffectData {
 public:
  CDehazeData() { nSettingID = CDehazeSetting::kSettingID; }
  ~CDehazeData() override;
  CDehazeData(const CDehazeData&) = delete;
  CDehazeData& operator=(const CDehazeData&) = delete;

  unsigned short atm_light[3] = {};      // B, G, R
  unsigned short atm_light_max[3] = {};  // B, G, R
  float scale_ratio = 0.0f;              // analysis width / source width
  tagPixelBuffer haze_mask;              // refined transmission, 1 channel
  tagPixelBuffer sky_mask;               // texture map, 1 channel
};

class CDehaze : public CBaseEffect {
 public:
  CDehaze();
  ~CDehaze() override;
  CDehaze(const CDehaze&) = delete;
  CDehaze& operator=(const CDehaze&) = delete;

  virtual bool IsNoEffect(const CDehazeSetting& setting);
  // The margin a tile needs on every side, from the source picture's size.
  virtual int64_t GetNeighborSize(int nWidth, int nHeight);

  HRESULT GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                             const tagBufferData& src);
  HRESULT GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                             const tagBufferDataChunk& src);
  HRESULT PrepareTask(tagPixelBuffer& dehazeBuf, tagPixelBuffer& hazeMask, const tagPixelBuffer& haze_mask,
                      const tagPixelBuffer& sky_mask, const tagPixelBuffer& pixelBufferIn,
                      const unsigned short* atm_light, const unsigned short* atm_light_max, int blur_radius,
                      tagVxRECT curROI, float ratio);
  HRESULT ProcessTask(tagPixelBuffer& pixelBufferOut, const tagPixelBuffer& pixelBufferIn,
                      const tagPixelBuffer& dehazeBuf, const tagPixelBuffer& hazeMask,
                      const CDehazeSetting& setting, const unsigned short* atm_light);

  // The analysis width for a source width: at most 1024 up to 4099 pixels,
  // a quarter of the width beyond.
  static int AnalysisWidth(int nWidth);

  HRESULT CvtLinear2Gamma(tagPixelBuffer& dst, const tagBufferData& src);
  HRESULT CvtLinear2Gamma(tagPixelBuffer& dst, const tagPixelBuffer& src);
  HRESULT GetAtmosphericLight(unsigned short* atm_light, unsigned short* atm_light_max,
                              const tagPixelBuffer& src_buf);
  HRESULT GetSkyMask(tagPixelBuffer& dst, tagPixelBuffer& src_buf, int nRadius);
  HRESULT GetDehazeMask(tagPixelBuffer& dst, const tagPixelBuffer& sky, const tagPixelBuffer& src_buf,
                        const unsigned short* atm_light_max);
  HRESULT GetSkyMask(tagPixelBuffer& dst, const tagPixelBuffer& low, tagVxRECT rc, float ratio);
  HRESULT GetDehazeMask(tagPixelBuffer& dst, const tagPixelBuffer& low, tagVxRECT rc, float ratio);
  HRESULT RefineDehazeMask(tagPixelBuffer& mask, const tagPixelBuffer& guide, int nRadius);
  HRESULT RefineDehazeMask(tagPixelBuffer& mask, int nRadius);
  HRESULT ComputeDehazeResult(tagPixelBuffer& dst, const tagPixelBuffer& gamma, const tagPixelBuffer& mask,
                              const unsigned short* atm_light);
  HRESULT EnhanceDehazeResult(tagPixelBuffer& buf, int nRadius);
  HRESULT ReduceSkyArtifact(tagPixelBuffer& result, const tagPixelBuffer& gamma, int nRadius);
  HRESULT GetEnhazeMask(tagPixelBuffer& mask);

  unsigned short* m_pnGammaTable = nullptr;   // linear to gamma 1/1.8
  unsigned short* m_pnLinearTable = nullptr;  // gamma back to linear
  unsigned short* m_pnEnhanceTable = nullptr; // 80 % identity, 20 % S-curve
  float m_fHazeKeep = 0.88f;
  float m_fBaseRadiusRatio = 0.5f;
  float m_fDetailGain = 2.55f;
  float m_fBaseGain = 1.05f;

 private:
  bool HasTables() const { return m_pnGammaTable && m_pnLinearTable && m_pnEnhanceTable; }
  HRESULT Analyse(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data, int nWidth, int nHeight,
                  PIXEL_FORMAT eFormat, HRESULT (*stretch)(const void*, tagBufferData&), const void* pSrc);
};

// One value of a one-channel map at (x, y) by the tiles' up-sampling rule.
int GetMask(const tagPixelBuffer* pMask, float x, float y);
