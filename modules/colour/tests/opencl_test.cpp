// The OpenCL pixel loop on the machine's OpenCL device (PoCL's processor
// device here), against the processor loops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <memory>
#include <random>
#include <vector>

#include "ColorManagerImpl.h"
#include "TestHarness.h"
#include "ocl/OclDevice.h"
#include "ocl/OclKernel.h"
#include "platform/SystemLog.h"

namespace vxcolour {
// The switch turned on without asking for a GPU.
struct OpenCLSwitchForTests {
  // Sets the flag on the one manager passed in. The fixture switches on m_pDevice and leaves
  // m_pHost as constructed, so the two can be compared.
  static void On(VxColorManagerImpl& m) { m.m_bEnableOpenCL = true; }
};
}  // namespace vxcolour

namespace {

using vxcolour::VxColorManagerImpl;

// DeviceRows of `stride` bytes in one block with `tail` bytes after the last row.
struct DeviceRows {
  // The buffer holds h x stride + tail bytes, zeroed at construction; the padding checks count on
  // those zeros. With h 3, stride 20 and tail 8 it has 68 bytes and the rows end at 60.
  DeviceRows(uint32_t w, uint32_t h, uint32_t bpp, uint32_t stride, const VxColorProfile& profile, size_t tail = 0)
      : bytes(size_t{h} * stride + tail), table(h) {
    for (uint32_t y = 0; y < h; ++y) table[y] = bytes.data() + size_t{y} * stride;
    ctx.nWidth = w;
    ctx.nHeight = h;
    ctx.nBytesPerPixel = bpp;
    ctx.nStride = stride;
    // The context borrows the row table, and the table points into `bytes`. A copied DeviceRows
    // would still refer to the original's memory, so pass objects around by reference.
    ctx.ppRows = table.data();
    ctx.profile = profile;
  }
  std::vector<BYTE> bytes;
  std::vector<BYTE*> table;
  VxImageContext ctx;
};

VxColorProfile DeviceSpace(int space, bool gamma) {
  VxColorProfile p;
  p.nSpaceType = space;
  p.bGamma = gamma;
  return p;
}

// Gives each test two managers, one switched to OpenCL and one not, for running the same input
// through both. Without a usable device the tests are skipped, not failed.
class ColourOpenCL : public testing::Test {
 protected:
  void SetUp() override {
    ocl::oclManager& manager = ocl::oclManager::Instance();
    if (manager.m_nCPUCnt == 0 && manager.m_nGPUCnt == 0) GTEST_SKIP() << "no OpenCL device";
    try {
      // A GPU is preferred when one is counted, otherwise the processor device is taken. Selection
      // reports failure by throwing, which becomes a skip.
      manager.SelDevice(manager.m_nGPUCnt ? CL_DEVICE_TYPE_GPU : CL_DEVICE_TYPE_CPU, 0);
    } catch (const std::exception& e) {
      GTEST_SKIP() << e.what();
    }
    // The nothrow form yields null when memory runs out, so the assertion below can report it.
    m_pDevice.reset(new (std::nothrow) VxColorManagerImpl());
    m_pHost.reset(new (std::nothrow) VxColorManagerImpl());
    ASSERT_TRUE(m_pDevice && m_pHost);
    vxcolour::OpenCLSwitchForTests::On(*m_pDevice);
  }
  std::unique_ptr<VxColorManagerImpl> m_pDevice, m_pHost;
};

// Each kernel (no curve, decode, encode, both) on padded rows agrees with
// the processor loop: within 8 of 65535 at 16 bits, within 1 at 8 bits.
TEST_F(ColourOpenCL, EveryKernelAgreesWithTheProcessorLoop) {
  // A fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
  std::mt19937 random(3);
  for (uint32_t bpp : {4u, 8u})
    for (int flags = 0; flags < 4; ++flags) {
      SCOPED_TRACE(testing::Message() << "bpp " << bpp << " flags " << flags);
      // Bit 0 of flags turns on the source's gamma and bit 1 the destination's: 0 is no curve, 1
      // decode, 2 encode, 3 both.
      const VxColorProfile in = DeviceSpace(1, flags & 1), out = DeviceSpace(2, (flags & 2) != 0);
      // Leaves 8 bytes of padding after the 37 pixels: a stride of 156 at 4 bytes per pixel, 304
      // at 8.
      const uint32_t stride = bpp * 37 + 8;
      DeviceRows src(37, 5, bpp, stride, in), a(37, 5, bpp, stride, out), b(37, 5, bpp, stride, out);
      for (BYTE& byte : src.bytes) byte = static_cast<BYTE>(random());
      ASSERT_EQ(m_pDevice->ApplyColorTransform(&src.ctx, &a.ctx, false, true), S_OK);
      ASSERT_EQ(m_pHost->ApplyColorTransform(&src.ctx, &b.ctx, false, true), S_OK);
      for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t k = 0; k < 37; ++k)
          for (int c = 0; c < 3; ++c) {
            // Rows are counted in strides, not in pixels: at 4 bytes per pixel, row 1, pixel 2
            // starts at 156 + 8 = 164.
            const size_t at = size_t{y} * stride + size_t{k} * bpp;
            int va, vb;
            if (bpp == 4) {
              va = a.bytes[at + c];
              vb = b.bytes[at + c];
            } else {
              uint16_t wa, wb;
              // The words are copied out because the buffer is an array of bytes and may not be
              // read through a uint16_t pointer.
              memcpy(&wa, &a.bytes[at + 2 * c], 2);
              memcpy(&wb, &b.bytes[at + 2 * c], 2);
              va = wa;
              vb = wb;
            }
            ASSERT_NEAR(va, vb, bpp == 4 ? 1 : 8) << y << " " << k << " " << c;
          }
      // Padding and alpha are not written.
      for (uint32_t y = 0; y < 5; ++y) {
        // The output buffer began as zeros, so any other value here means the kernel wrote past
        // the row's pixels.
        for (size_t i = bpp * 37; i < stride; ++i) ASSERT_EQ(a.bytes[size_t{y} * stride + i], 0) << i;
        // The last byte of a pixel belongs to its alpha: offset 3 at 4 bytes per pixel, offset 7
        // at 8.
        for (uint32_t k = 0; k < 37; ++k) ASSERT_EQ(a.bytes[size_t{y} * stride + k * bpp + bpp - 1], 0);
      }
    }
}

TEST_F(ColourOpenCL, ReferencePixelsAndWorkItemsBeyondTheImage) {
  DeviceRows src(1, 1, 8, 8, DeviceSpace(1, true)), dst(1, 1, 8, 8, DeviceSpace(2, true));
  // Words lie in memory as blue, green, red, alpha, so full red is the third one.
  const uint16_t red[4] = {0, 0, 65535, 65535};
  memcpy(src.bytes.data(), red, 8);
  ASSERT_EQ(m_pDevice->ApplyColorTransform(&src.ctx, &dst.ctx, false, false), S_OK);
  uint16_t w[4];
  memcpy(w, dst.bytes.data(), 8);
  // The same reference values as the processor loops give in transform_test.cpp, with one step of
  // tolerance for the device's arithmetic.
  EXPECT_NEAR(w[0], 6786, 1);
  EXPECT_NEAR(w[1], 18070, 1);
  EXPECT_NEAR(w[2], 46025, 1);

  // 5 x 3 pixels launch 16 work items: the bytes after the image stay.
  DeviceRows small(5, 3, 4, 20, DeviceSpace(1, true), 8), smallOut(5, 3, 4, 20, DeviceSpace(2, true), 8);
  std::fill(small.bytes.begin(), small.bytes.end(), 255);
  // A marker other than zero, so that a stray write of zeros would show up too.
  std::fill(smallOut.bytes.begin(), smallOut.bytes.end(), 0x5a);
  ASSERT_EQ(m_pDevice->ApplyColorTransform(&small.ctx, &smallOut.ctx, false, false), S_OK);
  EXPECT_NEAR(smallOut.bytes[0], 254, 1);
  // The image ends at 3 x 20 = 60 bytes. A sixteenth pixel would start at 15 x 4 = 60, the first
  // of the 8 tail bytes checked here.
  for (size_t i = 60; i < 68; ++i) EXPECT_EQ(smallOut.bytes[i], 0x5a) << i;
}

// DeviceRows that are not one block are converted by the processor loop.
TEST_F(ColourOpenCL, RowsInSeparateBlocksRunOnTheProcessor) {
  // Each row is its own allocation of 16 bytes, four pixels of 4 bytes, so the row pointers are
  // not one stride apart.
  std::vector<std::vector<BYTE>> blocks(3, std::vector<BYTE>(16)), outA(3, std::vector<BYTE>(16)),
      outB(3, std::vector<BYTE>(16));
  // The values wrap at 256, for example 7 x 37 = 259 is stored as 3. The three rows get the same
  // content.
  for (auto& b : blocks)
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 37);
  std::vector<BYTE*> in, a, b;
  for (int y = 0; y < 3; ++y) {
    in.push_back(blocks[y].data());
    a.push_back(outA[y].data());
    b.push_back(outB[y].data());
  }
  VxImageContext src, da, db;
  src.nWidth = da.nWidth = db.nWidth = 4;
  src.nHeight = da.nHeight = db.nHeight = 3;
  src.nBytesPerPixel = da.nBytesPerPixel = db.nBytesPerPixel = 4;
  src.nStride = da.nStride = db.nStride = 16;
  src.ppRows = in.data();
  da.ppRows = a.data();
  db.ppRows = b.data();
  // Only the destinations get a profile; the source keeps the one a new context starts with.
  da.profile = db.profile = DeviceSpace(2, true);
  ASSERT_EQ(m_pDevice->ApplyColorTransform(&src, &da, false, false), S_OK);
  ASSERT_EQ(m_pHost->ApplyColorTransform(&src, &db, false, false), S_OK);
  // Compared without tolerance, unlike the kernel test, because both managers should have run the
  // same processor code.
  EXPECT_EQ(outA, outB);
}

// Run by the test below from a copy of this program in a folder without
// kernels: the kernel file cannot be found, the transform fails and writes
// nothing.
TEST_F(ColourOpenCL, DISABLED_ChildWithoutKernels) {
  // Set by MissingKernelFileFailsTheTransform for the child process; a run by hand without it
  // stops at the next line.
  const char* folder = getenv("VX_COLOUR_NO_KERNELS_DIR");
  ASSERT_NE(folder, nullptr);
  // Makes sure kernels are looked up in the temporary folder. If real ones were found, the failure
  // below would not be tested.
  ASSERT_EQ(ocl::KernelFolder(), folder);
  DeviceRows src(5, 3, 4, 20, DeviceSpace(1, true)), dst(5, 3, 4, 20, DeviceSpace(2, true));
  std::fill(src.bytes.begin(), src.bytes.end(), 255);
  std::fill(dst.bytes.begin(), dst.bytes.end(), 0x5a);
  // The capture spans just the transform and ends before the checks, so their messages still reach
  // the real output.
  testing::internal::CaptureStdout();
  const HRESULT hr = m_pDevice->ApplyColorTransform(&src.ctx, &dst.ctx, false, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80000008));
  // The layer's line reaches standard output once, with its line end.
  const std::string line =
      std::string("[ERROR][OpenKernelFile] Could not find kernel file: ") + folder + "/OCLKernels/RGBTransform";
  size_t count = 0;
  // Searching on from at + 1 finds repeated lines, so a message printed twice gives a count of 2
  // and fails.
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
    ++count;
    EXPECT_NE(out.find('\n', at), std::string::npos) << out;
  }
  EXPECT_EQ(count, 1u) << out;
  for (size_t i = 0; i < dst.bytes.size(); ++i) ASSERT_EQ(dst.bytes[i], 0x5a) << i;
}

// Copies the running program into an empty folder and starts the disabled test from there. The
// fixture's setup runs first, so without a device this test is skipped as well.
TEST_F(ColourOpenCL, MissingKernelFileFailsTheTransform) {
  char self[4096] = {};
  // readlink does not add a terminating zero; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  vxtest::TempDir tree;
  const std::string copy = tree / "colour_manager_test";
  vxtest::CopyFile(self, copy);
  const vxtest::ProcessResult r = vxtest::RunProcess(
      copy, {copy, "--gtest_also_run_disabled_tests", "--gtest_filter=ColourOpenCL.DISABLED_ChildWithoutKernels"},
      tree.path(), {{"VX_COLOUR_NO_KERNELS_DIR", tree.path()}});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  // The exit status is also 0 when the child skips its test or the filter matches none, so the
  // summary must show that one test passed.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// The layer's answers the colour manager relies on.
TEST(ColourOpenCLLayer, SelectionErrorsAndTheEmptyKernel) {
  ocl::oclManager& manager = ocl::oclManager::Instance();
  EXPECT_EQ(ocl::oclGetGPUCount(), manager.m_nGPUCnt);
  if (manager.DevCount() == 0) GTEST_SKIP() << "no OpenCL device";
  if (ocl::oclGetGPUCount() == 0) {
    // EXPECT_THROW checks just the exception's type. The inner catch compares the message and
    // rethrows, or the macro would see no exception.
    EXPECT_THROW(
        try { manager.SelDevice(CL_DEVICE_TYPE_GPU, 0); } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "[ERROR] No available CL_DEVICE_TYPE_GPU device.");
          throw;
        },
        std::runtime_error);
  }
  EXPECT_THROW(
      try { manager.SelDevice(CL_DEVICE_TYPE_DEFAULT, 0); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[ERROR] OCL only support CL_DEVICE_TYPE_[CPU | GPU | ALL].");
        throw;
      },
      std::runtime_error);
  // The manager is shared by the whole process, so this choice outlasts the test; the fixture
  // makes its own selection in SetUp.
  ASSERT_NE(manager.SelDevice(CL_DEVICE_TYPE_ALL, 0), nullptr);
  // An unknown kernel name yields an object rather than null. A null check does not detect it;
  // setting the first argument does, by throwing.
  ocl::oclKernel* empty = ocl::oclGetKernel("RGBTransform.cl", "NoSuchKernel");
  ASSERT_NE(empty, nullptr);
  const int value = 1;
  EXPECT_THROW(
      try { empty->SetArg(0, &value); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Argument index exceed the kernel function range!");
        throw;
      },
      std::runtime_error);
}

// A failed call's line names its own code, and a code the name table does
// not reach takes the table's "N/A".
TEST(ColourOpenCLLayer, ErrorLinesKeepTheCode) {
  testing::internal::CaptureStdout();
  ocl::Report(-5, "first", false);
  ocl::Report(-1001, "second", false);
  // With true the call prints the expression and then the code's name before it throws. With false
  // it prints one line without the text, so "first" and "second" are absent from the expected
  // output.
  EXPECT_THROW(ocl::Report(-30, "third(call)", true), std::runtime_error);
  // Written to standard output, each line with its own line end.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[ERROR](num,expr)=(-5, CL_OUT_OF_RESOURCES)\n"
            "[ERROR](num,expr)=(-1001, N/A)\n"
            "[ERROR](num,expr)=(-30, third(call))\n"
            "[ERROR](num,expr)=(-30, CL_INVALID_VALUE)\n");
}

}  // namespace
