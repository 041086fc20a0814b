// An unsharp mask of the luma plane over a 3 x 3 binomial blur, changed in
// place: with B the blur at sixteen times scale (rounding 8 included) and
// g = 16 Y - B, each pixel of rows 1 .. H - 2 becomes
//   clamp(Y + ((g m) >> 16), 0, 255)
// with the signed 16-bit gain m = 32 a (plain) or (a / 4) V (adaptive),
// V = max(256 - |256 - G|, 128) and G the larger blur difference of the
// two neighbours across and along the row. Edge columns repeat; rows 0
// and H - 1 never change. Gains past the 16-bit range are held at its
// ends (an amount above 1,023 plain or 511 adaptive), so a large amount
// never sharpens with the wrong sign.
//
// The sum buffer (W rounded up to 8, H + 2 rows) is made once per picture
// size by SetDenoiseImage; planes handed later must have that size and
// stride. No workers: one call at a time.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/denoise/IDenoiseProcess.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class Sharpen : public IDenoiseProcess {
 public:
  Sharpen() = default;
  ~Sharpen();
  Sharpen(const Sharpen&) = delete;
  Sharpen& operator=(const Sharpen&) = delete;

  void SetDenoiseParameter(DenoiseParameter parameter) override;
  // Takes the size and stride (the planes are not kept) and makes the sum
  // buffer anew; throws std::bad_alloc with the member left null.
  void SetDenoiseImage(DenoiseImageYUV image);
  // Mode 0 plain, 1 adaptive, any other nothing; an amount of 0 or less
  // does nothing. Always 1.
  int GetDenoiseImage(DenoiseImageYUV& image) override;
  void SharpenImage(uint8_t* pY, int nAmount);
  // An amount below 1 does nothing.
  void AdaptiveSharpenImage(uint8_t* pY, int nAmount);

 private:
  // Sum buffer row k + 1 = horizontal sums of luma row k; false when the
  // plane is too small to change (fewer than 3 rows) or no buffer exists.
  bool SumRows(const uint8_t* pY);

  DenoiseParameter m_denoiseParameter;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  int16_t* m_pSumBuffer = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
