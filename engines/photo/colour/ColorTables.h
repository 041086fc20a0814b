// The colour converter's lookup tables, shared by every converter of the
// engine. Each per-pixel curve of the conversions is a read from one of them.
//
// Units. The sRGB decode tables give linear light on 0 ... 16383 for an
// 8-bit sRGB byte. The sRGB encode tables take a linear value l in units of
// 1/65535 at index l + kSRGBEncodeOffset, so that the overshoot of the
// colour matrices (-70000 ... 139999) stays inside. The ProPhoto encode
// tables take a linear 16-bit value; the decode table a gamma value in units
// of 1/131071, the merge table one in units of 1/32767.
//
// The tables are filled once per process, by the first Fill, before any
// caller of Fill reads them; after that they are only read. The two 8-bit
// sRGB tables are the utility library's (ColorConverter), which Fill fills.
#pragma once

#include <cstdint>

#include "engutil/colour/ColorConverter.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct ColorTables {
  static constexpr int32_t kSRGBEncodeOffset = engutil::ColorConverter::kSRGBEncodeOffset;
  static constexpr int32_t kSRGBEncodeEntries = engutil::ColorConverter::kSRGBEncodeEntries;
  static constexpr int32_t kProPhotoDecodeEntries = 131072;
  static constexpr int32_t kProPhotoMergeEntries = 32768;

  static constexpr const int32_t (&SRGBGammaDecodeTable)[256] = engutil::ColorConverter::SRGBGammaDecodeTable;
  static int16_t SRGBGammaDecodeTableShort[256];
  static constexpr const uint8_t (&SRGBGammaEncodeTable)[kSRGBEncodeEntries] =
      engutil::ColorConverter::SRGBGammaEncodeTable;
  static int16_t SRGBGammaEncodeTableShort[kSRGBEncodeEntries];  // 256 is 1.0
  static float ProPhotoRGBGammaEncodeTable[65536];               // 0 ... 1
  static uint16_t ProPhotoRGBGammaEncodeTableUSHORT[65536];
  static float ProPhotoRGBGammaEncodeTableScaled[65536];  // 0 ... 16383.5
  static uint16_t ProPhotoRGBGammaDecodeTable[kProPhotoDecodeEntries];
  static uint16_t ProPhotoRGBGammaDecodeTableMerge[kProPhotoMergeEntries];

  // Fills every table the first time it is called in the process; every
  // later call returns at once. Safe from any number of threads.
  static void Fill();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
