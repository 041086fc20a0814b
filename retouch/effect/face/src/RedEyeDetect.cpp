/*
 * Finds the pupil of a red eye inside a given rectangle and writes its centre, axes, confidence
 * and darkening level to a recovery setting. The entry point checks the rectangle, then tries a
 * detector based on catch-lights, one based on a chroma map and one that grows rings round the
 * centre, stopping at the first that succeeds. The first two share the connected component search
 * and work in coordinates relative to the rectangle, adding its left and top only when they write
 * the result. The darkening level comes last, since it is measured over the pupil just found.
 */
#include "retouch/effect/face/RedEyeDetect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/face/FaceSettingFields.h"

namespace {

// Views the picture through the detection rectangle, with (0, 0) at its top left corner. It keeps
// a reference to the buffer, so it must not outlive it, and At does no bounds check: callers loop
// within w and h or ask Inside first.
struct Region {
  explicit Region(const tagPixelBuffer& b, const CRedEyeDetectionSetting& s)
      : buffer(b), left(s.nLeft), top(s.nTop), w(s.nWidth), h(s.nHeight) {}
  const PIXEL* At(long long x, long long y) const {
    // The row offset is computed in 64 bits so that a large picture cannot overflow int.
    return buffer.pBuffer + (top + y) * static_cast<long long>(buffer.nStride) + (left + x) * 4;
  }
  bool Inside(long long x, long long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  size_t Size() const { return static_cast<size_t>(w) * static_cast<size_t>(h); }
  const tagPixelBuffer& buffer;
  long long left, top, w, h;
};

// Tests the red level and the share of each channel in the sum. R > r0 comes first, which with the
// non-negative r0 used here keeps S above zero for the divisions. With the fixed limits, R 120, G
// 40, B 40 gives shares 0.6, 0.2, 0.2 and passes.
bool RedPixel(const PIXEL* p, double r0, double a, double g, double b) {
  const double R = p[2], G = p[1], B = p[0], S = R + G + B;
  return R > r0 && R / S > a && G / S < g && B / S < b;
}
bool FixedRedPixel(const PIXEL* p) { return RedPixel(p, 50, 0.4, 0.31, 0.36); }

double Redness(const PIXEL* p) { return RedEyeRedness(p[0], p[1], p[2]); }

template <class T>
std::unique_ptr<T[]> Plane(size_t n) {
  // The trailing parentheses zero the array, which the detectors count on because they only set
  // marks. Failure gives a null pointer instead of an exception, so callers must check it.
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Half an extent with halves rounded up: 4 gives 2 and 5 gives 3.
int Half(int64_t extent) { return static_cast<int>(std::trunc(extent * 0.5 + 0.5)); }

// The pupil of a component: centre in picture coordinates, outer axes three
// times the inner ones, the values the recovery computes itself cleared.
void WritePupil(tagRedEyeRecoverySetting& r, int nCx, int nCy, int nMajor, int nMinor, int nConfidence) {
  // The major axis takes the horizontal half size and the minor the vertical one, whichever is
  // longer.
  r.nCx = nCx;
  r.nCy = nCy;
  r.nSemiMajor = nMajor;
  r.nSemiMinor = nMinor;
  r.nOuterSemiMajor = 3 * nMajor;
  r.nOuterSemiMinor = 3 * nMinor;
  r.fAngle = 0.0f;
  r.dThreshold = 0.0;
  r.dStepunit = 0.0;
  r.nDarkenLevel = 0;
  r.nConfidenceLevel = nConfidence;
}

}  // namespace

// ---------------------------------------------------------------- setting

CRedEyeDetectionSetting::CRedEyeDetectionSetting() {
  eFunctionID = FUNCTION_DETECT_RED_EYE;
  nSettingID = kSettingID;
}

CRedEyeDetectionSetting::CRedEyeDetectionSetting(const tagRedEyeDetectionSetting& setting)
    : CRedEyeDetectionSetting() {
  TakeRecord(*this, setting);
}

CRedEyeDetectionSetting::CRedEyeDetectionSetting(const CRedEyeDetectionSetting* pRedEyeDetectionSetting)
    : CRedEyeDetectionSetting() {
  _ChkPtrRtnVoid_(pRedEyeDetectionSetting);
  // The effect version is copied apart from the values that CopyValues handles.
  eEffectVersion = pRedEyeDetectionSetting->eEffectVersion;
  CopyValues(*this, *pRedEyeDetectionSetting);
}

CBaseTaskInfo* CRedEyeDetectionSetting::DeepCopy() const { return CopySetting(*this); }

bool CRedEyeDetectionSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a detection setting is read as one: another class's task has other
  // fields where the rectangle and angle would be read.
  const auto* p = dynamic_cast<const CRedEyeDetectionSetting*>(pOther);
  return p && p->eFunctionID == eFunctionID && SameValues(*this, *p);
}

HRESULT CRedEyeDetectionSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagRedEyeDetectionSetting);
  return S_OK;
}

// ---------------------------------------------------------------- detector

CRedEyeDetect::CRedEyeDetect() : CBaseEffect(0, 0), m_pColorContext(new CSRGBColorContext(GAMMA_LINEAR)) {}

CRedEyeDetect::~CRedEyeDetect() = default;

double CRedEyeDetect::Luminance(const PIXEL* p) const {
  // Pixels are stored as B, G, R, so the channels are turned round before the colour context sees
  // them.
  const double rgb[3] = {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
  double y = 0;
  m_pColorContext->GetLuminance(rgb, &y);
  return y;
}

// With bFlag at 0 the three detectors run in turn, and any result other than S_OK, running out of
// memory included, moves on to the next. Any other bFlag goes straight to the ring detector.
HRESULT CRedEyeDetect::RedEyeDetection(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                                       CRedEyeRecoverySetting& recovery, signed char bFlag) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  // The far edges are summed in 64 bits, so a huge width cannot wrap round and slip past the
  // comparison with the picture size.
  const long long nRight = static_cast<long long>(setting.nLeft) + setting.nWidth;
  const long long nBottom = static_cast<long long>(setting.nTop) + setting.nHeight;
  // An empty rectangle is refused too: the detectors divide by its pixel
  // count and its half sizes.
  if (setting.nLeft < 0 || setting.nTop < 0 || setting.nWidth <= 0 || setting.nHeight <= 0 ||
      nBottom > pixelBufferSrc.nHeight || nRight > pixelBufferSrc.nWidth) {
    DebugMsg("RedEyeDetection Error : Illegal Input Rectangle");
    return E_FAIL;
  }
  HRESULT hr = E_FAIL;
  if (bFlag == 0) {
    hr = m_fnRedEyeDetectPax(pixelBufferSrc, setting, recovery);
    if (hr != S_OK) {
      DebugMsg("m_fnRedEyeDetectPax Fail");
      hr = m_fnRedEyeDetectHyBrid(pixelBufferSrc, setting, recovery);
      if (hr != S_OK) {
        DebugMsg("m_fnRedEyeDetectHyBrid Fail");
        hr = m_fnRedEyeDetect(pixelBufferSrc, setting, recovery);
      }
    }
  } else {
    hr = m_fnRedEyeDetect(pixelBufferSrc, setting, recovery);
  }
  if (hr != S_OK) {
    DebugMsg("m_fnRedEyeDetect Fail");
    return hr;
  }
  // Must follow a successful detection: it reads the centre and axes and replaces the darkening
  // level that WritePupil set to 0.
  hr = m_fnAdjustDarkenLevel(pixelBufferSrc, setting, recovery);
  const tagRedEyeRecoverySetting& r = recovery.m_Setting;
  DebugMsg("RedEyeDetection Result nCx(%d) nCx(%d) nSemiMajor(%d) nSemiMinor(%d) nOuterSemiMajor(%d) "
           "nOuterSemiMinor(%d) Level(%d)",
           r.nCx, r.nCy, r.nSemiMajor, r.nSemiMinor, r.nOuterSemiMajor, r.nOuterSemiMinor, r.nConfidenceLevel);
  return hr;
}

// Tests whether the red and green shares fall between two parabolas and lie more than 0.02 from
// the grey point. R 200, G 140, B 110 gives r 0.444 and q 0.311, between the bounds 0.276 and
// 0.406, and passes. The check on S also keeps the divisions away from zero.
bool CRedEyeDetect::m_fnSkinPixel(double R, double G, double B) {
  const double S = R + G + B;
  if (!(S > 100) || R - G < 5) return false;
  const double r = R / S, q = G / S;
  const double lower = 0.5601 * r - 0.776 * r * r + 0.18, upper = 1.0743 * r - 1.376 * r * r + 0.2;
  return q > lower && q < upper && (r - 0.33) * (r - 0.33) + (q - 0.33) * (q - 0.33) > 0.0004;
}

// Looks for a bright spot surrounded by red, learns red thresholds near it, then labels the red
// areas again and takes the one the spot belongs to. E_FAIL means that no spot or no matching red
// area was found, and recovery is then untouched.
HRESULT CRedEyeDetect::m_fnRedEyeDetectPax(const tagPixelBuffer& pixelBufferSrc,
                                           const CRedEyeDetectionSetting& setting,
                                           CRedEyeRecoverySetting& recovery) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  DebugMsg("m_fnRedEyeDetectPax Start ");
  DebugMsg("m_fnRedEyeDetectPax Parameter : Left(%d) Top(%d) Width(%d) Height(%d)", setting.nLeft, setting.nTop,
           setting.nWidth, setting.nHeight);
  const Region reg(pixelBufferSrc, setting);
  auto pnMark = Plane<int>(reg.Size());
  auto pnLabel = Plane<int>(reg.Size());
  auto pbRed = Plane<BYTE>(reg.Size());
  auto pbHighlight = Plane<BYTE>(reg.Size());
  if (!pnMark || !pnLabel || !pbRed || !pbHighlight) return E_OUTOFMEMORY;

  // The value 2 is the mark that m_fnHighLightPixel counts, so the two must agree.
  for (long long y = 0; y < reg.h; ++y)
    for (long long x = 0; x < reg.w; ++x)
      if (FixedRedPixel(reg.At(x, y))) pnMark[x + y * reg.w] = 2;

  BoundingBoxList highlights;
  int r = 2;
  // The window grows from a half size of 2 up to 20 and stops at the first size that yields a box,
  // so small catch-lights win. Marks are not cleared between sizes, so those that formed no
  // accepted box add to the later ones.
  for (; r <= 20; ++r) {
    m_fnHighLightPixel(pixelBufferSrc, setting, pbHighlight.get(), pnMark.get(), r, 60, 10);
    m_fnExtractConnectedComponent(pbHighlight.get(), 0, setting.nWidth, setting.nHeight, pnLabel.get(), highlights);
    if (!highlights.empty()) break;
  }
  DebugMsg("m_fnRedEyeDetectPax Distance(%d) ", r);
  const HRESULT hrFilter = m_fnRemoveInvalidHighlight(pixelBufferSrc, setting, highlights, 10, 20);
  pbHighlight.reset();
  for (const tagBoundingBox& b : highlights)
    DebugMsg("m_fnRedEyeDetectPax HighLight Rect L(%d) T(%d) R(%d) B(%d) W(%d) H(%d)  ", static_cast<int>(b.left),
             static_cast<int>(b.top), static_cast<int>(b.right), static_cast<int>(b.bottom),
             static_cast<int>(b.right - b.left), static_cast<int>(b.bottom - b.top));
  // S_OK means at least one box is left, which the call to front() below relies on.
  if (hrFilter != S_OK) return hrFilter;

  // Thresholds adapted to the red around the first catch-light.
  double dSum[3] = {0, 0, 0};
  long long n = 0;
  const tagBoundingBox& first = highlights.front();
  for (long long y = first.top - 2; y <= first.bottom + 2; ++y)
    for (long long x = first.left - 2; x <= first.right + 2; ++x) {
      // The margin of two pixels round the box may reach outside the rectangle, hence the bounds
      // test before the index is used.
      if (!reg.Inside(x, y) || pnMark[x + y * reg.w] != 2) continue;
      const PIXEL* p = reg.At(x, y);
      dSum[0] += p[0];
      dSum[1] += p[1];
      dSum[2] += p[2];
      ++n;
    }
  pnMark.reset();
  double r0 = 80, a = 0.4, g = 0.28, b = 0.36;
  // The averages may move the limits only within bounds: the share of red needed never drops below
  // 0.4, and the green and blue limits never rise above 0.28 and 0.36. Averages of R 160, G 50, B
  // 40 give r0 80, a 0.576, g 0.26 and b 0.208. With no marked pixel nearby the defaults stay.
  if (n > 0) {
    const double aB = dSum[0] / n, aG = dSum[1] / n, aR = dSum[2] / n, A = aR + aG + aB;
    const double rr = aR / A, gg = aG / A, bb = aB / A;
    DebugMsg("m_fnRedEyeDetectPax Information AvgR(%f) AvgG(%f) AvgB(%f) ", rr, gg, bb);
    r0 = std::min(120.0, 0.5 * aR);
    a = std::max(0.4, 0.9 * rr);
    g = std::min(0.28, 1.3 * gg);
    b = std::min(0.36, 1.3 * bb);
    DebugMsg("m_fnRedEyeDetectPax Information RT(%f) R(%f) G(%f) B(%f) ", r0, a, g, b);
  }
  for (long long y = 0; y < reg.h; ++y)
    for (long long x = 0; x < reg.w; ++x)
      if (RedPixel(reg.At(x, y), r0, a, g, b)) pbRed[x + y * reg.w] = 1;

  BoundingBoxList reds;
  // This call overwrites pnLabel, which held highlight labels until now. The lookup below needs
  // the labels of the red areas.
  m_fnExtractConnectedComponent(pbRed.get(), 0, setting.nWidth, setting.nHeight, pnLabel.get(), reds);
  // The right and bottom edges are inclusive, so a difference of 4 means five pixels. Labels of
  // dropped boxes stay in pnLabel, so a highlight may still get a label that matches no box left
  // in reds.
  reds.erase(std::remove_if(reds.begin(), reds.end(),
                            [](const tagBoundingBox& x) { return x.right - x.left < 4 || x.bottom - x.top < 4; }),
             reds.end());
  for (const tagBoundingBox& x : reds)
    DebugMsg("m_fnRedEyeDetectPax pbRedPixel Rect Label(%d) L(%d) T(%d) R(%d) B(%d) W(%d) H(%d) ", x.nLabel,
             static_cast<int>(x.left), static_cast<int>(x.top), static_cast<int>(x.right),
             static_cast<int>(x.bottom), static_cast<int>(x.right - x.left), static_cast<int>(x.bottom - x.top));

  for (const tagBoundingBox& hl : highlights) {
    int nLabel = 0;
    if (m_fnGetHighlightLabel(hl, setting, pnLabel.get(), nLabel) != S_OK) continue;
    for (const tagBoundingBox& red : reds) {
      DebugMsg("m_fnRedEyeDetectPax Search nLabel(%d) HL(%d) RL(%d) HR(%d) RR(%d) HT(%d) RT(%d) HB(%d) RB(%d) ",
               nLabel, static_cast<int>(hl.left), static_cast<int>(red.left), static_cast<int>(hl.right),
               static_cast<int>(red.right), static_cast<int>(hl.top), static_cast<int>(red.top),
               static_cast<int>(hl.bottom), static_cast<int>(red.bottom));
      // The label is searched up to four pixels away from the highlight, so the boxes must also
      // overlap or share an edge line before the match counts.
      const bool bTouch = hl.left <= red.right && red.left <= hl.right && hl.top <= red.bottom && red.top <= hl.bottom;
      if (!bTouch || red.nLabel != nLabel) continue;
      const int nMajor = Half(red.right - red.left), nMinor = Half(red.bottom - red.top);
      WritePupil(recovery.m_Setting, static_cast<int>(setting.nLeft + red.left + nMajor),
                 static_cast<int>(setting.nTop + red.top + nMinor), nMajor, nMinor, 100);
      return S_OK;
    }
  }
  return E_FAIL;
}

// Slides a square window over the rectangle and marks its centre when the middle is brighter than
// the border by more than dContrast and the window holds more than nMinRed red marks. It only sets
// marks and never clears any.
HRESULT CRedEyeDetect::m_fnHighLightPixel(const tagPixelBuffer& pixelBufferSrc,
                                          const CRedEyeDetectionSetting& setting, BYTE* pbHighlightPixel,
                                          const int* pnMarkPixel, int nHalf, double dContrast, int nMinRed) const {
  _ChkPtrRtn_(pbHighlightPixel);
  _ChkPtrRtn_(pnMarkPixel);
  DebugMsg("m_fnHighLightPixel Start ");
  const Region reg(pixelBufferSrc, setting);
  // The side is even, so the centre is a block of 2 by 2 pixels: nHalf 2 gives a window of 6 with
  // its centre at offsets 2 and 3. A rectangle smaller than the window marks nothing and still
  // returns S_OK.
  const long long W = 2LL * nHalf + 2;
  if (reg.w < W || reg.h < W) return S_OK;
  // Counts of red marks over any window from one summed table.
  std::vector<long long> sum(static_cast<size_t>((reg.w + 1) * (reg.h + 1)), 0);
  // The table has an extra row and column of zeros at the top and left, so windows touching those
  // edges need no special case.
  auto S = [&](long long x, long long y) -> long long& { return sum[x + y * (reg.w + 1)]; };
  for (long long y = 0; y < reg.h; ++y)
    for (long long x = 0; x < reg.w; ++x)
      S(x + 1, y + 1) = S(x, y + 1) + S(x + 1, y) - S(x, y) + (pnMarkPixel[x + y * reg.w] == 2 ? 1 : 0);
  // Luminance is computed once per pixel, since overlapping windows read the same values many
  // times.
  std::vector<double> lum(reg.Size());
  for (long long y = 0; y < reg.h; ++y)
    for (long long x = 0; x < reg.w; ++x) lum[x + y * reg.w] = Luminance(reg.At(x, y));
  auto L = [&](long long x, long long y) { return lum[x + y * reg.w]; };
  for (long long y0 = 0; y0 <= reg.h - W; ++y0)
    for (long long x0 = 0; x0 <= reg.w - W; ++x0) {
      const long long cx = x0 + nHalf, cy = y0 + nHalf;
      const double C = (L(cx, cy) + L(cx + 1, cy) + L(cx, cy + 1) + L(cx + 1, cy + 1)) / 4.0;
      double E = 0;
      // The corners are left out, so the border has 4 * (W - 2) pixels, 16 for a window of 6.
      for (long long i = 1; i < W - 1; ++i)
        E += L(x0 + i, y0) + L(x0 + i, y0 + W - 1) + L(x0, y0 + i) + L(x0 + W - 1, y0 + i);
      E /= 4.0 * (W - 2);
      const long long k = S(x0 + W, y0 + W) - S(x0, y0 + W) - S(x0 + W, y0) + S(x0, y0);
      if (C - E > dContrast && k > nMinRed) pbHighlightPixel[cx + cy * reg.w] = 1;
    }
  return S_OK;
}

// Labels areas joined by sides or corners in two passes and appends a box for each one that is
// dense enough. The list is not cleared first. pSrcBuffer is changed as well: pixels without any
// set neighbour are zeroed. On return pnLabelNumber holds the resolved labels, which match nLabel
// in the boxes.
HRESULT CRedEyeDetect::m_fnExtractConnectedComponent(BYTE* pSrcBuffer, int nTag, int nWidth, int nHeight,
                                                     int* pnLabelNumber, BoundingBoxList& list) {
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pnLabelNumber);
  const long long w = nWidth, h = nHeight;
  std::fill_n(pnLabelNumber, static_cast<size_t>(w * h), 0);
  std::map<int, int> table;
  // Each entry leads from a larger label to a smaller one, so following them always comes to an
  // end.
  auto Root = [&](int l) {
    for (auto it = table.find(l); it != table.end(); it = table.find(l)) l = it->second;
    return l;
  };
  auto Record = [&](int from, int to) {
    auto it = table.find(from);
    if (it == table.end())
      table.emplace(from, to);
    else if (to < it->second)
      it->second = to;
  };
  int nNext = 1;
  // Four of these neighbours come later in the scan and one, up and to the right, was already
  // visited. Labels are pushed ahead, so a set pixel that is reached without a label has no set
  // neighbour before it.
  static const int kDx[5] = {1, 1, -1, 0, 1}, kDy[5] = {-1, 0, 1, 1, 1};
  for (long long y = 0; y < h; ++y)
    for (long long x = 0; x < w; ++x) {
      const long long i = x + y * w;
      if (!pSrcBuffer[i]) continue;
      bool bNew = false;
      int L = pnLabelNumber[i];
      if (L > 0) {
        L = Root(L);
      } else {
        L = nNext++;
        bNew = true;
      }
      pnLabelNumber[i] = L;
      bool bNeighbour = false;
      for (int k = 0; k < 5; ++k) {
        const long long nx = x + kDx[k], ny = y + kDy[k];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const long long j = nx + ny * w;
        if (!pSrcBuffer[j]) continue;
        bNeighbour = true;
        const int q = pnLabelNumber[j];
        if (q > 0) {
          if (L < q) {
            // Two labels meet here. The larger is recorded as leading to the smaller, and both
            // pixels go on with the smaller.
            Record(q, L);
          } else if (q < L) {
            Record(L, q);
            L = q;
            pnLabelNumber[i] = L;
          }
        }
        pnLabelNumber[j] = L;
      }
      if (bNew && !bNeighbour) {
        pSrcBuffer[i] = 0;
        pnLabelNumber[i] = 0;
        // The number can be handed out again because it was the last one issued and no neighbour
        // received it.
        --nNext;
      }
    }
  // Resolving the entries first lets the second pass settle each pixel with a single lookup.
  for (auto& entry : table) entry.second = Root(entry.second);
  const int nLast = nNext - 1;
  struct Extent {
    long long left, top, right, bottom, count;
  };
  // Indexed by label, with slot 0 unused. The extents start inside out, left at w and right at -1,
  // so the first pixel sets all four edges.
  std::vector<Extent> ext(static_cast<size_t>(std::max(nLast, 0)) + 1, Extent{w, h, -1, -1, 0});
  for (long long y = 0; y < h; ++y)
    for (long long x = 0; x < w; ++x) {
      int& l = pnLabelNumber[x + y * w];
      if (l <= 0) continue;
      auto it = table.find(l);
      if (it != table.end()) l = it->second;
      Extent& e = ext[l];
      e.left = std::min(e.left, x);
      e.top = std::min(e.top, y);
      e.right = std::max(e.right, x);
      e.bottom = std::max(e.bottom, y);
      ++e.count;
    }
  for (int l = 1; l <= nLast; ++l) {
    const Extent& e = ext[l];
    if (e.count <= 0) continue;
    const bool bSeen = std::any_of(list.begin(), list.end(), [&](const tagBoundingBox& b) {
      return b.left == e.left && b.top == e.top && b.right == e.right && b.bottom == e.bottom;
    });
    // Built from inclusive edges, so an area one pixel wide or high gets 0 and is dropped before
    // the division. A full block of 3 by 3 pixels has 9 pixels over an area of 4, a ratio of 2.25,
    // and passes.
    const long long nArea = (e.right - e.left) * (e.bottom - e.top);
    if (bSeen || nArea <= 0 || static_cast<double>(e.count) / nArea <= 0.5) continue;
    tagBoundingBox b;
    b.left = e.left;
    b.top = e.top;
    b.right = e.right;
    b.bottom = e.bottom;
    b.nTag = nTag;
    b.nLabel = l;
    b.nPixelCount = static_cast<int32_t>(e.count);
    list.push_back(b);
  }
  return S_OK;
}

// Searches the box grown by 1 to 4 pixels and takes the first label met, row by row, so a smaller
// growth wins over a larger one. On E_FAIL nLabel keeps its old value.
HRESULT CRedEyeDetect::m_fnGetHighlightLabel(const tagBoundingBox& box, const CRedEyeDetectionSetting& setting,
                                             const int* pnLabelNumber, int& nLabel) {
  _ChkPtrRtn_(pnLabelNumber);
  const long long w = setting.nWidth, h = setting.nHeight;
  for (long long d = 1; d <= 4; ++d)
    for (long long y = box.top - d; y <= box.bottom + d; ++y)
      for (long long x = box.left - d; x <= box.right + d; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        if (pnLabelNumber[x + y * w] > 0) {
          nLabel = pnLabelNumber[x + y * w];
          DebugMsg("m_fnGetHighlightLabel nLabel(%d) ", nLabel);
          return S_OK;
        }
      }
  return E_FAIL;
}

// Drops highlights that blend into their surroundings, have an odd shape or lie outside the
// ellipse of the rectangle. E_FAIL means none is left.
HRESULT CRedEyeDetect::m_fnRemoveInvalidHighlight(const tagPixelBuffer& pixelBufferSrc,
                                                  const CRedEyeDetectionSetting& setting, BoundingBoxList& list,
                                                  int nGrow, int nPCount) const {
  if (list.empty()) return E_FAIL;
  const Region reg(pixelBufferSrc, setting);
  auto Ratios = [&](const PIXEL* p, double& r, double& g) {
    // The small addend keeps the division defined for a black pixel.
    const double S = static_cast<double>(p[0]) + p[1] + p[2] + 0.01;
    r = p[2] / S;
    g = p[1] / S;
  };
  // Runs from the end so that erasing an entry does not shift those still to be visited.
  for (long long i = static_cast<long long>(list.size()) - 1; i >= 0; --i) {
    const tagBoundingBox b = list[i];
    if (b.bottom < b.top) break;
    double dR = 0, dG = 0, dRed = 0;
    long long n = 0;
    for (long long y = b.top; y <= b.bottom; ++y)
      for (long long x = b.left; x <= b.right; ++x) {
        if (!reg.Inside(x, y)) continue;
        double r, g;
        Ratios(reg.At(x, y), r, g);
        dR += r;
        dG += g;
        dRed += reg.At(x, y)[2];
        ++n;
      }
    if (n == 0) break;
    dR /= n;
    dG /= n;
    dRed /= n;
    // A growth of 10 gives a margin of 5 pixels on each side.
    const long long d = static_cast<long long>(std::trunc(nGrow * 0.5 + 0.5));
    int nCount = 0;
    for (long long y = b.top - d; y <= b.bottom + d; ++y)
      for (long long x = b.left - d; x <= b.right + d; ++x) {
        if (!reg.Inside(x, y) || (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom)) continue;
        double r, g;
        Ratios(reg.At(x, y), r, g);
        // Counts pixels in the margin that are close to the mean of the box in both colour shares
        // and in red level. Too many of them mean that the bright spot is part of a larger area
        // rather than a separate reflection.
        if (std::fabs(r - dR) < 0.03 && std::fabs(g - dG) < 0.03 && std::fabs(reg.At(x, y)[2] - dRed) < 20) ++nCount;
      }
    if (nCount > nPCount) {
      DebugMsg("m_fnRedEyeDetectPax Large nPCount(%d) So Delete Highlights (%d) ", nPCount, static_cast<int>(i));
      list.erase(list.begin() + i);
    }
  }
  for (long long i = static_cast<long long>(list.size()) - 1; i >= 0; --i) {
    const double dRatio = static_cast<double>(list[i].right - list[i].left) / static_cast<double>(list[i].bottom - list[i].top);
    // The limits differ at their ends: a ratio of exactly 3, such as 6 by 2, stays, while one of
    // exactly 0.3 goes.
    if (dRatio > 3 || dRatio <= 0.3) {
      DebugMsg("m_fnRemoveInvalidHighlight Erase Highlights of Strange Ratio (%d) ", static_cast<int>(i));
      list.erase(list.begin() + i);
    }
  }
  for (long long i = static_cast<long long>(list.size()) - 1; i >= 0; --i) {
    if (list[i].right - list[i].left < 1 || list[i].bottom - list[i].top < 1) {
      DebugMsg("m_fnRemoveInvalidHighlight Erase Highlights of Strange Size (%d) ", static_cast<int>(i));
      list.erase(list.begin() + i);
    }
  }
  return m_fnCheckBoundary(setting, list);
}

// Keeps boxes whose centre lies in the ellipse inscribed in the rectangle. In one of 40 by 20, a
// centre 16 right of the middle gives 0.64 and stays; 8 lower as well gives 1.28 and goes. The
// width and height must not be zero.
HRESULT CRedEyeDetect::m_fnCheckBoundary(const CRedEyeDetectionSetting& setting, BoundingBoxList& list) {
  const double ax = setting.nWidth * 0.5, ay = setting.nHeight * 0.5;
  const double cx = setting.nLeft + ax, cy = setting.nTop + ay;
  for (long long i = static_cast<long long>(list.size()) - 1; i >= 0; --i) {
    const tagBoundingBox& b = list[i];
    const double dx = setting.nLeft + b.left + (b.right - b.left) * 0.5 - cx;
    const double dy = setting.nTop + b.top + (b.bottom - b.top) * 0.5 - cy;
    if (dx * dx / (ax * ax) + dy * dy / (ay * ay) > 1) list.erase(list.begin() + i);
  }
  return list.empty() ? E_FAIL : S_OK;
}

// Builds a chroma map in which low values mark likely red, thresholds it and takes the first area
// that is large and central enough. The axes are widened afterwards, and the confidence depends on
// how much of the box passes the fixed red test.
HRESULT CRedEyeDetect::m_fnRedEyeDetectHyBrid(const tagPixelBuffer& pixelBufferSrc,
                                              const CRedEyeDetectionSetting& setting,
                                              CRedEyeRecoverySetting& recovery) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  DebugMsg("m_fnRedEyeDetectHyBrid Start ");
  DebugMsg("m_fnRedEyeDetectHyBrid Parameter : Left(%d) Top(%d) Width(%d) Height(%d)", setting.nLeft, setting.nTop,
           setting.nWidth, setting.nHeight);
  const Region reg(pixelBufferSrc, setting);
  auto pdMap = Plane<double>(reg.Size());
  auto pbCand = Plane<BYTE>(reg.Size());
  auto pnLabel = Plane<int>(reg.Size());
  if (!pdMap || !pbCand || !pnLabel) return E_OUTOFMEMORY;
  const double P = pixelBufferSrc.nChannelBoundary;
  double dMin = 255, dMax = 0;
  for (long long y = 0; y < reg.h; ++y)
    for (long long x = 0; x < reg.w; ++x) {
      const PIXEL* p = reg.At(x, y);
      const double rgb[3] = {static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
      double yuv[3];
      m_pColorContext->ConvertToYUV(rgb, yuv, P * 0.5);
      const double U = yuv[1], V = yuv[2];
      // Falls as V rises and as U drops. With P at 255, U 100 and V 200 give about 17, while U and
      // V both at 128 give about 43.
      const double v = ((U / V) / P + ((P - V) / P) * ((P - V) / P) + (U / P) * (U / P)) / 3.0 * 255.0;
      pdMap[x + y * reg.w] = v;
      dMin = std::min(dMin, v);
      dMax = std::max(dMax, v);
    }
  // U / V is unbounded near V = 0: such values land in the top bin.
  double dHist[256] = {};
  for (size_t i = 0; i < reg.Size(); ++i) {
    const double v = std::trunc(pdMap[i] + 0.5);
    dHist[std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, 255.0)) : 255] += 1.0;
  }
  double dCdf[256];
  double dRun = 0;
  for (int i = 0; i < 256; ++i) {
    dRun += dHist[i] / static_cast<double>(reg.Size());
    dCdf[i] = dRun;
  }
  // Picks the last bin before the running share of pixels passes 5 percent: if bins up to 30 hold
  // 4 percent and bin 31 brings it to 7, the result is 30. It stays 0 when the first bin alone is
  // over the limit.
  int nThreshold1 = 0;
  for (int i = 0; i <= 254; ++i)
    if (dCdf[i + 1] > 0.05) {
      nThreshold1 = i;
      break;
    }
  // A point 18 percent up the range of the map: a minimum of 20 and a maximum of 120 give 38.
  const int nThreshold2 = static_cast<int>(std::trunc(0.18 * (dMax - dMin) + dMin + 0.5));
  DebugMsg("m_fnRedEyeDetectHyBrid nThreshold1(%d) nThreshold2(%d) dMinEyeMapC(%f) dMaxEyeMapC(%f) ", nThreshold1,
           nThreshold2, dMin, dMax);
  // The larger threshold wins, so a pixel is a candidate if it meets either one.
  const double dLimit = std::max(nThreshold1, nThreshold2);
  for (size_t i = 0; i < reg.Size(); ++i) pbCand[i] = std::trunc(pdMap[i] + 0.5) <= dLimit ? 1 : 0;
  pdMap.reset();

  BoundingBoxList boxes;
  m_fnExtractConnectedComponent(pbCand.get(), 0, setting.nWidth, setting.nHeight, pnLabel.get(), boxes);
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                             [](const tagBoundingBox& b) { return b.right - b.left <= 2 || b.bottom - b.top <= 2; }),
              boxes.end());
  const HRESULT hr = m_fnCheckBoundary(setting, boxes);
  for (const tagBoundingBox& b : boxes)
    DebugMsg("m_fnRedEyeDetectHyBrid CMap Rect L(%d) T(%d) R(%d) B(%d) W(%d) H(%d) ", static_cast<int>(b.left),
             static_cast<int>(b.top), static_cast<int>(b.right), static_cast<int>(b.bottom),
             static_cast<int>(b.right - b.left), static_cast<int>(b.bottom - b.top));
  if (boxes.empty()) return hr;
  // Boxes are appended in label order and the filters keep that order, so this is the remaining
  // one with the lowest label, not the largest.
  const tagBoundingBox& b = boxes.front();
  const int64_t bw = b.right - b.left, bh = b.bottom - b.top;
  // Adds a fifth of the box extent to the half size: a width of 10 gives 2 + 5 = 7. The centre
  // further down uses the plain half size, so the box grows evenly round it.
  const int nMajor = static_cast<int>(std::trunc(0.2 * bw + 0.5)) + Half(bw);
  const int nMinor = static_cast<int>(std::trunc(0.2 * bh + 0.5)) + Half(bh);
  long long D = 0, F = 0;
  for (long long y = b.top; y < b.bottom; ++y)
    for (long long x = b.left; x < b.right; ++x) {
      ++D;
      if (FixedRedPixel(reg.At(x, y))) ++F;
    }
  // The added 1 keeps the divisor above zero. A box of extent 10 by 10 counts 100 pixels and needs
  // 71 red ones for the higher confidence.
  const int nConfidence = (dMax - dMin > 10 && static_cast<double>(F) / (D + 1) > 0.7) ? 80 : 70;
  WritePupil(recovery.m_Setting, static_cast<int>(setting.nLeft + b.left + Half(bw)),
             static_cast<int>(setting.nTop + b.top + Half(bh)), nMajor, nMinor, nConfidence);
  return hr;
}

// Grows rings from the middle of the rectangle until redness levels off, then moves the centre to
// the weighted middle of the red found, and repeats. Once the starting point lies in the picture
// it returns S_OK even if nothing red was seen, which is why its confidence is only 50.
HRESULT CRedEyeDetect::m_fnRedEyeDetect(const tagPixelBuffer& pixelBufferSrc, const CRedEyeDetectionSetting& setting,
                                        CRedEyeRecoverySetting& recovery) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  DebugMsg("EyeDetect:");
  const int hw = setting.nWidth / 2, hh = setting.nHeight / 2;
  const double dRad = RedEyeAngleRadians(setting.fAngle);
  long long cx, cy;
  if (std::fabs(dRad) > 0.001) {
    // Turns the half sizes about the top left corner, so at a quarter turn the centre is at nLeft
    // + hh, nTop - hw. That point can leave the picture, unlike the middle of an upright rectangle
    // already checked by RedEyeDetection, so only this branch tests it.
    const double x = setting.nLeft + hw * std::cos(dRad) + hh * std::sin(dRad);
    const double y = setting.nTop + hh * std::cos(dRad) - hw * std::sin(dRad);
    if (x < 0 || std::trunc(x) > pixelBufferSrc.nWidth - 1 || y < 0 || std::trunc(y) > pixelBufferSrc.nHeight - 1) {
      DebugMsg("m_fnEyeDetect Error : Center Out Of Bound");
      return E_FAIL;
    }
    cx = static_cast<long long>(x);
    cy = static_cast<long long>(y);
  } else {
    cx = static_cast<long long>(setting.nLeft) + hw;
    cy = static_cast<long long>(setting.nTop) + hh;
  }
  DebugMsg(" Original ( cx0 : %d, cy0 : %d )", static_cast<int>(cx), static_cast<int>(cy));
  const int mn = std::min(hw, hh);
  auto Inside = [&](long long x, long long y) {
    return x >= 0 && y >= 0 && x < pixelBufferSrc.nWidth && y < pixelBufferSrc.nHeight;
  };
  auto At = [&](long long x, long long y) {
    return pixelBufferSrc.pBuffer + y * static_cast<long long>(pixelBufferSrc.nStride) + x * 4;
  };
  int o = 0;
  // Eight passes at most, so a centre that swings between two positions cannot loop for ever.
  for (int pass = 0; pass < 8; ++pass) {
    int j = 0;
    bool bStopped = false;
    double t = 0, v = 0, u = 0, dAllSum = 0;
    long long nAll = 0;
    // The outer ring lies two pixels beyond the current one, so this bound keeps it within the
    // smaller half size. For mn below 3 the loop does not run and j ends up as 0.
    for (j = 0; j <= mn - 3; ++j) {
      double dRing = 0, dOuter = 0;
      long long nRing = 0, nOuter = 0;
      for (long long dy = -(j + 2); dy <= j + 2; ++dy)
        for (long long dx = -(j + 2); dx <= j + 2; ++dx) {
          if (!Inside(cx + dx, cy + dy)) continue;
          const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
          if (d > j - 0.5 && d <= j + 0.5) {
            dRing += Redness(At(cx + dx, cy + dy));
            ++nRing;
          } else if (d > j + 1.5 && d <= j + 2.5) {
            dOuter += Redness(At(cx + dx, cy + dy));
            ++nOuter;
          }
        }
      dAllSum += dRing;
      nAll += nRing;
      // A ring wholly outside the picture has no pixels, so the value from the previous radius is
      // kept instead of dividing by zero.
      if (nRing > 0) t = dRing / nRing;
      if (nOuter > 0) v = dOuter / nOuter;
      if (nAll > 0) u = dAllSum / nAll;
      // Stops where redness falls outwards and has nearly levelled off: the drop from disc mean to
      // ring must be over five times the drop from ring to outer ring. Means of 150, 100 and 95
      // stop, since 10 > 5; with 85 outside it goes on.
      if (v <= t && t <= u && 0.2 * (u - t) > t - v) {
        bStopped = true;
        break;
      }
    }
    if (!bStopped) j = std::max(mn - 2, 0);
    // The radius is taken a little wider than the stop point, 10 giving 13, but never beyond the
    // smaller half size.
    o = std::min(static_cast<int>(std::trunc(1.2 * j + 1)), mn);
    double dSum = 0, dSumX = 0, dSumY = 0;
    for (long long dy = -o; dy <= o; ++dy)
      for (long long dx = -o; dx <= o; ++dx) {
        if (!Inside(cx + dx, cy + dy) || std::sqrt(static_cast<double>(dx * dx + dy * dy)) > o + 0.5) continue;
        const double m = Redness(At(cx + dx, cy + dy));
        // Weak redness is left out so that the surroundings do not pull the centre away.
        if (m <= 70) continue;
        dSum += m;
        dSumX += m * dx;
        dSumY += m * dy;
      }
    if (dSum == 0) break;
    const double nx = cx + dSumX / dSum, ny = cy + dSumY / dSum;
    // A jump of more than 0.6 of the radius on either axis, over 6 pixels for a radius of 10, is
    // not followed and the centre stays where it was.
    if (std::fabs(nx - cx) > 0.6 * o || std::fabs(ny - cy) > 0.6 * o) break;
    const long long rx = static_cast<long long>(std::trunc(nx + 0.5)), ry = static_cast<long long>(std::trunc(ny + 0.5));
    if (rx == cx && ry == cy) break;
    cx = rx;
    cy = ry;
  }
  DebugMsg("Radius ( %d )", o);
  DebugMsg("Final ( cx0 : %d, cy0 : %d )", static_cast<int>(cx), static_cast<int>(cy));
  WritePupil(recovery.m_Setting, static_cast<int>(cx), static_cast<int>(cy), o, o, 50);
  return S_OK;
}

// Sets a stronger darkening for a darker pupil, from the mean brightness of the box round the
// inner axes, clipped to the picture.
HRESULT CRedEyeDetect::m_fnAdjustDarkenLevel(const tagPixelBuffer& pixelBufferSrc,
                                             const CRedEyeDetectionSetting& setting,
                                             CRedEyeRecoverySetting& recovery) const {
  (void)setting;
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  tagRedEyeRecoverySetting& r = recovery.m_Setting;
  const long long x0 = std::max<long long>(0, static_cast<long long>(r.nCx) - r.nSemiMajor);
  const long long x1 = std::min<long long>(pixelBufferSrc.nWidth, static_cast<long long>(r.nCx) + r.nSemiMajor);
  const long long y0 = std::max<long long>(0, static_cast<long long>(r.nCy) - r.nSemiMinor);
  const long long y1 = std::min<long long>(pixelBufferSrc.nHeight, static_cast<long long>(r.nCy) + r.nSemiMinor);
  double dSum = 0;
  long long n = 0;
  for (long long y = y0; y < y1; ++y)
    for (long long x = x0; x < x1; ++x) {
      const PIXEL* p = pixelBufferSrc.pBuffer + y * static_cast<long long>(pixelBufferSrc.nStride) + x * 4;
      // Green weighs most and red only 0.25, so a strong red cast alone does not make the pupil
      // count as bright.
      dSum += 0.65 * p[1] + 0.25 * p[2] + 0.1 * p[0];
      ++n;
    }
  const double b = n > 0 ? dSum / n : 0.0;
  // Runs from 75 down to 25 without a jump, since 125 - b meets both ends at 50 and 100; a
  // brightness of 80 gives 45. An empty box counts as brightness 0 and gets 75.
  r.nDarkenLevel = b < 50 ? 75 : (b > 100 ? 25 : static_cast<int>(std::trunc(125 - b)));
  DebugMsg("m_fnAdjustDarkenLevel dBrightness(%f) nDarkenLevel(%d)", b, r.nDarkenLevel);
  return S_OK;
}
