#include "MovedSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/Effect/geometry/WarpingHandler.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/tasks/EffectDataPool.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/WarpProcessors.h"
#include "retouch/tasks/LensCorrectProcessor.h"

namespace movedsource {

std::vector<Step> StepsAhead(const TaskInfoList& tasks, size_t nEnd, CTaskProcessorFactory& factory,
                             const CEffectDataPool& pool) {
  std::vector<Step> steps;
  for (size_t i = 0; i < std::min(nEnd, tasks.size()); ++i) {
    const auto& task = tasks[i];
    if (!task) continue;
    const _FUNCTION_ID id = task->eFunctionID;
    if (id != FUNCTION_SET_APPLY_WARP && id != FUNCTION_SET_LENSCORRECT) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (factory.GetTaskProcesor(task, &processor) < 0 || !processor || processor->IsNoEffect(task.get())) continue;
    Step step;
    if (id == FUNCTION_SET_APPLY_WARP) {
      auto* apply = dynamic_cast<CSetApplyWarp*>(processor);
      step.pWarp = apply ? apply->m_pProcessor : nullptr;
      step.pField = dynamic_cast<const CWarpInfoData*>(pool.GetEffectInfoData(id, task->eEffectVersion));
      if (!step.pWarp || !step.pField || step.pField->vecWarpData.empty()) continue;
    } else {
      auto* lens = dynamic_cast<CSetLensCorrect*>(processor);
      step.pLens = lens ? lens->m_pProcessor : nullptr;
      step.pLensSetting = SettingOf<CLensCorrectSetting>(task.get());
      if (!step.pLens || !step.pLensSetting) continue;
    }
    steps.push_back(step);
  }
  return steps;
}

Key KeyOf(const std::vector<Step>& steps) {
  Key key;
  for (const Step& step : steps) {
    Key::Entry entry;
    if (step.pLensSetting) entry.lens.reset(step.pLensSetting->DeepCopy());
    if (step.pField)
      for (const auto& data : step.pField->vecWarpData)
        if (data) entry.warp.emplace_back(data->DeepCopy());
    key.entries.push_back(std::move(entry));
  }
  return key;
}

bool Key::SameAs(const Key& other) const {
  if (entries.size() != other.entries.size()) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &a = entries[i], &b = other.entries[i];
    if (!a.lens != !b.lens || (a.lens && !a.lens->IsEqual(b.lens.get()))) return false;
    if (a.warp.size() != b.warp.size()) return false;
    for (size_t j = 0; j < a.warp.size(); ++j)
      if (!a.warp[j] || !b.warp[j] || !a.warp[j]->IsEqual(b.warp[j].get())) return false;
  }
  return true;
}

namespace {

const BYTE* RowOf(const tagBufferData& b, int y) { return b.pBuffer + static_cast<int64_t>(y) * b.nStride; }
const BYTE* RowOf(const tagBufferDataChunk& b, int y) { return b.ppBuffer[y]; }
bool HasPixels(const tagBufferData& b) { return b.pBuffer != nullptr; }
bool HasPixels(const tagBufferDataChunk& b) { return b.ppBuffer != nullptr; }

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
        d[3] = nBytes == 4 ? static_cast<PIXEL>(p[3] * 257) : 65535;
      }
    }
  }
  const tagVxRECT whole{0, 0, w, h};
  for (const Step& step : steps) {
    tagPixelBuffer in = Whole(a, w, h, master.eColorSpace), out = Whole(b, w, h, master.eColorSpace);
    HRESULT hr = E_INVALIDARG;
    if (step.pWarp && step.pField)
      hr = step.pWarp->ApplyWarp(in, out, step.pField, whole);
    else if (step.pLens && step.pLensSetting)
      hr = step.pLens->ApplyLensCorrect(in, out, *step.pLensSetting, w, h, whole, whole);
    if (hr < 0) return hr;
    a.swap(b);
  }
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
