// The lens blur through one mask: the normal type is the masked blur's box
// blur; bokeh, circular, zoom and motion come from the photo engine's blur
// interface, which is handed the picture once per render (the front step)
// and then asked for each block's region of the blurred picture.
#pragma once

#include <memory>
#include <mutex>

#include "retouch/effect/masks/BlurEngineLease.h"
#include "retouch/effect/masks/MaskBlurAdjuster.h"

class IBlur;

// The blur type and the amounts of every type; only the type's own record
// is read.
struct LensBlurParameters {
  BLUR_TYPE eBlurType = BLUR_TYPE_NORMAL;
  BlurSettingNormal settingNormal;
  BlurSettingBokeh settingBokeh;
  BlurSettingCircular settingCircular;
  BlurSettingZoom settingZoom;
  BlurSettingMotion settingMotion;

  void TakeFrom(const MaskLensBlurSetting& record);
  void WriteTo(MaskLensBlurSetting& record) const;
  // Another type, or another amount of this type's record.
  bool IsChangedFrom(const LensBlurParameters& other) const;
};

// The per-block setting, with the mask key.
class CMaskLensBlurSetting : public CBaseMaskSettingArray, public LensBlurParameters {
 public:
  static constexpr int kSettingID = 34;
  CMaskLensBlurSetting();
  explicit CMaskLensBlurSetting(const MaskLensBlurSetting& record);
  explicit CMaskLensBlurSetting(const CMaskLensBlurSetting* pMaskBlur);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
};

// The source preparation of the front step, without a mask.
class CMaskBlurInfoSetting : public CBaseEffectSetting, public LensBlurParameters {
 public:
  static constexpr int kSettingID = 34;
  explicit CMaskBlurInfoSetting(const CSettingInfo& info = DefaultInfo());
  CMaskBlurInfoSetting(const MaskLensBlurSetting& record, const CSettingInfo& info);
  explicit CMaskBlurInfoSetting(const CMaskBlurInfoSetting* pBlurInfoSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Nothing of it goes back into a record.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override { return E_NOTIMPL; }
  HRESULT Update(const CBaseEffectSetting* pOther) override { return E_NOTIMPL; }

 private:
  static CSettingInfo DefaultInfo();
};

class CLensBlurControl : public CBlurControl {
 public:
  CLensBlurControl() = default;
  ~CLensBlurControl() override;

  static bool IsNoEffect(const CMaskLensBlurSetting& setting);
  static int GetNeighborSize(int nWidth, int nHeight, const CMaskLensBlurSetting& setting);

  // Hands the engine types their source: the ratio buffer for circular,
  // zoom and motion, the master buffer for bokeh (only while *pbBokehSource
  // is set; it is cleared once sent). Types without a source succeed.
  HRESULT SetBlurSrcImage(const tagBufferData& ratio, const tagBufferData& master,
                          const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource);
  HRESULT SetBlurSrcImage(const tagBufferDataChunk& ratio, const tagBufferDataChunk& master,
                          const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource);
  // The same checks and interface now, the engine handed the source by the
  // first GetBlur after it (the pictures must stay until then): the
  // engine's work pictures for the source (tens of MB) are then made after
  // the blocks' earlier tasks, not under them. A failed hand-over is that
  // GetBlur's answer. A later call, or a release, drops a source not yet
  // handed over.
  HRESULT DeferBlurSrcImage(const tagBufferData& ratio, const tagBufferData& master,
                            const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource);
  HRESULT DeferBlurSrcImage(const tagBufferDataChunk& ratio, const tagBufferDataChunk& master,
                            const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource);
  // The blurred block: region is the block's place in the image.
  HRESULT GetBlur(const tagPixelBuffer& input, const CMaskLensBlurSetting& setting, tagPixelBuffer& blur,
                  const tagVxRECT& region, int nImageWidth, int nImageHeight);
  // All four channels mixed by the mask's weight.
  HRESULT ApplyBlur(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                    tagBufferData& mask) const;

  // The engine's work buffers; the interface stays.
  HRESULT ReleaseLensBlurBuffers();
  // Hands the interface back; the next engine type obtains a new one.
  HRESULT ReleaseBlur();

  IBlur* GetBlurInterface() const { return m_lease.Get(); }
  bool IsChunkSource() const { return m_bChunkSource; }

 private:
  HRESULT m_fnCreateLensBlurStrategy(int nVersion) { return m_lease.Obtain(nVersion); }
  template <class TBuffer>
  HRESULT m_fnSetBlurSrcImage(const TBuffer& ratio, const TBuffer& master, const CMaskBlurInfoSetting* pBlurInfoSetting,
                              signed char* pbBokehSource);
  template <class TBuffer>
  HRESULT m_fnDeferBlurSrcImage(const TBuffer& ratio, const TBuffer& master,
                                const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource);
  // Hands the engine the deferred source; the caller holds m_engineLock.
  HRESULT m_fnSendPendingSource();
  HRESULT m_fnGetEngineBlur(const CMaskLensBlurSetting& setting, tagPixelBuffer& blur, const tagVxRECT& region,
                            int nImageWidth, int nImageHeight);

  // A source DeferBlurSrcImage took and no GetBlur has handed over yet.
  struct PendingSource {
    std::unique_ptr<CMaskBlurInfoSetting> pSetting;  // null: none pending
    bool bChunk = false;
    tagBufferData ratio, master;
    tagBufferDataChunk ratioChunk, masterChunk;
    signed char* pbBokehSource = nullptr;
  };
  PendingSource m_pending;

  CBlurEngineLease m_lease;
  bool m_bChunkSource = false;
  // Blocks ask the engine for their regions at the same time; its blur
  // interface is not known to take concurrent calls.
  std::mutex m_engineLock;
};
