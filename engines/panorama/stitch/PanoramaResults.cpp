// The host's way to a panorama after a stitch: its size, the render
// request and its job, the copy of a one-image panorama from the host; and
// the step of a boundary walk.
//
// The render writes into the host's rows with the host's stride, so a
// request is taken only for rows of exactly the size reported for that
// panorama.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// The output is always 8-bit B, G, R.
constexpr int32_t kOutputChannels = 3;

}  // namespace

HRESULT PanoramaProcess::GetPanoramaImageInfo(int32_t index, PA_ImageInfo* pInfo) {
  if (!pInfo) return E_FAIL;
  if (index < 0 || index >= m_nPanoramaCount || static_cast<size_t>(index) >= m_vecRenderState.size())
    return E_FAIL;
  const PanoramaRenderState& state = *m_vecRenderState[static_cast<size_t>(index)];
  if (!state.bMemoryEnough) return E_OUTOFMEMORY;
  const int32_t width = state.sizeOutput.nWidth;
  // 3 x width must fit the record's stride.
  if (width < 0 || int64_t{width} * kOutputChannels > INT32_MAX) return E_FAIL;
  *pInfo = PA_ImageInfo{width, state.sizeOutput.nHeight, PA_FORMAT_BGR24, kOutputChannels, width * kOutputChannels};
  return S_OK;
}

HRESULT PanoramaProcess::CheckRenderRequest(int32_t index, const PA_Image& target, bool checkMemory) const {
  if (index < 0 || index >= m_nPanoramaCount || static_cast<size_t>(index) >= m_vecRenderState.size())
    return E_FAIL;
  const PanoramaRenderState& state = *m_vecRenderState[static_cast<size_t>(index)];
  if (checkMemory && !state.bMemoryEnough) return E_OUTOFMEMORY;
  return IsPanoramaRows(target, state.sizeOutput) ? S_OK : E_FAIL;
}

bool PanoramaProcess::IsPanoramaRows(const PA_Image& target, const PanoramaSizeInfo& size) {
  return target.p_data && target.channel == kOutputChannels && target.width == size.nWidth &&
         target.height == size.nHeight && target.width > 0 && target.height > 0 &&
         int64_t{target.stride} >= int64_t{target.width} * kOutputChannels;
}

HRESULT PanoramaProcess::Render(int32_t index, PA_Image& target) { return StartRender(index, target, true, nullptr); }

HRESULT PanoramaProcess::StartRender(int32_t index, PA_Image& target, bool checkMemory, const char* folder) {
  try {
    // A running job writes the panorama list and reads the request: it
    // finishes first.
    if (!WaitForJob()) return E_FAIL;
    const HRESULT checked = CheckRenderRequest(index, target, checkMemory);
    if (checked != S_OK) return checked;
    // The host's string need not outlive this call.
    std::string copied = folder ? folder : "";
    m_nRenderIndex = index;
    m_paRenderTarget = target;
    m_bRenderByStep = folder != nullptr;
    m_strDebugFolder = std::move(copied);
    return StartJob(&PanoramaProcess::ThreadRender, PA_THREAD_END_RENDER_FAIL);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

void PanoramaProcess::ThreadRender(PanoramaProcess& engine) {
  if (engine.m_bRenderByStep)
    engine.GetPanoramaImageByStep(engine.m_paRenderTarget, engine.m_strDebugFolder.c_str());
  else if (!engine.IsCancelled())
    engine.GetPanoramaImage(engine.m_paRenderTarget);
  if (engine.IsCancelled()) {
    engine.FreeResources();
    engine.Notify(PA_THREAD_END_CANCEL);
    return;
  }
  // Also when nothing was drawn: a render reports no failure.
  engine.Notify(PA_THREAD_END_RENDER);
}

bool PanoramaProcess::CopySingleImage(const ImageInfo& image) {
  if (!m_pPanoramaImage || !m_pPanoramaImage->imageData) return false;
  engutil::QvImage* fetched = nullptr;
  if (!RequestImage(image.strPath.c_str(), fetched)) return false;
  const engutil::QvImagePtr source(fetched);
  engutil::QvImage& target = *m_pPanoramaImage;
  // The host's picture may be smaller (or larger) than the reported size:
  // no more rows and bytes than both hold; the rest keeps its content.
  CopyRowsAt(source.get(), &target, 0, 0);
  return true;
}

void FindNextPos(SearchDirection direction, engutil::QvPoint& point) {
  switch (direction) {
    case SEARCH_RIGHT:
      ++point.x;
      break;
    case SEARCH_DOWN:
      ++point.y;
      break;
    case SEARCH_LEFT:
      --point.x;
      break;
    case SEARCH_UP:
      --point.y;
      break;
    default:
      break;
  }
}

}  // namespace panorama
