/*
 * Turns a stream of frames into one motion vector and one angle by running a fixed chain over two
 * padded pixel buffers that trade places on each accepted frame. The block search fills the
 * matcher's vectors, the marking step copies them and drops edge, unreliable and less textured
 * blocks, and the packed survivors feed a mean shift whose result is then the centre for the
 * angle. Initialize has to succeed first; until then the buffers are null and frames are ignored.
 * The packed vector list is scratch space shared by the registration methods, so its content lasts
 * only until the next of them runs.
 */
#include "faceswap/models/motionestimation/VideoMotionEstimator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/draw/QvImageDraw.h"

namespace yoska {

using engutil::QvImage;
using engutil::TqPoint;

namespace {

// The block size is also fixed in VxStabMoEst<16>, in Optz_SAD_16x16_u8 and in the literal 8 used
// below for half a block, so it cannot be changed here alone.
constexpr int kBlock = 16;
// The start block's least texture and largest still difference.
constexpr int kStartDetail = 2048;
constexpr int kStartZeroSAD = 4096;
// Blocks nearer an edge than this take no part in start or registration.
constexpr int kEdgeBlocks = 2;
// Shrinking by 0.8 from 256 gives 25 radii above 1, the smallest about 1.21, before the mean
// shifts stop.
constexpr float kStartRadius = 256.0f;
constexpr float kShrink = 0.8f;
// In percent of the eligible blocks: of 200 blocks, 7 must remain in the last circle (3.5), while
// 6 (3.0) are too few.
constexpr float kLeastValidRatio = 3.5f;
constexpr int kClusters = 3;
// Squared distance within which a block belongs to a found cluster.
constexpr int kClusterReach2 = 16;

// Returns raw memory in which no constructor has run; UnInitialize gives it back with free, not
// delete.
template <class T>
T* AllocBlocks(int32_t count) {
  return static_cast<T*>(engutil::AllocAlignedOrReport(size_t(count) * sizeof(T)));
}

// Of 10 columns, 2 to 7 pass. A grid with four or fewer columns or rows has no inner block, so no
// block becomes eligible and the motion stays zero and invalid.
bool Inner(int c, int r, int cols, int rows) {
  return c >= kEdgeBlocks && c < cols - kEdgeBlocks && r >= kEdgeBlocks && r < rows - kEdgeBlocks;
}

// The mean of the vectors nearer than `radius` to (cx, cy); their count.
int32_t MeanWithin(const TqPoint* vectors, int32_t n, float cx, float cy, float radius, float& meanX,
                   float& meanY) {
  // The centre comes in by value, so a caller may pass the same variables as centre and as result,
  // as Register does. The comparison is on squared distances and strict: a vector exactly on the
  // circle is left out.
  const double reach2 = double(radius) * radius;
  double sumX = 0, sumY = 0;
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double dx = vectors[i].x - cx;
    const double dy = vectors[i].y - cy;
    if (dx * dx + dy * dy < reach2) {
      sumX += vectors[i].x;
      sumY += vectors[i].y;
      ++k;
    }
  }
  // With no vector in reach the outputs keep their values, which leaves Register's centre where it
  // was.
  if (k > 0) {
    meanX = float(sumX / k);
    meanY = float(sumY / k);
  }
  return k;
}

}  // namespace

// Also serves to clean up an Initialize that failed half way, so some pointers may still be null
// here. Resetting them matters: the other methods recognise an uninitialised estimator by its null
// buffers, and a second call must not free twice.
void VideoMotionEstimator::UnInitialize() {
  engutil::qvReleaseImageHeader(&m_pCurImage);
  engutil::qvReleaseImageHeader(&m_pPrevImage);
  free(m_pCurBuffer);
  free(m_pPrevBuffer);
  free(m_pInlierMV);
  free(m_pBlockMV);
  free(m_pBlockDetail);
  free(m_pEligible);
  free(m_pAngle);
  m_pCurBuffer = m_pPrevBuffer = nullptr;
  m_pInlierMV = m_pBlockMV = nullptr;
  m_pBlockDetail = nullptr;
  m_pEligible = nullptr;
  m_pAngle = nullptr;
  m_blockMatcher.Release();
  m_bHasFrame = false;
  m_nWidth = m_nHeight = m_nAlignedWidth = m_nAlignedHeight = 0;
  m_nBlockRows = m_nBlockCols = m_nBlockCount = 0;
  m_fGlobalMVX = m_fGlobalMVY = 0;
  m_bValid = false;
}

void VideoMotionEstimator::Initialize(int width, int height) {
  UnInitialize();
  // An empty or negative size gives no blocks and negative buffer sizes.
  if (width <= 0 || height <= 0) return;
  // Rounds up to a multiple of 16, for example 1080 to 1088. The sum is taken in 64 bits because a
  // width near INT_MAX would overflow when 15 is added.
  const int64_t alignedWidth = (int64_t(width) + 15) & ~int64_t(15);
  const int64_t alignedHeight = (int64_t(height) + 15) & ~int64_t(15);
  // Pixel positions are indexed with 32-bit arithmetic: a larger frame
  // would wrap them past its buffers.
  if (alignedWidth * alignedHeight > INT_MAX) return;
  const int32_t W = int32_t(alignedWidth);
  const int32_t H = int32_t(alignedHeight);
  const size_t frameBytes = size_t(W) * size_t(H);

  bool ok = true;
  // The pairs hold the addresses of the members, so the loop fills the members themselves. The
  // headers carry the true frame size but the aligned stride; FillUpBufferValue fills the gap
  // between the two.
  for (auto [header, buffer] : {std::pair{&m_pCurImage, &m_pCurBuffer}, std::pair{&m_pPrevImage, &m_pPrevBuffer}}) {
    *header = engutil::qvCreateImageHeader({width, height}, 8, 1);
    *buffer = static_cast<uint8_t*>(engutil::AllocAlignedOrReport(frameBytes));
    ok = ok && *header && *buffer && engutil::qvSetImageData(*header, *buffer, W) == 0;
  }
  const int32_t rows = H / kBlock;
  const int32_t cols = W / kBlock;
  const int32_t count = rows * cols;
  m_pInlierMV = AllocBlocks<TqPoint>(count);
  m_pBlockMV = AllocBlocks<TqPoint>(count);
  m_pBlockDetail = AllocBlocks<int32_t>(count);
  m_pEligible = AllocBlocks<uint8_t>(count);
  m_pAngle = AllocBlocks<double>(count);
  // The && chain stops at the first failure, so the matcher and the statistics are set up only
  // once the block arrays exist.
  ok = ok && m_pInlierMV && m_pBlockMV && m_pBlockDetail && m_pEligible && m_pAngle &&
       m_blockMatcher.Allocate(W, H, cols, rows) && m_frameStat.Initialize(W, H) == 0;
  // A buffer that could not be had would be written through null: the
  // estimator stays uninitialised and ignores every frame.
  if (!ok) {
    UnInitialize();
    return;
  }
  // The registration and drawing methods may be called before two frames have arrived; zeroed
  // marks make them find no eligible block instead of reading unset memory.
  std::memset(m_pBlockMV, 0, size_t(count) * sizeof(TqPoint));
  std::memset(m_pEligible, 0, size_t(count));
  m_nWidth = width;
  m_nHeight = height;
  m_nAlignedWidth = W;
  m_nAlignedHeight = H;
  m_nBlockRows = rows;
  m_nBlockCols = cols;
  m_nBlockCount = count;
}

void VideoMotionEstimator::FillUpBufferValue(const QvImage* header, uint8_t* pixels) const {
  if (!header || !pixels || header->channels != 1 || header->rowStride != m_nAlignedWidth) return;
  const int w = header->width;
  const int h = header->height;
  // A header larger than the buffers (or empty) would be filled past them.
  if (w <= 0 || h <= 0 || w > m_nAlignedWidth || h > m_nAlignedHeight) return;
  // With both sides a multiple of 16 there is no margin. If just one is, the fill for the other
  // direction below has zero length.
  if (w % kBlock == 0 && h % kBlock == 0) return;
  const size_t stride = size_t(m_nAlignedWidth);
  // The margin matters because blocks of the last row and column reach into it. A 100 x 50 frame
  // sits in a 112 x 64 buffer: each row repeats pixel 99 twelve times, then rows 50 to 63 copy row
  // 49.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = pixels + y * stride;
    std::memset(row + w, row[w - 1], stride - size_t(w));
  }
  // Has to follow the loop above, since the copied last row must already contain its right margin.
  for (int y = h; y < m_nAlignedHeight; ++y) std::memcpy(pixels + y * stride, pixels + (h - 1) * stride, stride);
}

void VideoMotionEstimator::EstimateMotion(const QvImage*, const QvImage* frame) {
  // A frame without pixels, or an estimator without buffers (not or not
  // fully initialised), has nothing to copy from or into.
  if (!frame || !frame->imageData || !m_pCurBuffer || frame->width != m_nWidth || frame->height != m_nHeight)
    return;
  // Header and buffer move together because each header points at its own buffer. The swap turns
  // the former newest frame into the previous one and frees the older buffer for the copy; it
  // comes after the checks so that a rejected frame leaves the pair as it was.
  std::swap(m_pCurImage, m_pPrevImage);
  std::swap(m_pCurBuffer, m_pPrevBuffer);
  ippiCopy_8u_C1R(frame->imageData, frame->rowStride, m_pCurBuffer, m_nAlignedWidth, {m_nWidth, m_nHeight});
  FillUpBufferValue(m_pCurImage, m_pCurBuffer);
  m_dRotation = 0;
  // The first frame has no predecessor to compare with, so it is just stored; motion and validity
  // keep the zero and false set by Initialize.
  if (!m_bHasFrame) {
    m_bHasFrame = true;
    return;
  }
  // The order is fixed: the block details and the search results are both input to MarkEligible,
  // which packs the vectors Register reads. ProjectVectors runs after the search, so from the
  // second search on m_pProjected still holds the projection made for the frame before.
  m_frameStat.getBlockVariance(m_pCurBuffer, m_pBlockDetail);
  SearchBlocks();
  ProjectVectors();
  const int32_t n = MarkEligible();
  float gx = 0, gy = 0;
  m_bValid = Register(n, gx, gy);
  m_fGlobalMVX = gx;
  m_fGlobalMVY = gy;
  m_dRotation = RegisterAngle(gx, gy);
}

void VideoMotionEstimator::SearchBlocks() {
  VxStabMoEst<16>& matcher = m_blockMatcher;
  const int W = m_nAlignedWidth;
  matcher.m_pRef = m_pPrevBuffer;
  matcher.m_pCur = m_pCurBuffer;
  // The middle block is the fallback when no block passes the start test below.
  matcher.m_nStartCol = m_nBlockCols / 2;
  matcher.m_nStartRow = m_nBlockRows / 2;
  int bestDetail = kStartDetail;
  for (int r = 0; r < m_nBlockRows; ++r) {
    for (int c = 0; c < m_nBlockCols; ++c) {
      MVBlockInfo& block = matcher.m_pBlock[r * m_nBlockCols + c];
      const ptrdiff_t at = ptrdiff_t(r) * kBlock * W + c * kBlock;
      block.zeroSAD = Optz_SAD_16x16_u8(m_pPrevBuffer + at, m_pCurBuffer + at, W);
      block.detail = Optz_GetDetail(m_pCurBuffer + at, W, kBlock);
      // Looks for a textured block that hardly changed in place: a sum of 4096 over 256 pixels is
      // a mean difference of 16 levels. bestDetail starts at the threshold and rises with each
      // hit; because of >=, the later of two equal blocks wins.
      if (block.detail >= bestDetail && block.zeroSAD <= kStartZeroSAD && Inner(c, r, m_nBlockCols, m_nBlockRows)) {
        bestDetail = block.detail;
        matcher.m_nStartCol = c;
        matcher.m_nStartRow = r;
      }
    }
  }
  matcher.RenewStamps();
  // Clears the marks of the last search, since ProjectVectors and MarkEligible skip blocks flagged
  // kMVUnreliable.
  for (int i = 0; i < m_nBlockCount; ++i) matcher.m_pBlock[i].flags = 0;
  const int start = matcher.m_nStartRow * m_nBlockCols + matcher.m_nStartCol;
  // Visits each block once, outward from the start block in reading order. With 10 columns, 6 rows
  // and the start at column 3, row 2, the start index is 23: this loop takes 23 to 59, the next
  // one 22 down to 0.
  for (int i = start; i < m_nBlockCount; ++i) matcher.BlockMVEst(i % m_nBlockCols, i / m_nBlockCols, true);
  for (int i = start - 1; i >= 0; --i) matcher.BlockMVEst(i % m_nBlockCols, i / m_nBlockCols, false);
}

// Carries each reliable vector on to the block its centre would reach if the motion repeated.
// Vectors point back to the previous frame, hence the subtraction: column 5 with mvX -20 has its
// centre at 88, moves to 108 and lands in column 6.
void VideoMotionEstimator::ProjectVectors() {
  MVBlockInfo* projected = m_blockMatcher.m_pProjected;
  for (int i = 0; i < m_nBlockCount; ++i) projected[i].flags = kMVUnreliable;
  for (int r = 0; r < m_nBlockRows; ++r) {
    for (int c = 0; c < m_nBlockCols; ++c) {
      const MVBlockInfo& block = m_blockMatcher.m_pBlock[r * m_nBlockCols + c];
      if (block.flags & kMVUnreliable) continue;
      // Truncated toward zero, as C++ division does.
      const int tc = (kBlock * c + 8 - block.mvX) / kBlock;
      const int tr = (kBlock * r + 8 - block.mvY) / kBlock;
      // A centre up to 15 pixels left of or above the frame still truncates to 0 and is kept:
      // column 0 with mvX 20 gives -12 / 16 = 0, while mvX 24 gives -1 and is dropped.
      if (tc < 0 || tc >= m_nBlockCols || tr < 0 || tr >= m_nBlockRows) continue;
      MVBlockInfo& target = projected[tr * m_nBlockCols + tc];
      // When several blocks land on one target the lowest cost wins, and the first one on a tie.
      // The flag is tested first because the cost of an empty target is left over from earlier.
      if ((target.flags & kMVUnreliable) || block.cost < target.cost) {
        target.flags = 0;
        target.mvX = block.mvX;
        target.mvY = block.mvY;
        target.cost = block.cost;
      }
    }
  }
}

int32_t VideoMotionEstimator::MarkEligible() {
  int64_t detailSum = 0;
  int32_t kept = 0;
  for (int r = 0; r < m_nBlockRows; ++r) {
    for (int c = 0; c < m_nBlockCols; ++c) {
      const int i = r * m_nBlockCols + c;
      const MVBlockInfo& block = m_blockMatcher.m_pBlock[i];
      // Vectors are copied for ineligible blocks too; m_pEligible alone decides which of them
      // count.
      m_pBlockMV[i] = {block.mvX, block.mvY};
      m_pEligible[i] = Inner(c, r, m_nBlockCols, m_nBlockRows) && !(block.flags & kMVUnreliable);
      if (m_pEligible[i]) {
        detailSum += m_pBlockDetail[i];
        ++kept;
      }
    }
  }
  // Needs a second pass, as the mean is known only after the first. Details 100, 200 and 301 give
  // 601 / 3 = 200, so the last two stay. The most textured block never falls below the mean, so a
  // non-empty selection stays non-empty.
  const int64_t meanDetail = kept > 0 ? detailSum / kept : 0;
  for (int i = 0; i < m_nBlockCount; ++i)
    if (m_pEligible[i] && m_pBlockDetail[i] < meanDetail) m_pEligible[i] = 0;
  return CollectInliers(m_pBlockMV, m_pEligible);
}

// Packs the marked vectors to the front of m_pInlierMV, which has one entry per block and so
// cannot overflow; its former content is lost.
int32_t VideoMotionEstimator::CollectInliers(const TqPoint* vectors, const uint8_t* marks) {
  int32_t n = 0;
  for (int i = 0; i < m_nBlockCount; ++i)
    if (marks[i]) m_pInlierMV[n++] = vectors[i];
  return n;
}

bool VideoMotionEstimator::Register(int32_t n, float& gx, float& gy) {
  gx = gy = 0;
  if (n <= 0) return false;
  bool valid = false;
  float radius = kStartRadius;
  // No count can exceed n, so the first pass always goes to the shrinking branch. After that the
  // centre moves again at the same radius as long as the count grows, and the radius shrinks once
  // it does not, which bounds the loop.
  int32_t best = n;
  int32_t last = 0;
  m_fRadius = kStartRadius;
  while (radius > 1.0f) {
    // An empty circle leaves the centre alone and the radius goes on shrinking, so m_fRadius and
    // last describe the smallest circle that still held vectors.
    const int32_t k = MeanWithin(m_pInlierMV, n, gx, gy, radius, gx, gy);
    if (k > 0) {
      m_fRadius = radius;
      last = k;
      valid = true;
    }
    if (best < k) {
      best = k;
    } else {
      radius *= kShrink;
      best = 0;
    }
  }
  m_fValidRatio = float(last) * 100.0f / float(n);
  return valid && m_fValidRatio >= kLeastValidRatio;
}

// The motion is written even when the answer is false; it may then be a mean that too few vectors
// supported.
bool VideoMotionEstimator::GetGlobalMotion(float& x, float& y) const {
  x = m_fGlobalMVX;
  y = m_fGlobalMVY;
  return m_bValid;
}

void VideoMotionEstimator::GetEstimatorConfig(MotionEstimatorConfig& config) const {
  // The values are matched to the fields by position, so their order must follow the struct's
  // declaration.
  config = {kBlock, m_nBlockCount, m_nBlockCols, m_nBlockRows, m_nWidth, m_nHeight, m_nAlignedWidth, m_nAlignedHeight};
}

bool VideoMotionEstimator::RegisterMV(float* x, float* y) {
  if (!x || !y || !m_pInlierMV || !m_pBlockMV || !m_pEligible) return false;
  // Packs the list afresh because RegisterWeightedMV may have overwritten it with vectors of its
  // own.
  const int32_t n = CollectInliers(m_pBlockMV, m_pEligible);
  if (n == 0) return false;
  return Register(n, *x, *y);
}

void VideoMotionEstimator::RegisterWeightedMV(float* x, float* y, const uint8_t*, const TqPoint* vectors) {
  // Missing outputs, vectors or buffers would be read or written through null.
  if (!x || !y || !vectors || !m_pInlierMV || !m_pEligible) return;
  // Clusters are removed by clearing marks, so this works on a copy and leaves m_pEligible intact
  // for the other methods.
  std::vector<uint8_t> marks(m_pEligible, m_pEligible + m_nBlockCount);
  float centreX[kClusters] = {};
  float centreY[kClusters] = {};
  int32_t size[kClusters] = {};
  int found = 0;
  for (; found < kClusters; ++found) {
    const int32_t n = CollectInliers(vectors, marks.data());
    if (n == 0) break;
    float cx = 0, cy = 0, radius = kStartRadius;
    for (;;) {
      float ax = 0, ay = 0;
      if (MeanWithin(m_pInlierMV, n, cx, cy, radius, ax, ay) == 0) break;
      // Unlike Register, this stays at one radius until the mean reproduces the centre exactly,
      // and only then shrinks.
      if (ax != cx || ay != cy) {
        cx = ax;
        cy = ay;
      } else {
        radius *= kShrink;
      }
      if (radius <= 1.0f) break;
    }
    centreX[found] = cx;
    centreY[found] = cy;
    // Takes the vectors nearer than 4 pixels out of the pool, so that the next round settles on a
    // different group.
    for (int i = 0; i < m_nBlockCount; ++i) {
      if (!marks[i]) continue;
      const double dx = vectors[i].x - cx;
      const double dy = vectors[i].y - cy;
      if (dx * dx + dy * dy < kClusterReach2) {
        marks[i] = 0;
        ++size[found];
      }
    }
  }
  if (found == 0) {
    *x = *y = 0;
    return;
  }
  // Clusters under a fifth of the first are damped by the square of their share. With a first
  // cluster of 100 the threshold is 20, and one of 15 weighs trunc(15 x 0.75 x 0.75) = 8. A
  // threshold of 0 never reaches the division, as no size is below it.
  const int32_t threshold = size[0] / 5;
  double weightSum = 0, sumX = 0, sumY = 0;
  for (int i = 0; i < found; ++i) {
    double weight = size[i];
    if (size[i] < threshold) {
      const double share = double(size[i]) / threshold;
      weight = std::trunc(size[i] * share * share);
    }
    weightSum += weight;
    sumX += weight * centreX[i];
    sumY += weight * centreY[i];
  }
  // The sum is 0 when no vector lay within reach of a found centre, for instance a mean that fell
  // between two groups; the first centre then stands.
  if (weightSum > 0) {
    *x = float(sumX / weightSum);
    *y = float(sumY / weightSum);
  } else {
    *x = centreX[0];
    *y = centreY[0];
  }
}

double VideoMotionEstimator::RegisterAngle(float gx, float gy) {
  // Without its per-block buffers (not initialised) there is nothing to read.
  if (!m_pAngle || !m_pEligible || !m_pBlockMV) return 0;
  int32_t m = 0;
  for (int r = 0; r < m_nBlockRows; ++r) {
    for (int c = 0; c < m_nBlockCols; ++c) {
      const int i = r * m_nBlockCols + c;
      if (!m_pEligible[i]) continue;
      // Block centre in pixels relative to the middle of the block grid. X is 0 in the middle
      // column of an odd column count, and the formula divides by X.
      const double X = kBlock * c + 8 - 8 * m_nBlockCols;
      const double Y = kBlock * r + 8 - 8 * m_nBlockRows;
      if (X == 0) continue;
      const double a = X + m_pBlockMV[i].x - gx;
      const double b = Y + m_pBlockMV[i].y - gy;
      // Solves a = X cos t + Y sin t, b = Y cos t - X sin t for sin t; the cosine cancels out.
      // With X = 40, Y = 0 and a remaining vector of (0, -4), s is 4 / 40 = 0.1, about 0.1
      // radians.
      const double s = ((a * Y / X) - b) / (Y * Y / X + X);
      if (std::fabs(s) < 1) m_pAngle[m++] = std::asin(s);
    }
  }
  std::sort(m_pAngle, m_pAngle + m, [](double p, double q) { return p > q; });
  // Averages the middle third of the sorted angles, so that outliers at both ends have no say. Ten
  // angles use entries 3 to 5; a single angle gives an empty range and the result 0.
  const int32_t from = m / 3;
  const int32_t to = (2 * m) / 3;
  if (to <= from) return 0;
  double sum = 0;
  for (int32_t i = from; i < to; ++i) sum += m_pAngle[i];
  return sum / (to - from);
}

int VideoMotionEstimator::BlockSADL2(const TqPoint& a, const TqPoint& b) const {
  // Without frame buffers (not initialised) the sum would read through null.
  if (!m_pCurBuffer || !m_pPrevBuffer) return 0;
  const size_t W = size_t(m_nAlignedWidth);
  // Cannot overflow: 256 squares of at most 255 x 255 make 16,646,400.
  int sum = 0;
  for (int y = 0; y < kBlock; ++y) {
    const uint8_t* cur = m_pCurBuffer + (a.y + y) * W + a.x;
    const uint8_t* prev = m_pPrevBuffer + (b.y + y) * W + b.x;
    for (int x = 0; x < kBlock; ++x) {
      const int d = cur[x] - prev[x];
      sum += d * d;
    }
  }
  return sum;
}

void VideoMotionEstimator::DrawMotionVectors(QvImage* image, float scale) const {
  // No image to draw into, or no per-block buffers to read.
  if (!image || !m_pEligible || !m_pBlockMV) return;
  constexpr int32_t kFrameColour = 10263708;
  constexpr int32_t kInlierColour = 65280;
  constexpr int32_t kOutlierColour = 255;
  // The same strict circle test as in MeanWithin, around the final motion with the last radius
  // that held vectors, so the colours show which vectors support the result.
  const double reach2 = double(m_fRadius) * m_fRadius;
  int64_t costSum = 0;
  int32_t inliers = 0;
  for (int r = 0; r < m_nBlockRows; ++r) {
    for (int c = 0; c < m_nBlockCols; ++c) {
      const int i = r * m_nBlockCols + c;
      if (!m_pEligible[i]) continue;
      const TqPoint mv = m_pBlockMV[i];
      const int cost = m_blockMatcher.m_pBlock ? m_blockMatcher.m_pBlock[i].cost : 0;
      const int side = int(kBlock * scale);
      engutil::qvRectangle(image, {int(kBlock * c * scale), int(kBlock * r * scale), side, side}, kFrameColour, 1);
      const double dx = mv.x - m_fGlobalMVX;
      const double dy = mv.y - m_fGlobalMVY;
      const bool inlier = dx * dx + dy * dy < reach2;
      if (inlier) {
        costSum += cost;
        ++inliers;
      }
      const int32_t colour = inlier ? kInlierColour : kOutlierColour;
      const int centreX = kBlock * c + 8;
      const int centreY = kBlock * r + 8;
      const engutil::QvPoint from = {int(centreX * scale), int(centreY * scale)};
      engutil::qvThickLine(image, from, {int((centreX + mv.x) * scale), int((centreY + mv.y) * scale)}, 1, colour,
                           false, false);
      engutil::qvFillCircle(image, {centreX, centreY}, 2, colour);
      // The text form takes no colour: the platform's own, where it draws text.
      engutil::qvPutText(image, from, 10, 1, "%d", cost);
    }
  }
  const double average = inliers > 0 ? double(costSum) / inliers : 0.0;
  engutil::qvPutText(image, engutil::QvPoint{0, 0}, 14, 1, "AvgSAD %.3f, ValidRatio %.3f%%, GlobalMV (%.3f, %.3f)",
                     average, double(m_fValidRatio), double(m_fGlobalMVX), double(m_fGlobalMVY));
}

}  // namespace yoska
