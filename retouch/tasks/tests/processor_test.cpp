// The processor root and kinds with a recording processor: which buffers,
// views and task copies reach m_fnProcessTask, and what fails a task.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "LogCapture.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "retouch/tasks/ProcessorKinds.h"

namespace {

// Runs the processor kinds with a task that counts its copies and a processor that records the
// pointers and widths it receives. DoTask prepares views and, for some kinds, a task copy, then
// calls m_fnProcessTask, where the recorder notes them and answers a preset result. The tests
// compare the recorded addresses with the originals to tell whole buffers from views and copies
// from the task itself. The copy counter is shared by the tests, so it has to be back at 0 after
// each DoTask. The last tests cover setup checks, view arithmetic and moving a buffer between host
// and device.
std::atomic<int> g_liveCopies{0};

class CountedTask : public CSimpleEffectSetting {
 public:
  CountedTask() { eFunctionID = FUNCTION_SET_TONE; }
  CountedTask(const CountedTask& other) : CSimpleEffectSetting(other) { ++g_liveCopies; }
  ~CountedTask() override {
    // The original was never counted, so only objects marked by DeepCopy lower the counter; a
    // plain copy construction would leave it one too high.
    if (m_bCopy) --g_liveCopies;
  }
  CBaseTaskInfo* DeepCopy() const override {
    auto* copy = new CountedTask(*this);
    copy->m_bCopy = true;
    return copy;
  }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  bool m_bCopy = false;
};

// Holds addresses for comparison only: a task copy is already destroyed when the test looks, so
// the task pointer must not be followed.
struct Call {
  const CBaseTaskInfo* task = nullptr;
  PIXEL* in = nullptr;
  PIXEL* out = nullptr;
  int inWidth = 0, outWidth = 0;
};

// Records what it is given; answers `result`.
template <class Kind>
class Recorder : public Kind {
 public:
  // Matches the colour space that Image gives its buffers. The this-> is required because the
  // member comes from a base that depends on the template parameter.
  Recorder() { this->m_eInputColorSpace = ROMMRGB_SPACE; }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                          tagPixelBuffer& output) override {
    calls.push_back({pTaskInfo, input.pBuffer, output.pBuffer, input.nWidth, output.nWidth});
    return result;
  }
  HRESULT m_fnROI_ConvertOutputInfo(const tagVxRECT&) override {
    ++outputConversions;
    return S_OK;
  }
  std::vector<Call> calls;
  HRESULT result = S_OK;
  int outputConversions = 0;
};

// The buffer points into this object's own vector, so a copied Image would still refer to the
// first one's pixels. The stride counts PIXEL values, four per pixel: width 10 gives 40.
struct Image {
  explicit Image(int w, int h) : pixels(static_cast<size_t>(w) * h * 4, 100) {
    buffer.pBuffer = pixels.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w * 4;
    buffer.nColorDepth = 16;
    buffer.nChannelBoundary = 65535;
    buffer.eColorSpace = ROMMRGB_SPACE;
  }
  std::vector<PIXEL> pixels;
  tagPixelBuffer buffer;
};

// An empty rectangle makes the processor take the buffers whole.
const tagVxRECT kWhole{};
// Left 2, top 3, right 6, bottom 5, with right and bottom exclusive: 4 pixels wide and 2 high.
const tagVxRECT kRegion{2, 3, 6, 5};

TEST(ProcessorKinds, GlobalKindWorksOnWholeBuffersOrViews) {
  Recorder<CGlobalEffectTaskProcessor> p;
  CountedTask task;
  Image in(10, 8), out(10, 8);
  ImageSourceInfo source;
  // Negative at first, so a value of at least 0 proves that the time was written.
  double seconds = -1;
  ASSERT_EQ(p.DoTask(source, kWhole, &task, nullptr, in.buffer, out.buffer, &seconds), S_OK);
  EXPECT_GE(seconds, 0.0);
  ASSERT_EQ(p.DoTask(source, kRegion, &task, nullptr, in.buffer, in.buffer, nullptr), S_OK);
  ASSERT_EQ(p.DoTask(source, kRegion, &task, nullptr, in.buffer, out.buffer, nullptr), S_OK);
  ASSERT_EQ(p.calls.size(), 3u);
  EXPECT_EQ(p.calls[0].in, in.pixels.data());
  EXPECT_EQ(p.calls[0].out, out.pixels.data());
  EXPECT_EQ(p.calls[0].task, &task);  // the global kind never copies its task
  // Row 3 times stride 40 plus column 2 times 4 values is 128 values into the buffer.
  const PIXEL* corner = in.pixels.data() + 3 * 40 + 2 * 4;
  EXPECT_EQ(p.calls[1].in, corner);
  EXPECT_EQ(p.calls[1].out, corner);  // in place: one shared view
  EXPECT_EQ(p.calls[1].inWidth, 4);
  EXPECT_EQ(p.calls[2].out, out.pixels.data() + 3 * 40 + 2 * 4);
}

TEST(ProcessorKinds, LocalKindWorksOnACopyOfItsTask) {
  Recorder<CLocalEffectTaskProcessor> p;
  CountedTask task;
  Image in(10, 8);
  ImageSourceInfo source;
  ASSERT_EQ(p.DoTask(source, kRegion, &task, nullptr, in.buffer, in.buffer, nullptr), S_OK);
  ASSERT_EQ(p.DoTask(source, kWhole, &task, nullptr, in.buffer, in.buffer, nullptr), S_OK);
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_NE(p.calls[0].task, &task);
  EXPECT_NE(p.calls[1].task, &task);
  // Both runs, with a region and without, must have released their copy by now.
  EXPECT_EQ(g_liveCopies, 0);  // every copy destroyed
}

TEST(ProcessorKinds, AnalysisAndDetectionSeeAViewOfTheInputAndTheWholeOutput) {
  Recorder<CAnalyzeTaskProcessor> analysis;
  Recorder<CDetectTaskProcessor> detection;
  CountedTask task;
  Image in(10, 8), out(10, 8);
  ImageSourceInfo source;
  analysis.DoTask(source, kRegion, &task, nullptr, in.buffer, out.buffer, nullptr);
  detection.DoTask(source, kRegion, &task, nullptr, in.buffer, out.buffer, nullptr);
  // at(0) throws if a processor was never called, where an index would read past the end.
  for (const Call& call : {analysis.calls.at(0), detection.calls.at(0)}) {
    EXPECT_EQ(call.inWidth, 4);
    EXPECT_EQ(call.out, out.pixels.data());
    EXPECT_EQ(call.outWidth, 10);
  }
  EXPECT_EQ(detection.outputConversions, 1);

  // A failed detection skips bringing its result back; its copy still goes.
  detection.result = E_FAIL;
  double seconds = -1;
  EXPECT_EQ(detection.DoTask(source, kRegion, &task, nullptr, in.buffer, out.buffer, &seconds), E_FAIL);
  EXPECT_EQ(detection.outputConversions, 1);
  EXPECT_GE(seconds, 0.0);
  EXPECT_EQ(g_liveCopies, 0);

  // Filled with non-zero values to show that the call resets the region.
  tagROI region{1, 2, 3, 4, 5.0f};
  EXPECT_EQ(detection.GetDetectRegion(source, &task, region), S_OK);
  EXPECT_EQ(region.nWidth, 0);
  EXPECT_EQ(region.fAngle, 0.0f);
  // Analysis reports equality even against null, whereas the plain global kind below denies it
  // even for the same task.
  EXPECT_EQ(analysis.IsEqualTask(&task, nullptr), 1);
  EXPECT_EQ(analysis.IsSupportInPlace(), 1);
  CGlobalEffectTaskProcessor plain;
  EXPECT_EQ(plain.IsEqualTask(&task, &task), 0);
  EXPECT_EQ(plain.IsSupportInPlace(), 0);
  int seen = 0;
  EXPECT_EQ(detection.LinkOutputData(&seen), S_OK);
  EXPECT_EQ(detection.m_pLinkOutputData, &seen);
}

TEST(ProcessorKinds, AFailedColourConversionOfHostPixelsFailsTheTask) {
  Recorder<CGlobalEffectTaskProcessor> p;
  p.m_eInputColorSpace = LAB_SPACE;  // no whole-buffer conversion reaches it
  CountedTask task;
  Image in(4, 4);
  ImageSourceInfo source;
  BaseTaskData* data = nullptr;
  // Failure codes are negative HRESULTs, so this accepts whichever one the conversion gives.
  EXPECT_LT(p.SetupTaskData(source, in.buffer, kWhole, &task, &data), 0);
  EXPECT_EQ(data, nullptr);
  // Without host pixels there is nothing to convert here: setup goes on.
  tagPixelBuffer deviceOnly = in.buffer;
  deviceOnly.pBuffer = nullptr;
  EXPECT_EQ(p.SetupTaskData(source, deviceOnly, kWhole, &task, &data), S_OK);
  EXPECT_EQ(p.TearDownTaskData(data), S_OK);
}

TEST(ProcessorBase, PrepareChecksAndRegionViews) {
  CGlobalEffectTaskProcessor p;
  p.m_eInputColorSpace = ROMMRGB_SPACE;
  CountedTask task;
  Image in(10, 8);
  ImageSourceInfo source;
  LogCapture log;
  // Both pointers are null here, yet the log names pTaskInfo, so the task is checked first.
  EXPECT_EQ(p.SetupTaskData(source, in.buffer, kWhole, nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
  EXPECT_EQ(p.SetupTaskData(source, in.buffer, kWhole, &task, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] ppTaskData is nullptr!"));
  BaseTaskData* data = nullptr;
  // An explicit null is refused, although leaving the argument out, as other calls do, is
  // accepted.
  EXPECT_EQ(p.SetupTaskData(source, in.buffer, kWhole, &task, &data, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEffectData is nullptr!"));
  // The task data keeps this address and not a copy, so the effect must outlive it.
  CBaseEffectData effect;
  ASSERT_EQ(p.SetupTaskData(source, in.buffer, kWhole, &task, &data, &effect), S_OK);
  EXPECT_EQ(data->pEffectData, &effect);
  EXPECT_EQ(data->nImgWidth, 0);
  p.TearDownTaskData(data);

  // A view of a device-only buffer keeps the handles and carries its region.
  tagPixelBuffer device = in.buffer;
  device.pBuffer = nullptr;
  // A made-up handle that is compared but never handed to OpenCL.
  device.pOclMem = reinterpret_cast<cl_mem>(0x1000);
  tagPixelBuffer view;
  // The width becomes 6 - 2 = 4 and the height 5 - 3 = 2, but the stride stays 40 because rows are
  // still those of the parent buffer.
  CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(kRegion, device, view, 4);
  EXPECT_EQ(view.pBuffer, nullptr);
  EXPECT_EQ(view.pOclMem, device.pOclMem);
  EXPECT_EQ(view.rectROI.left, 2);
  EXPECT_EQ(view.rectROI.bottom, 5);
  EXPECT_EQ(view.nWidth, 4);
  EXPECT_EQ(view.nHeight, 2);
  EXPECT_EQ(view.nStride, 40);

  std::vector<BYTE> bytes(10 * 8 * 3);
  tagBufferData plane;
  plane.pBuffer = bytes.data();
  plane.nStride = 30;
  tagBufferData planeView;
  CBaseTaskProcessor::m_fnROI_ConvertBufferData(kRegion, plane, planeView, 3);
  // Three bytes per pixel here: 3 * 30 + 2 * 3 = 96 bytes in.
  EXPECT_EQ(planeView.pBuffer, bytes.data() + 3 * 30 + 2 * 3);
}

TEST(ProcessorBase, MemorySideOfABuffer) {
  ocl::AcquireOCLResource();
  if (ocl::oclGetDevCount() == 0) {
    // GTEST_SKIP returns from the test, so the resource has to be released before it.
    ocl::ReleaseOCLResource();
    GTEST_SKIP() << "no OpenCL device";
  }
  ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, 0);
  tagPixelBuffer buffer;
  buffer.nWidth = 8;
  buffer.nHeight = 4;
  buffer.nStride = 32;
  // Four rows of 32 values; the host-pointer flag asks for memory that the host can map.
  buffer.pOclMem = ocl::oclBuf::create<uint16_t>(nullptr, 4 * 32, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR);
  ASSERT_NE(buffer.pOclMem, nullptr);

  CGlobalEffectTaskProcessor host;
  EXPECT_EQ(host.m_fnReallocateBuffer(buffer), S_OK);  // device only: mapped for the host
  ASSERT_NE(buffer.pBuffer, nullptr);
  // Written through the mapping, to be looked for on the device side later.
  buffer.pBuffer[0] = 7;
  EXPECT_EQ(host.m_fnReallocateBuffer(buffer), S_OK);  // mapped already: nothing changes
  EXPECT_NE(buffer.pBuffer, nullptr);

  CGlobalEffectTaskProcessor device;
  device.m_eEffectMode = EFFECT_MODE_OCL;
  EXPECT_EQ(device.m_fnReallocateBuffer(buffer), S_OK);  // the device takes the pixels back
  EXPECT_EQ(buffer.pBuffer, nullptr);
  uint16_t first = 0;
  // The blocking read of 2 bytes fills the variable before returning; finding 7 shows that the
  // host's write reached the device memory.
  clEnqueueReadBuffer(ocl::oclGetCommandQueue(), buffer.pOclMem, CL_TRUE, 0, 2, &first, 0, nullptr, nullptr);
  EXPECT_EQ(first, 7);

  tagPixelBuffer hostOnly;
  std::vector<PIXEL> pixels(16);
  hostOnly.pBuffer = pixels.data();
  EXPECT_EQ(device.m_fnReallocateBuffer(hostOnly), S_OK);  // no device memory: kept
  EXPECT_EQ(hostOnly.pBuffer, pixels.data());
  // The memory object goes before the OpenCL resources it was created from.
  clReleaseMemObject(buffer.pOclMem);
  ocl::ReleaseOCLResource();
}

}  // namespace
