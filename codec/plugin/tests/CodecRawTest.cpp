// The raw path: a tiny DNG written with libtiff, decoded through LibRaw.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CodecFixtures.h"
#include "TestHarness.h"

using namespace codectest;

namespace {

// Each test gets a freshly loaded plug-in and its own directory. plugin must be declared before
// codec, since members are initialised in order and codec is copied out of it.
class CodecRaw : public ::testing::Test {
 protected:
  LoadedCodec plugin;
  IImageCodec* codec = plugin.codec;
  vxtest::TempDir dir;
};

TEST_F(CodecRaw, DecodesSixteenBitWithCameraData) {
  const std::wstring path = Wide(FileOfBytes(dir / "a.dng", WriteDng(64, 48)));
  ASSERT_EQ(codec->GetFileFormat(path.c_str()), Vx_IMAGE_FORMAT_RAW);
  // Eight bytes per pixel means four 16-bit channels, matching the 16 bits per channel checked
  // below.
  std::vector<uint8_t> pixels(64 * 48 * 8);
  tagImageData target = Record(pixels, 64, 48, 8);
  tagDecodeParam request = Request(Vx_IMAGE_FORMAT_RAW, 64, 48, 8);
  ASSERT_EQ(codec->Decode(path.c_str(), &request, &target), 0);
  EXPECT_EQ(target.nFormat, Vx_IMAGE_FORMAT_RAW);
  EXPECT_EQ(target.stBaseInfo.nBitsPerChannel, 16);
  EXPECT_GT(target.stBaseInfo.fCameraMultiplyMatrix[0], 0.f);
  EXPECT_GT(target.stBaseInfo.fDaylightMultiplyMatrix[1], 0.f);
  EXPECT_GT(target.stBaseInfo.fScaleMultiplyMatrix[1], 0.f);
  EXPECT_FLOAT_EQ(target.stBaseInfo.fWhitePoint[1], 1.f);
  EXPECT_EQ(target.stColorSpace.nColorSpace, VXCOLOR_PROPHOTO_RGB);
  EXPECT_NEAR(target.stColorSpace.dGamma[0], 1.0, 1e-9);  // linear unless asked
  // Opaque 16-bit pixels that are not all black.
  uint64_t sum = 0;
  // Steps one whole pixel at a time. The fourth value is alpha and must be full scale everywhere,
  // while the colours are only summed, since their exact values depend on the raw conversion.
  for (size_t i = 0; i + 7 < pixels.size(); i += 8) {
    const uint16_t* px = reinterpret_cast<const uint16_t*>(&pixels[i]);
    ASSERT_EQ(px[3], 65535);
    sum += px[0] + px[1] + px[2];
  }
  EXPECT_GT(sum, 0u);
  // Gamma-encoded sRGB, 8 bits.
  std::vector<uint8_t> small(64 * 48 * 3);
  tagImageData t3 = Record(small, 64, 48, 3);
  tagDecodeParam r3 = Request(Vx_IMAGE_FORMAT_RAW, 64, 48, 3);
  r3.nColorSpace = VXCOLOR_SRGB;
  r3.bGammaEncode = true;
  ASSERT_EQ(codec->Decode(path.c_str(), &r3, &t3), 0);
  EXPECT_EQ(t3.stColorSpace.nColorSpace, VXCOLOR_SRGB);
}

// The target is half the DNG's 64 x 48 in each direction. The three decodes share one request and
// target, so the order in which bResize changes matters.
TEST_F(CodecRaw, HalfSizeDecodeAndItsErrors) {
  const std::vector<uint8_t> file = WriteDng(64, 48);
  std::vector<uint8_t> pixels(32 * 24 * 8);
  tagImageData target = Record(pixels, 32, 24, 8);
  tagDecodeParam request = Request(Vx_IMAGE_FORMAT_RAW, 32, 24, 8);
  request.bResize = true;
  request.nRawShrinkOffset = 1;
  ASSERT_EQ(codec->Decode(file.data(), file.size(), &request, &target), 0);
  // A damaged file with a reduction asked reports the reduced-size error.
  std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
  EXPECT_EQ(codec->Decode(cut.data(), cut.size(), &request, &target), VXCODEC_HALF_DECODE_ERROR);
  // The file is whole again, but the 32 x 24 target no longer comes with a resize request, and the
  // general decode error is expected instead of the reduced-size one.
  request.bResize = false;
  EXPECT_EQ(codec->Decode(file.data(), file.size(), &request, &target), VXCODEC_DECODE_ERROR);
}

TEST_F(CodecRaw, CancelStopsRunningDecodesOnly) {
  // Larger than in the other tests, to give the cancelling thread time to act while the decode
  // runs.
  const std::vector<uint8_t> file = WriteDng(512, 384);
  std::vector<uint8_t> pixels(512 * 384 * 8);
  tagImageData target = Record(pixels, 512, 384, 8);
  tagDecodeParam request = Request(Vx_IMAGE_FORMAT_RAW, 512, 384, 8);
  std::atomic<bool> stop{false};
  // Cancels in a loop because a cancel that arrives before the decode has started has no effect on
  // it, and the test cannot know when that moment comes.
  std::thread canceller([&] {
    while (!stop) codec->Cancel();
  });
  const HRESULT cancelled = codec->Decode(file.data(), file.size(), &request, &target);
  stop = true;
  // Joining here ensures that no late cancel from the loop can reach the second decode.
  canceller.join();
  EXPECT_EQ(cancelled, VXCODEC_DECODE_ERROR);
  // A cancel before a decode does not touch it.
  codec->Cancel();
  EXPECT_EQ(codec->Decode(file.data(), file.size(), &request, &target), 0);
}

}  // namespace
