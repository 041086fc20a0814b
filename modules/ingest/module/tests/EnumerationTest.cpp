// The content enumeration of one object started and stopped by four script
// threads at once, over the access plug-in's stand-in, whose enumerations
// raise their object on the enumerating thread: there the callable records
// it and may also stop the enumeration or start another.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PyIngestBridge.h"
#include "ScriptThreads.h"
#include "engutil/tests/Bounded.h"
#include "fakes/FakeAccess.h"
#include "TestHarness.h"

namespace {

// What the callable does besides recording, on the enumeration's thread.
PyIngestBridge* g_bridge = nullptr;
std::atomic<int> g_ownStartsTaken{0};
PyObject* Nothing(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* Stop(PyObject*, PyObject*) {
  g_bridge->StopEnumerateContent(L"dev0");
  Py_RETURN_NONE;
}
PyObject* Restart(PyObject*, PyObject*) {
  g_bridge->StopEnumerateContent(L"dev0");
  if (g_bridge->StartEnumerateContent(L"dev0", L"obj") != 0) ++g_ownStartsTaken;
  Py_RETURN_NONE;
}
PyMethodDef g_acts[] = {{"nothing", &Nothing, METH_NOARGS, nullptr},
                        {"stop", &Stop, METH_NOARGS, nullptr},
                        {"restart", &Restart, METH_NOARGS, nullptr}};

Py_ssize_t Length(PyObject* globals, const char* name) {
  PyObject* value = PyDict_GetItemString(globals, name);
  return value ? PyList_Size(value) : -1;
}

TEST(ContentEnumeration, StartsAndStopsOfFourThreadsTakeTurns) {
  // No thread is started over one still joinable, none is joined twice or
  // from its own thread, nothing hangs; every start answers 1, one while
  // another runs and one from an enumeration's callable too. Every
  // enumeration started raised its object once by the object's deletion,
  // which joins them all.
  fakeaccess::Entries fake;
  ASSERT_TRUE(fake.Ready()) << dlerror();
  fake.raiseOnEnumerate(1);
  PyObject* globals = PyDict_New();
  ASSERT_NE(globals, nullptr);
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  for (PyMethodDef& act : g_acts) {
    SCOPED_TRACE(act.ml_name);
    PyObject* events = PyList_New(0);
    PyObject* function = PyCFunction_New(&act, nullptr);
    ASSERT_TRUE(events && function);
    PyDict_SetItemString(globals, "events", events);
    PyDict_SetItemString(globals, "act", function);
    Py_DECREF(events);
    Py_DECREF(function);
    PyObject* acting = PyRun_String("lambda *args: (events.append(args), act())", Py_eval_input, globals, globals);
    ASSERT_NE(acting, nullptr);
    auto bridge = std::make_unique<PyIngestBridge>(
        fakeaccess::FromWorkingFolder(VX_FAKE_ACCESS_FILE).c_str(), "none.so");
    g_bridge = bridge.get();
    g_ownStartsTaken = 0;
    bridge->SetCallback(acting);
    Py_DECREF(acting);
    std::atomic<int> started{0};
    int last = -1;
    Py_BEGIN_ALLOW_THREADS bounded::Within("four threads starting and stopping the enumeration", [&] {
      std::vector<std::thread> threads;
      for (unsigned seed = 1; seed <= 4; ++seed)
        threads.emplace_back([&, seed] {
          vxtest::ScriptThread script;
          std::minstd_rand random(seed);
          for (int i = 0; i < 100; ++i) {
            if (random() % 2) {
              const int answer = bridge->StartEnumerateContent(L"dev0", L"obj");
              EXPECT_EQ(answer, 1);
              started += answer == 1;
            } else {
              EXPECT_EQ(bridge->StopEnumerateContent(L"dev0"), 1);
            }
          }
        });
      for (std::thread& thread : threads) thread.join();
      vxtest::ScriptThread script;
      last = bridge->StartEnumerateContent(L"dev0", L"obj");
      started += last == 1;
      bridge.reset();
    });
    Py_END_ALLOW_THREADS
    EXPECT_EQ(last, 1);
    EXPECT_EQ(Length(globals, "events"), started + g_ownStartsTaken);
    if (std::string(act.ml_name) == "restart") EXPECT_GT(g_ownStartsTaken, 0);
    else EXPECT_EQ(g_ownStartsTaken, 0);
    g_bridge = nullptr;
  }
  fake.raiseOnEnumerate(0);
  Py_DECREF(globals);
}

}  // namespace
