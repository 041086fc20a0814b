// The working-scale result brought back into the caller's full-resolution
// mask. Inside the changed part U of the update region a pixel takes the
// upsampled new mask (0 or 255), except in a protected band around the
// caller's selection boundary, where the caller's alpha keeps its detail;
// the band is released where the stroke added (or removed) a sizeable
// interior and over spots removed at working scale.
//
// Blocks, U.width x U.height each, row stride U.width: A the upsampled new
// mask, B the boundary band, C the changed core (first the soft pixels when
// the region holds soft alpha), D working space.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

int Round(float v) { return int(std::lround(v)); }

bool Inside(const QvRect& r, const QvImage* image) {
  return image && r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

// A block of the upsampling: w x h bytes with row stride w.
struct Block {
  unsigned char* p;
  int w;
  int h;
  size_t Bytes() const { return size_t(w) * size_t(h); }
};

// out := 255 where `test` holds for the byte of `in` (stride inStep), else 0.
template <class Test>
void Mark(const unsigned char* in, int inStep, const Block& out, Test test) {
  for (int y = 0; y < out.h; ++y) {
    const unsigned char* s = in + size_t(y) * size_t(inStep);
    unsigned char* d = out.p + size_t(y) * size_t(out.w);
    for (int x = 0; x < out.w; ++x) d[x] = test(s[x]) ? 255 : 0;
  }
}

void XorInto(const Block& from, const Block& into) {
  for (size_t i = 0; i < into.Bytes(); ++i) into.p[i] ^= from.p[i];
}

}  // namespace

int MagicSelection::BandKernel(float invScale) {
  const int g = Round(invScale);
  if (g <= 2) return 5;
  return ((g + 1) & ~1) + 3;
}

int MagicSelection::ReleaseKernel() const {
  const float M = float(std::max(m_sourceSegmentRoi.width, m_sourceSegmentRoi.height));
  if (m_bEdgeDominant) return 2 * std::clamp(Round(M / 200.0f), 3, 6) + 1;
  int g = Round(std::sqrt(std::max(M, 1.0f)));
  if (g <= 7) g = 7;
  g = std::min(g, 13);
  return (g % 2 == 0) ? g - 1 : g;
}

void MagicSelection::UpsampleAlphaMap(QvImage* alpha, const QvRect& R, const QvRect& F) {
  if (!alpha || !Inside(R, m_pScaleAlpha) || !Inside(F, alpha)) return;
  const int E = BandKernel(m_fInvScaleX);
  const int l = E / 2 + 2;
  m_upsampleRoi = tq_EnlargeROI(m_upsampleRoi, QvSize{F.width, F.height}, l, l, l, l, false);
  const QvRect probe{m_upsampleRoi.x + F.x, m_upsampleRoi.y + F.y, m_upsampleRoi.width, m_upsampleRoi.height};
  m_bSoftAlphaInRoi = MultiThreadCheckAlphaMatting(alpha, probe) != 0;
  if (m_bForegroundStroke)
    UpsampleForForegroundSelection(alpha, R, F, E);
  else
    UpsampleForBackgroundSelection(alpha, R, F, E);
}

void MagicSelection::UpsampleForForegroundSelection(QvImage* alpha, const QvRect& R, const QvRect& F, int E) {
  UpsampleSelection(alpha, R, F, E, true);
}

void MagicSelection::UpsampleForBackgroundSelection(QvImage* alpha, const QvRect& R, const QvRect& F, int E) {
  UpsampleSelection(alpha, R, F, E, false);
}

void MagicSelection::UpsampleSelection(QvImage* alpha, const QvRect& R, const QvRect& F, int E, bool foreground) {
  const QvRect U = m_upsampleRoi;
  // Called on its own with a region outside F, or before the protect map
  // exists, it would write past (or through) the caller's alpha and the map:
  // the step fails as for a buffer that cannot be had.
  if (!alpha || U.width <= 0 || U.height <= 0 || int64_t(U.x) + U.width > F.width ||
      int64_t(U.y) + U.height > F.height || U.x < 0 || U.y < 0 || !m_pLocalSourceBuffer)
    throw LocalBufferBadAlloc();
  const int K = ReleaseKernel();
  const int m = std::max({E, 3, K});
  AdaptiveBuffer<unsigned char> scratch;
  const int64_t scratchBytes = int64_t(U.width) * 4 * ((m - 1) / 2);
  if (scratchBytes <= 0 || !scratch.Require(size_t(scratchBytes))) throw LocalBufferBadAlloc();

  const int64_t blockBytes = int64_t(U.width) * int64_t(U.height);
  // The pool's sizes are 32-bit; a request whose bookkeeping could not be
  // made has no entries.
  if (blockBytes > INT32_MAX) throw LocalBufferBadAlloc();
  ScatterBufferStructure<unsigned char> request(4);
  if (request.count != 4) throw LocalBufferBadAlloc();
  for (int i = 0; i < 4; ++i) request.sizes[i] = int32_t(blockBytes);
  RequestScatterAdaptiveBuffer(request, kScatterPoolLimit);
  const Block A{request.pointers[0], U.width, U.height}, B{request.pointers[1], U.width, U.height};
  const Block C{request.pointers[2], U.width, U.height}, D{request.pointers[3], U.width, U.height};
  const IppiSize size{U.width, U.height};
  const int s = U.width;

  // The working window of U in m_pScaleAlpha.
  const float rx = float(R.width) / float(F.width), ry = float(R.height) / float(F.height);
  const int X0 = Round(float(U.x) * rx), X1 = Round(float(U.x + U.width) * rx);
  const int Y0 = Round(float(U.y) * ry), Y1 = Round(float(U.y + U.height) * ry);
  // A part of F narrower than a working pixel rounds to an empty window,
  // which the resize refuses: it reads the one working pixel it lies in. A
  // window past the working alpha would be read past its rows.
  const QvRect window{R.x + X0, R.y + Y0, std::max(X1 - X0, 1), std::max(Y1 - Y0, 1)};
  if (!Inside(window, m_pScaleAlpha)) throw LocalBufferBadAlloc();

  QvImage* header = engutil::qvCreateImageHeader(QvSize{U.width, U.height}, 8, 1);
  if (!header || engutil::qvSetImageData(header, A.p, s) != 0) {
    engutil::qvReleaseImageHeader(&header);
    throw LocalBufferBadAlloc();
  }
  engutil::qvSetImageROI(m_pScaleAlpha, window);
  const int resized = engutil::ippiResize(m_pScaleAlpha, header, 2);
  engutil::qvResetImageROI(m_pScaleAlpha);
  engutil::qvReleaseImageHeader(&header);
  // A refused resize left A unset: the new mask would be arbitrary.
  if (resized != 0) throw LocalBufferBadAlloc();
  for (size_t i = 0; i < A.Bytes(); ++i) A.p[i] = A.p[i] > 127 ? 255 : 0;

  unsigned char* P = alpha->imageData + size_t(F.y + U.y) * size_t(alpha->rowStride) + size_t(F.x + U.x);
  const int ps = alpha->rowStride;
  const bool soft = m_bSoftAlphaInRoi;

  // The boundary band B.
  if (soft) {
    Mark(P, ps, C, [](unsigned char v) { return v == 255; });
    MultiThreadErode(C.p, s, B.p, s, size, 3, scratch);
    Mark(P, ps, D, [](unsigned char v) { return v > 0; });
    XorInto(D, B);
    XorInto(D, C);
  } else if (foreground) {
    MultiThreadErode(P, ps, D.p, s, size, 3, scratch);
    for (int y = 0; y < U.height; ++y) {
      const unsigned char* p = P + size_t(y) * size_t(ps);
      unsigned char* b = B.p + size_t(y) * size_t(s);
      const unsigned char* d = D.p + size_t(y) * size_t(s);
      for (int x = 0; x < U.width; ++x) b[x] = p[x] ^ d[x];
    }
  } else {
    MultiThreadErode(A.p, s, D.p, s, size, 3, scratch);
    for (size_t i = 0; i < B.Bytes(); ++i) B.p[i] = A.p[i] ^ D.p[i];
  }

  // Spots removed at working scale carry no band.
  // Without a spot map, or with an empty working window (a zero factor
  // divisor), there are no spots: D stays 0.
  std::memset(D.p, 0, D.Bytes());
  if (m_pLocalScaleBuffer && X1 > X0 && Y1 > Y0)
    ResizePixel_8u_C1R(m_pLocalScaleBuffer, IppiSize{R.width, R.height}, R.width,
                       IppiRect{X0, Y0, X1 - X0, Y1 - Y0}, D.p, s, size, double(U.width) / (X1 - X0),
                       double(U.height) / (Y1 - Y0), 2);
  if (soft) MultiThreadMaskedSet(0, D.p, s, size, C.p, s);
  MultiThreadMaskedSet(0, B.p, s, size, D.p, s);

  // The changed core C.
  if (foreground) {
    MultiThreadErode(A.p, s, C.p, s, size, E, scratch);
    MultiThreadMaskedSet(0, C.p, s, size, P, ps);
  } else {
    MultiThreadErode(P, ps, C.p, s, size, E, scratch);
    MultiThreadMaskedSet(0, C.p, s, size, A.p, s);
    if (soft)
      for (size_t i = 0; i < C.Bytes(); ++i)
        if (C.p[i] < 255) C.p[i] = 0;
  }
  bool big = true;
  if (soft) {
    int64_t full = 0;
    for (size_t i = 0; i < C.Bytes(); ++i) full += C.p[i] == 255;
    big = double(full) / double(blockBytes) > 0.002;
  }
  if (big) {
    MultiThreadDilate(C.p, s, D.p, s, size, E, scratch);
    MultiThreadDilate(D.p, s, C.p, s, size, E, scratch);
    MultiThreadMaskedSet(0, B.p, s, size, C.p, s);
  }

  // The protect map Q: non-zero keeps the caller's alpha.
  unsigned char* Q = m_pLocalSourceBuffer + size_t(U.y) * size_t(F.width) + size_t(U.x);
  std::memset(m_pLocalSourceBuffer, 255, size_t(F.width) * size_t(F.height));
  MultiThreadDilate(B.p, s, Q, F.width, size, E, scratch);
  if (big) {
    MultiThreadDilate(C.p, s, D.p, s, size, K, scratch);
    MultiThreadMaskedSet(0, Q, F.width, size, D.p, s);
  }
  // With soft alpha the protection also gives way where the cut is solidly
  // set or the stroke itself painted; D is the release map handed over.
  if (soft) AdjustBoundaryMaskByGraphCutInfo(Q, F.width, size, D.p, B.p, window, foreground ? 1 : 2);
  Mark(Q, F.width, D, [](unsigned char v) { return v == 0; });
  MultiThreadMaskedCopy(A.p, s, P, ps, size, D.p, s);
}

}  // namespace kelto
