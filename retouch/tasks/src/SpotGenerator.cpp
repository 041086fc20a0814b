/*
 * Repairs spots by cloning or healing and keeps each finished patch in the spot cache together
 * with its destination rectangle. AddSpot and UpdateSpotCount bring the cached list in line with
 * the caller's; GenerateSpots then runs over it. A patch is built from clipped source and
 * destination regions, denoised if the noise setting is active, with the patches of lower-numbered
 * spots pasted in first. Index order therefore matters: a spot sees the repairs before it, and a
 * change to one can make later ones stale.
 */
#include "retouch/tasks/SpotGenerator.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "GeneratorRegions.h"
#include "RegionDenoise.h"
#include "TaskHelpers.h"

namespace {

constexpr generator::GeneratorNames kSpotNames{
    "CSpotGenerator", "spot", "HRESULT CSpotGenerator::GenerateSpots(const BufferDataChunk&, const CNoiseSetting&)",
    "HRESULT CSpotGenerator::GenerateSpots(const BufferData&, const CNoiseSetting&)"};

}  // namespace

HRESULT CSpotGenerator::AddSpot(tagSpotRemoveSetting setting, int nIndex) {
  _ChkPtrRtn_(m_pSpotDataCache);
  const int n = m_pSpotDataCache->GetSpotCount();
  SpotCacheSetting entry;
  CopySpotValues(entry.spot, setting);
  // An index equal to the count appends. With 3 cached spots, index 3 is pushed, 0 to 2 are
  // compared with what is cached, and 4 is refused.
  if (nIndex == n) return m_pSpotDataCache->PushSpotSetting(entry);
  if (nIndex > n || nIndex < 0) return E_INVALIDARG;
  SpotCacheSetting cached;
  _ChkHrRtn_(m_pSpotDataCache->GetSpotSetting(nIndex, cached));
  if (!SameSpotValues(cached.spot, setting)) return m_pSpotDataCache->UpdateSpotSetting(entry, nIndex);
  tagVxRECT src, dst;
  m_Processor.SpotSettingToVxRECT(setting, src, dst);
  // Unchanged values are not enough to keep a patch: its pixels may include an earlier spot's
  // repair. If an earlier spot flagged for update writes into this one's source or destination,
  // the same setting is stored again through UpdateSpotSetting.
  for (int j = 0; j < nIndex; ++j) {
    if (!m_pSpotDataCache->IsSpotUpdate(j)) continue;
    SpotCacheSetting earlier;
    if (m_pSpotDataCache->GetSpotSetting(j, earlier) < 0) continue;
    tagVxRECT earlierSrc, earlierDst;
    m_Processor.SpotSettingToVxRECT(earlier.spot, earlierSrc, earlierDst);
    if (generator::Overlaps(src, earlierDst) || generator::Overlaps(dst, earlierDst))
      return m_pSpotDataCache->UpdateSpotSetting(entry, nIndex);
  }
  return S_OK;
}

HRESULT CSpotGenerator::UpdateSpotCount(int n) {
  _ChkPtrRtn_(m_pSpotDataCache);
  return m_pSpotDataCache->RemoveSpotFromIndex(n);
}

HRESULT CSpotGenerator::GenerateSpots(const tagBufferDataChunk& source, const CNoiseSetting& noise) {
  return Generate(source, noise);
}

HRESULT CSpotGenerator::GenerateSpots(const tagBufferData& source, const CNoiseSetting& noise) {
  return Generate(source, noise);
}

// One body serves both the chunked and the plain source.
template <class TSource>
HRESULT CSpotGenerator::Generate(const TSource& source, const CNoiseSetting& noise) {
  DebugMsg("INTERFACE: %s%s", kSpotNames.FormOf(source), "() entry");
  _ChkPtrRtn_(m_pSpotDataCache);
  // Kept in members because m_fnGenerateSpotBuffer clips the earlier spots' destinations to the
  // same picture size.
  m_nWidth = source.nWidth;
  m_nHeight = source.nHeight;
  const int64_t W = m_nWidth, H = m_nHeight;
  return generator::RunPass<SpotCacheSetting>(
      kSpotNames, source, m_pSpotDataCache->GetSpotCount(), m_LastNoiseSetting, noise,
      [&](int i, SpotCacheSetting& cached) { return m_pSpotDataCache->GetSpotSetting(i, cached); },
      [&](int i) { return m_pSpotDataCache->IsSpotUpdate(i); },
      [&](int i, const SpotCacheSetting& cached, HRESULT hr) {
        tagVxRECT src, dst;
        m_Processor.SpotSettingToVxRECT(cached.spot, src, dst);
        if (!generator::ReachesIn(src, W, H) || !generator::ReachesIn(dst, W, H))
          return generator::RegionsOutside(kSpotNames, "GenerateSpots: spotSrcROI or spotDstROI is over srcROI !!",
                                           "spotSrcROI", src, "spotDstROI", dst, W, H);
        // Clipped before anything is cut out, so buffers, shifted coordinates and the rectangle
        // stored with the patch all describe the same area.
        src = generator::Clip(src, W, H);
        dst = generator::Clip(dst, W, H);
        tagPixelBuffer srcBuffer, dstBuffer;
        hr |= m_fnGenerateSpotBuffer(source, srcBuffer, src, i);
        if (hr == S_OK) hr |= m_fnGenerateSpotBuffer(source, dstBuffer, dst, i);
        tagSpotRemoveSetting local = cached.spot;
        // The spot's coordinates become relative to the cut-out buffers. With src.left at 100,
        // nSrcX 130 becomes 30; where clipping moved the left edge from -20 to 0, nSrcX 15 stays
        // 15.
        local.nSrcX -= static_cast<int>(src.left);
        local.nSrcY -= static_cast<int>(src.top);
        local.nDstX -= static_cast<int>(dst.left);
        local.nDstY -= static_cast<int>(dst.top);
        if (hr == S_OK) hr |= m_fnProcessSpot(srcBuffer, dstBuffer, local);
        // The source cut-out is only scratch and goes on success and failure alike. The
        // destination buffer is the patch itself, so it is either offered to the cache or freed.
        taskhelpers::FreePixelBuffer(srcBuffer);
        return generator::StoreOrFlag(
            hr, [&] { return m_pSpotDataCache->SetSpotBuffer(i, dstBuffer, dst); }, [&] { taskhelpers::FreePixelBuffer(dstBuffer); },
            [&] { m_pSpotDataCache->UpdateSpotSetting(cached, i); });
      });
}

// Cuts rect out of the source and lays over it the patches of spots 0 to nIndex - 1 that reach
// into it. Those patches must already be in the cache.
template <class TSource>
HRESULT CSpotGenerator::m_fnGenerateSpotBuffer(const TSource& source, tagPixelBuffer& buffer, tagVxRECT rect,
                                               int nIndex) {
  _ChkPtrRtn_(m_pSpotDataCache);
  HRESULT hr;
  if (!m_LastNoiseSetting.IsInactive()) {
    hr = generator::PreDenoise(m_pNoiseRemove, source, rect, m_LastNoiseSetting,
                               [&](const tagBufferData& denoised, const tagVxRECT& inDenoised) {
                                 taskhelpers::FreePixelBuffer(buffer);
                                 return m_fnPreProcessInputBufferROI(denoised, buffer, inDenoised, true, false);
                               });
  } else {
    hr = m_fnPreProcessInputBufferROI(source, buffer, rect, true, false);
  }
  if (nIndex < 1 || hr < 0) return hr;
  // Ascending order lets a later patch cover an earlier one where they overlap.
  for (int j = 0; j < nIndex && hr == S_OK; ++j) {
    SpotCacheSetting earlier;
    hr |= m_pSpotDataCache->GetSpotSetting(j, earlier);
    tagVxRECT earlierSrc, earlierDst;
    m_Processor.SpotSettingToVxRECT(earlier.spot, earlierSrc, earlierDst);
    // The cached patch covers the clipped destination, so the same clipping is needed for offsets
    // into the patch to fit.
    earlierDst = generator::Clip(earlierDst, m_nWidth, m_nHeight);
    if (hr != S_OK || !generator::Overlaps(earlierDst, rect)) continue;
    DebugMsg("[CSpotGenerator] m_fnGenerateSpotBuffer: Spot(%d) intersect with Spot(%d)", nIndex, j);
    tagPixelBuffer patch;
    hr |= m_pSpotDataCache->GetSpotBuffer(j, patch);
    const tagVxRECT I = generator::Intersection(rect, earlierDst);
    tagSpotRemoveSetting local = earlier.spot;
    local.nDstX -= static_cast<int>(I.left);
    local.nDstY -= static_cast<int>(I.top);
    if (hr == S_OK)
      hr |= m_Processor.PasteSpotBuffer(buffer, patch, local, generator::RelativeTo(I, rect),
                                        generator::RelativeTo(I, earlierDst));
  }
  if (hr != S_OK) taskhelpers::FreePixelBuffer(buffer);
  return hr;
}

// Expects s relative to the two cut-outs and writes the result into destination. Cloning works in
// the buffers' own colour space; healing works in sRGB and converts destination back. Any other
// style is refused before a buffer is touched.
HRESULT CSpotGenerator::m_fnProcessSpot(tagPixelBuffer& source, tagPixelBuffer& destination,
                                        const tagSpotRemoveSetting& s) {
  if (s.nStyle == SPOT_CLONE) {
    int nSize = 0;
    _ChkHrRtn_(m_Processor.GetProcessMemSize(s, nSize));
    auto* pSpotBuffer = static_cast<PIXEL*>(std::calloc(static_cast<size_t>(nSize), sizeof(PIXEL)));
    _ChkPtrRtnNoMemory_(pSpotBuffer);
    HRESULT hr = m_Processor.GetSpot(source, s, s.nSrcX, s.nSrcY, pSpotBuffer, false);
    hr |= m_Processor.Clone(destination, pSpotBuffer, s);
    std::free(pSpotBuffer);
    return hr;
  }
  if (s.nStyle != SPOT_HEAL) return E_INVALIDARG;
  // Read before the transforms, as it is the space destination has to return to.
  const COLOR_SPACE eSpace = source.eColorSpace;
  HRESULT hr = g_ColorTransform.DoTransform(source, sRGB_SPACE, true);
  hr |= g_ColorTransform.DoTransform(destination, sRGB_SPACE, true);
  int nExtend = 0, nMask = 0;
  if (hr >= 0) hr |= m_Processor.GetExtendMemSize(s, nExtend);
  if (hr >= 0) hr |= m_Processor.GetMaskMemSize(s, nMask);
  // Null from the start, so the frees below are valid even when a failed step skipped the
  // allocations.
  PIXEL* pSpotSrc = nullptr;
  PIXEL* pHealTar = nullptr;
  PIXEL* pHealMask = nullptr;
  if (hr >= 0) {
    pSpotSrc = static_cast<PIXEL*>(std::calloc(static_cast<size_t>(nExtend), sizeof(PIXEL)));
    pHealTar = static_cast<PIXEL*>(std::calloc(static_cast<size_t>(nExtend), sizeof(PIXEL)));
    pHealMask = static_cast<PIXEL*>(std::calloc(static_cast<size_t>(nMask), sizeof(PIXEL)));
    if (!pSpotSrc || !pHealTar || !pHealMask) hr = E_OUTOFMEMORY;
  }
  if (hr >= 0) {
    // Both spot copies are taken from destination's state before Heal writes to it.
    hr |= m_Processor.GetHealSrcSpot(source, destination, s, pSpotSrc, true);
    hr |= m_Processor.GetSpot(destination, s, s.nDstX, s.nDstY, pHealTar, true);
    hr |= m_Processor.GenerateHealMask(s, pHealMask, source.nWidth, source.nHeight, destination.nWidth,
                                       destination.nHeight);
    hr |= m_Processor.Heal(destination, pSpotSrc, pHealTar, pHealMask, s);
  }
  std::free(pSpotSrc);
  std::free(pHealTar);
  std::free(pHealMask);
  // Back to the render's colour space on every path, a failed one included.
  const HRESULT hrBack = g_ColorTransform.DoTransform(destination, eSpace, true);
  // An earlier failure is returned unmixed with hrBack. Otherwise the codes are combined, and a
  // failed conversion back still makes the result negative through its sign bit.
  return hr < 0 ? hr : (hr | hrBack);
}
