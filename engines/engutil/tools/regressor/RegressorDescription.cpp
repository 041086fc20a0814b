/*
 * Turns the JSON text of a landmark regression model into the model's classes. The text first
 * becomes a tree, then one reader for each level (stage, weak regressor, feature, pixel point)
 * checks its node and hands the nested arrays to the reader below through List. A false from any
 * reader ends the whole parse.
 */
#include "RegressorDescription.h"

#include <cstdint>
#include <vector>

#include "ToolJson.h"

namespace regtools {

namespace {

using engutil::CascadeFaceShapeRegressor;
using engutil::PixelDiffPoint;
using engutil::StrongFaceShapeRegressor;
using engutil::WeakFaceShapeRegressor;
using tooljson::Float;
using tooljson::Int;
using tooljson::Json;
using tooljson::List;

constexpr int kPoints = engutil::kRegFaceLandmarkCount;

// [[x, y], ...] into `set(i, x, y)`, at most the shape's points.
template <typename Set>
bool ReadShape(const Json* v, Set set) {
  // Points past the end of the list are never set, so they keep what the target already holds.
  if (!v) return true;
  if (v->kind != Json::kArray || v->items.size() > size_t(kPoints)) return false;
  for (size_t i = 0; i < v->items.size(); ++i) {
    const Json& p = v->items[i];
    float x = 0.0f, y = 0.0f;
    // The count is tested before the items are touched. Both numbers are read before `set` runs,
    // so a half-read point is never stored.
    if (p.kind != Json::kArray || p.items.size() != 2 || !Float(&p.items[0], x) || !Float(&p.items[1], y))
      return false;
    set(static_cast<int>(i), x, y);
  }
  return true;
}

bool ReadPoint(const Json& p, PixelDiffPoint& out) {
  return p.kind == Json::kArray && p.items.size() == 3 && Int(&p.items[0], out.landmark_index) &&
         Float(&p.items[1], out.x_offset) && Float(&p.items[2], out.y_offset);
}

bool ReadFeature(const Json* v, engutil::PixelDiffEvaluator& feature) {
  // The kind test matters: a node that is no object has no fields, and every missing field counts
  // as fine, so a bare number would pass as a default feature. `v` itself is not null, since List
  // passes the address of an item.
  if (v->kind != Json::kObject || !Int(v->Field("threshold"), feature.threshold)) return false;
  const Json* pixels = v->Field("pixels");
  if (!pixels) return true;
  return pixels->kind == Json::kArray && pixels->items.size() == 2 && ReadPoint(pixels->items[0], feature.pixel[0]) &&
         ReadPoint(pixels->items[1], feature.pixel[1]);
}

bool ReadWeak(const Json* v, WeakFaceShapeRegressor& weak) {
  if (v->kind != Json::kObject || !List(v->Field("features"), weak.m_fern.m_vFeatures, ReadFeature)) return false;
  const Json* shapes = v->Field("delta shapes");
  if (!shapes) {
    const size_t features = weak.m_fern.m_vFeatures.size();
    // Tested before the shift below, so that the bin count stays bounded. 3 features give 1 << 3 =
    // 8 bins, and none gives 1.
    if (features > size_t(engutil::kFernMaxFeatures)) return false;
    weak.m_vDeltaShapes.assign(size_t(1) << features, engutil::RegFaceShape16h{});
    return true;
  }
  return List(shapes, weak.m_vDeltaShapes, [](const Json* s, engutil::RegFaceShape16h& shape) {
    shape = engutil::RegFaceShape16h{};
    return ReadShape(s, [&](int i, float x, float y) {
      shape.pt[i].x = engutil::FloatToHalf(x);
      shape.pt[i].y = engutil::FloatToHalf(y);
    });
  });
}

bool ReadStage(const Json* v, StrongFaceShapeRegressor& stage) {
  return v->kind == Json::kObject && List(v->Field("weaks"), stage.m_vWeakRegressors, ReadWeak);
}

}  // namespace

bool ParseDescription(const std::string& json, CascadeFaceShapeRegressor& model, std::string& error) {
  Json root;
  if (!tooljson::Parse(json, root, error)) return false;
  // Filled apart from `model`, which is replaced only after everything was read, so a refused
  // description leaves the caller's model as it was.
  CascadeFaceShapeRegressor read;
  const bool ok = root.kind == Json::kObject &&
                  ReadShape(root.Field("mean shape"),
                            [&](int i, float x, float y) {
                              read.m_meanShape.pt[i].x = x;
                              read.m_meanShape.pt[i].y = y;
                            }) &&
                  List(root.Field("stages"), read.m_vStages, ReadStage);
  if (!ok) {
    error = "not a regressor description";
    return false;
  }
  model = std::move(read);
  return true;
}

}  // namespace regtools
