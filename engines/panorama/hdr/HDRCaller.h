// The panorama engine's HDR tone mapper for single photographs: the light
// analysis of a photograph's brightest channel (black and white levels,
// cumulative histogram, valleys) from which the fill-light curve is placed,
// the luminance gradient mask that weights it, and the hue-keeping exposure
// step, run on 16-bit ProPhoto copies of a 3 x 3 grid of overlapping tiles
// with two pools of dedicated workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "panorama/hdr/effect/ExposureAdjuster.h"
#include "panorama/hdr/effect/FillLightAdjuster.h"
#include "platform/VxResult.h"
#include "imaging/tone/ValleyInfo.h"

namespace panorama {

using ::tagValleyInfo;
using engutil::QvImage;
using engutil::QvRect;
using engutil::QvSize;

constexpr int HISTOGRAM_SIZE = 256;

// The weights of R, G and B in the luminance.
extern const double RGBTToLightWeight[3];

struct tagLightInfo {
  bool bAnalyzed = false;
  float fMaxGradient = -32767.0f;
  float fMinGradient = 32767.0f;  // the gradient mask's divisor
  int32_t nBlackLevel[3] = {};
  int32_t nMidLevels[12] = {};
  int32_t nWhiteLevel[3] = {};
  int32_t HistogramGrey8BitCU[HISTOGRAM_SIZE] = {};  // entry 255: the pixel count
  std::vector<tagValleyInfo> valleys;                // by start bin
};

class HDRCaller {
 public:
  // One exposure worker's record: written before each dispatch, read by
  // that worker after its start signal.
  struct ExposureThreadParameter {
    int32_t nIndex = 0;
    HDRCaller* pCaller = nullptr;
    PIXEL* pSrc = nullptr;  // B, G, R, A
    PIXEL* pDst = nullptr;  // may equal pSrc
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nStride = 0;     // 16-bit elements
    int32_t nPixelStep = 4;  // 16-bit elements
    int32_t nExposure = 0;   // thousandths of a stop
  };

  // The blur geometry of a W x H photograph: d = max(max(W, H) / 1024,
  // 0.5), base radius 2d, the three radii and the tile margin (the largest
  // radius).
  struct Geometry {
    float fScale = 0.5f;
    float fBase = 1.0f;
    int nRadius[3] = {};
    int nMargin = 0;
  };
  static Geometry GetGeometry(int nWidth, int nHeight);
  // Tile (nRow, nColumn) of the 3 x 3 grid; the last row and column take
  // the remainder.
  static QvRect GetTile(int nWidth, int nHeight, int nRow, int nColumn);

  // A band routine the gradient workers run in their third mode: rows
  // nFirst ... nFirst + nRows - 1 of one step of the photograph.
  struct RowJob {
    virtual void Run(int nFirst, int nRows) const = 0;

   protected:
    ~RowJob() = default;
  };

  // One gradient worker's record: written before each dispatch, read by
  // that worker after its start signal.
  struct GradientMaskThreadParameter {
    int32_t nIndex = 0;
    HDRCaller* pCaller = nullptr;
    int32_t nMode = 0;  // 0 luminance band, 1 gradient-mask band, 2 the job's band
    const RowJob* pJob = nullptr;  // mode 2
    int32_t nJobRows = 0;          // mode 2: the rows shared among the workers
    tagPixelBuffer* pSrc = nullptr;
    tagPixelBuffer* pLumi = nullptr;
    tagPixelBuffer* pMask = nullptr;
    float fScale = 1.0f;
    int32_t nFullWidth = 0;
    int32_t nFullHeight = 0;
    float fMaxGradient = 0.0f;
    float fMinGradient = 0.0f;
  };

  // The logarithm and gamma tables and the gradient workers
  // ("machdep.cpu.thread_count", at least one).
  HDRCaller();
  ~HDRCaller();
  HDRCaller(const HDRCaller&) = delete;
  HDRCaller& operator=(const HDRCaller&) = delete;

  // Levels, cumulative 256-bin histogram and valleys of max(B, G, R) of a
  // 16-bit four-element buffer. E_POINTER without pixels, E_OUTOFMEMORY
  // (record unchanged) without work arrays. A buffer of no pixels leaves
  // levels and histogram 0 and no valleys.
  HRESULT FindValley(tagPixelBuffer& buffer, tagLightInfo& lightInfo);
  // The valley test over the smoothed response from bin nFirst up to nEnd:
  // 1 with nTurn and nLast written for a valley, else 0 (nLast written).
  int FindValleyFromDiffFunction(int nFirst, const double* pdResponse, const int* pnCumulative, int nTotal, int nEnd,
                                 int& nTurn, int& nLast) const;
  // Adds max(B, G, R) of every pixel of width x height to a 65536-entry
  // histogram.
  HRESULT m_fnGenerateInfoGrey(const tagPixelBuffer& buffer, int nWidth, int nHeight, int* pnHistogram) const;
  // The first index whose entry reaches nValue; nCount when none; 0 for no
  // table.
  int GetIndexFromInvFunction(int nValue, const int* pnTable, int nCount) const;
  // The blur radius of gradient level nLevel for an image of that size.
  int GetGradientRadiusSize(int nWidth, int nHeight, float fScale, int nLevel) const;

  // Where a pixel's log-luminance lies below that of its three blurred
  // surroundings, a mask value from the gamma table of min(a / fMinGradient,
  // 1); 0 where it does not, and everywhere for a bound that is not a
  // negative number (the default record's 32767 among them). The mask is
  // the caller's, one channel of the source's size. E_POINTER without
  // pixels, E_OUTOFMEMORY without planes.
  HRESULT GetLumiGradientMask(const tagPixelBuffer& source, float fScale, int nFullWidth, int nFullHeight,
                              tagPixelBuffer& mask, float fMaxGradient, float fMinGradient);
  // Allocates the mask (stride = width) and fills it with the light info's
  // bounds at scale 1.
  HRESULT CreateGradientMask(tagPixelBuffer& source, int nFullWidth, int nFullHeight, tagLightInfo& lightInfo,
                             tagPixelBuffer& mask);
  HRESULT ReleaseGradientMask(tagPixelBuffer& mask);
  static void* GetGradientMaskMultiThread(void* pParameter);
  // The band routines of the two modes over rows nFirst ... nFirst + nRows - 1.
  HRESULT GetLuminance_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows) const;
  HRESULT GetGradientMask_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows,
                                 signed char bUseMinGradient) const;
  // Their SSE4.1 forms (HDRCaller_SSE4.cpp), for a processor of SIMD level
  // 5 or more; four pixels at a time, a row's last width mod 4 pixels in
  // the plain form. The luminance is summed in single precision and
  // rounded to nearest (the plain form truncates a double), so its gamma
  // table index can be one above the plain one; the gradient mask divides
  // by 3 through a refined reciprocal, so its index can differ by one.
  HRESULT GetLuminance_SSE4_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows) const;
  HRESULT GetGradientMask_SSE4_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows,
                                      signed char bUseMinGradient) const;

  // Tone-maps an 8-bit BGR sRGB photograph into a destination of its
  // geometry (which may be the photograph itself); the light info is
  // analysed on first use. E_POINTER for a null argument; E_INVALIDARG for
  // a source that is not 8-bit 3-channel, a destination of another
  // geometry, or a non-finite exposure or fill light; E_OUTOFMEMORY when a
  // working image cannot be made. On failure the destination is untouched.
  HRESULT DoHDR(const QvImage* pSource, QvImage* pDestination, double dExposure, double dFillLight,
                tagLightInfo* pLightInfo);

  void InitHDR();
  HRESULT GenerateExposureEffectData(int nPreset);
  // E_OUTOFMEMORY (all four tables null) when the tables cannot be made.
  HRESULT GenerateExposureEffectData(double dExposure);
  HRESULT DoExposure(tagPixelBuffer& source, tagPixelBuffer& destination, double dExposure);
  HRESULT AdjustExposure(tagPixelBuffer& source, tagPixelBuffer& destination, double dExposure,
                         tagBufferData* pUnused, const std::vector<double>& unused);
  HRESULT m_fnAdjustMaskExposureProPhoto_Fast(tagPixelBuffer& source, tagPixelBuffer& destination,
                                              tagBufferData* pUnused, double dExposure,
                                              const std::vector<double>& unused);
  // The weighted exposure of rows nFirst ... nFirst + nRows - 1.
  HRESULT m_fnAdjustMaskExposureProPhoto_Fast(const ExposureThreadParameter* p, int nFirst, int nRows) const;
  // Steps 1 to 3 of the weighted exposure of one pixel, unclamped.
  HRESULT m_fnApplyWeightExposure(int nExposure, const int* pnInput, int* pnOutput) const;
  // Moves the middle channel of the mapped pixel towards the position that
  // keeps the source's hue, never past its source value.
  HRESULT m_fnAvoidHueShift(const PIXEL* pSrc, int32_t* pDst) const;
  HRESULT m_fnAdjustGlobalExposure(const tagPixelBuffer& source, tagPixelBuffer& destination);
  HRESULT m_fnExposureGenerateTable();
  HRESULT m_fnExposureReleaseTable();
  void GenerateShadowData(const QvImage* pSource, double dFillLight, tagLightInfo* pLightInfo);
  HRESULT GenerateShadowEffectData(double dFillLight, tagLightInfo& lightInfo);
  HRESULT DoShadow(tagPixelBuffer& source, tagPixelBuffer& destination, int nFullWidth, int nFullHeight,
                   double dUnused, tagLightInfo* pLightInfo);
  HRESULT SetLighting(tagPixelBuffer& source, tagPixelBuffer& destination, tagPixelBuffer& mask,
                      tagLightInfo& lightInfo);
  HRESULT ApplyToneMappingMask(tagPixelBuffer& source, tagPixelBuffer& destination, tagPixelBuffer& mask,
                               tagLightInfo& lightInfo);
  static void m_fnSetupPixelBuffer(int nWidth, int nHeight, int nRowBytes, int nDepth, int nBoundary,
                                   COLOR_SPACE eColorSpace, PIXEL* pPixels, tagPixelBuffer& buffer);
  static void m_fnSetupBufferData(int nWidth, int nHeight, int nStride, int nDepth, int nBoundary,
                                  PIXEL_FORMAT eFormat, COLOR_SPACE eColorSpace, BYTE* pPixels,
                                  tagBufferData& buffer);
  static void* ApplyExposureMultiThread(void* pParameter);

  int GetThreadCount() const { return m_nThreadCount; }
  bool HasExposureTables() const {
    return m_pExpCurveTable && m_pHighlightCurveTable && m_pPow2Table && m_pInvPow2Table;
  }
  CExposureAdjuster& ExposureAdjuster() { return m_ExposureAdjuster; }

  // The SSE level that chooses the band and blur forms: the processor's
  // ladder (SSE 1, SSE2 2, SSE3 3, SSSE3 4, SSE4.1 5, SSE4.2 6). Tests
  // lower it to reach the plain forms.
  int32_t GetSIMDLevel() const { return m_nSIMDLevel; }
  void SetSIMDLevel(int32_t nLevel) { m_nSIMDLevel = nLevel; }

  // Tests give the band routines planes of their own through it.
  friend struct HDRCallerProbe;

  // Test hook: called before each light analysis with the analysed size.
  void (*m_pfnOnAnalysis)(void* pContext, int nWidth, int nHeight) = nullptr;
  void* m_pOnAnalysisContext = nullptr;

 private:
  // Analyses the light of a photograph into the record (step 1 of DoHDR).
  HRESULT m_fnAnalyseLight(const QvImage* pSource, tagLightInfo& lightInfo);
  // Runs the exposure workers over the record's buffers and waits for all;
  // a worker whose thread never started has its band run here.
  HRESULT m_fnDispatchExposure(const ExposureThreadParameter& request);
  // Runs mode nMode on every gradient worker and waits for all; a worker
  // whose thread never started has its band run here.
  HRESULT m_fnDispatchGradient(const GradientMaskThreadParameter& request);
  // Columns nFirstColumn ... width - 1 of row y of the weighted exposure
  // through the prepared table (the SSE4.1 form ends its rows with them).
  void m_fnTableExposureColumns(const ExposureThreadParameter& p, const int32_t* pnTable, int64_t y,
                                int64_t nFirstColumn) const;
  // The weighted exposure's band through the prepared table, four pixels
  // of four samples at a time (HDRCaller_SSE4.cpp, SIMD level 5 or more);
  // the same values as the plain form.
  HRESULT m_fnAdjustMaskExposure_SSE4(const ExposureThreadParameter* p, int nFirst, int nRows,
                                      const int32_t* pnTable) const;
  // Runs job over nRows rows on the gradient workers (mode 2) and waits
  // for all; fn(nFirst, nRows) through m_fnRunRows.
  HRESULT m_fnDispatchRows(int nRows, const RowJob& job);
  template <class Fn>
  HRESULT m_fnRunRows(int nRows, Fn fn);
  // The exposure workers' request over a source of four samples a pixel
  // (thousandths of dExposure), the weight table prepared for it.
  ExposureThreadParameter m_fnExposureRequest(const tagPixelBuffer& source, PIXEL* pDst, double dExposure);
  // The weighted exposure of every channel value for nExposure, made when
  // the exposure tables are there and the table is not already for it.
  void m_fnPrepareWeightTable(int32_t nExposure);
  void m_fnReleasePlanes();
  // The band of the record's mode in the form the SIMD level chooses.
  void m_fnRunGradientBand(const GradientMaskThreadParameter* p, int nFirst, int nRows) const;
  // Columns nFirstColumn ... width - 1 of row y in the plain form of each
  // band (the SIMD forms end their rows with them); the record's buffers
  // and the tables are checked by the caller.
  void m_fnLuminanceColumns(const GradientMaskThreadParameter& p, int64_t y, int64_t nFirstColumn) const;
  void m_fnGradientMaskColumns(const GradientMaskThreadParameter& p, int64_t y, int64_t nFirstColumn,
                               float fDivisor) const;
  // The gradient band's record, planes and tables are there: E_POINTER
  // (logged) for the first that is missing.
  HRESULT m_fnCheckGradientBand(const GradientMaskThreadParameter* p) const;
  // The gradient ratio's divisor: the record's fMinGradient, or
  // -ln(boundary) of the luminance buffer.
  static float m_fnGradientDivisor(const GradientMaskThreadParameter& p, signed char bUseMinGradient);

  engutil::ColorConverter m_ColorConverter;
  CExposureAdjuster m_ExposureAdjuster;
  float* m_pExpCurveTable = nullptr;          // (e^(2i/65535) - 1) / (e^2 - 1)
  int32_t* m_pHighlightCurveTable = nullptr;  // 65535 (1 - e^(-4i/65535)) / (1 - e^-4)
  float* m_pPow2Table = nullptr;              // 2^(i/1000), 12001 entries
  float* m_pInvPow2Table = nullptr;           // 2^(-i/1000), 12001 entries
  CFillLightAdjuster m_FillLightAdjuster;
  std::unique_ptr<float[]> m_pLogTable;    // ln(i + 1)
  std::unique_ptr<int32_t[]> m_pGammaTable;  // 65535 (i / 65535)^0.55
  tagPixelBuffer m_LumiBuffer;
  PIXEL* m_pBlurred[3] = {};
  size_t m_nPlaneCapacity = 0;  // samples each of the four planes holds
  // While DoHDR runs: the planes stay from tile to tile, made once for the
  // largest tile's samples.
  bool m_bKeepPlanes = false;
  size_t m_nPlaneReserve = 0;
  std::unique_ptr<int32_t[]> m_pnWeightTable;  // channel value to its weighted exposure
  int32_t m_nWeightTableExposure = 0;
  bool m_bWeightTable = false;
  int32_t m_nSIMDLevel = 0;
  std::unique_ptr<ExposureThreadParameter[]> m_pExposureParams;
  std::unique_ptr<engutil::PThreadControl[]> m_pExposureThreads;
  std::unique_ptr<bool[]> m_pbExposureRunning;
  std::unique_ptr<GradientMaskThreadParameter[]> m_pGradientParams;
  std::unique_ptr<engutil::PThreadControl[]> m_pGradientThreads;
  std::unique_ptr<bool[]> m_pbGradientRunning;
  int32_t m_nThreadCount = 1;
};

}  // namespace panorama
