// The workspace set-up every run starts from: image, alpha, trimap with
// invalid marks and foreground colours at workspace size, and the sample
// images that sample gathering searches.
#include <algorithm>

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// A W x H header over `pixels`, or null.
QvImage* HeaderOver(const QvSize& size, int channels, unsigned char* pixels, int rowStride) {
  QvImage* header = engutil::qvCreateImageHeader(size, 8, channels);
  if (header && engutil::qvSetImageData(header, pixels, rowStride) != 0) engutil::qvReleaseImageHeader(&header);
  return header;
}

}  // namespace

HRESULT SoftMasking::InitWorkspaceBuffer(QvImage* foregroundTarget, QvImage* alphaTarget) {
  if (!m_pSourceImage || !m_pSourceAlpha) return E_OUTOFMEMORY;
  const QvSize W = m_sizeWorkspace;
  const int channels = m_pSourceImage->channels;
  const bool sourceSize = W.width == m_sizeSource.width && W.height == m_sizeSource.height;

  engutil::qvReleaseImage(&m_pWorkImage);
  if (sourceSize) {
    m_pWorkImage = HeaderOver(W, channels, m_pSourceImage->imageData, m_pSourceImage->rowStride);
  } else {
    m_pWorkImage = engutil::qvCreateImage(W, 8, channels);
    if (m_pWorkImage) ippiMattingResize(m_pSourceImage, m_pWorkImage);
  }
  if (!m_pWorkImage) return E_OUTOFMEMORY;

  engutil::qvReleaseImage(&m_pWorkAlpha);
  m_pWorkAlpha = alphaTarget ? HeaderOver(W, 1, alphaTarget->imageData, alphaTarget->rowStride)
                             : engutil::qvCreateImage(W, 8, 1);
  if (!m_pWorkAlpha) return E_OUTOFMEMORY;
  ippiMattingResize(m_pSourceAlpha, m_pWorkAlpha);

  const float workScale = compute_scale_ratio(m_sizeSource, W);
  engutil::qvReleaseImage(&m_pWorkStrokeMap);
  m_pWorkStrokeMap = engutil::qvCreateImage(W, 8, 1);
  if (!m_pWorkStrokeMap) return E_OUTOFMEMORY;
  RasterizeStrokes(m_pWorkStrokeMap, workScale, kStrokeMapValues);
  DoInitializeTask(TASK_REFINE_ALPHA_BY_STROKE, m_pWorkStrokeMap, nullptr, m_pWorkAlpha, &kStrokeMapValues, W);

  engutil::qvReleaseImage(&m_pWorkTrimap);
  m_pWorkTrimap = engutil::qvCreateImage(W, 8, 1);
  if (!m_pWorkTrimap) return E_OUTOFMEMORY;
  m_bWorkspaceMemoryFailed = false;
  FillMattingTrimap(m_pWorkStrokeMap, kStrokeMapValues, m_pWorkTrimap);
  engutil::qvReleaseImage(&m_pWorkStrokeMap);
  // The fill's scratch, or the sample images, that cannot be had leave the
  // trimap or the samples unset: a run on them would matte arbitrary bytes.
  if (m_bWorkspaceMemoryFailed) return E_OUTOFMEMORY;

  if (BuildSampleImages() != S_OK) return E_OUTOFMEMORY;

  // Bit 0 of the trimap: the topmost stroke in effect is an add stroke.
  engutil::qvReleaseImage(&m_pWorkTrimapView);
  m_pWorkTrimapView = engutil::qvCreateImage(W, 8, 1);
  if (!m_pWorkTrimapView) return E_OUTOFMEMORY;
  ippiSet_8u_C1R(0, m_pWorkTrimapView->imageData, m_pWorkTrimapView->rowStride, {W.width, W.height});
  RasterizeStrokes(m_pWorkTrimapView, workScale, kInvalidMarkValues);
  ippiOr_8u_C1IR(m_pWorkTrimapView->imageData, m_pWorkTrimapView->rowStride, m_pWorkTrimap->imageData,
                 m_pWorkTrimap->rowStride, {W.width, W.height});
  engutil::qvReleaseImage(&m_pWorkTrimapView);
  m_pWorkTrimapView = HeaderOver(W, 1, m_pWorkTrimap->imageData, m_pWorkTrimap->rowStride);
  if (!m_pWorkTrimapView) return E_OUTOFMEMORY;

  m_rectInvalid = {0, 0, W.width, W.height};
  m_rectResultValid = {0, 0, W.width, W.height};
  m_validRois.clear();
  UpdateWorkspaceInvalidROI();

  engutil::qvReleaseImage(&m_pWorkForeground);
  m_pWorkForeground = foregroundTarget
                          ? HeaderOver(W, channels, foregroundTarget->imageData, foregroundTarget->rowStride)
                          : engutil::qvCreateImage(W, 8, channels);
  if (!m_pWorkForeground) return E_OUTOFMEMORY;
  ippiMattingResize(m_pSourceImage, m_pWorkForeground);

  m_nExpandStep = std::clamp(std::min(W.width, W.height) / 800, 1, 10);
  return S_OK;
}

}  // namespace VX_SELECTION_NS
