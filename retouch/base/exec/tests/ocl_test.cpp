// The OpenCL layer on the machine's OpenCL implementation (PoCL's CPU device
// here), and without any platform at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"

namespace {

// Only the variable's presence counts: set to 0, it still selects the run without platforms, where
// every OclTest test skips and OclNoPlatform runs.
bool NoOpenCLExpected() { return getenv("VX_EXPECT_NO_OPENCL") != nullptr; }

// Holds the layer for one test as a retouch object with OpenCL on would.
class OclTest : public ::testing::Test {
 protected:
  // The first skip leaves before the layer is acquired, the second after it. Googletest calls
  // TearDown even when SetUp skips, so TearDown must tell the two apart.
  void SetUp() override {
    if (NoOpenCLExpected()) GTEST_SKIP() << "run without OpenCL platforms";
    ocl::AcquireOCLResource();
    if (ocl::oclGetDevCount() == 0) GTEST_SKIP() << "no OpenCL device on this machine";
    // Makes device 0 current, so that each test starts with a context and a command queue whatever
    // an earlier test selected.
    ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0);
  }
  void TearDown() override {
    // Asks the same question as the first skip in SetUp, so each release matches one acquire, also
    // on a machine with a platform but no device.
    if (!NoOpenCLExpected()) ocl::ReleaseOCLResource();
  }
};

// Runs a kernel over `global` items, one per work group, with the buffer as
// its first argument and, when given, the int as its second.
void RunOver(ocl::oclKernel* kernel, cl_mem& buffer, size_t global, const int* pSecond = nullptr) {
  // A work group of one item divides any global size, so callers may pass any item count above
  // zero.
  const size_t local = 1;
  // The arguments belong to the kernel object, which other callers of the same function share. The
  // lock spans the first SetArg to the end of Run, or another thread could swap the arguments
  // before the launch.
  std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
  kernel->SetArg(0, &buffer);
  // A kernel that takes the buffer alone, such as AddIncluded, has no argument 1, and setting it
  // would raise.
  if (pSecond) kernel->SetArg(1, pSecond);
  kernel->SetDimensionAndSize(1, &global, &local);
  kernel->Run(true, true);
}

// Turns a call's outcome into text, so that one EXPECT_EQ checks both that it raised and what it
// said. Only std::runtime_error is caught; another exception type goes on to the test and fails
// it.
std::string RaisedText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    // The text is copied into the returned string before the exception that owns it is destroyed.
    return e.what();
  }
  return "(nothing raised)";
}

TEST_F(OclTest, EnumeratesDevicesWithTheirProperties) {
  ocl::oclManager& manager = ocl::oclGetManager();
  ASSERT_GE(ocl::oclGetPfmCount(), 1u);
  ocl::oclPlatformInfo platform;
  ASSERT_TRUE(ocl::oclGetPfmInfo(0, platform));
  EXPECT_NE(platform.pID, nullptr);
  EXPECT_FALSE(platform.oCL_PLATFORM_VERSION.empty());

  unsigned cpus = 0, gpus = 0;
  for (unsigned i = 0; i < ocl::oclGetDevCount(); ++i) {
    ocl::oclDeviceInfo info;
    ASSERT_TRUE(ocl::oclGetDevInfo(i, info));
    EXPECT_FALSE(info.oCL_DEVICE_NAME.empty());
    EXPECT_FALSE(info.oCL_DRIVER_VERSION.empty());
    // With start position 0, rfind can match only at the front, so this is a prefix test: "OpenCL
    // 3.0" gives 0, while a text with the prefix further on gives npos.
    EXPECT_EQ(info.oCL_DEVICE_VERSION.rfind("OpenCL ", 0), 0u) << info.oCL_DEVICE_VERSION;
    EXPECT_GT(info.oCL_DEVICE_MAX_WORK_ITEM_SIZES[0], 0u);
    EXPECT_FALSE(info.bOCL2Ready);
    // The device type is a bit field and may carry CL_DEVICE_TYPE_DEFAULT as well, so the bit is
    // tested rather than the whole value compared.
    cpus += (info.oCL_DEVICE_TYPE & CL_DEVICE_TYPE_CPU) ? 1 : 0;
    gpus += (info.oCL_DEVICE_TYPE & CL_DEVICE_TYPE_GPU) ? 1 : 0;
  }
  EXPECT_EQ(manager.m_nCPUCnt, cpus);
  EXPECT_EQ(manager.m_nGPUCnt, gpus);
  // An index equal to the count is the first one out of range. The name set beforehand shows that
  // the refused call leaves the caller's record alone.
  ocl::oclDeviceInfo untouched;
  untouched.oCL_DEVICE_NAME = "kept";
  EXPECT_FALSE(ocl::oclGetDevInfo(ocl::oclGetDevCount(), untouched));
  EXPECT_EQ(untouched.oCL_DEVICE_NAME, "kept");
}

TEST_F(OclTest, SelectionWrapsIndexesAndKeepsContexts) {
  const unsigned count = ocl::oclGetDevCount();
  ocl::oclDevice* first = ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->m_context, nullptr);
  ASSERT_NE(first->m_cmdque, nullptr);
  const cl_context context = first->m_context;
  // Index 5 among `count` devices is position 5 % count.
  ocl::oclDevice* wrapped = ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 5);
  // With one device, 5 % 1 is 0 and the same device comes back; with three, 5 % 3 gives position
  // 2.
  EXPECT_EQ(wrapped, ocl::oclGetManager().m_vDev[5 % count].get());
  // Selecting again makes no second context.
  EXPECT_EQ(ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0)->m_context, context);
  // The wrapped selection may have moved to another device; the selection of index 0 just above
  // makes the first context current again.
  EXPECT_EQ(ocl::oclGetContext(), context);

  // CL_DEVICE_TYPE_DEFAULT is a valid OpenCL constant, but the layer refuses it with a text of its
  // own.
  EXPECT_EQ(RaisedText([] { ocl::oclSelDevice(CL_DEVICE_TYPE_DEFAULT, 0); }),
            "[ERROR] OCL only support CL_DEVICE_TYPE_[CPU | GPU | ALL].");
  // With a GPU present the selection would succeed and change the current device, so the text is
  // checked only where there is none.
  if (ocl::oclGetManager().m_nGPUCnt == 0) {
    EXPECT_EQ(RaisedText([] { ocl::oclSelDevice(CL_DEVICE_TYPE_GPU, 0); }),
              "[ERROR] No available CL_DEVICE_TYPE_GPU device.");
  }
  // No accelerator here: the current device stays.
  bool hasAccelerator = false;
  for (auto& device : ocl::oclGetManager().m_vDev)
    hasAccelerator |= (device->m_info.oCL_DEVICE_TYPE & CL_DEVICE_TYPE_ACCELERATOR) != 0;
  // Unlike a missing GPU, a missing accelerator raises nothing. Device 0 is still current here, as
  // the refused selections above did not move it.
  if (!hasAccelerator) {
    EXPECT_EQ(ocl::oclSelDevice(CL_DEVICE_TYPE_ACCELERATOR, 0), first);
  }
}

TEST_F(OclTest, BuildsRunsAndReadsBackAKernel) {
  ocl::oclKernel* add = ocl::oclGetKernel("OclSelfTest.cl", "AddScalar");
  ASSERT_NE(add->m_kernel, nullptr);
  EXPECT_EQ(add->m_info.oCL_KERNEL_FUNCTION_NAME, "AddScalar");
  EXPECT_EQ(add->m_info.oCL_KERNEL_NUM_ARGS, 2u);

  std::vector<int32_t> host(1000);
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<int32_t>(i);
  // CL_MEM_USE_HOST_PTR makes the vector's own storage back the buffer, so the vector must neither
  // be resized nor destroyed before the buffer is released.
  cl_mem buffer = ocl::oclBuf::create(host.data(), static_cast<cl_uint>(host.size()),
                                      CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  ASSERT_NE(buffer, nullptr);
  const int amount = 7;
  RunOver(add, buffer, host.size(), &amount);
  void* mapped = nullptr;
  // The kernel's results are read through a map, since OpenCL promises current host contents only
  // while the range is mapped.
  ocl::oclBuf::map(buffer, mapped, CL_MAP_READ, 0, host.size() * sizeof(int32_t));
  ASSERT_NE(mapped, nullptr);
  const int32_t* values = static_cast<const int32_t*>(mapped);
  // Steps of 111 reach both ends: 0, 111 and so on up to 999, where the value must be 999 + 7 =
  // 1006.
  for (size_t i = 0; i < host.size(); i += 111) EXPECT_EQ(values[i], static_cast<int32_t>(i) + 7);
  ocl::oclMem::unmap(buffer, mapped);
  clReleaseMemObject(buffer);

  // A read-only copy does not follow its host table; reads take element
  // offsets.
  std::vector<float> table = {0, 1, 2, 3, 4, 5};
  cl_mem copy = ocl::oclBuf::R(table.data(), static_cast<cl_uint>(table.size()));
  ASSERT_NE(copy, nullptr);
  table[3] = 99;
  float out[2] = {};
  // Two elements from element 3 on. The 3.0 expected first is the value from before the host table
  // was changed to 99.
  ocl::oclBuf::read(copy, out, 2, 3);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 4.0f);
  size_t bytes = 0;
  clGetMemObjectInfo(copy, CL_MEM_SIZE, sizeof bytes, &bytes, nullptr);
  // The length given to R counts elements: six floats make a buffer of 24 bytes.
  EXPECT_EQ(bytes, table.size() * sizeof(float));
  // A map that fails (a range past the buffer's end) is logged, not raised:
  // the address is null.
  void* past = &past;
  // Asks for 48 bytes of a 24-byte buffer. The pointer starts out non-null, so the null found
  // afterwards was written by the call.
  EXPECT_EQ(RaisedText([&] { ocl::oclBuf::map(copy, past, CL_MAP_READ, 0, bytes * 2); }), "(nothing raised)");
  EXPECT_EQ(past, nullptr);
  clReleaseMemObject(copy);
}

TEST_F(OclTest, KernelFileAndArgumentErrorsRaiseTheirTexts) {
  // An unknown function name raises nothing yet: the caller gets an object whose m_kernel is null,
  // and the error comes with the first SetArg.
  ocl::oclKernel* none = ocl::oclGetKernel("OclSelfTest.cl", "NoSuchFunction");
  EXPECT_EQ(none->m_kernel, nullptr);
  EXPECT_EQ(RaisedText([&] { int v = 0; none->SetArg(0, &v); }),
            "Argument index exceed the kernel function range!");

  ocl::oclKernel* add = ocl::oclGetKernel("OclSelfTest.cl", "AddScalar");
  // AddScalar takes two arguments, so 0 and 1 are valid and 2 is the first index outside.
  EXPECT_EQ(RaisedText([&] { int v = 0; add->SetArg(2, &v); }),
            "Argument index exceed the kernel function range!");
  const size_t zero = 0, one = 1;
  EXPECT_EQ(RaisedText([&] { add->SetDimensionAndSize(1, &zero, &one); }), "pGlobal[i]<=0");
  EXPECT_EQ(RaisedText([&] { add->SetDimensionAndSize(1, &one, &zero); }), "pLocal[i]<=0");

  EXPECT_EQ(RaisedText([] { ocl::oclGetKernel("Missing.cl", "X"); }), "File not found: Missing.cl");
  EXPECT_EQ(RaisedText([] { ocl::oclGetKernel("Empty.cl", "X"); }), "File not found: Empty.cl");
  // The line break at the end belongs to the raised text and is compared too.
  EXPECT_EQ(RaisedText([] { ocl::oclGetKernel("Broken.cl", "Broken"); }),
            "[ERROR] clBuildProgram FAILED\n");
  // The last dot starts the extension.
  EXPECT_NE(ocl::oclGetKernel("Two.dots.cl", "Twice")->m_kernel, nullptr);
}

// A kernel finds the headers it includes in its own folder: the header is
// written there as plain text, and the kernel built with it adds its value.
TEST_F(OclTest, KernelsIncludeFromTheirFolder) {
  const std::string header = ocl::KernelFolder() + "/OCLKernels/IncludedValue.h";
  FILE* file = fopen(header.c_str(), "w");
  ASSERT_NE(file, nullptr) << header;
  fputs("#define INCLUDED_VALUE 5\n", file);
  // Closing the file flushes the header to disk, which must happen before the build reads it.
  fclose(file);
  ocl::oclKernel* add = nullptr;
  // An exception from the build is caught here, so that the header is removed below in either
  // case.
  const std::string raised = RaisedText([&] { add = ocl::oclGetKernel("Included.cl", "AddIncluded"); });
  remove(header.c_str());
  // If the build raised, add is still null; stopping here keeps the next line from following it.
  ASSERT_EQ(raised, "(nothing raised)");
  ASSERT_NE(add->m_kernel, nullptr);

  std::vector<int32_t> host(64, 1);
  cl_mem buffer = ocl::oclBuf::create(host.data(), static_cast<cl_uint>(host.size()),
                                      CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  ASSERT_NE(buffer, nullptr);
  RunOver(add, buffer, host.size());
  void* mapped = nullptr;
  ocl::oclBuf::map(buffer, mapped, CL_MAP_READ, 0, host.size() * sizeof(int32_t));
  ASSERT_NE(mapped, nullptr);
  // Each element starts at 1 and the header's value is 5, so the first and the last must be 6.
  EXPECT_EQ(static_cast<const int32_t*>(mapped)[0], 6);
  EXPECT_EQ(static_cast<const int32_t*>(mapped)[63], 6);
  ocl::oclMem::unmap(buffer, mapped);
  clReleaseMemObject(buffer);
}

// A folder with a space would split the option and fail every build.
TEST(OclKernelOption, FolderWithWhiteSpaceGivesNoOption) {
  EXPECT_EQ(ocl::KernelIncludeOption("/opt/app/OCLKernels/"), "-I/opt/app/OCLKernels/");
  EXPECT_EQ(ocl::KernelIncludeOption("/opt/My App/OCLKernels/"), "");
  EXPECT_EQ(ocl::KernelIncludeOption("/opt/tab\there/"), "");
  // An empty folder must not leave a bare -I behind.
  EXPECT_EQ(ocl::KernelIncludeOption(""), "");
}

TEST_F(OclTest, ProgramsAreCachedAndNotReadAgain) {
  ocl::oclKernel* first = ocl::oclGetKernel("OclSelfTest.cl", "ScaleFloat");
  const std::string file = ocl::KernelFolder() + "/OCLKernels/OclSelfTest.ecl";
  const std::string aside = file + ".aside";
  // With the file moved away, a second read would raise "File not found", so the next call can
  // succeed only from the cache.
  ASSERT_EQ(rename(file.c_str(), aside.c_str()), 0);
  ocl::oclKernel* again = nullptr;
  // An EXPECT rather than an ASSERT, so that a failure still reaches the rename that puts the file
  // back for other tests.
  EXPECT_NO_THROW(again = ocl::oclGetKernel("OclSelfTest.cl", "ScaleFloat"));
  rename(aside.c_str(), file.c_str());
  EXPECT_EQ(first, again);
}

TEST_F(OclTest, TheLayerLastsUntilItsLastOwner) {
  ocl::oclKernel* kernel = ocl::oclGetKernel("OclSelfTest.cl", "FillIndex");
  // Owners are counted: SetUp made one, this makes two, and the release below returns to one, so
  // the devices and the cached kernel must remain.
  ocl::AcquireOCLResource();  // a second owner
  ocl::ReleaseOCLResource();  // ... that ends first
  EXPECT_GT(ocl::oclGetDevCount(), 0u);
  EXPECT_EQ(ocl::oclGetKernel("OclSelfTest.cl", "FillIndex"), kernel);

  // The last owner's release empties everything; a new owner finds the
  // devices again.
  ocl::ReleaseOCLResource();
  EXPECT_EQ(ocl::oclGetDevCount(), 0u);
  EXPECT_EQ(ocl::oclGetDevice(), nullptr);
  EXPECT_EQ(RaisedText([] { ocl::oclGetKernel("OclSelfTest.cl", "FillIndex"); }),
            "Device not available");
  // Also gives TearDown an owner to release, since the one from SetUp has just been used up.
  ocl::AcquireOCLResource();
  EXPECT_GT(ocl::oclGetDevCount(), 0u);
  ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0);
  // The kernel is fetched anew; the pointer from before the last release is not used again.
  EXPECT_NE(ocl::oclGetKernel("OclSelfTest.cl", "FillIndex")->m_kernel, nullptr);
}

TEST_F(OclTest, ConcurrentLaunchesOfOneKernel) {
  constexpr int kThreads = 8, kLength = 4096;
  // Sized before the threads start, so no vector moves while a buffer uses its storage, and each
  // thread writes only its own row.
  std::vector<std::vector<int32_t>> results(kThreads, std::vector<int32_t>(kLength));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      for (int round = 0; round < 20; ++round) {
        ocl::oclKernel* fill = ocl::oclGetKernel("OclSelfTest.cl", "FillIndex");
        std::vector<int32_t>& host = results[t];
        cl_mem buffer = ocl::oclBuf::create(host.data(), kLength, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
        // Differs for each thread and round, so arguments mixed up between two launches would
        // show: thread 3 in round 19 uses 300019.
        const long long base = 100000LL * t + round;
        const size_t global = kLength, local = 1;
        {
          // Held only from the arguments to the end of the launch; buffers are created and mapped
          // outside it, where the threads overlap.
          std::lock_guard<std::recursive_mutex> use(fill->Mutex());
          fill->SetArg(0, &buffer);
          fill->SetArg(1, &base);
          fill->SetDimensionAndSize(1, &global, &local);
          fill->Run(true, true);
        }
        void* mapped = nullptr;
        ocl::oclBuf::map(buffer, mapped, CL_MAP_READ, 0, sizeof(int32_t) * kLength);
        ocl::oclMem::unmap(buffer, mapped);
        // The unmap is only queued. The queue is drained before the next round puts a new buffer
        // on the same storage.
        clFinish(ocl::oclGetCommandQueue());
        clReleaseMemObject(buffer);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The last round, 19, remains in the vectors: for thread 2, element 511 must be 200000 + 19 +
  // 511 = 200530.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLength; i += 511) ASSERT_EQ(results[t][i], 100000 * t + 19 + i);
}

TEST(OclNoPlatform, CountsNothingAndRaisesOnSelection) {
  if (!NoOpenCLExpected()) GTEST_SKIP() << "only with OCL_ICD_VENDORS pointing at an empty folder";
  ocl::AcquireOCLResource();
  EXPECT_EQ(ocl::oclGetDevCount(), 0u);
  EXPECT_EQ(ocl::oclGetPfmCount(), 0u);
  EXPECT_EQ(RaisedText([] { ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0); }),
            "[ERROR] No available OpenCL device.");
  EXPECT_EQ(RaisedText([] { ocl::oclGetKernel("OclSelfTest.cl", "AddScalar"); }),
            "Device not available");
  EXPECT_EQ(ocl::oclGetContext(), nullptr);
  // Holds its own address as a recognizable non-null value. With no context the map leaves it
  // alone, whereas a map that fails on a real buffer sets it to null.
  void* untouched = &untouched;
  ocl::oclBuf::map(nullptr, untouched, CL_MAP_READ, 0, 4);
  EXPECT_EQ(untouched, &untouched);
  EXPECT_EQ(ocl::oclBuf::create<uint16_t>(nullptr, 4, CL_MEM_READ_WRITE), nullptr);
  ocl::ReleaseOCLResource();
}

}  // namespace
