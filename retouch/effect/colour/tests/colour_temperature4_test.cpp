/*
 * Tests the fourth colour temperature effect from its adaptation matrix to the pixels it writes,
 * and its white balance estimates from a picked colour or a whole picture. Record values become a
 * CWhiteBalanceSetting, GenerateEffectData turns that into a matrix and a blue table held in
 * CWhiteBalanceData, and the pixel passes read both from there. The CPU block pass serves as the
 * reference: the striped pass must match it exactly, and the OpenCL pass to within one level. Pass
 * writes static switches, so a test that calls it declares a ScopedSwitches first. Output
 * variables are mostly preset to odd values, so that a written result can be told from an
 * untouched one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "WhiteBalanceImage.h"
#include "WhiteBalanceRecord.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/ColorTemperature4.h"
#include "ocl/OclBuffer.h"

namespace {

using pipelinekit::HaveOpenCL;
using pipelinekit::ScopedSwitches;
using pipelinekit::SetPoolThreads;

// Rows are cones and columns are X, Y, Z. Each row sums to 1, so XYZ (1, 1, 1) gives the cone
// response (1, 1, 1).
const double kCAT02[3][3] = {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}};
// Rounded to nine decimals, so its product with kCAT02 is the identity only to about that
// precision. The 1e-9 tolerances below allow for it.
const double kCAT02Inverse[3][3] = {{1.096123821, -0.278869, 0.182745179},
                                    {0.454369042, 0.473533154, 0.072097804},
                                    {-0.009627609, -0.005698031, 1.01532564}};

// Writes out = a · b for column vectors, so b acts first. The entries of out are written while a
// and b are still being read, so out must be a different array from both.
void Mul(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// The cone gains an adaptation matrix applies: diag(D) = CAT02 · M · CAT02⁻¹.
void Gains(const double M[3][3], double D[3]) {
  // Only the diagonal of the product is kept. For an M of the form CAT02⁻¹ · diag(D) · CAT02 the
  // other entries are nothing but rounding.
  double t[3][3], d[3][3];
  Mul(kCAT02, M, t);
  Mul(t, kCAT02Inverse, d);
  for (int k = 0; k < 3; ++k) D[k] = d[k][k];
}


// Effect data filled for one record, ready to hand to a pass. InitEffectData has to come before
// GenerateEffectData. The constructor uses EXPECT because the fatal ASSERT macros contain a return
// that a constructor cannot take, so a failure is recorded and construction still completes.
struct Generated {
  CWhiteBalanceData data;
  explicit Generated(const tagWBSetting& record) {
    CColorTemperature4 effect;
    CWhiteBalanceSetting s(record);
    EXPECT_EQ(S_OK, data.InitEffectData());
    EXPECT_EQ(S_OK, effect.GenerateEffectData(&s, &data));
  }
  // True when every level maps to itself, which means the blue table changes nothing. It stops at
  // the first level that differs.
  bool TableIsIdentity() const {
    for (int j = 0; j < CWhiteBalanceData::kTableSize; ++j)
      if (data.p_blue_correction_table[j] != j) return false;
    return true;
  }
};

// White point 5000 K / 0 against chosen pairs from warm to cold, green to
// magenta.
const tagWBSetting kSettings[] = {Record(5000, 0, 5000, 0),   Record(5000, 0, 2000, 0),   Record(5000, 0, 3000, 40),
                                  Record(5000, 0, 5300, 5),
                                  Record(5000, 0, 6500, 0),   Record(5000, 0, 12000, -80), Record(5000, 0, 50000, 300),
                                  Record(6500, 10, 4000, -300)};

TEST(ColorTemperature4, AdaptationIsNormalisedAndItsBlueTableBounded) {
  CColorTemperature4 effect;
  for (const tagWBSetting& r : kSettings) {
    SCOPED_TRACE(testing::Message() << r.nWhitePointTemperature << "/" << r.nWhitePointTint << " -> "
                                    << r.nTemperature << "/" << r.nTint);
    // The chosen pair is the source white and the white point is the target, so the matrix carries
    // the chosen white onto the white point. Swapping the two would invert the correction.
    double source[3], target[3], M[3][3];
    ASSERT_EQ(S_OK, CColorTemperature::m_fnCorColorTemptoXYZNew(r.nTemperature, r.nTint, source));
    ASSERT_EQ(S_OK, CColorTemperature::m_fnCorColorTemptoXYZNew(r.nWhitePointTemperature, r.nWhitePointTint, target));
    // Filled with 1 so that the later check of table[0] against 0 proves the entry was written.
    std::vector<WORD> table(CWhiteBalanceData::kTableSize, 1);
    ASSERT_EQ(S_OK, effect.m_fnGetChromaticAdaptationTransformMatrix(source, target, M, table.data(), true));
    double D[3];
    Gains(M, D);
    // A weighted mean of the gains; the weights sum to 1, so gains of 1 give exactly 1. The
    // accepted band is 1 to 1.2: gains (1, 1, 3) give 0.3 + 0.6 + 0.3 = 1.2, its upper edge.
    const double e = 0.3 * D[0] + 0.6 * D[1] + 0.1 * D[2];
    EXPECT_GE(e, 1 - 1e-9);
    EXPECT_LE(e, 1.2 + 1e-9);
    // Inside the band nothing was rescaled: the smallest gain is still 1.
    if (e > 1 + 1e-6 && e < 1.2 - 1e-6) {
      EXPECT_NEAR(1.0, std::min({D[0], D[1], D[2]}), 1e-9);
    }
    // Only the first setting has equal whites, and for it the matrix must be the identity.
    if (r.nTemperature == r.nWhitePointTemperature && r.nTint == r.nWhitePointTint) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, M[i][j], 1e-9);
    }
    EXPECT_EQ(0, table[0]);
    // Blue counts as attenuated only when its gain is below 1 and is strictly the smallest of the
    // three. The 1e-12 margin keeps rounding around a gain of 1 from counting.
    const bool bAttenuatesBlue = D[2] < 1 - 1e-12 && D[2] < D[0] && D[2] < D[1];
    bool bIdentity = true;
    for (int j = 0; j < CWhiteBalanceData::kTableSize; ++j) {
      bIdentity = bIdentity && table[j] == j;
      // Lifted, never past the full correction j / D2 or the top level.
      ASSERT_GE(table[j], j) << j;
      // With D2 = 0.5, level 100 may rise to 201 at most, and level 40000 is capped at 65535
      // rather than 80001. For a D2 of 1 or more the divisor stays 1, so the limit is j + 1. The
      // extra 1 leaves room for rounding.
      ASSERT_LE(table[j], std::min(65535.0, j / std::min(D[2], 1.0) + 1)) << j;
    }
    // Works in both directions: an attenuated blue must change at least one level, and otherwise
    // the table must be the identity.
    EXPECT_EQ(!bAttenuatesBlue, bIdentity);
    if (bAttenuatesBlue) {
      EXPECT_EQ(100, table[100]) << "dark levels keep their value";
    }
    // The effect data holds the working-space form of the same adaptation.
    Generated g(r);
    double P[3][3];
    // Passing true, as in the call that filled table, yields the form that GenerateEffectData
    // stores. The matrix may differ by a few units in the last place, the table by nothing.
    ASSERT_EQ(S_OK, effect.GenerateTransformMatrixProPhotoRGB(CWhiteBalanceSetting(r), P, true));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(P[i][j], g.data.dTransformMatrix[i][j]);
    EXPECT_EQ(0, std::memcmp(table.data(), g.data.p_blue_correction_table, table.size() * sizeof(WORD)));
  }
}

TEST(ColorTemperature4, DegenerateWhitesGiveTheIdentity) {
  CColorTemperature4 effect;
  // Zero cones leave nothing to divide by when they are the source white. They are paired with D50
  // as a valid target; the second pair uses D50 as the source.
  const double zeroCones[3] = {0, 0, 0}, d50[3] = {0.9642, 1.0, 0.8249};
  // A target without M response makes |D1| vanish.
  double noM[3];
  {
    // CAT02 row 1 · XYZ = 0 with X = 1, Z = 0.
    noM[0] = 1, noM[2] = 0, noM[1] = 0.7036 / 1.6975;
  }
  // The casts give both pairs the type pair of const double pointers. Without them noM would decay
  // to a plain double pointer and the braced list would have no single element type.
  for (const auto& pair : {std::make_pair(zeroCones, d50), std::make_pair(static_cast<const double*>(d50),
                                                                            static_cast<const double*>(noM))}) {
    // The fives here and the nines in the table make the identity checks prove that both outputs
    // were written, not left alone.
    double M[3][3] = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
    std::vector<WORD> table(CWhiteBalanceData::kTableSize, 9);
    ASSERT_EQ(S_OK, effect.m_fnGetChromaticAdaptationTransformMatrix(pair.first, pair.second, M, table.data(), false));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(i == j ? 1.0 : 0.0, M[i][j]);
    for (int j : {0, 1, 30000, 65535}) EXPECT_EQ(j, table[j]);
  }
}

TEST(ColorTemperature4, GenerationChecksLikeVersionThree) {
  CColorTemperature4 effect;
  CWhiteBalanceData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  // 1999 is one kelvin below the 2000 that kSettings uses successfully, so the temperature alone
  // makes this record invalid.
  CWhiteBalanceSetting bad(Record(5000, 0, 1999, 0)), ok(Record(5000, 0, 6500, 0));
  EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(&bad, &data));
  EXPECT_EQ(E_POINTER, effect.GenerateEffectData(nullptr, &data));
  EXPECT_EQ(E_POINTER, effect.GenerateEffectData(&ok, nullptr));
  // The setting is one that is otherwise accepted, so the changed id is the only cause of the
  // refusal. This comes last because data keeps the id.
  data.nSettingID = 2;
  EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(&ok, &data));
}

// Runs the CPU pass with the stripe switch and pool given.
HRESULT Pass(const CColorTemperature4& effect, const tagPixelBuffer& in, tagPixelBuffer& out, CWhiteBalanceData& data,
             bool bStripes, int nThreads) {
  // Both this switch and the pool size outlast the call, so the next caller has to set them again
  // or restore them.
  RetouchModuleInfo::s_bEnableSBMT = bStripes;
  SetPoolThreads(nThreads);
  return effect.TemperatureMatrixMultiplyProPhotoRGB(in, out, &data);
}

TEST(ColorTemperature4, RawSourcesSkipTheBlueTableOnly) {
  ScopedSwitches switches;
  CColorTemperature4 effect;
  for (const tagWBSetting& r : kSettings) {
    SCOPED_TRACE(testing::Message() << r.nTemperature << "/" << r.nTint);
    Generated g(r);
    // The stride counts channel values, not bytes: 4 per pixel, stored as blue, green, red, alpha.
    Image in(37, 23, 4 * 37);
    in.Noise(r.nTemperature);
    Image raw = in, jpeg = in;
    // A second descriptor of the same source, so the source type can change without altering in.
    tagPixelBuffer rawIn = in.buf;
    rawIn.rawInfo.eRawDataSrcType = RAWDATA_SRC_DCRAW;
    ASSERT_EQ(S_OK, Pass(effect, rawIn, raw.buf, g.data, false, 0));
    ASSERT_EQ(S_OK, Pass(effect, in.buf, jpeg.buf, g.data, false, 0));
    int nDiffering = 0;
    // One pixel per step. The raw pass leaves blue as the matrix produced it, so looking that
    // value up in the table must give the other pass's blue. This also fixes the order: matrix
    // first, table second.
    for (size_t i = 0; i < in.pixels.size(); i += 4) {
      EXPECT_EQ(raw.pixels[i + 1], jpeg.pixels[i + 1]);
      EXPECT_EQ(raw.pixels[i + 2], jpeg.pixels[i + 2]);
      EXPECT_EQ(in.pixels[i + 3], raw.pixels[i + 3]) << "alpha";
      EXPECT_EQ(g.data.p_blue_correction_table[raw.pixels[i]], jpeg.pixels[i]);
      nDiffering += raw.pixels[i] != jpeg.pixels[i];
    }
    // If the table is not the identity, the noise has to hit at least one changed level among the
    // 851 pixels; otherwise the test would not exercise the table.
    EXPECT_EQ(g.TableIsIdentity(), nDiffering == 0);
  }
}

TEST(ColorTemperature4, StripesEqualTheBlockPassWithEachBuffersStride) {
  ScopedSwitches switches;
  CColorTemperature4 effect;
  Generated g(Record(5000, 0, 12000, -80));
  // With an identity table the two source types would give equal blues, and a striped pass that
  // ignored the table would go unnoticed.
  ASSERT_FALSE(g.TableIsIdentity());
  for (RAWDATA_SRCTYPE type : {RAWDATA_SRC_JPEG, RAWDATA_SRC_DCRAW}) {
    // Source, reference and output have strides of 164, 148 and 156 values. Using one buffer's
    // stride for another would shift the rows and break the comparison.
    Image in(37, 23, 4 * 41);
    in.Noise(11);
    in.buf.rawInfo.eRawDataSrcType = type;
    // The reference: the block pass into a packed buffer.
    Image reference(37, 23, 4 * 37);
    ASSERT_EQ(S_OK, Pass(effect, in.buf, reference.buf, g.data, false, 0));
    // Alpha is set to the source's here after the pass and in out before it. Whole rows can then
    // be compared, which also shows that the striped pass does not disturb alpha.
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) reference.At(x, y)[3] = in.At(x, y)[3];
    for (int nThreads : {1, 2, 0}) {
      Image out(37, 23, 4 * 39);
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) out.At(x, y)[3] = in.At(x, y)[3];
      ASSERT_EQ(S_OK, Pass(effect, in.buf, out.buf, g.data, true, nThreads));
      // Compares row by row and only the 148 values that hold pixels, since the padding differs
      // between the buffers.
      for (int y = 0; y < 23; ++y)
        ASSERT_EQ(0, std::memcmp(reference.At(0, y), out.At(0, y), 37 * 4 * sizeof(PIXEL))) << y << " " << nThreads;
      // In place gives the same.
      Image inPlace = in;
      // Holds only if a pixel's three colours are read before any of them is overwritten, because
      // each output channel depends on all three.
      ASSERT_EQ(S_OK, Pass(effect, inPlace.buf, inPlace.buf, g.data, true, nThreads));
      for (int y = 0; y < 23; ++y)
        ASSERT_EQ(0, std::memcmp(reference.At(0, y), inPlace.At(0, y), 37 * 4 * sizeof(PIXEL))) << y;
    }
  }
}

TEST(ColorTemperature4, PassRefusesMissingBuffersAndData) {
  CColorTemperature4 effect;
  Generated g(Record(5000, 0, 6500, 0));
  Image a(3, 2, 12), b(3, 2, 12);
  // Copies a valid descriptor and clears just the pointer, so the size cannot be the reason for
  // the refusal.
  tagPixelBuffer none = a.buf;
  none.pBuffer = nullptr;
  LogCapture log;
  EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB(none, b.buf, &g.data));
  EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB(a.buf, none, &g.data));
  EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB(a.buf, b.buf, nullptr));
  // The messages contain the parameter expressions as text, so renaming those parameters changes
  // what these checks must look for.
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferSrc.pBuffer is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pWBData is nullptr!"));
  // Two pixels wide against the source's three: a destination that is too small is refused rather
  // than partly filled.
  Image small(2, 2, 8);
  EXPECT_EQ(E_INVALIDARG, effect.TemperatureMatrixMultiplyProPhotoRGB(a.buf, small.buf, &g.data));
}

TEST(ColorTemperature4, DeviceFormEqualsTheOtherVariant) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  ScopedSwitches switches;
  CColorTemperature4 effect;
  for (const tagWBSetting& r : {Record(5000, 0, 12000, -80), Record(5000, 0, 3000, 40)}) {
    Generated g(r);
    // 37 × 23: a pixel count that is not a multiple of 16.
    Image in(37, 23, 4 * 37), host(37, 23, 4 * 37), device(37, 23, 4 * 37);
    in.Noise(5);
    in.buf.rawInfo.eRawDataSrcType = RAWDATA_SRC_DCRAW;  // the device ignores it
    tagPixelBuffer other = in.buf;
    other.rawInfo.eRawDataSrcType = RAWDATA_SRC_JPEG;
    // The host result is made as JPEG, so its blue goes through the table, while the device gets
    // the same pixels marked DCRAW. They can agree only if the device applies the table whatever
    // the source type.
    ASSERT_EQ(S_OK, Pass(effect, other, host.buf, g.data, false, 0));
    // The output starts as a copy of the source, which gives the alpha check below a known value
    // to find.
    std::copy(in.pixels.begin(), in.pixels.end(), device.pixels.begin());
    // CL_MEM_USE_HOST_PTR makes the vector's own storage back the buffer, so the vector must be
    // neither resized nor destroyed while the memory object is in use.
    in.buf.pOclMem = ocl::oclBuf::create(in.pixels.data(), static_cast<cl_uint>(in.pixels.size()),
                                         CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
    device.buf.pOclMem = ocl::oclBuf::create(device.pixels.data(), static_cast<cl_uint>(device.pixels.size()),
                                             CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
    ASSERT_TRUE(in.buf.pOclMem && device.buf.pOclMem);
    EXPECT_EQ(S_OK, effect.TemperatureMatrixMultiplyProPhotoRGB_OCL(in.buf, device.buf, &g.data));
    void* mapped = nullptr;
    // The results must be read through a mapping: until then the host copy in device.pixels need
    // not hold what the kernel wrote.
    ocl::oclBuf::map(device.buf.pOclMem, mapped, CL_MAP_READ, 0, device.pixels.size() * sizeof(PIXEL));
    ASSERT_TRUE(mapped);
    const PIXEL* d = static_cast<const PIXEL*>(mapped);
    // Keeps the largest difference over the colour channels, so one check covers the picture.
    // Alpha is not computed and has to match exactly.
    int worst = 0;
    for (size_t i = 0; i < host.pixels.size(); ++i)
      if (i % 4 == 3)
        EXPECT_EQ(in.pixels[i], d[i]) << "alpha";
      else
        worst = std::max(worst, std::abs(d[i] - host.pixels[i]));
    EXPECT_LE(worst, 1);
    // The pointer behind d is invalid after this, so the comparison has to be finished first.
    ocl::oclMem::unmap(device.buf.pOclMem, mapped);
    clReleaseMemObject(in.buf.pOclMem);
    clReleaseMemObject(device.buf.pOclMem);
    // Device memory missing, or rows the kernel cannot address.
    tagPixelBuffer bare = in.buf;
    bare.pOclMem = nullptr;
    EXPECT_EQ(static_cast<HRESULT>(0x81000001), effect.TemperatureMatrixMultiplyProPhotoRGB_OCL(bare, host.buf, &g.data));
    tagPixelBuffer padded = in.buf;
    padded.nStride += 4;
    EXPECT_EQ(E_INVALIDARG, effect.TemperatureMatrixMultiplyProPhotoRGB_OCL(padded, host.buf, &g.data));
    EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB_OCL(in.buf, host.buf, nullptr));
  }
}

TEST(ColorTemperature4, DropperSolvesTheWhiteDirectly) {
  CColorTemperature4 effect;
  // A colour whose cones are the working white's: the white point itself.
  const double white[3] = {30000, 30000, 30000};  // ProPhoto grey is D50
  double T = 0, N = 0;
  // The white point has a non-zero tint, so both answers have to be recovered. The tolerances of
  // 15 K and 1 allow for the conversion to XYZ and back.
  ASSERT_EQ(S_OK, effect.GetDropperWhiteBalanceProPhotoRGB(white, 5600, 12, T, N, 65535));
  EXPECT_NEAR(5600, T, 15);
  EXPECT_NEAR(12, N, 1);
  // A warm pick asks for a lower temperature than the white point.
  const double warm[3] = {40000, 30000, 18000};
  ASSERT_EQ(S_OK, effect.GetDropperWhiteBalanceProPhotoRGB(warm, 5600, 0, T, N, 65535));
  EXPECT_LT(T, 5000);
  // Black has no temperature: the white point comes back with E_FAIL.
  const double black[3] = {0, 0, 0};
  // Preset so that the values found afterwards must have been written by the failing call.
  T = N = 1;
  EXPECT_EQ(E_FAIL, effect.GetDropperWhiteBalanceProPhotoRGB(black, 6100, -7, T, N, 65535));
  EXPECT_EQ(6100, T);
  EXPECT_EQ(-7, N);
  LogCapture log;
  EXPECT_EQ(E_POINTER, effect.GetDropperWhiteBalanceProPhotoRGB(nullptr, 6100, 0, T, N, 65535));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] dropper_rgb is nullptr!"));
}

// Both droppers refuse an undefined or infinite white point and leave the
// caller's answer as it was.
template <class Effect>
void ExpectUnusableWhitePointsRefused() {
  // The grey is a usable pick, so only the white point can cause the refusal. Not-a-number and
  // infinity are each tried as temperature and as tint, with the other value valid.
  const Effect effect;
  const double grey[3] = {30000, 30000, 30000};
  const double nan = std::nan(""), inf = INFINITY;
  for (const auto& wp : {std::make_pair(nan, 0.0), std::make_pair(5000.0, nan), std::make_pair(inf, 0.0),
                         std::make_pair(5000.0, -inf)}) {
    double T = 3, N = 3;
    EXPECT_EQ(E_INVALIDARG, effect.GetDropperWhiteBalanceProPhotoRGB(grey, wp.first, wp.second, T, N, 65535))
        << wp.first << " " << wp.second;
    EXPECT_EQ(3, T);
    EXPECT_EQ(3, N);
  }
}

TEST(ColorTemperature4, DroppersRefuseAnUnusableWhitePoint) {
  ExpectUnusableWhitePointsRefused<CColorTemperature>();
  ExpectUnusableWhitePointsRefused<CColorTemperature4>();
}

// The estimate of a uniform picture under each raw source type.
void AutoWhite(const CColorTemperature4& effect, int r, int g, int b, RAWDATA_SRCTYPE type, int nWhitePointTint,
               double& T, double& N) {
  Image image(8, 6, 32);
  image.Fill(r, g, b);
  image.buf.rawInfo.eRawDataSrcType = type;
  // Set before the call because a failed ASSERT returns only from this helper; the calling test
  // goes on and reads both.
  T = N = 0;
  ASSERT_EQ(S_OK, effect.GetAutoWhiteBalance(image.buf, 5000, nWhitePointTint, &T, &N));
}

TEST(ColorTemperature4, AutomaticWhiteBalanceIsClampedByRawSource) {
  CColorTemperature4 effect;
  // The estimate under this type is the reference: the results for the other types are checked as
  // clamped forms of it.
  const auto kUnclamped = static_cast<RAWDATA_SRCTYPE>(3);
  // Casts from deep blue to deep red, green and magenta.
  const int casts[][3] = {{9000, 20000, 60000}, {60000, 20000, 4000}, {10000, 50000, 10000},
                          {50000, 8000, 50000}, {30000, 30000, 30000}, {40000, 30000, 20000},
                          {36000, 30000, 26000}, {30000, 34000, 30000}, {33000, 29000, 33000}};
  // Record whether a limit ever changed an estimate. Without that, the comparisons would also pass
  // for code that never clamps.
  bool bTempClamped = false, bTintClamped = false;
  for (const auto& c : casts) {
    for (int wpTint : {0, 100, -120}) {
      SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << "," << c[2] << " tint " << wpTint);
      double uT, uN;
      AutoWhite(effect, c[0], c[1], c[2], kUnclamped, wpTint, uT, uN);
      // The tint range is -75 to 75, widened on one side towards the white point's own tint but no
      // further than 105. Tint 100 gives -75 to 100, and tint -120 gives -105 to 75.
      const double lo = wpTint < -75 ? std::max(wpTint, -105) : -75;
      const double hi = wpTint > 75 ? std::min(wpTint, 105) : 75;
      for (RAWDATA_SRCTYPE raw : {RAWDATA_SRC_DCRAW, RAWDATA_SRC_SDK}) {
        double T, N;
        AutoWhite(effect, c[0], c[1], c[2], raw, wpTint, T, N);
        EXPECT_DOUBLE_EQ(std::clamp(uT, 2500.0, 8000.0), T);
        EXPECT_DOUBLE_EQ(std::clamp(uN, lo, hi), N);
        bTempClamped = bTempClamped || T != uT;
        bTintClamped = bTintClamped || N != uN;
      }
      double T, N;
      AutoWhite(effect, c[0], c[1], c[2], RAWDATA_SRC_JPEG, wpTint, T, N);
      const double a = std::fabs(uN);
      // The JPEG temperature range narrows as the unclamped tint grows from 30 to 60. At a tint of
      // 45 it runs from 2353 + 252 = 2605 to 20000 - 3750 = 16250.
      const double tLo = a <= 30 ? 2353 : a <= 60 ? 2353 + 504 * (a - 30) / 30 : 2857;
      const double tHi = a <= 30 ? 20000 : a <= 60 ? 20000 - 7500 * (a - 30) / 30 : 12500;
      EXPECT_DOUBLE_EQ(std::clamp(uT, tLo, tHi), T);
      EXPECT_GE(N, -90);
      // The upper tint limit depends on the temperature after clamping and rises in a straight
      // line from 60 at 3854 K to 90 at 4355 K. Halfway, at 4104.5 K, it is 75.
      EXPECT_LE(N, T >= 4355 ? 90 : T >= 3854 ? 60 + 30 * (T - 3854) / 501 : 60);
    }
  }
  EXPECT_TRUE(bTempClamped && bTintClamped) << "the casts reach the clamps";
}

TEST(ColorTemperature4, MultipliersFallBackOnBlackAndRefuseOtherAlgorithms) {
  CColorTemperature4 effect;
  Image black(5, 4, 20);
  // With an identity matrix and a white of ones the channels act as the cones, so the expected
  // multipliers are plain ratios of channel values.
  const double C[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, white[3] = {1, 1, 1};
  double m[3] = {7, 7, 7};
  ASSERT_EQ(S_OK, effect.MultiplierEstimation(black.buf, white, C, CColorTemperature4::WEIGHTED_BRIGHTNESS, m));
  EXPECT_EQ(1.0, m[0]);
  EXPECT_EQ(1.0, m[1]);
  EXPECT_EQ(1.0, m[2]);
  // So a black picture gives back the white point.
  double T = 0, N = 0;
  ASSERT_EQ(S_OK, effect.GetAutoWhiteBalance(black.buf, 5600, 20, &T, &N));
  EXPECT_NEAR(5600, T, 15);
  EXPECT_NEAR(20, N, 1);
  // Three different values, so an exchange of entries would show as well as an overwrite.
  double untouched[3] = {7, 8, 9};
  EXPECT_EQ(E_NOTIMPL, effect.MultiplierEstimation(black.buf, white, C,
                                                   static_cast<CColorTemperature4::AutoWhiteBalanceAlgorithm>(2),
                                                   untouched));
  EXPECT_EQ(7, untouched[0]);
  EXPECT_EQ(8, untouched[1]);
  EXPECT_EQ(9, untouched[2]);
  // Grey world on a two-tone picture: the sums' ratios.
  Image two(2, 1, 8);
  // Red, green and blue each sum to 400, so the multipliers are 1 although neither pixel is grey.
  // Pixels store blue first, whereas m starts with red.
  two.At(0, 0)[2] = 100, two.At(0, 0)[1] = 200, two.At(0, 0)[0] = 400;
  two.At(1, 0)[2] = 300, two.At(1, 0)[1] = 200, two.At(1, 0)[0] = 0;
  ASSERT_EQ(S_OK, effect.MultiplierEstimation(two.buf, white, C, CColorTemperature4::GREY_WORLD, m));
  EXPECT_DOUBLE_EQ(1.0, m[0]);
  EXPECT_DOUBLE_EQ(1.0, m[1]);
  EXPECT_DOUBLE_EQ(1.0, m[2]);
  // The blue sum becomes 800 against 400 for green, so the blue multiplier is 400 / 800 = 0.5.
  two.At(1, 0)[0] = 400;
  ASSERT_EQ(S_OK, effect.MultiplierEstimation(two.buf, white, C, CColorTemperature4::GREY_WORLD, m));
  EXPECT_DOUBLE_EQ(0.5, m[2]);
}

}  // namespace
