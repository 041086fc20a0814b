// A program that embeds the interpreter is still checked for the project's
// own leaks: the interpreter's start-up allocations are set aside by name,
// nothing else. The check runs this program again with one test that drops
// a converted mask array on the floor and reads the leak checker's report.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "Interpreter.h"
#include "MaskConverters.h"
#include "TestHarness.h"

using namespace retouch_module;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Run only by the check below: the array that the converter allocates is
// never handed back.
TEST(InterpreterLeakCheck, DISABLED_DropsAConvertedArray) {
  PyObject* list = retouch_module_test::Eval("[{'GMMskID': 3}, {'GMMskID': 4}]");
  ASSERT_NE(nullptr, list);
  GradientMaskInfo info;
  ASSERT_EQ(S_OK, GradientToMaskInfo(list, info));
  Py_DECREF(list);
  info.pGradientArray = nullptr;  // the last pointer to the array is gone
}

TEST(InterpreterLeakCheck, ProjectLeakIsReported) {
  if (!kLeakChecked) GTEST_SKIP() << "the leak checker is part of the sanitizer build";
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  auto r = vxtest::RunProcess(self,
                              {self, "--gtest_also_run_disabled_tests",
                               "--gtest_filter=InterpreterLeakCheck.DISABLED_DropsAConvertedArray"},
                              ".");
  EXPECT_NE(0, r.exitStatus);
  EXPECT_NE(std::string::npos, r.err.find("detected memory leaks")) << r.err;
  // The report names the converter that made the array, so it was not set
  // aside as the interpreter's.
  EXPECT_NE(std::string::npos, r.err.find("GradientToMaskInfo")) << r.err;
}

TEST(InterpreterLeakCheck, CleanRunIsNotReported) {
  if (!kLeakChecked) GTEST_SKIP() << "the leak checker is part of the sanitizer build";
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  auto r = vxtest::RunProcess(self, {self, "--gtest_filter=RetouchMaskConverters.Gradient"}, ".");
  EXPECT_EQ(0, r.exitStatus) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("LeakSanitizer")) << r.err;
}

}  // namespace
