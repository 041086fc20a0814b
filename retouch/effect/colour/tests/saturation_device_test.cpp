// The saturation kernels on a device against the host's double references:
// single precision, so a channel may be a few units off; 1000 pixels are
// not a multiple of the group of 16, and the fourth element stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/SaturationControl.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"

namespace {

struct DeviceImage {
  std::vector<PIXEL> src, dst;
  tagPixelBuffer in, out;
  DeviceImage(const TestTile& t) : src(t.px), dst(t.px.size(), 0x5555) {
    in.pBuffer = src.data();
    in.nWidth = t.width, in.nHeight = t.height, in.nStride = t.stride;
    in.nChannelNumber = 4, in.nChannelBoundary = 65535, in.nColorDepth = 16;
    out = in;
    out.pBuffer = dst.data();
    in.pOclMem = ocl::oclBuf::create(src.data(), static_cast<cl_uint>(src.size()),
                                     CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
    out.pOclMem = ocl::oclBuf::create(dst.data(), static_cast<cl_uint>(dst.size()),
                                      CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  }
  ~DeviceImage() {
    for (cl_mem m : {in.pOclMem, out.pOclMem})
      if (m) clReleaseMemObject(m);
  }
  std::vector<PIXEL> Read() {
    void* mapped = nullptr;
    ocl::oclBuf::map(out.pOclMem, mapped, CL_MAP_READ, 0, dst.size() * sizeof(PIXEL));
    std::vector<PIXEL> v(static_cast<const PIXEL*>(mapped), static_cast<const PIXEL*>(mapped) + dst.size());
    ocl::oclMem::unmap(out.pOclMem, mapped);
    return v;
  }
};

}  // namespace

TEST(SaturationDevice, KernelsFollowTheReferences) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  // 40 x 25 = 1000 pixels in unpadded rows, as the device copies hold them.
  const TestTile tile = RandomTile(40, 25, 17, 0);
  for (int s : {100, 35, -40, -100}) {
    CSaturationControl c;
    c.SetBoundary(65535);
    c.SetSaturation(s);
    TestTile hostIn = tile, hostOut = tile;
    tagPixelBuffer hi = hostIn.Buffer(), ho = hostOut.Buffer();
    ASSERT_EQ(s > 0 ? c.ApplySaturationProPhotoRGB_LAB(hi, ho) : c.ApplySaturationProPhotoRGB_LUV(hi, ho), S_OK);
    DeviceImage dev(tile);
    ASSERT_TRUE(dev.in.pOclMem && dev.out.pOclMem);
    tagSaturationSetting r;
    r.nSaturation = s;
    ASSERT_EQ(c.SetSaturationEffect_OCL(dev.in, dev.out, CSaturationSetting(r)), S_OK) << s;
    // The pixel count raised to a multiple of 16.
    const ocl::oclKernel* kernel = ocl::oclGetKernel(
        "Saturation.cl", s > 0 ? "ApplySaturationProPhotoRGB_LAB" : "ApplySaturationProPhotoRGB_LUV");
    ASSERT_EQ(kernel->m_vGlobal.size(), 1u);
    EXPECT_EQ(kernel->m_vGlobal[0], 1008u);
    const std::vector<PIXEL> d = dev.Read();
    int worst = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(d[i], 0x5555) << "fourth element of pixel " << i / 4;
        continue;
      }
      worst = std::max(worst, std::abs(int(d[i]) - int(hostOut.px[i])));
    }
    // Single-precision cube roots and trigonometry on 16-bit channels (6
    // units at most seen on PoCL).
    EXPECT_LE(worst, 8) << "slider " << s;
  }
}

TEST(SaturationDevice, EmptyImageIsADeviceFailure) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  TestTile t = RandomTile(4, 1, 3, 0);
  DeviceImage dev(t);
  dev.in.nWidth = 0;
  CSaturationControl c;
  tagSaturationSetting r;
  r.nSaturation = 30;
  EXPECT_EQ(c.SetSaturationEffect_OCL(dev.in, dev.out, CSaturationSetting(r)),
            static_cast<HRESULT>(CSaturationControl::kOclFailure));
}
