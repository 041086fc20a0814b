// The version-4 HDR manager on the engine's own colour converter: the
// pipeline's converter is the version-4 class (the one with the job
// posting), and a render with both steps off gives back the converter's own
// HSL round trip, so the manager and the converter agree on one layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "HdrPictures.h"
#include "photo/colour/ColorConvert.h"
#include "photo/variants/version4/photo/hdr/HDRManagerV4.h"

namespace {

static_assert(std::is_same_v<photo::HDRManager::Converter, photo::ColorConvert>);
static_assert(std::is_member_function_pointer_v<decltype(&photo::HDRManager::Converter::PostJob)>);

TEST(Ambrel4HdrConverter, StepsOffGiveTheConvertersRoundTrip) {
  photo::HDRManagerV4 manager;
  HDRInternalParameterV4 record;
  record.glowEnabled = false;
  record.edgeEnabled = false;
  manager.SetInternalParameter(record);

  hdrtest::Picture picture(37, 21, 3);
  uint32_t seed = 7;
  for (uint16_t& v : picture.data) {
    seed = seed * 1664525u + 1013904223u;
    v = uint16_t(seed >> 16);
  }
  hdrtest::Picture expected = picture;
  {
    photo::ColorConvert convert;
    const int pitch = 48;
    std::vector<float> h(size_t(pitch) * 32), s(h.size()), l(h.size());
    convert.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(expected.data.data(), expected.stride, h.data(),
                                                                s.data(), l.data(), pitch * 4, expected.width,
                                                                expected.height, true);
    convert.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(h.data(), s.data(), l.data(), pitch * 4,
                                                                expected.data.data(), expected.stride,
                                                                expected.width, expected.height, true);
  }
  ASSERT_TRUE(manager.SetImage(picture.Image()));
  HDRImage tile = picture.Image();
  ASSERT_TRUE(manager.GetImage(tile));
  EXPECT_EQ(expected.data, picture.data);
}

}  // namespace
