// How far a buffer record reaches from its pixels, and the refusal of one
// that reaches past an array the module made.
#include <gtest/gtest.h>

#include <climits>

#include "PixelRecords.h"
#include "support/CountedArray.h"

namespace {

using Dorvik::BufferData;

// With the defaults a pixel takes 4 bytes, so a row of 16 pixels is 64 bytes. The pixel pointer is
// not set here; tests that need one assign it.
BufferData Record(int w, int h, int stride, int channels = 4, Dorvik::COLOR_DEPTH depth = Dorvik::COLOR_8BIT) {
  BufferData b;
  b.nWidth = w;
  b.nHeight = h;
  b.nStride = stride;
  b.nChannelNumber = channels;
  b.nColorDepth = depth;
  return b;
}

TEST(PixelRecords, ReachIsTheRowsToTheEndOfTheLastOne) {
  struct Row {
    const char* name;
    BufferData record;
    int64_t reach;
  };
  // All rows but the last count one stride, and the last counts the larger of stride and row
  // bytes. A stride of 16 under a 64-byte row gives 7 * 16 + 64 = 176, while a stride of 80 gives
  // 8 * 80 = 640. Backward rows give -1, and a result too large for 64 bits stops at INT64_MAX.
  const Row rows[] = {
      {"packed", Record(16, 8, 64), 8 * 64},
      {"padded rows", Record(16, 8, 80), 8 * 80},
      {"a stride below the row", Record(16, 8, 16), 7 * 16 + 64},
      {"16-bit samples", Record(16, 8, 64, 4, Dorvik::COLOR_16BIT), 7 * 64 + 128},
      {"one channel", Record(16, 8, 16, 1), 8 * 16},
      {"no channels count one", Record(16, 8, 0, 0), 7 * 0 + 16},
      {"no rows", Record(16, 0, 64), 0},
      {"negative width", Record(-16, 8, 64), 0},
      {"rows backwards", Record(16, 8, -64), -1},
      {"2^31 rows of 2^31 bytes", Record(INT_MAX / 4, INT_MAX, INT_MAX), int64_t{INT_MAX} * INT_MAX},
      {"a reach past 64 bits", Record(INT_MAX, INT_MAX, INT_MAX, INT_MAX, Dorvik::COLOR_16BIT), INT64_MAX},
  };
  for (const Row& r : rows) EXPECT_EQ(canvas::RecordReach(r.record), r.reach) << r.name;
  // A reach of -1 must be refused even against the largest size, which a bare "reach <= size"
  // comparison would let through.
  EXPECT_FALSE(canvas::RecordFits(Record(16, 8, -64), INT64_MAX));
}

TEST(PixelRecords, OnlyRecordsOverTheModulesArraysAreHeldToThem) {
  using Array = vxsupport::CountedArray<float, true>;
  // 128 floats are 512 bytes: exactly 8 rows of 64, so the record of 9 rows needs 576 and reaches
  // too far.
  Array* array = Array::Create(16 * 8);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(canvas::KnownPixelBytes(array->cast()), 16 * 8 * 4);
  BufferData fits = Record(16, 8, 64), tall = Record(16, 9, 64);
  fits.pBuffer = tall.pBuffer = reinterpret_cast<unsigned char*>(array->cast());
  // A null entry in the list is passed over.
  EXPECT_EQ(canvas::CheckKnownPixels({&fits, nullptr}), S_OK);
  // One record that reaches too far refuses the whole list.
  EXPECT_EQ(canvas::CheckKnownPixels({&fits, &tall}), E_INVALIDARG);
  // Pixels the module did not make (here: inside its array) are the caller's.
  BufferData inside = tall;
  // Arrays are known by their start address alone, so a pointer 4 bytes in is unknown, gets -1 and
  // is not measured.
  inside.pBuffer += 4;
  EXPECT_EQ(canvas::KnownPixelBytes(inside.pBuffer), -1);
  EXPECT_EQ(canvas::CheckKnownPixels({&inside}), S_OK);
  Array::Destroy(array);
  EXPECT_EQ(canvas::CheckKnownPixels({&tall}), S_OK);  // no longer an array of the module's
}

}  // namespace
