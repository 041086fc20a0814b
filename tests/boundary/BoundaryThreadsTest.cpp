// The script boundary's call tables (test_call_boundary.py) run in one
// process that embeds the interpreter, so that the thread sanitizer sees a
// held call meet another thread's call, a delete, an end and a buffer's
// release in the modules themselves.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>


namespace {

// The modules this program's build makes (its DEPENDS).
constexpr char kModules[] = "('_PyQelBufferUtility', '_PyCodecBridge', '_PyColorBridge')";

TEST(CallBoundary, HeldCallsMeetEndsReleasesAndSecondCallers) {
  const char* szSource = std::getenv("VX_SOURCE_DIR");
  const char* szApp = std::getenv("VX_APP_DIR");
  ASSERT_TRUE(szSource && szApp);
  const std::string code = std::string("import sys\nsys.path.insert(0, '") + szSource +
                           "/tests/boundary')\nimport in_process\nwrong = in_process.run('" + szApp + "', " +
                           kModules + ")\n";
  PyGILState_STATE state = PyGILState_Ensure();
  PyObject* globals = PyDict_New();
  PyObject* done = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (!done) PyErr_Print();
  ASSERT_NE(done, nullptr);
  Py_DECREF(done);
  PyObject* wrong = PyDict_GetItemString(globals, "wrong");
  ASSERT_TRUE(wrong && PyList_Check(wrong));
  for (Py_ssize_t i = 0; i < PyList_Size(wrong); ++i) ADD_FAILURE() << PyUnicode_AsUTF8(PyList_GetItem(wrong, i));
  EXPECT_EQ(PyList_Size(wrong), 0);
  Py_DECREF(globals);
  PyGILState_Release(state);
}

}  // namespace
