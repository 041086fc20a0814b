/*
 * Runs whole masks through SelectionMaskOperation and compares output bytes, result codes and
 * printed asserts. The input patterns are functions of the position, handed to TestMask, so the
 * expected byte can be worked out again for every output pixel. Modes 0 and 1 combine two masks,
 * while mode 3 crops and turns the first according to a setting. Outputs in the refusal tests
 * start from a known value, which shows whether a refused call wrote anything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "definitions/CropRotateSettings.h"
#include "MaskFixture.h"
#include "MaskForms.h"

using namespace selkit;

namespace {

// Together with Second this gives bytes that share some bits but not all, so a bitwise result
// differs from a logical one or a maximum. At (3, 0) First is 0x0F and Second 0x33: OR gives 0x3F
// and AND gives 0x03, neither of them an input.
unsigned char First(int x, int y) { return static_cast<unsigned char>(0x0F * ((x + y) % 2) | 0x30 * (y % 2)); }
unsigned char Second(int x, int y) { return static_cast<unsigned char>(0x33 * (x % 3 == 0) | 0xC0 * (y == 2)); }
// Distinct for every position of a 100 x 80 mask's rows and columns.
unsigned char Positions(int x, int y) { return static_cast<unsigned char>((3 * x + 7 * y) % 251); }
// Smooth, for sampled comparisons.
unsigned char Ramp(int x, int y) { return static_cast<unsigned char>(x + y); }

tagCropRotateSetting Crop(float fAngle, int nLeft, int nTop, int nWidth, int nHeight) {
  tagCropRotateSetting crop;
  crop.fAngle = fAngle;
  crop.nLeft = nLeft;
  crop.nTop = nTop;
  crop.nWidth = nWidth;
  crop.nHeight = nHeight;
  return crop;
}

}  // namespace

TEST(MaskOperationTest, ModeTable) {
  struct Case {
    int nMode;
    bool bSetting;
    HRESULT hr;
    int (*expected)(int a, int b, int old);  // output byte from mask1, mask2, the old output byte
  };
  // Modes 4 and 5 succeed but must leave the output alone, and mode 6 is refused even with a
  // setting. Modes 2 and 3 depend on their setting, so a null one is refused before any byte is
  // written.
  const Case cases[] = {
      {0, false, S_OK, [](int a, int b, int) { return a | b; }},
      {1, false, S_OK, [](int a, int b, int) { return a & b; }},
      {4, true, S_OK, [](int, int, int old) { return old; }},
      {5, true, S_OK, [](int, int, int old) { return old; }},
      {6, true, E_INVALIDARG, [](int, int, int old) { return old; }},
      {2, false, E_POINTER, [](int, int, int old) { return old; }},
      {3, false, E_POINTER, [](int, int, int old) { return old; }},
  };
  tagCropRotateSetting setting;
  for (const Case& c : cases) {
    TestMask m1(8, 4, First), m2(8, 4, Second), out(8, 4, (unsigned char)0x5A);
    CSelectionTool tool;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.hr, tool.SelectionMaskOperation(m1.Data(), m2.Data(), c.nMode, c.bSetting ? &setting : nullptr,
                                                out.Data()))
        << c.nMode;
    const std::string printed = testing::internal::GetCapturedStdout();
    // A null setting is reported on stdout; the refusal of mode 6 stays silent.
    EXPECT_EQ(c.hr == E_POINTER ? "[Assert]FUNCTION : file:  , Null Pointer : pSetting\n" : "", printed);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(c.expected(m1.at(x, y), m2.at(x, y), 0x5A), out.at(x, y)) << c.nMode;
  }
}

TEST(MaskOperationTest, MissingMasksAndSmallOperandsAreRefused) {
  const char* names[] = {"mask1", "mask2", "output"};
  for (int missing = 0; missing < 3; ++missing) {
    TestMask m[3] = {TestMask(4, 2), TestMask(4, 2), TestMask(4, 2)};
    tagSelectData d[3] = {m[0].Data(), m[1].Data(), m[2].Data()};
    d[missing].pBuffer = nullptr;
    CSelectionTool tool;
    testing::internal::CaptureStdout();
    EXPECT_EQ(E_POINTER, tool.SelectionMaskOperation(d[0], d[1], 9, nullptr, d[2]));  // before the mode
    EXPECT_EQ(std::string("[Assert]FUNCTION : file:  , Null Pointer : ") + names[missing] + ".pBuffer\n",
              testing::internal::GetCapturedStdout());
  }
  // An operand smaller than the output would be read past its end.
  TestMask small(4, 1), other(4, 2), out(4, 2, (unsigned char)9);
  CSelectionTool tool;
  // The small mask holds 4 bytes where the output needs 8. It is tried once as mask1 and once as
  // mask2, since both are read over the output's whole size.
  EXPECT_EQ(E_INVALIDARG, tool.SelectionMaskOperation(small.Data(), other.Data(), 0, nullptr, out.Data()));
  EXPECT_EQ(E_INVALIDARG, tool.SelectionMaskOperation(other.Data(), small.Data(), 1, nullptr, out.Data()));
  EXPECT_EQ(9, out.at(0, 1));
}

TEST(MaskOperationTest, CropWithoutRotationClampsAtTheEdges) {
  TestMask in(100, 80, Positions);
  for (float fAngle : {0.0f, 0.0005f}) {  // 0.0005 degrees is below the rotation threshold
    TestMask out(100, 80);
    const tagCropRotateSetting crop = Crop(fAngle, 10, 20, 100, 80);
    CSelectionTool tool;
    ASSERT_EQ(S_OK, tool.SelectionMaskOperation(in.Data(), in.Data(), 3, &crop, out.Data()));
    // The crop keeps the full size but starts at (10, 20), so it runs past the mask. Output column
    // 89 reads source column 99, and columns 90 to 99 repeat it; rows from 60 on repeat source row
    // 79.
    for (int k = 0; k < 80; ++k)
      for (int j = 0; j < 100; ++j)
        ASSERT_EQ(in.at(std::min(10 + j, 99), std::min(20 + k, 79)), out.at(j, k)) << j << "," << k << " " << fAngle;
  }
}

TEST(MaskOperationTest, QuarterTurnMapsColumnsToRows) {
  TestMask in(100, 80, Ramp), out(80, 100);
  tagCropRotateSetting crop = Crop(90.0f, 0, 79, 80, 100);
  CSelectionTool tool;
  ASSERT_EQ(S_OK, tool.SelectionMaskOperation(in.Data(), in.Data(), 3, &crop, out.Data()));
  // Output (0, 0) comes from source (0, 79), the crop's origin, and output (79, 99) from source
  // (99, 0). Ramp changes by 1 per pixel and peaks at 178 without wrapping, so a tolerance of 1
  // absorbs sampling error but not a wrong turn.
  for (int k = 0; k < 100; ++k)
    for (int j = 0; j < 80; ++j) ASSERT_LE(std::abs(in.at(k, 79 - j) - out.at(j, k)), 1) << j << "," << k;

  // A negative size, or one the output cannot hold, is refused.
  crop.nWidth = -5;
  EXPECT_EQ(E_INVALIDARG, tool.SelectionMaskOperation(in.Data(), in.Data(), 3, &crop, out.Data()));
  // One column more than the output's 80.
  crop.nWidth = 81;
  EXPECT_EQ(E_INVALIDARG, tool.SelectionMaskOperation(in.Data(), in.Data(), 3, &crop, out.Data()));
}
