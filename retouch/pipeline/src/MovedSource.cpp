/*
 * Builds copies of a master picture with the pixel moves of earlier tasks applied. StepsAhead
 * picks the moving steps out of a task list, KeyOf wraps them so that a later render can compare
 * them with SameAs, and MovedMaster::Make runs them over the picture. Both Make overloads share
 * one template, which reads rows through small helpers so that flat and row-pointer masters take
 * the same path. The picture is widened to 16 bits, passed through the steps and packed back, and
 * nothing of the master itself is written.
 */
#include "MovedSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "retouch/common/BufferUtility.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/RenderSteps.h"

namespace movedsource {

std::vector<Step> StepsAhead(const TaskInfoList& tasks, size_t nEnd, CTaskProcessorFactory& factory,
                             const CEffectDataPool& pool) {
  std::vector<Step> steps;
  for (size_t i = 0; i < std::min(nEnd, tasks.size()); ++i) {
    const auto& task = tasks[i];
    if (!task) continue;
    // Tasks without a pixel move entry leave the geometry alone and are no part of the result.
    const PixelMoveMaker* pMaker = FindPixelMove(task->eFunctionID);
    if (!pMaker) continue;
    CBaseTaskProcessor* processor = nullptr;
    // A task whose processor cannot be had, or reports no effect, is left out, so it does not
    // influence the key either.
    if (factory.GetTaskProcesor(task, &processor) < 0 || !processor || processor->IsNoEffect(task.get())) continue;
    if (Step step = pMaker->pfnMake(*processor, *task, pool)) steps.push_back(std::move(step));
  }
  return steps;
}

// The key shares ownership of the steps, so they stay alive for as long as the key is kept.
Key KeyOf(const std::vector<Step>& steps) { return Key{steps}; }

// Order counts as well as content, since the same moves in another order give another picture. Two
// empty keys are equal.
bool Key::SameAs(const Key& other) const {
  if (moves.size() != other.moves.size()) return false;
  for (size_t i = 0; i < moves.size(); ++i)
    if (!moves[i]->SameAs(*other.moves[i])) return false;
  return true;
}

namespace {

// The offset is computed in 64 bits: row 30000 at 80000 bytes a row is 2400000000, past the range
// of int.
const BYTE* RowOf(const tagBufferData& b, int y) { return b.pBuffer + static_cast<int64_t>(y) * b.nStride; }
const BYTE* RowOf(const tagBufferDataChunk& b, int y) { return b.ppBuffer[y]; }
bool HasPixels(const tagBufferData& b) { return b.pBuffer != nullptr; }
bool HasPixels(const tagBufferDataChunk& b) { return b.ppBuffer != nullptr; }

// The view borrows the vector's memory, and its stride counts 16-bit values rather than bytes.
tagPixelBuffer Whole(std::vector<PIXEL>& px, int w, int h, COLOR_SPACE eSpace) {
  tagPixelBuffer b;
  b.pBuffer = px.data();
  b.nWidth = w, b.nHeight = h, b.nStride = 4 * w;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.nChannelNumber = 4;
  b.eColorSpace = eSpace;
  return b;
}

}  // namespace

HRESULT MovedMaster::Make(const tagBufferData& master, const std::vector<Step>& steps) {
  return MakeFrom(master, steps);
}

HRESULT MovedMaster::Make(const tagBufferDataChunk& master, const std::vector<Step>& steps) {
  return MakeFrom(master, steps);
}

// The moving steps work on 16-bit BGRA; 8-bit channels are widened by 257
// and narrowed back with rounding, so that unmoved values come back exact.
template <class TSource>
HRESULT MovedMaster::MakeFrom(const TSource& master, const std::vector<Step>& steps) {
  if (!HasPixels(master)) return E_POINTER;
  int nBytes = 0;
  GetBytePerPixel(master.ePixelFormat, nBytes);
  const bool bWide = nBytes == 8;
  if (nBytes != 3 && nBytes != 4 && !bWide) return E_NOTIMPL;
  const int w = master.nWidth, h = master.nHeight;
  if (w <= 0 || h <= 0) return E_INVALIDARG;
  const size_t values = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  std::vector<PIXEL> a, b;
  try {
    a.resize(values);
    b.resize(values);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (int y = 0; y < h; ++y) {
    const BYTE* s = RowOf(master, y);
    PIXEL* d = a.data() + static_cast<size_t>(y) * 4 * w;
    for (int x = 0; x < w; ++x, d += 4) {
      if (bWide) {
        std::memcpy(d, s + static_cast<size_t>(x) * 8, 8);
      } else {
        const BYTE* p = s + static_cast<size_t>(x) * nBytes;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<PIXEL>(p[c] * 257);
        // Pixels of three bytes get full alpha; 255 * 257 is 65535 as well.
        d[3] = nBytes == 4 ? static_cast<PIXEL>(p[3] * 257) : 65535;
      }
    }
  }
  for (const Step& step : steps) {
    // The views are made anew in each round because the swap below exchanges the memory behind a
    // and b. The newest picture is therefore in a after each step, and with no steps a is simply
    // the widened master.
    tagPixelBuffer in = Whole(a, w, h, master.eColorSpace), out = Whole(b, w, h, master.eColorSpace);
    const HRESULT hr = step->Apply(in, out);
    if (hr < 0) return hr;
    a.swap(b);
  }
  // The second working picture is freed before the result is allocated, which keeps the peak
  // memory lower.
  std::vector<PIXEL>().swap(b);
  const size_t stride = static_cast<size_t>(w) * static_cast<size_t>(nBytes);
  if (stride > static_cast<size_t>(INT32_MAX)) return E_INVALIDARG;
  try {
    m_bytes.assign(stride * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (int y = 0; y < h; ++y) {
    const PIXEL* s = a.data() + static_cast<size_t>(y) * 4 * w;
    BYTE* d = m_bytes.data() + static_cast<size_t>(y) * stride;
    if (bWide) {
      std::memcpy(d, s, stride);
      continue;
    }
    for (int x = 0; x < w; ++x, s += 4, d += nBytes)
      for (int c = 0; c < nBytes; ++c) d[c] = static_cast<BYTE>((s[c] + 128) / 257);
  }
  m_buffer = tagBufferData();
  // The descriptor points into m_bytes, so it is valid only while this object lives and until the
  // next Make.
  m_buffer.pBuffer = m_bytes.data();
  m_buffer.nWidth = w;
  m_buffer.nHeight = h;
  m_buffer.nStride = static_cast<int>(stride);
  m_buffer.nColorDepth = master.nColorDepth;
  m_buffer.nChannelBoundary = master.nChannelBoundary;
  m_buffer.ePixelFormat = master.ePixelFormat;
  m_buffer.eColorSpace = master.eColorSpace;
  m_buffer.rawInfo = master.rawInfo;
  return S_OK;
}

}  // namespace movedsource
