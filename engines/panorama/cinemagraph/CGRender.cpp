// The cinemagraph's render stage: the base frame everywhere, and inside the
// host's mask the region of the requested frame at its own pixel positions
// (the identity transform), its border blended into the base frame by the
// seamless clone. The frames' working images already carry the base
// frame's tones (the analysis matched them), an excluded frame its own.
//
// Every work image is had before the host's buffer is touched: a render
// that runs out of memory (std::bad_alloc, reported by the stage worker)
// leaves the buffer as it was.
#include <cstring>

#include "panorama/base/DebugMsg.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvSize;

// ---- pixel copies ----

bool ippi_copy_image(const uint8_t* source, int32_t sourceStride, uint8_t* target, int32_t targetStride,
                     int32_t width, int32_t height, int32_t channels) {
  if (channels != 1 && channels != 3 && channels != 4) return false;
  // Missing buffers would be read or written through null; an empty size
  // copies nothing.
  if (!source || !target || width <= 0 || height <= 0) return false;
  const size_t bytes = size_t(width) * size_t(channels);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(target + int64_t(y) * targetStride, source + int64_t(y) * sourceStride, bytes);
  return true;
}

bool ippi_copy_image(const QvImage& source, QvImage& target) {
  return ippi_copy_image(source.imageData, source.rowStride, target.imageData, target.rowStride, source.width,
                         source.height, source.channels);
}

bool ippi_copy_image(const QvImage& source, const PA_Image& target) {
  return ippi_copy_image(source.imageData, source.rowStride, target.p_data, target.stride, source.width,
                         source.height, source.channels);
}

// ---- the stage ----

bool PanoramaProcess::DoCinemaGraphRender() {
  static const char signature[] = "bool PanoramaProcess::DoCinemaGraphRender()";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  SetCinemaGraphState(CG_OBJECT_BLENDING);
  CGProgressElement* row = CGGetProgressElement(CG_OBJECT_BLENDING);
  CGInitializeProgressBar(row, 1);
  const bool ok = CGBlendingProcess();
  CGPlusOneLevelProgressBar(row);
  _bs_debug_SetPrintFolder("RENDER");
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return ok;
}

PA_Image PanoramaProcess::CGRenderTarget() const {
  const Cinema_Graph_Render_Data& r = m_cgRenderData;
  return PA_Image{r.width, r.height, r.channel, r.stride, r.fmt, r.p_data};
}

bool PanoramaProcess::CGGetHomographyData(int /*frameIndex*/, HomographyData& data) {
  data = HomographyData{};
  return true;
}

bool PanoramaProcess::CGBlendingProcess() {
  QvImage* base = GetSIFTImagePtr(m_nBaseFrameId);
  QvImage* frame = GetSIFTImagePtr(m_cgRenderData.frame_index);
  // (Without the process record or its mask there is no region to paste:
  // read through null otherwise.)
  if (!base || !frame || !m_pCGProcessData || !m_pCGProcessData->p_mask) return false;
  const Cinema_Graph_Mask& mask = *m_pCGProcessData->p_mask;
  const int W = base->width;
  const int H = base->height;
  // The list check made every frame and the mask of the base frame's size;
  // the pixel loops below rely on it.
  if (base->channels != 3 || frame->channels != 3 || frame->width != W || frame->height != H || mask.width != W ||
      mask.height != H || mask.stride < W || !mask.p_pixels)
    return false;
  const PA_Image target = CGRenderTarget();
  // The base frame is copied in as packed 3-byte pixels and each pasted
  // pixel is 3 bytes at x * channel: a buffer of another channel count
  // would receive a scrambled picture, and one shorter than the frames
  // would be written past its rows. Such a request is a failed render with
  // the buffer untouched.
  if (!target.p_data || target.channel != 3 || target.width < W || target.height < H ||
      target.stride < int64_t{3} * W)
    return false;

  // Made by the first render of a production and kept for the others,
  // which have its size.
  if (m_pCGRenderImage && (m_pCGRenderImage->width != W || m_pCGRenderImage->height != H))
    engutil::qvReleaseImage(&m_pCGRenderImage);
  if (!m_pCGRenderImage) m_pCGRenderImage = qvCreateImageAndChkBuf(QvSize{W, H}, 8, 3);
  const QvImagePtr regions(qvCreateImageAndChkBuf(QvSize{W, H}, 8, 1));
  const QvImagePtr valid(qvCreateImageAndChkBuf(QvSize{W, H}, 8, 1));
  const QvImagePtr source(qvCreateImageAndChkBuf(QvSize{W, H}, 8, 3));

  ippi_copy_image(*base, target);
  if (m_cgRenderData.frame_index == m_nBaseFrameId) return true;

  HomographyData transform;
  CGGetHomographyData(m_cgRenderData.frame_index, transform);
  Homography h;
  std::memcpy(h.h, transform.fH, sizeof(h.h));
  for (int y = 0; y < H; ++y) {
    const uint8_t* inside = mask.p_pixels + int64_t(y) * mask.stride;
    uint8_t* out = target.p_data + int64_t(y) * target.stride;
    for (int x = 0; x < W; ++x) {
      if (!inside[x]) continue;
      uint8_t sample[3];
      if (BSGetTransformPixel3(x, y, h, frame, sample)) std::memcpy(out + int64_t(x) * target.channel, sample, 3);
    }
  }
  ippi_copy_image(target.p_data, target.stride, m_pCGRenderImage->imageData, m_pCGRenderImage->rowStride, W, H, 3);
  _bs_debug_DumpImage("render", m_cgRenderData.frame_index, m_pCGRenderImage);

  std::memset(regions->imageData, 0, size_t(regions->rowStride) * size_t(H));
  ippi_copy_image(mask.p_pixels, mask.stride, regions->imageData, regions->rowStride, W, H, 1);
  CGSeamlessProcess(m_pCGRenderImage, regions.get(), valid.get(), source.get());
  _bs_debug_DumpImage("renderSeam", m_cgRenderData.frame_index, m_pCGRenderImage);
  ippi_copy_image(*m_pCGRenderImage, target);
  return true;
}

void PanoramaProcess::CGSeamlessProcess(QvImage* target, QvImage* mask, QvImage* valid, QvImage* source) {
  const int W = target->width;
  const int H = target->height;
  // The still part: where the target's own pixels pull on the membrane.
  for (int y = 0; y < H; ++y) {
    const uint8_t* in = mask->imageData + int64_t(y) * mask->rowStride;
    uint8_t* out = valid->imageData + int64_t(y) * valid->rowStride;
    for (int x = 0; x < W; ++x) out[x] = in[x] ? 0 : 255;
  }
  ippi_copy_image(*target, *source);
  m_meanValueClone.SetImageSize(W, H);
  engutil::CloneImage from{}, to{};
  engutil::CloneMask regions{}, validMask{};
  SetCloneImage(from, source);
  SetCloneMask(regions, mask);
  SetCloneImage(to, target);
  SetCloneMask(validMask, valid);
  m_meanValueClone.ProcessMeanValueClone(from, to, regions, engutil::BLENDING_PREVIEW, validMask);
  m_meanValueClone.ReleaseBuffer();
}

}  // namespace panorama
