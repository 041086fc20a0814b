// Two threads on one drawing object against the staged plug-in, each taking
// the interpreter lock as a script thread holds it: the histogram by
// structure, the point outline and the selection-mask border give it up
// while the plug-in draws. One call runs at a time (an overlapping one
// answers E_FAIL, or None) and a deletion waits for the running drawing.
// Run under the thread sanitizer with the other threaded tests.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "PyDrawBridge.h"
#include "ScriptThreads.h"
#include "TestHarness.h"
#include "buffers/QELImageBuffer.h"
#include "definitions/HistogramHolder.h"
#include "platform/VxResult.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// The module's object over the staged plug-in, found from the staged tree
// as the working folder (for the construction only).
PyDrawBridge* StagedBridge() {
  char previous[4096];
  EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
  EXPECT_EQ(chdir(vxtest::AppDir().c_str()), 0);
  auto* bridge = new PyDrawBridge;
  EXPECT_EQ(chdir(previous), 0);
  EXPECT_EQ(bridge->InitBuffer(kWidth, kHeight, true), S_OK);
  PyObject* colour = Py_BuildValue("(iiii)", 255, 0, 128, 255);
  EXPECT_EQ(bridge->SetIrregularLineStyle(true, colour, true), S_OK);
  Py_XDECREF(colour);
  return bridge;
}

using vxtest::ScriptThread;

// Whether another thread's call runs on the object: a missing colour is
// E_POINTER, E_FAIL only while the object is busy.
bool Busy(PyDrawBridge& bridge) { return bridge.DrawArrow(0, 0, 4, nullptr) == E_FAIL; }

// What the drawings are handed, made once with the interpreter lock.
struct Inputs {
  CHistogramDist* record = CHistogramDist::Copy(HistogramDist());
  PyObject* line = PyList_New(0);
  CQELImageBuffer* mask = new CQELImageBuffer;
  PyObject* region = Py_BuildValue("(iiiif)", 0, 0, kWidth, kHeight, 0.0);
  Inputs() {
    for (int x = 0; x < kWidth; x += 3) {
      PyObject* point = Py_BuildValue("(iii)", x, x % kHeight, x % 7 == 0);
      PyList_Append(line, point);
      Py_DECREF(point);
    }
    EXPECT_TRUE(mask->Allocate(kWidth, kHeight, 1));
  }
  ~Inputs() {
    record->Release();
    mask->Release();
    Py_DECREF(line);
    Py_DECREF(region);
  }
};

struct Drawing {
  const char* name;
  std::function<int(PyDrawBridge&, Inputs&)> draw;
};

// The mask border answers None: 0 for None, E_FAIL for anything else.
int MaskBorder(PyDrawBridge& bridge, Inputs& in) {
  PyObject* answer =
      bridge.UpdateSelectionMask(in.mask, 1.0, in.region, in.region, 0, 0, kWidth, kHeight);
  const int code = !answer || answer == Py_None ? 0 : E_FAIL;
  Py_XDECREF(answer);
  return code;
}

const Drawing kDrawings[] = {
    {"histogram", [](PyDrawBridge& b, Inputs& in) { return b.DrawHistogramGraphByStructure(in.record); }},
    {"outline", [](PyDrawBridge& b, Inputs& in) { return b.UpdateIrregularLine(in.line, false, 2.0); }},
    {"connect", [](PyDrawBridge& b, Inputs& in) { return b.UpdateIrregularLine(in.line, true, 2.0); }},
    {"selection mask", MaskBorder},
};

TEST(DrawThreads, ANewSurfaceWhileADrawingRuns) {
  Inputs in;
  for (const Drawing& drawing : kDrawings) {
    SCOPED_TRACE(drawing.name);
    std::unique_ptr<PyDrawBridge> bridge(StagedBridge());
    const int alone = drawing.draw(*bridge, in);
    std::atomic<int> wrong{0};
    Py_BEGIN_ALLOW_THREADS std::thread draws([&] {
      ScriptThread script;
      for (int i = 0; i < 40; ++i) {
        const int answer = drawing.draw(*bridge, in);
        if (answer != alone && answer != E_FAIL) ++wrong;
      }
    });
    std::thread surfaces([&] {
      ScriptThread script;
      for (int i = 0; i < 40; ++i) {
        const int width = kWidth - 8 * (i % 2);
        const int answer = bridge->InitBuffer(width, kHeight, true);
        if (answer != S_OK && answer != E_FAIL) ++wrong;
        PyObject* surface = bridge->GetBuffer();
        if (surface && surface != Py_None && PyBytes_GET_SIZE(surface) != int64_t(kWidth) * kHeight * 4 &&
            PyBytes_GET_SIZE(surface) != int64_t(kWidth - 8) * kHeight * 4)
          ++wrong;
        Py_XDECREF(surface);
      }
    });
    draws.join();
    surfaces.join();
    Py_END_ALLOW_THREADS
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_EQ(bridge->InitBuffer(kWidth, kHeight, true), S_OK);
    EXPECT_EQ(drawing.draw(*bridge, in), alone);
  }
}

TEST(DrawThreads, DeletionWaitsForTheRunningDrawing) {
  Inputs in;
  for (const Drawing& drawing : kDrawings) {
    SCOPED_TRACE(drawing.name);
    PyDrawBridge* bridge = StagedBridge();
    const int alone = drawing.draw(*bridge, in);
    std::atomic<bool> deleting{false};
    std::atomic<int> wrong{0};
    std::thread worker([&] {
      ScriptThread script;
      // The flag is read with the interpreter lock held, and set under it
      // before the deletion gives it up: no drawing starts after it.
      while (!deleting) {
        const int answer = drawing.draw(*bridge, in);
        if (answer != alone && answer != E_FAIL) ++wrong;
        // A refused call keeps the interpreter lock: give it up, as the
        // interpreter makes a script thread do, for the call that refused it.
        if (answer == E_FAIL) vxtest::LetOthersRun();
      }
    });
    // Deleted while the drawing runs where that is seen.
    vxtest::DeleteWhileBusy([&] { return Busy(*bridge); }, deleting, [&] { delete bridge; }, worker);
    EXPECT_EQ(wrong.load(), 0);
  }
}

// The mask's own lock, taken here as a script may between its calls, keeps
// the border inside the plug-in: every other call is refused meanwhile, and
// the deletion waits until the border is done.
TEST(DrawThreads, CallsAndDeletionWhileTheMaskBorderWaitsForItsMask) {
  Inputs in;
  PyDrawBridge* bridge = StagedBridge();
  void* data = nullptr;
  uint width = 0, height = 0;
  ASSERT_TRUE(in.mask->Lock(data, width, height));
  std::atomic<int> answer{-1};
  std::thread worker([&] {
    ScriptThread script;
    answer = MaskBorder(*bridge, in);
  });
  EXPECT_TRUE(vxtest::AwaitBusy([&] { return Busy(*bridge); }));
  EXPECT_EQ(bridge->InitBuffer(32, 32, false), E_FAIL);
  EXPECT_EQ(bridge->Uninitialize(), E_FAIL);
  EXPECT_EQ(bridge->UpdateIrregularLine(in.line, false, 2.0), E_FAIL);
  EXPECT_EQ(bridge->DrawHistogramGraphByStructure(in.record), E_FAIL);
  EXPECT_TRUE(vxtest::DeletionWaited([&] { delete bridge; }, [&] { in.mask->Unlock(); }, worker));
  EXPECT_EQ(answer.load(), 0);
}

}  // namespace
