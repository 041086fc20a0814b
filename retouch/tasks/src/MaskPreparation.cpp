// Block masks of the mask keys of a masked task, from their makers, into the
// image's mask cache. A kept buffer is laid out anew only when it no longer
// fits the block; its content is recomputed on every preparation.
#include <climits>
#include "TaskHelpers.h"
#include <cstring>
#include <new>

#include "retouch/effect/geometry/WarpingHandler.h"
#include "imaging/brush/BrushAdjustment.h"
#include "retouch/tasks/MaskData.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"
#include "retouch/tasks/TaskProcessor.h"

namespace {

// The largest values of the 16-bit masks: brush, gradient, ellipse and warp
// masks use 4095, the focus masks 4096.
constexpr int kMaskMax = 4095;
constexpr int kFocusMaskMax = 4096;

// Rounds a width up to a multiple of four pixels, so rows carry padding samples: 5 becomes 8,
// while 8 stays 8. The result counts pixels, not bytes; LayOut multiplies it by the pixel size to
// get the stride.
int RowPixels(int width) { return (width + 3) & ~3; }

// Zero stands for a format outside the list. LayOut does not test for it, so a caller that takes
// its format from data, as m_fnPrepareRawMask does, has to check before laying out.
int BytesPerPixel(PIXEL_FORMAT format) {
  switch (format) {
    case PIXEL_GRAY8: return 1;
    case PIXEL_GRAY16: return 2;
    case PIXEL_RGB24: return 3;
    case PIXEL_ARGB32: return 4;
    case PIXEL_RGB48: return 6;
    case PIXEL_ARGB64: return 8;
  }
  return 0;
}

// The size of the image and the left and top of the block's group rectangle, as the makers take
// them. The size of the mask itself is not held here: it comes from the input pixel buffer, or
// from the group rectangle for a selection mask.
struct MaskFrame {
  int nImageWidth = 0;
  int nImageHeight = 0;
  int nROILeft = 0;
  int nROITop = 0;
};

// A chunked source gives its size in bufferDataChunk, any other source in bufferData. The offsets
// are narrowed to int here, and the same narrowed values are later kept as nMaskLeft and nMaskTop,
// so the position tests compare like with like.
MaskFrame FrameOf(const PrepareInfo& prepare) {
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  MaskFrame frame;
  frame.nImageWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  frame.nImageHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  frame.nROILeft = static_cast<int>(source.rectGroupInput.left);
  frame.nROITop = static_cast<int>(source.rectGroupInput.top);
  return frame;
}

// The record of a key in the block's map: null with S_OK when the key has
// none, E_FAIL when the entry holds no record.
HRESULT FindRecord(MaskData* pMaskData, const PrepareInfo& prepare, MaskKey key, MaskProperty*& record) {
  record = nullptr;
  const int block = prepare.imageSourceInfo.nBlockIndex;
  // The cache holds a fixed number of block maps; an index outside them would
  // read past the array, so such a block has no record, as a missing key.
  if (block < 0 || block >= kMaxMaskBlocks) return S_OK;
  auto& map = pMaskData->m_mapMasks[block];
  // The lookup uses find and not operator[], so preparing a mask does not add keys to the map. The
  // record has to be there before a preparation can draw into it.
  auto it = map.find(key);
  if (it == map.end()) return S_OK;
  if (!it->second) return E_FAIL;
  // A borrowed pointer: the map entry keeps ownership, so the record must not be deleted by the
  // caller or used after its entry is removed.
  record = it->second.get();
  return S_OK;
}

// A null buffer counts as a different size, so a mask whose pixels were never allocated, or were
// freed by a failed LayOut or Fill, is laid out on the next preparation. Format and range are not
// compared: a kept buffer stays in the format it was laid out with.
bool SizeDiffers(const tagBufferData& mask, int width, int height) {
  return !mask.pBuffer || mask.nWidth != width || mask.nHeight != height;
}

// Frees the old pixels and lays the buffer out for the given format, range
// and size; the new bytes are zero.
HRESULT LayOut(tagBufferData& mask, PIXEL_FORMAT format, int boundary, int width, int height) {
  // The descriptor owns its pixels, and they must come from new[] to match this delete. The
  // pointer is cleared at once, so a failed allocation below leaves null there and not a dangling
  // address.
  delete[] mask.pBuffer;
  mask.pBuffer = nullptr;
  const int bytesPerPixel = BytesPerPixel(format);
  mask.ePixelFormat = format;
  mask.nChannelBoundary = boundary;
  mask.nColorDepth = bytesPerPixel == 1 ? 8 : 16;
  // A negative size would wrap to a huge unsigned byte count.
  mask.nWidth = width > 0 ? width : 0;
  mask.nHeight = height > 0 ? height : 0;
  // The stride is in bytes and includes the padding. A 16-bit gray mask of 5 by 3 has rows of 8
  // samples, a stride of 16 and 48 bytes in all.
  mask.nStride = RowPixels(mask.nWidth) * bytesPerPixel;
  // Both factors are widened before the product, so the byte count of a large mask is not computed
  // in int.
  const size_t bytes = static_cast<size_t>(mask.nStride) * static_cast<size_t>(mask.nHeight);
  // The nothrow form turns a lack of memory into the null tested below, so callers see an HRESULT
  // and no exception. The empty parentheses zero the bytes, which the brush path relies on: it
  // fills a fresh buffer only when the mask is inverse.
  mask.pBuffer = new (std::nothrow) BYTE[bytes]();
  if (!mask.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] mask.pBuffer is nullptr!");
    // A descriptor without pixels must not claim rows a reader would walk.
    mask.nWidth = mask.nHeight = 0;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

// Gives other source files access to LayOut, which has internal linkage inside the unnamed
// namespace. The same ownership rule holds: pixels already in the descriptor are deleted.
HRESULT LayOutMaskBuffer(tagBufferData& mask, PIXEL_FORMAT format, int boundary, int width, int height) {
  return LayOut(mask, format, boundary, width, height);
}

namespace {

// Every sample of a gray mask set to one value; E_NOTIMPL (pixels freed) for
// another format.
HRESULT Fill(tagBufferData& mask, int value16, int value8) {
  if (mask.ePixelFormat == PIXEL_GRAY16) {
    for (int y = 0; y < mask.nHeight; ++y) {
      // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
      // 16-bit samples. It is computed in 64 bits because row times stride can pass the range of
      // int.
      auto* row = reinterpret_cast<uint16_t*>(mask.pBuffer + static_cast<int64_t>(y) * mask.nStride);
      // Runs over the whole stride, padding included: for a width of 5 it writes 8 samples. No
      // stale values are left at the end of a row.
      for (int x = 0; x < mask.nStride / 2; ++x) row[x] = static_cast<uint16_t>(value16);
    }
    return S_OK;
  }
  if (mask.ePixelFormat == PIXEL_GRAY8) {
    // One call suffices because a sample is a single byte. The 16-bit branch needs its loop, since
    // 4095 is 0x0FFF and its two bytes differ.
    memset(mask.pBuffer, value8, static_cast<size_t>(mask.nStride) * mask.nHeight);
    return S_OK;
  }
  // Dropping the pixels makes SizeDiffers true on the next preparation, so the buffer is laid out
  // again in the format that its kind uses.
  delete[] mask.pBuffer;
  mask.pBuffer = nullptr;
  return E_NOTIMPL;
}

// A failed call logged with its own text, its result passed on.
HRESULT Logged(HRESULT hr, const char* call, bool bReturned) {
  // Only negative results are failures. S_FALSE is positive, so it passes through without a log
  // line and reaches the caller unchanged.
  if (hr < 0)
    DebugMsg(bReturned ? "[Assert] %s , Error! hr=%x" : "[Assert] %s , Error! (No return) hr=%x", call,
             static_cast<unsigned>(hr));
  return hr;
}

}  // namespace

// The argument is logged as it is spelled, so the names of the locals and the spaces inside the
// parentheses are part of the message: renaming a local in a logged call changes the log. Both
// macros hand the result on; they differ in the message text alone.
#define VX_LOGGED(call) Logged((call), #call, true)
#define VX_LOGGED_NO_RETURN(call) Logged((call), #call, false)

// The first half of the key picks the kind, the second is the ID under which the maker knows the
// mask. Warp masks do not come through here, as m_fnPrepareWarpMask needs the task info and not an
// ID; their key would end in the default case with E_NOTIMPL.
HRESULT CBaseTaskProcessor::m_fnPrepareMask(const PrepareInfo& prepareInfo, std::pair<int, int> pairMaskID,
                                            const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  switch (pairMaskID.first) {
    case FUNCTION_EFFECTINFO_BMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareBrushMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    case FUNCTION_EFFECTINFO_GMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareGradientMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    case FUNCTION_EFFECTINFO_COMPMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareSelectionMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    case FUNCTION_EFFECTINFO_RAWMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareRawMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    case FUNCTION_EFFECTINFO_EMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareEllipseMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    case FUNCTION_EFFECTINFO_CIRCLEMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareCircleFocusMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    case FUNCTION_EFFECTINFO_LINEARMASK:
      return VX_LOGGED_NO_RETURN(m_fnPrepareLinearFocusMask( prepareInfo, pairMaskID, pixelBufferIn, pMaskData ));
    default:
      return E_NOTIMPL;
  }
}

namespace {

// Steps shared by every kind after its maker answered: the key's record in
// the block's map, its MaskID line, the task rectangle stored.
HRESULT OpenRecord(const char* szKind, MaskData* pMaskData, const PrepareInfo& prepareInfo, MaskKey key,
                   MaskProperty*& record) {
  const HRESULT hr = FindRecord(pMaskData, prepareInfo, key, record);
  // A missing record is returned as success with a null pointer, so callers must test both the
  // result and the record. They then skip the drawing and still report S_OK.
  if (hr < 0 || !record) return hr;
  DebugMsg("[%s] MaskID: (%d)", szKind, key.second);
  record->rectTask = prepareInfo.rectTask;
  return S_OK;
}

HRESULT ResetLayout(const char* szKind, tagBufferData& mask, PIXEL_FORMAT format, int boundary, int width,
                    int height) {
  DebugMsg("[%s] Reset Mask", szKind);
  return LayOut(mask, format, boundary, width, height);
}

}  // namespace

#define VX_NAME(fn) "CBaseTaskProcessor::" #fn

HRESULT CBaseTaskProcessor::m_fnPrepareGradientMask(const PrepareInfo& prepareInfo, std::pair<int, int> pairMaskID,
                                                    const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareGradientMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pGradientMaker);
  tGradientSetting setting;
  HRESULT hr = m_pGradientMaker->GetGradientSetting(pairMaskID.second, setting);
  // Everything but S_OK stops here, S_FALSE included, and is returned as it came. The setting is
  // read before the cache is touched, so an ID without a setting leaves the kept mask and its
  // rectTask as they were.
  if (hr != S_OK) return hr;
  MaskProperty* record = nullptr;
  if ((hr = OpenRecord("m_fnPrepareGradientMask", pMaskData, prepareInfo, pairMaskID, record)) < 0) return hr;
  if (record) {
    tagBufferData& mask = record->mask;
    // The reset runs only when the size differs, as the right side of && is skipped otherwise, and
    // hr then still holds the earlier success. The position needs no test here: the maker gets the
    // current offsets on each call, so a kept buffer can serve a moved block.
    if (SizeDiffers(mask, pixelBufferIn.nWidth, pixelBufferIn.nHeight) &&
        (hr = ResetLayout("m_fnPrepareGradientMask", mask, PIXEL_GRAY16, kMaskMax, pixelBufferIn.nWidth,
                          pixelBufferIn.nHeight)) < 0)
      return hr;
    const MaskFrame frame = FrameOf(prepareInfo);
    const int nImageWidth = frame.nImageWidth, nImageHeight = frame.nImageHeight;
    const int nROILeft = frame.nROILeft, nROITop = frame.nROITop;
    tagGradientMaskSetting grSetting;
    grSetting.nCenterX = setting.nCenterX;
    grSetting.nCenterY = setting.nCenterY;
    grSetting.fDistance = setting.fDistance;
    grSetting.fAngle = setting.fAngle;
    grSetting.maskColor.eColorDepth = COLOR_DEPTH_16BIT;
    grSetting.maskColor.eColorSpace = ROMMRGB_SPACE;
    hr = VX_LOGGED(m_pGradientMaker->GetMask( grSetting, nImageWidth, nImageHeight, nROILeft, nROITop, mask ));
    if (hr < 0) return hr;
  }
  taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareGradientMask));
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnPrepareEllipseMask(const PrepareInfo& prepareInfo, std::pair<int, int> pairMaskID,
                                                   const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareEllipseMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pEllipseMaker);
  tEllipseSetting ellipseSetting;
  HRESULT hr = m_pEllipseMaker->GetEllipseSetting(pairMaskID.second, ellipseSetting);
  if (hr != S_OK) return hr;
  MaskProperty* record = nullptr;
  if ((hr = OpenRecord("m_fnPrepareEllipseMask", pMaskData, prepareInfo, pairMaskID, record)) < 0) return hr;
  if (record) {
    tagBufferData& mask = record->mask;
    if (SizeDiffers(mask, pixelBufferIn.nWidth, pixelBufferIn.nHeight) &&
        (hr = ResetLayout("m_fnPrepareEllipseMask", mask, PIXEL_GRAY16, kMaskMax, pixelBufferIn.nWidth,
                          pixelBufferIn.nHeight)) < 0)
      return hr;
    // The maker's top value has to follow the format of the buffer: 255 for 8-bit samples, 4095
    // for 16-bit ones. A buffer laid out above is 16-bit and so gets 4095.
    const int nMskMaxVal = mask.ePixelFormat == PIXEL_GRAY8 ? 255 : kMaskMax;
    // The background has to be set after the layout and before the drawing, because a kept buffer
    // still holds the previous ellipse. An inverse mask starts at full value, a plain one at zero.
    if ((hr = Fill(mask, ellipseSetting.bInverse ? kMaskMax : 0, ellipseSetting.bInverse ? 255 : 0)) < 0) return hr;
    const MaskFrame frame = FrameOf(prepareInfo);
    const int nImageWidth = frame.nImageWidth, nImageHeight = frame.nImageHeight;
    const int nROILeft = frame.nROILeft, nROITop = frame.nROITop;
    hr = VX_LOGGED(m_pEllipseMaker->GetMask( ellipseSetting, nMskMaxVal, nImageWidth, nImageHeight, nROILeft, nROITop, mask));
    if (hr < 0) return hr;
  }
  taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareEllipseMask));
  return S_OK;
}

namespace {

// Circle and linear focus masks: laid out as the gradient, zeroed on every
// call, then drawn by the focus maker.
template <class Setting, class GetSetting, class Draw>
HRESULT PrepareFocusMask(const char* szName, const char* szKind, CFocusAdjustment* pMaker,
                         const PrepareInfo& prepareInfo, MaskKey key, const tagPixelBuffer& input,
                         MaskData* pMaskData, GetSetting getSetting, Draw draw) {
  // Setting cannot be deduced from the arguments, so callers name it, while the types of the two
  // callables are deduced. getSetting fills the setting for the ID; draw receives it with the
  // frame and a mask that is already zeroed.
  Setting setting;
  HRESULT hr = getSetting(key.second, setting);
  // As for the gradient, a result other than S_OK ends the call before the record is looked up.
  if (hr != S_OK) return hr;
  MaskProperty* record = nullptr;
  if ((hr = OpenRecord(szKind, pMaskData, prepareInfo, key, record)) < 0) return hr;
  if (record) {
    tagBufferData& mask = record->mask;
    if (SizeDiffers(mask, input.nWidth, input.nHeight) &&
        (hr = ResetLayout(szKind, mask, PIXEL_GRAY16, kFocusMaskMax, input.nWidth, input.nHeight)) < 0)
      return hr;
    if ((hr = Fill(mask, 0, 0)) < 0) return hr;
    if ((hr = draw(setting, FrameOf(prepareInfo), mask)) < 0) return hr;
  }
  taskhelpers::LogInterfaceEnd(szName);
  return S_OK;
}

}  // namespace

HRESULT CBaseTaskProcessor::m_fnPrepareCircleFocusMask(const PrepareInfo& prepareInfo,
                                                       std::pair<int, int> pairMaskID,
                                                       const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareCircleFocusMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pFocusMaskMaker);
  CFocusAdjustment* maker = m_pFocusMaskMaker;
  // The shared function writes the closing log line under the name passed here, so this method
  // logs its entry alone. Both lambdas run before it returns, so their captured pointers need not
  // outlive this call.
  return PrepareFocusMask<CircleFocusMaskSetting>(
      VX_NAME(m_fnPrepareCircleFocusMask), "m_fnPrepareCircleFocusMask", maker, prepareInfo, pairMaskID,
      pixelBufferIn, pMaskData,
      [maker](int id, CircleFocusMaskSetting& s) { return maker->GetCircleFocusSetting(id, s); },
      [this](const CircleFocusMaskSetting& circleFocusSetting, const MaskFrame& f, tagBufferData& mask) {
        const int nROILeft = f.nROILeft, nROITop = f.nROITop, nImageWidth = f.nImageWidth, nImageHeight = f.nImageHeight;
        return VX_LOGGED(m_pFocusMaskMaker->GetCircleFocusMask( circleFocusSetting, nROILeft, nROITop, nImageWidth, nImageHeight, mask));
      });
}

HRESULT CBaseTaskProcessor::m_fnPrepareLinearFocusMask(const PrepareInfo& prepareInfo,
                                                       std::pair<int, int> pairMaskID,
                                                       const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareLinearFocusMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pFocusMaskMaker);
  CFocusAdjustment* maker = m_pFocusMaskMaker;
  // Differs from the circle mask in the setting type and in the two maker calls; layout, range and
  // zeroing are those of PrepareFocusMask.
  return PrepareFocusMask<LinearFocusMaskSetting>(
      VX_NAME(m_fnPrepareLinearFocusMask), "m_fnPrepareLinearFocusMask", maker, prepareInfo, pairMaskID,
      pixelBufferIn, pMaskData,
      [maker](int id, LinearFocusMaskSetting& s) { return maker->GetLinearFocusSetting(id, s); },
      [this](const LinearFocusMaskSetting& linearFocusSetting, const MaskFrame& f, tagBufferData& mask) {
        const int nROILeft = f.nROILeft, nROITop = f.nROITop, nImageWidth = f.nImageWidth, nImageHeight = f.nImageHeight;
        return VX_LOGGED(m_pFocusMaskMaker->GetLinearFocusMask( linearFocusSetting, nROILeft, nROITop, nImageWidth, nImageHeight, mask));
      });
}

HRESULT CBaseTaskProcessor::m_fnPrepareRawMask(const PrepareInfo& prepareInfo, std::pair<int, int> pairMaskID,
                                               const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareRawMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pRawMaskMaker);
  MaskProperty* record = nullptr;
  HRESULT hr = OpenRecord("m_fnPrepareRawMask", pMaskData, prepareInfo, pairMaskID, record);
  if (hr < 0) return hr;
  if (record) {
    tagBufferData& mask = record->mask;
    // The setting is read just when a new buffer is needed, because only its pixel format is used
    // here. The drawing below passes the ID and not the setting, so a kept buffer goes to the
    // maker without this lookup.
    if (SizeDiffers(mask, pixelBufferIn.nWidth, pixelBufferIn.nHeight)) {
      tRawMaskSetting rawSetting;
      if ((hr = VX_LOGGED(m_pRawMaskMaker->GetRawMaskSetting(pairMaskID.second, rawSetting))) < 0) return hr;
      const PIXEL_FORMAT format = rawSetting.mask.ePixelFormat;
      // A stored format of no known sample size would give a zero stride, and
      // the maker would then write its rows past an empty buffer.
      if (BytesPerPixel(format) == 0) return E_INVALIDARG;
      // The range follows the stored format: 255 for 8-bit gray, 4095 for the other formats that
      // pass the check above.
      if ((hr = ResetLayout("m_fnPrepareRawMask", mask, format, format == PIXEL_GRAY8 ? 255 : kMaskMax,
                            pixelBufferIn.nWidth, pixelBufferIn.nHeight)) < 0)
        return hr;
    }
    const MaskFrame frame = FrameOf(prepareInfo);
    const int nImageWidth = frame.nImageWidth, nImageHeight = frame.nImageHeight;
    const int nROILeft = frame.nROILeft, nROITop = frame.nROITop;
    hr = VX_LOGGED(m_pRawMaskMaker->GetMask( pairMaskID.second, nImageWidth, nImageHeight, nROILeft, nROITop, mask ));
    if (hr < 0) return hr;
  }
  taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareRawMask));
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnPrepareSelectionMask(const PrepareInfo& prepareInfo,
                                                     std::pair<int, int> pairMaskID,
                                                     const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareSelectionMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pSelectionData);
  MaskProperty* record = nullptr;
  HRESULT hr = OpenRecord("m_fnPrepareSelectionMask", pMaskData, prepareInfo, pairMaskID, record);
  if (hr < 0) return hr;
  if (record) {
    tagBufferData& mask = record->mask;
    const tagVxRECT& group = prepareInfo.imageSourceInfo.rectGroupInput;
    const MaskFrame frame = FrameOf(prepareInfo);
    // This mask covers the group rectangle and not the input buffer, so pixelBufferIn plays no
    // part in its size. The right and bottom edges are exclusive: left 256 and right 512 give a
    // width of 256.
    const int width = static_cast<int>(group.right - group.left);
    const int height = static_cast<int>(group.bottom - group.top);
    // The position is tested along with the size because rectROI is written only on a reset. A 256
    // wide block that moves from left 0 to left 256 keeps its size, and without this test its mask
    // would still carry the old rectangle.
    if (SizeDiffers(mask, width, height) || record->nMaskLeft != frame.nROILeft ||
        record->nMaskTop != frame.nROITop) {
      if ((hr = ResetLayout("m_fnPrepareSelectionMask", mask, PIXEL_GRAY8, 255, width, height)) < 0) return hr;
      record->nMaskLeft = frame.nROILeft;
      record->nMaskTop = frame.nROITop;
      mask.rectROI = {group.left, group.top, group.right, group.bottom};
    }
    const int nImageWidth = frame.nImageWidth, nImageHeight = frame.nImageHeight;
    const float fImageScale = prepareInfo.imageSourceInfo.fImageScale;
    // No offsets are passed here, unlike in the other makers' calls; the place of the mask in the
    // image travels in its rectROI.
    hr = VX_LOGGED(m_pSelectionData->m_selectionTool.SelectionGetMask( mask, pairMaskID.second, m_pSelectionData->m_selectionLineSet, nImageWidth, nImageHeight, fImageScale ));
    if (hr < 0) return hr;
  }
  taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareSelectionMask));
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnPrepareBrushMask(const PrepareInfo& prepareInfo, std::pair<int, int> pairMaskID,
                                                 const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareBrushMask));
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pBrushInfoContainer);
  _ChkPtrRtn_(m_BrushAdjusterArray);
  tBrushSetting setting;
  HRESULT hr = m_pBrushInfoContainer->GetBrushSetting(pairMaskID.second, setting);
  if (hr != S_OK) return hr;
  const int block = prepareInfo.imageSourceInfo.nBlockIndex;
  // There is one painter per cache block; an index past them has none rather
  // than reading past the painter array.
  CBrushAdjustment* pBrushMaker = block >= 0 && block < kMaxMaskBlocks ? m_BrushAdjusterArray[block] : nullptr;
  _ChkPtrRtn_(pBrushMaker);
  MaskProperty* record = nullptr;
  if ((hr = OpenRecord("m_fnPrepareBrushMask", pMaskData, prepareInfo, pairMaskID, record)) < 0) return hr;
  if (record) {
    tagBufferData& mask = record->mask;
    const MaskFrame frame = FrameOf(prepareInfo);
    const bool inverse = setting.bInverseMask != 0;
    // Held until the end of this block, so it covers the start index, the use of the brush info
    // pointer and the drawing itself. Brush masks that share this lock are therefore drawn one
    // after another, even for different blocks.
    std::lock_guard<std::mutex> indexLock(m_brushIndexLock);
    BrushInfo* pBrushInfo = nullptr;
    m_pBrushInfoContainer->GetBrushInfo(pairMaskID.second, &pBrushInfo);
    // A brush without info counts as having no stamps, so a record that already holds some is not
    // kept.
    const size_t nStamps = pBrushInfo ? pBrushInfo->vecPoint.size() : 0;
    // A kept mask carries on from the stamps it holds (every painter of a
    // record keeps its count), which the start index only bounds. A brush
    // that now has fewer stamps (strokes undone) is drawn anew: a kept mask
    // would go on showing the strokes that were taken away.
    const bool keep = !SizeDiffers(mask, pixelBufferIn.nWidth, pixelBufferIn.nHeight) &&
                      record->nMaskLeft == frame.nROILeft && record->nMaskTop == frame.nROITop &&
                      record->bMaskInverse == inverse &&
                      m_pBrushInfoContainer->GetStartIndex(pairMaskID.second) != 0 &&
                      record->nBrushStamps <= nStamps;
    // For example, a record holding 40 stamps of a brush that now has 55 is kept, and the painter
    // is told to start from 40. If undoing leaves 30, the test 40 <= 30 fails, and the mask is
    // laid out and drawn from stamp 0.
    if (!keep) {
      // The start index is addressed by the mask ID alone, while nBrushStamps belongs to this
      // block's record. Both go back together, since the new buffer holds no strokes.
      m_pBrushInfoContainer->ResetBrushStartIndex(pairMaskID.second);
      record->nBrushStamps = 0;
      if ((hr = ResetLayout("m_fnPrepareBrushMask", mask, PIXEL_GRAY16, kMaskMax, pixelBufferIn.nWidth,
                            pixelBufferIn.nHeight)) < 0)
        return hr;
      record->nMaskLeft = frame.nROILeft;
      record->nMaskTop = frame.nROITop;
      record->bMaskInverse = inverse;
      // Filling belongs to the fresh buffer only: done on a kept mask it would wipe the stamps
      // that the painter carries on from. A plain mask needs no fill, as LayOut has zeroed it.
      if (inverse && (hr = Fill(mask, kMaskMax, 255)) < 0) return hr;
    }
    // A null pointer means that this drawing cannot be cancelled. After a cancel, nMaskLeft
    // becomes INT_MIN, which matches no real block offset, so the position test in keep fails next
    // time whatever nBrushStamps says.
    const std::atomic<bool>* pCancel = prepareInfo.imageSourceInfo.pCancel;
    pBrushMaker->GetMask(pBrushInfo, pixelBufferIn, frame.nROILeft, frame.nROITop, mask, inverse,
                         m_pBrushInfoContainer->IsWholeMask(), pCancel, static_cast<int>(record->nBrushStamps));
    // Stored after the drawing, because the call above needs the old count as its starting stamp.
    // Updated earlier, it would tell the painter that the new stamps were already there.
    record->nBrushStamps = nStamps;
    // A cancelled drawing may have left stamps out: the mask is drawn anew
    // next time rather than carried on from where this one stopped.
    if (pCancel && pCancel->load(std::memory_order_acquire)) record->nMaskLeft = INT_MIN;
  }
  taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareBrushMask));
  return S_OK;
}

HRESULT CBaseTaskProcessor::m_fnPrepareWarpMask(const PrepareInfo& prepareInfo, const CBaseTaskInfo* pTaskInfo,
                                                const tagPixelBuffer& pixelBufferIn, MaskData* pMaskData) {
  taskhelpers::LogInterfaceEntry(VX_NAME(m_fnPrepareWarpMask));
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pWarpingHandler);
  MaskProperty* record = nullptr;
  // A block has a single warp mask, under a fixed key with ID 0. A missing record is no error: the
  // method then ends with S_OK and draws nothing.
  HRESULT hr = FindRecord(pMaskData, prepareInfo, {FUNCTION_EFFECTINFO_WARPMASK, 0}, record);
  if (hr < 0) return hr;
  if (!record) {
    taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareWarpMask));
    return S_OK;
  }
  record->rectTask = prepareInfo.rectTask;
  tagBufferData& mask = record->mask;
  const MaskFrame frame = FrameOf(prepareInfo);
  if (SizeDiffers(mask, pixelBufferIn.nWidth, pixelBufferIn.nHeight) || record->nMaskLeft != frame.nROILeft ||
      record->nMaskTop != frame.nROITop) {
    // The warp data belongs to the size and position of the old pixels, so it is released with
    // them and the handler starts from an empty pointer. Being shared, the data lives on for other
    // holders.
    record->ptrWarpData.reset();
    if ((hr = ResetLayout("m_fnPrepareWarpMask", mask, PIXEL_GRAY16, kMaskMax, pixelBufferIn.nWidth,
                          pixelBufferIn.nHeight)) < 0)
      return hr;
    record->nMaskLeft = frame.nROILeft;
    record->nMaskTop = frame.nROITop;
    record->bMaskInverse = false;
  }
  // The cast is valid only for a task whose setting class is a mask array, which is why the class
  // is tested first. For other tasks the handler gets a null array.
  const auto* pMasks = pTaskInfo->eSettingClass == SETTING_CLASS_MASK_ARRAY
                           ? static_cast<const CBaseMaskSettingArray*>(pTaskInfo)
                           : nullptr;
  hr = m_pWarpingHandler->GetProtectedMask(mask, record->ptrWarpData, pixelBufferIn, pMasks, frame.nROILeft,
                                           frame.nROITop, false);
  // On S_FALSE the buffer is zeroed, since a kept one may still show an earlier mask. The S_FALSE
  // itself is returned, so callers should test for failure with a sign check and not by comparing
  // with S_OK.
  if (hr == S_FALSE) Fill(mask, 0, 0);
  taskhelpers::LogInterfaceEnd(VX_NAME(m_fnPrepareWarpMask));
  return hr;
}

// ---------------------------------------------------------------------------
// Whether a mask changed since it was prepared

bool CBaseTaskProcessor::m_fnIsBrushMaskNeedUpdate(int nMaskID) {
  // Without its maker the answer is false, so no update is requested; the checks for the other
  // kinds below follow the same rule.
  _ChkPtrRtnEx_(m_pBrushInfoContainer, false);
  return m_pBrushInfoContainer->IsMaskNeedUpdate(nMaskID);
}

bool CBaseTaskProcessor::m_fnIsGradientMaskNeedUpdate(int nMaskID) {
  _ChkPtrRtnEx_(m_pGradientMaker, false);
  return m_pGradientMaker->IsMaskNeedUpdate(nMaskID);
}

bool CBaseTaskProcessor::m_fnIsEllipseMaskNeedUpdate(int nMaskID) {
  _ChkPtrRtnEx_(m_pEllipseMaker, false);
  return m_pEllipseMaker->IsMaskNeedUpdate(nMaskID);
}

bool CBaseTaskProcessor::m_fnIsCircleFocusMaskNeedUpdate(int nMaskID) {
  _ChkPtrRtnEx_(m_pFocusMaskMaker, false);
  return m_pFocusMaskMaker->IsCircleFocusMaskNeedUpdate(nMaskID);
}

bool CBaseTaskProcessor::m_fnIsLinearFocusMaskNeedUpdate(int nMaskID) {
  _ChkPtrRtnEx_(m_pFocusMaskMaker, false);
  return m_pFocusMaskMaker->IsLinearFocusMaskNeedUpdate(nMaskID);
}

bool CBaseTaskProcessor::m_fnIsWarpMaskNeedUpdate(const CBaseTaskInfo* pTaskInfo, const MaskData* pMaskData) {
  _ChkPtrRtnEx_(pTaskInfo, false);
  _ChkPtrRtnEx_(pMaskData, false);
  _ChkPtrRtnEx_(m_pWarpingHandler, false);
  const MaskKey key{FUNCTION_EFFECTINFO_WARPMASK, 0};
  auto first = pMaskData->m_mapMasks[0].find(key);
  // Block 0 serves as the reference for the others. Without a record there, no warp mask has been
  // set up to go stale, and the answer is false.
  if (first == pMaskData->m_mapMasks[0].end() || !first->second) return false;
  const std::shared_ptr<CBaseWarpData>& warp0 = first->second->ptrWarpData;
  for (int block = 1; block < kMaxMaskBlocks; ++block) {
    auto it = pMaskData->m_mapMasks[block].find(key);
    // The scan ends at the first block without a record, so it relies on records filling the
    // blocks from 0 upward without gaps.
    if (it == pMaskData->m_mapMasks[block].end() || !it->second) break;
    const std::shared_ptr<CBaseWarpData>& warp = it->second->ptrWarpData;
    // Two blocks with unequal warp data were prepared from different states, so an update is due
    // without asking the handler. A block whose warp data is still null is passed over, not
    // counted as different.
    if (warp0 && warp && !warp0->IsEqual(warp.get())) return true;
  }
  const auto* pMasks = pTaskInfo->eSettingClass == SETTING_CLASS_MASK_ARRAY
                           ? static_cast<const CBaseMaskSettingArray*>(pTaskInfo)
                           : nullptr;
  // Reached when no two compared blocks disagree, so the data of block 0 can stand for them. It
  // may still be null here if block 0 has a record but no warp data yet.
  return m_pWarpingHandler->IsWarpMaskNeedUpdate(pMasks, warp0);
}
