// The script-thread scenarios of concurrency_scenarios.py run in this
// program's embedded interpreter against the staged module, so that the
// thread sanitizer watches the module and the core under them too (the
// script tests run each in an interpreter of its own).
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class ScriptThreads : public testing::TestWithParam<const char*> {};

#if defined(__SANITIZE_ADDRESS__)
#define VX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_ADDRESS_SANITIZER 1
#endif
#endif

// A scenario prints "ok" and returns; a mismatch raises, which fails here.
TEST_P(ScriptThreads, EveryCallGivesItsOneThreadAnswerOrItsFailure) {
#ifdef VX_ADDRESS_SANITIZER
  // The script tests run the scenarios under the address sanitizer; here
  // its leak checker's slow unwinding of every allocation takes minutes.
  GTEST_SKIP() << "run by the script tests in this tree";
#endif
  const std::string code = std::string("import os, runpy, sys\n") + "script = r'''" VX_TEST_SCENARIOS "'''\n" +
                           "sys.argv = [script, r'''" VX_TEST_MODULES "''', '" + GetParam() + "']\n" +
                           "sys.path.insert(0, os.path.dirname(script))\n" +
                           "runpy.run_path(script, run_name='__main__')\n";
  EXPECT_EQ(PyRun_SimpleString(code.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScriptThreads,
                         testing::Values("renders_and_clone_heal_on_one_pool", "end_during_each_call",
                                         "each_call_from_two_threads", "ends_from_three_threads",
                                         "settings_during_render"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
