// The image homography refined at original size: the pair's stored matches
// placed at full resolution, each base point re-found by block matching of
// the warped candidate's patch on smoothed grey windows, and a local
// homography fitted to the refined pairs with its support test.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/random/RandomGenerator.h"
#include "engutil/regaligner/RegFaceCommon.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"
#include "faceswap/models/imagealignment/AffineTransform.h"
#include "faceswap/models/imagealignment/ImageAligner.h"

namespace yoska {

using engutil::QvPoint;
using engutil::QvSize;

namespace refine_detail {

constexpr int kPatch = 17;          // block side
constexpr int kHalf = 8;            // block centre offset
constexpr double kMinVariance = 25.0;  // flatter patches are not matched
constexpr int kDiscRadius = 7;
constexpr uint8_t kRefined = 128;
constexpr uint8_t kInlier = 255;

QvPoint Rounded(const QvPoint2D32f& p) { return QvPoint{int(std::lround(p.x)), int(std::lround(p.y))}; }

const uint8_t* Pixel(const QvImage* image, int x, int y) {
  return image->imageData + ptrdiff_t(y) * image->rowStride + ptrdiff_t(x) * image->channels;
}

// The sum of absolute differences of the 17 x 17 block of `window` at
// (x, y) and the patch.
double BlockCost(const QvImage* window, int x, int y, const QvImage* patch, QvImage* scratch) {
  ippiAbsDiff_8u_C1R(Pixel(window, x, y), window->rowStride, patch->imageData, patch->rowStride, scratch->imageData,
                     scratch->rowStride, IppiSize{kPatch, kPatch});
  Ipp64f sum = 0;
  ippiSum_8u_C1R(scratch->imageData, scratch->rowStride, IppiSize{kPatch, kPatch}, &sum);
  return sum;
}

}  // namespace refine_detail

void FaceSwap::GetLocalGreySmoothImage(const QvImage* colour, QvImage*& out, const QvRect& rect) {
  using namespace align_detail;
  out = nullptr;
  // A colour image without pixels or of another form would be read wrongly
  // or through null; an empty rectangle has no patch.
  if (!colour || !colour->imageData || colour->depth != 8 || colour->channels != 3 || rect.width <= 0 ||
      rect.height <= 0)
    return;
  const QvRect grown{rect.x - 2, rect.y - 2, rect.width + 4, rect.height + 4};
  const QvRect inside = ClipToImage(grown, colour->width, colour->height);
  // A rectangle wholly outside the image has no pixels to replicate.
  if (inside.width <= 0 || inside.height <= 0) return;
  engutil::QvImagePtr padded = NewImage(grown.width, grown.height, 3);
  engutil::QvImagePtr grey = NewImage(grown.width, grown.height, 1);
  engutil::QvImagePtr result = NewImage(rect.width, rect.height, 1);
  // Buffers that cannot be had would be written through null.
  if (!padded || !grey || !result) return;
  ippiCopyReplicateBorder_8u_C3R(refine_detail::Pixel(colour, inside.x, inside.y), colour->rowStride,
                                 IppiSize{inside.width, inside.height}, padded->imageData, padded->rowStride,
                                 IppiSize{grown.width, grown.height}, inside.y - grown.y, inside.x - grown.x);
  const float coeffs[3] = {0.114f, 0.587f, 0.299f};  // B, G, R
  ippiColorToGray_8u_C3C1R(padded->imageData, padded->rowStride, grey->imageData, grey->rowStride,
                           IppiSize{grown.width, grown.height}, coeffs);
  ippiFilterGauss_8u_C1R(grey->imageData + 2 * ptrdiff_t(grey->rowStride) + 2, grey->rowStride, result->imageData,
                         result->rowStride, IppiSize{rect.width, rect.height}, ippMskSize5x5);
  out = result.release();
}

int FaceSwap::RefineFeaturePairAtOriginalSize(const QvImage* baseImage, const QvImage* W, IA_FeaturePairInfo& pair,
                                              int radius) {
  using namespace refine_detail;
  // Missing images would be read through null.
  if (!baseImage || !W) return 0;
  const QvPoint p = Rounded(pair.point1), q = Rounded(pair.point2);
  // Points this far out would wrap the window arithmetic below.
  if (std::abs(p.x) > 1 << 28 || std::abs(p.y) > 1 << 28 || std::abs(q.x) > 1 << 28 || std::abs(q.y) > 1 << 28)
    return 0;
  const int x0 = std::max(0, p.x - radius - kHalf), x1 = std::min(p.x + radius + kHalf + 1, baseImage->width);
  const int y0 = std::max(0, p.y - radius - kHalf), y1 = std::min(p.y + radius + kHalf + 1, baseImage->height);
  const int ww = x1 - x0, wh = y1 - y0;
  const int startX = p.x - x0 - kHalf, startY = p.y - y0 - kHalf;
  const int lastX = ww - kPatch, lastY = wh - kPatch;
  // A window smaller than the patch, or a start outside it (a point near or
  // beyond the image edge), would score blocks past the window.
  if (lastX < 0 || lastY < 0 || startX < 0 || startY < 0 || startX > lastX || startY > lastY) return 0;

  QvImage* windowGrey = nullptr;
  QvImage* patchGrey = nullptr;
  GetLocalGreySmoothImage(baseImage, windowGrey, QvRect{x0, y0, ww, wh});
  GetLocalGreySmoothImage(W, patchGrey, QvRect{q.x - kHalf, q.y - kHalf, kPatch, kPatch});
  engutil::QvImagePtr window(windowGrey), patch(patchGrey);
  engutil::QvImagePtr scratch = align_detail::NewImage(kPatch, kPatch, 1);
  // Without the smoothed grey copies (or scratch) there is nothing to match.
  if (!window || !patch || !scratch) return 0;

  double m = 0.0, q2 = 0.0;
  for (int y = 0; y < kPatch; ++y)
    for (int x = 0; x < kPatch; ++x) {
      const double v = *Pixel(patch.get(), x, y);
      m += v;
      q2 += v * v;
    }
  m /= double(kPatch * kPatch);
  q2 /= double(kPatch * kPatch);
  if (std::max(q2 - m * m, 0.0) < kMinVariance) return 0;

  std::vector<uint8_t> visited(size_t(lastX + 1) * size_t(lastY + 1), 0);
  double best = DBL_MAX;
  int bestX = startX, bestY = startY;
  // Passes around the centre until it stays: the first strictly cheaper
  // position of a pass wins among equals.
  auto search = [&](const int (*offsets)[2], int count, bool useVisited) {
    bool moved = true;
    while (moved) {
      moved = false;
      const int cx = bestX, cy = bestY;
      for (int k = 0; k < count; ++k) {
        const int x = cx + offsets[k][0], y = cy + offsets[k][1];
        if (x < 0 || y < 0 || x > lastX || y > lastY) continue;
        if (useVisited) {
          uint8_t& seen = visited[size_t(y) * size_t(lastX + 1) + size_t(x)];
          if (seen) continue;
          seen = 1;
        }
        const double cost = BlockCost(window.get(), x, y, patch.get(), scratch.get());
        if (cost < best) {
          best = cost;
          bestX = x;
          bestY = y;
        }
      }
      moved = bestX != cx || bestY != cy;
    }
  };
  static const int kLarge[8][2] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
  static const int kSmall[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  search(kLarge, 8, true);
  search(kSmall, 4, false);
  // A window no larger than the patch has no position to score: the point
  // stays where it is and still counts as refined.
  pair.point1 = QvPoint2D32f{float(x0 + bestX + kHalf), float(y0 + bestY + kHalf)};
  return 1;
}

bool FaceSwap::CollectFeaturePairAtOriginalSize(int baseImageIndex, int candidateImageIndex, const float* H,
                                                const QvImage* V, std::vector<IA_FeaturePairInfo>& pairs) const {
  using namespace refine_detail;
  const int n = int(m_vecImages.size());
  // Missing matrices or mask, a mask of another form, or an index outside the
  // session would be read through null or past the image list.
  if (!H || !V || !V->imageData || V->channels != 1 || baseImageIndex < 0 || candidateImageIndex < 0 ||
      baseImageIndex >= n || candidateImageIndex >= n)
    return false;
  const ImageInfo& base = m_vecImages[size_t(baseImageIndex)];
  const ImageInfo& candidate = m_vecImages[size_t(candidateImageIndex)];
  const bool baseFirst = baseImageIndex <= candidateImageIndex;
  const ImageMatchInfo* entry =
      align_detail::FindEntry(baseFirst ? base : candidate, baseFirst ? candidate.nImageId : base.nImageId);
  if (!entry || entry->vecMatches.empty()) return false;
  float Hinv[9];
  engutil::MatrixInverse3x3(Hinv, H);
  auto inside = [&](const QvPoint& p) {
    return p.x - kHalf >= 0 && p.y - kHalf >= 0 && p.x + kHalf + 1 <= base.nWidth && p.y + kHalf + 1 <= base.nHeight;
  };
  for (const IA_FeatureMatchInfo& m : entry->vecMatches) {
    const int bi = baseFirst ? m.featureIndex1 : m.featureIndex2;
    const int ci = baseFirst ? m.featureIndex2 : m.featureIndex1;
    // A match naming no feature of the lists would be read past them.
    if (bi < 0 || ci < 0 || size_t(bi) >= base.vecFeatures.size() || size_t(ci) >= candidate.vecFeatures.size())
      continue;
    const SIFTFeature& f = base.vecFeatures[size_t(bi)];
    const SIFTFeature& g = candidate.vecFeatures[size_t(ci)];
    const QvPoint p = Rounded(QvPoint2D32f{f.fX * base.scale.fScaleX, f.fY * base.scale.fScaleY});
    const QvPoint2D32f mapped =
        align_detail::Map(QvPoint2D32f{g.fX * candidate.scale.fScaleX, g.fY * candidate.scale.fScaleY}, Hinv);
    // A point mapped to infinity or far away cannot be rounded to an int.
    if (!std::isfinite(mapped.x) || !std::isfinite(mapped.y) || std::fabs(mapped.x) > 1e9f ||
        std::fabs(mapped.y) > 1e9f)
      continue;
    const QvPoint q = Rounded(mapped);
    if (!inside(p) || !inside(q)) continue;
    // The warp must have given every pixel of the block around q; a block
    // past the mask's edge would be read beyond it.
    if (q.x + kHalf + 1 > V->width || q.y + kHalf + 1 > V->height) continue;
    Ipp8u least = 0;
    ippiMin_8u_C1R(Pixel(V, q.x - kHalf, q.y - kHalf), V->rowStride, IppiSize{kPatch, kPatch}, &least);
    if (least != 255) continue;
    IA_FeaturePairInfo pair;
    pair.point1 = QvPoint2D32f{float(p.x), float(p.y)};
    pair.kind1 = f.nLocationType;
    pair.weight1 = f.fLocationWeight;
    pair.point2 = QvPoint2D32f{float(q.x), float(q.y)};
    pair.kind2 = g.nLocationType;
    pair.weight2 = g.fLocationWeight;
    pairs.push_back(pair);
  }
  return true;
}

bool FaceSwap::GetLocalHomographyAtOriginalSize(int baseImageIndex, int baseFaceIndex, QvImage* baseImage,
                                                int candidateImageIndex, int candidateFaceIndex,
                                                QvImage* candidateImage,
                                                const std::vector<IA_FeaturePairInfo>& pairs, unsigned char* status,
                                                const float*, float* H) {
  const int n = int(m_vecImages.size());
  // A missing output or status list, or an index outside the images or faces,
  // would be written through null or read past the lists.
  if (!H || (!status && !pairs.empty()) || baseImageIndex < 0 || candidateImageIndex < 0 || baseImageIndex >= n ||
      candidateImageIndex >= n || baseFaceIndex < 0 || candidateFaceIndex < 0 ||
      size_t(baseFaceIndex) >= m_vecFaces.size() || size_t(candidateFaceIndex) >= m_vecFaces.size())
    return false;
  const ImageInfo& base = m_vecImages[size_t(baseImageIndex)];
  const ImageInfo& candidate = m_vecImages[size_t(candidateImageIndex)];
  const QvRect baseFace = m_vecFaces[size_t(baseFaceIndex)].rcFace;
  QvRect baseRegion, candidateRegion;
  DetermineLocalAlignmentROI(baseRegion, candidateRegion, QvSize{base.nWidth, base.nHeight},
                             QvSize{candidate.nWidth, candidate.nHeight}, baseFace,
                             m_vecFaces[size_t(candidateFaceIndex)].rcFace);
  ImageAligner aligner;
  aligner.m_param.checkAlreadyAligned = m_bGuessStaticCamera;
  aligner.m_param.strictThreshold = 1.69f;
  aligner.m_param.strictRoiThreshold = 0.64f;
  aligner.m_param.roi1 = baseRegion;
  aligner.m_param.roi2 = candidateRegion;

  std::vector<SIFTFeature> list1, list2;
  std::vector<IA_FeatureMatchInfo> matches;
  list1.reserve(pairs.size());
  list2.reserve(pairs.size());
  for (size_t j = 0; j < pairs.size(); ++j) {
    const IA_FeaturePairInfo& pair = pairs[j];
    SIFTFeature f{};
    f.nLevel = -1;
    f.nOctaveScale = -1;
    SIFTFeature g = f;
    f.fX = pair.point1.x;
    f.fY = pair.point1.y;
    f.nLocationType = pair.kind1;
    f.fLocationWeight = pair.weight1;
    g.fX = pair.point2.x;
    g.fY = pair.point2.y;
    g.nLocationType = pair.kind2;
    g.fLocationWeight = pair.weight2;
    list1.push_back(f);
    list2.push_back(g);
    if (status[j] == refine_detail::kRefined) matches.push_back(IA_FeatureMatchInfo{int32_t(j), int32_t(j)});
  }
  auto scaledFaces = [](const ImageInfo& image) {
    std::vector<AlignmentFaceInfo> faces = image.vecAlignFaces;
    for (AlignmentFaceInfo& face : faces) face.rect = align_detail::Scaled(face.rect, image.scale);
    return faces;
  };
  const std::vector<AlignmentFaceInfo> faces1 = scaledFaces(base), faces2 = scaledFaces(candidate);
  std::vector<IA_FeatureMatchInfo> inliers;
  int32_t result = -1;
  if (m_bDumpAlignInfo && baseImage && candidateImage)
    result = aligner.AlignEx(list1, list2, faces1, faces2, H, &matches, &inliers, nullptr, baseImage, candidateImage,
                             base.strPath.c_str(), candidate.strPath.c_str(), m_strDebugDumpFolder.c_str());
  else
    result = aligner.Align(list1, list2, faces1, faces2, H, &matches, &inliers, nullptr);
  const bool valid =
      result >= 0 && IsAlignmentResultValid(QvSize{base.nWidth, base.nHeight}, baseFace, list1, inliers);
  if (valid)
    for (const IA_FeatureMatchInfo& m : inliers)
      if (m.featureIndex1 >= 0 && size_t(m.featureIndex1) < pairs.size())
        status[m.featureIndex1] = refine_detail::kInlier;
  return valid;
}

bool FaceSwap::RefineHomographyAtOriginalSize(int baseImageIndex, int baseFaceIndex, QvImage* baseImage,
                                              int candidateImageIndex, int candidateFaceIndex,
                                              QvImage* candidateImage, const QvImage* W, const QvImage* V,
                                              const float* H, float* refined) {
  using namespace refine_detail;
  if (!baseImage || !candidateImage || !W || !V || !H || !refined) return false;
  if (baseImageIndex == candidateImageIndex) {
    std::memcpy(refined, align_detail::kIdentity, sizeof(align_detail::kIdentity));
    return true;
  }
  const int n = int(m_vecImages.size());
  // An index outside the session would be read past the image list.
  if (baseImageIndex < 0 || candidateImageIndex < 0 || baseImageIndex >= n || candidateImageIndex >= n) return false;
  std::memcpy(refined, H, 9 * sizeof(float));
  const ImageScale& scale = m_vecImages[size_t(baseImageIndex)].scale;
  const float s = std::max(scale.fScaleX, scale.fScaleY);
  // A scale that is not finite gives no search radius.
  if (s == 1.0f || !std::isfinite(s)) return false;
  const int radius = int(std::lround(s)) + 1;
  std::vector<IA_FeaturePairInfo> pairs;
  if (!CollectFeaturePairAtOriginalSize(baseImageIndex, candidateImageIndex, H, V, pairs)) return false;

  // The dumps go only into a folder that was set: an empty one would put
  // them at the root of the file system.
  const bool dump = m_bDumpRefineAlignmentInfo && !m_strDebugDumpFolder.empty();
  const char* folder = m_strDebugDumpFolder.c_str();
  if (dump) {
    engutil::QvImagePtr src = align_detail::CopyOf(baseImage), dst = align_detail::CopyOf(W);
    if (src && dst) {
      engutil::RandomGenerator random;
      for (const IA_FeaturePairInfo& pair : pairs) {
        const uint32_t a = random.GetRandomNumber() % 255, b = random.GetRandomNumber() % 255,
                       c = random.GetRandomNumber() % 255;
        const int32_t colour = int32_t((a << 16) | (b << 8) | c);
        engutil::qvFillCircle(src.get(), Rounded(pair.point1), kDiscRadius, colour);
        engutil::qvFillCircle(dst.get(), Rounded(pair.point2), kDiscRadius, colour);
      }
      engutil::qvSaveImage(src.get(), "%s/refine%d_0_src_before.jpg", folder, m_nDumpCounter);
      engutil::qvSaveImage(dst.get(), "%s/refine%d_1_dst_before.jpg", folder, m_nDumpCounter);
    }
  }

  std::vector<unsigned char> status(pairs.size(), 0);
  for (size_t j = 0; j < pairs.size(); ++j)
    if (RefineFeaturePairAtOriginalSize(baseImage, W, pairs[j], radius)) status[j] = kRefined;
  for (IA_FeaturePairInfo& pair : pairs) pair.point2 = align_detail::Map(pair.point2, H);

  float local[9];
  std::memcpy(local, H, sizeof(local));
  bool valid = GetLocalHomographyAtOriginalSize(baseImageIndex, baseFaceIndex, baseImage, candidateImageIndex,
                                                candidateFaceIndex, candidateImage, pairs, status.data(), nullptr,
                                                local);
  // A fit that is not finite is no refinement.
  valid = valid && align_detail::AllFinite(local);
  if (valid) std::memcpy(refined, local, sizeof(local));

  if (dump && valid) {
    engutil::QvImagePtr warp = align_detail::NewImage(baseImage->width, baseImage->height, baseImage->channels);
    engutil::QvImagePtr mask = align_detail::NewImage(baseImage->width, baseImage->height, 1);
    engutil::QvImagePtr src = align_detail::CopyOf(baseImage);
    if (warp && mask && src) {
      AffineTransform transform;
      transform.Transform(candidateImage, warp.get(), mask.get(), refined, nullptr);
      float inverse[9];
      engutil::MatrixInverse3x3(inverse, refined);
      for (size_t j = 0; j < pairs.size(); ++j) {
        const int32_t colour = status[j] == kInlier ? 0x00FF00 : status[j] == kRefined ? 0xFFFF00 : 0xFF0000;
        engutil::qvFillCircle(src.get(), Rounded(pairs[j].point1), kDiscRadius, colour);
        engutil::qvFillCircle(warp.get(), Rounded(align_detail::Map(pairs[j].point2, inverse)), kDiscRadius, colour);
      }
      engutil::qvSaveImage(src.get(), "%s/refine%d_2_src_after.jpg", folder, m_nDumpCounter);
      engutil::qvSaveImage(warp.get(), "%s/refine%d_3_dst_after.jpg", folder, m_nDumpCounter);
    }
  }
  ++m_nDumpCounter;
  return valid;
}

QvImage* FaceSwap::MakeRefineFeaturePairDebugImage(const QvImage* baseColour, const QvImage* baseGrey,
                                                   const QvRect& baseWindow, const QvImage* patchColour,
                                                   const QvImage* patchGrey, const QvRect& patchRect, int radius,
                                                   const QvPoint& basePoint, const QvPoint& candidatePoint,
                                                   const QvPoint& refinedPoint) {
  using namespace refine_detail;
  const int width = 410 + 20 * radius, height = 335 + 20 * radius;
  if (width <= 0 || height <= 0) return nullptr;
  engutil::QvImagePtr picture = align_detail::NewImage(width, height, 3);
  if (!picture) return nullptr;
  std::memset(picture->imageData, 0, size_t(picture->rowStride) * size_t(height));
  // A region of an image (the whole image when it is region-sized) five
  // times enlarged with its top-left at (left, top), cut at the picture.
  auto draw = [&](const QvImage* image, const QvRect& r, int left, int top) {
    if (!image || !image->imageData || image->depth != 8) return;
    const int ox = image->width == r.width && image->height == r.height ? 0 : r.x;
    const int oy = image->width == r.width && image->height == r.height ? 0 : r.y;
    for (int y = 0; y < 5 * r.height; ++y)
      for (int x = 0; x < 5 * r.width; ++x) {
        const int sx = ox + x / 5, sy = oy + y / 5, px = left + x, py = top + y;
        if (sx < 0 || sy < 0 || sx >= image->width || sy >= image->height || px >= width || py >= height) continue;
        const uint8_t* s = Pixel(image, sx, sy);
        uint8_t* d = picture->imageData + ptrdiff_t(py) * picture->rowStride + 3 * ptrdiff_t(px);
        for (int c = 0; c < 3; ++c) d[c] = s[image->channels == 3 ? c : 0];
      }
  };
  const int gap = 10, column = 5 * baseWindow.width + 2 * gap;
  draw(baseColour, baseWindow, gap, 30);
  draw(baseGrey, baseWindow, column, 30);
  const int patchTop = 30 + 5 * baseWindow.height + 40;
  draw(patchColour, patchRect, gap, patchTop);
  draw(patchGrey, patchRect, column, patchTop);
  // Markers: where the point started (red) and where it was refined to
  // (green) in the window, the candidate's point (yellow) in the patch.
  auto mark = [&](const QvPoint& p, const QvRect& r, int left, int top, int32_t colour) {
    engutil::qvFillCircle(picture.get(), QvPoint{left + 5 * (p.x - r.x) + 2, top + 5 * (p.y - r.y) + 2}, 3, colour);
  };
  mark(basePoint, baseWindow, gap, 30, 0xFF0000);
  mark(refinedPoint, baseWindow, gap, 30, 0x00FF00);
  mark(candidatePoint, patchRect, gap, patchTop, 0xFFFF00);
  const int textX = width - 190;
  QvImage* p = picture.get();
  engutil::qvPutText(p, QvPoint{textX, 20}, 16, 1, "src rect:");
  engutil::qvPutText(p, QvPoint{textX, 40}, 16, 1, "(%d,%d,%d,%d)", baseWindow.x, baseWindow.y, baseWindow.width,
                     baseWindow.height);
  engutil::qvPutText(p, QvPoint{textX, 60}, 16, 1, "src point: (%d,%d)", basePoint.x, basePoint.y);
  engutil::qvPutText(p, QvPoint{textX, 80}, 16, 1, "         ->(%d,%d)", refinedPoint.x, refinedPoint.y);
  engutil::qvPutText(p, QvPoint{textX, 120}, 16, 1, "dst rect:");
  engutil::qvPutText(p, QvPoint{textX, 140}, 16, 1, "(%d,%d,%d,%d)", patchRect.x, patchRect.y, patchRect.width,
                     patchRect.height);
  engutil::qvPutText(p, QvPoint{textX, 160}, 16, 1, "dst point: (%d,%d)", candidatePoint.x, candidatePoint.y);
  engutil::qvPutText(p, QvPoint{gap, 20}, 16, 1, "before");
  engutil::qvPutText(p, QvPoint{column, 20}, 16, 1, "target");
  engutil::qvPutText(p, QvPoint{gap, patchTop - 10}, 16, 1, "after");
  return picture.release();
}

}  // namespace yoska
