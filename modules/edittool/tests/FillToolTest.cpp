// The fill tool with buffers scripts cannot make (rows of their own, planes),
// and two calls on one tool at once, through the photo-engine stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "EditToolTree.h"
#include "TwoCallers.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/QELImageBuffer.h"
#include "edittool/PyEditToolkit.h"

namespace {

// A buffer that says its pixels are held by rows or by planes.
class KindBuffer : public CQELImageBuffer {
 public:
  KindBuffer(uint nWidth, uint nHeight, uint nBytesPerPixel, int nKind) {
    EXPECT_TRUE(Allocate(nWidth, nHeight, nBytesPerPixel));
    m_nAllocateType = nKind;
  }
  ~KindBuffer() override { m_nAllocateType = BUFFER_ALLOCATE_TYPE_BYTE; }
};

class FillTool : public edittool_test::EditToolTree {
 protected:
  void SetUp() override {
    EditToolTree::SetUp();
    vxtest::CopyFile(FAKE_AMBREL5, Retouch("Ambrel5.so"));
    m_hFake = dlopen(Retouch("Ambrel5.so").c_str(), RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(nullptr, m_hFake);
    Calls();
  }
  void TearDown() override {
    dlclose(m_hFake);
    EditToolTree::TearDown();
  }
  // The stand-in's calls since the last look.
  std::string Calls() {
    return reinterpret_cast<const char* (*)()>(dlsym(m_hFake, "FakeAmbrel_TakeCalls"))();
  }
  void* m_hFake = nullptr;
};

TEST_F(FillTool, PlanarImageIsRefusedBeforeTheEngine) {
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    KindBuffer image(8, 6, 4, BUFFER_ALLOCATE_TYPE_PLANAR);
    EXPECT_EQ(E_FAIL, kit.m_fnStartFill(&image, nullptr, 1));
    EXPECT_EQ("", Calls());
    EXPECT_EQ(S_OK, kit.CancelFillProcess());  // no worker was started
    EXPECT_EQ(nullptr, kit.GetFillResult());
    kit.Uninitialize();
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(FillTool, ImageHeldByRowsGoesAsTheRowRecord) {
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    KindBuffer image(8, 6, 8, BUFFER_ALLOCATE_TYPE_CHUNK);
    KindBuffer mask(8, 6, 1, BUFFER_ALLOCATE_TYPE_BYTE);
    EXPECT_EQ(S_OK, kit.m_fnStartFill(&image, &mask, 5));
    CQELImageBuffer* pResult = kit.GetFillResult();
    EXPECT_EQ(&image, pResult);
    pResult->Release();
    EXPECT_EQ(S_OK, kit.GetFillImage());  // on this thread
    EXPECT_EQ("SetFillImageChunk(8x6,1) SetFillMask(8x6,8) GetFillImageChunk(8x6,5) GetFillImageChunk(8x6,5)",
              Calls());
    kit.Uninitialize();
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(FillTool, TwoCallsOnOneToolAreOneAtATime) {
  // Each call answers the busy answer (E_FAIL) or what it answers alone; a
  // fill cancelled from two threads at once is joined once, and no call
  // waits for ever.
  reinterpret_cast<void (*)(int, int, int)>(dlsym(m_hFake, "FakeAmbrel_ScriptFill"))(S_OK, 0, 20);
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    KindBuffer image(8, 6, 4, BUFFER_ALLOCATE_TYPE_BYTE);
    KindBuffer mask(8, 6, 1, BUFFER_ALLOCATE_TYPE_BYTE);
    using edittool_test::ToolCall;
    const ToolCall start = [&] { return kit.m_fnStartFill(&image, &mask, 1); };
    const ToolCall cancel = [&] { return kit.CancelFillProcess(); };
    const ToolCall fillHere = [&] { return kit.GetFillImage(); };
    const ToolCall result = [&] {
      CQELImageBuffer* pResult = kit.GetFillResult();
      if (!pResult) return E_FAIL;
      pResult->Release();
      return pResult == &image ? S_OK : E_POINTER;
    };
    edittool_test::ExpectOneAtATime({{"cancel+cancel", &start, &cancel, &cancel},
                                     {"start+cancel", nullptr, &start, &cancel},
                                     {"start+start", nullptr, &start, &start},
                                     {"fill+fill", nullptr, &fillHere, &fillHere},
                                     {"result+cancel", &start, &result, &cancel}},
                                    5, cancel);
    kit.Uninitialize();
  }
  testing::internal::GetCapturedStdout();
  reinterpret_cast<void (*)(int, int, int)>(dlsym(m_hFake, "FakeAmbrel_ScriptFill"))(S_OK, 0, 0);
}

}  // namespace
