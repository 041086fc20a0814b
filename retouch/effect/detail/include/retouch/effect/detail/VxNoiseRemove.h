// Noise removal through the photo engine's denoiser. The effect does no
// filtering itself: a region is prepared once per run (the engine is handed
// the pixels and the strengths), then each tile of that region is fetched.
// The masked path keeps one denoiser per block slot and blends each
// denoised pass in through its mask. Denoisers come from the calling
// owner's engine loader (the alternative loader for video content) and go
// back to the loader they came from.
#pragma once

#include <memory>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/detail/DenoiseEngine.h"
#include "retouch/effect/detail/NoiseSetting.h"
#include "imaging/common/RegionRect.h"

class AmbrelLoader;
class GosmerLoaderImp;


class CVxNoiseRemove : public CBaseEffect {
 public:
  static constexpr int kBlockSlots = 16;
  static constexpr int kNeighborSize = 50;
  static constexpr int kMaxMemoryMB = 300;

  CVxNoiseRemove();
  ~CVxNoiseRemove() override;
  CVxNoiseRemove(const CVxNoiseRemove&) = delete;
  CVxNoiseRemove& operator=(const CVxNoiseRemove&) = delete;

  // Prepares `rect` of a 16-bit BGRA source (the rectangle must lie inside it).
  HRESULT PreProcessNoiseInfo(const tagBufferData& bufferDataSrc, tagVxRECT rect, const CNoiseSetting& setting);
  HRESULT PreProcessNoiseInfo(const tagBufferDataChunk& bufferDataChunkSrc, tagVxRECT rect,
                              const CNoiseSetting& setting);
  // Prepares a whole pixel buffer; the prepared region stays as it was.
  HRESULT PreProcessNoiseInfo(const tagPixelBuffer& pixelBufferSrc, const CNoiseSetting& setting);

  // Writes the denoised `rect`, which lies inside the prepared region and has
  // the target's size. Safe from several block workers at once once the
  // preparation made the denoiser for the setting's version and content.
  HRESULT NoiseRemove(tagPixelBuffer& pixelBufferDst, tagVxRECT rect, const CNoiseSetting& setting);
  HRESULT NoiseRemove(tagBufferData& bufferDataDst, tagVxRECT rect, const CNoiseSetting& setting);

  // Denoises the target once per active setting in slot nBlockIndex (0..15)
  // and blends each pass in through mask i (weight / nChannelBoundary).
  HRESULT MaskNoiseRemove(tagPixelBuffer& pixelBufferDst, int nBlockIndex, const tagBufferData* pMaskArray,
                          const std::vector<CNoiseSetting>& vecCNoiseSetting);

  // The engine's proposed strengths (version 5 and above only).
  HRESULT GetAutoDenoise(const tagBufferData& bufferDataSrc, tagDeNoiseSetting& result,
                         EFFECT_VERSION eEffectVersion, bool bVideoMode);
  HRESULT GetAutoDenoise(const tagBufferDataChunk& bufferDataChunkSrc, tagDeNoiseSetting& result,
                         EFFECT_VERSION eEffectVersion, bool bVideoMode);

  // Hands every denoiser back.
  HRESULT ReleaseDenoise();
  // Forgets the prepared region and lets the denoiser free its buffers.
  void ResetBuffer();

  int GetNeighborSize(int nWidth, int nHeight) const { return kNeighborSize; }
  bool IsNeedUpdate(tagVxRECT rect, const CNoiseSetting& setting) const;
  static bool IsMaskNoiseNoEffect(const std::vector<CNoiseSetting>& vecCNoiseSetting);

  // For inspection.
  tagVxRECT PreparedRegion() const { return m_rcDenoise; }
  bool HasDenoiser() const { return m_PhotoDenoise.pDenoise != nullptr; }
  EFFECT_VERSION DenoiserVersion() const { return m_PhotoDenoise.eVersion; }

 private:
  // One engine denoiser, with how and from where it was made.
  struct Denoiser {
    void* pDenoise = nullptr;
    EFFECT_VERSION eVersion = EFFECT_VERSION_5;
    bool bVideoMode = false;
    std::shared_ptr<AmbrelLoader> pAmbrel;
    std::shared_ptr<GosmerLoaderImp> pGosmer;
  };

  static IDenoise2* Api(const Denoiser& d);
  HRESULT m_fnCreateDenoise(Denoiser& d, EFFECT_VERSION eVersion, bool bVideoMode, const char* pszAmbrelText,
                            const char* pszGosmerText);
  HRESULT m_fnEnsureDenoise(EFFECT_VERSION eVersion, bool bVideoMode);
  template <class TSource>
  HRESULT m_fnBeginRegion(const TSource& source, const void* pPixels, const tagVxRECT& rect,
                          const CNoiseSetting& setting);
  HRESULT m_fnCheckTile(const void* pPixels, const char* pszNullText, int nWidth, int nHeight, const tagVxRECT& rect,
                        const CNoiseSetting& setting);
  HRESULT m_fnReleaseDenoise(Denoiser& d);
  HRESULT m_fnFreeDenoise();
  HRESULT m_fnPrepareWhole(const Denoiser& d, PIXEL* pPixels, int nWidth, int nHeight, int nStride,
                           const CNoiseSetting& setting);
  HRESULT m_fnGetDenoiseImage(const Denoiser& d, const DenoiseImage& image, int nOverlapSize);
  void m_fnStoreStrengths(const CNoiseSetting& setting);
  HRESULT m_fnAutoParameter(bool bChunk, const DenoiseImage& image, const DenoiseImageChunk& chunk,
                            tagDeNoiseSetting& result, EFFECT_VERSION eEffectVersion, bool bVideoMode);

  Denoiser m_PhotoDenoise;
  Denoiser m_PhotoDenoiseMask[kBlockSlots];
  tagVxRECT m_rcDenoise;
  int m_nLAmount = 0;
  int m_nCAmount = 0;
  int m_nLDetail = 0;
  int m_nCDetail = 0;
  int m_nLContrast = 0;
  int m_nDenoiseFormat = 1;
  int m_nColorSpace = 0;
  std::unique_ptr<BYTE*[]> m_ppRowTable;
};

// A remover of the other denoise modes; this system has none.
class VxLumaChromaNoiseRemoveBase {
 public:
  virtual ~VxLumaChromaNoiseRemoveBase() = default;
  virtual HRESULT LumaNoiseRemove(const tagPixelBuffer& src, tagPixelBuffer& dst, const CNoiseSetting& setting) = 0;
  virtual HRESULT ChromaNoiseRemove(const tagPixelBuffer& src, tagPixelBuffer& dst,
                                    const CNoiseSetting& setting) = 0;
  int m_nReserved = 0;
};

// The noise-information task's effect: prepares a whole block through its
// own denoise object in the engine's mode.
class CNoiseRemove : public CBaseEffect {
 public:
  CNoiseRemove() : CBaseEffect(1, 1) {}
  ~CNoiseRemove() override;
  CNoiseRemove(const CNoiseRemove&) = delete;
  CNoiseRemove& operator=(const CNoiseRemove&) = delete;

  HRESULT PreProcessNoiseInfo(const tagPixelBuffer& src, const CNoiseSetting& setting);
  HRESULT NoiseRemove(const tagPixelBuffer& src, tagPixelBuffer& dst, const CNoiseSetting& setting);

 private:
  VxLumaChromaNoiseRemoveBase* m_pLumaRemover = nullptr;
  VxLumaChromaNoiseRemoveBase* m_pChromaRemover = nullptr;
  CVxNoiseRemove m_NoiseRemove;
};
