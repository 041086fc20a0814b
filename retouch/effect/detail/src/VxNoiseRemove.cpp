/*
 * Drives a denoising engine obtained from one of two loaders, chosen by video mode, and keeps one
 * main denoiser plus one per mask block. The usual path has two stages: a region preparation hands
 * the engine the picture and strengths and records the rectangle, then tile calls fetch results
 * from inside that rectangle at offsets relative to it. Both stages must ask for the same engine
 * version and video mode, since a change replaces the main denoiser together with its prepared
 * picture. The masked path prepares, fetches and blends within a single call. A smaller effect at
 * the end forwards to this one or runs separate luma and chroma removers, depending on the mode.
 */
#include "retouch/effect/detail/VxNoiseRemove.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

// Four 16-bit values per pixel, used to turn a rectangle's left edge into a byte offset.
constexpr int kBytesPerPixel = 8;

const char kAmbrelCreateText[] =
    "[Assert] (*g_AmbrelLoaderPtr.Get()).CreateDenoise( &pDenoise, eEffectVersion ) , Error! (No return) hr=%x";
const char kGosmerCreateText[] =
    "[Assert] (*g_GosmerLoaderPtr.Get()).CreateDenoise( &pDenoise, eEffectVersion ) , Error! (No return) hr=%x";
const char kAmbrelMaskCreateText[] =
    "[Assert] (*g_AmbrelLoaderPtr.Get()).CreateDenoise( &m_pPhotoDenoiseMask[nBlockIndex], "
    "vecCNoiseSetting[0].eEffectVersion ) , Error! (No return) hr=%x";
const char kGosmerMaskCreateText[] =
    "[Assert] (*g_GosmerLoaderPtr.Get()).CreateDenoise( &m_pPhotoDenoiseMask[nBlockIndex], "
    "vecCNoiseSetting[0].eEffectVersion ) , Error! (No return) hr=%x";

bool IsNonEmpty(const tagVxRECT& r) { return r.left < r.right && r.top < r.bottom; }

// Right and bottom are exclusive, so a right edge equal to nWidth still fits. An inverted
// rectangle such as 10 to 5 would pass, which is why IsNonEmpty is tested along with it.
bool Inside(const tagVxRECT& r, int64_t nWidth, int64_t nHeight) {
  return r.left >= 0 && r.top >= 0 && r.right <= nWidth && r.bottom <= nHeight;
}

// The strengths and image of the version family's preparation; the engine's
// answers to the single calls are not looked at.
template <class SetImage>
HRESULT RunPreparation(IDenoise2* pPhotoDenoise, bool bV5, const CNoiseSetting& s, SetImage setImage) {
  _ChkPtrRtn_(pPhotoDenoise);
  setImage(pPhotoDenoise);
  pPhotoDenoise->SetDenoiseLumaStrength(s.nLAmount);
  pPhotoDenoise->SetDenoiseLumaDetail(s.nLDetail);
  // Luma contrast is handed over from version 5 on only.
  if (bV5) pPhotoDenoise->SetDenoiseLumaContrast(s.nLContrast);
  pPhotoDenoise->SetDenoiseChromaStrength(s.nCAmount);
  pPhotoDenoise->SetDenoiseChromaDetail(s.nCDetail);
  pPhotoDenoise->SetDenoiseMaxMemoryUsageMB(CVxNoiseRemove::kMaxMemoryMB);
  // Earlier versions are told to run once image and strengths are set. For version 5 no such call
  // is made; m_fnGetDenoiseImage goes on to set the overlap size and ask for the result.
  if (!bV5) pPhotoDenoise->DoDenoise();
  return S_OK;
}

// The mask value of pixel x in row y, little-endian over its bytes.
int MaskValue(const tagBufferData& mask, int nBytes, int x, int y) {
  // Both offsets are in bytes: the mask's stride is used as it is and x is scaled by the size of
  // one value.
  const BYTE* p = mask.pBuffer + static_cast<ptrdiff_t>(y) * mask.nStride + static_cast<ptrdiff_t>(x) * nBytes;
  int v = 0;
  // Starts at the highest byte, so the bytes 0x34, 0x12 give 0x12 and then 0x1234.
  for (int b = nBytes - 1; b >= 0; --b) v = (v << 8) | p[b];
  return v;
}

}  // namespace

CVxNoiseRemove::CVxNoiseRemove() : CBaseEffect(1, 1) {}

CVxNoiseRemove::~CVxNoiseRemove() { m_fnFreeDenoise(); }

IDenoise2* CVxNoiseRemove::Api(const Denoiser& d) {
  // Every engine version answers its denoise identifier with its IDenoise2;
  // version 4's later operations only answer E_NOTIMPL.
  return static_cast<IDenoise2*>(d.pDenoise);
}

// Replaces whatever d holds by a new denoiser from the loader that fits the mode. Version and mode
// are recorded even when creation fails, so callers have to test pDenoise to learn whether there
// is one.
HRESULT CVxNoiseRemove::m_fnCreateDenoise(Denoiser& d, EFFECT_VERSION eVersion, bool bVideoMode,
                                          const char* pszAmbrelText, const char* pszGosmerText) {
  // Must come first: the old denoiser is given back through the loader stored in d, which the
  // lines below overwrite.
  m_fnReleaseDenoise(d);
  HRESULT hr;
  if (!bVideoMode) {
    d.pAmbrel = vxretouch::GetAmbrelLoader();
    hr = d.pAmbrel ? d.pAmbrel->CreateDenoise(&d.pDenoise, eVersion) : E_POINTER;
    if (hr < 0) DebugMsg(pszAmbrelText, static_cast<unsigned>(hr));
  } else {
    d.pGosmer = vxretouch::GetGosmerLoader();
    hr = d.pGosmer ? d.pGosmer->CreateDenoise(&d.pDenoise, eVersion) : E_POINTER;
    if (hr < 0) DebugMsg(pszGosmerText, static_cast<unsigned>(hr));
  }
  d.eVersion = eVersion;
  d.bVideoMode = bVideoMode;
  return hr;
}

// Keeps the main denoiser while version and mode match, and otherwise makes a new one, losing the
// prepared picture. After a failed creation pDenoise is null, so the next call tries again.
HRESULT CVxNoiseRemove::m_fnEnsureDenoise(EFFECT_VERSION eVersion, bool bVideoMode) {
  Denoiser& d = m_PhotoDenoise;
  if (d.pDenoise && d.eVersion == eVersion && d.bVideoMode == bVideoMode) return S_OK;
  return m_fnCreateDenoise(d, eVersion, bVideoMode, kAmbrelCreateText, kGosmerCreateText);
}

// Gives a denoiser back in a fixed order: its buffers, then the object through the loader that
// made it, and the loader itself last. Calling it on an empty slot does nothing, and the result is
// the engine's answer to ReleaseBuffer.
HRESULT CVxNoiseRemove::m_fnReleaseDenoise(Denoiser& d) {
  if (!d.pDenoise) return S_OK;
  const HRESULT hr = Api(d)->ReleaseBuffer();
  // The row table describes the main denoiser's prepared picture only.
  if (&d == &m_PhotoDenoise) m_ppRowTable.reset();
  if (d.bVideoMode) {
    if (d.pGosmer) d.pGosmer->ReleaseDenoise(&d.pDenoise, EFFECT_VERSION_5);
  } else if (d.pAmbrel) {
    // Versions are folded into two families for the release: version 4 goes back as version 3,
    // anything from version 5 up as version 5.
    d.pAmbrel->ReleaseDenoise(&d.pDenoise, d.eVersion >= EFFECT_VERSION_5 ? EFFECT_VERSION_5 : EFFECT_VERSION_3);
  }
  d.pDenoise = nullptr;
  // The hold on the loader ends only after the release above has gone through it.
  d.pAmbrel.reset();
  d.pGosmer.reset();
  return hr;
}

// Empties the main denoiser and all mask slots. Repeated calls are harmless because
// m_fnReleaseDenoise skips empty slots; the engine's answers are not passed on.
HRESULT CVxNoiseRemove::m_fnFreeDenoise() {
  m_fnReleaseDenoise(m_PhotoDenoise);
  for (Denoiser& d : m_PhotoDenoiseMask) m_fnReleaseDenoise(d);
  return S_OK;
}

HRESULT CVxNoiseRemove::ReleaseDenoise() { return m_fnFreeDenoise(); }

// Remembers the five strengths that IsNeedUpdate later compares with a new setting.
void CVxNoiseRemove::m_fnStoreStrengths(const CNoiseSetting& s) {
  m_nLAmount = s.nLAmount;
  m_nCAmount = s.nCAmount;
  m_nLDetail = s.nLDetail;
  m_nCDetail = s.nCDetail;
  m_nLContrast = s.nLContrast;
}

// ---------------------------------------------------------------- preparation

// The checks and bookkeeping both region sources open with; S_OK to go on.
template <class TSource>
HRESULT CVxNoiseRemove::m_fnBeginRegion(const TSource& source, const void* pPixels, const tagVxRECT& rect,
                                        const CNoiseSetting& setting) {
  // Tested before the denoiser is touched, so a source of the wrong format does not replace an
  // existing one.
  if (source.ePixelFormat != PIXEL_ARGB64) return E_INVALIDARG;
  // The result is not used; the pointer test that follows decides whether there is a denoiser to
  // work with.
  m_fnEnsureDenoise(setting.eEffectVersion, setting.IsVideo());
  if (!m_PhotoDenoise.pDenoise) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pPhotoDenoise is nullptr!");
    return E_POINTER;
  }
  if (!pPixels) {
    DebugMsg(std::is_same<TSource, tagBufferData>::value
                 ? "[Assert][_ChkPtrRtn_] bufferDataSrc.pBuffer is nullptr!"
                 : "[Assert][_ChkPtrRtn_] bufferDataChunkSrc.ppBuffer is nullptr!");
    return E_POINTER;
  }
  // The rectangle must lie inside the source: the engine reads all of it.
  if (!setting.HasStrengthsInRange() || !IsNonEmpty(rect) || !Inside(rect, source.nWidth, source.nHeight))
    return E_INVALIDARG;
  // The region is recorded only after all checks have passed. m_rcDenoise then serves as the limit
  // for m_fnCheckTile, the origin for tile offsets and one side of the comparison in IsNeedUpdate.
  m_nDenoiseFormat = kDenoiseFormatBGRA64;
  m_nColorSpace = source.eColorSpace;
  m_rcDenoise = rect;
  return S_OK;
}

HRESULT CVxNoiseRemove::PreProcessNoiseInfo(const tagBufferData& bufferDataSrc, tagVxRECT rect,
                                            const CNoiseSetting& setting) {
  const HRESULT hrBegin = m_fnBeginRegion(bufferDataSrc, bufferDataSrc.pBuffer, rect, setting);
  if (hrBegin != S_OK) return hrBegin;
  DenoiseImage image;
  image.width = static_cast<int>(rect.right - rect.left);
  image.height = static_cast<int>(rect.bottom - rect.top);
  image.stride = bufferDataSrc.nStride;
  // Points at the rectangle's first pixel, while the stride stays that of the whole source so that
  // rows still step correctly. A left edge of 100 lies 800 bytes into its row.
  image.buffer = bufferDataSrc.pBuffer + rect.top * bufferDataSrc.nStride + rect.left * kBytesPerPixel;
  image.resize_ratio = setting.fResizeRatio;
  image.raw_iso_speed = setting.nISO;
  DebugMsg(
      "CVxNoiseRemove PreProcessNoiseInfo W(%d) H(%d) S(%d) nLAmount(%d) nLDetail(%d) nCAmount(%d) nCDetail(%d) "
      "ROI(%d, %d) resize_ratio(%f) raw_iso_speed(%d)",
      image.width, image.height, image.stride, setting.nLAmount, setting.nLDetail, setting.nCAmount,
      setting.nCDetail, static_cast<int>(rect.left), static_cast<int>(rect.top),
      static_cast<double>(image.resize_ratio), image.raw_iso_speed);
  IDenoise2* pPhotoDenoise = Api(m_PhotoDenoise);
  const HRESULT hr = RunPreparation(pPhotoDenoise, m_PhotoDenoise.eVersion >= EFFECT_VERSION_5, setting,
                                    [&image](IDenoise2* p) { p->SetDenoiseImage(image); });
  m_fnStoreStrengths(setting);
  return hr;
}

// The form for a source given as a table of row pointers. The engine receives a table whose first
// entry is the rectangle's first row, starting at its left edge.
HRESULT CVxNoiseRemove::PreProcessNoiseInfo(const tagBufferDataChunk& bufferDataChunkSrc, tagVxRECT rect,
                                            const CNoiseSetting& setting) {
  const HRESULT hrBegin = m_fnBeginRegion(bufferDataChunkSrc, bufferDataChunkSrc.ppBuffer, rect, setting);
  if (hrBegin != S_OK) return hrBegin;
  DenoiseImageChunk chunk;
  chunk.width = static_cast<int>(rect.right - rect.left);
  chunk.height = static_cast<int>(rect.bottom - rect.top);
  // A rectangle at the origin can use the source's own table, since a smaller width or height
  // needs no shifted pointers. The table then belongs to the caller and has to outlive the
  // engine's use of it.
  if (rect.left == 0 && rect.top == 0) {
    chunk.rows = bufferDataChunkSrc.ppBuffer;
  } else {
    // A shifted table is kept in a member because the engine is handed a pointer to it, and a
    // local one would be gone on return. The nothrow form turns a failed allocation into
    // E_OUTOFMEMORY.
    m_ppRowTable.reset(new (std::nothrow) BYTE*[chunk.height]);
    if (!m_ppRowTable) return E_OUTOFMEMORY;
    // With top 20 and left 3, entry 0 is source row 20 advanced by 24 bytes.
    for (int i = 0; i < chunk.height; ++i)
      m_ppRowTable[i] = bufferDataChunkSrc.ppBuffer[rect.top + i] + rect.left * kBytesPerPixel;
    chunk.rows = m_ppRowTable.get();
  }
  chunk.resize_ratio = setting.fResizeRatio;
  chunk.raw_iso_speed = setting.nISO;
  DebugMsg(
      "CVxNoiseRemove PreProcessNoiseInfo_Chunk W(%d) H(%d) S(%d) nLAmount(%d) nLDetail(%d) nCAmount(%d) "
      "nCDetail(%d) ROI(%d, %d) resize_ratio(%f) raw_iso_speed(%d)",
      chunk.width, chunk.height, bufferDataChunkSrc.nStride, setting.nLAmount, setting.nLDetail,
      setting.nCAmount, setting.nCDetail, static_cast<int>(rect.left), static_cast<int>(rect.top),
      static_cast<double>(chunk.resize_ratio), chunk.raw_iso_speed);
  IDenoise2* pPhotoDenoise = Api(m_PhotoDenoise);
  const HRESULT hr = RunPreparation(pPhotoDenoise, m_PhotoDenoise.eVersion >= EFFECT_VERSION_5, setting,
                                    [&chunk](IDenoise2* p) { p->SetDenoiseImageChunk(chunk); });
  m_fnStoreStrengths(setting);
  return hr;
}

// Prepares a complete 16-bit buffer on the given denoiser, main or mask. It records neither a
// region nor strengths, so what the tile checks and IsNeedUpdate compare against stays unchanged.
HRESULT CVxNoiseRemove::m_fnPrepareWhole(const Denoiser& d, PIXEL* pPixels, int nWidth, int nHeight, int nStride,
                                         const CNoiseSetting& setting) {
  DenoiseImage image;
  image.width = nWidth;
  image.height = nHeight;
  // Pixel buffers count their stride in 16-bit values and the engine image in bytes: 400 values
  // are 800 bytes.
  image.stride = 2 * nStride;
  image.buffer = reinterpret_cast<uint8_t*>(pPixels);
  image.resize_ratio = setting.fResizeRatio;
  image.raw_iso_speed = setting.nISO;
  DebugMsg(
      "CVxNoiseRemove PreProcessNoiseInfo W(%d) H(%d) nLAmount(%d) nLDetail(%d) nCAmount(%d) nCDetail(%d) "
      "resize_ratio(%f) raw_iso_speed(%d)",
      nWidth, nHeight, setting.nLAmount, setting.nLDetail, setting.nCAmount, setting.nCDetail,
      static_cast<double>(image.resize_ratio), image.raw_iso_speed);
  return RunPreparation(Api(d), d.eVersion >= EFFECT_VERSION_5, setting,
                        [&image](IDenoise2* p) { p->SetDenoiseImage(image); });
}

// Prepares the whole buffer on the main denoiser. The strengths are checked before the denoiser is
// made or replaced, and a missing denoiser is reported as E_FAIL here, not as E_POINTER as in the
// region forms.
HRESULT CVxNoiseRemove::PreProcessNoiseInfo(const tagPixelBuffer& pixelBufferSrc, const CNoiseSetting& setting) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  if (!setting.HasStrengthsInRange()) return E_INVALIDARG;
  DebugMsg("CVxNoiseRemove PreProcessNoiseInfo");
  m_fnEnsureDenoise(setting.eEffectVersion, setting.IsVideo());
  if (!m_PhotoDenoise.pDenoise) {
    DebugMsg("CVxNoiseRemove PreProcessNoiseInfo m_pPhotoDenoise NULL");
    return E_FAIL;
  }
  return m_fnPrepareWhole(m_PhotoDenoise, pixelBufferSrc.pBuffer, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight,
                          pixelBufferSrc.nStride, setting);
}

// ---------------------------------------------------------------- retrieval

HRESULT CVxNoiseRemove::m_fnGetDenoiseImage(const Denoiser& d, const DenoiseImage& request, int nOverlapSize) {
  IDenoise2* pPhotoDenoise = Api(d);
  // The engine's call gets a copy, since the caller's request is const.
  DenoiseImage image = request;
  if (d.eVersion >= EFFECT_VERSION_5) {
    DebugMsg("[m_fnGetDenoiseImage] V5 ::%x ", 0u);
    _ChkPtrRtn_(pPhotoDenoise);
    // The overlap has to be set before the request below, and is passed on from version 5 only.
    pPhotoDenoise->SetDenoiseImageOverlapSize(nOverlapSize);
    return pPhotoDenoise->GetDenoiseImage(image);
  }
  DebugMsg("[m_fnGetDenoiseImage] V3 ::%x ", 0u);
  _ChkPtrRtn_(pPhotoDenoise);
  return pPhotoDenoise->GetDenoiseImage(image);
}

HRESULT CVxNoiseRemove::m_fnCheckTile(const void* pPixels, const char* pszNullText, int nWidth, int nHeight,
                                      const tagVxRECT& rect, const CNoiseSetting& setting) {
  // A setting with another version or mode than the preparation's would put a fresh denoiser,
  // without a picture, in place of the prepared one.
  m_fnEnsureDenoise(setting.eEffectVersion, setting.IsVideo());
  if (!m_PhotoDenoise.pDenoise) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pPhotoDenoise is nullptr!");
    return E_POINTER;
  }
  if (!pPixels) {
    DebugMsg(pszNullText);
    return E_POINTER;
  }
  // The tile must lie within the prepared rectangle and match the target's size exactly: a tile
  // from 100 to 356 needs a target 256 pixels wide.
  if (rect.left < m_rcDenoise.left || rect.top < m_rcDenoise.top || rect.right > m_rcDenoise.right ||
      rect.bottom > m_rcDenoise.bottom || nWidth != rect.right - rect.left || nHeight != rect.bottom - rect.top)
    return E_INVALIDARG;
  return S_OK;
}

HRESULT CVxNoiseRemove::NoiseRemove(tagPixelBuffer& pixelBufferDst, tagVxRECT rect, const CNoiseSetting& setting) {
  const HRESULT hrCheck = m_fnCheckTile(pixelBufferDst.pBuffer, "[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!",
                                        pixelBufferDst.nWidth, pixelBufferDst.nHeight, rect, setting);
  if (hrCheck != S_OK) return hrCheck;
  DebugMsg("[NoiseRemove] Start, denoiseROI:l(%d), t(%d), r(%d), b(%d)", static_cast<int>(rect.left),
           static_cast<int>(rect.top), static_cast<int>(rect.right), static_cast<int>(rect.bottom));
  // The fetched tile takes the colour space noted when the region was prepared.
  pixelBufferDst.eColorSpace = static_cast<COLOR_SPACE>(m_nColorSpace);
  DenoiseImage image;
  image.width = pixelBufferDst.nWidth;
  image.height = pixelBufferDst.nHeight;
  image.stride = 2 * pixelBufferDst.nStride;
  image.pixel_format = m_nDenoiseFormat;
  image.buffer = reinterpret_cast<uint8_t*>(pixelBufferDst.pBuffer);
  // The engine knows only the prepared rectangle, so offsets count from its corner: with a
  // prepared left of 100, a tile starting at 356 begins at 256.
  image.start_x = static_cast<int>(rect.left - m_rcDenoise.left);
  image.start_y = static_cast<int>(rect.top - m_rcDenoise.top);
  DebugMsg("CVxNoiseRemove NoiseRemove W(%d) H(%d) S(%d) start_xy(%d, %d)", image.width, image.height,
           image.stride, image.start_x, image.start_y);
  return m_fnGetDenoiseImage(m_PhotoDenoise, image, setting.nOverlapSize);
}

HRESULT CVxNoiseRemove::NoiseRemove(tagBufferData& bufferDataDst, tagVxRECT rect, const CNoiseSetting& setting) {
  if (bufferDataDst.ePixelFormat != PIXEL_ARGB64) return E_INVALIDARG;
  const HRESULT hrCheck = m_fnCheckTile(bufferDataDst.pBuffer, "[Assert][_ChkPtrRtn_] bufferDataDst.pBuffer is nullptr!",
                                        bufferDataDst.nWidth, bufferDataDst.nHeight, rect, setting);
  if (hrCheck != S_OK) return hrCheck;
  DenoiseImage image;
  image.width = bufferDataDst.nWidth;
  image.height = bufferDataDst.nHeight;
  // This buffer's stride is already in bytes and is not doubled, unlike in the pixel buffer form.
  image.stride = bufferDataDst.nStride;
  image.pixel_format = m_nDenoiseFormat;
  image.buffer = bufferDataDst.pBuffer;
  image.start_x = static_cast<int>(rect.left - m_rcDenoise.left);
  image.start_y = static_cast<int>(rect.top - m_rcDenoise.top);
  DebugMsg("CVxNoiseRemove NoiseRemove W(%d) H(%d) S(%d) start_xy(%d, %d)", image.width, image.height,
           image.stride, image.start_x, image.start_y);
  return m_fnGetDenoiseImage(m_PhotoDenoise, image, setting.nOverlapSize);
}

// ---------------------------------------------------------------- masks

HRESULT CVxNoiseRemove::MaskNoiseRemove(tagPixelBuffer& pixelBufferDst, int nBlockIndex,
                                        const tagBufferData* pMaskArray,
                                        const std::vector<CNoiseSetting>& vecCNoiseSetting) {
  // Denoises the target once per active setting and blends each result in by that setting's mask.
  // pMaskArray must hold one mask for each entry of vecCNoiseSetting, in the same order.
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  DebugMsg("[MaskNoiseRemove] CVxNoiseRemove Size(%d) nBlockIndex(%d)", static_cast<int>(vecCNoiseSetting.size()),
           nBlockIndex);
  if (nBlockIndex < 0 || nBlockIndex >= kBlockSlots) return E_INVALIDARG;
  // Nothing asks for a denoiser; the target stays as it is.
  if (vecCNoiseSetting.empty()) return S_OK;
  std::vector<int> bytesPerMask(vecCNoiseSetting.size(), 0);
  // All settings and masks are checked before the first one is applied, so an invalid entry late
  // in the list leaves the target untouched.
  for (size_t i = 0; i < vecCNoiseSetting.size(); ++i) {
    if (!vecCNoiseSetting[i].HasStrengthsInRange()) return E_INVALIDARG;
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
    // A mask must cover the target, and weigh against a positive full value.
    if (pMaskArray[i].nChannelBoundary <= 0 || pMaskArray[i].nWidth < pixelBufferDst.nWidth ||
        pMaskArray[i].nHeight < pixelBufferDst.nHeight ||
        GetBytePerPixel(pMaskArray[i].ePixelFormat, bytesPerMask[i]) < 0 || bytesPerMask[i] <= 0)
      return E_INVALIDARG;
  }
  Denoiser& slot = m_PhotoDenoiseMask[nBlockIndex];
  // The first setting alone decides version and video mode for the whole list; the others
  // contribute their strengths and remaining parameters.
  const CNoiseSetting& first = vecCNoiseSetting[0];
  // The same test as in m_fnEnsureDenoise, repeated because that method works on the main denoiser
  // only.
  if (!slot.pDenoise || slot.eVersion != first.eEffectVersion || slot.bVideoMode != first.IsVideo())
    m_fnCreateDenoise(slot, first.eEffectVersion, first.IsVideo(), kAmbrelMaskCreateText, kGosmerMaskCreateText);
  if (!slot.pDenoise) {
    DebugMsg("CVxNoiseRemove PreProcessNoiseInfo m_pPhotoDenoiseMask NULL");
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  tagPixelBuffer work;
  for (size_t i = 0; i < vecCNoiseSetting.size(); ++i) {
    const CNoiseSetting& s = vecCNoiseSetting[i];
    if (s.IsInactive()) continue;
    // The copy is taken anew for each setting, so a later one starts from the target as the
    // earlier ones left it. The target itself must stay intact as the other half of the blend.
    hr = CopyPixelBuffer(pixelBufferDst, work);
    if (hr < 0) break;
    // The copy is read with the target's stride, here and in the blend below, so both buffers must
    // share one row layout.
    m_fnPrepareWhole(slot, work.pBuffer, pixelBufferDst.nWidth, pixelBufferDst.nHeight, pixelBufferDst.nStride, s);
    DenoiseImage image;
    image.width = pixelBufferDst.nWidth;
    image.height = pixelBufferDst.nHeight;
    image.stride = 2 * pixelBufferDst.nStride;
    // The result is written over the copy that was just prepared from.
    image.buffer = reinterpret_cast<uint8_t*>(work.pBuffer);
    DebugMsg("CVxNoiseRemove NoiseRemove W(%d) H(%d) S(%d) start_xy(%d, %d)", image.width, image.height,
             image.stride, 0, 0);
    hr = m_fnGetDenoiseImage(slot, image, s.nOverlapSize);
    // When the engine fails on a setting, the target keeps its present state and the loop moves on
    // to the next one.
    if (hr < 0) continue;
    const tagBufferData& mask = pMaskArray[i];
    const int D = mask.nChannelBoundary;
    for (int y = 0; y < pixelBufferDst.nHeight; ++y) {
      PIXEL* dst = pixelBufferDst.pBuffer + static_cast<ptrdiff_t>(y) * pixelBufferDst.nStride;
      const PIXEL* den = work.pBuffer + static_cast<ptrdiff_t>(y) * pixelBufferDst.nStride;
      for (int x = 0; x < pixelBufferDst.nWidth; ++x) {
        // Limiting the mask value to D keeps the weight D - m from going negative when a mask
        // holds values above its stated boundary.
        const int m = std::min(MaskValue(mask, bytesPerMask[i], x, y), D);
        // A mask value of 0 keeps the pixel exactly.
        if (m <= 0) continue;
        for (int c = 0; c < 3; ++c) {
          // A weighted mean, truncated: with D = 255, m = 64, target 1000 and denoised 2000 it is
          // (191 * 1000 + 64 * 2000) / 255 = 1250. The products need 64 bits, as 65535 * 65535
          // exceeds an int. The fourth value of the pixel is not blended.
          const int64_t v = (static_cast<int64_t>(D - m) * dst[4 * x + c] + static_cast<int64_t>(m) * den[4 * x + c]) / D;
          dst[4 * x + c] = static_cast<PIXEL>(v);
        }
      }
    }
  }
  // Also reached when a failed copy breaks out of the loop.
  std::free(work.pBuffer);
  return hr;
}

// An empty list counts as having no effect, which agrees with MaskNoiseRemove returning early for
// it.
bool CVxNoiseRemove::IsMaskNoiseNoEffect(const std::vector<CNoiseSetting>& vecCNoiseSetting) {
  return std::all_of(vecCNoiseSetting.begin(), vecCNoiseSetting.end(),
                     [](const CNoiseSetting& s) { return s.IsInactive(); });
}

// ---------------------------------------------------------------- automatic strengths

HRESULT CVxNoiseRemove::m_fnAutoParameter(bool bChunk, const DenoiseImage& image, const DenoiseImageChunk& chunk,
                                          tagDeNoiseSetting& result, EFFECT_VERSION eEffectVersion,
                                          bool bVideoMode) {
  // The main denoiser is used here too, so asking for another version or mode discards a prepared
  // picture.
  m_fnEnsureDenoise(eEffectVersion, bVideoMode);
  m_PhotoDenoise.bVideoMode = bVideoMode;
  if (bChunk)
    DebugMsg("[GetAutoDenoiseChunk] Parameter W(%d) H(%d) start_xy(%d, %d)", chunk.width, chunk.height, 0, 0);
  else
    DebugMsg("[GetAutoDenoise] Parameter W(%d) H(%d) S(%d) start_xy(%d, %d)", image.width, image.height,
             image.stride, 0, 0);
  // Automatic strengths are asked for from version 5 on only. The recorded version is set even
  // when creation failed, so the pointer still has to be tested below.
  if (m_PhotoDenoise.eVersion <= EFFECT_VERSION_4) return E_FAIL;
  IDenoise2* pPhotoDenoise = Api(m_PhotoDenoise);
  _ChkPtrRtn_(pPhotoDenoise);
  DebugMsg("[GetDenoiseAutoParameter] V5 ::%x ", 0u);
  DenoiseAutoParameter parameter;
  const HRESULT hr = bChunk ? pPhotoDenoise->GetDenoiseAutoParameterChunk(chunk, parameter)
                            : pPhotoDenoise->GetDenoiseAutoParameter(image, parameter);
  // On failure the caller's strengths stay as they were; on success just these five fields change.
  if (hr >= 0) {
    result.nLAmount = parameter.nLumaStrength;
    result.nLDetail = parameter.nLumaDetail;
    result.nLContrast = parameter.nLumaContrast;
    result.nCAmount = parameter.nChromaStrength;
    result.nCDetail = parameter.nChromaDetail;
  }
  return hr;
}

HRESULT CVxNoiseRemove::GetAutoDenoise(const tagBufferData& bufferDataSrc, tagDeNoiseSetting& result,
                                       EFFECT_VERSION eEffectVersion, bool bVideoMode) {
  if (bufferDataSrc.ePixelFormat != PIXEL_ARGB64) return E_INVALIDARG;
  DenoiseImage image;
  image.width = bufferDataSrc.nWidth;
  image.height = bufferDataSrc.nHeight;
  image.stride = bufferDataSrc.nStride;
  image.buffer = bufferDataSrc.pBuffer;
  // The default chunk is only a filler: the false flag makes the callee read the image alone.
  return m_fnAutoParameter(false, image, DenoiseImageChunk(), result, eEffectVersion, bVideoMode);
}

HRESULT CVxNoiseRemove::GetAutoDenoise(const tagBufferDataChunk& bufferDataChunkSrc, tagDeNoiseSetting& result,
                                       EFFECT_VERSION eEffectVersion, bool bVideoMode) {
  if (bufferDataChunkSrc.ePixelFormat != PIXEL_ARGB64) return E_INVALIDARG;
  DenoiseImageChunk chunk;
  chunk.width = bufferDataChunkSrc.nWidth;
  chunk.height = bufferDataChunkSrc.nHeight;
  chunk.rows = bufferDataChunkSrc.ppBuffer;
  return m_fnAutoParameter(true, DenoiseImage(), chunk, result, eEffectVersion, bVideoMode);
}

// ---------------------------------------------------------------- state

void CVxNoiseRemove::ResetBuffer() {
  // Without a denoiser the method returns before anything is reset.
  if (!m_PhotoDenoise.pDenoise) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] m_pPhotoDenoise is nullptr!");
    return;
  }
  // With an empty rectangle m_fnCheckTile turns down any non-empty tile, and IsNeedUpdate reports
  // true for any non-empty region, until a region is prepared again.
  m_rcDenoise = tagVxRECT{};
  m_fnStoreStrengths(CNoiseSetting());
  // Only the engine's buffers go; the denoiser itself stays for the next preparation. The row
  // table follows after them because the engine was given a pointer to it.
  Api(m_PhotoDenoise)->ReleaseBuffer();
  m_ppRowTable.reset();
}

// Tells whether the region has to be prepared again: version, rectangle and the five stored
// strengths must all match for the answer to be false.
bool CVxNoiseRemove::IsNeedUpdate(tagVxRECT rect, const CNoiseSetting& s) const {
  const bool bSame = s.eEffectVersion == m_PhotoDenoise.eVersion && rect.left == m_rcDenoise.left &&
                     rect.top == m_rcDenoise.top && rect.right == m_rcDenoise.right &&
                     rect.bottom == m_rcDenoise.bottom && s.nLAmount == m_nLAmount && s.nCAmount == m_nCAmount &&
                     s.nLDetail == m_nLDetail && s.nCDetail == m_nCDetail && s.nLContrast == m_nLContrast;
  return !bSame;
}

// ---------------------------------------------------------------- the information task's effect

CNoiseRemove::~CNoiseRemove() {
  // The removers are owned here. NoiseRemove sets a pointer to null once it has used and deleted
  // the remover, so nothing is deleted twice.
  delete m_pLumaRemover;
  delete m_pChromaRemover;
}

HRESULT CNoiseRemove::PreProcessNoiseInfo(const tagPixelBuffer& src, const CNoiseSetting& setting) {
  // Another mode, or both amounts below 1, means there is nothing to prepare, and that counts as
  // success. One positive amount is enough to go on.
  if (setting.eLMode != VxDENOISE || (setting.nLAmount < 1 && setting.nCAmount < 1)) return S_OK;
  return m_NoiseRemove.PreProcessNoiseInfo(src, setting);
}

HRESULT CNoiseRemove::NoiseRemove(const tagPixelBuffer& src, tagPixelBuffer& dst, const CNoiseSetting& setting) {
  const auto start = std::chrono::system_clock::now();
  HRESULT hr = S_OK;
  // In VxDENOISE mode no pixels are touched here: the call only logs its time and returns S_OK.
  if (setting.eLMode != VxDENOISE) {
    if (setting.nLAmount > 0 && m_pLumaRemover) {
      hr = m_pLumaRemover->LumaNoiseRemove(src, dst, setting);
      // Each remover serves one call. It is deleted even when it failed, and a later call skips
      // the step unless a new one has been set.
      delete m_pLumaRemover;
      m_pLumaRemover = nullptr;
    }
    if (setting.nCAmount > 0 && m_pChromaRemover) {
      // Combining the results bitwise keeps the sign bit of either failure, so hr < 0 still tells
      // that one step failed, though the exact code may be a mix of both.
      hr |= m_pChromaRemover->ChromaNoiseRemove(src, dst, setting);
      delete m_pChromaRemover;
      m_pChromaRemover = nullptr;
    }
  }
  // Counts whole seconds, so 1.9 seconds are logged as 1.
  const long elapsed = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - start).count());
  DebugMsg("NoiseRemove Time Consumption : %ld ", elapsed);
  return hr;
}
