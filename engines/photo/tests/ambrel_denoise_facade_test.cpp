// The engine object's denoise slots over the real denoise manager: the
// percent conversion, the record and value checks, the lease's
// parameters-valid flag and its black mode, the memory cap, the overlap,
// the suggested settings and the internal slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FacadeLogLines.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/stereo/StereoManager.h"

namespace {

using namespace photo;

// A 16-bit BGRA picture: a smooth ramp with noise, alpha 1234.
struct Picture {
  int width, height;
  std::vector<uint16_t> px;
  Picture(int w, int h, double sigma, unsigned seed) : width(w), height(h), px(size_t(4) * w * h) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint16_t* p = &px[(size_t(y) * w + x) * 4];
        for (int k = 0; k < 3; ++k)
          p[k] = uint16_t(std::clamp(20000.0 + 60.0 * x + 40.0 * y + 3000.0 * k + noise(rng), 0.0, 65535.0));
        p[3] = 1234;
      }
  }
  DenoiseImage Image() {
    DenoiseImage d;
    d.width = width;
    d.height = height;
    d.stride = 8 * width;
    d.buffer = reinterpret_cast<uint8_t*>(px.data());
    return d;
  }
};

bool AllBlack(const Picture& p) {
  for (uint16_t v : p.px)
    if (v != 0) return false;
  return true;
}

class AmbrelDenoise : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stereoTest.Reset();
    IAmbrel2* made = nullptr;
    AmbrelCreateInstance(&made);
    ASSERT_NE(made, nullptr);
    engine_ = static_cast<Ambrel*>(made);
    ASSERT_NE(engine_->QueryInterfaceFor(IID_IDENOISE2), nullptr);
  }
  void TearDown() override {
    IAmbrel2* made = engine_;
    AmbrelDeleteInstance(&made);
  }
  // The calling order of one denoise, all five at 50 percent.
  void Prepare(Picture& source) {
    ASSERT_EQ(engine_->SetDenoiseImage(source.Image()), S_OK);
    for (auto set : {&Ambrel::SetDenoiseLumaStrength, &Ambrel::SetDenoiseLumaDetail, &Ambrel::SetDenoiseLumaContrast,
                     &Ambrel::SetDenoiseChromaStrength, &Ambrel::SetDenoiseChromaDetail})
      ASSERT_EQ((engine_->*set)(50), S_OK);
    ASSERT_EQ(engine_->SetDenoiseMaxMemoryUsageMB(512), S_OK);
  }
  HRESULT Fetch(Picture& out) {
    DenoiseImage d = out.Image();
    return engine_->GetDenoiseImage(d);
  }
  Ambrel* engine_ = nullptr;
};

TEST(AmbrelDenoiseConversion, PercentTo255) {
  const int32_t percent[] = {0, 1, 50, 99, 100}, expected[] = {0, 3, 128, 252, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Ambrel::ConvertPercentageRangeTo255(percent[i]), expected[i]) << percent[i];
}

TEST_F(AmbrelDenoise, SettersReachTheMultiScaleStrengths) {
  Picture source(64, 48, 500.0, 1);
  ASSERT_EQ(engine_->SetDenoiseImage(source.Image()), S_OK);  // ratio 1, ISO 0
  LogLines log;
  ASSERT_EQ(engine_->SetDenoiseLumaDetail(50), S_OK);
  ASSERT_EQ(engine_->SetDenoiseChromaStrength(100), S_OK);
  float lumaHigh = 0, chromaHigh = 0, lumaLower = 0, chromaLower = 0;
  ASSERT_EQ(engine_->GetMultiScaleStrength(lumaHigh, chromaHigh, lumaLower, chromaLower), S_OK);
  EXPECT_NEAR(lumaHigh, 10.1277f, 1e-3f);
  EXPECT_NEAR(lumaLower, 20.2554f, 1e-3f);
  EXPECT_NEAR(chromaHigh, 13.7433f, 1e-3f);
  EXPECT_NEAR(chromaLower, 23.7433f, 1e-3f);
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseLumaDetail In, detail: 50"));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseLumaDetail OK"));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseChromaStrength In, strength: 100"));
}

TEST_F(AmbrelDenoise, SourceRecordChecks) {
  Picture source(32, 32, 500.0, 2);
  struct Case {
    const char* what;
    void (*change)(DenoiseImage&);
    HRESULT expected;
  } cases[] = {
      {"as given", [](DenoiseImage&) {}, S_OK},
      {"ratio 1", [](DenoiseImage& d) { d.resize_ratio = 1.0f; }, S_OK},
      {"ratio 0.25, ISO 800", [](DenoiseImage& d) { d.resize_ratio = 0.25f, d.raw_iso_speed = 800; }, S_OK},
      {"ratio 0", [](DenoiseImage& d) { d.resize_ratio = 0.0f; }, E_INVALIDARG},
      {"ratio 1.5", [](DenoiseImage& d) { d.resize_ratio = 1.5f; }, E_INVALIDARG},
      {"pixel format 2", [](DenoiseImage& d) { d.pixel_format = 2; }, E_INVALIDARG},
      {"null buffer", [](DenoiseImage& d) { d.buffer = nullptr; }, E_INVALIDARG},
      {"width 0", [](DenoiseImage& d) { d.width = 0; }, E_INVALIDARG},
      {"stride 0", [](DenoiseImage& d) { d.stride = 0; }, E_INVALIDARG},
      {"ISO -1", [](DenoiseImage& d) { d.raw_iso_speed = -1; }, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    ASSERT_NE(engine_->QueryInterfaceFor(IID_IDENOISE2), nullptr);  // a new lease
    DenoiseImage d = source.Image();
    c.change(d);
    EXPECT_EQ(engine_->SetDenoiseImage(d), c.expected) << c.what;
    EXPECT_EQ(engine_->DenoiseParametersValid(), c.expected == S_OK) << c.what;
    DenoiseImageChunk chunk;
    std::vector<uint8_t*> rows(size_t(std::max(d.height, 1)), d.buffer);
    chunk.width = d.width;
    chunk.height = d.height;
    chunk.pixel_format = d.pixel_format;
    chunk.rows = d.buffer ? rows.data() : nullptr;
    chunk.resize_ratio = d.resize_ratio;
    chunk.raw_iso_speed = d.raw_iso_speed;
    // The chunk has no stride to refuse.
    const HRESULT chunkExpected = d.stride == 0 ? S_OK : c.expected;
    ASSERT_NE(engine_->QueryInterfaceFor(IID_IDENOISE), nullptr);
    EXPECT_EQ(engine_->SetDenoiseImageChunk(chunk), chunkExpected) << c.what;
  }
}

TEST_F(AmbrelDenoise, RefusedValueBlacksTheLeaseUntilANewOne) {
  Picture source(96, 64, 1500.0, 3);
  Prepare(source);
  Picture out(96, 64, 0.0, 4);
  ASSERT_EQ(Fetch(out), S_OK);
  EXPECT_FALSE(AllBlack(out));
  for (int32_t bad : {101, -1}) {
    LogLines log;
    EXPECT_EQ(engine_->SetDenoiseLumaStrength(bad), E_INVALIDARG) << bad;
    EXPECT_FALSE(engine_->DenoiseParametersValid());
    EXPECT_FALSE(log.Has("Ambrel::SetDenoiseLumaStrength OK"));
    // Valid settings afterwards do not take the lease back.
    Prepare(source);
    EXPECT_EQ(Fetch(out), E_FAIL) << bad;
    EXPECT_TRUE(AllBlack(out)) << bad;
    ASSERT_NE(engine_->QueryInterfaceFor(IID_IDENOISE2), nullptr);
    EXPECT_EQ(Fetch(out), S_OK) << bad;
    EXPECT_FALSE(AllBlack(out)) << bad;
    EXPECT_EQ(out.px[3], 1234);  // alpha from the source
  }
}

TEST_F(AmbrelDenoise, MemoryCapAndOverlap) {
  struct Case {
    int32_t mib;
    HRESULT expected;
    uint64_t cap;  // the engine's cap afterwards, 0 when unchanged
  } cases[] = {{199, E_INVALIDARG, 0}, {200, S_OK, 200}, {5000, S_OK, 2047}, {700, S_OK, 700}};
  for (const Case& c : cases) {
    ASSERT_NE(engine_->QueryInterfaceFor(IID_IDENOISE2), nullptr);
    const uint64_t before = engutil::g_memory_manager.GetMaxMemorySize();
    EXPECT_EQ(engine_->SetDenoiseMaxMemoryUsageMB(c.mib), c.expected) << c.mib;
    EXPECT_EQ(engine_->DenoiseParametersValid(), c.expected == S_OK) << c.mib;
    EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), c.cap ? c.cap * 1048576 : before) << c.mib;
  }
  ASSERT_NE(engine_->QueryInterfaceFor(IID_IDENOISE2), nullptr);
  EXPECT_EQ(engine_->SetDenoiseImageOverlapSize(-1), E_INVALIDARG);
  EXPECT_TRUE(engine_->DenoiseParametersValid());
  EXPECT_EQ(engine_->SetDenoiseImageOverlapSize(16), S_OK);
}

TEST_F(AmbrelDenoise, FreshObjectAndUnusedSlots) {
  Picture out(16, 16, 0.0, 5);
  out.px.assign(out.px.size(), 7);
  EXPECT_EQ(Fetch(out), E_FAIL);  // no source yet
  EXPECT_EQ(engine_->DoDenoise(), E_NOTIMPL);
  DenoiseImage record = out.Image();
  const DenoiseImage copy = record;
  EXPECT_EQ(engine_->GetDenoiseDebugImage(record, DenoiseDebugImage(3)), S_OK);
  EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0);
  EXPECT_EQ(engine_->SetDenoiseDebugImage(record), S_OK);
  std::vector<float> histogram(256, 5.0f);
  EXPECT_EQ(engine_->GetDenoiseHistogram(histogram.data(), TqRect{0, 0, 16, 16}), S_OK);
  EXPECT_EQ(histogram, std::vector<float>(256, 5.0f));
  for (uint16_t v : out.px) ASSERT_EQ(v, 7);
  LogLines log;
  EXPECT_EQ(engine_->ReleaseBuffer(), S_OK);
  EXPECT_TRUE(log.Has("Ambrel::ReleaseBuffer In"));
  EXPECT_TRUE(log.Has("Ambrel::ReleaseBuffer OK"));
  EXPECT_EQ(engine_->SetDenoiseInternalParameter(DenoiseInternalParameter()), S_OK);
}

TEST_F(AmbrelDenoise, SuggestedSettings) {
  Picture clean(128, 96, 30.0, 6), noisy(128, 96, 2500.0, 6);
  DenoiseAutoParameter unset{-7, -7, -7, -7, -7};
  DenoiseAutoParameter got = unset;
  DenoiseImage none = clean.Image();
  none.buffer = nullptr;
  // Always S_OK: a picture that cannot be measured leaves the record as it
  // was.
  EXPECT_EQ(engine_->GetDenoiseAutoParameter(none, got), S_OK);
  EXPECT_EQ(std::memcmp(&got, &unset, sizeof got), 0);
  DenoiseImageChunk noRows;
  EXPECT_EQ(engine_->GetDenoiseAutoParameterChunk(noRows, got), S_OK);
  EXPECT_EQ(std::memcmp(&got, &unset, sizeof got), 0);
  EXPECT_TRUE(engine_->DenoiseParametersValid());

  DenoiseAutoParameter forClean, forNoisy, fromRows;
  ASSERT_EQ(engine_->GetDenoiseAutoParameter(clean.Image(), forClean), S_OK);
  ASSERT_EQ(engine_->GetDenoiseAutoParameter(noisy.Image(), forNoisy), S_OK);
  // The row-table form reads the same picture.
  std::vector<uint8_t*> rows;
  for (int y = 0; y < noisy.height; ++y) rows.push_back(reinterpret_cast<uint8_t*>(&noisy.px[size_t(y) * 4 * 128]));
  DenoiseImageChunk chunk;
  chunk.width = noisy.width;
  chunk.height = noisy.height;
  chunk.rows = rows.data();
  ASSERT_EQ(engine_->GetDenoiseAutoParameterChunk(chunk, fromRows), S_OK);
  EXPECT_EQ(std::memcmp(&fromRows, &forNoisy, sizeof fromRows), 0);
  for (const DenoiseAutoParameter& p : {forClean, forNoisy})
    for (int32_t v : {p.nLumaStrength, p.nLumaDetail, p.nLumaContrast, p.nChromaStrength, p.nChromaDetail}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 100);
    }
  // More noise asks for more luma strength and keeps less detail.
  EXPECT_GT(forNoisy.nLumaStrength, forClean.nLumaStrength);
  EXPECT_LT(forNoisy.nLumaDetail, forClean.nLumaDetail);
}

}  // namespace
