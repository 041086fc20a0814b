// Two threads on one lens object against the staged plug-in, each taking the
// interpreter lock as a script thread holds it: the lens query gives it up
// while the plug-in reads its file. One call runs at a time (an overlapping
// one answers None) and a deletion waits for the running query. Run under
// the thread sanitizer with the other threaded tests.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Interpreter.h"
#include "PyLensBridge.h"
#include "TestHarness.h"

namespace {

// A lens-profile file of `count` measured conditions.
std::wstring ZoomFile(const vxtest::TempDir& dir, int count) {
  std::string xml = "<lens><body>";
  for (int i = 0; i < count; ++i)
    xml += "<profile><flength>" + std::to_string(18 + i % 40) + "</flength><fnumber>" + std::to_string(2 + i % 7) +
           "</fnumber><fdistance>1</fdistance><dt_k1>" + std::to_string(i) + "</dt_k1></profile>";
  const std::string path = dir / "zoom.xml";
  vxtest::WriteFile(path, xml + "</body></lens>");
  return std::wstring(path.begin(), path.end());
}

// 1 for the expected dictionary, 0 for None; -1 for anything else.
int Answer(PyObject* result, PyObject* expected) {
  if (!result) return PyErr_Occurred() ? -1 : 0;
  const int same = PyObject_RichCompareBool(result, expected, Py_EQ);
  Py_DECREF(result);
  return same == 1 ? 1 : -1;
}

class LensThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loader looks in the working folder's Kernel/Photo first.
    ASSERT_EQ(chdir(VX_TEST_APP_DIR), 0);
  }
  vxtest::TempDir dir;
};

TEST_F(LensThreads, OverlappingQueriesOnOneObject) {
  std::wstring path = ZoomFile(dir, 300);
  PyLensBridge bridge;
  PyObject* alone = bridge.QueryLensProfile(&path[0], 35, 4, 1000);
  ASSERT_NE(alone, nullptr);
  std::atomic<int> wrong{0};
  auto query = [&] {
    const PyGILState_STATE state = PyGILState_Ensure();
    for (int i = 0; i < 30; ++i)
      if (Answer(bridge.QueryLensProfile(&path[0], 35, 4, 1000), alone) < 0) ++wrong;
    PyGILState_Release(state);
  };
  Py_BEGIN_ALLOW_THREADS std::thread first(query);
  std::thread second(query);
  first.join();
  second.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Answer(bridge.QueryLensProfile(&path[0], 35, 4, 1000), alone), 1);
  Py_DECREF(alone);
}

TEST_F(LensThreads, DeletionWaitsForTheRunningQuery) {
  std::wstring path = ZoomFile(dir, 2000);
  auto* bridge = new PyLensBridge;
  WCHAR maker[] = L"a", model[] = L"b";
  std::atomic<bool> deleting{false};
  std::atomic<int> wrong{0};
  auto query = [&] {
    const PyGILState_STATE state = PyGILState_Ensure();
    // The flag is read with the interpreter lock held, and set under it
    // before the deletion gives it up: no query starts after it.
    while (!deleting) {
      PyObject* result = bridge->QueryLensProfile(&path[0], 35, 4, 1000);
      if (result && !PyDict_Check(result)) ++wrong;
      Py_XDECREF(result);
      // A query refused as busy comes back without giving the lock up:
      // the camera calls, which give it up while they work, get it back.
      Py_BEGIN_ALLOW_THREADS sched_yield();
      Py_END_ALLOW_THREADS
    }
    PyGILState_Release(state);
  };
  std::thread worker(query);
  // A camera call refused as busy means the query is inside the plug-in.
  for (int i = 0; i < 100000; ++i) {
    PyObject* modes = bridge->QueryCameraProfileModes(maker, model, 2);
    if (!modes) break;
    Py_DECREF(modes);
    Py_BEGIN_ALLOW_THREADS sched_yield();
    Py_END_ALLOW_THREADS
  }
  deleting = true;
  delete bridge;
  Py_BEGIN_ALLOW_THREADS worker.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
