// The version-4 engine object on its real denoise manager: a refused value
// blacks every delivery of its lease, a stop waits for the run it finds,
// and the internal interface's tuning record and strengths reach the
// manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "photo/engine/Ambrel.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "v4_denoise_manager_picture.h"

namespace photo {
namespace {

// Each test gets a fresh engine that already holds a noisy 80 x 48 picture, so a single Deliver()
// is enough to get a denoised result.
class Ambrel4RealDenoise : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Ambrel>(nullptr, nullptr);
    ASSERT_NE(nullptr, engine_->QueryInterfaceFor(IID_IDENOISE));
    ASSERT_EQ(S_OK, engine_->SetDenoiseImage(picture_.Record()));
    // At least one strength has to be above 0, since the manager refuses a delivery when both are
    // 0.
    ASSERT_EQ(S_OK, engine_->SetDenoiseLumaStrength(60));
    ASSERT_EQ(S_OK, engine_->SetDenoiseChromaStrength(60));
  }
  // The whole picture into out_ (every byte 0xEE before).
  HRESULT Deliver() {
    // The copied record keeps the picture's size, stride and format and swaps only the buffer, so
    // out_ must be as long as the picture. The 0xEE fill keeps Black() from passing on bytes
    // nobody wrote.
    out_.assign(picture_.bytes.size(), 0xEE);
    DenoiseImage image = picture_.Record();
    image.buffer = out_.data();
    return engine_->GetDenoiseImage(image);
  }
  bool Black() const {
    return std::all_of(out_.begin(), out_.end(), [](uint8_t b) { return b == 0; });
  }

  // Declared before engine_ and so destroyed after it, because the record given to the engine
  // points into these bytes.
  const v4test::Picture picture_ = v4test::Picture::Noisy(80, 48, 8.0, 21);
  std::unique_ptr<Ambrel> engine_;
  std::vector<uint8_t> out_;
};

TEST_F(Ambrel4RealDenoise, ARefusedValueBlacksTheRestOfTheLease) {
  using Refusal = HRESULT (*)(Ambrel&);
  const Refusal refusals[] = {
      [](Ambrel& e) { return e.SetDenoiseLumaStrength(101); },
      [](Ambrel& e) { return e.SetDenoiseChromaDetail(-1); },
      [](Ambrel& e) { return e.SetDenoiseMaxMemoryUsageMB(199); },
  };
  for (Refusal refuse : refusals) {
    ASSERT_EQ(S_OK, Deliver());
    const std::vector<uint8_t> denoised = out_;
    EXPECT_EQ(E_INVALIDARG, refuse(*engine_));
    // Two deliveries show that the refusal lasts and is not used up by the first black picture.
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(E_FAIL, Deliver());
      EXPECT_TRUE(Black());
    }
    // A new query starts a new lease and lifts the refusal. Equal bytes then show that the refused
    // value was not kept, and the next refusal starts from a working engine.
    ASSERT_NE(nullptr, engine_->QueryInterfaceFor(IID_IDENOISE2));
    EXPECT_EQ(S_OK, Deliver());
    EXPECT_EQ(denoised, out_);
  }
}

TEST_F(Ambrel4RealDenoise, StopWaitsForTheStartedRun) {
  ASSERT_EQ(S_OK, engine_->StartDenoiseProcessing());
  // E_NOTIMPL is the expected return even though the stop has waited: the worker is idle
  // afterwards, with one run counted.
  EXPECT_EQ(E_NOTIMPL, engine_->StopDenoiseProcessing());
  EXPECT_TRUE(engine_->DenoiseWorkerIdle());
  EXPECT_EQ(1, engine_->Denoiser().GetRunCount());
  EXPECT_FALSE(engine_->Denoiser().NeedReprocess());
  // The delivery takes the held result.
  EXPECT_EQ(S_OK, Deliver());
  EXPECT_EQ(1, engine_->Denoiser().GetRunCount());
}

TEST_F(Ambrel4RealDenoise, TheInternalInterfaceReachesTheManager) {
  // This run leaves a held result, so the reprocess flag checked below comes from the new tuning.
  ASSERT_EQ(S_OK, engine_->DoDenoise());
  ::DenoiseInternalParameterV4 tuning;
  tuning.bManualStrength = 1;
  // Four different values, so strengths swapped on the way would show. All are exact in binary,
  // which allows EXPECT_EQ on floats.
  tuning.fLumaHighbandStrength = 1.5f;
  tuning.fChromaHighbandStrength = 2.5f;
  tuning.fLumaLowerbandStrength = 3.5f;
  tuning.fChromaLowerbandStrength = 4.5f;
  tuning.nUnitSize = 256 * 256;
  tuning.nLumaWienerStrength = 17;
  ASSERT_EQ(S_OK, engine_->SetDenoiseInternalParameter(tuning));
  EXPECT_TRUE(engine_->Denoiser().NeedReprocess());
  float values[4] = {0, 0, 0, 0};
  ASSERT_EQ(S_OK, engine_->GetMultiScaleStrength(values[0], values[1], values[2], values[3]));
  EXPECT_EQ(1.5f, values[0]);
  EXPECT_EQ(2.5f, values[1]);
  EXPECT_EQ(3.5f, values[2]);
  EXPECT_EQ(4.5f, values[3]);
  int32_t size = 0, strength = 0;
  EXPECT_EQ(S_OK, engine_->GetUnitSize(size));
  EXPECT_EQ(256 * 256, size);
  EXPECT_EQ(S_OK, engine_->GetWienerMaskStrength(strength));
  EXPECT_EQ(17, strength);
  EXPECT_EQ(S_OK, Deliver());
  // One run from DoDenoise() and one from the delivery, because the tuning made the held result
  // stale.
  EXPECT_EQ(2, engine_->Denoiser().GetRunCount());
}

}  // namespace
}  // namespace photo
