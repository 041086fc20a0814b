// One brush sample from the caller's stroke to the updated mask: the
// checks, the 100 ms gap, the stroke analysis, the region choice under the
// area budget, the graph cut and the merge into the caller's mask.
//
// Every area product is formed in 64 bits: a source of W x H can pass 2^31
// pixels.
#include <cinttypes>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

// It derives from no standard exception type, so a handler for std::exception would miss it; the
// catch (...) in MagicSelectUnguarded is what turns it into E_FAIL.
struct GraphCutError {
  const char* message = "Graph Cut Error under MagicSelection";
};

constexpr float kBudgetPixels = 15728640.0f;  // 15 x 2^20 source pixels
constexpr int kLargeBrushRadius = 150;

int Round(float v) { return int(std::lround(v)); }

// Rounds the two edges and takes the size from them, so rectangles that touch before scaling still
// touch afterwards. With x = 3, width = 3 and fx = 0.5 the edges go to 2 and 3, giving width 1,
// where rounding the width alone would give 2. A thin rectangle can come out with size 0.
QvRect ScaleRect(const QvRect& r, float fx, float fy) {
  const int x0 = Round(float(r.x) * fx), y0 = Round(float(r.y) * fy);
  const int x1 = Round(float(int64_t(r.x) + r.width) * fx);
  const int y1 = Round(float(int64_t(r.y) + r.height) * fy);
  return QvRect{x0, y0, x1 - x0, y1 - y0};
}

// Cuts r to a w0 x h0 image. A rectangle wholly outside gets size 0 instead of a negative one: x =
// -5, width = 3 has its right edge at -2 and ends as x = 0, width = 0. The sums are 64-bit so that
// x + width cannot overflow.
QvRect ClipRect(const QvRect& r, int w0, int h0) {
  const int x = std::max(r.x, 0), y = std::max(r.y, 0);
  const int64_t w = std::min<int64_t>(w0, int64_t(r.x) + r.width) - x;
  const int64_t h = std::min<int64_t>(h0, int64_t(r.y) + r.height) - y;
  return QvRect{x, y, int(std::max<int64_t>(w, 0)), int(std::max<int64_t>(h, 0))};
}

// False for an empty rectangle too, which lets callers use this one test for "nothing there" and
// "out of range".
bool Inside(const QvRect& r, int width, int height) {
  return r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= width &&
         int64_t(r.y) + r.height <= height;
}

// A negative size counts as 0, but the corner of an empty rectangle still pulls the result towards
// it.
QvRect Bounding(const QvRect& a, const QvRect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t x1 = std::max(int64_t(a.x) + std::max(a.width, 0), int64_t(b.x) + std::max(b.width, 0));
  const int64_t y1 = std::max(int64_t(a.y) + std::max(a.height, 0), int64_t(b.y) + std::max(b.height, 0));
  return QvRect{x0, y0, int(std::max<int64_t>(x1 - x0, 0)), int(std::max<int64_t>(y1 - y0, 0))};
}

// A header over the caller's pixels; released on scope exit.
struct AlphaHeader {
  QvImage* image = nullptr;
  AlphaHeader(unsigned char* pixels, int width, int height, int stride) {
    image = engutil::qvCreateImageHeader(QvSize{width, height}, 8, 1);
    // The destructor does not run when a constructor throws, so the header has to be released here
    // before the exception leaves.
    if (!image || engutil::qvSetImageData(image, pixels, stride) != 0) {
      engutil::qvReleaseImageHeader(&image);
      throw MagicSelection::QvImageBadAlloc();
    }
  }
  ~AlphaHeader() { engutil::qvReleaseImageHeader(&image); }
  AlphaHeader(const AlphaHeader&) = delete;
  AlphaHeader& operator=(const AlphaHeader&) = delete;
};

// Copies width bytes per row and steps each side by its own stride, so pixels beside the region
// and any row padding stay untouched.
void CopyRegion(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int width, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + size_t(y) * size_t(dstStep), src + size_t(y) * size_t(srcStep), size_t(width));
}

}  // namespace

// ---- checks ----

bool MagicSelection::IsStrokeValid(const SelectionStroke& s) const {
  // Only the centre has to lie in the picture. The brush may hang over the border, which is why
  // AnalyzeStroke clips its squares, and radius 0 is accepted.
  return s.nRadius >= 0 && s.nX >= 0 && s.nX < m_nWidth && s.nY >= 0 && s.nY < m_nHeight;
}

bool MagicSelection::IsAlphaImageValid(const KT_AlphaImage& mask) const {
  return mask.pixels && mask.width == m_nWidth && mask.height == m_nHeight && mask.stride >= mask.width;
}

// The time moves on only for a sample that is taken, so the next gap is measured from the last
// processed sample and not from a dropped one. It also stays moved if the sample fails later.
bool MagicSelection::IsProcessOperation(const SelectionStroke& stroke) {
  if (!IsTakenAfterThrottle(stroke)) return false;
  m_nLastProcessTime = stroke.nTimeStamp;
  return true;
}

// A sample continues the previous stroke only with the same mode and radius, the continue flag
// set, and the history position at the end of a non-empty history. If any one of these fails, a
// new stroke begins.
bool MagicSelection::IsAddNewStroke(const SelectionStroke& previous, const SelectionStroke& stroke) const {
  const bool continues = IsStrokeValid(previous) && IsStrokeValid(stroke) && stroke.bContinue &&
                         previous.bForeground == stroke.bForeground && previous.nRadius == stroke.nRadius &&
                         !m_actionHistory.empty() && int64_t(m_actionHistory.size()) == m_nActionPosition;
  return !continues;
}

// The budget as a share of the picture, so it can be compared directly with area shares at working
// scale. An 8000 x 6000 source gives 15728640 / 48000000 * 0.99, about 0.32; a 4000 x 3000 one
// gives about 1.30, which no clipped region can exceed. The source size must not be 0.
float MagicSelection::AreaBudget() const {
  return kBudgetPixels / float(int64_t(m_nWidth) * int64_t(m_nHeight)) * 0.99f;
}

// ---- the sample ----

HRESULT MagicSelection::MagicSelectUnguarded(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged) {
  bChanged = false;
  try {
    // Written before the checks, so refused and throttled samples appear in the dump as well; the
    // flush after each line keeps it if the process dies during the sample.
    if (engutil::g_my_config.m_nDumpInfo != 0 && m_pDumpFile) {
      fprintf(m_pDumpFile, "%d %d %d %d %d %d %" PRId64 "\n", stroke.nX, stroke.nY, stroke.nRadius,
              stroke.bForeground ? 1 : 0, stroke.bContinue ? 1 : 0, stroke.bStrokeEnd ? 1 : 0, stroke.nTimeStamp);
      fflush(m_pDumpFile);
    }
    // These checks come before the throttle so that an invalid sample does not use up the time
    // slot of the next valid one.
    if (!m_bInitialized || !IsStrokeValid(stroke) || !IsAlphaImageValid(mask)) return E_FAIL;
    if (!IsProcessOperation(stroke)) return S_OK;
    bool needUpdate = false;
    // A dropped sample and one with nothing to do both return S_OK with bChanged still false;
    // E_FAIL is kept for bad input and exceptions.
    if (!AnalyzeStroke(stroke, mask.pixels, mask.stride, needUpdate)) return S_OK;
    // The order matters: the cut needs the regions AnalyzeStroke has just chosen, and
    // UpdateAlphaMap reads the segmentation the cut leaves in m_pSegmentImage. Up to that last
    // step the caller's mask has only been read.
    DoGraphCut();
    RemoveIsolatedRegions();
    UpdateAlphaMap(mask.pixels, mask.stride, stroke, needUpdate);
    bChanged = true;
    return S_OK;
  } catch (...) {
    ReleaseLocalBuffers();
    return E_FAIL;
  }
}

// Returns false when the sample needs no cut. needUpdate is a separate answer: false with a true
// return still runs the cut and the merge, and only skips the thick edge step in UpdateAlphaMap.
bool MagicSelection::AnalyzeStroke(const SelectionStroke& stroke, unsigned char* pixels, int stride,
                                   bool& needUpdate) {
  needUpdate = false;
  m_bForegroundStroke = stroke.bForeground;
  m_strokeCenterX = Round(float(stroke.nX) * m_fScaleX);
  m_strokeCenterY = Round(float(stroke.nY) * m_fScaleY);
  const QvRect B = SourceSquare(stroke.nX, stroke.nY, stroke.nRadius);
  const QvRect b = WorkingSquare(stroke.nX, stroke.nY, stroke.nRadius);
  // The two scale factors can differ, so the square may be unequal at working scale; the smaller
  // half side is taken as the radius.
  m_grabcut.SetBrushInfo(m_strokeCenterX, m_strokeCenterY, std::min(b.width / 2, b.height / 2));
  m_brushRoi = ClipRect(b, m_nScaleWidth, m_nScaleHeight);
  const QvRect C = ClipRect(B, m_nWidth, m_nHeight);
  // Recorded before the early return below, so a stroke over an area that is already done still
  // counts.
  RecordStroke(stroke, B, b);

  // Already done: the mask over C is all 255 (foreground) or all 0.
  bool done = C.width > 0 && C.height > 0;
  for (int y = C.y; done && y < C.y + C.height; ++y) {
    const unsigned char* row = pixels + size_t(y) * size_t(stride) + size_t(C.x);
    for (int x = 0; x < C.width; ++x)
      if (stroke.bForeground ? row[x] != 255 : row[x] != 0) {
        done = false;
        break;
      }
  }
  // Called whatever the value of done; folding it into the condition below could skip the call and
  // leave the previous stroke out of date.
  const bool repeats = !UpdatePreviousStroke(stroke, done);
  if (done || repeats) return false;
  needUpdate = true;

  // A partly selected pixel counts as something to add: disc 255 over mask 200 sets adds, while
  // 255 over 255 does not.
  if (stroke.bForeground && C.width > 0 && C.height > 0) {
    // Whether the brush disc adds anything the mask does not hold yet.
    QvImage* disc = ScratchMask(C.width, C.height);
    engutil::qvFillCircle(disc, QvPoint{stroke.nX - C.x, stroke.nY - C.y}, PaintRadius(stroke.nRadius), 255);
    bool adds = false;
    for (int y = 0; !adds && y < C.height; ++y) {
      const unsigned char* d = disc->imageData + size_t(y) * size_t(disc->rowStride);
      const unsigned char* row = pixels + size_t(C.y + y) * size_t(stride) + size_t(C.x);
      for (int x = 0; x < C.width; ++x)
        if (d[x] > row[x]) {
          adds = true;
          break;
        }
    }
    engutil::qvReleaseImageHeader(&disc);
    if (!adds) needUpdate = false;
  }
  DetermineScaleRoiRect(b);
  m_sourceSegmentRoi = ScaleRect(m_segmentRoi, m_fInvScaleX, m_fInvScaleY);
  return true;
}

// Chooses the region to cut, at working scale. m_scaleRoi may reach over the border, and
// m_segmentRoi is its clipped form. The brush square is shrunk if it alone exceeds the budget;
// otherwise it gets the widest margin that fits.
void MagicSelection::DetermineScaleRoiRect(const QvRect& b) {
  const float budget = AreaBudget();
  const float working = float(int64_t(m_nScaleWidth) * int64_t(m_nScaleHeight));
  const float a = float(int64_t(b.width) * int64_t(b.height)) / working;
  if (a > budget) {
    // Area grows with the square of the side, hence the root: with budget 0.32 and a = 0.5, s is
    // 0.8 and the area share falls to 0.5 * 0.64 = 0.32. The centre of the square is kept.
    const float s = std::sqrt(budget / a);
    const int w = int(float(b.width) * s), h = int(float(b.height) * s);
    m_scaleRoi = QvRect{b.width / 2 + b.x - w / 2, b.height / 2 + b.y - h / 2, w, h};
    m_segmentRoi = ClipRect(m_scaleRoi, m_nScaleWidth, m_nScaleHeight);
    return;
  }
  float g = 1.0f;
  // (An empty square would divide by 0; it keeps the background's limit.)
  if (m_bForegroundStroke && b.width > 0 && b.height > 0) {
    // Half the relative growth that takes the brush to two thirds of the image. For height 600 and
    // a brush of 100 this is (400 / 100 - 1) * 0.5 = 1.5. The axis with more room decides, up to
    // 3.
    const float gy = (float((2 * m_nScaleHeight / 3)) / float(b.height) - 1.0f) * 0.5f;
    const float gx = (float((2 * m_nScaleWidth / 3)) / float(b.width) - 1.0f) * 0.5f;
    g = std::min(3.0f, std::max(gy, gx));
  }
  // Tries the full margin, then nine tenths of it, down to one tenth. The clipped area is what is
  // measured, so a brush near the border can keep a wider margin than one in the middle.
  for (int n = 10; n >= 1; --n) {
    const QvRect candidate = tq_EnlargeRect(b, float(n) * g / 10.0f);
    const QvRect clipped = ClipRect(candidate, m_nScaleWidth, m_nScaleHeight);
    if (float(int64_t(clipped.width) * int64_t(clipped.height)) / working <= budget) {
      m_scaleRoi = candidate;
      m_segmentRoi = clipped;
      return;
    }
  }
  // No margin fitted; the bare square does, since its share was compared with the budget at the
  // top.
  m_scaleRoi = b;
  m_segmentRoi = ClipRect(b, m_nScaleWidth, m_nScaleHeight);
}

// Needs m_segmentRoi, m_brushRoi and m_scaleRoi from AnalyzeStroke. Each failing step throws, and
// the caller's mask has not been written at that point.
void MagicSelection::DoGraphCut() {
  if (!m_grabcut.Prepare(4)) throw GraphCutError();
  const StrokeMap map{m_pStrokeMap->imageData, int32_t(m_pStrokeMap->rowStride), !m_bForegroundStroke};
  if (!m_grabcut.SetTrimapData(m_segmentRoi, m_brushRoi, map, true, AreaBudget())) throw GraphCutError();
  // Both rectangles are derived again from m_segmentRoi as it stands after the trimap step. The
  // longer side of m_sourceSegmentRoi later sets the kernel in ReleaseKernel.
  m_scaleRoi = Bounding(m_scaleRoi, m_segmentRoi);
  m_sourceSegmentRoi = ScaleRect(m_segmentRoi, m_fInvScaleX, m_fInvScaleY);
  const QvRect graph = ClipRect(tq_EnlargeRect(m_scaleRoi, 0.2f), m_nScaleWidth, m_nScaleHeight);
  // Cleared first so that a cut that throws cannot leave the value of an earlier sample behind for
  // ReleaseKernel.
  m_bEdgeDominant = false;
  if (!m_grabcut.ProcessGrabcut(m_nGrabcutIterations, &graph)) throw GraphCutError();
  m_bEdgeDominant = m_grabcut.IsEdgeDominant();
  m_grabcut.GetSegmentationResult(m_pSegmentImage->imageData, m_nScaleWidth, m_nScaleHeight,
                                  int32_t(m_pSegmentImage->rowStride));
}

// The tight box around the set pixels, searched only inside m_segmentRoi so that anything
// elsewhere in the image is ignored. Returns an empty rectangle when nothing is set, which
// UpdateAlphaMap takes as its cue to paint the plain brush.
QvRect MagicSelection::ComputeSegmentRoiRect() const {
  const QvRect r = m_segmentRoi;
  if (!m_pSegmentImage || !Inside(r, m_pSegmentImage->width, m_pSegmentImage->height)) return QvRect{0, 0, 0, 0};
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const unsigned char* row = m_pSegmentImage->imageData + size_t(y) * size_t(m_pSegmentImage->rowStride);
    for (int x = r.x; x < r.x + r.width; ++x)
      if (row[x]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return QvRect{0, 0, 0, 0};
  // x1 and y1 are the last set pixels, hence the + 1: columns 4 to 9 give width 6.
  return QvRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Adds the widest margin from 25 pixels down to 1 whose clipped area stays within the budget; if
// even 1 is too much, the box comes back unchanged.
QvRect MagicSelection::EnlargeResultRoiRect(const QvRect& box) const {
  const float budget = AreaBudget();
  const float working = float(int64_t(m_nScaleWidth) * int64_t(m_nScaleHeight));
  for (int n = 25; n >= 1; --n) {
    const QvRect r = ClipRect(tq_EnlargeRect(box, n, n, n, n), m_nScaleWidth, m_nScaleHeight);
    if (float(int64_t(r.width) * int64_t(r.height)) / working <= budget) return r;
  }
  return box;
}

// Adding takes the larger value, so it never lowers existing alpha; removing clears wherever the
// segment is non-zero. Alpha 100 under segment 255 becomes 255 or 0 accordingly, and under segment
// 0 it stays 100.
void MagicSelection::CombineCurrentSelection(const QvRect& R) {
  // (Without the working images, or outside them, nothing can be combined.)
  if (!m_pSegmentImage || !m_pScaleAlpha || !Inside(R, m_pSegmentImage->width, m_pSegmentImage->height)) return;
  const size_t ss = size_t(m_pSegmentImage->rowStride), as = size_t(m_pScaleAlpha->rowStride);
  for (int y = R.y; y < R.y + R.height; ++y) {
    const unsigned char* seg = m_pSegmentImage->imageData + size_t(y) * ss;
    unsigned char* alpha = m_pScaleAlpha->imageData + size_t(y) * as;
    for (int x = R.x; x < R.x + R.width; ++x) {
      if (m_bForegroundStroke)
        alpha[x] = std::max(alpha[x], seg[x]);
      else if (seg[x])
        alpha[x] = 0;
    }
  }
}

// Merges the cut into the caller's mask. R is the update region at working scale, F the same
// region in source pixels, and m_upsampleRoi the changed part, relative to F.
void MagicSelection::UpdateAlphaMap(unsigned char* pixels, int stride, const SelectionStroke& stroke,
                                    bool needUpdate) {
  if (!pixels) return;
  AlphaHeader header(pixels, m_nWidth, m_nHeight, stride);
  QvImage* alpha = header.image;
  QvRect box = ComputeSegmentRoiRect();
  // The cut selected nothing, so the brush disc itself is written and the steps below are skipped.
  if (!Inside(box, m_nScaleWidth, m_nScaleHeight)) {
    engutil::qvFillCircle(alpha, QvPoint{stroke.nX, stroke.nY}, PaintRadius(stroke.nRadius),
                          stroke.bForeground ? 255 : 0);
    return;
  }
  const QvRect R = EnlargeResultRoiRect(box);
  // Rounded up to full resolution the region can reach a pixel past the
  // mask: clipped, and a region that is still outside is not written.
  QvRect F = ScaleRect(R, m_fInvScaleX, m_fInvScaleY);
  F = ClipRect(F, m_nWidth, m_nHeight);
  if (!Inside(F, m_nWidth, m_nHeight) || !Inside(R, m_nScaleWidth, m_nScaleHeight)) return;

  engutil::qvSetImageROI(alpha, F);
  engutil::qvSetImageROI(m_pScaleAlpha, R);
  // Brings the caller's current alpha of F down into R of the working alpha, which the new segment
  // is then combined with. Both regions of interest are reset before the result is checked, as
  // m_pScaleAlpha outlives this call.
  const int resized = engutil::ippiResize(alpha, m_pScaleAlpha, 2);
  engutil::qvResetImageROI(alpha);
  engutil::qvResetImageROI(m_pScaleAlpha);
  // A resize that was refused (its scratch) left the working alpha unset.
  if (resized != 0) throw QvImageBadAlloc();
  CombineCurrentSelection(R);

  FreeBytes(m_pLocalScaleBuffer);
  FreeBytes(m_pLocalSourceBuffer);
  // Tightly packed, with row strides R.width and F.width. UpsampleSelection reads the first as the
  // spot map and fills the second as its protect map.
  m_pLocalScaleBuffer = AllocateBytes(size_t(R.width) * size_t(R.height));
  m_pLocalSourceBuffer = AllocateBytes(size_t(F.width) * size_t(F.height));
  if (!m_pLocalScaleBuffer || !m_pLocalSourceBuffer) throw LocalBufferBadAlloc();
  std::memset(m_pLocalScaleBuffer, 0, size_t(R.width) * size_t(R.height));
  std::memset(m_pLocalSourceBuffer, 0, size_t(F.width) * size_t(F.height));

  RemoveSpotRegions(R, box);
  // The box moves into R's own coordinates before scaling: starting 25 pixels into R with width
  // 40, it grows by 1 to 24..66, and at scale 4 becomes x = 96, width 168 within F.
  const QvRect relative{box.x - R.x, box.y - R.y, box.width, box.height};
  m_upsampleRoi = ScaleRect(tq_EnlargeROI(relative, QvSize{R.width, R.height}, 1, 1, 1, 1, false), m_fInvScaleX,
                            m_fInvScaleY);
  // Rounded up it can pass R' by a pixel, which the upsampling would write.
  m_upsampleRoi = ClipRect(m_upsampleRoi, F.width, F.height);

  // The caller's pixels of F as they were: put back if a later step fails,
  // so a failed sample leaves the mask as before the call.
  engutil::qvReleaseImage(&m_pOriginalAlphaRoi);
  m_pOriginalAlphaRoi = engutil::qvCreateImage(QvSize{F.width, F.height}, 8, 1);
  if (!m_pOriginalAlphaRoi) throw QvImageBadAlloc();
  unsigned char* origin = pixels + size_t(F.y) * size_t(stride) + size_t(F.x);
  CopyRegion(origin, stride, m_pOriginalAlphaRoi->imageData, m_pOriginalAlphaRoi->rowStride, F.width, F.height);
  QvRect labelled = F;
  try {
    UpsampleAlphaMap(alpha, R, F);
    FreeBytes(m_pLocalScaleBuffer);
    RefineRegionBoundary(alpha, F);
    FreeBytes(m_pLocalSourceBuffer);
    RefineCornerBoundary(alpha, F);
    RestoreUnrelatedAlphaChange(alpha, F, stroke);
    FillPlainRegion(alpha, F, stroke);
    if (m_bDoThickEdgeExtension && m_pThickEdgeMap && needUpdate) {
      const int x = F.x & ~3;
      const int w = std::min<int>(int((int64_t(F.width) + 3) & ~int64_t(3)), m_nWidth - x);
      const QvRect A{x, F.y, w, F.height};
      FreeBytes(m_pThickEdgeBackup);
      m_pThickEdgeBackup = AllocateBytes(size_t(A.width) * size_t(A.height));
      if (!m_pThickEdgeBackup) throw LocalBufferBadAlloc();
      unsigned char* a0 = pixels + size_t(A.y) * size_t(stride) + size_t(A.x);
      // The copy has to be made before RefineThickEdge changes these pixels, because MarkNewlyFull
      // is given it together with the result.
      CopyRegion(a0, stride, m_pThickEdgeBackup, A.width, A.width, A.height);
      bool touched = false;
      RefineThickEdge(alpha, A, stroke, touched);
      MarkNewlyFull(a0, stride, m_pThickEdgeBackup, A.width, A.height);
      AddStrokeToPackedMap(A, m_pThickEdgeBackup, StrokeValueConfig{1, 0, 2});
      FreeBytes(m_pThickEdgeBackup);
      labelled = A;
    }
    ApplyStrokeHistory(alpha, labelled);
  } catch (...) {
    // The pixels are put back before the exception travels on to MagicSelectUnguarded, which frees
    // the buffers and reports E_FAIL.
    CopyRegion(m_pOriginalAlphaRoi->imageData, m_pOriginalAlphaRoi->rowStride, origin, stride, F.width, F.height);
    throw;
  }
  engutil::qvReleaseImage(&m_pOriginalAlphaRoi);
}

int MagicSelection::ResizePixel_8u_C1R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                       Ipp8u* dst, int dstStep, IppiSize dstSize, double xFactor, double yFactor,
                                       int interpolation) {
  return engutil::ippiResize_8u_C1R(src, srcSize, srcStep, srcRoi, dst, dstStep, dstSize, xFactor, yFactor,
                                    interpolation);
}

}  // namespace kelto
