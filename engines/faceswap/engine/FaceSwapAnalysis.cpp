// The analysis run: every image of the session not yet analysed is fetched
// from the host, its faces found, scored and fitted, its features extracted
// from the analysis copy and weighted by where they lie relative to the
// faces, its analysis and preview copies kept; then the images are matched
// and the faces linked, and the host is told the end once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/imagealignment/ImageAligner.h"

namespace yoska {

namespace analysis_detail {

// B, G, R weights of the grey conversion.
constexpr float kGreyWeights[3] = {0.114f, 0.587f, 0.299f};
// Rows per band of a grey conversion on the workers.
constexpr int32_t kGreyBandRows = 150;

using engutil::QvSize;

// A new image of the size fitted into the box, resized from `src` with
// `mode`; null when the size already fits (or the copy cannot be had), and
// `reduced` tells which.
QvImage* FittedCopy(const QvImage* src, int boxWidth, int boxHeight, int mode, bool& reduced) {
  int width = src->width, height = src->height;
  reduced = engutil::tq_NeedScale(width, height, boxWidth, boxHeight);
  if (!reduced) return nullptr;
  QvImage* copy = engutil::qvCreateImage(QvSize{width, height}, 8, src->channels);
  if (copy && engutil::ippiResize(src, copy, mode) != 0) qvReleaseImage(&copy);
  return copy;
}

// A new image with the pixels of `src`; null when it cannot be had.
QvImage* Copy(const QvImage* src) {
  QvImage* copy = engutil::qvCreateImage(QvSize{src->width, src->height}, src->depth, src->channels);
  if (copy && engutil::ippiCopy(src, copy) != 0) qvReleaseImage(&copy);
  return copy;
}

// Whether (px, py) lies in r: left and top edges in, right and bottom out.
bool Inside(const QvRect& r, long px, long py) {
  return px >= r.x && px < long(r.x) + r.width && py >= r.y && py < long(r.y) + r.height;
}

// a / b, 0 for a denominator of 0 or less.
double Depth(double a, double b) { return b > 0.0 ? a / b : 0.0; }

// The three boxes of one face.
struct FaceBoxes {
  QvRect inner, outer, body;
};

FaceBoxes BoxesOf(const QvRect& R) {
  FaceBoxes boxes;
  boxes.inner = engutil::qvEnlargeRect(R, 0.3f, 0.6f, 0.3f, 0.3f);
  boxes.outer = engutil::qvEnlargeRect(R, 3.0f, 3.0f, 3.0f, 0.0f);
  const QvRect wide = engutil::qvEnlargeRect(R, 1.2f, 0.0f, 1.2f, 0.0f);
  boxes.body = QvRect{wide.x, R.y + R.height, wide.width, int32_t(std::rint(4.0f * float(R.height)))};
  return boxes;
}

// How deep (px, py) lies in the band between the inner and the outer box:
// 0 at the inner box's edge, 1 at the outer box's.
double BandDepth(const FaceBoxes& b, long px, long py) {
  const QvRect& I = b.inner;
  const QvRect& O = b.outer;
  const long iRight = long(I.x) + I.width, oRight = long(O.x) + O.width;
  const double above = double(I.y) - double(py), top = double(I.y) - double(O.y);
  const bool withinColumns = px >= I.x && px < iRight;
  const bool overLeft = px < I.x && above * (double(I.x) - double(O.x)) > top * (double(I.x) - double(px));
  const bool overRight =
      px >= iRight && above * double(oRight - iRight) > top * double(px - iRight + 1);
  if (py < I.y && (withinColumns || overLeft || overRight)) return Depth(above, top);
  if (px < I.x) return Depth(double(I.x) - double(px), double(I.x) - double(O.x));
  if (px >= iRight) return Depth(double(px - iRight + 1), double(oRight - iRight));
  return 0.0;
}

}  // namespace analysis_detail

// ---- the run ----

void* FaceSwap::Thread_Analyze(void* pOwner) {
  auto* self = static_cast<FaceSwap*>(pOwner);
  while (self->m_WorkThread.WaitForStart()) {
    self->Proc_Analyze();
    self->m_WorkThread.SignalComplete();
  }
  return nullptr;
}

void FaceSwap::Proc_Analyze() {
  bool cancelled = false;
  for (size_t i = 0; i < m_vecImages.size(); ++i) {
    m_nAnalyzedImageCount = int32_t(i);
    ImageInfo& image = m_vecImages[i];
    if (image.bAnalyzed) continue;
    // A zero-filled image of the host's size with the host's pixels; an
    // image the host cannot give stays unanalysed with nothing held.
    QvImage* colour = nullptr;
    if (!RequestImage(image.strPath.c_str(), colour)) continue;
    image.nWidth = colour->width;
    image.nHeight = colour->height;
    QvImage* grey = engutil::qvCreateImage(engutil::QvSize{colour->width, colour->height}, 8, 1);
    if (!grey) {
      qvReleaseImage(&colour);
      continue;
    }
    MultiThreadBGRToGray(colour, grey);
    DetectFaces(colour, grey, image);
    DetectFaceFeatures(grey, image.vecFaceIndex);
    qvReleaseImage(&grey);

    DetectFeatures(colour, image);
    PrepareAlignmentFaceInfo(image);
    AssignFeatureLocationWeights(image);
    CreateScaleImage(colour, m_nSwapMode != FS_SWAP_MODE_PHOTO ? &image.pGreyImage : nullptr,
                     &image.pScaledImage);
    CacheBlendingImage(int(i), colour);
    if (m_bGenerateRawImageFile) GenerateRawImageFile(image.strPath.c_str(), colour);

    DumpFaceFeatures(colour, image);
    if (m_bDumpAutoswapInfo) {
      // Debug files go only into a folder that was given: an empty one would
      // put them at the root of the file system.
      if (m_pAutoswapDumpImage && !m_strDebugDumpFolder.empty())
        engutil::qvSaveImage(m_pAutoswapDumpImage, "%s/debug_%d.jpg", m_strDebugDumpFolder.c_str(), int(i));
      qvReleaseImage(&m_pAutoswapDumpImage);
    }

    image.bAnalyzed = true;
    qvReleaseImage(&colour);
    if (m_bCancelAnalyze) {
      ClearAnalyzeData();
      cancelled = true;
      break;
    }
  }

  if (!cancelled) {
    if (m_nSwapMode == FS_SWAP_MODE_PHOTO)
      DetermineImageMatchInfoQELMode();
    else
      DetermineImageMatchInfoWebCamMode();
  }
  // One reading decides both the rest of the run and the state it reports.
  const bool cancelledLate = !cancelled && m_bCancelAnalyze;
  if (cancelledLate) {
    // A cancel after the matching's last look still ends with the session
    // reset, as every cancelled run does (the matching may have reset it).
    ClearAnalyzeData();
    cancelled = true;
  }
  if (!cancelled) {
    FindCorrespondingFaces(m_vecImages);
    for (ImageInfo& image : m_vecImages) qvReleaseImage(&image.pGreyImage);
    m_nAnalyzedImageCount = int32_t(m_vecImages.size());
  }
  SendState(cancelled ? FS_STATE_ANALYZE_CANCELED : FS_STATE_ANALYZE_DONE);
}

void FaceSwap::GenerateRawImageFile(const char*, const QvImage*) {}

// ---- grey conversion ----

std::vector<int32_t> FaceSwap::GreyBandBounds(int32_t height) const {
  using namespace analysis_detail;
  int32_t n = height / kGreyBandRows;
  n = std::min(std::max(n, 1), std::max(m_nWorkerCount, 1));
  if (height <= 0 || m_nWorkerCount <= 0) n = 1;
  std::vector<int32_t> bounds(size_t(n) + 1);
  for (int32_t k = 0; k < n; ++k) bounds[size_t(k)] = int32_t(int64_t(k) * height / n);
  bounds[size_t(n)] = std::max(height, 0);
  return bounds;
}

void FaceSwap::Proc_BGRToGray(const FS_TParam_BGRToGray* band) {
  // A missing record would be read through null; a band without rows or
  // columns has nothing to convert.
  if (!band || band->nWidth <= 0 || band->nHeight <= 0) return;
  ippiColorToGray_8u_C3C1R(band->pSrc, band->nSrcStep, band->pDst, band->nDstStep,
                           IppiSize{band->nWidth, band->nHeight}, analysis_detail::kGreyWeights);
}

void FaceSwap::MultiThreadBGRToGray(const QvImage* src, QvImage* dst) {
  // Images without pixels, of another form or of different sizes would be
  // read or written through null or past their rows.
  if (!src || !dst || !src->imageData || !dst->imageData || src->depth != 8 || dst->depth != 8 ||
      src->channels != 3 || dst->channels != 1 || src->width != dst->width || src->height != dst->height)
    return;
  const FS_TParam_BGRToGray whole{src->imageData, src->rowStride, dst->imageData, dst->rowStride, src->width,
                                  src->height};
  const std::vector<int32_t> bounds = GreyBandBounds(src->height);
  const int n = int(bounds.size()) - 1;
  if (n <= 1) {
    Proc_BGRToGray(&whole);
    return;
  }
  std::vector<FS_TParam_BGRToGray> bands(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int32_t row = bounds[size_t(k)];
    bands[size_t(k)] = FS_TParam_BGRToGray{src->imageData + size_t(row) * size_t(src->rowStride), src->rowStride,
                                           dst->imageData + size_t(row) * size_t(dst->rowStride), dst->rowStride,
                                           src->width, bounds[size_t(k) + 1] - row};
    FS_WorkerTask& task = m_pWorkerTasks[size_t(k)];
    task.nTaskType = FS_WorkerTask::kBGRToGray;
    task.pParam = &bands[size_t(k)];
  }
  // A worker whose thread does not run converted nothing: the whole image
  // is converted here instead.
  if (!DoMultiThreadProcess(n)) Proc_BGRToGray(&whole);
}

// ---- faces ----

void FaceSwap::DetectFaces(const QvImage* colour, const QvImage* grey, ImageInfo& image) {
  using namespace analysis_detail;
  image.vecFaceIndex.clear();
  image.fImageScore = 0.0f;
  // Without the colour pixels or the grey copy there is nothing to search or score.
  if (!colour || !grey || !colour->imageData) return;
  if (m_bDumpAutoswapInfo) {
    qvReleaseImage(&m_pAutoswapDumpImage);
    m_pAutoswapDumpImage = Copy(colour);
  }
  const int W = colour->width, H = colour->height;
  bool reduced = false;
  QvImage* detection = FittedCopy(colour, m_nDetectMaxWidth, m_nDetectMaxHeight, IPPI_INTER_LINEAR, reduced);
  // No detection copy to be had: the unreduced image is too large to search
  // instead, so the image has no faces.
  if (reduced && !detection) return;
  ImageScale s1;
  QvImage* detectionGrey = nullptr;
  const QvImage* searched = grey;  // the full-size grey image is the unreduced one's conversion
  if (detection) {
    s1.fScaleX = float(W) / float(detection->width);
    s1.fScaleY = float(H) / float(detection->height);
    detectionGrey = engutil::qvCreateImage(QvSize{detection->width, detection->height}, 8, 1);
    if (detectionGrey) MultiThreadBGRToGray(detection, detectionGrey);
    searched = detectionGrey;
  }
  int Wa = W, Ha = H;
  ImageScale a;
  if (engutil::tq_NeedScale(Wa, Ha, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight)) {
    a.fScaleX = float(W) / float(Wa);
    a.fScaleY = float(H) / float(Ha);
  }
  ImageScale s2;
  s2.fScaleX = s1.fScaleX / a.fScaleX;
  s2.fScaleY = s1.fScaleY / a.fScaleY;

  std::vector<engutil::BoostFace> found, original, analysis;
  if (searched) m_FaceDetector.DetectGreyImage(found, searched, nullptr, false);
  RescaleFaces(found, original, s1, W, H);
  RescaleFaces(found, analysis, s2, Wa, Ha);

  float total = 0.0f;
  for (size_t k = 0; k < found.size(); ++k) {
    auto record = [&](const engutil::BoostFace& f, int32_t id) {
      FaceInfo face;
      face.nFaceId = id;
      face.rcFace = f.rect;
      face.nDetectorInfo[0] = f.rotatedRect.x;
      face.nDetectorInfo[1] = f.rotatedRect.y;
      face.nDetectorInfo[2] = f.rotatedRect.width;
      face.nDetectorInfo[3] = f.rotatedRect.height;
      face.nImageId = image.nImageId;
      face.nGroupFaceId = id;
      face.nDetectCount = f.nNeighbors;
      face.nFaceKind = f.nOrientation;
      return face;
    };
    const int32_t id = GenerateFaceId();
    FaceInfo full = record(original[k], id);
    FaceInfo reducedFace = record(analysis[k], id);
    const float score = ComputeFaceScore(grey, full.rcFace);
    full.fFaceScore = reducedFace.fFaceScore = score;
    total += score;
    image.vecFaceIndex.push_back(int32_t(m_vecFaces.size()));
    m_vecFaces.push_back(std::move(full));
    m_vecPreviewFaces.push_back(std::move(reducedFace));
  }
  image.fImageScore = total;
  qvReleaseImage(&detectionGrey);
  qvReleaseImage(&detection);
}

void FaceSwap::RescaleFaces(const std::vector<engutil::BoostFace>& in, std::vector<engutil::BoostFace>& out,
                            const ImageScale& scale, int width, int height) const {
  std::vector<engutil::BoostFace> scaled = in;
  for (engutil::BoostFace& face : scaled) ScaleRect(face.rect, scale, width, height);
  out = std::move(scaled);
}

// ---- features ----

int FaceSwap::AnalysisResizeMode() const {
  // Only 0 asks for linear; any other stored value takes the default.
  return m_nAlignmentResizeMethod == ALIGNMENT_RESIZE_BILINEAR ? int(IPPI_INTER_LINEAR) : int(IPPI_INTER_SUPER);
}

void FaceSwap::DetectFeatures(QvImage* colour, ImageInfo& image) {
  using namespace analysis_detail;
  image.vecFeatures.clear();
  // Without pixels there is nothing to extract from.
  if (!colour || !colour->imageData) return;
  const int W = colour->width, H = colour->height;
  bool reduced = false;
  QvImage* analysis = FittedCopy(colour, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight, AnalysisResizeMode(), reduced);
  int Wa = W, Ha = H;
  engutil::tq_NeedScale(Wa, Ha, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight);
  image.scale = ImageScale{};
  if (reduced) {
    image.scale.fScaleX = float(W) / float(Wa);
    image.scale.fScaleY = float(H) / float(Ha);
  }
  image.nScaledWidth = Wa;
  image.nScaledHeight = Ha;
  QvImage* source = reduced ? analysis : colour;
  // No analysis copy to be had: no features rather than a read through null.
  if (source) ImageAligner::ExtractFeatures(source, image.vecFeatures);
  qvReleaseImage(&analysis);
}

void FaceSwap::PrepareAlignmentFaceInfo(ImageInfo& image) const {
  image.vecAlignFaces.clear();
  for (int32_t index : image.vecFaceIndex) {
    // An index outside the face list would be read past its end.
    if (index < 0 || size_t(index) >= m_vecPreviewFaces.size()) continue;
    const FaceInfo& face = m_vecPreviewFaces[size_t(index)];
    image.vecAlignFaces.push_back(AlignmentFaceInfo{face.rcFace, face.nFaceKind});
  }
}

void FaceSwap::AssignFeatureLocationWeights(ImageInfo& image) {
  using namespace analysis_detail;
  if (image.vecAlignFaces.empty() || image.vecFeatures.empty()) return;
  std::vector<FaceBoxes> boxes;
  boxes.reserve(image.vecAlignFaces.size());
  for (const AlignmentFaceInfo& face : image.vecAlignFaces) boxes.push_back(BoxesOf(face.rect));
  for (SIFTFeature& feature : image.vecFeatures) {
    const long px = std::lrint(feature.fX), py = std::lrint(feature.fY);
    if (std::any_of(boxes.begin(), boxes.end(), [&](const FaceBoxes& b) { return Inside(b.inner, px, py); })) {
      feature.nLocationType = 1;
      continue;
    }
    if (std::any_of(boxes.begin(), boxes.end(), [&](const FaceBoxes& b) { return Inside(b.body, px, py); })) {
      feature.nLocationType = 3;
      feature.fLocationWeight = 0.5f;
      continue;
    }
    bool nearHit = false, otherHit = false;
    double nearest = 0.0, largest = 0.0;
    for (const FaceBoxes& b : boxes) {
      if (!Inside(b.outer, px, py)) continue;
      const double d = BandDepth(b, px, py);
      if (d < 0.25) {
        const double v = 8.0 * d + 1.0;
        nearest = nearHit ? std::min(nearest, v) : v;
        nearHit = true;
      } else {
        const double v = d > 0.75 ? 1.0 + 8.0 * (1.0 - d) : 3.0;
        largest = otherHit ? std::max(largest, v) : v;
        otherHit = true;
      }
    }
    if (nearHit || otherHit) {
      feature.nLocationType = 2;
      feature.fLocationWeight = float(nearHit ? nearest : largest);
    }
  }
}

// ---- analysis copies ----

void FaceSwap::CreateScaleImage(const QvImage* src, QvImage** grey, QvImage** colour) {
  using namespace analysis_detail;
  // Without source pixels or a place for the copy there is nothing to make.
  if (!src || !colour || !src->imageData) return;
  bool reduced = false;
  QvImage* analysis = FittedCopy(src, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight, AnalysisResizeMode(), reduced);
  // No reduced copy to be had: the old copies stay rather than be replaced
  // by an image of the wrong size.
  if (reduced && !analysis) return;
  const QvImage* fitted = reduced ? analysis : src;
  qvReleaseImage(colour);
  *colour = reduced ? analysis : Copy(src);  // the reduced copy is kept as it is
  if (grey) {
    qvReleaseImage(grey);
    *grey = engutil::qvCreateImage(engutil::QvSize{fitted->width, fitted->height}, 8, 1);
    if (*grey) MultiThreadBGRToGray(fitted, *grey);
  }
}

}  // namespace yoska
