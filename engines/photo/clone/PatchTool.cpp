/*
 * Pastes a source patch into a destination patch under a byte mask, either as a plain copy or
 * through the mean-value clone. Both kinds of call, removal and clone, for packed and planar
 * pictures, run through one template, m_fnProcess, which picks the stored mask, hands it back at
 * the caller's size, rescales the source if needed and then copies or blends. PatchForm hides the
 * difference between one packed plane and three planar ones; overloads of Resize, TakeAlpha and
 * Blend cover the rest. The Set calls leave state that later Process calls read, so the matching
 * mask has to be set first.
 */
#include "photo/clone/PatchTool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/clone/PatchForms.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Linear for the copy and the previews; the production blends shrink with
// the area average and otherwise take Lanczos.
int Interpolation(CloneBlendingMode mode, int32_t ws, int32_t hs, int32_t wd, int32_t hd) {
  if (mode == BLENDING_NONE || mode == BLENDING_PREVIEW || mode == BLENDING_EYE_BAG_PREVIEW) return IPPI_INTER_LINEAR;
  // Both sides must shrink for the area average: 100 x 80 to 50 x 40 takes it, while 100 x 80 to
  // 50 x 120, or to 50 x 80, goes on to Lanczos.
  if (wd < ws && hd < hs) return IPPI_INTER_SUPER;
  return IPPI_INTER_LANCZOS;
}

// The rectangles are x, y, width, height and start at 0, 0, because the picture pointers already
// address the first pixel of the patch. The factors are target over source.
struct ResizeGeometry {
  IppiSize sourceSize;
  IppiRect source, target;
  double xFactor, yFactor;
};

void Resize(const CloneImage& source, CloneImage& target, const ResizeGeometry& g, int interpolation,
            Ipp8u* work) {
  // The 8-bit form interpolates all four channels, alpha included; the 16-bit form does three and
  // relies on TakeAlpha for the fourth. ResizeInto has turned away other formats before this
  // point.
  if (source.ePixelFormat == PIXEL_FORMAT_8U)
    ippiResizeSqrPixel_8u_C4R(source.pBuffer, g.sourceSize, source.nStride, g.source, target.pBuffer, target.nStride,
                              g.target, g.xFactor, g.yFactor, 0, 0, interpolation, work);
  else if (source.ePixelFormat == PIXEL_FORMAT_16U)
    ippiResizeSqrPixel_16u_AC4R(reinterpret_cast<const Ipp16u*>(source.pBuffer), g.sourceSize, source.nStride,
                                g.source, reinterpret_cast<Ipp16u*>(target.pBuffer), target.nStride, g.target,
                                g.xFactor, g.yFactor, 0, 0, interpolation, work);
}

void Resize(const CloneImagePlanarRGB& source, CloneImagePlanarRGB& target, const ResizeGeometry& g,
            int interpolation, Ipp8u* work) {
  if (source.ePixelFormat == PIXEL_FORMAT_8U) {
    // The planar resizers take one step for all three planes, so the planes of a picture must
    // share their stride.
    const Ipp8u* const from[3] = {source.pBufferR, source.pBufferG, source.pBufferB};
    Ipp8u* const to[3] = {target.pBufferR, target.pBufferG, target.pBufferB};
    ippiResizeSqrPixel_8u_P3R(from, g.sourceSize, source.nStride, g.source, to, target.nStride, g.target, g.xFactor,
                              g.yFactor, 0, 0, interpolation, work);
  } else if (source.ePixelFormat == PIXEL_FORMAT_16U) {
    // Only the pointers change type; the strides stay byte counts, which is what the IPP steps
    // are.
    const auto in = [](const uint8_t* p) { return reinterpret_cast<const Ipp16u*>(p); };
    const auto out = [](uint8_t* p) { return reinterpret_cast<Ipp16u*>(p); };
    const Ipp16u* const from[3] = {in(source.pBufferR), in(source.pBufferG), in(source.pBufferB)};
    Ipp16u* const to[3] = {out(target.pBufferR), out(target.pBufferG), out(target.pBufferB)};
    ippiResizeSqrPixel_16u_P3R(from, g.sourceSize, source.nStride, g.source, to, target.nStride, g.target,
                               g.xFactor, g.yFactor, 0, 0, interpolation, work);
  }
}

// The three-channel resize of 16-bit packed pixels leaves the alpha samples
// of its target alone: the rescaled patch takes the destination's, so that
// the copy through the mask keeps the destination's alpha.
void TakeAlpha(const CloneImage& destination, CloneImage& patch) {
  if (patch.ePixelFormat != PIXEL_FORMAT_16U || destination.ePixelFormat != PIXEL_FORMAT_16U ||
      destination.pBuffer == nullptr)
    return;
  // The patch carries the destination's rectangle, so one width and height hold for both buffers;
  // only the strides differ.
  const int32_t w = PatchWidth(patch.rcPatch), h = PatchHeight(patch.rcPatch);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* from = destination.pBuffer + int64_t(y) * destination.nStride;
    uint8_t* to = patch.pBuffer + int64_t(y) * patch.nStride;
    // A pixel is four 16-bit samples, 8 bytes, with alpha at offset 6: for x = 2 bytes 22 and 23
    // are copied.
    for (int32_t x = 0; x < w; ++x) std::memcpy(to + x * 8 + 6, from + x * 8 + 6, 2);
  }
}
// Three planes have no alpha; the empty overload lets m_fnProcess make the same call for either
// picture kind.
void TakeAlpha(const CloneImagePlanarRGB&, CloneImagePlanarRGB&) {}

template <typename Image>
bool CopyThroughMask(const Image& source, Image& destination, const CloneMask& mask) {
  using Form = PatchForm<Image>;
  if (source.ePixelFormat != destination.ePixelFormat) return false;
  const int64_t bytes = Form::UnitBytes(destination.ePixelFormat);
  // A format with no pixel size copies nothing; a missing plane or mask
  // would be read or written through null.
  if (bytes == 0 || !Form::HasPlanes(source) || !Form::HasPlanes(destination) || mask.pBuffer == nullptr)
    return false;
  const auto from = Form::Planes(source);
  const auto to = Form::Planes(destination);
  // The destination alone sets the area. The source and the mask must cover at least as many
  // columns and rows, which m_fnProcess sees to before it calls; users of CopySourceByMask have to
  // do so themselves.
  const int32_t w = PatchWidth(destination.rcPatch), h = PatchHeight(destination.rcPatch);
  for (int32_t y = 0; y < h; ++y) {
    // Row offsets are formed in 64 bits, so rows times stride may pass the 32-bit range. Mask row
    // 0 belongs to the first row of the destination patch, wherever the mask's rectangle lies.
    const uint8_t* m = mask.pBuffer + int64_t(y) * mask.nStride;
    for (size_t p = 0; p < to.size(); ++p) {
      const uint8_t* s = from[p] + int64_t(y) * source.nStride;
      uint8_t* d = to[p] + int64_t(y) * destination.nStride;
      // The mask is a switch and not a weight: 1 copies as fully as 255. A unit moves whole, so x
      // = 3 of a 16-bit packed row copies bytes 24 to 31, alpha included.
      for (int32_t x = 0; x < w; ++x)
        if (m[x] != 0) std::memcpy(d + x * bytes, s + x * bytes, size_t(bytes));
    }
  }
  // Also the answer when the mask is 0 everywhere: it says the copy could be made, not that a
  // pixel changed.
  return true;
}

template <typename Image>
bool ResizeInto(const Image& source, Image& destination, CloneBlendingMode mode) {
  using Form = PatchForm<Image>;
  if (source.ePixelFormat != destination.ePixelFormat || Form::UnitBytes(source.ePixelFormat) == 0 ||
      !Form::HasPlanes(source) || !Form::HasPlanes(destination))
    return false;
  const int32_t ws = PatchWidth(source.rcPatch), hs = PatchHeight(source.rcPatch);
  const int32_t wd = PatchWidth(destination.rcPatch), hd = PatchHeight(destination.rcPatch);
  const int interpolation = Interpolation(mode, ws, hs, wd, hd);
  // From 8 x 6 to 16 x 3 the factors are 2.0 and 0.5; the two sides scale independently, and the
  // aspect ratio is not kept.
  const ResizeGeometry g{{ws, hs}, {0, 0, ws, hs}, {0, 0, wd, hd}, double(wd) / ws, double(hd) / hs};
  int bytes = 0;
  // The size query comes before any write, so a geometry it refuses leaves the destination as it
  // was.
  if (ippiResizeGetBufSize(g.source, g.target, Form::kChannels, interpolation, &bytes) != ippStsNoErr) return false;
  Ipp8u* work = nullptr;
  // The holder has to live until Resize returns, since work is its block. The clamp keeps a
  // negative size from becoming a huge unsigned one.
  engutil::AutoAlignedMallocByManager<Ipp8u> workHolder(work, uint64_t(std::max(bytes, 0)));
  Resize(source, destination, g, interpolation, work);
  return true;
}

// The clone's two entry points have different names; these overloads give m_fnProcess one. The
// destination record is const, but the pixels behind its pointers are written.
bool Blend(MeanValueClone& clone, const CloneImage& source, const CloneImage& destination, const CloneMask& mask,
           CloneBlendingMode mode) {
  return clone.ProcessMeanValueCloneBGRA(source, destination, mask, mode);
}
bool Blend(MeanValueClone& clone, const CloneImagePlanarRGB& source, const CloneImagePlanarRGB& destination,
           const CloneMask& mask, CloneBlendingMode mode) {
  return clone.ProcessMeanValueClonePlanar(source, destination, mask, mode);
}

}  // namespace

PatchTool::PatchTool(uint64_t ownerValue) : m_MeanValueClone(ownerValue) {}

bool PatchTool::SetImageSize(int32_t width, int32_t height) {
  m_nImageWidth = width;
  m_nImageHeight = height;
  m_MeanValueClone.SetImageSize(width, height);
  return true;
}

// Only the record is stored: pBuffer still points at the caller's bytes, which are read at each
// Process call and must live until the last one.
bool PatchTool::SetObjectRemovalMask(CloneMask mask) {
  m_ObjectRemovalMask = mask;
  return true;
}

bool PatchTool::SetCloneMask(CloneMask mask) {
  m_CloneMask = mask;
  return true;
}

void PatchTool::SetThreadPool(PThreadPool* pool) { m_MeanValueClone.SetThreadPool(pool); }
void PatchTool::ReleaseBuffer() { m_MeanValueClone.ReleaseBuffer(); }
void PatchTool::SetCloneInternalParameter(CloneInternalParameter parameter) {
  m_MeanValueClone.SetCloneInternalParameter(parameter);
}

// The destination's rcMask is an input that fixes the size; only the bytes behind its pBuffer are
// written. Nothing tells the caller when the mask was left as it was.
void PatchTool::GetResizeMask(CloneMask source, CloneMask& destination) {
  const int32_t wm = PatchWidth(source.rcMask), hm = PatchHeight(source.rcMask);
  const int32_t wo = PatchWidth(destination.rcMask), ho = PatchHeight(destination.rcMask);
  // A missing mask would be read or written through null; an empty one has
  // no pixel to pick (its ratio would divide by 0).
  if (source.pBuffer == nullptr || destination.pBuffer == nullptr || wm <= 0 || hm <= 0 || wo <= 0 || ho <= 0) return;
  const auto row = [](const CloneMask& m, int32_t y) { return m.pBuffer + int64_t(y) * m.nStride; };
  // Rows are copied by width and not by stride, so the padding of the destination stays untouched
  // and the strides may differ.
  if (wm == wo && hm == ho) {
    for (int32_t y = 0; y < hm; ++y) std::memcpy(row(destination, y), row(source, y), size_t(wm));
    return;
  }
  // Nearest neighbour: the single-precision product rounded with halves to
  // even (the default rounding mode), clamped to the stored mask.
  const float rx = float(wm) / float(wo), ry = float(hm) / float(ho);
  // From 2 columns to 4 the ratio is 0.5: i = 1 gives 0.5 and picks 0, i = 2 picks 1, i = 3 gives
  // 1.5, rounds to 2 and is clamped to 1.
  const auto pick = [](int32_t i, float ratio, int32_t count) {
    return std::clamp(int32_t(std::nearbyint(float(i) * ratio)), 0, count - 1);
  };
  // The column picks are the same in each row, so they are worked out once.
  std::vector<int32_t> columns(static_cast<size_t>(wo));
  for (int32_t x = 0; x < wo; ++x) columns[size_t(x)] = pick(x, rx, wm);
  for (int32_t y = 0; y < ho; ++y) {
    const uint8_t* from = row(source, pick(y, ry, hm));
    uint8_t* to = row(destination, y);
    for (int32_t x = 0; x < wo; ++x) to[x] = from[columns[size_t(x)]];
  }
}

bool PatchTool::CopySourceByMask(CloneImage source, CloneImage& destination, CloneMask mask) {
  return CopyThroughMask(source, destination, mask);
}
bool PatchTool::CopySourceByMask(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneMask mask) {
  return CopyThroughMask(source, destination, mask);
}
bool PatchTool::GetResizePatch(CloneImage source, CloneImage& destination, CloneBlendingMode mode) {
  return ResizeInto(source, destination, mode);
}
bool PatchTool::GetResizePatch(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination,
                               CloneBlendingMode mode) {
  return ResizeInto(source, destination, mode);
}

template <typename Image>
bool PatchTool::m_fnProcess(const Image& source, Image& destination, CloneMask& mask, CloneBlendingMode mode,
                            bool removal) {
  m_eBlendingMode = mode;
  // This comes before the checks below, so the caller's mask can have been written even when the
  // call answers false.
  GetResizeMask(removal ? m_ObjectRemovalMask : m_CloneMask, mask);
  // The removal mask lies on the destination already; the clone mask has
  // just been handed back onto it.
  const CloneMask& driving = removal ? m_ObjectRemovalMask : mask;
  const int32_t wd = PatchWidth(destination.rcPatch), hd = PatchHeight(destination.rcPatch);
  // An empty destination would size the rescaled patch below nothing.
  if (wd <= 0 || hd <= 0) return false;
  // The driving mask is read over the whole destination patch: a smaller
  // one would be read past its rows, a missing one through null.
  if (PatchWidth(driving.rcMask) < wd || PatchHeight(driving.rcMask) < hd || driving.pBuffer == nullptr) return false;
  // Declared outside the branch because from may point at its image until the copy or blend is
  // done; its blocks go back on every way out.
  RescaledPatch<Image> rescaled;
  const Image* from = &source;
  // Only sizes are compared: an 8 x 6 source at another position is used directly, without a
  // resize.
  if (PatchWidth(source.rcPatch) != wd || PatchHeight(source.rcPatch) != hd) {
    if (!rescaled.Allocate(source, destination.rcPatch)) return false;
    TakeAlpha(destination, rescaled.image);
    if (!GetResizePatch(source, rescaled.image, mode)) return false;
    from = &rescaled.image;
  }
  // The rescaled patch has the source's format, so a source and destination of differing widths
  // pass the resize and are first refused here or in the blend.
  if (mode == BLENDING_NONE) return CopyThroughMask(*from, destination, driving);
  return Blend(m_MeanValueClone, *from, destination, driving, mode);
}

bool PatchTool::ProcessObjectRemoval(CloneImage source, CloneImage& destination, CloneMask& mask,
                                     CloneBlendingMode mode) {
  return m_fnProcess(source, destination, mask, mode, true);
}
bool PatchTool::ProcessObjectRemoval(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneMask& mask,
                                     CloneBlendingMode mode) {
  return m_fnProcess(source, destination, mask, mode, true);
}
bool PatchTool::ProcessClone(CloneImage source, CloneImage& destination, CloneMask& mask, CloneBlendingMode mode) {
  return m_fnProcess(source, destination, mask, mode, false);
}
bool PatchTool::ProcessClone(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneMask& mask,
                             CloneBlendingMode mode) {
  return m_fnProcess(source, destination, mask, mode, false);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
