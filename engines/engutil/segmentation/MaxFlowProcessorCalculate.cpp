#include "engutil/segmentation/MaxFlowProcessor.h"

#include "engutil/segmentation/TickClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {
// Steps between two readings of the clock; a step never reads it.
constexpr int32_t kStepsPerClockCheck = 500;
}  // namespace

float MaxFlowProcessor::CalculateMaxFlow() {
  m_nStartTime = GetTickMilliseconds();
  int32_t current = -1;
  for (;;) {
    if (!HaveTime()) return 0.0f;
    for (int32_t step = 0; step < kStepsPerClockCheck; ++step) {
      if (current >= 0) {
        m_pNodes[current].bActive = false;
        if (m_pNodes[current].nParent == kFreeParent) current = -1;
      }
      if (current < 0) {
        current = GetActiveNode();
        if (current < 0) return m_fFlow;
      }
      DoGrowthStage(current);
      ++m_nTime;
      if (m_nBridgeNode < 0) {
        current = -1;
        continue;
      }
      // Marked while it is augmented from, so that adoption does not queue
      // it again; it grows once more at the next step.
      m_pNodes[current].bActive = true;
      DoAugmentStage();
      DoAdoptionStage();
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
