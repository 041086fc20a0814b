/*
 * Holds the settings of a masked lens blur and the control that drives the blur engine with them.
 * Both setting classes share LensBlurParameters, which carries the blur type and one group of
 * amounts per type. A caller hands over the source with SetBlurSrcImage, or with
 * DeferBlurSrcImage, which parks it in m_pending until the next engine blur. GetBlur then fills a
 * blur buffer for one region, and ApplyBlur blends that buffer with the input through the mask.
 * Normal blur bypasses the engine and works from the input passed to GetBlur. m_bChunkSource
 * remembers which buffer form the source had, and so which engine calls answer it.
 */
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"

#include <new>
#include <type_traits>
#include <vector>

#include "retouch/effect/masks/FocusWeight.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/base/MaskSettingList.h"

// ---------------------------------------------------------------------------
// The settings

void LensBlurParameters::TakeFrom(const MaskLensBlurSetting& record) {
  // The groups of all five types are copied, not just the active one, so amounts of an inactive
  // type survive a round trip through WriteTo.
  eBlurType = record.eBlurType;
  settingNormal = record.settingNormal;
  settingBokeh = record.settingBokeh;
  settingCircular = record.settingCircular;
  settingZoom = record.settingZoom;
  settingMotion = record.settingMotion;
}

void LensBlurParameters::WriteTo(MaskLensBlurSetting& record) const {
  record.eBlurType = eBlurType;
  record.settingNormal = settingNormal;
  record.settingBokeh = settingBokeh;
  record.settingCircular = settingCircular;
  record.settingZoom = settingZoom;
  record.settingMotion = settingMotion;
}

// Compares just the group that eBlurType selects. Two zoom settings with equal zoom amounts count
// as unchanged even if their bokeh strengths are 10 and 50.
bool LensBlurParameters::IsChangedFrom(const LensBlurParameters& other) const {
  if (eBlurType != other.eBlurType) return true;
  switch (eBlurType) {
    case BLUR_TYPE_NORMAL: return settingNormal != other.settingNormal;
    case BLUR_TYPE_BOKEH: return settingBokeh != other.settingBokeh;
    case BLUR_TYPE_CIRCULAR: return settingCircular != other.settingCircular;
    case BLUR_TYPE_ZOOM: return settingZoom != other.settingZoom;
    case BLUR_TYPE_MOTION: return settingMotion != other.settingMotion;
    // With the same type on both sides but no group for it, there is no amount that could differ.
    default: return false;
  }
}

namespace {

// Equal settings: the same identifier and class, neither type nor amount
// of that type changed.
bool SameLensBlur(const CBaseTaskInfo& self, const LensBlurParameters& mine, const CBaseTaskInfo* pOther) {
  // Effect version and mask keys are not compared here, so the same blur on two different masks
  // counts as equal.
  if (!pOther || pOther->eFunctionID != self.eFunctionID || pOther->nSettingID != self.nSettingID) return false;
  // Casts sideways from the task base to the parameter base, which lets one helper serve both
  // setting classes. An object without LensBlurParameters yields null and compares unequal.
  const auto* other = dynamic_cast<const LensBlurParameters*>(pOther);
  return other && !mine.IsChangedFrom(*other);
}

}  // namespace

CMaskLensBlurSetting::CMaskLensBlurSetting() {
  eFunctionID = FUNCTION_SET_LENS_BLUR_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_7;
}

// Delegates to the default constructor first, so the identifiers and version are in place before
// the record's values are added.
CMaskLensBlurSetting::CMaskLensBlurSetting(const MaskLensBlurSetting& record) : CMaskLensBlurSetting() {
  TakeFrom(record);
  // The record's mask becomes an entry in the key lists; GetTrTaskInfo reads entry 0 back out.
  MaskSettingList::AppendKey(*this, record.nMaskType, record.nMaskID);
}

// Does not delegate to the default constructor: the mask setting part comes from the source
// through TakeMaskSetting. A null source is logged and nothing is copied.
CMaskLensBlurSetting::CMaskLensBlurSetting(const CMaskLensBlurSetting* pMaskBlur) {
  _ChkPtrLogVoid_(pMaskBlur);
  if (!pMaskBlur) return;
  TakeMaskSetting(*pMaskBlur);
  // Assigns through the base reference, so just the blur type and its groups are copied by this
  // line.
  static_cast<LensBlurParameters&>(*this) = *pMaskBlur;
}

CBaseTaskInfo* CMaskLensBlurSetting::DeepCopy() const { return CopySetting(*this); }

bool CMaskLensBlurSetting::IsEqual(const CBaseTaskInfo* pOther) const { return SameLensBlur(*this, *this, pOther); }

// Writes the setting into the caller's task record in place. Of the mask lists only entry 0 is
// written, since the record has room for one type and one ID.
HRESULT CMaskLensBlurSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  MaskLensBlurSetting& record = taskInfo.MaskLensBlurSetting;
  WriteTo(record);
  // A setting without a mask key has none to write: the record keeps its own.
  if (!m_vecMaskType.empty()) record.nMaskType = m_vecMaskType[0];
  if (!m_vecMaskID.empty()) record.nMaskID = m_vecMaskID[0];
  return S_OK;
}

CSettingInfo CMaskBlurInfoSetting::DefaultInfo() {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  info.eEffectVersion = EFFECT_VERSION_7;
  return info;
}

CMaskBlurInfoSetting::CMaskBlurInfoSetting(const CSettingInfo& info) {
  // Must come before the assignments below: they fix this class's own identity over whatever
  // function the passed info names.
  TakeSettingInfo(info);
  eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  eSettingClass = SETTING_CLASS_EFFECT;
  nSettingID = kSettingID;
}

CMaskBlurInfoSetting::CMaskBlurInfoSetting(const MaskLensBlurSetting& record, const CSettingInfo& info)
    : CMaskBlurInfoSetting(info) {
  // Takes the blur values alone; the record's mask type and mask ID are not kept in this setting.
  TakeFrom(record);
}

CMaskBlurInfoSetting::CMaskBlurInfoSetting(const CMaskBlurInfoSetting* pBlurInfoSetting) {
  // Set ahead of the null check, so the class is right even when there is no source to copy from.
  eSettingClass = SETTING_CLASS_EFFECT;
  _ChkPtrLogVoid_(pBlurInfoSetting);
  if (!pBlurInfoSetting) return;
  // Copied field by field, so a field added to this setting needs a line here too.
  // DeferBlurSrcImage depends on this constructor for the copy it keeps.
  eFunctionID = pBlurInfoSetting->eFunctionID;
  nSettingID = pBlurInfoSetting->nSettingID;
  eEffectVersion = pBlurInfoSetting->eEffectVersion;
  eContentType = pBlurInfoSetting->eContentType;
  static_cast<LensBlurParameters&>(*this) = *pBlurInfoSetting;
}

CBaseTaskInfo* CMaskBlurInfoSetting::DeepCopy() const { return CopySetting(*this); }

bool CMaskBlurInfoSetting::IsEqual(const CBaseTaskInfo* pOther) const { return SameLensBlur(*this, *this, pOther); }

// ---------------------------------------------------------------------------
// The effect

namespace {

// The engine's picture of a caller buffer (strides in bytes).
template <class TImage>
void Describe(const tagBufferData& buffer, TImage& image) {
  // Passes on the pointer without copying pixels: the engine's picture refers to the caller's
  // memory.
  image.nWidth = buffer.nWidth;
  image.nHeight = buffer.nHeight;
  image.nStride = buffer.nStride;
  image.pData = buffer.pBuffer;
}
template <class TImage>
void Describe(const tagBufferDataChunk& buffer, TImage& image) {
  image.nWidth = buffer.nWidth;
  image.nHeight = buffer.nHeight;
  // The bokeh row table carries no stride (0).
  if constexpr (!std::is_same_v<TImage, BokehImageChunk>) image.nStride = buffer.nStride;
  image.ppRows = buffer.ppBuffer;
}

// The rectangle a radial record holds or asks for.
template <class TImage>
void Place(TImage& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // Right and bottom are the edges just past the last pixel when a whole image is placed: 1920 x
  // 1080 gives 0, 0, 1920, 1080.
  image.left = left;
  image.top = top;
  image.right = right;
  image.bottom = bottom;
}

// These two aliases pick the engine's record from the caller's buffer type, so one template body
// can serve both contiguous and row-table sources.
template <class TBuffer>
using BokehOf = std::conditional_t<std::is_same_v<TBuffer, tagBufferData>, BokehImage, BokehImageChunk>;
template <class TBuffer>
using RadialOf = std::conditional_t<std::is_same_v<TBuffer, tagBufferData>, RadialBlurImage, RadialBlurImageChunk>;

}  // namespace

// Buffers are released while the lease still holds the engine; ReleaseBlur gives the lease back
// afterwards.
CLensBlurControl::~CLensBlurControl() {
  ReleaseLensBlurBuffers();
  ReleaseBlur();
}

// The negated comparisons also treat negative and NaN amounts as no effect. Motion differs: just a
// Strength of exactly 0 counts, and an unknown type has no effect.
bool CLensBlurControl::IsNoEffect(const CMaskLensBlurSetting& setting) {
  switch (setting.eBlurType) {
    case BLUR_TYPE_NORMAL: return !(setting.settingNormal.dBlurLevel > 0.0);
    case BLUR_TYPE_BOKEH: return !(setting.settingBokeh.nStrength > 0);
    case BLUR_TYPE_CIRCULAR: return !(setting.settingCircular.fStrength > 0.0f);
    case BLUR_TYPE_ZOOM: return !(setting.settingZoom.fStrength > 0.0f);
    case BLUR_TYPE_MOTION: return setting.settingMotion.Strength == 0;
    default: return true;
  }
}

// The engine blurs from the whole source it was handed: its types need no
// border.
int CLensBlurControl::GetNeighborSize(int nWidth, int nHeight, const CMaskLensBlurSetting& setting) {
  // Normal blur needs pixels around the region, twice the radius on a side: a radius of 12 asks
  // for a border of 24.
  return setting.eBlurType == BLUR_TYPE_NORMAL ? 2 * GetRadiusSize(nWidth, nHeight, setting.settingNormal.dBlurLevel)
                                               : 0;
}

HRESULT CLensBlurControl::SetBlurSrcImage(const tagBufferData& ratio, const tagBufferData& master,
                                          const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource) {
  return m_fnSetBlurSrcImage(ratio, master, pBlurInfoSetting, pbBokehSource);
}

HRESULT CLensBlurControl::SetBlurSrcImage(const tagBufferDataChunk& ratio, const tagBufferDataChunk& master,
                                          const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource) {
  return m_fnSetBlurSrcImage(ratio, master, pBlurInfoSetting, pbBokehSource);
}

template <class TBuffer>
HRESULT CLensBlurControl::m_fnSetBlurSrcImage(const TBuffer& ratio, const TBuffer& master,
                                              const CMaskBlurInfoSetting* pBlurInfoSetting,
                                              signed char* pbBokehSource) {
  // Takes no lock itself. DeferBlurSrcImage and m_fnSendPendingSource reach it with m_engineLock
  // already held, and a std::mutex must not be locked again by the thread that owns it.
  constexpr bool bChunk = std::is_same_v<TBuffer, tagBufferDataChunk>;
  _ChkPtrRtn_(pBlurInfoSetting);
  const int nType = pBlurInfoSetting->eBlurType;
  // The range test relies on bokeh, circular, zoom and motion being consecutive values. Normal
  // blur also lands here, since it needs no engine source; the call succeeds and still records the
  // buffer form.
  if (nType < BLUR_TYPE_BOKEH || nType > BLUR_TYPE_MOTION) {
    DebugMsg("Not supported!!! Blur type(%d)", nType);
    m_bChunkSource = bChunk;
    return S_OK;
  }
  HRESULT hr = m_fnCreateLensBlurStrategy(pBlurInfoSetting->eEffectVersion);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnCreateLensBlurStrategy(pBlurInfoSetting->eEffectVersion) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  IBlur* pBlur = m_lease.Get();
  RadialOf<TBuffer> image;
  Describe(ratio, image);
  // The radial and motion types blur from the ratio image, placed as one full rectangle; bokeh
  // uses the master image instead.
  Place(image, 0, 0, ratio.nWidth, ratio.nHeight);
  switch (nType) {
    case BLUR_TYPE_BOKEH: {
      // The caller's flag says whether the bokeh source still has to be handed over. A null or
      // zero flag skips the upload and keeps the successful result from above; after an upload the
      // flag is cleared, so the next call does not repeat it.
      if (!pbBokehSource || !*pbBokehSource) break;
      BokehOf<TBuffer> bokeh;
      Describe(master, bokeh);
      bokeh.nFullWidth = master.nWidth;
      bokeh.nFullHeight = master.nHeight;
      if constexpr (bChunk)
        hr = pBlur->SetBokehImageChunk(bokeh);
      else
        hr = pBlur->SetBokehImage(bokeh);
      *pbBokehSource = 0;
      break;
    }
    case BLUR_TYPE_CIRCULAR: {
      // Just the centre goes in with the source. Strength and direction follow in GetBlur, so they
      // can change without setting the source again; zoom works the same way.
      const BlurSettingCircular& s = pBlurInfoSetting->settingCircular;
      if constexpr (bChunk)
        hr = pBlur->SetCircularBlurImageChunk(image, s.fCenterX, s.fCenterY);
      else
        hr = pBlur->SetCircularBlurImage(image, s.fCenterX, s.fCenterY);
      break;
    }
    case BLUR_TYPE_ZOOM: {
      const BlurSettingZoom& s = pBlurInfoSetting->settingZoom;
      if constexpr (bChunk)
        hr = pBlur->SetZoomBlurImageChunk(image, s.fCenterX, s.fCenterY);
      else
        hr = pBlur->SetZoomBlurImage(image, s.fCenterX, s.fCenterY);
      break;
    }
    // The range test above leaves motion as the one type that gets here. Its strength and
    // direction go in with the source, and the later request carries just a rectangle, so changing
    // either means setting the source again.
    default: {
      const BlurSettingMotion& s = pBlurInfoSetting->settingMotion;
      const float fStrength = static_cast<float>(s.Strength);
      if constexpr (bChunk)
        hr = pBlur->SetMotionBlurImageChunk(image, fStrength, s.Direction, master.nWidth, master.nHeight);
      else
        hr = pBlur->SetMotionBlurImage(image, fStrength, s.Direction, master.nWidth, master.nHeight);
      break;
    }
  }
  // Read by m_fnGetEngineBlur, which must ask for zoom and circular results in the same form as
  // the source.
  m_bChunkSource = bChunk;
  return hr;
}

HRESULT CLensBlurControl::DeferBlurSrcImage(const tagBufferData& ratio, const tagBufferData& master,
                                            const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource) {
  return m_fnDeferBlurSrcImage(ratio, master, pBlurInfoSetting, pbBokehSource);
}

HRESULT CLensBlurControl::DeferBlurSrcImage(const tagBufferDataChunk& ratio, const tagBufferDataChunk& master,
                                            const CMaskBlurInfoSetting* pBlurInfoSetting, signed char* pbBokehSource) {
  return m_fnDeferBlurSrcImage(ratio, master, pBlurInfoSetting, pbBokehSource);
}

template <class TBuffer>
HRESULT CLensBlurControl::m_fnDeferBlurSrcImage(const TBuffer& ratio, const TBuffer& master,
                                                const CMaskBlurInfoSetting* pBlurInfoSetting,
                                                signed char* pbBokehSource) {
  constexpr bool bChunk = std::is_same_v<TBuffer, tagBufferDataChunk>;
  std::lock_guard<std::mutex> lock(m_engineLock);
  // A new source replaces the waiting one instead of queueing behind it: after two deferred calls
  // in a row, just the second is sent. Clearing first also means an early return leaves no stale
  // source.
  m_pending = PendingSource();
  _ChkPtrRtn_(pBlurInfoSetting);
  const int nType = pBlurInfoSetting->eBlurType;
  // Types without an engine source answer at once, as SetBlurSrcImage does.
  if (nType < BLUR_TYPE_BOKEH || nType > BLUR_TYPE_MOTION)
    return m_fnSetBlurSrcImage(ratio, master, pBlurInfoSetting, pbBokehSource);
  // The engine is obtained now, although the source waits, so that a failure reaches this caller
  // and not a later GetBlur.
  const HRESULT hr = m_fnCreateLensBlurStrategy(pBlurInfoSetting->eEffectVersion);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnCreateLensBlurStrategy(pBlurInfoSetting->eEffectVersion) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  // Copies the setting, so the caller may change or free its own before the source is sent. A
  // non-null pSetting is also the mark that a source is waiting.
  m_pending.pSetting.reset(new (std::nothrow) CMaskBlurInfoSetting(pBlurInfoSetting));
  // Without room for the copy the source goes at once.
  if (!m_pending.pSetting) return m_fnSetBlurSrcImage(ratio, master, pBlurInfoSetting, pbBokehSource);
  m_pending.bChunk = bChunk;
  if constexpr (bChunk) {
    m_pending.ratioChunk = ratio;
    m_pending.masterChunk = master;
  } else {
    m_pending.ratio = ratio;
    m_pending.master = master;
  }
  // Kept as a pointer: the flag is read and cleared when the source is sent, so it must stay alive
  // until then or until the pending source is dropped.
  m_pending.pbBokehSource = pbBokehSource;
  m_bChunkSource = bChunk;
  return S_OK;
}

// The caller must hold m_engineLock, which guards m_pending.
HRESULT CLensBlurControl::m_fnSendPendingSource() {
  if (!m_pending.pSetting) return S_OK;
  // Moved out and reset before sending, so each deferred source is sent at most once, even if the
  // engine refuses it.
  PendingSource pending = std::move(m_pending);
  m_pending = PendingSource();
  return pending.bChunk ? m_fnSetBlurSrcImage(pending.ratioChunk, pending.masterChunk, pending.pSetting.get(),
                                              pending.pbBokehSource)
                        : m_fnSetBlurSrcImage(pending.ratio, pending.master, pending.pSetting.get(),
                                              pending.pbBokehSource);
}

// Engine types ignore the input argument and blur from the source set or deferred earlier, so that
// call has to come first. Normal blur needs no such call and reads the input directly.
HRESULT CLensBlurControl::GetBlur(const tagPixelBuffer& input, const CMaskLensBlurSetting& setting,
                                  tagPixelBuffer& blur, const tagVxRECT& region, int nImageWidth, int nImageHeight) {
  tagPixelBuffer& pixelBufferBlur = blur;
  _ChkPtrRtn_(pixelBufferBlur.pBuffer);
  const int nType = setting.eBlurType;
  if (nType == BLUR_TYPE_NORMAL)
    return m_fnGetFastBlur(input, GetRadiusSize(nImageWidth, nImageHeight, setting.settingNormal.dBlurLevel), blur,
                           static_cast<CBlurControl*>(this));
  // Unknown types leave the blur buffer untouched and still report success.
  if (nType < BLUR_TYPE_NORMAL || nType > BLUR_TYPE_MOTION) {
    DebugMsg("Not supported!!! Blur type(%d)", nType);
    return S_OK;
  }
  const int nVersion = setting.eEffectVersion;
  const HRESULT hr = m_fnCreateLensBlurStrategy(nVersion);
  if (hr < 0) {
    // Motion passes the error on without logging it.
    if (nType != BLUR_TYPE_MOTION)
      DebugMsg("[Assert] m_fnCreateLensBlurStrategy(nVersion) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  return m_fnGetEngineBlur(setting, blur, region, nImageWidth, nImageHeight);
}

HRESULT CLensBlurControl::m_fnGetEngineBlur(const CMaskLensBlurSetting& setting, tagPixelBuffer& blur,
                                            const tagVxRECT& region, int nImageWidth, int nImageHeight) {
  IBlur* pBlur = m_lease.Get();
  // The pixel buffer's stride counts two-byte units while the engine wants bytes: a stride of 3000
  // becomes 6000.
  const int nRowBytes = 2 * blur.nStride;
  // Held until the result is written, so concurrent calls use the engine one at a time and the
  // first one sends the deferred source before any region is asked for.
  std::lock_guard<std::mutex> lock(m_engineLock);
  HRESULT hr = m_fnSendPendingSource();
  if (hr < 0) return hr;
  // Fetched again because sending the source goes through m_fnCreateLensBlurStrategy, after which
  // the earlier pointer may no longer be the leased engine.
  pBlur = m_lease.Get();
  if (setting.eBlurType == BLUR_TYPE_BOKEH) {
    BokehImage bokehImage;
    // Bokeh describes the tile by its own size plus an offset in the full image. A 256 x 256 tile
    // at (512, 256) of a 4000 x 3000 image has nWidth 256, nX 512 and nFullWidth 4000.
    bokehImage.nWidth = blur.nWidth;
    bokehImage.nHeight = blur.nHeight;
    bokehImage.nStride = nRowBytes;
    bokehImage.pData = reinterpret_cast<uint8_t*>(blur.pBuffer);
    bokehImage.nX = static_cast<int>(region.left);
    bokehImage.nY = static_cast<int>(region.top);
    bokehImage.nFullWidth = nImageWidth;
    bokehImage.nFullHeight = nImageHeight;
    const BlurSettingBokeh& settingBokeh = setting.settingBokeh;
    hr = pBlur->GetBokehImage(bokehImage, static_cast<BokehProcessMode>(settingBokeh.mode),
                              static_cast<BokehShape>(settingBokeh.shape), settingBokeh.nStrength);
    if (hr < 0)
      DebugMsg("[Assert] m_pLensBlurStrategy->GetBokehImage(bokehImage, (BokehProcessMode)(settingBokeh.mode), "
               "(BokehShape)(settingBokeh.shape), settingBokeh.nStrength) , Error! hr=%x",
               static_cast<unsigned>(hr));
    // Other success codes are folded into S_OK.
    return hr < 0 ? hr : S_OK;
  }
  RadialBlurImage result;
  // Here width and height are those of the full image, and the rectangle selects the tile: the
  // same example gives nWidth 4000 and the rectangle 512, 256, 768, 512. The data pointer still
  // addresses the tile's first row.
  result.nWidth = nImageWidth;
  result.nHeight = nImageHeight;
  result.nStride = nRowBytes;
  result.pData = reinterpret_cast<uint8_t*>(blur.pBuffer);
  Place(result, region.left, region.top, region.right, region.bottom);
  // Motion uses the contiguous request whatever form its source had, and returns the engine's code
  // unchanged.
  if (setting.eBlurType == BLUR_TYPE_MOTION) return pBlur->GetMotionBlurImage(result);

  const bool bZoom = setting.eBlurType == BLUR_TYPE_ZOOM;
  const float fStrength = bZoom ? setting.settingZoom.fStrength : setting.settingCircular.fStrength;
  const float fDirection = bZoom ? setting.settingZoom.fBlurDirection : setting.settingCircular.fBlurDirection;
  // A row-table source is answered through a row-table request. The blur buffer itself is
  // contiguous, so a temporary table of pointers to its rows is built.
  if (m_bChunkSource) {
    std::vector<uint8_t*> rows;
    try {
      // A negative height gives an empty table, and the fill loop below then does not run either.
      rows.resize(static_cast<size_t>(blur.nHeight > 0 ? blur.nHeight : 0));
    } catch (const std::bad_alloc&) {
      // Turns the allocation failure into a result code, so no exception leaves through this
      // HRESULT interface.
      return E_OUTOFMEMORY;
    }
    // The index is widened before multiplying, so large offsets do not overflow int. With 6000
    // bytes per row, row 3 starts at byte 18000.
    for (int i = 0; i < blur.nHeight; ++i)
      rows[i] = reinterpret_cast<uint8_t*>(blur.pBuffer) + static_cast<ptrdiff_t>(i) * nRowBytes;
    RadialBlurImageChunk chunk;
    chunk.nWidth = nImageWidth;
    chunk.nHeight = nImageHeight;
    chunk.nStride = nRowBytes;
    // Borrowed from the local vector, so the table is valid just for the engine call below.
    chunk.ppRows = rows.data();
    Place(chunk, region.left, region.top, region.right, region.bottom);
    hr = bZoom ? pBlur->GetZoomBlurImageChunk(chunk, fStrength, fDirection)
               : pBlur->GetCircularBlurImageChunk(chunk, fStrength, fDirection);
    if (hr < 0) {
      if (bZoom)
        DebugMsg("[Assert] m_pLensBlurStrategy->GetZoomBlurImageChunk(result, settingZoom.fStrength, "
                 "settingZoom.fBlurDirection) , Error! hr=%x",
                 static_cast<unsigned>(hr));
      else
        DebugMsg("[Assert] m_pLensBlurStrategy->GetCircularBlurImageChunk(result, settingCircular.fStrength, "
                 "settingCircular.fBlurDirection) , Error! hr=%x",
                 static_cast<unsigned>(hr));
    }
  } else {
    hr = bZoom ? pBlur->GetZoomBlurImage(result, fStrength, fDirection)
               : pBlur->GetCircularBlurImage(result, fStrength, fDirection);
    if (hr < 0) {
      if (bZoom)
        DebugMsg("[Assert] m_pLensBlurStrategy->GetZoomBlurImage(result, settingZoom.fStrength, "
                 "settingZoom.fBlurDirection) , Error! hr=%x",
                 static_cast<unsigned>(hr));
      else
        DebugMsg("[Assert] m_pLensBlurStrategy->GetCircularBlurImage(result, settingCircular.fStrength, "
                 "settingCircular.fBlurDirection) , Error! hr=%x",
                 static_cast<unsigned>(hr));
    }
  }
  return hr < 0 ? hr : S_OK;
}

// Runs after GetBlur, whose filled buffer is passed in here as blur.
HRESULT CLensBlurControl::ApplyBlur(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                                    tagBufferData& mask) const {
  return m_fnBlend(input, output, blur, mask, true);
}

// Frees the engine's working buffers but keeps the lease. The groups go in order, and the first
// failure ends the call with its code.
HRESULT CLensBlurControl::ReleaseLensBlurBuffers() {
  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    // A deferred source is discarded unsent, so a new one has to be given before the next engine
    // blur.
    m_pending = PendingSource();
  }
  IBlur* pBlur = m_lease.Get();
  // Without a leased engine there is nothing to free, and that counts as success.
  if (!pBlur) return S_OK;
  HRESULT hr = pBlur->ReleaseBokehBuffers();
  if (hr < 0) {
    DebugMsg("[Assert] m_pLensBlurStrategy->ReleaseBokehBuffers() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  if ((hr = pBlur->ReleaseFocusEffectBuffers()) < 0) {
    DebugMsg("[Assert] m_pLensBlurStrategy->ReleaseFocusEffectBuffers() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  if ((hr = pBlur->ReleaseRadialBlurBuffers()) < 0) {
    DebugMsg("[Assert] m_pLensBlurStrategy->ReleaseRadialBlurBuffers() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

// Gives up the engine itself, not just its buffers; a later source or blur call obtains one again
// through m_fnCreateLensBlurStrategy.
HRESULT CLensBlurControl::ReleaseBlur() {
  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    m_pending = PendingSource();
  }
  IBlur* pBlur = m_lease.Get();
  if (!pBlur) return S_OK;
  // Must precede Return, while the engine is still leased. Its result is ignored so that the lease
  // goes back in any case.
  pBlur->ReleaseBokehBuffers();
  m_lease.Return();
  return S_OK;
}
