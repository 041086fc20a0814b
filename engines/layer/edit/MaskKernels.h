// The mask tool's task functions: merge and inversion over 8-bit or 16-bit
// first samples, and the mask applied to an 8-bit BGRA object's alpha. Each
// runs over the band its record names, directly on the sample memory.
// Included by MaskTool.cpp only, which defines and instantiates them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "layer/base/DorvikDebug.h"
#include "layer/edit/MaskTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace mask_kernels {

// Row y of a buffer of T samples: rows advance by nStride / sizeof(T).
template <class T>
inline T* Row(const BufferData& b, int64_t y) {
  return reinterpret_cast<T*>(b.pBuffer) + y * static_cast<int64_t>(b.nStride / static_cast<int>(sizeof(T)));
}

// r limited to the buffer's pixels.
inline Rect ClipToBuffer(const Rect& r, const BufferData& b) {
  Rect c;
  c.left = std::max<int64_t>(r.left, 0);
  c.top = std::max<int64_t>(r.top, 0);
  c.right = std::min<int64_t>(r.right, b.nWidth);
  c.bottom = std::min<int64_t>(r.bottom, b.nHeight);
  return c;
}

// The task's record, or null after storing E_POINTER (no record) or
// E_INVALIDARG (no tool).
template <class Record>
inline Record* TakeRecord(void* record, int* result) {
  auto* p = static_cast<Record*>(record);
  const HRESULT refusal = !p ? E_POINTER : !p->pTool ? E_INVALIDARG : S_OK;
  if (refusal != S_OK && result) *result = refusal;
  return refusal == S_OK ? p : nullptr;
}

}  // namespace mask_kernels

template <class T>
void CMaskTool::Process_Merge(void* record, int* result) {
  using mask_kernels::ClipToBuffer;
  using mask_kernels::Row;
  auto* p = mask_kernels::TakeRecord<MERGE_PARAM>(record, result);
  if (!p) return;
  const BufferData& src = p->bufSrc;
  const BufferData& dst = p->bufDst;
  const SelectionMergeParam& prm = p->prmMerge;
  const int mode = prm.nMergeType;
  if (mode != MERGE_ADD && mode != MERGE_SUBSTRACT && mode != MERGE_INTERSECT) {
    DebugMsg("MergeMode(%d) is not supported!!!", mode);
    if (result) *result = E_NOTIMPL;
    return;
  }
  const int64_t B = src.nChannelBoundary;
  const int64_t M = std::numeric_limits<T>::max();
  const int64_t dstStep = dst.nChannelNumber;
  const int64_t srcStep = src.nChannelNumber;
  const Rect& rm = prm.rectMask;
  // The paired source sample; 0 where the source position lies outside the
  // source's buffer.
  auto source = [&](int64_t x, int64_t y) -> int64_t {
    const int64_t sx = x - rm.left, sy = y - rm.top;
    if (sx < 0 || sy < 0 || sx >= src.nWidth || sy >= src.nHeight) return 0;
    return Row<T>(src, sy)[sx * srcStep];
  };

  if (mode == MERGE_INTERSECT) {
    const Rect area = ClipToBuffer(dst.rectROI, dst);
    for (int64_t y = area.top; y < area.bottom; ++y) {
      T* row = Row<T>(dst, y);
      const bool rowInside = y >= rm.top && y < rm.bottom;
      for (int64_t x = area.left; x < area.right; ++x) {
        T& d = row[x * dstStep];
        if (rowInside && x >= rm.left && x < rm.right) {
          if (d != 0) {
            const int64_t s = source(x, y);
            d = static_cast<T>(s == 0 ? 0 : std::max<int64_t>(d + s - B, 0));
          }
        } else {
          d = 0;
        }
      }
    }
  } else {
    const Rect area = ClipToBuffer(prm.rectBlock, dst);
    for (int64_t y = area.top; y < area.bottom; ++y) {
      T* row = Row<T>(dst, y);
      for (int64_t x = area.left; x < area.right; ++x) {
        T& d = row[x * dstStep];
        if (mode == MERGE_ADD) {
          if (d == B) continue;
          const int64_t s = source(x, y);
          if (s != 0) d = static_cast<T>(std::min<int64_t>(d + s, M));
        } else {
          if (d == 0) continue;
          const int64_t s = source(x, y);
          if (s != 0) d = static_cast<T>(std::max<int64_t>(d - s, 0));
        }
      }
    }
  }
  if (result) *result = S_OK;
}

template <class T>
void CMaskTool::Process_Inverse(void* record, int* result) {
  auto* p = mask_kernels::TakeRecord<INVERSE_PARAM>(record, result);
  if (!p) return;
  const BufferData& mask = p->bufMask;
  const Rect area = mask_kernels::ClipToBuffer(mask.rectROI, mask);
  const int64_t step = mask.nChannelNumber;
  for (int64_t y = area.top; y < area.bottom; ++y) {
    T* row = mask_kernels::Row<T>(mask, y);
    for (int64_t x = area.left; x < area.right; ++x) row[x * step] = static_cast<T>(~row[x * step]);
  }
  if (result) *result = S_OK;
}

// Mask columns and rows of the block; the object pixel of mask pixel
// (mx, my) is (mx + ox, my + oy), with ox = trunc(0 - X), oy = trunc(0 - Y)
// in single precision. Pixels whose object position lies outside the
// object's buffer are skipped.
HRESULT CMaskTool::m_fnApplyMask(BufferData& object, Point origin, const BufferData& mask, Rect block) {
  const int64_t ox = static_cast<int64_t>(0.0f - origin.x);
  const int64_t oy = static_cast<int64_t>(0.0f - origin.y);
  Rect area = mask_kernels::ClipToBuffer(block, mask);
  area.left = std::max<int64_t>(area.left, -ox);
  area.top = std::max<int64_t>(area.top, -oy);
  area.right = std::min<int64_t>(area.right, static_cast<int64_t>(object.nWidth) - ox);
  area.bottom = std::min<int64_t>(area.bottom, static_cast<int64_t>(object.nHeight) - oy);
  const int64_t maskStep = mask.nChannelNumber;
  const int64_t objectStep = object.nChannelNumber;
  for (int64_t my = area.top; my < area.bottom; ++my) {
    const unsigned char* m = mask.pBuffer + my * mask.nStride;
    unsigned char* o = object.pBuffer + (my + oy) * object.nStride;
    for (int64_t mx = area.left; mx < area.right; ++mx) {
      unsigned char& a = o[(mx + ox) * objectStep + 3];
      a = static_cast<unsigned char>(a * m[mx * maskStep] / 255);
    }
  }
  return S_OK;
}

void CMaskTool::Process_ApplyMask(void* record, int* result) {
  auto* p = static_cast<APPLYMASK_PARAM*>(record);
  if (!p) {
    if (result) *result = E_POINTER;
    return;
  }
  if (!p->pTool) return;
  m_fnApplyMask(p->bufObject, p->ptOrigin, p->bufMask, p->rectBlock);
  if (result) *result = S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
