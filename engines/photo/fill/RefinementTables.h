// What every form of the refinement class shares of its records and
// constant tables: the run's execution times, and the neighbour-distance,
// offset-penalty and neighbour-offset tables its constructor fills.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "photo/fill/FillRecords.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The slot of an execution time; other values select none.
enum ExecutionTimeMode : int32_t {
  EXECUTION_TIME_FIRST = 1,
  EXECUTION_TIME_SECOND = 2,
  EXECUTION_TIME_THIRD = 3,
};

// Execution times of a run, three slots (1 to 3) in milliseconds.
struct PerformanceMeasure {
  void SetExecutionTime(ExecutionTimeMode mode, int value) {
    if (mode >= EXECUTION_TIME_FIRST && mode <= EXECUTION_TIME_THIRD) nTime[mode] = value;
  }
  void Reset() { nTime[1] = nTime[2] = nTime[3] = 0; }
  void GetExecutionTime(int* first, int* second, int* third) const {
    if (first) *first = nTime[1];
    if (second) *second = nTime[2];
    if (third) *third = nTime[3];
  }
  int nTime[4] = {0, 0, 0, 0};
};

namespace refinement {

// Distances of the offsets -11 ... -1 ([a][c] = |(a - 11, c - 11)|), the
// offset penalty weights ([r][c] = 0.1 * 1.6^-|(r, c)|, none in row and
// column 49) and the eight neighbour offsets, in double stored as float.
inline void FillRefinementTables(float (&corner)[11][11], float (&penalty)[50][50], FillPoint (&neighbors)[8]) {
  for (int a = 0; a < 11; ++a)
    for (int c = 0; c < 11; ++c) corner[a][c] = float(std::sqrt(double((a - 11) * (a - 11) + (c - 11) * (c - 11))));
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j)
      penalty[i][j] = (i == 49 || j == 49) ? 0.0f : float(0.1 * std::pow(1.6, -std::sqrt(double(i * i + j * j))));
  static constexpr FillPoint kNeighbors[8] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  std::copy(kNeighbors, kNeighbors + 8, neighbors);
}

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
