// The six process-wide tables of the version-4 converter: the rows that pin
// them, and every entry of those it shares with the other engines against
// this version's own definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "photo/colour/ColorConvert.h"

namespace photo {
namespace {

using T = ColorConvert;

// The sRGB decoding curve, extended to negative input by applying it to the magnitude and
// restoring the sign. For 128 / 255 it gives about 0.21586, and times 16383 that rounds to the
// 3536 expected below.
double DecodeSRGB(double v) {
  const double a = std::fabs(v);
  const double d = a > 0.04045 ? std::pow((a + 0.055) / 1.055, 2.4) : a / 12.92;
  return v < 0 ? -d : d;
}

// The inverse curve with the same treatment of the sign. It also accepts magnitudes above 1, which
// the encode tables need: -70000 / 65535 is about -1.068 and encodes to about -1.029, which times
// 256 rounds to -264.
double EncodeSRGB(double v) {
  const double a = std::fabs(v);
  const double e = a > 0.0031308 ? 1.055 * std::pow(a, 1 / 2.4) - 0.055 : 12.92 * a;
  return v < 0 ? -e : e;
}

class V4ColorTables : public testing::Test {
 protected:
  // The tests read the tables as static members without an object of their own, so one converter
  // is made and dropped before the first of them, to have its constructor's set-up done.
  static void SetUpTestSuite() { ColorConvert convert; }
};

TEST_F(V4ColorTables, RowsThatPinThem) {
  // The index offsets differ by table. The 16-bit decode table has zero at 32768, so 49152 stands
  // for 0.5; the encode tables have zero at 70000, so 70000 + 65535 stands for 1.
  struct Row {
    const char* table;
    long long got, want;
  } rows[] = {
      {"SRGBGammaDecodeTable[128]", T::SRGBGammaDecodeTable[128], 3536},
      {"SRGBGammaDecodeTable[255]", T::SRGBGammaDecodeTable[255], 16383},
      {"SRGBGammaDecodeTableShort[32768]", T::SRGBGammaDecodeTableShort[32768], 0},
      {"SRGBGammaDecodeTableShort[49152]", T::SRGBGammaDecodeTableShort[49152], 3507},
      {"SRGBGammaDecodeTableShort[65535]", T::SRGBGammaDecodeTableShort[65535], 16382},
      {"SRGBGammaDecodeTableShort[0]", T::SRGBGammaDecodeTableShort[0], -16383},
      {"SRGBGammaEncodeTableShort[0]", T::SRGBGammaEncodeTableShort[0], -264},
      {"SRGBGammaEncodeTableShort[70000]", T::SRGBGammaEncodeTableShort[70000], 0},
      {"SRGBGammaEncodeTableShort[135535]", T::SRGBGammaEncodeTableShort[70000 + 65535], 256},
      {"SRGBGammaEncodeTableShort[last]", T::SRGBGammaEncodeTableShort[209999], 356},
      {"SRGBGammaEncodeTable[135535]", T::SRGBGammaEncodeTable[70000 + 65535], 255},
      {"ProPhotoRGBGammaDecodeTable[4095]", T::ProPhotoRGBGammaDecodeTable[4095], 128},
      {"ProPhotoRGBGammaDecodeTable[65536]", T::ProPhotoRGBGammaDecodeTable[65536], 18820},
      {"ProPhotoRGBGammaDecodeTable[131071]", T::ProPhotoRGBGammaDecodeTable[131071], 65535},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.table;
  // The 16-bit decode table is odd about its middle.
  for (int i = 1; i < 32768; i += 97)
    EXPECT_EQ(T::SRGBGammaDecodeTableShort[32768 + i], -T::SRGBGammaDecodeTableShort[32768 - i]) << i;
}

// Every entry against this version's definitions: the sRGB tables (the
// shared ones) in double precision, the ProPhoto ones (its own) in single
// precision.
TEST_F(V4ColorTables, EveryEntryHoldsItsDefinition) {
  int wrong = 0;
  // The comparison is exact. Each mismatch is counted, but only the first eight are printed, so a
  // table that is wrong throughout does not flood the log.
  auto expect = [&wrong](const char* table, int index, double got, double want) {
    if (got != want && ++wrong <= 8) ADD_FAILURE() << table << '[' << index << "] " << got << " want " << want;
  };
  for (int i = 0; i < 256; ++i)
    expect("SRGBGammaDecodeTable", i, T::SRGBGammaDecodeTable[i], std::rint(16383 * DecodeSRGB(i / 255.0)));
  for (int i = 0; i < 65536; ++i)
    expect("SRGBGammaDecodeTableShort", i, T::SRGBGammaDecodeTableShort[i],
           std::rint(16383 * DecodeSRGB((i - 32768) / 32768.0)));
  for (int i = 0; i < 210000; ++i) {
    const double e = EncodeSRGB((i - 70000) / 65535.0);
    // The 8-bit table is clamped to 0..255, so its entries below index 70000 are 0. The short
    // table on the next line is not clamped and runs from -264 to 356.
    expect("SRGBGammaEncodeTable", i, T::SRGBGammaEncodeTable[i], std::fmin(std::fmax(std::rint(255 * e), 0), 255));
    expect("SRGBGammaEncodeTableShort", i, T::SRGBGammaEncodeTableShort[i], std::rint(256 * e));
  }
  for (int i = 0; i < 65536; ++i) {
    const float v = float(i) / 65535.0f;
    // The float overload of pow is meant here: computing in double would change the last bits and
    // break the exact comparison. The line and the power meet near v = 0.001953, where 16 * v is
    // about 0.03125.
    const float want = v < 0.001953f ? 16.0f * v : std::pow(v, 0.5555556f);
    expect("ProPhotoRGBGammaEncodeTable", i, T::ProPhotoRGBGammaEncodeTable[i], want);
  }
  for (int i = 0; i < 131072; ++i) {
    const float a = float(i) / 131071.0f;
    const float r = a < 0.031248f ? a * 0.0625f : std::pow(a, 1.8f);
    // Only the scaling is done in double. Index 4095 is still on the linear part: 4095 / 131071 is
    // about 0.031243, times 0.0625 and 65535 that is about 127.97, which rounds to 128.
    expect("ProPhotoRGBGammaDecodeTable", i, T::ProPhotoRGBGammaDecodeTable[i], std::rint(65535.0 * r));
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace photo
