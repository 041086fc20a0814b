// Models, start shapes and placements shared by the landmark aligner's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engutil/regaligner/InitShape.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"
#include "engutil/tools/regressor/StandInRegressor.h"

namespace alignertest {

using namespace engutil;

inline std::string Temp(const std::string& name) { return testing::TempDir() + "/engutil_aligner_" + name; }

// Saved in the binary form and loaded into `aligner`.
inline int Load(RegFaceShapeAligner& aligner, const CascadeFaceShapeRegressor& model, const std::string& name) {
  const std::string path = Temp(name);
  EXPECT_EQ(model.SaveBinary(path.c_str()), 1);
  return aligner.SetModelPath(path.c_str());
}

// Start shape k + 1 as the table gives it.
inline RegFaceShape32f StartShape(int k) {
  RegFaceShape32f shape{};
  for (int j = 0; j < kRegFaceLandmarkCount; ++j)
    shape.pt[j] = {g_init_shape_selector[k][2 * j], g_init_shape_selector[k][2 * j + 1]};
  return shape;
}

using regtools::BoxFittedModel;
using regtools::CountedModel;

// The twelve start shapes placed in `rect` and clamped to width x height.
inline std::vector<RegFaceShape32f> Placed(const RegFaceShapeAligner& aligner, const QvRect& rect, int width, int height) {
  std::vector<RegFaceShape32f> shapes;
  for (int k = 0; k < RegFaceShapeAligner::kShapeCount; ++k) {
    RegFaceShape32f s{};
    aligner.InitShape(s, k);
    aligner.AdjustShape(s, rect, width, height);
    shapes.push_back(s);
  }
  return shapes;
}

}  // namespace alignertest
