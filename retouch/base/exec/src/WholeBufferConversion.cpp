// The whole-buffer working-space conversions of CColorTransform.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "retouch/common/ColorSelfTest.h"
#include "retouch/exec/ColorTransform.h"
#include "imaging/common/FastHSV.h"
#include "retouch/exec/ROMMRGBAccelerators.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// Describes one conversion for the shared runners below. The table pointer is only tested for
// null; the kernels get at their tables through the context, not through this record.
struct Direction {
  const char* szName;       // the operation's name in its log lines
  const PIXEL* pTable;      // the table the direction needs
  const char* szTableName;  // and its name in the failure line
  COLOR_SPACE eSpace;       // the record's fields afterwards
  int nDepth;
};

// Logs the missing table by name; callers turn a false into E_POINTER.
bool CheckTable(const Direction& dir) {
  if (dir.pTable) return true;
  DebugMsg("[Assert][_ChkPtrRtn_] %s is nullptr!", dir.szTableName);
  return false;
}

// The maximum stored here is what the exact conversions later read as the source range of the
// buffer, so it must match the samples just written.
void SetColorFields(tagPixelBuffer& buffer, const Direction& dir, int nMax) {
  buffer.eColorSpace = dir.eSpace;
  buffer.nChannelBoundary = nMax;
  buffer.nColorDepth = dir.nDepth;
}

// One interleaved conversion: the accelerator over the whole buffer, split
// by columns on the owner's pool when block multi-threading is on, else its
// whole job here.
template <class TAccelerator>
HRESULT RunInterleaved(const CROMMRGBColorContext* pContext, const Direction& dir, tagPixelBuffer& input,
                       int nMax, bool bWithMax) {
  DebugMsg("[%s] start", dir.szName);
  _ChkPtrRtn_(input.pBuffer);
  if (!CheckTable(dir)) return E_POINTER;
  int nMaxValue = nMax;  // the job's parameter; lives until every piece ran
  const tagVxRECT whole{0, 0, input.nWidth, input.nHeight};
  // Source and destination are the same buffer with the same stride, four samples per pixel, so
  // the conversion works in place. Only the directions into ProPhoto RGB hand over the maximum;
  // the others pass null, and nMax then reaches just the buffer's record.
  TAccelerator item(pContext, input.pBuffer, input.pBuffer, input.nStride, input.nStride, 4, 4, whole, whole,
                    bWithMax ? &nMaxValue : nullptr, true);
  HRESULT hr;
  // Holding the shared pointer keeps the pool alive for the whole run. When multi-threading is on
  // but the holder has no pool, the job still runs, on the calling thread.
  std::shared_ptr<vxretouch::CThreadPool> pPool;
  if (RetouchModuleInfo::s_bEnableSBMT) pPool = vxretouch::g_ThreadPoolPtr.Get();
  hr = pPool ? pPool->RunThreadTasks(&item) : item.Exec();
  // The record takes the new description whatever the run answers: pieces
  // of a run that failed elsewhere have converted their pixels. Only a
  // success logs the end line.
  SetColorFields(input, dir, nMax);
  if (hr < 0) return hr;
  DebugMsg("[%s] end", dir.szName);
  return hr;
}

// Also fixes the stride the split kernels are given: 4 x 64 = 256 samples, the full length of the
// run buffer.
constexpr int kSplitChunk = 64;

// One split conversion on the calling thread: blue, green and red of up to
// kSplitChunk pixels of a row are gathered into one interleaved run, which
// the direction's region kernel converts; then they go back to the planes.
template <class TKernel>
HRESULT RunSplit(const Direction& dir, tagPixelBuffer* pInputBGR, int nMax, TKernel kernel) {
  DebugMsg("[%s] start", dir.szName);
  _ChkPtrRtn_(pInputBGR);
  _ChkPtrRtn_(pInputBGR[0].pBuffer);
  _ChkPtrRtn_(pInputBGR[1].pBuffer);
  _ChkPtrRtn_(pInputBGR[2].pBuffer);
  if (!CheckTable(dir)) return E_POINTER;
  // The first plane's size rules all three, so the green and red planes must be at least as large.
  // Each plane keeps its own stride.
  const int nWidth = pInputBGR[0].nWidth;
  const int nHeight = pInputBGR[0].nHeight;
  PIXEL run[4 * kSplitChunk];
  for (int y = 0; y < nHeight; ++y) {
    // Strides count samples, not bytes. The product is widened first because a large plane can
    // pass the int range: row 50000 with a stride of 50000 starts at sample 2500000000.
    PIXEL* const rows[3] = {pInputBGR[0].pBuffer + static_cast<int64_t>(y) * pInputBGR[0].nStride,
                            pInputBGR[1].pBuffer + static_cast<int64_t>(y) * pInputBGR[1].nStride,
                            pInputBGR[2].pBuffer + static_cast<int64_t>(y) * pInputBGR[2].nStride};
    for (int x0 = 0; x0 < nWidth; x0 += kSplitChunk) {
      // The last run of a row may be shorter: a width of 150 gives runs of 64, 64 and 22 pixels.
      const int n = std::min(kSplitChunk, nWidth - x0);
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) run[4 * i + c] = rows[c][x0 + i];
        // Gives the kernel a defined fourth sample; it is not copied back, as the planes have no
        // place for it.
        run[4 * i + 3] = 0;
      }
      // The rectangle covers just the n gathered pixels of a single row, so samples left in the
      // buffer from a longer run lie outside it.
      const HRESULT hr = kernel(run, tagVxRECT{0, 0, n, 1});
      if (hr < 0) return hr;
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) rows[c][x0 + i] = run[4 * i + c];
    }
  }
  // The three records change only after every row has been converted.
  for (int c = 0; c < 3; ++c) SetColorFields(pInputBGR[c], dir, nMax);
  DebugMsg("[%s] end", dir.szName);
  return S_OK;
}

// The exact conversions and the self-tests walk red, green, blue of every
// pixel (samples 2, 1, 0).
template <class TVisit>
void ForEachRGB(tagPixelBuffer& input, TVisit visit) {
  // The visitor gets a pointer to sample 0 of each pixel and may write through it. Padding between
  // the row's end and the stride is not visited.
  for (int y = 0; y < input.nHeight; ++y) {
    PIXEL* p = input.pBuffer + static_cast<int64_t>(y) * input.nStride;
    for (int x = 0; x < input.nWidth; ++x, p += 4) visit(p);
  }
}

// With a peak of 255 and a mean squared error of 1 this logs about 48.13 dB. Identical results
// have an error of 0 and log an infinite ratio. The count is of samples, three per pixel, not of
// pixels.
void LogPSNR(double dSum, double dCount, double dPeak) {
  const double dMSE = dSum / dCount;
  const double dPSNR = 20.0 * std::log10(dPeak / std::sqrt(dMSE));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", dPSNR, dMSE, dSum);
}

}  // namespace

// The unnamed last parameter is ignored in the fast conversions; only the exact ones and their
// self-tests use the flag. Here nMax does not reach the accelerator and is just recorded as the
// buffer's new maximum.
HRESULT CColorTransform::m_fnFastProPhotoRGBtoSRGB(tagPixelBuffer& input, int nMax, bool) {
  const Direction dir{"m_fnFastProPhotoRGBtoSRGB", SRGBFastGammaEncode(), "m_pixelSRGBFastGammaEncode",
                      sRGB_SPACE, 8};
  return RunInterleaved<AcceleratorFastProPhotoRGBtoSRGB>(this, dir, input, nMax, false);
}

// Shares the table and the resulting record with the plain variant; only the accelerator type
// differs, so a change to either description belongs in both.
HRESULT CColorTransform::m_fnFastProPhotoRGBtoSRGB_SSE41(tagPixelBuffer& input, int nMax, bool) {
  const Direction dir{"m_fnFastProPhotoRGBtoSRGB_SSE41", SRGBFastGammaEncode(), "m_pixelSRGBFastGammaEncode",
                      sRGB_SPACE, 8};
  return RunInterleaved<AcceleratorFastProPhotoRGBtoSRGB_SSE41>(this, dir, input, nMax, false);
}

// The 16-bit counterpart has its own encode table and colour space, so the record afterwards says
// sRGB64 with depth 16 instead of sRGB with depth 8.
HRESULT CColorTransform::m_fnFastProPhotoRGBtoSRGB64(tagPixelBuffer& input, int nMax, bool) {
  const Direction dir{"m_fnFastProPhotoRGBtoSRGB64", SRGB64FastGammaEncode(), "m_pixelSRGB64FastGammaEncode",
                      sRGB64_SPACE, 16};
  return RunInterleaved<AcceleratorFastProPhotoRGBtoSRGB64>(this, dir, input, nMax, false);
}

// Towards ProPhoto RGB the accelerator needs the target maximum, hence the true at the end. The
// record ends with depth 16 even though the source is 8-bit sRGB.
HRESULT CColorTransform::m_fnFastSRGBtoProPhotoRGB(tagPixelBuffer& input, int nMax, bool) {
  const Direction dir{"m_fnFastSRGBtoProPhotoRGB", SRGBFastGammaDecode(), "m_pixelSRGBFastGammaDecode",
                      ROMMRGB_SPACE, 16};
  return RunInterleaved<AcceleratorFastSRGBtoProPhotoRGB>(this, dir, input, nMax, true);
}

HRESULT CColorTransform::m_fnFastSRGBtoProPhotoRGB_SSE41(tagPixelBuffer& input, int nMax, bool) {
  const Direction dir{"m_fnFastSRGBtoProPhotoRGB_SSE41", SRGBFastGammaDecode(), "m_pixelSRGBFastGammaDecode",
                      ROMMRGB_SPACE, 16};
  return RunInterleaved<AcceleratorFastSRGBtoProPhotoRGB_SSE41>(this, dir, input, nMax, true);
}

// Differs from the 8-bit source only in the decode table and the accelerator; the target record is
// the same.
HRESULT CColorTransform::m_fnFastSRGB64toProPhotoRGB(tagPixelBuffer& input, int nMax, bool) {
  const Direction dir{"m_fnFastSRGB64toProPhotoRGB", SRGB64FastGammaDecode(), "m_pixelSRGB64FastGammaDecode",
                      ROMMRGB_SPACE, 16};
  return RunInterleaved<AcceleratorFastSRGB64toProPhotoRGB>(this, dir, input, nMax, true);
}

// The lambda fits the region kernel to RunSplit: the run buffer is passed with its fixed stride
// and four samples per pixel, whatever the strides of the planes. No pool is involved, so the
// kernel runs on the calling thread.
HRESULT CColorTransform::m_fnFastProPhotoRGBtoSRGBSplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool) {
  const Direction dir{"m_fnFastProPhotoRGBtoSRGBSplitBGR", SRGBFastGammaEncode(), "m_pixelSRGBFastGammaEncode",
                      sRGB_SPACE, 8};
  return RunSplit(dir, pInputBGR, nMax, [this](PIXEL* run, tagVxRECT rect) {
    return FastProPhotoRGBtoSRGB_Accelerator_ROIProc(run, rect, 4 * kSplitChunk, 4);
  });
}

HRESULT CColorTransform::m_fnFastProPhotoRGBtoSRGBSplitBGR_SSE41(tagPixelBuffer* pInputBGR, int nMax, bool) {
  const Direction dir{"m_fnFastProPhotoRGBtoSRGBSplitBGR_SSE41", SRGBFastGammaEncode(),
                      "m_pixelSRGBFastGammaEncode", sRGB_SPACE, 8};
  return RunSplit(dir, pInputBGR, nMax, [this](PIXEL* run, tagVxRECT rect) {
    return FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(run, rect, 4 * kSplitChunk, 4);
  });
}

HRESULT CColorTransform::m_fnFastProPhotoRGBtoSRGB64SplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool) {
  const Direction dir{"m_fnFastProPhotoRGBtoSRGB64SplitBGR", SRGB64FastGammaEncode(),
                      "m_pixelSRGB64FastGammaEncode", sRGB64_SPACE, 16};
  return RunSplit(dir, pInputBGR, nMax, [this](PIXEL* run, tagVxRECT rect) {
    return FastProPhotoRGBtoSRGB64_Accelerator_ROIProc(run, rect, 4 * kSplitChunk, 4);
  });
}

// The kernels into ProPhoto RGB take the target maximum as an argument, so nMax is captured here,
// unlike in the opposite direction.
HRESULT CColorTransform::m_fnFastSRGBtoProPhotoRGBSplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool) {
  const Direction dir{"m_fnFastSRGBtoProPhotoRGBSplitBGR", SRGBFastGammaDecode(), "m_pixelSRGBFastGammaDecode",
                      ROMMRGB_SPACE, 16};
  return RunSplit(dir, pInputBGR, nMax, [this, nMax](PIXEL* run, tagVxRECT rect) {
    return FastSRGBtoProPhotoRGB_Accelerator_ROIProc(run, nMax, rect, 4 * kSplitChunk, 4);
  });
}

HRESULT CColorTransform::m_fnFastSRGBtoProPhotoRGBSplitBGR_SSE41(tagPixelBuffer* pInputBGR, int nMax, bool) {
  const Direction dir{"m_fnFastSRGBtoProPhotoRGBSplitBGR_SSE41", SRGBFastGammaDecode(),
                      "m_pixelSRGBFastGammaDecode", ROMMRGB_SPACE, 16};
  return RunSplit(dir, pInputBGR, nMax, [this, nMax](PIXEL* run, tagVxRECT rect) {
    return FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(run, nMax, rect, 4 * kSplitChunk, 4);
  });
}

// Must stay paired with the 16-bit decode table: RunSplit checks the table named in dir, while the
// kernel in the lambda is chosen separately.
HRESULT CColorTransform::m_fnFastSRGB64toProPhotoRGBSplitBGR(tagPixelBuffer* pInputBGR, int nMax, bool) {
  const Direction dir{"m_fnFastSRGB64toProPhotoRGBSplitBGR", SRGB64FastGammaDecode(),
                      "m_pixelSRGB64FastGammaDecode", ROMMRGB_SPACE, 16};
  return RunSplit(dir, pInputBGR, nMax, [this, nMax](PIXEL* run, tagVxRECT rect) {
    return FastSRGB64toProPhotoRGB_Accelerator_ROIProc(run, nMax, rect, 4 * kSplitChunk, 4);
  });
}

HRESULT CColorTransform::m_fnProPhotoRGBtoSRGB(tagPixelBuffer& input, int nMax, bool bEncode) {
  DebugMsg("[m_fnProPhotoRGBtoSRGB] start");
  _ChkPtrRtn_(input.pBuffer);
  const Direction dir{"m_fnProPhotoRGBtoSRGB", sRGBGammaEncodeMapping(), "m_pixel_sRGB_GammaEncodeMapping",
                      sRGB_SPACE, 8};
  if (!CheckTable(dir)) return E_POINTER;
  ForEachRGB(input, [&](PIXEL* p) {
    // The samples lie blue, green, red, while the converter takes red, green, blue; the copy
    // reverses them and the writes below reverse them back.
    const PIXEL in[3] = {p[2], p[1], p[0]};
    PIXEL out[3];
    // The sRGB side's maximum comes first and the ProPhoto side's second, here nMax and then the
    // buffer's current maximum. A pixel the converter rejects keeps its old samples, and the walk
    // goes on.
    if (ConvertFromProPhotoRGB(in, out, nMax, input.nChannelBoundary, bEncode, false) < 0) return;
    p[2] = out[0];
    p[1] = out[1];
    p[0] = out[2];
  });
  // Must follow the walk, since the lambda reads the old maximum from the same record for each
  // pixel.
  SetColorFields(input, dir, nMax);
  DebugMsg("[m_fnProPhotoRGBtoSRGB] end");
  return S_OK;
}

HRESULT CColorTransform::m_fnSRGBtoProPhotoRGB(tagPixelBuffer& input, int nMax, bool bDecode) {
  DebugMsg("[m_fnSRGBtoProPhotoRGB] start");
  _ChkPtrRtn_(input.pBuffer);
  const Direction dir{"m_fnSRGBtoProPhotoRGB", nullptr, "m_dsRGB_GammaDecodeMapping", ROMMRGB_SPACE, 16};
  // The decode table is tested through its own accessor, so dir carries a null pointer and
  // CheckTable is called just to log the name.
  if (!sRGBGammaDecodeMapping()) {
    CheckTable(dir);
    return E_POINTER;
  }
  ForEachRGB(input, [&](PIXEL* p) {
    const PIXEL in[3] = {p[2], p[1], p[0]};
    PIXEL out[3];
    // The maxima keep the order sRGB, then ProPhoto, so here the buffer's current maximum comes
    // first and nMax second, the reverse of m_fnProPhotoRGBtoSRGB.
    if (ConvertToProPhotoRGB(in, out, input.nChannelBoundary, nMax, bDecode, false) < 0) return;
    p[2] = out[0];
    p[1] = out[1];
    p[0] = out[2];
  });
  SetColorFields(input, dir, nMax);
  DebugMsg("[m_fnSRGBtoProPhotoRGB] end");
  return S_OK;
}

// Measures the fast conversion against the exact one on real pixels. The buffer is not just read:
// it ends up holding the fast result, and its colour space and maximum are updated to match.
HRESULT CColorTransform::m_fnTestProPhotoRGBtoSRGBPSNR(tagPixelBuffer& input, int nMax, bool bEncode) {
  DebugMsg("[m_fnTestProPhotoRGBtoSRGBPSNR] start");
  _ChkPtrRtn_(input.pBuffer);
  const Direction dir{"", SRGBFastGammaEncode(), "m_pixelSRGBFastGammaEncode", sRGB_SPACE, 8};
  if (!CheckTable(dir)) return E_POINTER;
  double dSum = 0.0;
  ForEachRGB(input, [&](PIXEL* p) {
    const PIXEL in[3] = {p[2], p[1], p[0]};
    PIXEL ref[3] = {0, 0, 0};
    ConvertFromProPhotoRGB(in, ref, nMax, input.nChannelBoundary, bEncode, false);
    // Overwrites the pixel in place, so the exact reference has to be computed first, from the
    // copy in in.
    FastProPhotoRGBtoSRGBPixel(p, p);
    for (int c = 0; c < 3; ++c) {
      // Index 2 - c pairs the reference's red, green, blue with samples 2, 1, 0. Doubles are used
      // because the square of a 16-bit difference can reach 65535 x 65535 = 4294836225, beyond
      // int.
      const double d = static_cast<double>(p[2 - c]) - ref[c];
      dSum += d * d;
    }
  });
  input.eColorSpace = sRGB_SPACE;
  input.nChannelBoundary = nMax;
  LogPSNR(dSum, static_cast<double>(input.nHeight) * input.nWidth * 3, nMax);
  DebugMsg("[m_fnTestProPhotoRGBtoSRGBPSNR] end");
  return S_OK;
}

// The same measurement for the other direction; nMax is both the target maximum of the two
// conversions and the peak in the ratio. The buffer is left in ProPhoto RGB.
HRESULT CColorTransform::m_fnTestSRGBtoProPhotoRGBPSNR(tagPixelBuffer& input, int nMax, bool bDecode) {
  DebugMsg("[m_fnTestSRGBtoProPhotoRGBPSNR] start");
  _ChkPtrRtn_(input.pBuffer);
  const Direction dir{"", SRGBFastGammaDecode(), "m_pixelSRGBFastGammaDecode", ROMMRGB_SPACE, 16};
  if (!CheckTable(dir)) return E_POINTER;
  double dSum = 0.0;
  ForEachRGB(input, [&](PIXEL* p) {
    const PIXEL in[3] = {p[2], p[1], p[0]};
    PIXEL ref[3] = {0, 0, 0};
    ConvertToProPhotoRGB(in, ref, input.nChannelBoundary, nMax, bDecode, false);
    FastSRGBtoProPhotoRGBPixel(p, p, nMax);
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(p[2 - c]) - ref[c];
      dSum += d * d;
    }
  });
  input.eColorSpace = ROMMRGB_SPACE;
  input.nChannelBoundary = nMax;
  LogPSNR(dSum, static_cast<double>(input.nHeight) * input.nWidth * 3, nMax);
  DebugMsg("[m_fnTestSRGBtoProPhotoRGBPSNR] end");
  return S_OK;
}

// Goes from sRGB64 to ProPhoto RGB and back, so the logged error is that of both fast directions
// together. The values are copied to out first because the two pixel functions work in place.
HRESULT CColorTransform::m_fnTestsRGB64TransformPSNR() {
  // The widened 8-bit values are k x 257, k = 0 .. 255.
  RoundTripPSNR("m_fnTestsRGB64TransformPSNR", [this](const PIXEL* in, PIXEL* out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    FastPixelSRGB64toProPhotoRGB(out[0], out[1], out[2], 65535);
    FastPixelProPhotoRGBtoSRGB64(out[0], out[1], out[2]);
  });
  return S_OK;
}

// Also a round trip: the error covers the conversion to HSV and the one back, and cannot tell
// which of them caused it.
void TestFastHSV48Transform() {
  RoundTripPSNR("TestFastHSV48Transform", [](const PIXEL* in, PIXEL* out) {
    uint32_t h = 0, s = 0, v = 0;
    FastRGB48toHSV(in[0], in[1], in[2], h, s, v);
    FastHSVtoRGB48(h, s, v, out[0], out[1], out[2]);
  });
}
