// The object's stateless helpers: result translation, request filling, the
// colour-profile copy and the thumbnail crop geometry.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "PyCodecBridge.h"

namespace {

TEST(CodecModuleResults, TranslatesEveryCodecFailure) {
  const struct {
    HRESULT codec, module;
  } cases[] = {
      {256, int32_t(0x82000000)}, {257, int32_t(0x82000003)}, {512, int32_t(0x82000001)},
      {768, int32_t(0x81000000)}, {769, int32_t(0x81000004)}, {770, int32_t(0x82000002)},
      {-5, E_FAIL},                {E_POINTER, E_FAIL},       {1, S_OK},
      {0, S_OK},                   {255, S_OK},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PyCodecBridge::m_fnTranslateImgCodecErrorCode(c.codec), c.module) << c.codec;
}

TEST(CodecModuleRequests, DecodeRequestFollowsFormatResizeAndProcess) {
  tagDecodeParam raw;
  PyCodecBridge::m_fnGetDecodeMethod(3, 1, 0, 2, 9, 0, 4, &raw);
  EXPECT_TRUE(raw.bResize);
  EXPECT_EQ(raw.nRawShrinkOffset, 2);
  EXPECT_EQ(raw.nResizeQuality, 7);
  EXPECT_EQ(raw.nRawSDKMode, 1);
  EXPECT_EQ(raw.nRawPriority, 0);
  EXPECT_EQ(raw.nThreadCount, 4);
  EXPECT_EQ(raw.nColorSpace, 2);
  EXPECT_FALSE(raw.bGammaEncode);

  tagDecodeParam jpeg;
  PyCodecBridge::m_fnGetDecodeMethod(1, 0, 2, 2, 9, 4, -1, &jpeg);
  EXPECT_TRUE(jpeg.bResize);
  EXPECT_EQ(jpeg.nRawShrinkOffset, 0);
  EXPECT_EQ(jpeg.nResizeQuality, 9);
  // Process version 4 asks for gamma-encoded sRGB.
  EXPECT_TRUE(jpeg.bGammaEncode);
  EXPECT_EQ(jpeg.nColorSpace, 1);
  EXPECT_FALSE(jpeg.bUseProcess);

  tagDecodeParam plain;
  PyCodecBridge::m_fnGetDecodeMethod(5, 0, 2, 0, 3, 0, -1, &plain);
  EXPECT_FALSE(plain.bResize);
  EXPECT_EQ(plain.nResizeQuality, 7);
}

TEST(CodecModuleRequests, StretchQualityAndFormatTables) {
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(1, 400, 300, 100, 100), 14);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(1, 100, 300, 100, 100), 15);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(1, 100, 100, 100, 100), 15);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(0, 400, 300, 100, 100), 8);
  EXPECT_EQ(PyCodecBridge::m_fngetStretchQualityByMethod(2, 400, 300, 100, 100), 0);
  const int formats[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 5}, {6, 6}, {7, 0}, {-1, 0}};
  for (const auto& f : formats) EXPECT_EQ(PyCodecBridge::m_fngetVxFormat(f[0]), f[1]) << f[0];
}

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
  ASSERT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 1, 1, &target), S_OK);
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 12, 13, 18, 19, 20, 21}));
  EXPECT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 3, 1, &target), E_INVALIDARG);
  EXPECT_EQ(PyCodecBridge::m_fnCropImgDataBuffer(&record, 0, 2, &target), E_INVALIDARG);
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
  info.nGammaCurveCount[0] = 3;
  info.nGammaCurveCount[1] = 5000;  // more than a table holds
  info.dGammaCurve[0][2] = 0.5;
  info.dWhitePoint[1] = 1.0;
  info.dMatrix[2][1] = 0.25;
  VxColorProfile profile;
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
  other.nIntent = 1;
  other.nGammaDataType = 1;
  ASSERT_EQ(PyCodecBridge::m_fnCopyColorContext(&other, &device), S_OK);
  EXPECT_EQ(other.nSpaceType, 1);
  EXPECT_TRUE(other.bGamma);
  EXPECT_EQ(other.nIntent, 1);
  EXPECT_EQ(other.nGammaDataType, 1);

  EXPECT_EQ(PyCodecBridge::m_fnCopyColorContext(nullptr, &info), E_POINTER);
  EXPECT_EQ(PyCodecBridge::m_fnCopyColorContext(&profile, nullptr), E_POINTER);
}

TEST(CodecModuleLastError, IsKeptPerThreadUntilReleased) {
  PyCodecBridge::m_fnSetLastErrorHr(int32_t(0x82000000));
  HRESULT other = 1;
  std::thread([&] { other = PyCodecBridge::LastError().Get(); }).join();
  EXPECT_EQ(other, S_OK);
  EXPECT_EQ(PyCodecBridge::LastError().Get(), int32_t(0x82000000));
  PyCodecBridge::m_fnRelaseTLS();
  EXPECT_EQ(PyCodecBridge::LastError().Get(), S_OK);
}

}  // namespace
