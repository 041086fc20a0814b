#include "photo/colour/ColorConvert.h"

#include <cmath>
#include <mutex>

namespace photo {
inline namespace VX_PHOTO_NS {

int16_t ColorConvert::SRGBGammaDecodeTableShort[65536];
float ColorConvert::ProPhotoRGBGammaEncodeTable[65536];
uint16_t ColorConvert::ProPhotoRGBGammaDecodeTable[kProPhotoDecodeEntries];

namespace {

// The sRGB decoding in double precision, odd.
double DecodeSRGB(double v) {
  const double a = std::fabs(v);
  const double d = a > 0.04045 ? std::pow((a + 0.055) / 1.055, 2.4) : a / 12.92;
  return v < 0 ? -d : d;
}

void FillOwnTables() {
  for (int i = 0; i < 65536; ++i)
    ColorConvert::SRGBGammaDecodeTableShort[i] = static_cast<int16_t>(
        std::rint(16383.0 * DecodeSRGB((i - ColorConvert::kSRGBDecodeShortOffset) / 32768.0)));
  for (int i = 0; i < 65536; ++i) {
    const float v = static_cast<float>(i) / 65535.0f;
    ColorConvert::ProPhotoRGBGammaEncodeTable[i] = v < 0.001953f ? 16.0f * v : std::pow(v, 0.5555556f);
  }
  for (int i = 0; i < ColorConvert::kProPhotoDecodeEntries; ++i) {
    const float a = static_cast<float>(i) / 131071.0f;
    const float r = a < 0.031248f ? a * 0.0625f : std::pow(a, 1.8f);
    ColorConvert::ProPhotoRGBGammaDecodeTable[i] = static_cast<uint16_t>(std::rint(65535.0 * r));
  }
}

}  // namespace

void ColorConvert::FillTables() {
  ColorTables::Fill();
  static std::once_flag filled;
  std::call_once(filled, FillOwnTables);
}

ColorConvert::ColorConvert() {
  MakeThreads();
  FillTables();
  m_decode_index_scale = 131071.0f;
}

ColorConvert::~ColorConvert() = default;

}  // namespace VX_PHOTO_NS
}  // namespace photo
