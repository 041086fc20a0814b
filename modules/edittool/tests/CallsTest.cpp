// Two script threads on the module's objects and an object's end during a
// running call, against the photo-engine and skin-engine stand-ins in a
// private tree, each thread holding the interpreter lock as a script thread
// does: a clone beside a fill's start or result (one object or two) comes
// back, and an end waits for the call another thread runs. Every scenario
// must come back within a minute; one that does not ends the program as a
// failure instead of hanging the run. Also under ThreadSanitizer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EditToolTree.h"
#include "ScriptAnswer.h"
#include "ScriptThreads.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/QELImageBuffer.h"
#include "edittool/PyEditToolkit.h"

namespace {

using namespace std::chrono_literals;

// Runs `scenario`; a scenario still running after 60 s (its threads wait
// for each other) fails the program at once.
void WithinAMinute(const std::string& name, const std::function<void()>& scenario) {
  std::atomic<bool> bDone{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !bDone; ++i) std::this_thread::sleep_for(100ms);
    if (!bDone) {
      std::fprintf(stderr, "%s: no answer within 60 s\n", name.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  scenario();
  bDone = true;
  watchdog.join();
}

// Whether the calling thread is one of the test's (a tool's worker is not).
thread_local bool t_bTestThread = false;

// A thread that runs `call` holding the interpreter lock, as a script thread.
std::thread ScriptThread(std::function<void()> call) {
  return std::thread([call = std::move(call)] {
    t_bTestThread = true;
    PyAutoLock lock;
    call();
  });
}

// Waits, with the interpreter lock given up, until `ready` answers true
// (10 s at most); whether it did.
bool WaitFor(const std::function<bool()>& ready) {
  PyAutoUnlock unlock;
  for (int i = 0; i < 10000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Pixels that count the locks asked of them. Once StallWorker was called,
// the first lock a tool's worker asks for waits, before it is taken, until
// `bGo` is raised (10 s at most).
class CountedBuffer : public CQELImageBuffer {
 public:
  CountedBuffer(uint nWidth, uint nHeight, uint nBytesPerPixel) { EXPECT_TRUE(Allocate(nWidth, nHeight, nBytesPerPixel)); }
  bool Lock(void*& pData, uint& nWidth, uint& nHeight) override {
    ++m_nLocks;
    if (!t_bTestThread && m_bStallWorker.exchange(false))
      for (int i = 0; i < 10000 && !m_bGo; ++i) std::this_thread::sleep_for(1ms);
    return CQELImageBuffer::Lock(pData, nWidth, nHeight);
  }
  int Locks() const { return m_nLocks; }
  void StallWorker() { m_bStallWorker = true; }
  std::atomic<bool> m_bGo{false};

 private:
  std::atomic<int> m_nLocks{0};
  std::atomic<bool> m_bStallWorker{false};
};

using edittool_test::Text;

class ToolCalls : public edittool_test::EditToolTree {
 protected:
  void SetUp() override {
    EditToolTree::SetUp();
    vxtest::CopyFile(FAKE_AMBREL5, Retouch("Ambrel5.so"));
    vxtest::CopyFile(FAKE_FARYN, Photo("Faryn.so"));
    for (const char* szName : {"Selvan.cade", "Faryn.regressor"}) std::ofstream file(Photo(szName));
    m_hFake = dlopen(Retouch("Ambrel5.so").c_str(), RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(nullptr, m_hFake);
    testing::internal::CaptureStdout();  // the fill and HDR tools' release lines
  }
  void TearDown() override {
    HoldClones(false);
    ScriptFill(S_OK, 0);
    // Google Test writes a failure's lines to standard output too: a failed
    // scenario's are shown.
    const std::string captured = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(captured.c_str(), stderr);
    dlclose(m_hFake);
    EditToolTree::TearDown();
  }
  template <class Function>
  Function* Probe(const char* szName) {
    return reinterpret_cast<Function*>(dlsym(m_hFake, szName));
  }
  void HoldClones(bool bHold) { Probe<void(int)>("FakeAmbrel_HoldClones")(bHold); }
  void ScriptFill(int hr, int nDelayMs) { Probe<void(int, int, int)>("FakeAmbrel_ScriptFill")(hr, 0, nDelayMs); }
  std::string Calls() {
    return Probe<const char*()>("FakeAmbrel_TakeCalls")();
  }

  void* m_hFake = nullptr;
};

// ---- a clone beside a fill ----

// Rectangles and pictures of one clone into the picture a fill works on.
struct ClonePictures {
  CountedBuffer source{8, 6, 4}, sourceMask{8, 6, 1}, target{8, 6, 4}, targetMask{8, 6, 1}, fillMask{8, 6, 1};
  PyObject* pRect = Py_BuildValue("(iiii)", 0, 0, 4, 4);
  ~ClonePictures() { Py_DECREF(pRect); }
  HRESULT Clone(CloneWrapper& tool) {
    return tool.Clone(8, 6, pRect, &source, &sourceMask, pRect, &target, &targetMask, 1);
  }
};

TEST_F(ToolCalls, CloneBesideAFillOfItsTargetComesBack) {
  // The clone sits in the engine with its buffers locked. A fill's start
  // then asks for the target; or a fill's worker does while the result is
  // waited for. The clone, back from the engine, needs the interpreter lock
  // that the fill's thread may hold. On one object and on two.
  t_bTestThread = true;
  for (const bool bTwoObjects : {false, true}) {
    for (const bool bResult : {false, true}) {
      const std::string name =
          std::string(bTwoObjects ? "two objects, " : "one object, ") + (bResult ? "result" : "start");
      PyEditToolkit first(Modules()), second(Modules());
      PyEditToolkit& filler = bTwoObjects ? second : first;
      ClonePictures p;
      HRESULT hrClone = E_POINTER, hrFill = E_POINTER;
      CQELImageBuffer* pResult = nullptr;
      std::atomic<bool> bStarted{false}, bAskResult{false}, bAsking{false};
      Calls();
      HoldClones(true);
      WithinAMinute(name, [&] {
        std::thread fill;
        if (bResult) {
          // The fill's worker asks for the target once the clone holds it.
          p.target.StallWorker();
          fill = ScriptThread([&] {
            hrFill = filler.m_fnStartFill(&p.target, &p.fillMask, 1);
            bStarted = true;
            WaitFor([&] { return bAskResult.load(); });
            bAsking = true;
            pResult = filler.GetFillResult();
          });
          EXPECT_TRUE(WaitFor([&] { return bStarted.load(); })) << name;
        }
        std::thread clone = ScriptThread([&] { hrClone = p.Clone(first); });
        EXPECT_TRUE(WaitFor([&] { return Calls().find("GetCloneImage(") != std::string::npos; })) << name;
        if (bResult) {
          p.target.m_bGo = true;
          bAskResult = true;
          EXPECT_TRUE(WaitFor([&] { return bAsking.load(); })) << name;
        } else {
          const int nLocks = p.target.Locks();
          fill = ScriptThread([&] { hrFill = filler.m_fnStartFill(&p.target, &p.fillMask, 1); });
          EXPECT_TRUE(WaitFor([&] { return p.target.Locks() > nLocks; })) << name;
        }
        {
          PyAutoUnlock unlock;
          std::this_thread::sleep_for(20ms);  // the fill's thread, most likely, waits by now
        }
        HoldClones(false);
        PyAutoUnlock unlock;
        clone.join();
        fill.join();
      });
      EXPECT_EQ(S_OK, hrClone) << name;
      EXPECT_EQ(S_OK, hrFill) << name;
      if (bResult) {
        EXPECT_EQ(&p.target, pResult) << name;
        if (pResult) pResult->Release();
      }
      first.Uninitialize();
      second.Uninitialize();
    }
  }
}

TEST_F(ToolCalls, ClonesWithTheRolesSwappedOnTwoObjects) {
  // Each clone locks the other's target as its source: one lock order for
  // both, so neither waits for the other for ever.
  PyEditToolkit one(Modules()), other(Modules());
  ClonePictures p;
  WithinAMinute("swapped roles", [&] {
    for (int run = 0; run < 50; ++run) {
      HRESULT hrOne = E_POINTER, hrOther = E_POINTER;
      std::thread a = ScriptThread([&] { hrOne = p.Clone(one); });
      std::thread b = ScriptThread([&] {
        hrOther = other.Clone(8, 6, p.pRect, &p.target, &p.targetMask, p.pRect, &p.source, &p.sourceMask, 1);
      });
      PyAutoUnlock unlock;
      a.join();
      b.join();
      EXPECT_EQ(S_OK, hrOne);
      EXPECT_EQ(S_OK, hrOther);
    }
  });
  one.Uninitialize();
  other.Uninitialize();
}

// ---- an end during a running call ----

// The object ends with its delete or with Uninitialize.
enum class End { kDelete, kUninitialize };

// Ends `pKit` as `end` says while `running` runs on another thread, once
// `busy` (a call of this thread) finds the object busy, or after 10 s (the
// call may have found the probe holding the tool); `after` then runs on an
// object still alive (after Uninitialize). Whether busy was seen.
bool EndDuringCall(const std::string& name, End end, PyEditToolkit* pKit, const std::function<void()>& running,
                   const std::function<bool()>& busy, const std::function<void(PyEditToolkit&)>& after) {
  bool bSeen = false;
  WithinAMinute(name, [&] {
    std::thread call = ScriptThread(running);
    bSeen = vxtest::AwaitBusy(busy, 10);
    if (end == End::kDelete) {
      delete pKit;
    } else {
      EXPECT_EQ(S_OK, pKit->Uninitialize()) << name;
      after(*pKit);
      delete pKit;
    }
    PyAutoUnlock unlock;
    call.join();
  });
  return bSeen;
}

TEST_F(ToolCalls, EndWaitsForTheSkinSearchOfAnotherThread) {
  setenv("VX_FAKE_FARYN_ANALYZE_MS", "50", 1);
  for (const End end : {End::kDelete, End::kUninitialize}) {
    const std::string name = end == End::kDelete ? "delete" : "Uninitialize";
    auto* pKit = new PyEditToolkit(Modules());
    ASSERT_EQ(S_OK, pKit->InitialSkinBeautify());
    CountedBuffer image(9, 5, 8);
    const std::string faces = Text(pKit->GetFaceData(&image, Py_None));
    ASSERT_EQ(0u, faces.rfind("[((10, 20, 30, 40), [(0.0, 0.0), (1.0, 2.0)", 0)) << faces;
    std::string answer;
    const bool bSeen = EndDuringCall(
        name, end, pKit, [&] { answer = Text(pKit->GetFaceData(&image, Py_None)); },
        [&] { return Text(pKit->GetAntiShineModifiedRect()) == "None"; },
        [](PyEditToolkit& kit) { EXPECT_EQ("None", Text(kit.GetAntiShineModifiedRect())); });
    // The search answered as alone, or busy when the probe held the tool;
    // only then was the end not seen to meet it.
    EXPECT_TRUE(answer == faces || answer == "None") << name << ": " << answer;
    EXPECT_TRUE(bSeen || answer == "None") << name;
  }
  unsetenv("VX_FAKE_FARYN_ANALYZE_MS");
}

TEST_F(ToolCalls, EndWaitsForAFillStartJoiningTheLastFill) {
  for (const End end : {End::kDelete, End::kUninitialize}) {
    const std::string name = end == End::kDelete ? "delete" : "Uninitialize";
    auto* pKit = new PyEditToolkit(Modules());
    CountedBuffer image(8, 6, 4), mask(8, 6, 1);
    ScriptFill(S_OK, 200);
    ASSERT_EQ(S_OK, pKit->m_fnStartFill(&image, &mask, 1)) << name;
    HRESULT hr = E_POINTER;
    const bool bSeen = EndDuringCall(
        name, end, pKit, [&] { hr = pKit->m_fnStartFill(&image, &mask, 2); },
        [&] {
          // (E_FAIL, -1, 0): the start holds the tool.
          PyObject* pProgress = pKit->QueryFillProgress();
          const bool bBusy = pProgress && PyLong_AsLong(PyTuple_GetItem(pProgress, 1)) == -1 &&
                             PyLong_AsLong(PyTuple_GetItem(pProgress, 0)) == long(E_FAIL);
          Py_XDECREF(pProgress);
          return bBusy;
        },
        [&](PyEditToolkit& kit) {
          // Nothing is loaded any more; a start says so.
          EXPECT_EQ(E_POINTER, kit.m_fnStartFill(&image, &mask, 3)) << name;
        });
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << name << " " << hr;
    EXPECT_TRUE(bSeen || hr == E_FAIL) << name;
    ScriptFill(S_OK, 0);
  }
}

}  // namespace
