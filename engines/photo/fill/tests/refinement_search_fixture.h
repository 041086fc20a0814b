// Levels for the refinement's search tests, on top of the distance fixture:
// a flat level (every candidate costs 0, so the first one offered wins) and
// a periodic one (the patch of (x, y) repeats 10 columns and 7 rows away,
// and the cost grows with the distance to such a repeat).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

#include "refinement_distance_fixture.h"
#include "TestHarness.h"

namespace search_test {

// Binds the level with both masks clear, border included (so that a flat
// level costs 0 everywhere), and leaves out the texture term.
inline void Prepare(refinement_test::Level& level) {
  std::fill(level.hole.begin(), level.hole.end(), uint8_t(0));
  std::fill(level.ref.begin(), level.ref.end(), uint8_t(0));
  level.Bind();
  level.r.m_bSkipBlockVariance = true;
}

inline void Periodic(refinement_test::Level& level) {
  for (int y = -refinement_test::kPad; y < level.H + refinement_test::kPad; ++y)
    for (int x = -refinement_test::kPad; x < level.W + refinement_test::kPad; ++x) {
      const int px = (x + 100) % 10, py = (y + 98) % 7;
      level.Px(0, x, y) = uint8_t(px * 20);
      level.Px(1, x, y) = uint8_t(py * 30);
      level.Px(2, x, y) = 9;
    }
}

// Runs `work` and fails (ending the program) when it does not return soon.
template <typename Work>
void WithinSeconds(int seconds, Work&& work) {
  auto done = std::async(std::launch::async, std::forward<Work>(work));
  if (done.wait_for(vxtest::Patience(std::chrono::seconds(seconds))) != std::future_status::ready) {
    ADD_FAILURE() << "did not return";
    std::_Exit(1);
  }
  done.get();
}

}  // namespace search_test
