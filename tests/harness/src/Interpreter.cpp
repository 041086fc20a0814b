/*
 * Starts the interpreter before the program's first test and ends it after the last, so Eval is
 * for use inside tests.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Interpreter.h"

#include <gtest/gtest.h>

namespace {

class Interpreter : public testing::Environment {
 public:
  void SetUp() override { Py_InitializeEx(0); }
  void TearDown() override { Py_FinalizeEx(); }
};
const testing::Environment* const kInterpreter = testing::AddGlobalTestEnvironment(new Interpreter);

}  // namespace

namespace retouch_module_test {

PyObject* Eval(const std::string& expression) {
  PyObject* globals = PyDict_New();
  // The value is a reference of its own, so it outlives the globals released next.
  PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
  Py_DECREF(globals);
  if (!value) PyErr_Print();
  return value;
}

}  // namespace retouch_module_test
