// A flat grey has no noise to take: through the version-5 and version-6
// engine files, each of the 256 flat greys of 16-bit BGRA comes back from
// the noise reduction flat, every sample at one value, within a few units
// of 1/65535 of its level (the round trip through the engine's 15-bit YCC
// planes moves a level by up to 5 units). The later levels' low band taken
// back toward zero made most greys come back darker, some pixels up to 25
// units below their level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EngineModule.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IDenoise.h"

namespace {

struct EngineFile {
  const char* name;
  const char* path;
};

TEST(DenoiseFlatGrey, EveryFlatGreyComesBackUnchanged) {
  constexpr int32_t kW = 64, kH = 48;
  for (const EngineFile file : {EngineFile{"Ambrel5", VX_AMBREL5_MODULE}, EngineFile{"Ambrel6", VX_AMBREL6_MODULE}}) {
    SCOPED_TRACE(file.name);
    EngineModule module(file.path);
    ASSERT_EQ(module.Error(), "");
    auto* denoise = module.Query<IDenoise2>(IID_IDENOISE2);
    ASSERT_NE(denoise, nullptr);
    for (int grey = 0; grey < 256; ++grey) {
      SCOPED_TRACE(grey);
      std::vector<uint16_t> picture(size_t(kW) * kH * 4), output(picture.size(), 0);
      for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t(i % 4 == 3 ? 65535 : grey * 257);
      DenoiseImage source;
      source.width = kW;
      source.height = kH;
      source.stride = kW * 8;
      source.buffer = reinterpret_cast<uint8_t*>(picture.data());
      ASSERT_EQ(denoise->SetDenoiseImage(source), S_OK);
      for (auto set : {&IDenoise2::SetDenoiseLumaStrength, &IDenoise2::SetDenoiseChromaStrength})
        ASSERT_EQ((denoise->*set)(60), S_OK);
      for (auto set : {&IDenoise2::SetDenoiseLumaDetail, &IDenoise2::SetDenoiseLumaContrast,
                       &IDenoise2::SetDenoiseChromaDetail})
        ASSERT_EQ((denoise->*set)(50), S_OK);
      DenoiseImage out = source;
      out.buffer = reinterpret_cast<uint8_t*>(output.data());
      ASSERT_EQ(denoise->GetDenoiseImage(out), S_OK);
      int unlike = 0;
      for (size_t i = 0; i < output.size(); ++i)
        if (i % 4 != 3 && output[i] != output[0]) ++unlike;
      EXPECT_EQ(unlike, 0);
      EXPECT_LE(std::abs(int(output[0]) - grey * 257), 5);
      ASSERT_EQ(denoise->ReleaseBuffer(), S_OK);
    }
  }
}

}  // namespace
