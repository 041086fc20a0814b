// A batch of faces for the merge passes with its distance matrices filled
// by a rule instead of features: faces of a few people over days of photos,
// some photos with two faces, some faces unimportant or of a lower
// tolerance; a person's faces near one another, others farther, every LBP
// distance on a step of `step` (the coarser, the more equal means).
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "face/clustering/FaceClusterUnit.h"

namespace syntheticbatch {

inline std::unique_ptr<face::CFaceClusterUnit> MakeUnit(face::CFaceEngineBase& engine, int faces, uint32_t seed,
                                                        bool sift, int strength = 5, float step = 50.0f) {
  using face::CBottomTriangleMatrix;
  std::mt19937 random(seed);
  const auto pick = [&random](uint32_t n) { return static_cast<int>(random() % n); };
  auto unit = std::make_unique<face::CFaceClusterUnit>(&engine, strength, 0);
  const int people = faces / 5 + 2;
  std::vector<int> person(static_cast<size_t>(faces));
  int photo = 0, time = 100;
  for (int i = 0; i < faces; ++i) {
    face::CFaceData face;
    if (i == 0 || pick(10) >= 3) {
      ++photo;
      if (pick(8) == 0) time += pick(3) == 0 ? 400 : 1 + pick(6);
    }
    face.photo_id = photo;
    face.face_id = 1000 + i;
    face.photo_time = time;
    face.importance = pick(20) == 0 ? 0 : 1;
    face.pose_band = pick(3);
    const float tolerances[] = {0.0f, 0.5f, 0.8f};
    face.tolerance = pick(5) == 0 ? tolerances[pick(3)] : 1.0f;
    face.similarity_ratio = 1.0f;
    unit->m_faces.push_back(face);
    person[static_cast<size_t>(i)] = pick(static_cast<uint32_t>(people));
  }
  if (unit->AllocMemory(true, sift) != 0) return nullptr;
  for (int i = 1; i < faces; ++i)
    for (int j = 0; j < i; ++j) {
      const bool same = person[static_cast<size_t>(i)] == person[static_cast<size_t>(j)];
      const auto u = static_cast<uint32_t>(i), v = static_cast<uint32_t>(j);
      unit->m_pLBPMatrix->Set(u, v, same ? 6800.0f + step * pick(static_cast<uint32_t>(800 / step))
                                           : 7300.0f + step * pick(static_cast<uint32_t>(1500 / step)));
      if (sift) unit->m_pSIFTMatrix->Set(u, v, same ? 6.0f + 0.5f * pick(12) : 9.0f + 0.5f * pick(40));
    }
  return unit;
}

}  // namespace syntheticbatch
