// The burst-shot process stage: the host's edited subjects taken back into
// the segmentation records, and every record's object cut out of its frame
// in base coordinates against the rebuilt background (difference map,
// masks, grab-cut, confirmed core, soft border, seam matte and shadow),
// then the output crop. Also the pixel operations the process and render
// stages share, and the subjects written out to the host after the analyze
// stage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engutil/regaligner/RegFaceCommon.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/base/DebugMsg.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

// 1 / (255 * sqrt(3)) as the detection's thresholds were tuned against:
// the largest colour distance, (255, 255, 255), maps to 254.
constexpr double kColourDistanceScale = 0.0022641184767916533;

// A subject whose rectangle's shorter side is below this share of the
// frame's shorter side is drawn as a soft rectangle instead of cut out.
constexpr double kSmallObjectShare = 0.05;

// A float truncated toward zero into the int range; NaN gives 0.
int32_t TruncateSaturated(float v) {
  // NaN is the only value unequal to itself. This test and the two range tests have to run before
  // the cast, because converting a float outside the int range is undefined.
  if (!(v == v)) return 0;
  // The largest int32 has no exact float: the literal rounds to 2147483648, so the test must be >=
  // to keep that value from reaching the cast.
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A host entry clipped to the W x H frame as the records keep it: the
// origin moved inside, a side reaching past the far edge cut there; never a
// negative side.
QvRect ClipHostEntry(const Burst_Shot_Object_Info& e, int W, int H) {
  const int32_t x = std::max(e.x, 0), y = std::max(e.y, 0);
  // The sum is taken in 64 bits so that a huge host value cannot wrap. With W = 100, x = 90 and
  // width 20 the edge 110 is cut to leave 10; x = 120 with width 10 gives -20, which becomes 0
  // below. An origin moved in from the left keeps its full width.
  const int64_t width = int64_t{x} + e.width > W ? int64_t{W} - x : int64_t{e.width};
  const int64_t height = int64_t{y} + e.height > H ? int64_t{H} - y : int64_t{e.height};
  return QvRect{x, y, int32_t(std::max<int64_t>(width, 0)), int32_t(std::max<int64_t>(height, 0))};
}

// Clears whole rows, padding included, so it works for any channel count and takes the rows to lie
// one after another in a single block.
void ZeroPixels(QvImage& image) { std::memset(image.imageData, 0, size_t(image.rowStride) * size_t(image.height)); }

// The caller owns the returned image and has to release it or hand it on.
QvImage* MakeMask(int W, int H) {
  QvImage* image = qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, 1);
  ZeroPixels(*image);
  return image;
}

}  // namespace

// ---- shared pixel operations ----

uint8_t PanoramaProcess::BSPixelSubtraction(const uint8_t* p, const uint8_t* q) {
  const int d0 = std::abs(int(p[0]) - int(q[0]));
  const int d1 = std::abs(int(p[1]) - int(q[1]));
  const int d2 = std::abs(int(p[2]) - int(q[2]));
  const float length = std::sqrt(float(d0 * d0 + d1 * d1 + d2 * d2));
  // Truncated, not rounded: a difference of 10 in one channel alone gives 10 * 255 * 0.002264 =
  // 5.77, stored as 5, which is the lowest threshold BSCutOutObject works with.
  return uint8_t(double(length * 255.0f) * kColourDistanceScale);
}

Homography PanoramaProcess::BSRecordHomography(const HomographyData& data) {
  Homography h;
  std::memcpy(h.h, data.fH, sizeof(h.h));
  return h;
}

// The record's matrix leads from base to frame coordinates, so this one carries a host rectangle,
// given in frame coordinates, back to the base.
Homography PanoramaProcess::BSInverseHomography(const HomographyData& data) {
  Homography h;
  engutil::MatrixInverse3x3(h.h, data.fH);
  return h;
}

// Walks the base pixels and samples the frame where h sends each one. Pixels that fall outside the
// frame are not written, so the caller clears `out` first; `out` must be at least as large as the
// plate's image.
bool PanoramaProcess::BSBackgroundSubtraction(BSSubtractionData& plate, BSSubtractionData& frame, const Homography& h,
                                              QvImage* out) {
  const QvImage& b = *plate.pImage;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* in = b.imageData + int64_t(y) * b.rowStride;
    uint8_t* row = out->imageData + int64_t(y) * out->rowStride;
    for (int x = 0; x < b.width; ++x) {
      uint8_t sample[3];
      if (!BSGetTransformPixel3(x, y, h, frame.pImage, sample)) continue;
      const uint8_t value = BSPixelSubtraction(in + int64_t(x) * b.channels, sample);
      uint8_t* p = row + int64_t(x) * out->channels;
      for (int c = 0; c < out->channels; ++c) p[c] = value;
    }
  }
  return true;
}

void PanoramaProcess::BSCreateColorImage(const QvImage& frame, const Homography& h, QvImage& out) {
  // The background goes in first, so a pixel the frame does not reach shows the background and
  // hence no difference from it.
  CopyImagePixels(*m_pBackgroundWork, out);
  const float fw = float(frame.width), fh = float(frame.height);
  const int channels = std::min(frame.channels, out.channels);
  // Only the pixels both images hold are written.
  const int width = std::min(frame.width, out.width), height = std::min(frame.height, out.height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out.imageData + int64_t(y) * out.rowStride;
    for (int x = 0; x < width; ++x) {
      float u = 0.0f, v = 0.0f;
      ComputeProjectionPointByHomography(float(x), float(y), h.h, u, v);
      // Written so that a NaN point falls outside too.
      if (!(u >= 0.0f && u < fw && v >= 0.0f && v < fh)) continue;
      // Takes the single pixel at the truncated point, without interpolation. As u < fw and v < fh
      // were just checked, the indexes end at the last column and row.
      const uint8_t* src = frame.imageData + int64_t(v) * frame.rowStride + int64_t(u) * frame.channels;
      std::memcpy(row + int64_t(x) * out.channels, src, size_t(channels));
    }
  }
}

// ---- the host's subjects ----

void PanoramaProcess::BSSetObjectData() {
  if (!m_pBSProcessData || !m_pBSProcessData->p_objects) return;
  const int W = m_nWorkWidth, H = m_nWorkHeight;
  const size_t count = std::min(size_t(std::max(m_pBSProcessData->image_count, 0)), m_vImages.size());
  for (size_t i = 0; i < count && !IsCancelled(); ++i) {
    const int id = m_vImages[i]->nIndex;
    const BSObjectSegmentationData* record = GetSegmentationData(id);
    if (!record) continue;
    // A copy, so that the record keeps its box in base coordinates while the host gets the one in
    // its frame's coordinates.
    QvRect r = record->rcBaseObject;
    BSRectTransformation(r, BSRecordHomography(record->homography));
    const int32_t x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    // Here the far edge stays in place when the origin is clipped: x = -20 with width 100 gives x0
    // = 0 and w = 80, unlike ClipHostEntry, which keeps the width.
    const int64_t w = std::min<int64_t>(W, int64_t{r.x} + r.width) - x0;
    const int64_t h = std::min<int64_t>(H, int64_t{r.y} + r.height) - y0;
    // A subject that lies wholly outside its frame loses its record, and the host's entry is left
    // as it was. `record` points into the list and must not be used after the deletion.
    if (w <= 0 || h <= 0) {
      DeleteSegmentationData(id);
      continue;
    }
    Burst_Shot_Object_Info& entry = m_pBSProcessData->p_objects[i];
    // Only the low byte is the flag, and BSUpdateSegmentData reads just that byte; the upper three
    // keep the host's bits, so 0x300 becomes 0x301.
    entry.selected = int32_t((uint32_t(entry.selected) & ~0xffu) | 1u);
    entry.x = x0;
    entry.y = y0;
    entry.width = int32_t(w);
    entry.height = int32_t(h);
  }
}

bool PanoramaProcess::BSUpdateSegmentData(Burst_Shot_Process_Data& data) {
  static const char signature[] = "bool PanoramaProcess::BSUpdateSegmentData(Burst_Shot_Process_Data &)";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  if (data.image_count < 0 || size_t(data.image_count) != m_vImages.size() || !data.p_objects) return false;
  // The engine keeps the address, not a copy, so `data` has to outlive every later use of
  // m_pBSProcessData. It is stored only once the entry count matches the frames.
  m_pBSProcessData = &data;
  const int W = m_nWorkWidth, H = m_nWorkHeight;
  double ratioSum = 0.0;
  int ratioCount = 0;
  // The frame position of each frame id, to keep added records in frame order.
  const auto positionOf = [&](int id) {
    // An id that belongs to no frame gets the position past the last one, so its record sorts
    // behind every real frame.
    for (size_t k = 0; k < m_vImages.size(); ++k)
      if (m_vImages[k]->nIndex == id) return k;
    return m_vImages.size();
  };
  for (int32_t g = 0; g < data.image_count; ++g) {
    const Burst_Shot_Object_Info& e = data.p_objects[g];
    const int id = m_vImages[size_t(g)]->nIndex;
    const uint8_t selected = uint8_t(uint32_t(e.selected) & 0xffu);
    // Looked up afresh for each entry, because the insertion below can move the list's storage and
    // leave older pointers dangling.
    BSObjectSegmentationData* R = GetSegmentationData(id);
    if (R) {
      R->bSelected = selected;
      const Homography inverse = BSInverseHomography(R->homography);
      const float x = float(e.x), y = float(e.y);
      const float x1 = float(int64_t{e.x} + e.width), y1 = float(int64_t{e.y} + e.height);
      const float corners[4][2] = {{x, y}, {x, y1}, {x1, y}, {x1, y1}};
      // The maxima start at 0, not at the lowest int: a box wholly left of the base image ends
      // with maxX = 0 and, after clamping, width 0.
      int32_t minX = std::numeric_limits<int32_t>::max(), minY = minX, maxX = 0, maxY = 0;
      for (const auto& corner : corners) {
        float u = 0.0f, v = 0.0f;
        ComputeProjectionPointByHomography(corner[0], corner[1], inverse.h, u, v);
        // A NaN coordinate (a corner sent to infinity) moves nothing.
        if (u < float(minX)) minX = TruncateSaturated(u);
        if (v < float(minY)) minY = TruncateSaturated(v);
        if (u > float(maxX)) maxX = TruncateSaturated(u);
        if (v > float(maxY)) maxY = TruncateSaturated(v);
      }
      // The far edges may equal W and H because they are exclusive: corners from -30 to 120 with W
      // = 100 give 0 to 100, a width of 100.
      const int32_t bx0 = std::clamp(minX, 0, W), bx1 = std::clamp(maxX, 0, W);
      const int32_t by0 = std::clamp(minY, 0, H), by1 = std::clamp(maxY, 0, H);
      R->rcBaseObject = QvRect{bx0, by0, std::max(bx1 - bx0, 0), std::max(by1 - by0, 0)};
      R->rcFrameObject = ClipHostEntry(e, W, H);
      // The base frame's subject has no measurement of its own here; its box is kept for the size
      // check after the loop, and its ratio is set there from the others.
      if (R->nFrameId == m_nBaseFrameId) {
        m_rcBaseObject = R->rcBaseObject;
      } else if (!R->bBlurred) {
        const int64_t area = int64_t{R->rcBaseObject.width} * R->rcBaseObject.height;
        if (area <= 0 || !R->pDetectionMask) {
          // Nothing to measure: the subject is expected to fill its box, and
          // the base record's mean is not moved by a guess.
          R->fFillRatio = 1.0f;
        } else {
          const int k = CountPixelNumber(*R->pDetectionMask, R->rcBaseObject);
          const float fill = float(k) / float(area);
          // Closes 15% of the gap to a full box: 600 marked pixels in an area of 1000 give 1 - 0.4
          // * 0.85 = 0.66, an empty map gives 0.15 and a full one 1.
          R->fFillRatio = float(1.0 - double(1.0f - fill) * 0.8500000238418579);
          ratioSum += R->fFillRatio;
          ++ratioCount;
        }
      }
    } else if (selected != 0) {
      // The host chose a frame that has no record. With no mask or measurement to cut by, the
      // entry's box serves as both rectangles, and bBlurred makes the process stage draw it as a
      // soft rectangle.
      BSObjectSegmentationData added;
      added.nBaseFrameId = m_nBaseFrameId;
      added.nFrameId = id;
      added.homography = HomographyData{};
      added.fFillRatio = 1.0f;
      added.rcFrameObject = added.rcBaseObject = ClipHostEntry(e, W, H);
      added.nShowIndex = 255;
      added.bSelected = 1;
      added.bBlurred = 1;
      const size_t position = size_t(g);
      // Inserted before the first record of a later frame, since the render draws in list order:
      // adding position 3 to records at 0, 2 and 5 puts it before 5.
      const auto at =
          std::find_if(m_vecSegmentationData.begin(), m_vecSegmentationData.end(),
                       [&](const BSObjectSegmentationData& record) { return positionOf(record.nFrameId) > position; });
      m_vecSegmentationData.insert(at, added);
    }
  }
  const float frameShare = float(W) * 0.95f * float(H);
  // A base subject over more than 95% of the frame is refused: at 1000 x 800 the limit is 760000
  // pixels. The records have already been changed by then.
  if (float(int64_t{m_rcBaseObject.width} * m_rcBaseObject.height) > frameShare) return false;
  if (BSObjectSegmentationData* base = GetSegmentationData(m_nBaseFrameId))
    base->fFillRatio = ratioCount > 0 ? float(ratioSum / ratioCount) : 1.0f;
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return true;
}

// ---- the process stage ----

bool PanoramaProcess::DoBurstShotProcess() {
  static const char signature[] = "bool PanoramaProcess::DoBurstShotProcess()";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  // A stage that fails leaves no output size a host could allocate from.
  m_outputData = Burst_Shot_Output_Data{};
  m_rcAutoCrop = QvRect{0, 0, 0, 0};
  if (IsCancelled() || !BSObjectSegmentation()) return false;
  BSSetOutputData();
  if (m_outputData.width <= 0 || m_outputData.height <= 0) return false;
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return true;
}

bool PanoramaProcess::BSObjectSegmentation() {
  SetBurstShotState(BS_OBJECT_SEGMENTATION_PROCESS);
  BSProgressElement* row = BSGetProgressElement(BS_OBJECT_SEGMENTATION_PROCESS);
  BSInitializeProgressBar(row, static_cast<int32_t>(m_vecSegmentationData.size()));
  // Has to precede the loop: each cut-out compares its frame with the background in
  // m_pBackgroundWork and fills its colour image from it.
  if (!BSBuildBackgroundAvoidOverlap()) return false;

  const int W = m_nWorkWidth, H = m_nWorkHeight;
  QvImageAutoRelease owned;
  const auto made = [&](int channels) {
    QvImage* image = qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, channels);
    owned.Add(image);
    return image;
  };
  // Holds borrowed pointers only; `owned` releases the images on every way out, a cancelled loop
  // or an exception included.
  BSCutOutImages work{};
  work.D = made(1);
  work.F = made(1);
  work.B = made(1);
  work.U = made(1);
  work.S = made(1);
  work.C = made(1);
  work.V = made(1);
  work.O = made(1);
  work.K = made(3);
  BSConfigTempBuffer(W, H, 1);
  // Cleared once for the whole run, not per object, because it gathers the cores of all objects
  // cut out so far.
  ZeroPixels(*work.V);

  const int shorter = std::min(W, H);
  for (size_t i = 0; i < m_vecSegmentationData.size(); ++i) {
    if (IsCancelled()) return false;
    BSObjectSegmentationData& R = m_vecSegmentationData[i];
    QvRect& r = R.rcBaseObject;
    if (r.width > 0 && r.height > 0) {
      // Measured on the shorter sides: a 40 x 300 box in a frame whose shorter side is 1000 has a
      // share of 0.04 and is drawn soft.
      if (R.bBlurred || double(std::min(r.width, r.height)) / double(shorter) < kSmallObjectShare) {
        engutil::qvReleaseImage(&R.pObjectMask);
        R.pObjectMask = BSCreateBlurRectMask(W, H, r);
      } else {
        const ImageInfo* frame = GetImageInfo(R.nFrameId);
        if (frame && frame->pSIFTImage) BSCutOutObject(R, static_cast<int32_t>(i), frame->pSIFTImage, work);
      }
    }
    // Counted for skipped records too, so that the steps add up to the number the bar was set up
    // with.
    BSPlusOneLevelProgressBar(row);
  }
  return true;
}

void PanoramaProcess::BSCutOutObject(BSObjectSegmentationData& R, int32_t index, QvImage* P, BSCutOutImages& work) {
  const int W = m_nWorkWidth, H = m_nWorkHeight;
  QvRect r = R.rcBaseObject;
  const int o = GetOpeningRadius(W, H), c = GetClosingRadius(W, H), n = GetNeighborDistance(W, H);
  QvImage& D = *work.D;
  QvImage& F = *work.F;
  QvImage& B = *work.B;
  QvImage& U = *work.U;
  QvImage& S = *work.S;
  QvImage& C = *work.C;
  QvImage& V = *work.V;
  QvImage& O = *work.O;
  QvImage& K = *work.K;
  // V is left out on purpose: it carries the earlier objects' cores into this call. D needs the
  // clearing because the subtraction skips pixels outside the frame.
  for (QvImage* image : {&D, &F, &B, &U, &S, &C, &O, &K}) ZeroPixels(*image);
  const Homography h = BSRecordHomography(R.homography);

  // Both records leave their ownership bytes at 0, so their destructors do not release the
  // borrowed background and frame images.
  BSSubtractionData plate;
  plate.pImage = m_pBackgroundWork;
  BSSubtractionData frame;
  frame.pImage = P;
  BSBackgroundSubtraction(plate, frame, h, &D);
  FilterMask1C(D, r);
  m_debugInfo.nFrameIndex = index;
  m_debugInfo.strStage = "NORMAL";

  // The number of pixels the subject should cover, which steers the threshold search: a 200 x 100
  // box with ratio 0.66 aims at 13200.
  const int target = static_cast<int>(float(int64_t{r.width} * r.height) * R.fFillRatio);
  int lo = 0, hi = 0;
  BSFindConvergenceThreshold(D, target, lo, hi);
  const int t = std::max(BSGetAdaptiveThreshold(D, lo, hi), 5);
  // U and S must be ready before the foreground and background masks are made, as both calls take
  // them.
  FillRectangle1C(U, r, 255);
  BSCreateShadowMask(m_pBackgroundWork, P, h, r, &S);
  BSCreateForegroundMask(D, S, F, U, r, t, o, c, n);
  BSCreateBackgroundMask(D, S, B, U, r, t, o, c, n);
  BSCreateColorImage(*P, h, K);
  // A failed grab-cut leaves C empty; the rest runs on it unchanged.
  BSGrabCut(K, F, B, U, C, r);

  engutil::qvReleaseImage(&R.pObjectMask);
  engutil::qvReleaseImage(&R.pAlphaMatte);
  engutil::qvReleaseImage(&R.pShadowMask);
  engutil::QvImagePtr A(MakeMask(W, H));
  const int closeSize = 2 * c + 1;
  BSConfigTempBuffer(W, H, 1);
  // The | 1 keeps the size odd, so that the window has a centre pixel: o = 8 gives 5. Opening
  // drops specks smaller than the window.
  Opening1C(C, (o / 2) | 1, *m_pTempBuffer);
  BSCreateCompensationMask(D, *A.get(), r, t, o, closeSize, (n / 2) | 1);
  // Limits the core to what the opened grab-cut result holds, so it has to run before closing and
  // dilation widen C.
  AndMask1C(*A.get(), C, *A.get(), r);
  BSConfigTempBuffer(W, H, 1);
  Closing1C(C, closeSize, *m_pTempBuffer);
  Dilate1C(C, c, *m_pTempBuffer);
  // The whole widened shape becomes border first and the core is written over it; in the other
  // order the 170 would wipe out the 255.
  SetMask1C(C, C, 170);
  SetMask1C(*A.get(), C, 255);
  // C is a work image that the next object clears, so the record needs a copy of its own.
  QvImage* objectMask = qvCreateAndCopyImage(&C);
  if (!objectMask || !objectMask->imageData) {
    engutil::qvReleaseImage(&objectMask);
    throw std::bad_alloc();
  }
  R.pObjectMask = objectMask;
  // Done before the matting, which turns A from a core into the matte. V then already includes
  // this object when the outline is taken, the same order in which BSBlendObjects updates M and C.
  SetMask1C(*A.get(), V, 255);

  BSGetOverlappedOutlineMap(V, *A.get(), O);
  // Without a seam against earlier objects the record gets no matte, and A is freed when the
  // function ends; otherwise release() hands it to the record.
  if (!IsEmptyMask1C(O)) {
    BSAlphaMatting(*A.get(), O, K);
    R.pAlphaMatte = A.release();
  }

  // Held by the smart pointer until the blur is done, so an exception there does not leak it; the
  // record takes it over afterwards.
  engutil::QvImagePtr G(qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, 1));
  BSBlurMask(&S, G.get(), closeSize);
  R.pShadowMask = G.release();
}

}  // namespace panorama
