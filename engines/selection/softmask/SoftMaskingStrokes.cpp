// Soft masking's stroke operations and what turns strokes into pixels: the
// stroke map, the trimap fill, the alpha refinement and the boundary band.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// `region` cut to the images' common area; empty when an image is null,
// not one-channel 8-bit, or without pixels.
bool ClipToImages(QvRect& region, std::initializer_list<const QvImage*> images) {
  int64_t x0 = std::max(region.x, 0), y0 = std::max(region.y, 0);
  int64_t x1 = int64_t{region.x} + region.width, y1 = int64_t{region.y} + region.height;
  for (const QvImage* image : images) {
    if (!image || !image->imageData || image->channels != 1 || image->depth != 8) return false;
    x1 = std::min<int64_t>(x1, image->width);
    y1 = std::min<int64_t>(y1, image->height);
  }
  if (x1 <= x0 || y1 <= y0) return false;
  region = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
  return true;
}

inline const uint8_t* Row(const QvImage* image, int64_t y) { return image->imageData + y * image->rowStride; }
inline uint8_t* Row(QvImage* image, int64_t y) { return image->imageData + y * image->rowStride; }

}  // namespace

// ---- the stroke operations ----

HRESULT SoftMasking::StartStroke(const KT_MaskStrokeType& eType) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    m_nStrokePointCount = 0;
    try {
      // Only a list that never held a stroke turns a subtraction into an
      // addition: with every stroke undone the kind is kept.
      m_strokes.CreateNewStroke(eType == STROKE_SUBTRACT && m_strokes.IsEmpty() ? STROKE_ADD : eType);
    } catch (const std::bad_alloc&) {
      // No stroke was started: the points that follow must not extend the
      // previous one, and the call must not be answered as a success.
      m_bStrokeRefused = true;
      return E_OUTOFMEMORY;
    }
    m_bStrokeRefused = false;
    return S_OK;
  });
}

HRESULT SoftMasking::UpdateStroke(int nX, int nY, int nRadius) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    ++m_nStrokePointCount;
    // (Points of a stroke that could not be started are dropped.)
    if (m_bStrokeRefused) return S_OK;
    try {
      m_strokes.AddStrokePoint({nX, nY, nRadius});
    } catch (const std::bad_alloc&) {
      // The point was not kept: not answered as a success.
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

HRESULT SoftMasking::EndStroke() { return S_OK; }

HRESULT SoftMasking::Undo(const int& nCount) {
  return BusyCall(m_csBusy, [&] { return m_strokes.MoveToPrevStroke(nCount) ? S_OK : E_FAIL; });
}

HRESULT SoftMasking::Redo(const int& nCount) {
  return BusyCall(m_csBusy, [&] { return m_strokes.MoveToNextStroke(nCount) ? S_OK : E_FAIL; });
}

HRESULT SoftMasking::CanUndo(const int& nCount, bool& bAnswer) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    bAnswer = m_strokes.CanMoveToPrevStroke(nCount);
    return S_OK;
  });
}

HRESULT SoftMasking::CanRedo(const int& nCount, bool& bAnswer) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    bAnswer = m_strokes.CanMoveToNextStroke(nCount);
    return S_OK;
  });
}

// ---- strokes into pixels ----

void SoftMasking::DrawStrokes(QvImage* target, float scale, const StrokeValueSet& values) {
  if (target && target->imageData && target->rowStride > 0 && target->height > 0)
    std::memset(target->imageData, 0, size_t(target->rowStride) * size_t(target->height));
  m_strokes.DrawAllStrokes(target, scale, values, false);
}

void SoftMasking::FillTrimapWithStrokeAndAlpha(const QvImage* strokeMap, const StrokeValueSet& values,
                                               const QvImage* alpha, QvImage* trimap, QvRect region) {
  if (!ClipToImages(region, {strokeMap, alpha, trimap})) return;
  // A 16-bit value of 256 or more matches no byte.
  const int add = values.nAdd, fore = values.nForeground, back = values.nBackground;
  for (int64_t y = region.y; y < int64_t{region.y} + region.height; ++y) {
    const uint8_t* s = Row(strokeMap, y);
    const uint8_t* a = Row(alpha, y);
    uint8_t* t = Row(trimap, y);
    for (int64_t x = region.x; x < int64_t{region.x} + region.width; ++x) {
      const int v = s[x];
      uint8_t code;
      if (v == add)
        code = MaskingValue::kUnknownPainted;
      else if (v == fore)
        code = MaskingValue::kForeground;
      else if (v == back)
        code = MaskingValue::kBackground;
      else if (a[x] >= 192)
        code = MaskingValue::kForeground;
      else if (a[x] <= 32)
        code = MaskingValue::kBackground;
      else
        code = MaskingValue::kUnknownFromAlpha;
      t[x] = code;
    }
  }
}

void SoftMasking::RefineAlphaByStrokeMask(const QvImage* strokeMap, const StrokeValueSet& values, QvImage* alpha,
                                          QvRect region) {
  if (!ClipToImages(region, {strokeMap, alpha})) return;
  const int fore = values.nForeground, back = values.nBackground;
  for (int64_t y = region.y; y < int64_t{region.y} + region.height; ++y) {
    const uint8_t* s = Row(strokeMap, y);
    uint8_t* a = Row(alpha, y);
    for (int64_t x = region.x; x < int64_t{region.x} + region.width; ++x) {
      if (s[x] == fore)
        a[x] = 255;
      else if (s[x] == back)
        a[x] = 0;
    }
  }
}

void SoftMasking::DrawBoundaryStroke(const QvImage* mask, QvImage* target, uint8_t value, int halfWidth) {
  QvRect all{0, 0, target ? target->width : 0, target ? target->height : 0};
  if (!ClipToImages(all, {mask, target}) || all.width != target->width || all.height != target->height) return;
  const int w = target->width, h = target->height;
  const size_t pixels = size_t(w) * size_t(h);
  std::vector<uint8_t> edge, eroded;
  try {
    edge.resize(pixels);
    eroded.assign(pixels, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  const IppiSize size{w, h};
  ippiCopy_8u_C1R(mask->imageData, mask->rowStride, edge.data(), w, size);
  ippiThreshold_GTVal_8u_C1IR(edge.data(), w, size, 127, 255);
  if (w >= 3 && h >= 3) {
    // The interior only: the cross reads one pixel around each pixel it
    // writes, and the frame of the eroded image stays 0.
    static const Ipp8u kCross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    const size_t inner = size_t(w) + 1;
    if (ippiErode_8u_C1R(edge.data() + inner, w, eroded.data() + inner, w, {w - 2, h - 2}, kCross, {3, 3},
                         {1, 1}) != ippStsNoErr)
      return;
  }
  ippiXor_8u_C1IR(edge.data(), w, eroded.data(), w, size);
  if (halfWidth < 0) return;  // every square is empty

  // The union of the (2r + 1)-squares about the boundary pixels, clipped:
  // a pixel is set when a boundary pixel lies within r columns and r rows.
  // Rows first (counts of boundary pixels over a sliding window), then
  // columns over the row results.
  const int64_t r = halfWidth;
  std::vector<int32_t> prefix, rowHit;
  try {
    prefix.resize(size_t(std::max(w, h)) + 1);
    rowHit.resize(pixels);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* b = eroded.data() + size_t(y) * size_t(w);
    prefix[0] = 0;
    for (int x = 0; x < w; ++x) prefix[size_t(x) + 1] = prefix[size_t(x)] + (b[x] != 0);
    int32_t* hit = rowHit.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const int64_t lo = std::max<int64_t>(0, x - r), hi = std::min<int64_t>(w, x + r + 1);
      hit[x] = prefix[size_t(hi)] - prefix[size_t(lo)];
    }
  }
  for (int x = 0; x < w; ++x) {
    prefix[0] = 0;
    for (int y = 0; y < h; ++y) prefix[size_t(y) + 1] = prefix[size_t(y)] + (rowHit[size_t(y) * size_t(w) + size_t(x)] != 0);
    for (int y = 0; y < h; ++y) {
      const int64_t lo = std::max<int64_t>(0, y - r), hi = std::min<int64_t>(h, y + r + 1);
      if (prefix[size_t(hi)] != prefix[size_t(lo)]) Row(target, y)[x] = value;
    }
  }
}

int SoftMasking::ippiMattingResize(const QvImage* source, QvImage* destination) {
  if (!source || !destination) return -1;
  const int mode = source->width < destination->width || source->height < destination->height ? 2 : 8;
  return engutil::ippiResize(source, destination, mode);
}

}  // namespace VX_SELECTION_NS
