// The host image callbacks as the engine calls them: a destination of
// 4 x 2 pixels at a stride of 16 bytes, and script callables (an embedded
// interpreter) answering sizes and buffer addresses; the pixel callback also
// from a thread of its own while the script thread has given up the
// interpreter lock, as the engine's worker calls it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HostImageCallbacks.h"
#include "platform/SystemLog.h"
#include "buffers/QELImageBuffer.h"
#include "Interpreter.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

using retouch_module_test::Eval;

namespace {

constexpr int kStride = 16;

class HostImageCallbacks : public testing::Test {
 protected:
  void SetUp() override {
    m_destination.assign(2 * kStride, 0xAB);
    _check_reg.m_bEnable = true;
    vxsys::SetSystemLogSink([this](const std::string& line) { m_lines.push_back(line); });
  }
  void TearDown() override {
    vxsys::SetSystemLogSink(nullptr);
    _check_reg.m_bEnable = false;
  }

  void Answer(PyCallback* pHolder, const std::string& expression) {
    PyObject* pCallable = Eval(expression);
    ASSERT_NE(pCallable, nullptr);
    pHolder->SetCallback(pCallable);
    Py_DECREF(pCallable);
  }
  // A buffer of `width` x `height` whose byte i is i, handed to the buffer
  // callable's answer with one more reference.
  CQELImageBuffer* Serve(uint width, uint height, uint bpp) {
    auto* pBuffer = new CQELImageBuffer;
    EXPECT_TRUE(pBuffer->Allocate(width, height, bpp));
    auto* pBytes = static_cast<unsigned char*>(pBuffer->GetData());
    for (uint i = 0; i < width * height * bpp; ++i) pBytes[i] = static_cast<unsigned char>(i);
    pBuffer->AddRef();
    Answer(m_tool.GetPanoramaImageBufferCallback(),
           "lambda path: " + std::to_string(reinterpret_cast<uintptr_t>(pBuffer)));
    return pBuffer;
  }
  int Pixels(const char* szPath = "view0.png") {
    return edittool::RequestPanoramaImageBuffer(&m_tool, szPath, m_destination.data(), 4, 2, kStride);
  }

  PanoramaWrapper m_tool;
  std::vector<unsigned char> m_destination;
  std::vector<std::string> m_lines;
};

TEST_F(HostImageCallbacks, SizeAnswersArePairsOfInts) {
  const struct {
    const char* expression;
    int result, width, height;
  } cases[] = {
      {"lambda path: (4, 2) if path == 'view0.png' else None", 1, 4, 2},
      {"lambda path: [4, 2]", 0, -1, -1},
      {"lambda path: (4, 2.5)", 0, -1, -1},
      {"lambda path: (4, 2, 1)", 0, -1, -1},
      {"lambda path: 1 / 0", 0, -1, -1},
  };
  for (const auto& c : cases) {
    Answer(m_tool.GetPanoramaImageSizeCallback(), c.expression);
    int width = -1, height = -1;
    EXPECT_EQ(edittool::RequestPanoramaImageSize(&m_tool, "view0.png", width, height), c.result) << c.expression;
    EXPECT_EQ(width, c.width) << c.expression;
    EXPECT_EQ(height, c.height) << c.expression;
    EXPECT_FALSE(PyErr_Occurred()) << c.expression;
  }
  int width = -1, height = -1;
  EXPECT_EQ(edittool::RequestPanoramaImageSize(nullptr, "view0.png", width, height), 0);
}

TEST_F(HostImageCallbacks, AFourByteBufferIsCopiedWithoutItsFourthByteAndReleased) {
  CQELImageBuffer* pBuffer = Serve(4, 2, 4);
  ASSERT_EQ(Pixels(), 1);
  for (int y = 0; y < 2; ++y) {
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(m_destination[size_t(y * kStride + 3 * k + c)], (y * 4 + k) * 4 + c) << y << " " << k;
    for (int b = 12; b < kStride; ++b) EXPECT_EQ(m_destination[size_t(y * kStride + b)], 0xAB);  // padding kept
  }
  EXPECT_EQ(pBuffer->GetRefCount(), 1);
  pBuffer->Release();
}

TEST_F(HostImageCallbacks, BuffersOfAnotherSizeOrPixelSizeAreRefusedAndReleased) {
  const struct { uint width, height, bpp; } cases[] = {{3, 2, 3}, {4, 1, 3}, {4, 2, 1}, {4, 2, 2}};
  for (const auto& c : cases) {
    CQELImageBuffer* pBuffer = Serve(c.width, c.height, c.bpp);
    EXPECT_EQ(Pixels(), 0) << c.width << "x" << c.height << "x" << c.bpp;
    EXPECT_EQ(pBuffer->GetRefCount(), 1);
    pBuffer->Release();
  }
  EXPECT_EQ(m_destination, std::vector<unsigned char>(2 * kStride, 0xAB));
  // The buffers' own lines share the log (and give it their tag).
  std::vector<std::string> refusals;
  for (const std::string& line : m_lines)
    if (line.find("unsupported") != std::string::npos) refusals.push_back(line.substr(line.find("[Err]")));
  EXPECT_EQ(refusals, (std::vector<std::string>{"[Err]unsupported BPP 1", "[Err]unsupported BPP 2"}));
}

TEST_F(HostImageCallbacks, AddressZeroLeavesTheDestinationAndOtherAnswersFail) {
  const struct {
    const char* expression;
    int result;
  } cases[] = {{"lambda path: 0", 1},    {"lambda path: None", 0},  {"lambda path: -1", 0},
               {"lambda path: 1 / 0", 0}, {"lambda path: 1", 0},     {"lambda path: 4096", 0},
               {"lambda path: 0xFFFF", 0}};  // ints that cannot be a buffer: refused unread
  for (const auto& c : cases) {
    Answer(m_tool.GetPanoramaImageBufferCallback(), c.expression);
    EXPECT_EQ(Pixels(), c.result) << c.expression;
    EXPECT_FALSE(PyErr_Occurred()) << c.expression;
  }
  // An address off a buffer's alignment is no buffer either; the buffer
  // keeps the reference the answer would have handed over.
  CQELImageBuffer* pBuffer = Serve(4, 2, 4);
  Answer(m_tool.GetPanoramaImageBufferCallback(),
         "lambda path: " + std::to_string(reinterpret_cast<uintptr_t>(pBuffer) + 1));
  EXPECT_EQ(Pixels(), 0);
  EXPECT_EQ(pBuffer->Release(), 1L);
  pBuffer->Release();
  EXPECT_EQ(m_destination, std::vector<unsigned char>(2 * kStride, 0xAB));
  EXPECT_EQ(edittool::RequestPanoramaImageBuffer(nullptr, "a", m_destination.data(), 4, 2, kStride), 0);
  EXPECT_EQ(edittool::RequestPanoramaImageBuffer(&m_tool, "a", nullptr, 4, 2, kStride), 0);
}

// The burst-shot and cinemagraph tools' pairs: their own holders and lines.
TEST_F(HostImageCallbacks, EachToolAnswersThroughItsOwnHolders) {
  BurstShotWrapper burst;
  CinemaGraphWrapper cinema;
  CQELImageBuffer* pBuffer = Serve(4, 2, 2);
  const std::string strServe = "lambda path: " + std::to_string(reinterpret_cast<uintptr_t>(pBuffer));
  for (PyCallback* pHolder : {burst.m_pBurstShotImageBufferCallback, cinema.m_pCinemaGraphImageBufferCallback}) {
    pBuffer->AddRef();
    Answer(pHolder, strServe);
  }
  pBuffer->Release();  // Serve's reference, handed to no callable here
  Answer(burst.m_pBurstShotImageSizeCallback, "lambda path: (1, 2)");
  Answer(cinema.m_pCinemaGraphImageSizeCallback, "lambda path: (3, 4)");
  int w = 0, h = 0;
  EXPECT_EQ(edittool::BurstShotRequestImageSize(&burst, "a", w, h), 1);
  EXPECT_EQ(w + h, 3);
  EXPECT_EQ(edittool::CinemaGraphRequestImageSize(&cinema, "a", w, h), 1);
  EXPECT_EQ(w + h, 7);
  EXPECT_EQ(edittool::BurstShotRequestImageBuffer(&burst, "a", m_destination.data(), 4, 2, kStride), 0);
  EXPECT_EQ(edittool::CinemaGraphRequestImageBuffer(&cinema, "a", m_destination.data(), 4, 2, kStride), 0);
  EXPECT_EQ(pBuffer->GetRefCount(), 1);
  pBuffer->Release();
  std::vector<std::string> refusals;
  for (const std::string& line : m_lines)
    if (line.find("unsupported") != std::string::npos) refusals.push_back(line.substr(line.find("[Callback]")));
  EXPECT_EQ(refusals, (std::vector<std::string>{"[Callback][BurstShotRequestImageBuffer][Err]unsupported BPP 2",
                                                "[Callback][CinemaGraphRequestImageBuffer][Err]unsupported BPP 2"}));
}

// The engine's worker asks while the script's thread waits in an engine
// call with the lock given up.
TEST_F(HostImageCallbacks, AWorkerThreadTakesTheLockForTheCallables) {
  CQELImageBuffer* pBuffer = Serve(4, 2, 3);
  Answer(m_tool.GetPanoramaImageSizeCallback(), "lambda path: (4, len(path))");
  int result = 0, width = 0, height = 0;
  {
    PyAutoUnlock unlock;
    std::thread worker([&] { result = edittool::RequestPanoramaImageSize(&m_tool, "ab", width, height) + Pixels(); });
    worker.join();
  }
  EXPECT_EQ(result, 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(m_destination[size_t(kStride + 3)], 12 + 3);  // row 1, pixel 1
  EXPECT_EQ(pBuffer->GetRefCount(), 1);
  pBuffer->Release();
}

}  // namespace
