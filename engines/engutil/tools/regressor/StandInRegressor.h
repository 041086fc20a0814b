// Hand-made landmark regressors that stand in for a trained model: the
// aligner's tests build them, and the build writes BoxFittedModel into the
// staged tree as the skin engine's "Faryn.regressor". Header-only, so each
// engine's form of the utility library compiles its own.
#pragma once

#include <algorithm>
#include <vector>

#include "engutil/regaligner/InitShape.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"

namespace regtools {

using namespace engutil;

// A model whose stages hold the given numbers of featureless weak
// regressors, each with one bin moving every point by `delta`.
inline CascadeFaceShapeRegressor CountedModel(const std::vector<int>& weakCounts, float delta = 0) {
  CascadeFaceShapeRegressor model;
  for (int j = 0; j < kRegFaceLandmarkCount; ++j)
    model.m_meanShape.pt[j] = {g_init_shape_1[2 * j], g_init_shape_1[2 * j + 1]};
  WeakFaceShapeRegressor weak;
  weak.m_vDeltaShapes.resize(1);
  for (RegFacePoint16h& p : weak.m_vDeltaShapes[0].pt) p = {FloatToHalf(delta), FloatToHalf(delta)};
  for (int count : weakCounts) {
    model.m_vStages.emplace_back();
    model.m_vStages.back().m_vWeakRegressors.assign(size_t(count), weak);
  }
  return model;
}

// A stand-in for a model trained on a frontal cascade's boxes, which end
// above the chin. Its mean shape is the median of the start shapes a fit
// begins from (the median the fit itself takes) with the outline, jaw and
// chin (points 28 to 36), drawn into the box: x by 0.9, y below the centre
// by 0.77. One featureless stage moves every shape by the mean's difference
// from that median, so that the fit in a square box lands within 3 units
// (of the box's 100) of the mean shape, every point more than 5 inside.
inline CascadeFaceShapeRegressor BoxFittedModel() {
  RegFaceShape32f median{};
  std::vector<float> xs, ys;
  for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
    xs.clear(), ys.clear();
    for (int k = 0; k < RegFaceShapeAligner::kShapeCount; ++k) {
      const float* start = g_init_shape_selector[std::min(k, g_init_shape_amount - 1)];
      const int32_t from = g_landmark_index_mapping_used_to_all[j];
      xs.push_back(start[2 * from]), ys.push_back(start[2 * from + 1]);
    }
    const auto middle = std::ptrdiff_t(xs.size() / 2);
    std::nth_element(xs.begin(), xs.begin() + middle, xs.end());
    std::nth_element(ys.begin(), ys.begin() + middle, ys.end());
    median.pt[j] = {xs[size_t(middle)], ys[size_t(middle)]};
  }
  CascadeFaceShapeRegressor model = CountedModel({1});
  model.m_meanShape = median;
  for (int j = 28; j <= 36 && j < kRegFaceLandmarkCount; ++j) {
    QvPoint2D32f& p = model.m_meanShape.pt[j];
    p = {p.x * 0.9f, p.y > 0 ? p.y * 0.77f : p.y};
  }
  RegFaceShape16h& delta = model.m_vStages[0].m_vWeakRegressors[0].m_vDeltaShapes[0];
  for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
    const QvPoint2D32f& to = model.m_meanShape.pt[j];
    delta.pt[j] = {FloatToHalf(to.x - median.pt[j].x), FloatToHalf(to.y - median.pt[j].y)};
  }
  return model;
}

}  // namespace regtools
