/*
 * Turns each bracketed frame into feature points and descriptors, matches neighbours in the
 * exposure order, and picks the frame onto which the others are registered. The per-frame and
 * per-pair tables sized by SetImageNumber carry state between the steps, so that call comes first
 * and the intakes, the exposure order and FindTargetImage follow. Per-frame tables are indexed by
 * frame, pair matrices by exposure position, and m_pExposureOrder translates between the two.
 * Validity flags are only ever narrowed after the set is created. The homography arithmetic and
 * the warps are called from here, partly through a worker entry that dispatches on a job number.
 */
#include "photo/alignment/ImageAlignment.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/features/FlannTreeSeed.h"
#include "photo/alignment/AlignmentSettings.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/alignment/AlignmentVersion5Kernels.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace ImageAlignment {
namespace {

// The block is raw: no constructor runs and nothing is zeroed, so T must be a plain type and the
// caller fills every element before reading it. A negative count is treated as zero, which keeps
// the conversion to unsigned from producing a huge size. Blocks from here go back through
// FreeManagerArray, not delete[].
template <typename T>
T* ManagerArray(int64_t count) {
  const uint64_t bytes = uint64_t(std::max<int64_t>(count, 0)) * sizeof(T);
  void* block = engutil::g_memory_manager.AlignedMalloc(bytes, 32);
  if (!block) throw std::bad_alloc();
  return static_cast<T*>(block);
}

// Takes the pointer by reference and clears it, so the owner does not keep the address of a freed
// block when Uninitialize runs again, first from SetImageNumber and later from the destructor.
template <typename T>
void FreeManagerArray(T*& block) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}

// Both halves matter: a failed extraction can leave points in vFeature without a descriptor
// matrix, and such a frame must not reach the matcher, which dereferences pDescriptor.
bool HasFeatures(const ImageAlignmentInfo* info) {
  return info && !info->vFeature.empty() && info->pDescriptor;
}

struct PlanarFree {
  void operator()(MHDRImagePlanar* image) const { ReleaseMHDRImagePlanar(&image); }
};

struct GreyFree {
  void operator()(QvImage* image) const { photo::qvReleaseImage(&image); }
};

// The descriptors the extractor handed out, freed however the intake ends.
struct DescriptorList {
  std::vector<float*> list;
  ~DescriptorList() {
    for (float* d : list) delete[] d;
  }
};

}  // namespace

// ---- records ----

ImageAlignmentInfo::~ImageAlignmentInfo() {
  for (FeaturePoint* point : vFeature) delete point;
  ReleaseDescriptor();
}

// A cvflann matrix only refers to its floats and does not free them, so the data go first, while
// the matrix still holds their address. Clearing the pointer makes a second call harmless and
// makes HasFeatures report the frame as empty.
void ImageAlignmentInfo::ReleaseDescriptor() {
  if (!pDescriptor) return;
  delete[] pDescriptor->data;
  delete pDescriptor;
  pDescriptor = nullptr;
}

// ---- construction ----

ImageAlignment::ImageAlignment() {
  // Until a set is started the crop rectangle is effectively unbounded; SetImageNumber replaces it
  // with an empty one that grows with the accepted frames.
  m_rcCrop = AlignmentRect{0, 0, INT_MAX, INT_MAX};
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // Each record carries its worker's index and a pointer back to this object, which is how the
  // static thread entry finds the aligner to run on. The object must therefore stay at the same
  // address for as long as the workers exist.
  MakeWorkers(count, &ImageAlignment::ImageAlignmentThreadEntry,
              [this](MultiCoreParameter& p, int32_t i) {
                p.nThreadIndex = i;
                p.pOwner = this;
              },
              m_pThreadParameter, m_pThreadShell);
  m_nThreadNumber = count;
}

ImageAlignment::~ImageAlignment() {
  // The shells go before the records they run with.
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
  Uninitialize();
}

// The intake reads m_pThreadPool anew for each frame, so a pool set after some frames were taken
// in serves only the later ones.
void ImageAlignment::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t t = 0; t < m_nThreadNumber; ++t) m_pThreadShell[t].SetThreadPool(pool);
}

void ImageAlignment::Uninitialize() {
  FreeManagerArray(m_pImageWidth);
  FreeManagerArray(m_pImageHeight);
  FreeManagerArray(m_pForwardHomography);
  FreeManagerArray(m_pBackwardHomography);
  m_pIsValid.reset();
  if (m_ppImageInfo) {
    // The loop relies on m_nImageNumber still being the count the table was allocated with, so the
    // count may change only after this has run.
    for (int32_t f = 0; f < m_nImageNumber; ++f) delete m_ppImageInfo[f];
  }
  FreeManagerArray(m_ppImageInfo);
  FreeManagerArray(m_pExposureOrder);
}

void ImageAlignment::SetImageNumber(int32_t number) {
  Uninitialize();
  // The count stays zero while the tables are allocated. If one allocation throws, a later
  // Uninitialize then deletes no entries from a pointer table that has not been filled yet. The
  // real count is stored once every table exists.
  m_nImageNumber = 0;
  const int32_t n = std::max(number, 0);
  // N frames in a row have N - 1 neighbouring pairs, each with nine floats: 5 frames need 4 pairs,
  // so 36 floats per direction. One frame or none gives zero pairs.
  const int64_t pairs = std::max(n - 1, 0);
  m_pImageWidth = ManagerArray<int32_t>(n);
  m_pImageHeight = ManagerArray<int32_t>(n);
  m_pForwardHomography = ManagerArray<float>(9 * pairs);
  m_pBackwardHomography = ManagerArray<float>(9 * pairs);
  m_ppImageInfo = ManagerArray<ImageAlignmentInfo*>(n);
  m_pExposureOrder = ManagerArray<MultiFrameHDRExposure>(n);
  m_pIsValid.reset(new bool[size_t(n)]);
  m_nImageNumber = n;
  for (int32_t f = 0; f < n; ++f) {
    m_pIsValid[f] = true;
    m_ppImageInfo[f] = nullptr;
    m_pImageWidth[f] = m_pImageHeight[f] = 0;
    // Frames in index order until the caller gives the exposure order, so
    // that a position read before it names a frame of this set.
    m_pExposureOrder[f] = MultiFrameHDRExposure{f, 0.0f};
  }
  // A backward matrix the inversion does not write stays the identity.
  for (int64_t i = 0; i < pairs; ++i) {
    ResetHomography(m_pForwardHomography + 9 * i);
    ResetHomography(m_pBackwardHomography + 9 * i);
  }
  m_nMaxWidth = m_nMaxHeight = 0;
  m_rcCrop = AlignmentRect{0, 0, 0, 0};
  m_bAlignmentValid = false;
  m_bAlignmentDataReleased = false;
}

// Call this after SetImageNumber, which allocates the table and refills it with index order; an
// order given earlier is lost. The caller's array must hold at least m_nImageNumber records. A
// null order leaves the present one in place.
void ImageAlignment::SetExposureOrder(const MultiFrameHDRExposure* order) {
  if (!order || !m_pExposureOrder) return;
  std::memcpy(m_pExposureOrder, order, sizeof(MultiFrameHDRExposure) * size_t(m_nImageNumber));
}

// The caller's flags are read as well as written, so they must be initialised for all frames; a
// frame the caller has already ruled out stays ruled out.
void ImageAlignment::GetIsAlignmentValid(bool* valid) const {
  if (!valid) return;
  for (int32_t f = 0; f < m_nImageNumber; ++f) valid[f] = valid[f] && m_pIsValid[f];
}

// ---- intake ----

void ImageAlignment::BGRToGray(const uint8_t* blue, const uint8_t* green, const uint8_t* red, uint8_t* grey,
                               int32_t width, int32_t height, int32_t sourceStride, int32_t greyStride) {
  for (int32_t y = 0; y < height; ++y) {
    const int64_t s = int64_t(y) * sourceStride;
    const uint8_t* b = blue + s;
    const uint8_t* g = green + s;
    const uint8_t* r = red + s;
    uint8_t* out = grey + int64_t(y) * greyStride;
    // The weights add up to 8192, which is 2 to the 13th, so the shift divides by their sum, and
    // 4096 is half of that for rounding. White gives (255 * 8192 + 4096) >> 13 = 255, so the
    // result cannot exceed a byte. Pure red of 255 gives (624495 + 4096) >> 13 = 76.
    for (int32_t x = 0; x < width; ++x)
      out[x] = uint8_t((934 * int32_t(b[x]) + 4809 * int32_t(g[x]) + 2449 * int32_t(r[x]) + 4096) >> 13);
  }
}

bool ImageAlignment::SetSourceImageBGRA32(const MHDRImagePlanar* source, int32_t index) {
  // A frame outside the set would be written past the per-frame tables.
  if (index < 0 || index >= m_nImageNumber) return false;
  // A picture the intake cannot read (no planes, another format, rows
  // narrower than the picture) would be read through null or past its rows:
  // it is a frame without points.
  const bool readable = source && source->planes && source->format == MHDRFormat8U && source->channels >= 3 &&
                        source->width > 0 && source->height > 0 && source->stride >= source->width &&
                        source->planes[0] && source->planes[1] && source->planes[2];
  if (!readable) {
    m_pIsValid[index] = false;
    return false;
  }
  // A second intake of the same index replaces the earlier data. The entry is cleared before the
  // new allocation so that, if that throws, the table does not keep a pointer to a deleted record.
  delete m_ppImageInfo[index];
  m_ppImageInfo[index] = nullptr;
  auto* info = new ImageAlignmentInfo;
  // The table owns the record from here on, so an exception in the steps below does not leak it;
  // Uninitialize frees it with the rest.
  m_ppImageInfo[index] = info;
  const int32_t w = source->width, h = source->height;
  int aw = w, ah = h;
  engutil::tq_NeedScale(aw, ah, kAlignmentBox, kAlignmentBox);
  info->nWidth = w;
  info->nHeight = h;
  info->nAlignWidth = aw;
  info->nAlignHeight = ah;

  std::unique_ptr<QvImage, GreyFree> grey(photo::qvCreateImage(QvSize{aw, ah}, 8, 1));
  if (!grey) throw std::bad_alloc();
  {
    std::unique_ptr<MHDRImagePlanar, PlanarFree> reduced(CreateMHDRImagePlanar(aw, ah, MHDRFormat8U, 3));
    if (!reduced) throw std::bad_alloc();
    ResamplerSizeConvert resize;
    if (m_pThreadPool) resize.SetThreadPool(m_pThreadPool);
    resize.Initialize(w, h, source->stride, aw, ah, reduced->stride);
    // Super sampling averages source pixels and suits only a reduction on both axes. A 4000 x 3000
    // picture reduced to 800 x 600 takes it; a picture already inside the box, or one with a side
    // left unchanged, goes through Lanczos.
    const ResamplerAlgorithm algorithm = (aw < w && ah < h) ? RESIZE_SUPER_SAMPLING : RESIZE_LANCZOS;
    for (int32_t c = 0; c < 3; ++c) {
      // Rows a failed band leaves unwritten read as black, not as old memory.
      std::memset(reduced->planes[c], 0, size_t(reduced->stride) * size_t(ah));
      resize.Resize(source->planes[c], reduced->planes[c], algorithm, 1);
    }
    BGRToGray(reduced->planes[0], reduced->planes[1], reduced->planes[2], grey->imageData, aw, ah, reduced->stride,
              grey->rowStride);
  }
  const bool ok = GetImageFeature(grey.get(), *info);
  grey.reset();
  m_pImageWidth[index] = w;
  m_pImageHeight[index] = h;
  // Only frames that yielded features enlarge the common frame space. If none did, the maximum
  // size stays 0 x 0, the case FindTargetImage guards against before it divides by the size.
  if (ok) {
    m_nMaxWidth = std::max(m_nMaxWidth, w);
    m_nMaxHeight = std::max(m_nMaxHeight, h);
    m_rcCrop.right = m_nMaxWidth;
    m_rcCrop.bottom = m_nMaxHeight;
  }
  // The flag is combined rather than assigned, so a frame that failed once stays invalid for this
  // set even if a later intake of the same index succeeds.
  m_pIsValid[index] = m_pIsValid[index] && ok;
  return ok;
}

bool ImageAlignment::GetImageFeature(const QvImage* grey, ImageAlignmentInfo& info) {
  if (!grey) return false;
  ImageAlignmentSIFT sift(grey->width, grey->height, kContrastThreshold, kEdgeThreshold);
  sift.InitialSIFTBuffer(grey->width, grey->height);
  sift.SetThreadPool(m_pThreadPool);
  const size_t before = info.vFeature.size();
  DescriptorList descriptors;
  const int32_t count = sift.ExtractSIFTFeatures(grey, kOctaves, info.vFeature, descriptors.list);
  // Descriptor rows are tied to points by position alone, so a disagreement between the reported
  // count, the points added and the descriptors returned would pair points with the wrong rows.
  // The frame is rejected instead, before the matrix is touched.
  if (count <= 0 || info.vFeature.size() != before + size_t(count) || descriptors.list.size() != size_t(count))
    return false;
  info.ReleaseDescriptor();
  const size_t rows = info.vFeature.size();
  std::unique_ptr<float[]> block(new float[rows * kDescriptorLength]);
  // Rows of earlier points (none on the merge's road) keep zero descriptors.
  std::fill_n(block.get(), before * kDescriptorLength, 0.0f);
  for (int32_t i = 0; i < count; ++i)
    std::memcpy(block.get() + (before + size_t(i)) * kDescriptorLength, descriptors.list[size_t(i)],
                sizeof(float) * kDescriptorLength);
  // The block is still held by its smart pointer while the matrix is allocated, so a throw here
  // frees it. Only after that is it released, and ReleaseDescriptor becomes responsible for the
  // floats.
  info.pDescriptor = new DescriptorMatrix(block.get(), rows, kDescriptorLength);
  block.release();
  return true;
}

// ---- matching ----

bool ImageAlignment::GetHomography(const ImageAlignmentInfo* a, const ImageAlignmentInfo* b, float* homography,
                                   bool& isStatic) {
  // The outputs get their failure values first, so the early return below hands back an identity
  // and not static. The static branch relies on this too, as it writes no matrix of its own.
  ResetHomography(homography);
  isStatic = false;
  if (!HasFeatures(a) || !HasFeatures(b)) return false;
  ImageAlignmentMatchingInfo info;
  {
    // The process-wide rand() is not reseeded: the tree draws from OpenCV's
    // generator, seeded here for the scope, and the sampling from a
    // rand-compatible generator of its own, so that another user of rand()
    // neither changes a pair's matches nor has its sequence reset.
    engutil::TreeSeedScope seed;
    // The tree is built over a and searched with b's descriptors, making b the query side. As
    // homographies map query onto reference, this choice is what gives the result its direction
    // from b to a.
    DescriptorIndex index(*a->pDescriptor, cvflann::KDTreeIndexParams(1));
    index.buildIndex();
    info.pQueryInfo = b;
    info.pIndexInfo = a;
    info.pMatch.reserve(b->vFeature.size());
    FeatureMatchingBetweenImage(*b, *a, *b->pDescriptor, index, info);
  }
  bool result;
  if (IsStaticImage(info)) {
    isStatic = true;
    result = true;
  } else {
    isStatic = false;
    result = ImageVerification(info, isStatic);
    // When verification fails, info.fHomography still holds its initial identity, so the copy is
    // valid in both outcomes.
    std::memcpy(homography, info.fHomography, sizeof(float) * 9);
    double coeffs[3][3], bound[2][2];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) coeffs[r][c] = homography[r * 3 + c];
    // A matrix for which IPP cannot compute the transformed bounds of the frame is treated as a
    // failed registration, even if enough inliers supported it.
    if (ippiGetPerspectiveBound(IppiRect{0, 0, a->nWidth, a->nHeight}, bound, coeffs) != ippStsNoErr) {
      result = false;
      ResetHomography(homography);
    }
  }
  // Frames of different source sizes are not reported as static even when their alignment images
  // coincide, because rescaling to frame space can turn the identity into a real scaling.
  // FindTargetImage then computes the inverse for the pair instead of leaving it as the identity.
  if (a->nWidth != b->nWidth || a->nHeight != b->nHeight) isStatic = false;
  return result;
}

void ImageAlignment::FeatureMatchingBetweenImage(const ImageAlignmentInfo& query, const ImageAlignmentInfo& indexed,
                                                 const DescriptorMatrix& queryDescriptor, DescriptorIndex& index,
                                                 ImageAlignmentMatchingInfo& info) {
  const size_t rows = queryDescriptor.rows;
  // Points without a descriptor row (none on the merge's road) get no
  // neighbour.
  const size_t slots = std::max(rows, query.vFeature.size());
  // Each query point has two consecutive slots. The fill values mean no neighbour, and
  // AcceptMatches skips them, so points left out of the search simply yield no match.
  std::vector<int32_t> nearest(slots * 2, -1);
  std::vector<float> distances(slots * 2, FLT_MAX);
  // An indexed frame of one point offers no second neighbour to anyone
  // (and the tree refuses a search for more neighbours than it holds).
  const size_t held = indexed.pDescriptor ? indexed.pDescriptor->rows : 0;
  if (rows > 0 && held >= 2) {
    cvflann::Matrix<int> indices(nearest.data(), rows, 2);
    cvflann::Matrix<float> dists(distances.data(), rows, 2);
    // The two matrices only wrap the vectors, so the search writes straight into them. The last
    // search parameter asks for sorted results, which AcceptMatches needs because it takes slot 0
    // as the nearest and slot 1 as the runner-up.
    index.knnSearch(queryDescriptor, indices, dists, 2, cvflann::SearchParams(kChecks, 0, true));
  }
  AcceptMatches(query, indexed, nearest.data(), distances.data(), info);
}

void ImageAlignment::AcceptMatches(const ImageAlignmentInfo& query, const ImageAlignmentInfo& indexed,
                                   const int32_t* nearest, const float* distances, ImageAlignmentMatchingInfo& info) {
  const size_t points = query.vFeature.size();
  const int64_t references = int64_t(indexed.vFeature.size());
  // Counts how many accepted queries chose each indexed point. The count is complete only after
  // the whole first pass, which is why candidates are collected first and filtered afterwards.
  std::vector<int32_t> named(size_t(references), 0);
  std::vector<FeatureMatchInfo> candidates;
  std::vector<int32_t> candidateReference;
  candidates.reserve(points);
  for (size_t i = 0; i < points; ++i) {
    const int32_t n0 = nearest[2 * i], n1 = nearest[2 * i + 1];
    if (n0 < 0 || n1 < 0 || n0 >= references || n1 >= references) continue;
    const float d0 = distances[2 * i], d1 = distances[2 * i + 1];
    // cvflann's L2 yields squared distances, so both limits apply to squares; a ratio of 0.6 here
    // is about 0.77 between true distances. With d1 = 0.25 the nearest must be below 0.15, so 0.12
    // passes and 0.2 does not. The negated form also rejects NaN.
    if (!(d0 < kNearestBound) || !(d0 < kRatio * d1)) continue;
    candidates.push_back(FeatureMatchInfo{query.vFeature[i], indexed.vFeature[size_t(n0)]});
    candidateReference.push_back(n0);
    ++named[size_t(n0)];
  }
  info.pMatch.clear();
  // An indexed point chosen by one or two queries keeps them all; one chosen by three or more
  // loses every one of them, since nothing tells which is right.
  for (size_t c = 0; c < candidates.size(); ++c)
    if (named[size_t(candidateReference[c])] <= kManyToOneLimit) info.pMatch.push_back(candidates[c]);
  // Inlier lists later hold pointers into pMatch, so any reallocation has to happen here, before
  // ImageVerification takes those addresses.
  info.pMatch.shrink_to_fit();
  info.nMatchCount = int32_t(info.pMatch.size());
}

bool ImageAlignment::IsStaticImage(const ImageAlignmentMatchingInfo& info) {
  int32_t still = 0;
  for (int32_t i = 0; i < info.nMatchCount; ++i) {
    const FeatureMatchInfo& m = info.pMatch[size_t(i)];
    if (std::fabs(m.pQuery->fX - m.pReference->fX) < kStaticTolerance &&
        std::fabs(m.pQuery->fY - m.pReference->fY) < kStaticTolerance)
      ++still;
  }
  // The division is integral and the comparison strict, so a tie is not static: 4 matches need 3
  // still ones, and 5 also need 3. Without matches the pair is not static.
  return info.nMatchCount > 0 && still > info.nMatchCount / 2;
}

bool ImageAlignment::ImageVerification(ImageAlignmentMatchingInfo& info, bool& isStatic) {
  MatchList matches;
  matches.reserve(size_t(info.nMatchCount));
  for (int32_t i = 0; i < info.nMatchCount; ++i) matches.push_back(&info.pMatch[size_t(i)]);
  MatchList inliers;
  float homography[9];
  ResetHomography(homography);
  GetMotion(matches, kScoringThreshold, inliers, homography, isStatic);
  // The inlier list is emptied before the count is tested, and the matrix is copied only after it,
  // so a failed verification leaves no inliers and does not alter info.fHomography. The stored
  // pointers refer to info.pMatch and hold only while that vector is unchanged.
  info.vInlier.clear();
  if (int32_t(inliers.size()) < kMinimumInliers) return false;
  info.vInlier.insert(info.vInlier.end(), inliers.begin(), inliers.end());
  std::memcpy(info.fHomography, homography, sizeof(homography));
  return true;
}

// ---- pairs, groups and the target ----

void ImageAlignment::FindTargetImage(int32_t width, int32_t height) {
  const int32_t n = m_nImageNumber;
  if (n < 1 || !m_pExposureOrder) return;
  // The data of the frame at position p; none for an index out of range.
  auto frameAt = [this, n](int32_t p) -> int32_t {
    const int32_t f = m_pExposureOrder[p].index;
    return f >= 0 && f < n ? f : -1;
  };
  auto infoAt = [this, &frameAt](int32_t p) -> const ImageAlignmentInfo* {
    const int32_t f = frameAt(p);
    return f < 0 ? nullptr : m_ppImageInfo[f];
  };
  // Entry i tells whether positions i and i + 1 could be registered. A single frame has no pair,
  // skips the loop and becomes the target at cost zero.
  std::unique_ptr<bool[]> flags(new bool[size_t(std::max(n - 1, 1))]);
  bool anyFailed = false, allStatic = true;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const ImageAlignmentInfo* a = infoAt(i);
    const ImageAlignmentInfo* b = infoAt(i + 1);
    float* forward = m_pForwardHomography + 9 * i;
    float* backward = m_pBackwardHomography + 9 * i;
    // A pair without features never reaches GetHomography and keeps this value, so its backward
    // matrix stays the identity; the pair still counts as failed through flags[i].
    bool isStatic = true;
    if (!HasFeatures(a) || !HasFeatures(b)) {
      flags[i] = false;
      ResetHomography(forward);
    } else {
      flags[i] = GetHomography(a, b, forward, isStatic);
    }
    // A frame space of no size (no intake succeeded) keeps the matrices
    // as they are rather than filling them with infinities.
    if (a && b && width > 0 && height > 0)
      RescaleHomography(forward, ImageResizeScale{float(a->nAlignWidth) / width, float(a->nAlignHeight) / height},
                        ImageResizeScale{float(b->nAlignWidth) / width, float(b->nAlignHeight) / height});
    if (!flags[i]) anyFailed = true;
    // The inverse is taken after the rescaling, so both directions are in frame space. For a
    // static pair the inversion is skipped and the identity remains.
    ResetHomography(backward);
    if (!isStatic) {
      float buffer[9];
      // The strides are in bytes: 12 from row to row and 4 from float to float, for a matrix of
      // order 3.
      ippmInvert_m_32f(forward, 12, 4, buffer, backward, 12, 4, 3);
      allStatic = false;
    }
  }
  // One broken pair breaks the chains that the cost below depends on, so only the valid flags are
  // narrowed here; no target is chosen and m_bAlignmentValid stays as it was.
  if (anyFailed) {
    FindLargestGroupAndUpdateValidImage(flags.get());
    return;
  }
  m_bAllStatic = allStatic;
  // Each position is tried as the target, and its cost is the sum of the projection errors of all
  // other frames chained onto it. If frames 0-1 differ by 5, 1-2 by 4 and 0-2 by 9, the costs are
  // 14, 9 and 13, and the middle one wins. On a tie the earlier position stays.
  float best = FLT_MAX;
  for (int32_t c = 0; c < n; ++c) {
    float cost = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
      if (m_pExposureOrder[k].index == m_pExposureOrder[c].index) continue;
      float chained[9];
      GetIndirectHomography(k, c, m_pForwardHomography, m_pBackwardHomography, chained);
      cost += GetProjectionError(chained, width, height);
    }
    if (cost < best) {
      best = cost;
      // The target is kept both as a position and as a frame index. With the order 2, 0, 1 and c =
      // 1, the position is 1 and the frame is 0.
      m_nTargetOrder = c;
      m_nTargetImage = m_pExposureOrder[c].index;
    }
  }
  m_bAlignmentValid = true;
}

// Splits the exposure order at each failed pair, then tries to join groups across the ones between
// them. For 4 frames with flags true, false, true the groups are {0, 1} and {2, 3}. The groups
// hold positions, not frame indices.
void ImageAlignment::FindLargestGroupAndUpdateValidImage(const bool* flags) {
  const int32_t n = m_nImageNumber;
  if (n < 1) return;
  std::vector<std::vector<int32_t>> groups(1);
  for (int32_t p = 0; p < n; ++p) {
    groups.back().push_back(p);
    if (p + 1 < n && !flags[p]) groups.emplace_back();
  }
  auto infoAt = [this, n](int32_t p) -> const ImageAlignmentInfo* {
    const int32_t f = m_pExposureOrder[p].index;
    return f >= 0 && f < n ? m_ppImageInfo[f] : nullptr;
  };
  const size_t count = groups.size();
  // The search starts two groups further on because the pair between neighbouring groups is the
  // one that has just failed. Adding 2 to k, rather than subtracting from the unsigned count,
  // avoids a wrap when there are fewer than two groups.
  for (size_t k = 0; k + 2 < count; ++k) {
    if (groups[k].empty()) continue;
    for (size_t g = k + 2; g < count; ++g) {
      if (groups[g].empty()) continue;
      const ImageAlignmentInfo* a = infoAt(groups[g].front());
      const ImageAlignmentInfo* b = infoAt(groups[k].back());
      if (!HasFeatures(a) || !HasFeatures(b)) continue;
      float scratch[9];
      bool scratchStatic = false;
      // Only the success of the registration is used; the matrix is discarded. After a join the
      // last frame of the absorbed group becomes the tail that later groups are matched against,
      // and the emptied group is skipped from then on.
      if (!GetHomography(a, b, scratch, scratchStatic)) continue;
      groups[k].insert(groups[k].end(), groups[g].begin(), groups[g].end());
      groups[g].clear();
    }
  }
  size_t largest = 0;
  for (size_t g = 1; g < count; ++g)
    if (groups[g].size() > groups[largest].size()) largest = g;
  std::vector<bool> member(size_t(n), false);
  for (int32_t p : groups[largest]) member[size_t(p)] = true;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t f = m_pExposureOrder[p].index;
    // Membership is by position while the flag belongs to the frame, hence the translation through
    // the exposure order. A frame whose intake failed stays invalid even inside the largest group.
    if (f >= 0 && f < n) m_pIsValid[f] = m_pIsValid[f] && member[size_t(p)];
  }
}

// ---- workers ----

void* ImageAlignment::ImageAlignmentThreadEntry(void* parameter) {
  if (!parameter) return nullptr;
  auto* p = static_cast<MultiCoreParameter*>(parameter);
  static_cast<ImageAlignment*>(p->pOwner)->ImageAlignmentMultiCore(p);
  return nullptr;
}

// The poster must set nJobType and pParameter to match, because the untyped pointer is cast on the
// job number alone. Each worker gets its index and the worker count, from which it works out its
// own share. Unknown numbers do nothing.
void ImageAlignment::ImageAlignmentMultiCore(MultiCoreParameter* parameter) {
  if (!parameter || !parameter->pParameter) return;
  switch (parameter->nJobType) {
    case 1:
      if constexpr (settings::kAlignmentVersion5Kernels)
        version5::HomographyBatch(*static_cast<version5::HomographyBatchJob*>(parameter->pParameter),
                                  parameter->nThreadIndex, m_nThreadNumber);
      break;
    case 2:
      PickInliersMultiThread(*static_cast<PickInliersThreadParameter*>(parameter->pParameter),
                             parameter->nThreadIndex, m_nThreadNumber);
      break;
    case 4: {
      auto& job = *static_cast<GetAlignedImageParameter*>(parameter->pParameter);
      if (job.nDepthMode == 1)
        PerspectiveTransformBGRA64MultiThread(job, parameter->nThreadIndex, m_nThreadNumber);
      else if (job.nDepthMode == 0)
        PerspectiveTransformBGRA32MultiThread(job, parameter->nThreadIndex, m_nThreadNumber);
      break;
    }
    default:
      break;
  }
}

}  // namespace ImageAlignment
}  // namespace VX_PHOTO_NS
}  // namespace photo
