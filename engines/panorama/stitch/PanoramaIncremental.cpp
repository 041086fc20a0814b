// The host's entry points of an incremental run: its start and end, one
// image added at a time (its record made on the caller's thread, the step
// run on the stage worker), the size of the panorama so far, the coverage
// mask of a one-image panorama and the undo of that image.
//
// Every entry that changes the run waits for a running step first. The
// rendering and the undo of later steps are IncrementalRender.cpp's.
#include <cstring>
#include <ctime>
#include <new>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// The seed of every incremental run's and step's random samples.
constexpr uint32_t kIncrementalSeed = 17;

// An 8-bit 3-channel picture whose rows the engine may read: pixels, both
// sides positive, rows of at least 3 x width bytes (64-bit product).
bool IsIncrementalPicture(const PA_Image& image) {
  return image.p_data && image.format == PA_FORMAT_BGR24 && image.channel == 3 && image.width > 0 &&
         image.height > 0 && int64_t{image.stride} >= int64_t{image.width} * 3;
}

}  // namespace

engutil::QvImage* PanoramaProcess::WrapHostPicture(const PA_Image& image) {
  engutil::QvImage* header = engutil::qvCreateImageHeader(engutil::QvSize{image.width, image.height}, 8, 3);
  if (header && engutil::qvSetImageData(header, image.p_data, image.stride) != 0)
    engutil::qvReleaseImageHeader(&header);
  return header;
}

HRESULT PanoramaProcess::StartIncrementalStitch() {
  try {
    if (!WaitForJob()) return E_FAIL;
    GoToIncrementalMode();
    m_bIncStraightened = false;
    SetCancel(false);
    m_fIncrementalTimeCost = 0.0f;
    m_fImageFetchTime = 0.0f;
    // Also clears the stage, the newest index, the record count and the scale.
    FreeIncrementalResource();
    m_random.Seed(kIncrementalSeed);
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PanoramaProcess::EndIncrementalStitch() {
  try {
    if (!WaitForJob()) return E_FAIL;
    FreeIncrementalResource();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PanoramaProcess::AddImageForIncremental(const PA_Image& image, PA_Image* pPreviousPanorama) {
  // The record is made from the caller's rows, and the previous panorama is
  // read later at its own stride: anything else would be read past.
  if (!IsIncrementalPicture(image)) return E_FAIL;
  // Outside incremental mode the matching workers would take the batch
  // run's images and tuning for the step's.
  if (m_nMode != kIncrementalMode) return E_FAIL;
  if (pPreviousPanorama && !IsIncrementalPicture(*pPreviousPanorama)) return E_FAIL;
  try {
    if (!WaitForJob()) return E_FAIL;
    // The next render pastes the previous panorama over the last render's
    // size: a picture of another size would be read past or misplaced.
    if (pPreviousPanorama && m_sizePrev.nWidth > 0 &&
        (pPreviousPanorama->width != m_sizePrev.nWidth || pPreviousPanorama->height != m_sizePrev.nHeight))
      return E_FAIL;
    m_random.Seed(kIncrementalSeed);
    SetCancel(false);
    m_fIncrementalTimeCost = 0.0f;
    m_fImageFetchTime = 0.0f;
    const std::clock_t start = std::clock();
    engutil::QvImagePtr header(WrapHostPicture(image));
    if (!header) return E_OUTOFMEMORY;
    // The previous panorama is read by later renders, after the host may
    // have freed its picture: its pixels are copied, before the step counts.
    engutil::QvImagePtr previous;
    if (pPreviousPanorama) {
      engutil::QvImagePtr host(WrapHostPicture(*pPreviousPanorama));
      if (!host) return E_OUTOFMEMORY;
      previous.reset(qvCreateImageAndChkBuf(engutil::QvSize{host->width, host->height}, 8, 3));
      CopyRowsAt(host.get(), previous.get(), 0, 0);
    }
    ++m_nIncrementalStage;
    try {
      int index = 0;
      DoAddImageForIncremental(header.get(), index);
    } catch (...) {
      // No record was made: the image does not count.
      if (m_nIncrementalRecordCount < m_nIncrementalStage) --m_nIncrementalStage;
      throw;
    }
    m_nNewestIndex = static_cast<int32_t>(m_vIncrementalImages.size()) - 1;
    if (previous) {
      engutil::qvReleaseImage(&m_pPrevPanorama);
      m_pPrevPanorama = previous.release();
    }
    m_fIncrementalTimeCost += static_cast<float>(std::clock() - start) / 1000000.0f;
    return StartJob(&PanoramaProcess::ThreadStitchIncrementalImage, PA_THREAD_END_STITCH_FAIL);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::GetIncrementalImageInfo(PA_ImageInfo* pInfo) {
  if (!pInfo) return E_FAIL;
  // The step writes the size and its result; on the job's own thread (the
  // step's notification) they are written already.
  try {
    WaitForJob();
  } catch (...) {
    return E_FAIL;
  }
  if (!m_bIncStitchOK) return E_FAIL;
  pInfo->width = m_sizeIncremental.nWidth;
  pInfo->height = m_sizeIncremental.nHeight;
  pInfo->format = PA_FORMAT_BGR24;
  pInfo->channel = 3;
  pInfo->stride = m_sizeIncremental.nWidth * 3;
  return S_OK;
}

HRESULT PanoramaProcess::UndoIncrementalStitch() {
  try {
    if (!WaitForJob()) return E_FAIL;
    if (m_nIncrementalStage <= 0) return E_FAIL;
    // The only image: the run ends.
    if (m_nIncrementalStage == 1) {
      FreeIncrementalResource();
      return S_OK;
    }
    UndoIncrementalStep();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PanoramaProcess::GetIncrementalMaskInfo(int32_t* pWidth, int32_t* pHeight) {
  if (!pWidth || !pHeight || m_nMode != kIncrementalMode) return E_FAIL;
  try {
    // A running render replaces the added mask; on the job's own thread it
    // has replaced it already.
    WaitForJob();
  } catch (...) {
    return E_FAIL;
  }
  if (m_nIncrementalStage <= 0) return E_FAIL;
  if (m_nIncrementalStage == 1) {
    *pWidth = m_sizeIncremental.nWidth;
    *pHeight = m_sizeIncremental.nHeight;
    return S_OK;
  }
  // Later masks are those the latest render added.
  if (!m_pAddedMask) return E_FAIL;
  *pWidth = m_pAddedMask->width;
  *pHeight = m_pAddedMask->height;
  return S_OK;
}

HRESULT PanoramaProcess::GetIncrementalMask(PA_MaskImage& mask) {
  if (m_nMode != kIncrementalMode) return E_FAIL;
  try {
    WaitForJob();
  } catch (...) {
    return E_FAIL;
  }
  if (m_nIncrementalStage <= 0) return E_FAIL;
  // The host's rows are written within the size it was told, at its own
  // stride.
  if (!mask.p_data || mask.stride < mask.width) return E_FAIL;
  if (m_nIncrementalStage == 1) {
    // One image covers its whole panorama.
    if (mask.width != m_sizeIncremental.nWidth || mask.height != m_sizeIncremental.nHeight) return E_FAIL;
    for (int32_t y = 0; y < mask.height; ++y)
      std::memset(mask.p_data + int64_t{y} * mask.stride, 255, static_cast<size_t>(mask.width));
    return S_OK;
  }
  const engutil::QvImage* added = m_pAddedMask;
  if (!added || mask.width != added->width || mask.height != added->height) return E_FAIL;
  for (int32_t y = 0; y < mask.height; ++y)
    std::memcpy(mask.p_data + int64_t{y} * mask.stride, added->imageData + int64_t{y} * added->rowStride,
                static_cast<size_t>(mask.width));
  return S_OK;
}

}  // namespace panorama
