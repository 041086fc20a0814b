// Hand-made burst-shot frame records: features at given places with
// descriptors that match between frames exactly by their position in the
// list, kept in the engine's list (which frees them and their points).
#pragma once

#include <utility>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace bstest {

// A frame record owned by the engine's list: feature k at `points[k]` with
// descriptor k (a unit step on axis k, so that equal k match exactly).
inline panorama::ImageInfo* Frame(panorama::PanoramaProcess& o, int id,
                                  const std::vector<std::pair<float, float>>& points) {
  auto* info = new panorama::ImageInfo(id, 800, 600, false, 600);
  std::vector<std::vector<float>> rows;
  for (size_t k = 0; k < points.size(); ++k) {
    auto* f = new panorama::FeaturePoint();
    f->fX = points[k].first;
    f->fY = points[k].second;
    info->vecFeatures.push_back(f);
    rows.emplace_back(128, 0.0f);
    rows.back()[k % 128] = 0.5f + 0.25f * float(k / 128);
  }
  info->vecCoarseFeatures = info->vecFeatures;
  std::vector<float*> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  o.SetDescriptorMatrix(info, pointers, pointers, int(pointers.size()));
  info->BuildKDTrees();
  o.m_vImages.push_back(info);
  return info;
}

}  // namespace bstest
