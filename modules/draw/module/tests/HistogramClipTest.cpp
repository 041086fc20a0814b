// The histogram clipping of DrawHistogramGraphByStructure on the staged
// plug-in: what reaches the graph, and the script's record left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "PyDrawBridge.h"
#include "TestHarness.h"
#include "definitions/HistogramHolder.h"
#include "platform/VxResult.h"

namespace {

// The module's object, its plug-in found from the staged tree as the
// working folder (for the construction only).
std::unique_ptr<PyDrawBridge> StagedBridge() {
  char previous[4096];
  EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
  EXPECT_EQ(chdir(vxtest::AppDir().c_str()), 0);
  auto bridge = std::make_unique<PyDrawBridge>();
  EXPECT_EQ(chdir(previous), 0);
  return bridge;
}

// The first row of column x that is painted, or -1.
int Top(PyObject* surface, int width, int x) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(surface));
  const int height = static_cast<int>(PyBytes_GET_SIZE(surface) / (width * 4));
  for (int y = 0; y < height; ++y)
    if (data[(y * width + x) * 4 + 3]) return y;
  return -1;
}

TEST(HistogramByStructure, MiddleSpikesCutAtOneThirtySecondOfThePixels) {
  auto bridge = StagedBridge();
  ASSERT_EQ(bridge->InitBuffer(300, 110, false), S_OK);
  ASSERT_EQ(bridge->SetHistigramColorComponent(0x1), S_OK);
  CHistogramDist* record = CHistogramDist::Copy(HistogramDist());
  ASSERT_NE(record, nullptr);
  HistogramDist& h = *record->m_pHisdist;
  h.nTotalCount = 320;
  for (int bin = 3; bin <= 253; ++bin) h.HistogramR[bin] = 5;
  h.HistogramR[100] = 50;
  h.HistogramR[0] = 1000;
  h.nMaxHistogramR = h.nMaxHistogramG = h.nMaxHistogramB = 1000;
  const HistogramDist before = h;
  ASSERT_EQ(bridge->DrawHistogramGraphByStructure(record), S_FALSE);
  PyObject* surface = bridge->GetBuffer();
  ASSERT_TRUE(surface && PyBytes_Check(surface));
  // Bin 100 clipped to 10 = maxR = M, bin 0 lowered to M: both reach the top;
  // the other middle bins half way.
  EXPECT_EQ(Top(surface, 300, 100), 0);
  EXPECT_EQ(Top(surface, 300, 0), 0);
  EXPECT_EQ(Top(surface, 300, 150), 50);
  Py_DECREF(surface);
  EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);

  // Fewer than 32 pixels: the stored maxima, nothing clipped.
  h.nTotalCount = 31;
  h.nMaxHistogramR = h.nMaxHistogramG = h.nMaxHistogramB = 100;
  ASSERT_EQ(bridge->DrawHistogramGraphByStructure(record), S_FALSE);
  surface = bridge->GetBuffer();
  EXPECT_EQ(Top(surface, 300, 150), 95);   // 5 of 100
  EXPECT_EQ(Top(surface, 300, 100), 50);   // 50 of 100
  EXPECT_EQ(Top(surface, 300, 0), 0);      // 1000 lowered to M = 100
  Py_DECREF(surface);
  record->Release();
}

TEST(HistogramByStructure, MissingRecords) {
  auto bridge = StagedBridge();
  testing::internal::CaptureStdout();
  EXPECT_EQ(bridge->DrawHistogramGraphByStructure(nullptr), E_POINTER);
  alignas(CHistogramDist) unsigned char storage[sizeof(CHistogramDist)] = {};
  EXPECT_EQ(bridge->DrawHistogramGraphByStructure(reinterpret_cast<CHistogramDist*>(storage)), E_POINTER);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Assert]FUNCTION : file:  , Null Pointer : ptrHistgramDist"
            "[Assert]FUNCTION : file:  , Null Pointer : ptrHistgramDist->m_pHisdist");
}

}  // namespace
