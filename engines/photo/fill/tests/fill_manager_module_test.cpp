// Content-aware fill end to end through the staged engine module, opened
// as its loader opens it: a 40 x 40 hole in a stripe texture of period 16
// comes back close to the stripes (PSNR inside the hole above 20 dB) with
// every pixel outside the hole byte for byte the caller's, in both picture
// forms; the fill's timing query and a refused Get
// through the same interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineModule.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IFill.h"

namespace {

constexpr int kSide = 512, kHole = 40;

// Vertical stripes of period 16, each channel at its own phase; alpha 255.
std::vector<uint8_t> Stripes() {
  std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &pixels[(size_t(y) * kSide + x) * 4];
      const double phase = 2 * M_PI * (x % 16) / 16.0;
      p[0] = uint8_t(std::lround(128 + 100 * std::sin(phase)));
      p[1] = uint8_t(std::lround(128 + 80 * std::cos(phase)));
      p[2] = uint8_t(std::lround(100 + 60 * std::sin(phase + 1.0)));
      p[3] = 255;
    }
  return pixels;
}

bool InHole(int x, int y) {
  const int x0 = kSide / 2 - kHole / 2, y0 = kSide / 2 - kHole / 2;
  return x >= x0 && x < x0 + kHole && y >= y0 && y < y0 + kHole;
}

class FillThroughModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new EngineModule(VX_AMBREL6_MODULE); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(module_->Error().empty()) << module_->Error();
    fill_ = module_->Query<IFill5>(IID_IFILL5);
    internal_ = module_->Query<IAmbrelInternal>(IID_IAMBRELINTERNAL);
    ASSERT_NE(fill_, nullptr);
    ASSERT_NE(internal_, nullptr);
  }
  static EngineModule* module_;
  IFill5* fill_ = nullptr;
  IAmbrelInternal* internal_ = nullptr;
};
EngineModule* FillThroughModule::module_ = nullptr;

// Checks the outside and returns the PSNR inside the hole.
double HolePsnr(const std::vector<uint8_t>& source, const std::vector<uint8_t>& output) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const size_t i = (size_t(y) * kSide + x) * 4;
      if (!InHole(x, y)) {
        for (int c = 0; c < 4; ++c)
          if (output[i + c] != source[i + c]) {
            ADD_FAILURE() << "outside pixel " << x << "," << y << " changed";
            return 0;
          }
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const double d = double(output[i + c]) - double(source[i + c]);
        sum += d * d;
        ++n;
      }
    }
  const double mse = sum / n;
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

TEST_F(FillThroughModule, StripeHoleInBothPictureForms) {
  const std::vector<uint8_t> source = Stripes();
  std::vector<uint8_t> mask(size_t(kSide) * kSide, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) mask[size_t(y) * kSide + x] = InHole(x, y) ? 255 : 0;
  // The hole of the output starts black, so nothing of the original leaks.
  std::vector<uint8_t> output = source;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (InHole(x, y))
        for (int c = 0; c < 3; ++c) output[(size_t(y) * kSide + x) * 4 + c] = 0;
  std::vector<uint8_t> input = output;

  ASSERT_EQ(internal_->SetFillInternalParameter(FillInternalParameter{}), S_OK);
  ASSERT_EQ(fill_->SetFillImage(FillImage{kSide, kSide, kSide * 4, 0, input.data()}), S_OK);
  ASSERT_EQ(fill_->SetFillMask(FillMask{kSide, kSide, kSide, mask.data()}), S_OK);
  FillMaskStatus status;
  ASSERT_EQ(fill_->QueryFillMaskStatus(status), S_OK);
  EXPECT_EQ(status.nStatus, 1);
  std::vector<uint8_t> plain = output;
  FillImage out{kSide, kSide, kSide * 4, 0, plain.data()};
  int32_t budget = 0;
  ASSERT_EQ(fill_->GetFillImage(out, 3, budget), S_OK);
  EXPECT_EQ(budget, kSide * kSide);
  std::vector<uint8_t> reference = source;
  EXPECT_GT(HolePsnr(reference, plain), 20.0);
  // The single region has finished.
  int32_t percent = -1;
  EXPECT_EQ(fill_->QueryFillProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
  int32_t t[3] = {-1, -1, -1};
  EXPECT_EQ(internal_->GetExecutionTime(&t[0], &t[1], &t[2]), S_OK);
  EXPECT_GE(t[0], 0);

  // The same fill from and into row tables.
  std::vector<uint8_t*> inRows(kSide), outRows(kSide);
  std::vector<uint8_t> chunk = output;
  for (int y = 0; y < kSide; ++y) {
    inRows[size_t(y)] = input.data() + size_t(y) * kSide * 4;
    outRows[size_t(y)] = chunk.data() + size_t(y) * kSide * 4;
  }
  ASSERT_EQ(fill_->SetFillImageChunk(FillImageChunk{kSide, kSide, 0, inRows.data()}), S_OK);
  ASSERT_EQ(fill_->SetFillMask(FillMask{kSide, kSide, kSide, mask.data()}), S_OK);
  FillImageChunk chunkOut{kSide, kSide, 0, outRows.data()};
  ASSERT_EQ(fill_->GetFillImageChunk(chunkOut, 3, budget), S_OK);
  EXPECT_GT(HolePsnr(reference, chunk), 20.0);
}

TEST_F(FillThroughModule, GetWithoutMaskIsRefused) {
  std::vector<uint8_t> pixels(64 * 64 * 4, 7);
  ASSERT_EQ(fill_->SetFillImage(FillImage{64, 64, 256, 0, pixels.data()}), S_OK);
  FillImage out{64, 64, 256, 0, pixels.data()};
  int32_t budget = -1;
  EXPECT_EQ(fill_->GetFillImage(out, 0, budget), E_INVALIDARG);
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(pixels, std::vector<uint8_t>(64 * 64 * 4, 7));
}

}  // namespace
