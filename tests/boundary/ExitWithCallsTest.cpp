// The interpreter and then the process end while a module's own thread is
// still at work (the cases of test_exit_with_calls.py whose calls hand work
// to such a thread), in a process that embeds the interpreter, so that the thread
// sanitizer sees the exit's destructors meet that thread. Each case is a
// test, and CTest runs each in a process of its own: the case starts its
// calls and the test ends with them running.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// The other trees run the cases in child interpreters (test_exit_with_calls.py),
// whose leak checker is left out: the interpreter abandons what the calls
// still running hold.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

class ExitWithCalls : public testing::TestWithParam<std::string> {};

TEST_P(ExitWithCalls, TheProcessEndsWithTheModulesThreadAtWork) {
  if (!kThreadSanitizer) GTEST_SKIP() << "run in child interpreters by exit_with_calls";
  const char* szSource = std::getenv("VX_SOURCE_DIR");
  const char* szApp = std::getenv("VX_APP_DIR");
  ASSERT_TRUE(szSource && szApp);
  const std::string code = std::string("import sys, textwrap\nsys.path.insert(0, r'''") + szSource +
                           "/tests/boundary''')\nimport test_exit_with_calls as t\nsetup, call = t.CASES[r'''" +
                           GetParam() + "''']\nexec(t.CHILD.format(modules=r'''" + szApp +
                           "/Modules''', setup=textwrap.dedent(setup), call=call), {'__name__': '__case__'})\n";
  PyGILState_STATE state = PyGILState_Ensure();
  EXPECT_EQ(PyRun_SimpleString(code.c_str()), 0);
  PyGILState_Release(state);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitWithCalls, testing::Values("edit tools' HDR merge", "catalogue"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
