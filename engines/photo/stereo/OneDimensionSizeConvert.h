// One row of samples enlarged along its length: bilinear resampling from
// srcLength to dstLength samples through tables of positions and Q14
// weights, and the fixed four-times enlargement of one-byte samples and of
// four-byte pixels (quarter-pixel positions) that the view synthesis
// samples its shifted pixels from.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class OneDimensionSizeConvert {
 public:
  OneDimensionSizeConvert() = default;
  ~OneDimensionSizeConvert();
  OneDimensionSizeConvert(const OneDimensionSizeConvert&) = delete;
  OneDimensionSizeConvert& operator=(const OneDimensionSizeConvert&) = delete;

  // Nothing when both lengths are the stored ones; otherwise stores them
  // and rebuilds the tables (std::bad_alloc from the memory manager).
  void Initialize(int32_t srcLength, int32_t dstLength);
  // dstLength samples through the tables (Initialize first).
  void BilinearUpscaling(const uint8_t* src, uint8_t* dst) const;
  // 4 x srcLength samples from srcLength one-byte samples; the last sample
  // is repeated four times.
  void BilinearUpscaling4X(const uint8_t* src, uint8_t* dst) const;
  // 4 x srcLength bytes from a row of srcLength bytes of four-byte pixels;
  // the last pixel is repeated four times.
  void BilinearUpscaling4XRGB32(const uint8_t* src, uint8_t* dst) const;

  // Only the lengths, without tables: what the four-times forms read.
  void SetLengths(int32_t srcLength, int32_t dstLength) {
    m_nSrcLength = srcLength;
    m_nDstLength = dstLength;
  }
  int32_t SrcLength() const { return m_nSrcLength; }
  int32_t DstLength() const { return m_nDstLength; }
  const int32_t* Positions() const { return m_pPositions; }
  const int16_t* Weights() const { return m_pWeights; }

 private:
  void FreeTables();

  int32_t m_nSrcLength = 0;
  int32_t m_nDstLength = 0;
  int32_t* m_pPositions = nullptr;  // one per output sample
  int16_t* m_pWeights = nullptr;    // two per output sample, Q14
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
