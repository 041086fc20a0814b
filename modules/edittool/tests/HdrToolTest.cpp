// The HDR tool's frame conversion, and a merge through the staged photo
// engine whose frame callbacks run on the worker while the calling thread
// waits in the preview (run under the thread checker too), and two calls on
// one tool at once. The interpreter is started for the program by the
// shared test environment.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "EditToolTree.h"
#include "TwoCallers.h"
#include "buffers/QELImageBuffer.h"
#include "edittool/PyEditToolkit.h"
#include "photo/include/IHdr.h"

namespace {

uint16_t Sample(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

TEST(HdrFrames, PlanesTakeTheFirstThreeChannels) {
  CQELImageBuffer frame;
  ASSERT_TRUE(frame.Allocate(2, 1, 8));
  const uint16_t pixels[8] = {0x0102, 0x0304, 0x0506, 0xFFFF, 0x1112, 0x1314, 0x1516, 0xEEEE};
  std::memcpy(frame.GetData(), pixels, sizeof(pixels));
  std::vector<uint8_t> planes(3 * 16, 0xAA);  // rows of 16 bytes
  uint8_t* ppPlanes[3] = {&planes[0], &planes[16], &planes[32]};
  ASSERT_EQ(S_OK, MHDR::m_fnBufferToPlanar(&frame, ppPlanes, 16));
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(pixels[c * 4 + k], Sample(ppPlanes[k] + 2 * c)) << k << "," << c;
  EXPECT_EQ(0xAA, planes[4]);  // nothing past the row's samples

  CQELImageBuffer bgra;
  ASSERT_TRUE(bgra.Allocate(2, 1, 4));
  EXPECT_EQ(E_FAIL, MHDR::m_fnBufferToPlanar(&bgra, ppPlanes, 16));
  uint8_t* ppMissing[3] = {&planes[0], nullptr, &planes[32]};
  EXPECT_EQ(E_POINTER, MHDR::m_fnBufferToPlanar(&frame, ppMissing, 16));
}

// Three frames of one textured scene at half, once and twice the exposure.
constexpr int kWidth = 48, kHeight = 32;
const float kExposure[3] = {1 / 200.0f, 1 / 100.0f, 1 / 50.0f};

std::unique_ptr<CQELImageBuffer> Frame(double scale) {
  auto frame = std::make_unique<CQELImageBuffer>();
  EXPECT_TRUE(frame->Allocate(kWidth, kHeight, 6));
  auto* p = static_cast<uint16_t*>(frame->GetData());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Smooth light over a pattern of blocks with some grain.
      const double scene = 1500 + 400 * x + 200 * y + (((x / 6) * 5 + (y / 6) * 3) % 7) * 2500 +
                           ((x * 7919 + y * 104729) % 97) * 10;
      for (int k = 0; k < 3; ++k) p[(y * kWidth + x) * 3 + k] = static_cast<uint16_t>(std::min(65535.0, scene * scale * (1 + 0.1 * k)));
    }
  return frame;
}

struct Merge {
  PyEditToolkit* pKit;
  std::unique_ptr<CQELImageBuffer> frames[3];
  int nAnswered = 0;
};
Merge* g_pMerge = nullptr;

PyObject* SizeCallable(PyObject*, PyObject*) { return Py_BuildValue("(ii)", kWidth, kHeight); }
PyObject* BufferCallable(PyObject*, PyObject* pIndex) {
  const int i = static_cast<int>(PyLong_AsLong(pIndex));
  if (i < 0 || i > 2) Py_RETURN_FALSE;
  const HRESULT hr = g_pMerge->pKit->SetMutiFrameHDRImageBuffer(g_pMerge->frames[i].get(), i, kExposure[i], 4.0f, 100);
  g_pMerge->nAnswered += hr == S_OK;
  if (hr == S_OK) Py_RETURN_TRUE;
  Py_RETURN_FALSE;
}

// The tree, the merge's frame callables and its temporary folder.
class HdrTool : public edittool_test::EditToolTree {
 protected:
  void SetUp() override {
    EditToolTree::SetUp();
    static PyMethodDef size = {"size", SizeCallable, METH_O, nullptr};
    static PyMethodDef buffer = {"buffer", BufferCallable, METH_O, nullptr};
    m_pSize = PyCFunction_New(&size, nullptr);
    m_pBuffer = PyCFunction_New(&buffer, nullptr);
    m_pFolder = PyUnicode_FromString("/tmp");
  }
  void TearDown() override {
    Py_XDECREF(m_pSize);
    Py_XDECREF(m_pBuffer);
    Py_XDECREF(m_pFolder);
    EditToolTree::TearDown();
  }
  PyObject* m_pSize = nullptr;
  PyObject* m_pBuffer = nullptr;
  PyObject* m_pFolder = nullptr;
};

TEST_F(HdrTool, FramesAreAskedForWhileThePreviewWaits) {
  PyObject* pSetting = PyDict_New();
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    PyEditToolkit kit(Modules());
    Merge merge{&kit, {Frame(0.5), Frame(1), Frame(2)}};
    g_pMerge = &merge;
    ASSERT_EQ(S_OK, kit.InitMutiFrameHDR(m_pSize, m_pBuffer, m_pFolder));
    ASSERT_EQ(S_OK, kit.StartMutiFrameHDR(3));
    // The preview waits for the initialisation, whose callbacks need the
    // interpreter lock this thread holds until it waits.
    CQELImageBuffer* pPreview = kit.GetMutiFrameHDRPreviewImage(pSetting);
    EXPECT_LE(3, merge.nAnswered);  // each frame at least once
    ASSERT_NE(nullptr, pPreview);
    EXPECT_EQ(8u, pPreview->GetBytesPerPixel());
    EXPECT_FALSE(pPreview->GetBGamma());
    EXPECT_EQ(2, pPreview->GetColorSpace());
    pPreview->Release();
    kit.Uninitialize();
    g_pMerge = nullptr;
  }
  Py_DECREF(pSetting);
}

TEST_F(HdrTool, TwoCallsOnOneToolAreOneAtATime) {
  // Each call answers the busy answer (E_FAIL) or what it answers alone; a
  // worker cancelled from two threads at once is joined once, and no call
  // waits for ever while the worker's frame callbacks run.
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    Merge merge{&kit, {Frame(0.5), Frame(1), Frame(2)}};
    g_pMerge = &merge;
    ASSERT_EQ(S_OK, kit.InitMutiFrameHDR(m_pSize, m_pBuffer, m_pFolder));
    using edittool_test::ToolCall;
    const ToolCall start = [&] { return kit.StartMutiFrameHDR(3); };
    const ToolCall cancel = [&] { return kit.CancelMutiFrameHDR(); };
    edittool_test::ExpectOneAtATime({{"cancel+cancel", &start, &cancel, &cancel},
                                     {"start+cancel", nullptr, &start, &cancel},
                                     {"start+start", nullptr, &start, &start}},
                                    3, cancel);
    kit.Uninitialize();
    g_pMerge = nullptr;
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
