/*
 * Builds the pixels of cloned objects and keeps them in a shared cache of object entries.
 * AddObject turns a clone setting into an entry with two rectangles and flags it for update when
 * it, or an earlier result it touches, has changed. GenerateObjects then cuts colour planes for
 * the source and target regions, draws the selection mask, blends in sRGB64 and hands the target
 * planes to the cache. Objects build on each other in index order: the planes of object i already
 * contain the overlapping results of objects 0 to i-1. The picture size is stored at the start of
 * a pass because the plane builder clips earlier results with it.
 */
#include "retouch/tasks/ObjectGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "GeneratorRegions.h"
#include "RegionDenoise.h"
#include "retouch/effect/face/ObjectGenerateSetting.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/tasks/SpotObjectCaches.h"

namespace {


// Nulling each pointer after the free makes a second call on the same planes harmless, which the
// error paths rely on. The buffers must come from the malloc family.
void FreePlanes(tagPixelBuffer* pBGR) {
  for (int k = 0; k < 3; ++k) {
    std::free(pBGR[k].pBuffer);
    pBGR[k].pBuffer = nullptr;
  }
}

// An 8-bit mask over one region of the picture, zeroed.
struct RegionMask {
  // The rectangle stays in picture coordinates while the buffer starts at its corner: left 100 and
  // right 140 give a width and stride of 40 and a rectROI from 100 to 140. A failed calloc leaves
  // pBuffer null, so the user has to test it.
  explicit RegionMask(const tagVxRECT& r) {
    mask.nWidth = static_cast<int>(r.right - r.left);
    mask.nHeight = static_cast<int>(r.bottom - r.top);
    mask.nStride = mask.nWidth;
    mask.nColorDepth = 8;
    mask.nChannelBoundary = 255;
    mask.ePixelFormat = PIXEL_GRAY8;
    mask.rectROI = RECT{r.left, r.top, r.right, r.bottom};
    mask.pBuffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(mask.nStride) * mask.nHeight, 1));
  }
  ~RegionMask() { std::free(mask.pBuffer); }
  // The destructor frees the buffer, so a copy would free it twice.
  RegionMask(const RegionMask&) = delete;
  RegionMask& operator=(const RegionMask&) = delete;
  tagBufferData mask;
};

// The select region (where the pixels come from) and the shift region (where
// the result goes) of a cached object.
void RolesOf(const ObjectCacheSetting& s, tagVxRECT& select, tagVxRECT& shift) {
  // The selection outline always lies at rectMask. With nMode 0 the object is the source and
  // rectShift receives the result; with any other mode the pixels come from rectShift and are
  // written over the object.
  select = s.nMode ? s.rectShift : s.rectMask;
  shift = s.nMode ? s.rectMask : s.rectShift;
}

// The test against zero alone would let a NaN through, since NaN compares unequal to everything.
// Negative scales pass.
bool ScaleUsable(float f) { return f != 0.0f && std::isfinite(f); }

constexpr generator::GeneratorNames kObjectNames{
    "CObjectGenerator", "object",
    "HRESULT CObjectGenerator::GenerateObjects(BufferDataChunk&, const CNoiseSetting&, int, std::set<int, "
    "std::less<int>, std::allocator<int> >&)",
    "HRESULT CObjectGenerator::GenerateObjects(BufferData&, const CNoiseSetting&, int, std::set<int, std::less<int>, "
    "std::allocator<int> >&)"};

}  // namespace

// The nothrow allocation can leave m_pObjectClone null, so the methods that use it check it first.
// The selection data and the cache are borrowed and must outlive this object.
CObjectGenerator::CObjectGenerator(SelectionData* pSelectionData, CObjectCloneDataCache* pObjectDataCache)
    : m_pSelectionData(pSelectionData),
      m_pObjectClone(new (std::nothrow) CVxObjectClone),
      m_pObjectDataCache(pObjectDataCache) {}

// Only the clone engine is owned here; the other two pointers are just cleared.
CObjectGenerator::~CObjectGenerator() {
  delete m_pObjectClone;
  m_pObjectClone = nullptr;
  m_pObjectDataCache = nullptr;
  m_pSelectionData = nullptr;
}

// Yields the object's own rectangle in rectSelect and its moved, scaled one in rectShift, whatever
// the mode is. The mode only decides later which of the two is read and which is written.
HRESULT CObjectGenerator::GetObjectROIs(tagObjectCloneSetting setting, int nWidth, int nHeight,
                                        tagVxRECT& rectSelect, tagVxRECT& rectShift) {
  _ChkPtrRtn_(m_pObjectClone);
  const ROI& src = setting.rectSrc;
  // The source grows by one pixel on each side before it is clipped: left 10 and width 20 give 9
  // to 31, and left 0 gives -1, clamped to 0. The 64-bit sums keep extreme int values from
  // overflowing.
  tagVxRECT base{int64_t{src.nLeft} - 1, int64_t{src.nTop} - 1, int64_t{src.nLeft} + src.nWidth + 1,
                 int64_t{src.nTop} + src.nHeight + 1};
  base.left = std::max<int64_t>(base.left, 0);
  base.top = std::max<int64_t>(base.top, 0);
  base.right = std::min<int64_t>(base.right, nWidth);
  base.bottom = std::min<int64_t>(base.bottom, nHeight);
  // The offset is taken between the original corners, not the grown ones: a source at 10 and a
  // target at 50 give dx 40.
  const int64_t dx = int64_t{setting.rectDst.nLeft} - src.nLeft, dy = int64_t{setting.rectDst.nTop} - src.nTop;
  // A scale of 0 or one that is not a number has no moved rectangle.
  if (!ScaleUsable(setting.fScale)) return E_INVALIDARG;
  _ChkHrRtn_(m_pObjectClone->ReviseMask(nWidth, nHeight, base, dx, dy, setting.fScale, rectSelect));
  rectShift = m_pObjectClone->CalculateShiftRect(base, nWidth, nHeight, dx, dy, setting.fScale);
  return S_OK;
}

// Appends when nIndex equals the count and otherwise replaces an existing entry, so indices cannot
// leave gaps. Objects should be added in ascending order, because the check for stale results
// reads the update flags of the lower indices.
HRESULT CObjectGenerator::AddObject(tagObjectCloneSetting setting, int nIndex, int nWidth, int nHeight) {
  _ChkPtrRtn_(m_pObjectDataCache);
  _ChkPtrRtn_(m_pObjectClone);
  ObjectCacheSetting entry;
  entry.nMaskID = setting.nMaskID;
  entry.fScale = setting.fScale;
  entry.nMode = setting.nMode;
  entry.nBlendType = setting.nBlendType;
  _ChkHrRtn_(GetObjectROIs(setting, nWidth, nHeight, entry.rectMask, entry.rectShift));
  const int n = m_pObjectDataCache->GetObjectCount();
  if (nIndex == n) return m_pObjectDataCache->PushObjectSetting(entry);
  if (nIndex > n || nIndex < 0) return E_INVALIDARG;
  ObjectCacheSetting cached;
  _ChkHrRtn_(m_pObjectDataCache->GetObjectSetting(nIndex, cached));
  if (cached != entry) return m_pObjectDataCache->UpdateObjectSetting(entry, nIndex);
  tagVxRECT select, shift;
  RolesOf(entry, select, shift);
  // The entry itself is unchanged, but its stored pixels may contain an earlier object's old
  // result. If a flagged earlier object writes into either region of this one, this one is flagged
  // too, and through it later objects that touch its own result.
  for (int j = 0; j < nIndex; ++j) {
    if (!m_pObjectDataCache->IsObjectUpdate(j)) continue;
    ObjectCacheSetting earlier;
    // An earlier entry that cannot be read is passed over and does not fail the call.
    if (m_pObjectDataCache->GetObjectSetting(j, earlier) < 0) continue;
    const tagVxRECT& result = ObjectResultRect(earlier.nMode, earlier.rectMask, earlier.rectShift);
    if (generator::Overlaps(select, result) || generator::Overlaps(shift, result))
      return m_pObjectDataCache->UpdateObjectSetting(entry, nIndex);
  }
  return S_OK;
}

HRESULT CObjectGenerator::UpdateObjectCount(int n) {
  _ChkPtrRtn_(m_pObjectDataCache);
  return m_pObjectDataCache->RemoveObjectFromIndex(n);
}

// Both overloads forward to one template, so chunked and contiguous sources go through the same
// steps.
HRESULT CObjectGenerator::GenerateObjects(const tagBufferDataChunk& source, const CNoiseSetting& noise,
                                          int nVersion, std::set<int>& processed) {
  return Generate(source, noise, nVersion, processed);
}

HRESULT CObjectGenerator::GenerateObjects(const tagBufferData& source, const CNoiseSetting& noise, int nVersion,
                                          std::set<int>& processed) {
  return Generate(source, noise, nVersion, processed);
}

template <class TSource>
HRESULT CObjectGenerator::Generate(const TSource& source, const CNoiseSetting& noise, int nVersion,
                                   std::set<int>& processed) {
  DebugMsg("INTERFACE: %s%s", kObjectNames.FormOf(source), "() entry");
  _ChkPtrRtn_(m_pObjectDataCache);
  _ChkPtrRtn_(m_pObjectClone);
  _ChkPtrRtn_(m_pSelectionData);
  m_nWidth = source.nWidth;
  m_nHeight = source.nHeight;
  const int64_t W = m_nWidth, H = m_nHeight;
  const int n = m_pObjectDataCache->GetObjectCount();
  processed.clear();
  // RunPass gets three callbacks: one reads an entry, one tells whether it is flagged for update,
  // and one does the work for a single object.
  return generator::RunPass<ObjectCacheSetting>(
      kObjectNames, source, n, m_LastNoiseSetting, noise,
      [&](int i, ObjectCacheSetting& cached) { return m_pObjectDataCache->GetObjectSetting(i, cached); },
      [&](int i) { return m_pObjectDataCache->IsObjectUpdate(i); },
      [&](int i, ObjectCacheSetting& cached, HRESULT hr) {
        // Inserted before any check, so the set also lists objects whose generation fails below.
        processed.insert(i);
        tagVxRECT select, shift;
        RolesOf(cached, select, shift);
        // An empty region has nothing to clone from or into.
        const tagVxRECT clipSelect = generator::Clip(select, W, H), clipShift = generator::Clip(shift, W, H);
        if (!generator::ReachesIn(select, W, H) || !generator::ReachesIn(shift, W, H) || IsEmptyVxRect(clipSelect) ||
            IsEmptyVxRect(clipShift))
          return generator::RegionsOutside(kObjectNames,
                                           "GenerateObjects: objectSelectROI or objectShiftROI is over srcROI !!",
                                           "objectSelectROI", select, "objectShiftROI", shift, W, H);
        tagPixelBuffer selectBGR[3], shiftBGR[3];
        // Each step runs only while hr is exactly S_OK, so a positive success code stops the chain
        // as well. As S_OK is 0, the |= then simply stores the new result.
        if (hr == S_OK) hr |= m_fnGenerateObjectBuffer(source, selectBGR, clipSelect, i);
        if (hr == S_OK) hr |= m_fnGenerateObjectBuffer(source, shiftBGR, clipShift, i);
        RegionMask selectMask(clipSelect), shiftMask(clipShift);
        if (hr == S_OK && (!selectMask.mask.pBuffer || !shiftMask.mask.pBuffer)) hr = E_OUTOFMEMORY;
        if (hr == S_OK) {
          // The selection outlines the object at its own place.
          tagBufferData& own = cached.nMode ? shiftMask.mask : selectMask.mask;
          const HRESULT hrMask = m_pSelectionData->m_selectionTool.SelectionGetMask(
              own, cached.nMaskID, m_pSelectionData->m_selectionLineSet, m_nWidth, m_nHeight, 0.0f);
          // A missing selection is only logged. hr stays as it was and the object is still
          // processed with the mask as it stands.
          if (hrMask < 0)
            DebugMsg("[CObjectGenerator] object(%d): no selection mask of id %d, hr=%x", i, cached.nMaskID,
                     static_cast<unsigned>(hrMask));
        }
        // The engine's two rectangles are the regions the planes cover.
        const tagVxRECT& rectObject = cached.nMode ? clipShift : clipSelect;
        // This undoes the role swap: rectObject is the clipped rectMask and rectMoved the clipped
        // rectShift in both modes.
        const tagVxRECT& rectMoved = cached.nMode ? clipSelect : clipShift;
        if (hr == S_OK)
          hr |= m_fnProcessObject(m_nWidth, m_nHeight, selectBGR, selectMask.mask, shiftBGR, shiftMask.mask,
                                  rectObject, rectMoved, cached.nMode, cached.nBlendType, nVersion);
        // The source planes are not needed after the blend. The target planes go on to
        // StoreOrFlag, which is given one callback to store them and another to free them.
        FreePlanes(selectBGR);
        return generator::StoreOrFlag(
            hr, [&] { return m_pObjectDataCache->SetObjectBuffer(i, shiftBGR, clipShift); },
            [&] { FreePlanes(shiftBGR); }, [&] { m_pObjectDataCache->UpdateObjectSetting(cached, i); });
      });
}

// Fills three planes with the pixels of rect, then pastes in the overlapping results of all
// objects below nIndex. On any result other than S_OK from the pasting, or a failure before it,
// the planes are freed and null on return.
template <class TSource>
HRESULT CObjectGenerator::m_fnGenerateObjectBuffer(const TSource& source, tagPixelBuffer* pObjectBuffer,
                                                   tagVxRECT rect, int nIndex) {
  _ChkPtrRtn_(m_pObjectDataCache);
  _ChkPtrRtn_(m_pObjectClone);
  _ChkPtrRtn_(pObjectBuffer);
  HRESULT hr;
  if (!m_LastNoiseSetting.IsInactive()) {
    hr = generator::PreDenoise(m_pNoiseRemove, source, rect, m_LastNoiseSetting,
                               [&](const tagBufferData& denoised, const tagVxRECT& inDenoised) {
                                 // The planes are freed before they are filled, so they must
                                 // arrive null or holding malloc memory. The rectangle used for
                                 // the split is relative to the denoised buffer, not to the
                                 // picture.
                                 FreePlanes(pObjectBuffer);
                                 return m_fnPreProcessInputBufferROISplitBGR(denoised, pObjectBuffer, inDenoised);
                               });
  } else if (source.eColorSpace == ROMMRGB_SPACE || source.eColorSpace == sRGB64_SPACE) {
    hr = m_fnPreProcessInputBufferROISplitBGR(source, pObjectBuffer, rect);
  } else if (source.ePixelFormat != PIXEL_ARGB32) {
    // Of the remaining formats only PIXEL_ARGB32 can be widened to 16 bits; the others are
    // refused.
    hr = E_NOTIMPL;
  } else {
    // 8-bit pixels are processed as 16-bit sRGB, their bytes the high bytes.
    hr = m_fnPreProcessInputBufferROISplitBGR(source, pObjectBuffer, rect);
    for (int k = 0; k < 3 && hr >= 0; ++k) {
      tagPixelBuffer& plane = pObjectBuffer[k];
      const size_t nValues = static_cast<size_t>(plane.nStride) * plane.nHeight;
      // A byte of 200 becomes 51200 and 255 becomes 65280. The depth, boundary and colour space
      // are then rewritten to match, since m_fnProcessObject reads the space from the plane.
      for (size_t v = 0; v < nValues; ++v) plane.pBuffer[v] = static_cast<PIXEL>(plane.pBuffer[v] << 8);
      plane.nColorDepth = 16;
      plane.nChannelBoundary = 65535;
      plane.eColorSpace = sRGB64_SPACE;
    }
  }
  if (hr < 0) FreePlanes(pObjectBuffer);
  if (hr < 0 || nIndex < 1) return hr;
  // Ascending order matters: where two earlier results overlap, the later one is pasted last and
  // wins, as it does in the picture.
  for (int j = 0; j < nIndex; ++j) {
    ObjectCacheSetting earlier;
    HRESULT hrEarlier = m_pObjectDataCache->GetObjectSetting(j, earlier);
    const tagVxRECT result =
        generator::Clip(ObjectResultRect(earlier.nMode, earlier.rectMask, earlier.rectShift), m_nWidth, m_nHeight);
    if (hrEarlier == S_OK && !generator::Overlaps(result, rect)) continue;
    if (hrEarlier == S_OK) {
      DebugMsg("[CObjectGenerator] m_fnGenerateObjectBuffer: Object(%d) intersect with Object(%d)", nIndex, j);
      tagPixelBuffer earlierBGR[3];
      hrEarlier = m_pObjectDataCache->GetObjectBuffer(j, earlierBGR);
      // The shared part is found in picture coordinates and then expressed in each buffer's own.
      // With rect from 100 to 200 and result from 150 to 260, it is 150 to 200, which is 50 to 100
      // here and 0 to 50 in the earlier buffer.
      const tagVxRECT I = generator::Intersection(rect, result);
      if (hrEarlier == S_OK)
        hrEarlier = m_pObjectClone->PasteObjectBuffer(pObjectBuffer, earlierBGR, generator::RelativeTo(I, rect),
                                                      generator::RelativeTo(I, result));
    }
    // An unreadable setting, a missing buffer and a failed paste all end up here. The loop goes
    // on, but the error bits stay set and the planes are dropped after it.
    hr |= hrEarlier;
  }
  if (hr != S_OK) FreePlanes(pObjectBuffer);
  return hr;
}

HRESULT CObjectGenerator::m_fnProcessObject(int nWidth, int nHeight, tagPixelBuffer* pSrcBufferBGR,
                                            const tagBufferData& srcMask, tagPixelBuffer* pDstBufferBGR,
                                            const tagBufferData& dstMask, const tagVxRECT& rectSelect,
                                            const tagVxRECT& rectShift, int nMode, int nBlendType, int nVersion) {
  _ChkPtrRtn_(pSrcBufferBGR);
  _ChkPtrRtn_(pDstBufferBGR);
  _ChkPtrRtn_(m_pObjectClone);
  // Must be read before the transform, as it is the space the target planes return to at the end.
  // The source planes are not converted back, because the caller frees them.
  const COLOR_SPACE eSpace = pSrcBufferBGR[0].eColorSpace;
  HRESULT hr = g_ColorTransform.DoTransformSplitBGR(pSrcBufferBGR, sRGB64_SPACE, true);
  if (hr >= 0) hr = g_ColorTransform.DoTransformSplitBGR(pDstBufferBGR, sRGB64_SPACE, true);
  if (hr >= 0)
    hr = m_pObjectClone->ApplyObjectAdjustment(nWidth, nHeight, pSrcBufferBGR, srcMask, pDstBufferBGR, dstMask,
                                               rectSelect, rectShift, nMode, nBlendType, nVersion);
  // Back to the render's colour space on every path, a failed one included.
  const HRESULT hrBack = g_ColorTransform.DoTransformSplitBGR(pDstBufferBGR, eSpace, true);
  // The first failure wins: a blend error hides an error of the way back, and a positive success
  // code of the blend is kept.
  return hr < 0 ? hr : hrBack < 0 ? hrBack : hr;
}
