/*
 * Holds the storage of the conversion tables and computes their entries from the sRGB and ProPhoto
 * curves, so that a conversion only has to index them. Fill runs FillAll once per process. The
 * order inside FillAll matters: the utility library's tables come first because the short sRGB
 * decode table is copied from one of them, and the merge table comes last because it samples the
 * finished ProPhoto decode table. Reading a table does not trigger the filling, so Fill must have
 * returned before the first read.
 */
#include "photo/colour/ColorTables.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace photo {
inline namespace VX_PHOTO_NS {

int16_t ColorTables::SRGBGammaDecodeTableShort[256];
int16_t ColorTables::SRGBGammaEncodeTableShort[kSRGBEncodeEntries];
float ColorTables::ProPhotoRGBGammaEncodeTable[65536];
uint16_t ColorTables::ProPhotoRGBGammaEncodeTableUSHORT[65536];
float ColorTables::ProPhotoRGBGammaEncodeTableScaled[65536];
uint16_t ColorTables::ProPhotoRGBGammaDecodeTable[kProPhotoDecodeEntries];
uint16_t ColorTables::ProPhotoRGBGammaDecodeTableMerge[kProPhotoMergeEntries];

namespace {

// The toe ends at the decimal 0.001953, not at 1/512: linear 127/65535 is
// still on it, 128/65535 is not.
double LinearToProPhoto(double o) { return o <= 0.001953 ? 16.0 * o : std::pow(o, 0.5555555555555556); }

// The argument is the table's single-precision step, widened.
double ProPhotoToLinear(double r) { return r <= 0.031248 ? r * 0.0625 : std::pow(r, 1.8); }

void FillAll() {
  using T = ColorTables;
  using C = engutil::ColorConverter;
  C::FillTables();
  for (int j = 0; j < 256; ++j) T::SRGBGammaDecodeTableShort[j] = static_cast<int16_t>(C::SRGBGammaDecodeTable[j]);
  for (int k = 0; k < T::kSRGBEncodeEntries; ++k) {
    const double s = C::SRGBEncodeCurve((k - T::kSRGBEncodeOffset) / 65535.0);
    T::SRGBGammaEncodeTableShort[k] = static_cast<int16_t>(std::rint(256.0 * s));
  }
  for (int l = 0; l < 65536; ++l) {
    const double e = LinearToProPhoto(l / 65535.0);
    const float encoded = static_cast<float>(e);
    T::ProPhotoRGBGammaEncodeTable[l] = encoded;
    T::ProPhotoRGBGammaEncodeTableUSHORT[l] = static_cast<uint16_t>(std::rint(encoded * 65535.0f));
    // Scaled from the double e, not from the rounded float, so it is rounded once. Entry 65535 is
    // exactly 16383.5.
    T::ProPhotoRGBGammaEncodeTableScaled[l] = static_cast<float>(e * 16383.5);
  }
  for (int m = 0; m < T::kProPhotoDecodeEntries; ++m) {
    const float r = static_cast<float>(m) / 131071.0f;
    // Entry 4095 is still on the toe: 4095 / 131071 is about 0.031243, times 0.0625 and 65535
    // about 127.97, stored as 128.
    T::ProPhotoRGBGammaDecodeTable[m] = static_cast<uint16_t>(std::rint(65535.0 * ProPhotoToLinear(r)));
  }
  // 4.0000916f is 4.000091552734375, close to 131071 / 32767; the product
  // is rounded in single precision.
  for (int r = 0; r < T::kProPhotoMergeEntries; ++r)
    T::ProPhotoRGBGammaDecodeTableMerge[r] =
        T::ProPhotoRGBGammaDecodeTable[static_cast<int>(std::rint(static_cast<float>(r) * 4.0000916f))];
}

}  // namespace

void ColorTables::Fill() {
  static std::once_flag filled;
  // A thread arriving while another fills the tables waits here until they are complete.
  std::call_once(filled, FillAll);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
