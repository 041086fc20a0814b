#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PySelectionKit.h"
#include "Interpreter.h"

using retouch_module_test::Eval;

namespace {

std::vector<unsigned char> Bytes(const PySelectionKit& kit) {
  const selkit::tagSelectData& m = kit.LatestSelection().mask;
  if (!m.pBuffer) return {};
  return std::vector<unsigned char>(m.pBuffer, m.pBuffer + size_t(m.nWidth) * m.nHeight);
}

class LatestSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();  // the plug-ins are not beside a test program
    m_pKit = new PySelectionKit;
  }
  void TearDown() override {
    delete m_pKit;
    testing::internal::GetCapturedStdout();
  }
  HRESULT Set(const std::string& runs, bool bInvert) {
    PyObject* pRuns = Eval(runs);
    const HRESULT hr = m_pKit->m_fnSetSelectionResultMaskData(pRuns, bInvert);
    Py_XDECREF(pRuns);
    return hr;
  }
  PySelectionKit* m_pKit = nullptr;
};

}  // namespace

TEST_F(LatestSelectionTest, NothingChangesWithoutAWorkingSize) {
  EXPECT_EQ(S_OK, Set("[(0, 0, 3)]", false));
  EXPECT_EQ(nullptr, m_pKit->LatestSelection().mask.pBuffer);
  EXPECT_EQ(E_POINTER, m_pKit->m_fnSetSelectionResultMaskData(nullptr, false));
}

TEST_F(LatestSelectionTest, RunsDrawTheWorkingMask) {
  m_pKit->SetWorkingSize(5, 2);
  const std::vector<unsigned char> zeros(10, 0), full(10, 255);
  struct Case {
    const char* runs;
    bool bInvert;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      {"[(-1, -1, -1), (0, 0, 5)]", false, zeros},
      {"[(-1, -1, -1), (0, 0, 5)]", true, full},
      {"[]", false, zeros},
      {"[]", true, zeros},  // no runs: the fresh mask stays cleared
      {"[(1, 1, 2), 'x', (9, 9, 99999)]", false, {0, 0, 0, 0, 0, 0, 255, 255, 0, 0}},  // bad items stay (0, 0, 0)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S_OK, Set(c.runs, c.bInvert)) << c.runs;
    EXPECT_EQ(c.expected, Bytes(*m_pKit)) << c.runs << " invert " << c.bInvert;
    EXPECT_EQ(5, m_pKit->LatestSelection().mask.nStride);
  }
}
