// The burst-shot segmentation masks: from the difference map D between the
// background plate and a frame warped into base coordinates, the threshold
// between subject and background, the subject's shadow, the trimap's
// certain subject and certain background, and the thresholded core that
// confirms the grab-cut; with the shape operations they share (largest
// component, fragment removal, the concave hull that bridges gaps in the
// subject's outline).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/draw/QvImageDraw.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;

namespace {

uint8_t* MaskRow(const QvImage& image, int y) { return image.imageData + int64_t(y) * image.rowStride; }

// A zeroed 8-bit image of that size.
QvImage* ZeroMask(int width, int height, int channels) {
  QvImage* image = qvCreateImageAndChkBuf(QvSize{width, height}, 8, channels);
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  return image;
}

// A copy of the mask's pixels in a new image of its own.
QvImage* CopyMask(const QvImage& mask) {
  QvImage* copy = qvCreateImageAndChkBuf(QvSize{mask.width, mask.height}, 8, mask.channels);
  CopyImagePixels(mask, *copy);
  return copy;
}

// The second opening of the foreground and background masks; an even size
// (o / 2 for some frames) leaves the mask as it is.
int SecondOpening(int o) { return std::max(5, o / 2); }

// M = D above t, opened, its largest (joined) component without the shadow
// pixels inside r, opened again; m_pTempBuffer made the scratch image.
void ThresholdedSubject(PanoramaProcess& engine, const QvImage& D, const QvImage& S, QvImage& M, const QvRect& r,
                        int t, int o, int n) {
  engine.BSConfigTempBuffer(D.width, D.height, 1);
  QvImage& scratch = *engine.m_pTempBuffer;
  Thresholding1C(D, M, uint8_t(t), 255, 0);
  Opening1C(M, o, scratch);
  engine.BSConnectedComponent(M, n);
  // Shadow pixels leave the subject.
  SubtractMask1C(M, S, M, r);
  Opening1C(M, SecondOpening(o), scratch);
}

}  // namespace

int PanoramaProcess::BSGetAdaptiveThreshold(QvImage& D, int lo, int hi) {
  const int k = GetOpeningRadius(D.width, D.height);
  BSConfigTempBuffer(D.width, D.height, 1);
  const QvImagePtr work(qvCreateImageAndChkBuf(QvSize{D.width, D.height}, 8, 1));
  QvImage& M = *work.get();
  int best = 254;
  int result = lo;
  for (int t = lo; t < hi; ++t) {
    Thresholding1C(D, M, uint8_t(t), 255, 0);
    Opening1C(M, k, *m_pTempBuffer);
    const int count = Label1C(M, 1, 254);
    if (count < best) {
      best = count;
      result = t;
    }
  }
  return result;
}

bool PanoramaProcess::BSCreateShadowMask(QvImage* plate, QvImage* frame, const Homography& h, const QvRect& r,
                                         QvImage* S) {
  const int W = plate->width, H = plate->height;
  BSConfigTempBuffer(W, H, 1);
  // The Laplacian maps stay 0 where the filter could not run.
  const QvImagePtr l1(ZeroMask(W, H, 1));
  const QvImagePtr l2(ZeroMask(frame->width, frame->height, 1));
  BSGetLaplacianImage(plate, l1.get());
  BSGetLaplacianImage(frame, l2.get());

  // The frame's texture around the subject, the plate's elsewhere.
  const QvImagePtr l3(CopyMask(*l1.get()));
  QvRect grown = engutil::qvEnlargeRect(r, 5, 5, 5, 5);
  grown.x = std::max(grown.x, 0);
  grown.y = std::max(grown.y, 0);
  if (grown.x + grown.width > W) grown.width = W - grown.x;
  if (grown.y + grown.height > H) grown.height = H - grown.y;
  for (int y = grown.y; y < grown.y + grown.height; ++y) {
    uint8_t* row = MaskRow(*l3.get(), y);
    for (int x = grown.x; x < grown.x + grown.width; ++x) BSGetTransformPixel1(x, y, h, l2.get(), row[x]);
  }

  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* plateRow = MaskRow(*plate, y);
    uint8_t* shadowRow = MaskRow(*S, y);
    for (int x = r.x; x < r.x + r.width; ++x) {
      uint8_t s[3];
      if (!BSGetTransformPixel3(x, y, h, frame, s)) continue;
      const uint8_t* p = plateRow + int64_t(x) * plate->channels;
      // Somewhat darker than the plate, in every channel.
      const double sp = double(p[0]) + double(p[1]) + double(p[2]) + 1e-8;
      const double sf = double(s[0]) + double(s[1]) + double(s[2]) + 1e-8;
      const double ratio = sf / sp;
      if (!(ratio > 0.5 && ratio < 1.0)) continue;
      if (!(s[0] < p[0] && s[1] < p[1] && s[2] < p[2])) continue;
      // The chromaticity may shift less the brighter the pixel stays.
      const double dR = double(p[2]) / sp - double(s[2]) / sf;
      const double dG = double(p[1]) / sp - double(s[1]) / sf;
      const double dist = std::sqrt(dR * dR + dG * dG) / 1.4142135381698608;
      const float limit = float(std::pow(ratio, -0.4979) * 0.0149 + 0.001699);
      if (dist > double(limit)) continue;
      // The plate's surface texture shows through.
      uint8_t first[256] = {};
      uint8_t second[256] = {};
      BSGetHistogram(l1.get(), x, y, 5, first);
      BSGetHistogram(l3.get(), x, y, 5, second);
      if (BSCompareHistogram(first, second, 121.0) > 0.550000011920929) {
        uint8_t* out = shadowRow + int64_t(x) * S->channels;
        std::memset(out, 255, size_t(S->channels));
      }
    }
  }
  return true;
}

void PanoramaProcess::BSConnectedComponent(QvImage& M, int d) {
  const QvImagePtr labels(CopyMask(M));
  QvImage& L = *labels.get();
  if (d == 1) {
    Label1C(L, 1, 128);
  } else {
    NeightboringLabel1C(L, d, 1, 128);
  }
  const int g = GetMaxCountLabel(L, 1, 128);
  if (g < 0) {
    // No component: nothing to keep.
    for (int y = 0; y < M.height; ++y) std::memset(MaskRow(M, y), 0, size_t(M.width) * size_t(M.channels));
    return;
  }
  FilterMask1C(L, M, uint8_t(g));
}

int PanoramaProcess::BSGetFragmentSize(int m, double q, BS_FRAGMENT_LEVEL level) {
  if (m <= 0 || q < 0.2) return 0;
  const double scale = level == BS_FRAGMENT_LEVEL_1 ? double(m) / 36.0 : double(m) / 100.0;
  const double e = (std::pow(q, -0.1046) * -2.018 + 2.994) * scale;
  const double area = e * e;
  // Held to the int range before the conversion (a huge frame).
  return area >= double(INT_MAX) ? INT_MAX : int(area);
}

void PanoramaProcess::BSFilterOutFragment(QvImage& M, const QvRect& r, BS_FRAGMENT_LEVEL level) {
  const int m = std::min(M.width, M.height);
  if (m <= 0) return;
  const int a = BSGetFragmentSize(m, double(std::min(r.width, r.height)) / double(m), level);
  if (a <= 4) return;
  const QvImagePtr labels(CopyMask(M));
  QvImage& L = *labels.get();
  Label1C(L, 1, 128);
  std::vector<int> counts;
  GetLabelHistogram(L, counts, 1, 128);
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* labelRow = MaskRow(L, y);
    uint8_t* row = MaskRow(M, y);
    for (int x = r.x; x < r.x + r.width; ++x) {
      const int label = labelRow[int64_t(x) * L.channels];
      if (label >= 1 && label <= 128 && counts[size_t(label - 1)] < a)
        std::memset(row + int64_t(x) * M.channels, 0, size_t(M.channels));
    }
  }
}

void PanoramaProcess::BSCreateForegroundMask(const QvImage& D, const QvImage& S, QvImage& F, QvImage& U,
                                             const QvRect& r, int t, int o, int c, int n) {
  ThresholdedSubject(*this, D, S, F, r, t, o, n);
  Closing1C(F, c, *m_pTempBuffer);
  BSFilterOutFragment(F, r, BS_FRAGMENT_LEVEL_0);
  SetMask1C(F, U, 0);
}

void PanoramaProcess::BSFillHoles(QvImage& mask) {
  engutil::MorphologyTool tool;
  tool.Initialize(mask.width, mask.height);
  // Until nothing changes: a bounded number of rounds leaves the inner turns
  // of a long corridor open to the border half filled. A fill that could not
  // have its buffers fails the cut-out as its own allocations do.
  if (!tool.FillHole(mask.imageData, mask.rowStride, INT_MAX)) throw std::bad_alloc();
}

void PanoramaProcess::BSCreateBackgroundMask(const QvImage& D, const QvImage& S, QvImage& B, QvImage& U,
                                             const QvRect& r, int t, int o, int c, int n) {
  // The subject as the foreground mask has it before its closing.
  ThresholdedSubject(*this, D, S, B, r, t, o, n);
  BSFilterOutFragment(B, r, BS_FRAGMENT_LEVEL_0);

  // Its hull, filled, closes the outline where the difference left it open.
  {
    const QvImagePtr hull(CopyMask(B));
    FindConcaveHull(B, *hull.get(), 2 * n + 1);
    BSFillHoles(*hull.get());
    CopyImagePixels(*hull.get(), B);
  }
  BSConfigTempBuffer(D.width, D.height, 1);
  Dilate1C(B, 3 * c, *m_pTempBuffer);
  AndMask1C(U, B, U, r);
  // Inside r the certain background is what the dilated hull leaves out.
  FillRectangle1C(*m_pTempBuffer, r, 255);
  SubtractMask1C(*m_pTempBuffer, B, B, r);
}

void PanoramaProcess::BSCreateCompensationMask(const QvImage& D, QvImage& A, const QvRect& r, int t, int o,
                                               int closeSize, int neighbour) {
  BSConfigTempBuffer(D.width, D.height, 1);
  Thresholding1C(D, A, uint8_t(t), 255, 0);
  Opening1C(A, o, *m_pTempBuffer);
  BSFilterOutFragment(A, r, BS_FRAGMENT_LEVEL_1);
  BSConnectedComponent(A, neighbour);
  Closing1C(A, closeSize, *m_pTempBuffer);
}

bool PanoramaProcess::IsIntersection(const std::vector<QvPoint>& L, const QvPoint& p, const QvPoint& q,
                                     const QvSize& /*size*/, int /*radius*/) {
  if (L.size() < 3) return false;
  // The last segment ends at p and always touches p-q: it is not tested.
  for (size_t k = L.size() - 2; k >= 1; --k)
    if (qvIntersectSegments(p, q, L[k], L[k - 1])) return true;
  return false;
}

void PanoramaProcess::FindConcaveHull(const QvImage& M, QvImage& out, int radius) {
  const int W = M.width, H = M.height;
  BSConfigTempBuffer(W, H, 1);
  // E: the inner outline of M, then its pieces grouped by distance.
  const QvImagePtr outline(CopyMask(M));
  QvImage& E = *outline.get();
  Erode1C(E, 3, *m_pTempBuffer);
  FilterMask1C(M, E, E);
  NeightboringLabel1C(E, radius, 1, 254);
  std::vector<int> counts;
  GetLabelHistogram(E, counts, 1, 254);
  const int channels = E.channels;
  auto at = [&](int x, int y) -> uint8_t& { return MaskRow(E, y)[int64_t(x) * channels]; };

  std::vector<QvPoint> walk;
  for (int l = 1; l <= 254; ++l) {
    const int count = counts[size_t(l - 1)];
    if (count < 3) continue;
    const QvPoint start = FindMaxYPoint1C(E, l);
    QvPoint current = start;
    float reference = 180.0f;
    walk.clear();
    bool drawn = true;
    for (int budget = count; budget > 0; --budget) {
      // The outline pixel that turns least from the direction the walk came
      // from, without crossing the walk.
      bool found = false;
      float bestTurn = 0.0f;
      QvPoint best{0, 0};
      const int y0 = std::max(current.y - radius, 0), y1 = std::min(current.y + radius, H - 1);
      const int x0 = std::max(current.x - radius, 0), x1 = std::min(current.x + radius, W - 1);
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          if ((x == current.x && y == current.y) || at(x, y) != l) continue;
          const QvPoint q{x, y};
          float turn = GetAngle(current, q) - reference;
          if (turn < 0.0f) turn += 360.0f;
          if (!(turn < 361.0f) || (found && !(turn < bestTurn))) continue;
          if (IsIntersection(walk, current, q, QvSize{W, H}, radius)) continue;
          found = true;
          bestTurn = turn;
          best = q;
        }
      }
      if (found) {
        at(best.x, best.y) = 0;
        walk.push_back(best);
        reference = GetAngle(best, current) + 1.0f;
        if (reference >= 360.0f) reference -= 360.0f;
        current = best;
        if (best.x == start.x && best.y == start.y) break;
      } else {
        // A dead end: step back to the point before.
        if (!walk.empty()) walk.pop_back();
        if (walk.empty()) {
          drawn = false;
          break;
        }
        current = walk.back();
        reference = walk.size() == 1 ? 270.0f : 1.0f;
      }
    }
    if (!drawn || walk.size() < 2) continue;
    for (size_t i = 0; i + 1 < walk.size(); ++i) engutil::qvLine(&out, walk[i], walk[i + 1], 255);
  }
}

void PanoramaProcess::BSGetOverlappedOutlineMap(const QvImage& V, const QvImage& A, QvImage& O) {
  const int W = A.width, H = A.height;
  BSConfigTempBuffer(W, H, 1);
  // O = A's inner outline.
  CopyImagePixels(A, O);
  Erode1C(O, 3, *m_pTempBuffer);
  for (int y = 0; y < H; ++y) {
    const uint8_t* a = MaskRow(A, y);
    uint8_t* o = MaskRow(O, y);
    for (int x = 0; x < W; ++x) o[x] = uint8_t(std::max(int(a[x]) - int(o[x]), 0));
  }
  // Its pixels on V's 255 with a neighbour of V's 255 outside A.
  QvImage& band = *m_pTempBuffer;
  std::memset(band.imageData, 0, size_t(band.rowStride) * size_t(H));
  static constexpr int kNeighbours[8][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, 0}, {1, 0}, {0, 1}, {0, -1}};
  for (int y = 1; y <= H - 2; ++y) {
    const uint8_t* o = MaskRow(O, y);
    const uint8_t* v = MaskRow(V, y);
    uint8_t* out = MaskRow(band, y);
    for (int x = 1; x <= W - 2; ++x) {
      if (!o[x] || v[x] != 255) continue;
      for (const auto& d : kNeighbours) {
        const int nx = x + d[0], ny = y + d[1];
        if (MaskRow(A, ny)[nx] == 0 && MaskRow(V, ny)[nx] == 255) {
          out[x] = 255;
          break;
        }
      }
    }
  }
  CopyImagePixels(band, O);
  Dilate1C(O, GetClosingRadius(W, H), *m_pTempBuffer);
}

}  // namespace panorama
