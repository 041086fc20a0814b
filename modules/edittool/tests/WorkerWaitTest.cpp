// The tools' calls that wait for the engine's worker while the worker sits
// in a script callable that needs the interpreter lock back (the engines'
// stand-ins as Panorama.so and Yoska.so in a private tree, an embedded
// interpreter). Each must come back, not wait for ever; also under
// ThreadSanitizer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "TestHarness.h"
#include "edittool/BurstShotWrapper.h"
#include "edittool/FaceSwapWrapper.h"
#include "edittool/PanoramaWrapper.h"

namespace {

// A tool of its own whose loaders look below a private tree.
template <class Tool>
class TreeTool : public Tool {
 public:
  explicit TreeTool(const std::string& strModules)
      : BufferAllocatorLoader(strModules), PanoramaLoader(strModules) {}
};

class TreeFaceSwap : public FaceSwapWrapper {
 public:
  explicit TreeFaceSwap(const std::string& strModules)
      : BufferAllocatorLoader(strModules), YoskaLoader(strModules) {}
};

class WorkerWait : public testing::Test {
 protected:
  void SetUp() override {
    vxtest::CopyFile(FAKE_PANORAMA, m_dir / "Kernel/Photo/Panorama.so");
    vxtest::CopyFile(FAKE_YOSKA, m_dir / "Kernel/Photo/Yoska.so");
    vxtest::CopyFile(vxtest::AppDir() + "/Kernel/Photo/VxBufferAllocator.so",
                     m_dir / "Kernel/Photo/VxBufferAllocator.so");
    std::filesystem::create_directories(Modules());
    m_globals = PyDict_New();
    // `slow` tells `entered` and then sleeps, giving the lock up and
    // needing it back, as a callable that takes its time does.
    PyObject* pDone = PyRun_String(
        "import threading, time\n"
        "entered = threading.Event()\n"
        "def slow(*args):\n"
        "    entered.set()\n"
        "    time.sleep(0.05)\n"
        "    return 0\n"
        "size = lambda path: (4, 2)\n"
        "paths = ['a.png']\n",
        Py_file_input, m_globals, m_globals);
    ASSERT_NE(pDone, nullptr);
    Py_DECREF(pDone);
  }
  void TearDown() override { Py_CLEAR(m_globals); }

  PyObject* Global(const char* szName) { return PyDict_GetItemString(m_globals, szName); }
  // Starts the worker with `start`, waits until it is in the callable, and
  // times `call`.
  void ExpectBackSoon(const std::function<void()>& start, const std::function<HRESULT()>& call) {
    PyObject* pEntered = Global("entered");
    for (int run = 0; run < 20; ++run) {
      Py_XDECREF(PyObject_CallMethod(pEntered, "clear", nullptr));
      start();
      PyObject* pIn = PyObject_CallMethod(pEntered, "wait", "(d)", 10.0);
      ASSERT_EQ(pIn, Py_True) << run;
      Py_DECREF(pIn);
      const auto began = std::chrono::steady_clock::now();
      EXPECT_EQ(call(), S_OK) << run;
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << run;
    }
  }
  std::string Modules() const { return m_dir / "Modules"; }

  vxtest::TempDir m_dir;
  PyObject* m_globals = nullptr;
};

TEST_F(WorkerWait, PanoramaEndAndRestartWhileTheWorkerFetchesPixels) {
  TreeTool<PanoramaWrapper> tool(Modules());
  ASSERT_EQ(tool.LoadPanorama(), S_OK);
  ASSERT_EQ(tool.InitializePanorama(Global("size"), Global("slow"), Py_None), S_OK);
  const auto stitch = [&] { ASSERT_EQ(tool.StartProdoctionStitch(Global("paths")), S_OK); };
  ExpectBackSoon(stitch, [&] { return tool.EndProductionStitch(); });
  ExpectBackSoon(stitch, [&] {
    const HRESULT hr = tool.StartProdoctionStitch(Global("paths"));
    tool.EndProductionStitch();
    return hr;
  });
  EXPECT_EQ(tool.ReleasePanorama(), S_OK);
}

TEST_F(WorkerWait, BurstShotEndAndRenderWhileTheWorkerNotifies) {
  TreeTool<BurstShotWrapper> tool(Modules());
  ASSERT_EQ(tool.LoadPanorama(), S_OK);
  ASSERT_EQ(tool.InitializeBurstShot(Py_None, Py_None, Global("slow"), Global("slow")), S_OK);
  // The stand-in's steering: a job that calls the notification callable.
  void* hFake = dlopen((m_dir / "Kernel/Photo/Panorama.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(hFake, nullptr);
  auto pfnCommand = reinterpret_cast<void (*)(const char*)>(dlsym(hFake, "FakePanorama_Command"));
  ASSERT_NE(pfnCommand, nullptr);
  const auto notify = [&] {
    Py_BEGIN_ALLOW_THREADS pfnCommand("notify bs 0");
    Py_END_ALLOW_THREADS
  };
  ExpectBackSoon(notify, [&] { return tool.BSEndProduction(); });
  ExpectBackSoon(notify, [&] { return tool.BSRender(0, 1); });
  EXPECT_EQ(tool.UnInitializeBurstShot(), S_OK);
  dlclose(hFake);
}

TEST_F(WorkerWait, FaceSwapCallsWhileTheEngineThreadCallsBack) {
  TreeFaceSwap tool(Modules());
  ASSERT_EQ(tool.LoadYoska(), S_OK);
  ASSERT_EQ(tool.LoadBufferAllocator(), S_OK);
  const auto analyze = [&] {
    ASSERT_EQ(tool.InitialFaceSwap(Global("size"), Global("slow"), Global("slow")), S_OK);
    PyObject* pIds = tool.AddFaceSwapImage(Global("paths"), 1, 512);
    ASSERT_NE(pIds, nullptr);
    Py_DECREF(pIds);
    ASSERT_EQ(tool.StartFaceSwapAnalyze(), S_OK);
  };
  // The engine object is given back while its analysis thread is in the
  // buffer callable.
  ExpectBackSoon(analyze, [&] { return tool.ReleaseFaceSwap(); });
  // The stand-in's auto-swap asks for pixels and reports its end on a
  // thread of its own, which the call waits for.
  analyze();
  PyObject* pEntered = Global("entered");
  for (int run = 0; run < 5; ++run) {
    Py_XDECREF(PyObject_CallMethod(pEntered, "clear", nullptr));
    EXPECT_EQ(tool.GetAutoFaceSwapImage(0), S_OK) << run;
    PyObject* pIn = PyObject_CallMethod(pEntered, "is_set", nullptr);
    EXPECT_EQ(pIn, Py_True) << run;
    Py_XDECREF(pIn);
  }
  EXPECT_EQ(tool.ReleaseFaceSwap(), S_OK);
}

}  // namespace
