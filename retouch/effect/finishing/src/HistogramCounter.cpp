/*
 * Counts the pixels of a crop, which may be rotated, into 256-bin histograms for red, green, blue
 * and the largest of the three. The setting carries the crop and a pointer to the result record;
 * GetHistogram repacks the crop and passes both on to the counting method. That record is input as
 * well as output: its thresholds and gamma flag are read, while its counts are cleared first. A
 * sample position too far outside the image ends the run with an error and leaves the counts
 * gathered so far.
 */
#include "retouch/effect/finishing/HistogramCounter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/finishing/FinishingSettingFields.h"

// ---------------------------------------------------------------------------
// CHistogramSetting

CHistogramSetting::CHistogramSetting(const tagOutputHistogramSetting& setting, const CSettingInfo& info)
    : CHistogramSetting() {
  eFunctionID = info.eFunctionID;
  TakeRecord(*this, setting);
}

CHistogramSetting::CHistogramSetting(const CHistogramSetting* pOutputHistogramSetting) : CHistogramSetting() {
  // A null source is logged and leaves the object as the default constructor made it.
  if (!pOutputHistogramSetting) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pOutputHistogramSetting is nullptr!");
    return;
  }
  eFunctionID = pOutputHistogramSetting->eFunctionID;
  eEffectVersion = pOutputHistogramSetting->eEffectVersion;
  CopyValues(*this, *pOutputHistogramSetting);
}

// DeepCopy relies on this list: a histogram function missing here cannot be copied and yields
// null.
bool CHistogramSetting::IsCorrectTask(_FUNCTION_ID id) {
  switch (id) {
    case FUNCTION_GET_HISTOGRAM:
    case FUNCTION_GET_LEVEL_HISTOGRAM:
    case FUNCTION_GET_LEVEL_RGB_HISTOGRAM:
    case FUNCTION_GET_TONECURVE_HISTOGRAM:
    case FUNCTION_GET_TONECURVE_RGB_HISTOGRAM:
      return true;
    default:
      return false;
  }
}

// Null means either a function outside the list or no memory, so callers have to test the result;
// the new object is theirs to delete.
CBaseTaskInfo* CHistogramSetting::DeepCopy() const {
  if (!IsCorrectTask(eFunctionID)) {
    DebugMsg("Warning - [CHistogramSetting] DeepCopy with wrong task!");
    return nullptr;
  }
  return new (std::nothrow) CHistogramSetting(this);
}

bool CHistogramSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID) return false;
  const auto* other = static_cast<const CHistogramSetting*>(pOther);
  return SameValues(*this, *other);
}

HRESULT CHistogramSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagOutputHistogramSetting);
  return S_OK;
}

// ---------------------------------------------------------------------------
// CHistogram

CHistogram::CHistogram() { m_fnGenerateProPhotoRGBGammaTable(); }

void CHistogram::m_fnGenerateProPhotoRGBGammaTable() {
  // Worked out once for the process and copied: a histogram is made for each
  // render that asks for one, and the 65,536 powers cost more than counting
  // a preview's pixels.
  struct Curve {
    uint8_t values[65536];
    Curve() {
      for (int i = 0; i < 65536; ++i) {
        const double x = i / 65535.0;
        // Linear near black, a power of 5/9 above; the two pieces meet at about 0.03125. Entry 64
        // takes the linear piece and becomes 4, entry 13107 (x = 0.2) becomes 104, and 65535
        // becomes 255.
        const double y = x < 0.001953 ? 16 * x : std::pow(x, 0.5555555555555556);
        values[i] = static_cast<uint8_t>(static_cast<int>(y * 255 + 0.5));
      }
    }
  };
  static const Curve s_curve;
  static_assert(sizeof s_curve.values == sizeof m_gammaTable, "one table");
  std::memcpy(m_gammaTable, s_curve.values, sizeof m_gammaTable);
}

HRESULT CHistogram::GetHistogram(const tagPixelBuffer& pixelBuffer, const CHistogramSetting& setting,
                                 bool bMerge) const {
  tagCropRotateSetting crop;
  crop.fAngle = setting.fAngle;
  crop.nLeft = setting.nLeft;
  crop.nTop = setting.nTop;
  crop.nWidth = setting.nWidth;
  crop.nHeight = setting.nHeight;
  return m_fnGetHistogramSIMD(pixelBuffer, crop, setting.pHistogramDist, bMerge);
}

HRESULT CHistogram::m_fnGetHistogramSIMD(const tagPixelBuffer& pixelBuffer, const tagCropRotateSetting& crop,
                                         tagHistogramDist* pHistogramDist, bool bMerge) const {
  _ChkPtrRtn_(pixelBuffer.pBuffer);
  _ChkPtrRtn_(pHistogramDist);
  tagHistogramDist& dist = *pHistogramDist;
  memset(dist.HistogramR, 0, sizeof dist.HistogramR);
  memset(dist.HistogramG, 0, sizeof dist.HistogramG);
  memset(dist.HistogramB, 0, sizeof dist.HistogramB);
  memset(dist.HistogramL, 0, sizeof dist.HistogramL);
  dist.nMaxHistogramR = dist.nMaxHistogramG = dist.nMaxHistogramB = dist.nMaxHistogramL = 0;
  dist.nUnderExposureNumber = dist.nOverExposureNumber = 0;
  // This is the pixel count of the whole buffer, whereas the bins add up to the pixels of the
  // crop.
  dist.nTotalCount = pixelBuffer.nWidth * pixelBuffer.nHeight;
  // The unsigned cast turns a negative threshold into a huge number, so one comparison covers both
  // ends of 0 to 255.
  if (static_cast<unsigned>(dist.nOverThreshold) > 255 || static_cast<unsigned>(dist.nUnderThreshold) > 255)
    return E_INVALIDARG;
  // An infinite angle would never reduce into one turn (the reduction would
  // not end), and one that is not a number gives no sample position.
  if (!std::isfinite(crop.fAngle)) return E_INVALIDARG;

  // Bit depth from the largest channel value, rounded because the quotient of logarithms can fall
  // just short: 65535 gives 16 and a shift of 8, 4095 gives 12 and a shift of 4, 255 gives no
  // shift.
  const int Z = static_cast<int>(std::log(pixelBuffer.nChannelBoundary + 1.0) / std::log(2.0) + 0.5);
  const int shift = Z > 8 ? Z - 8 : 0;
  const double a = std::fmod(static_cast<double>(crop.fAngle), 360.0);  // within (-360, 360)
  const double theta = a * 3.141592654 / 180;
  // 0.001 radian is about 0.057 degrees. An angle of 360 was reduced to 0 above and takes the
  // unrotated path too.
  const bool rotated = std::fabs(theta) >= 0.001;
  if (!rotated) DebugMsg("CropRotate Histogram : Angle Too Small");
  const double s = rotated ? std::sin(theta) : 0.0, c = rotated ? std::cos(theta) : 1.0;

  const int W = pixelBuffer.nWidth, H = pixelBuffer.nHeight;
  const bool gamma = pixelBuffer.eColorSpace == ROMMRGB_SPACE && dist.bGammaEncode;
  auto bin = [&](double v) {
    int b;
    if (gamma) {
      const double clamped = std::min(std::max(v, 0.0), 65535.0);
      // The table is indexed by the sample itself, so the clamp keeps the index inside its 65536
      // entries.
      b = m_gammaTable[static_cast<int>(clamped)];
    } else {
      b = static_cast<int>(v) >> shift;
    }
    // Samples above the declared channel maximum would otherwise count past the end of the arrays.
    return b > 255 ? 255 : b;
  };
  // Rows are nStride samples apart: a view of a larger buffer read at
  // nWidth x 4 would count pixels of the wrong rows.
  auto sample = [&](int x, int y, int channel) {
    return static_cast<double>(pixelBuffer.pBuffer[static_cast<int64_t>(y) * pixelBuffer.nStride + 4 * x + channel]);
  };
  // Channels arrive in the buffer's order, blue first. The L histogram counts the largest of the
  // three bins, not a weighted luminance.
  auto count = [&](double b, double g, double r) {
    const int bb = bin(b), bg = bin(g), br = bin(r);
    ++dist.HistogramR[br];
    ++dist.HistogramG[bg];
    ++dist.HistogramB[bb];
    ++dist.HistogramL[std::max(br, std::max(bg, bb))];
  };

  for (int l = 0; l < crop.nHeight; ++l) {
    for (int j = crop.nLeft; j < crop.nLeft + crop.nWidth; ++j) {
      if (!rotated) {
        int y = crop.nTop + l, x = j;
        // A position exactly one past the edge is pulled back to the last row or column; anything
        // further fails.
        if (y == H) y = H - 1;
        if (x == W) x = W - 1;
        if (x < 0 || y < 0 || x >= W || y >= H) {
          DebugMsg("Histogram Error : Out Of Bound\n");
          return E_FAIL;
        }
        count(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2));
        continue;
      }
      // The crop turns about its top left corner. At 90 degrees, with nLeft 10 and nTop 50, the
      // third pixel of the first row is read at about x = 10, y = 48.
      double y = crop.nTop + l * c - (j - crop.nLeft) * s;
      double x = crop.nLeft + (j - crop.nLeft) * c + l * s;
      // Rotation can push edge samples slightly outside, so positions less than two pixels below
      // zero are moved to 0.
      if (x > -2 && x < 0) x = 0;
      if (y > -2 && y < 0) y = 0;
      int xi = static_cast<int>(x), yi = static_cast<int>(y);
      if (xi == W) xi = W - 1;
      if (yi == H) yi = H - 1;
      if (x < 0 || y < 0 || xi > W - 1 || yi > H - 1) {
        DebugMsg("CropRotate Histogram Error : Out Of Bound");
        return E_FAIL;
      }
      // At the last column or row the neighbour is the pixel itself. A position of W + 0.3, pulled
      // back to W - 1, then weighs one sample by -0.3 and 1.3, which still sums to 1.
      const int xr = xi + 1 < W ? xi + 1 : xi, yd = yi + 1 < H ? yi + 1 : yi;
      // Bilinear weights that add up to 1: x = 2.25 and y = 3.5 give 0.375, 0.125, 0.375 and
      // 0.125.
      const double w00 = (xi + 1 - x) * (yi + 1 - y), w10 = (x - xi) * (yi + 1 - y);
      const double w01 = (xi + 1 - x) * (y - yi), w11 = (x - xi) * (y - yi);
      double v[3];
      for (int ch = 0; ch < 3; ++ch)
        v[ch] = static_cast<int>(sample(xi, yi, ch) * w00 + sample(xr, yi, ch) * w10 + sample(xi, yd, ch) * w01 +
                                 sample(xr, yd, ch) * w11 + 0.5);
      count(v[0], v[1], v[2]);
    }
  }

  int maxBin[3] = {0, 0, 0};
  for (int i = 0; i < 256; ++i) {
    // Merging must come before the maximum search, which reads the merged bins. Counts of 5, 9 and
    // 2 all become 9, so the three maxima end up equal and the bins no longer add up to the pixel
    // count.
    if (bMerge) {
      const int m = std::max(dist.HistogramR[i], std::max(dist.HistogramG[i], dist.HistogramB[i]));
      dist.HistogramR[i] = dist.HistogramG[i] = dist.HistogramB[i] = m;
    }
    // The strict comparison keeps the lowest bin on a tie; maxBin serves only the log line.
    if (dist.HistogramR[i] > dist.nMaxHistogramR) dist.nMaxHistogramR = dist.HistogramR[i], maxBin[0] = i;
    if (dist.HistogramG[i] > dist.nMaxHistogramG) dist.nMaxHistogramG = dist.HistogramG[i], maxBin[1] = i;
    if (dist.HistogramB[i] > dist.nMaxHistogramB) dist.nMaxHistogramB = dist.HistogramB[i], maxBin[2] = i;
  }
  DebugMsg("== MAX Histogram: R %d(%d), G %d(%d) B %d(%d), L %d(%d)", dist.nMaxHistogramR, maxBin[0],
           dist.nMaxHistogramG, maxBin[1], dist.nMaxHistogramB, maxBin[2], dist.nMaxHistogramL, 0);
  return S_OK;
}
