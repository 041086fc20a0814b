// The search tests' common ground: LBP histograms by level, their guess
// distance, and a fixture with an engine double over a fresh face database
// and the search object on it.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "ClusterDB.h"
#include "FakeFaceRecog.h"
#include "TempFolder.h"
#include "face/search/FzSearch.h"

namespace searchfixture {

// A 96 x 96 histogram with `level` in uniform code 0 and `extra` in code
// 255 of every block: the extra count moves a face away from persons that
// have none by the same amount for all of them.
inline clusterdb::Histogram Histogram(int level, int extra = 0) {
  clusterdb::Histogram h(36864, 0);
  for (int b = 0; b < 144; ++b) {
    h[static_cast<size_t>(b * 256)] = static_cast<uint8_t>(level);
    h[static_cast<size_t>(b * 256 + 255)] = static_cast<uint8_t>(extra);
  }
  return h;
}

inline std::string Level(int level, int extra = 0) { return clusterdb::LBPText(Histogram(level, extra)); }

// The guess distance of level `a` (with `extraA`) to level `b`.
inline float Distance(int a, int b, int extraA = 0) {
  clusterdb::Histogram ha = Histogram(a, extraA), hb = Histogram(b);
  face::CLBP x, y;
  x.SetSize(96, 96);
  y.SetSize(96, 96);
  x.histogram = ha.data();
  y.histogram = hb.data();
  const float d = face::CLBP::LBP_Distance_Guess(x, y, INT_MAX);
  x.histogram = y.histogram = nullptr;
  return d;
}

template <class Engine>
class SearchTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    engine_ = std::make_unique<Engine>(folder_);
    ASSERT_TRUE(engine_->InitDB());
    search_ = std::make_unique<face::CFuzzySearch>(engine_.get());
  }
  void TearDown() override {
    search_.reset();
    engine_.reset();
    TempFolderTest::TearDown();
  }
  void Exec(const char* sql) { clusterdb::Exec(*engine_, sql); }

  std::unique_ptr<Engine> engine_;
  std::unique_ptr<face::CFuzzySearch> search_;
};

}  // namespace searchfixture
