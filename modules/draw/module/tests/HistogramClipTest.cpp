// The histogram clipping of DrawHistogramGraphByStructure on the staged
// plug-in and on the recording stand-in: what reaches the graph, and the
// script's record left as it was.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <vector>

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

// The module's object over the recording stand-in, copied into a private
// folder as the plug-in and found from there as the working folder.
struct FakeBridge {
  vxtest::TempDir dir;
  std::unique_ptr<PyDrawBridge> bridge;
  FakeBridge() {
    vxtest::CopyFile(FAKE_DRAW_HELPER, dir / "VxGDIDrawHelper.so");
    char previous[4096];
    EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    bridge = std::make_unique<PyDrawBridge>();
    EXPECT_EQ(chdir(previous), 0);
  }
  // The stand-in's lines since the last call.
  std::vector<std::string> Lines() {
    void* lib = dlopen((dir / "VxGDIDrawHelper.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(lib, nullptr);
    if (!lib) return {};
    auto log = reinterpret_cast<const char* (*)()>(dlsym(lib, "FakeDraw_Log"));
    auto clear = reinterpret_cast<void (*)()>(dlsym(lib, "FakeDraw_Clear"));
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    clear();
    dlclose(lib);
    return lines;
  }
};

// What one DrawHistogramGraphRGB line hands on: the three maxima, the bin
// count, the overall maximum, and the red bins.
struct Handed {
  int maxR = -1, maxG = -1, maxB = -1, bins = -1, all = -1;
  std::vector<int> red;
};

Handed ParseHistogram(const std::string& line) {
  Handed h;
  std::istringstream in(line);
  std::string word;
  int separate = 0;
  in >> word;
  EXPECT_EQ(word, "DrawHistogramGraphRGB");
  in >> word >> h.maxR >> h.maxG >> h.maxB >> word >> h.bins >> word >> h.all >> word >> separate >> word;
  for (int value; in >> value;) h.red.push_back(value);
  return h;
}

// The first row of column x that is painted, or -1.
int Top(PyObject* surface, int width, int x) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(surface));
  const int height = static_cast<int>(PyBytes_GET_SIZE(surface) / (width * 4));
  for (int y = 0; y < height; ++y)
    if (data[(y * width + x) * 4 + 3]) return y;
  return -1;
}

// 320 pixels: red bins 3 to 253 hold 5, bin 100 holds 50 and bin 0 1000;
// the stored maxima 1000.
CHistogramDist* SpikedRecord() {
  CHistogramDist* record = CHistogramDist::Copy(HistogramDist());
  if (!record || !record->m_pHisdist) return record;
  HistogramDist& h = *record->m_pHisdist;
  h.nTotalCount = 320;
  for (int bin = 3; bin <= 253; ++bin) h.HistogramR[bin] = 5;
  h.HistogramR[100] = 50;
  h.HistogramR[0] = 1000;
  h.nMaxHistogramR = h.nMaxHistogramG = h.nMaxHistogramB = 1000;
  return record;
}

TEST(HistogramByStructure, MiddleSpikesCutAtOneThirtySecondOfThePixels) {
  auto bridge = StagedBridge();
  ASSERT_EQ(bridge->InitBuffer(300, 110, false), S_OK);
  ASSERT_EQ(bridge->SetHistigramColorComponent(0x1), S_OK);
  CHistogramDist* record = SpikedRecord();
  ASSERT_NE(record, nullptr);
  HistogramDist& h = *record->m_pHisdist;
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

TEST(HistogramByStructure, ValuesHandedToThePlugIn) {
  FakeBridge fake;
  ASSERT_EQ(fake.bridge->InitBuffer(300, 110, false), S_OK);
  CHistogramDist* record = SpikedRecord();
  ASSERT_NE(record, nullptr);
  HistogramDist& h = *record->m_pHisdist;
  const HistogramDist before = h;
  fake.Lines();
  ASSERT_EQ(fake.bridge->DrawHistogramGraphByStructure(record), S_OK);
  std::vector<std::string> lines = fake.Lines();
  ASSERT_EQ(lines.size(), 1u);
  Handed got = ParseHistogram(lines[0]);
  // 320 pixels: middle bins cut at 10, the maxima taken again from them,
  // the edge bins lowered to the overall maximum.
  EXPECT_EQ(got.maxR, 10);
  EXPECT_EQ(got.maxG, 0);
  EXPECT_EQ(got.maxB, 0);
  EXPECT_EQ(got.bins, 256);
  EXPECT_EQ(got.all, 10);
  ASSERT_EQ(got.red.size(), 256u);
  EXPECT_EQ(got.red[100], 10);
  EXPECT_EQ(got.red[0], 10);
  EXPECT_EQ(got.red[150], 5);
  EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);

  // Fewer than 32 pixels: the stored maxima go on, nothing clipped.
  h.nTotalCount = 31;
  h.nMaxHistogramR = 100;
  h.nMaxHistogramG = 60;
  h.nMaxHistogramB = 70;
  ASSERT_EQ(fake.bridge->DrawHistogramGraphByStructure(record, true), S_OK);
  lines = fake.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" separate 1 "), std::string::npos);
  got = ParseHistogram(lines[0]);
  EXPECT_EQ(got.maxR, 100);
  EXPECT_EQ(got.maxG, 60);
  EXPECT_EQ(got.maxB, 70);
  EXPECT_EQ(got.all, 100);
  ASSERT_EQ(got.red.size(), 256u);
  EXPECT_EQ(got.red[100], 50);
  EXPECT_EQ(got.red[150], 5);
  EXPECT_EQ(got.red[0], 100);
  EXPECT_EQ(h.HistogramR[0], 1000);

  // A record without its histogram reaches nothing.
  CHistogramDist* empty = CHistogramDist::Copy(HistogramDist());
  ASSERT_NE(empty, nullptr);
  HistogramDist* held = empty->m_pHisdist;
  empty->m_pHisdist = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(fake.bridge->DrawHistogramGraphByStructure(empty), E_POINTER);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Assert]FUNCTION : file:  , Null Pointer : ptrHistgramDist->m_pHisdist");
  EXPECT_TRUE(fake.Lines().empty());
  empty->m_pHisdist = held;
  empty->Release();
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
