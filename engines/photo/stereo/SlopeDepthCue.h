// The slope depth cue: depth grows from the top of the picture to the
// bottom, faster across rows that differ strongly from the next one than
// across rows of vertical texture. One profile value per row, filled into
// the row of the map (0 far, 255 near).
#pragma once

#include <cstdint>

#include "photo/include/StereoRecords.h"
#include "photo/stereo/DepthCue.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The measures of one pair of rows, `width` columns (a multiple of 16 for
// the SIMD form): sum |row - next|, sum |row(x) - row(x + 1)| (the last
// column reads the byte after the row) and the sums of both rows.
struct RowPairMeasures {
  int32_t nVerticalSAD = 0;
  int32_t nHorizontalSAD = 0;
  int32_t nRowSum = 0;
  int32_t nNextSum = 0;
};
RowPairMeasures MeasureRowPair_c(const uint8_t* row, const uint8_t* next, int32_t width);
RowPairMeasures MeasureRowPair_sse2(const uint8_t* row, const uint8_t* next, int32_t width);

class SlopeDepthCue {
 public:
  SlopeDepthCue();
  ~SlopeDepthCue();
  SlopeDepthCue(const SlopeDepthCue&) = delete;
  SlopeDepthCue& operator=(const SlopeDepthCue&) = delete;

  // Sizes the cue and (re)allocates its five row arrays (std::bad_alloc).
  void Initialize(int32_t width, int32_t height);
  void SetParameter(AmbrelParameter parameter);
  void Prepare() {}
  // Writes the map (W16 x H16 bytes at pitch W16) from the luma plane at
  // `pitch`; always {true, 255}.
  DepthCueResult GetDepthMap(unsigned char* map, DepthCueImage planes, int32_t pitch);
  // The whole computation, with `strength` in steps of 1/128.
  void CreateVerticalSkewMap(unsigned char* map, unsigned char* luma, int32_t pitch, int32_t strength);
  // The row measures alone; answers the luma sum of the last row measured
  // (0 when none is).
  int32_t GetScanlineSAD(unsigned char* luma, int32_t pitch);
  // The profile (H16 entries, valid until the next run or Initialize); the
  // other outputs are left as they are.
  void GetSlopeInfo(int32_t** profile, int32_t*, int32_t*, int32_t*, int32_t*);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  int32_t m_nStrength = 128;
  int32_t* m_pnVerticalSAD = nullptr;
  int32_t* m_pnSlopeProfile = nullptr;
  int32_t* m_pnRowSumChange = nullptr;
  int32_t* m_pnHorizontalSAD = nullptr;
  int32_t* m_pnSkew = nullptr;
  AmbrelParameter m_parameter;

 private:
  void FreeArrays();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
