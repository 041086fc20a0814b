// The sharpening's device forms against the host forms on tiles whose width
// is not a multiple of 16 and whose height is not one of 4: the conversions
// both ways, the normal edge and the edge statistics, and the output of an
// 8-bit tile, which stays on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kit/TestSwitches.h"
#include "retouch/effect/detail/Sharpness.h"
#include "ocl/OclBuffer.h"

namespace {

constexpr int kW = 37, kH = 13;
// Planes get a guard row beyond their last: the device must not write it.
constexpr int kGuard = 0x5A5A;

struct Tile {
  Tile(int w, int h, int nBoundary, unsigned seed) : px(static_cast<size_t>(w) * h * 4) {
    unsigned s = seed;
    for (size_t i = 0; i < px.size(); ++i) {
      s = s * 1103515245u + 12345u;
      px[i] = static_cast<PIXEL>((s >> 8) % (nBoundary + 1));
    }
    buf.pBuffer = px.data();
    buf.nWidth = w, buf.nHeight = h, buf.nStride = 4 * w;
    buf.nChannelNumber = 4, buf.nColorDepth = nBoundary == 255 ? 8 : 16, buf.nChannelBoundary = nBoundary;
    buf.eColorSpace = ROMMRGB_SPACE;
  }
  std::vector<PIXEL> px;
  tagPixelBuffer buf;
};

template <class T, class TPlane>
struct Plane {
  Plane(int w, int h) : values(static_cast<size_t>(w) * (h + 1), static_cast<T>(kGuard)) {
    plane.pBuffer = values.data();
    plane.nWidth = w, plane.nHeight = h, plane.nStride = w;
    plane.nColorDepth = 16, plane.nChannelBoundary = 65535;
  }
  bool GuardKept() const {
    return std::all_of(values.end() - plane.nWidth, values.end(), [](T v) { return v == static_cast<T>(kGuard); });
  }
  std::vector<T> values;
  TPlane plane;
};
using LumaPlane = Plane<PIXEL, tagPixelBuffer>;
using IntPlane = Plane<int, tagIntPixelBuffer>;

struct Planes {
  Planes(int w, int h) : luma(w, h), a(w, h), b(w, h) { luma.plane.nChannelNumber = 1; }
  LumaPlane luma;
  IntPlane a, b;
};

class SharpnessDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  }
  CSharpness effect;
};

TEST_F(SharpnessDevice, ConversionsBothWaysEqualTheHost) {
  Tile tile(kW, kH, 65535, 7);
  Planes host(kW, kH), device(kW, kH);
  ASSERT_EQ(S_OK, effect.m_fnProPhotoRGBToLAB(tile.buf, host.luma.plane, host.a.plane, host.b.plane, false));
  ASSERT_EQ(S_OK, effect.RGBToLumiColorSpace_OCL(tile.buf, device.luma.plane, device.a.plane, device.b.plane));
  EXPECT_EQ(host.luma.values, device.luma.values);
  EXPECT_EQ(host.a.values, device.a.values);
  EXPECT_EQ(host.b.values, device.b.values);
  EXPECT_TRUE(device.luma.GuardKept() && device.a.GuardKept() && device.b.GuardKept());

  // Back: the host planes into a tile on the host and on the device; alpha
  // stays as it was.
  Tile hostOut(kW, kH, 65535, 9), deviceOut(kW, kH, 65535, 9);
  ASSERT_EQ(S_OK, effect.m_fnLABToProPhotoRGB(host.luma.plane, host.a.plane, host.b.plane, hostOut.buf, false));
  ASSERT_EQ(S_OK, effect.LumiColorSpaceToRGB_OCL(host.luma.plane, host.a.plane, host.b.plane, deviceOut.buf));
  EXPECT_EQ(hostOut.px, deviceOut.px);
  const Tile untouched(kW, kH, 65535, 9);
  for (size_t i = 3; i < deviceOut.px.size(); i += 4) ASSERT_EQ(untouched.px[i], deviceOut.px[i]);

  // A tile whose pixels are only on the device gets its result there.
  std::vector<PIXEL> onDevice = untouched.px;
  tagPixelBuffer deviceTile = untouched.buf;
  deviceTile.pBuffer = nullptr;
  deviceTile.pOclMem = ocl::oclBuf::create(onDevice.data(), static_cast<cl_uint>(onDevice.size()),
                                           CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  ASSERT_NE(nullptr, deviceTile.pOclMem);
  ASSERT_EQ(S_OK, effect.LumiColorSpaceToRGB_OCL(host.luma.plane, host.a.plane, host.b.plane, deviceTile));
  void* mapped = nullptr;
  ocl::oclBuf::map(deviceTile.pOclMem, mapped, CL_MAP_READ, 0, onDevice.size() * sizeof(PIXEL));
  const std::vector<PIXEL> read(static_cast<const PIXEL*>(mapped), static_cast<const PIXEL*>(mapped) + onDevice.size());
  ocl::oclMem::unmap(deviceTile.pOclMem, mapped);
  clReleaseMemObject(deviceTile.pOclMem);
  EXPECT_EQ(hostOut.px, read);

  // A luminance plane of another size than the tile is refused.
  Planes small(kW - 1, kH);
  EXPECT_EQ(E_INVALIDARG, effect.RGBToLumiColorSpace_OCL(tile.buf, small.luma.plane, small.a.plane, small.b.plane));
}

// The edge and its statistics over a blurred luminance: the device counts
// what the host counts; the normal edge takes the bound in single precision
// as its kernel argument, so it may differ by one tenth of a level.
TEST_F(SharpnessDevice, EdgeStatisticsAndNormalEdgeEqualTheHost) {
  Tile tile(kW, kH, 65535, 21);
  Planes planes(kW, kH);
  ASSERT_EQ(S_OK, effect.m_fnProPhotoRGBToLAB(tile.buf, planes.luma.plane, planes.a.plane, planes.b.plane, false));
  IntPlane image(kW, kH);
  ASSERT_EQ(S_OK, effect.GetBlurTenfold(planes.luma.plane.pBuffer, image.plane.pBuffer, kW, kH, kW, 2.0f));

  auto fresh = [] {
    tagSharpnessInfo info{};
    info.nPivot = 1, info.nMaxEdge = -65535, info.nMinEdge = 65535;
    return info;
  };
  tagSharpnessInfo host = fresh(), device = fresh();
  ASSERT_EQ(S_OK, effect.GetSharpenessInfo(planes.luma.plane, image.plane, host));
  ASSERT_EQ(S_OK, effect.GetSharpenessInfo_OCL(planes.luma.plane, image.plane, device));
  EXPECT_TRUE(std::equal(host.nRangeNumber, host.nRangeNumber + 32, device.nRangeNumber));
  EXPECT_EQ(host.nMaxEdge, device.nMaxEdge);
  EXPECT_EQ(host.nMinEdge, device.nMinEdge);
  EXPECT_EQ(host.nPivot, device.nPivot);
  EXPECT_EQ(host.dBound, device.dBound);

  // A second picture adds to the counts the record holds.
  tagSharpnessInfo twice = device;
  ASSERT_EQ(S_OK, effect.GetSharpenessInfo_OCL(planes.luma.plane, image.plane, twice));
  for (int k = 0; k < 32; ++k) EXPECT_EQ(2 * device.nRangeNumber[k], twice.nRangeNumber[k]) << k;

  // No rows: nothing counted, the shares recomputed from what was there.
  tagPixelBuffer none = planes.luma.plane;
  none.nHeight = 0;
  tagSharpnessInfo kept = device;
  ASSERT_EQ(S_OK, effect.GetSharpenessInfo_OCL(none, image.plane, kept));
  EXPECT_TRUE(std::equal(device.nRangeNumber, device.nRangeNumber + 32, kept.nRangeNumber));
  EXPECT_EQ(device.nPivot, kept.nPivot);

  IntPlane hostEdge = image, deviceEdge = image;
  hostEdge.plane.pBuffer = hostEdge.values.data();
  deviceEdge.plane.pBuffer = deviceEdge.values.data();
  ASSERT_EQ(S_OK, effect.GetNormalEdge(planes.luma.plane, hostEdge.plane, host));
  ASSERT_EQ(S_OK, effect.GetNormalEdge_OCL(planes.luma.plane, deviceEdge.plane, host));
  int worst = 0;
  for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
    worst = std::max(worst, std::abs(hostEdge.values[i] - deviceEdge.values[i]));
  EXPECT_LE(worst, 1);
  EXPECT_NE(hostEdge.values, image.values);
  EXPECT_TRUE(deviceEdge.GuardKept());
}

// An 8-bit tile converts by the host's YUV pair both ways, on the device
// path too.
TEST_F(SharpnessDevice, EightBitTilesStayOnTheHost) {
  Tile tile(kW, kH, 255, 5);
  Planes host(kW, kH), device(kW, kH);
  ASSERT_EQ(S_OK, effect.RGBToLumiColorSpace(tile.buf, host.luma.plane, host.a.plane, host.b.plane));
  ASSERT_EQ(S_OK, effect.RGBToLumiColorSpace_OCL(tile.buf, device.luma.plane, device.a.plane, device.b.plane));
  EXPECT_EQ(host.luma.values, device.luma.values);
  CSharpenSetting setting;
  setting.m_Setting.nOutputMode = SHARP_DEFAULT_OUTPUT;
  Tile hostOut(kW, kH, 255, 1), deviceOut(kW, kH, 255, 1);
  ASSERT_EQ(S_OK, effect.GetSharpnessOutput(host.luma.plane, host.a.plane, host.b.plane, hostOut.buf, setting));
  ASSERT_EQ(S_OK, effect.GetSharpnessOutput_OCL(host.luma.plane, host.a.plane, host.b.plane, deviceOut.buf, setting));
  EXPECT_EQ(hostOut.px, deviceOut.px);
  // The grey outputs are the host's in every mode.
  setting.m_Setting.nOutputMode = SHARP_DIFF_MASK_OUTPUT;
  ASSERT_EQ(S_OK, effect.GetSharpnessOutput(host.luma.plane, host.a.plane, host.b.plane, hostOut.buf, setting));
  ASSERT_EQ(S_OK, effect.GetSharpnessOutput_OCL(host.luma.plane, host.a.plane, host.b.plane, deviceOut.buf, setting));
  EXPECT_EQ(hostOut.px, deviceOut.px);
}

}  // namespace
