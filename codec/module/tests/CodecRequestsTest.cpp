// The object's stateless helpers: result translation, request filling, the
// colour-profile copy and the thumbnail crop geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "CodecFixtures.h"
#include "PyCodecBridge.h"

namespace {

// Codes below 256 that are not negative count as success (0, 1 and 255 here), and negative ones
// collapse to E_FAIL. The module codes are cast through int32_t because their top bit is set: they
// must compare as negative numbers.
TEST(CodecModuleResults, TranslatesEveryCodecFailure) {
  const struct {
    HRESULT codec, module;
  } cases[] = {
      {256, int32_t(0x82000000)}, {257, int32_t(0x82000003)}, {512, int32_t(0x82000001)},
      {768, int32_t(0x81000000)}, {769, int32_t(0x81000004)}, {770, int32_t(0x82000002)},
      {-5, E_FAIL},                {E_POINTER, E_FAIL},       {1, S_OK},
      {0, S_OK},                   {255, S_OK},
  };
  // The codec code is streamed so that a failure names its row of the table.
  for (const auto& c : cases)
    EXPECT_EQ(PyCodecBridge::m_fnTranslateImgCodecErrorCode(c.codec), c.module) << c.codec;
}

// Decodes `file` into `target` with the request the object makes of those
// options, as the module would: the module's code for the outcome.
HRESULT DecodeAsAsked(const codectest::LoadedCodec& loaded, const std::vector<uint8_t>& file,
                      int format, int resizeLevel, int quality, int processVersion,
                      tagImageData* target) {
  tagDecodeParam request;
  if (PyCodecBridge::m_fnGetDecodeMethod(format, 0, 2, resizeLevel, quality, processVersion, -1,
                                         &request) != S_OK)
    return E_FAIL;
  // The request takes its dimensions from the target, so a target smaller than the picture is what
  // asks for a resize. This follows the helper call, which fills the same request.
  request.stBaseInfo = target->stBaseInfo;
  return PyCodecBridge::m_fnTranslateImgCodecErrorCode(
      loaded.codec->Decode(file.data(), file.size(), &request, target));
}

// The requests the object builds from a script's options, run through the
// real codec: what each option changes in the decoded pixels.
TEST(CodecModuleRequests, DecodeDoesWhatTheOptionsAsk) {
  codectest::LoadedCodec loaded;
  ASSERT_NE(loaded.codec, nullptr);
  // Columns alternating black and white: picking keeps pure values,
  // averaging gives mid grey.
  codectest::RefImage stripes;
  stripes.width = 64;
  stripes.height = 48;
  stripes.channels = 3;
  // Samples go in row by row with channels interleaved; odd columns are white. Halving the width
  // puts one black and one white column under each target pixel, so an average is (0 + 255) / 2 =
  // 127.5, which the check below accepts as 128 give or take 1.
  for (int y = 0; y < stripes.height; ++y)
    for (int x = 0; x < stripes.width; ++x)
      for (int c = 0; c < 3; ++c) stripes.samples.push_back(x % 2 ? 255 : 0);
  const std::vector<uint8_t> png = codectest::WritePng(stripes);
  // The picture as the decoder should deliver it at four bytes per pixel, compared whole in the
  // unscaled case.
  const std::vector<uint8_t> full = codectest::Expected(stripes, 4);

  enum Outcome { kRefused, kExact, kPicked, kAveraged };
  const struct {
    int resizeLevel, quality, width, height;
    Outcome outcome;
  } cases[] = {
      {0, 7, 64, 48, kExact},    // as stored
      {0, 7, 32, 24, kRefused},  // no resize asked: a smaller target is an error
      {1, 0, 32, 24, kPicked},   // resize, nearest neighbour
      {1, 7, 32, 24, kAveraged}, // resize, area average
  };
  for (const auto& c : cases) {
    // The filler 0x55 is 85: neither pure black or white, nor near 128, nor an opaque alpha. A
    // pixel the decoder leaves untouched therefore fails the checks below.
    std::vector<uint8_t> pixels(size_t(c.width) * c.height * 4, 0x55);
    tagImageData target = codectest::Record(pixels, c.width, c.height, 4);
    const HRESULT hr = DecodeAsAsked(loaded, png, Vx_IMAGE_FORMAT_PNG, c.resizeLevel, c.quality, 0,
                                     &target);
    const std::string what = "level " + std::to_string(c.resizeLevel) + " quality " +
                             std::to_string(c.quality) + " " + std::to_string(c.width);
    if (c.outcome == kRefused) {
      EXPECT_LT(hr, 0) << what;
      continue;
    }
    // A fatal check, since the pixels mean nothing after a failed decode.
    ASSERT_EQ(hr, 0) << what;
    if (c.outcome == kExact) {
      EXPECT_EQ(pixels, full) << what;
      continue;
    }
    // Four bytes per pixel: the first three are colour, the fourth is alpha. The checks inside are
    // fatal so that one bad picture reports its first wrong byte and not thousands.
    for (size_t i = 0; i < pixels.size(); i += 4) {
      for (int k = 0; k < 3; ++k) {
        const int v = pixels[i + k];
        if (c.outcome == kPicked)
          ASSERT_TRUE(v == 0 || v == 255) << what << " value " << v;
        else
          ASSERT_NEAR(v, 128, 1) << what;
      }
      // The source has three channels, so the alpha has to be supplied by the decode, as fully
      // opaque.
      ASSERT_EQ(pixels[i + 3], 255) << what;
    }
  }
}

// Raw files: the resize level becomes the decoder's reduction, and process
// version 4 asks for gamma-encoded sRGB in place of linear ProPhoto.
TEST(CodecModuleRequests, RawDecodeFollowsResizeLevelAndProcess) {
  codectest::LoadedCodec loaded;
  ASSERT_NE(loaded.codec, nullptr);
  const std::vector<uint8_t> dng = codectest::WriteDng(64, 48);
  // A positive gamma is compared exactly; -1 asks only that the result is not linear. The zeros in
  // the refused row are placeholders, as the loop moves on before reading them.
  const struct {
    int resizeLevel, processVersion, width, height;
    bool decodes;
    int colorSpace;
    double gamma;
  } cases[] = {
      {0, 0, 64, 48, true, VXCOLOR_PROPHOTO_RGB, 1.0},
      {0, 0, 32, 24, false, 0, 0},
      {1, 0, 32, 24, true, VXCOLOR_PROPHOTO_RGB, 1.0},
      {0, 4, 64, 48, true, VXCOLOR_SRGB, -1},  // gamma-encoded: not linear
  };
  for (const auto& c : cases) {
    // Eight bytes per pixel here, so the full-size target takes 64 * 48 * 8 = 24576 bytes.
    std::vector<uint8_t> pixels(size_t(c.width) * c.height * 8);
    tagImageData target = codectest::Record(pixels, c.width, c.height, 8);
    const HRESULT hr = DecodeAsAsked(loaded, dng, Vx_IMAGE_FORMAT_RAW, c.resizeLevel, 7,
                                     c.processVersion, &target);
    const std::string what = "level " + std::to_string(c.resizeLevel) + " process " +
                             std::to_string(c.processVersion) + " " + std::to_string(c.width);
    if (!c.decodes) {
      EXPECT_LT(hr, 0) << what;
      continue;
    }
    ASSERT_EQ(hr, 0) << what;
    // The decode also describes its output in the target's colour record, which is how the process
    // version shows without looking at pixels.
    EXPECT_EQ(target.stColorSpace.nColorSpace, c.colorSpace) << what;
    if (c.gamma > 0)
      EXPECT_NEAR(target.stColorSpace.dGamma[0], c.gamma, 1e-9) << what;
    else
      EXPECT_GT(std::abs(target.stColorSpace.dGamma[0] - 1.0), 0.1) << what;
  }
}

// For method 1 the sizes matter: 14 when both dimensions differ (400x300 against 100x100), 15 once
// the widths are equal, even if the heights are not. Format numbers 4, 7 and -1 fall back to 0,
// while the others listed map to themselves.
TEST(CodecModuleRequests, StretchQualityAndFormatTables) {
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(1, 400, 300, 100, 100), 14);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(1, 100, 300, 100, 100), 15);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(1, 100, 100, 100, 100), 15);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(0, 400, 300, 100, 100), 8);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(2, 400, 300, 100, 100), 0);
  const int formats[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 5}, {6, 6}, {7, 0}, {-1, 0}};
  for (const auto& f : formats) EXPECT_EQ(PyCodecBridge::m_fngetVxFormat(f[0]), f[1]) << f[0];
}

// Worked example: 160 wide at ratio 1.5 gives 160 / 1.5 = 106.67, cut to 106 rows; the 14 rows
// left over are split, so the crop starts at row 7.
TEST(CodecModuleRequests, CropFollowsThePictureShape) {
  const struct {
    int width, height;
    double ratio;
    int top, left, cropWidth, cropHeight;
  } cases[] = {
      {160, 120, 3000.0 / 2000, 7, 0, 160, 106},  // wider picture: rows cut
      {160, 120, 2000.0 / 3000, 7, 0, 160, 106},  // ratio turned to the thumbnail's way
      {120, 160, 2000.0 / 3000, 0, 7, 106, 160},  // columns cut
      {160, 120, 160.0 / 120, 0, 0, 160, 120},    // same shape: nothing cut
      {3, 1, 1000.0, 1, 0, 3, 1},                 // never below one row (the caller clamps top)
  };
  for (const auto& c : cases) {
    // Width and height go in as the thumbnail's size and come back as the crop's. The offsets
    // start at -1 so that one left unwritten is noticed.
    int top = -1, left = -1, w = c.width, h = c.height;
    PyCodecBridge::m_fnGetCropRect(&top, &left, &w, &h, c.ratio);
    EXPECT_EQ(top, c.top) << c.width << "x" << c.height;
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(w, c.cropWidth);
    EXPECT_EQ(h, c.cropHeight);
  }
}

TEST(CodecModuleRequests, CropCopiesRowsAndRefusesOutsideRectangles) {
  std::vector<uint8_t> source(4 * 3 * 2);
  // Each byte holds its own offset, so the expected values below can be read as source positions.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i);
  tagImageData record;
  record.pData = source.data();
  record.nSize = int64_t(source.size());
  record.stBaseInfo.nWidth = 4;
  record.stBaseInfo.nHeight = 3;
  record.stBaseInfo.nBytesPerPixel = 2;
  std::vector<uint8_t> out(2 * 2 * 2, 0xEE);
  CropTarget target;
  target.pData = out.data();
  target.nWidth = 2;
  target.nHeight = 2;
  target.nBytesPerPixel = 2;
  // The offsets are left, then top. A row is 4 * 2 = 8 bytes, so the crop at (1, 1) starts at 8 +
  // 2 = 10 and its second row at 16 + 2 = 18.
  ASSERT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 1, 1, &target), S_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 12, 13, 18, 19, 20, 21}));
  // Columns 3 and 4 of a picture 4 wide, then rows 2 and 3 of one 3 high: each rectangle overruns
  // by one.
  EXPECT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 3, 1, &target), E_INVALIDARG);
  EXPECT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 0, 2, &target), E_INVALIDARG);
  // An empty target has nothing to copy and succeeds, even at an offset outside the picture.
  target.nHeight = 0;
  EXPECT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 9, 9, &target), S_OK);
}

TEST(CodecModuleProfiles, CopiesTheCodecRecordIntoAProfile) {
  tagColorSpaceInfo info;
  info.nIntent = 2;
  info.nColorSpace = 3;
  info.bGamma = false;
  info.nGammaType = 1;
  info.dGamma[0] = 2.2;
  info.dGamma[2] = 1.8;
  // The count sets the length of the copied table: three entries, of which only the last is set
  // below. The count of 5000 is cut to 4096, and the third channel, given no count, yields an
  // empty table.
  info.nGammaCurveCount[0] = 3;
  info.nGammaCurveCount[1] = 5000;  // more than a table holds
  info.dGammaCurve[0][2] = 0.5;
  info.dWhitePoint[1] = 1.0;
  info.dMatrix[2][1] = 0.25;
  VxColorProfile profile;
  // Set beforehand to show that the copy leaves this field alone.
  profile.nOrderType = 1;
  ASSERT_EQ(PyCodecBridge::m_fnCopyColorContext(&profile, &info), S_OK);
  EXPECT_EQ(profile.nIntent, 2);
  EXPECT_EQ(profile.nSpaceType, 3);
  EXPECT_FALSE(profile.bGamma);
  EXPECT_EQ(profile.nGammaDataType, 1);
  EXPECT_EQ(profile.fGammaR, 2.2);
  EXPECT_EQ(profile.fGammaB, 1.8);
  EXPECT_EQ(profile.lstGammaR, (std::vector<double>{0, 0, 0.5}));
  EXPECT_EQ(profile.lstGammaG.size(), 4096u);
  EXPECT_TRUE(profile.lstGammaB.empty());
  EXPECT_EQ(profile.WhiteColorY, 1.0);
  EXPECT_EQ(profile.ColorMatrix[2][1], 0.25);
  EXPECT_EQ(profile.nOrderType, 1);

  // Other spaces read as sRGB, which is always gamma-encoded; unknown
  // intents and gamma kinds leave the profile's own.
  tagColorSpaceInfo device;
  device.nColorSpace = 7;
  device.nIntent = 4;
  device.nGammaType = 9;
  VxColorProfile other;
  // Both values differ from the record's 4 and 9, so finding 1 afterwards shows they were kept.
  other.nIntent = 1;
  other.nGammaDataType = 1;
  ASSERT_EQ(PyCodecBridge::m_fnCopyColorContext(&other, &device), S_OK);
  EXPECT_EQ(other.nSpaceType, 1);
  EXPECT_TRUE(other.bGamma);
  EXPECT_EQ(other.nIntent, 1);
  EXPECT_EQ(other.nGammaDataType, 1);

  // The null reports go to standard output, so the capture has to start before the calls. Each
  // names the argument that was null.
  testing::internal::CaptureStdout();
  EXPECT_EQ(PyCodecBridge::m_fnCopyColorContext(nullptr, &info), E_POINTER);
  EXPECT_EQ(PyCodecBridge::m_fnCopyColorContext(&profile, nullptr), E_POINTER);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Assert]FUNCTION : file:  , Null Pointer : pProfileContext\n"
            "[Assert]FUNCTION : file:  , Null Pointer : pColorProfile\n");
}

TEST(CodecModuleLastError, IsKeptPerThreadUntilReleased) {
  PyCodecBridge::m_fnSetLastErrorHr(int32_t(0x82000000));
  // Starts at 1 so that S_OK can only come from the new thread's read. The join makes it safe to
  // read the result here.
  HRESULT other = 1;
  std::thread([&] { other = PyCodecBridge::LastError().Get(); }).join();
  EXPECT_EQ(other, S_OK);
  EXPECT_EQ(PyCodecBridge::LastError().Get(), int32_t(0x82000000));
  PyCodecBridge::m_fnRelaseTLS();
  EXPECT_EQ(PyCodecBridge::LastError().Get(), S_OK);
}

TEST(CodecModuleLastError, CreateMakesAZeroCellAndKeepsAnExistingOne) {
  // Drops any cell an earlier test left on this thread, so that the create below really starts
  // from none.
  PyCodecBridge::m_fnRelaseTLS();
  EXPECT_EQ(PyCodecBridge::m_fnCreateTLS(), S_OK);
  EXPECT_EQ(PyCodecBridge::LastError().Get(), S_OK);
  EXPECT_EQ(PyCodecBridge::m_fnSetLastErrorHr(int32_t(0x82000004)), S_OK);
  // A second create must not reset the cell, or the code stored just before would be lost.
  EXPECT_EQ(PyCodecBridge::m_fnCreateTLS(), S_OK);
  EXPECT_EQ(PyCodecBridge::LastError().Get(), int32_t(0x82000004));
  PyCodecBridge::m_fnRelaseTLS();
}

}  // namespace
