// The script boundary's call tables (test_call_boundary.py) run in one
// process that embeds the interpreter, so that the thread sanitizer sees a
// held call meet another thread's call, a delete, an end and a buffer's
// release in the modules themselves. Each module's table is a test of its
// own.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Sizes the random driver chooses are bounded as in its child interpreters
// elsewhere: under the thread sanitizer, whose shadow memory grows with
// every page a call touches, one allocation past 256 MB fails (the call
// answers its failure) rather than growing the process until the system
// ends it. Pixel blocks come from the sanitizer's allocator there too
// (buffers/core/src/PixelBlock.cpp): a title module's canvas of a huge
// size, mapped directly, grew one run to 16 GB and the system ended it.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "max_allocation_size_mb=256:allocator_may_return_null=1";
}

namespace {

// The modules whose tables run: those this program's build makes (its
// DEPENDS, joined by commas into VX_BOUNDARY_MODULES).
std::vector<std::string> Modules() {
  std::vector<std::string> modules;
  std::istringstream joined(VX_BOUNDARY_MODULES);
  for (std::string module; std::getline(joined, module, ',');) modules.push_back(module);
  return modules;
}

// Runs `call`, an expression of in_process that gives a list of texts, and
// fails the test with each text it gives; a list of one text that starts
// "expected to fail: " skips the test with it.
void ExpectNothingFrom(const std::string& call) {
  const char* szSource = std::getenv("VX_SOURCE_DIR");
  const char* szApp = std::getenv("VX_APP_DIR");
  ASSERT_TRUE(szSource && szApp);
  const std::string code = std::string("import sys\nsys.path.insert(0, '") + szSource +
                           "/tests/boundary')\nimport in_process\napp_dir = '" + szApp + "'\nwrong = in_process." +
                           call + "\n";
  PyGILState_STATE state = PyGILState_Ensure();
  PyObject* globals = PyDict_New();
  PyObject* done = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (!done) PyErr_Print();
  PyObject* wrong = PyDict_GetItemString(globals, "wrong");
  const char* szSkip = "expected to fail: ";
  if (done && wrong && PyList_Check(wrong) && PyList_Size(wrong) == 1 &&
      std::string(PyUnicode_AsUTF8(PyList_GetItem(wrong, 0))).rfind(szSkip, 0) == 0) {
    const std::string reason = PyUnicode_AsUTF8(PyList_GetItem(wrong, 0));
    Py_DECREF(done);
    Py_DECREF(globals);
    PyGILState_Release(state);
    GTEST_SKIP() << reason;
  }
  if (done && wrong && PyList_Check(wrong)) {
    for (Py_ssize_t i = 0; i < PyList_Size(wrong); ++i) ADD_FAILURE() << PyUnicode_AsUTF8(PyList_GetItem(wrong, i));
    EXPECT_EQ(PyList_Size(wrong), 0);
  } else {
    ADD_FAILURE() << "in_process." << call << " gave no list";
  }
  Py_XDECREF(done);
  Py_DECREF(globals);
  PyGILState_Release(state);
}

class CallBoundary : public testing::TestWithParam<std::string> {};

TEST_P(CallBoundary, HeldCallsMeetEndsReleasesAndSecondCallers) {
  ExpectNothingFrom("run(app_dir, '" + GetParam() + "')");
}

INSTANTIATE_TEST_SUITE_P(Tables, CallBoundary, testing::ValuesIn(Modules()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param.substr(1); });

// The random driver (random_driver.py) over the module's tables, in this
// process, so that the thread sanitizer sees its threads: the calls and
// their deletes, ends and releases over two objects sharing buffers. The
// other trees run it in child interpreters (its script test), so it runs
// here only under the thread sanitizer.
bool UnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

class RandomDriver : public testing::TestWithParam<std::string> {};

TEST_P(RandomDriver, CallsDeletesEndsAndReleasesOnThreads) {
  if (!UnderThreadSanitizer()) GTEST_SKIP() << "run in child interpreters by boundary_driver/" << GetParam();
  ExpectNothingFrom("drive(app_dir, '" + GetParam() + "', 'mix')");
}

// Its calls are still running when the test is over and the interpreter
// ends (CTest runs each test in a process of its own).
TEST_P(RandomDriver, InterpreterEndsWithCallsInFlight) {
  if (!UnderThreadSanitizer()) GTEST_SKIP() << "run in child interpreters by boundary_driver/" << GetParam();
  ExpectNothingFrom("drive(app_dir, '" + GetParam() + "', 'exit')");
}

INSTANTIATE_TEST_SUITE_P(Tables, RandomDriver, testing::ValuesIn(Modules()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param.substr(1); });

// The driver's cross-module phase (buffers two modules use at once, a
// locale switched mid-call), in this process under the thread sanitizer.
TEST(RandomDriverCross, ModulesSharingStateOnThreads) {
  if (!UnderThreadSanitizer()) GTEST_SKIP() << "run in child interpreters by boundary_driver/cross";
  ExpectNothingFrom("cross(app_dir)");
}

// A module given a table is run here too.
TEST(CallBoundaryTables, EveryTableRuns) {
  std::string named = "(";
  for (const std::string& module : Modules()) named += "'" + module + "', ";
  ExpectNothingFrom("unrun(" + named + "))");
}

}  // namespace
