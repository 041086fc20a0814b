// Random keypoint descriptor sets for the feature and distance tests:
// positions inside the face, values over the descriptor's whole range.
#pragma once

#include <random>

#include "face/features/FaceSIFT.h"

namespace facetest {

inline void RandomSIFTSet(face::FaceSIFT& f, std::mt19937& random, int count) {
  std::uniform_int_distribution<int> position(10, 85);
  std::uniform_real_distribution<float> value(0.0f, 0.3f);
  for (int i = 0; i < count; ++i) {
    face::SIFTRecord r{static_cast<float>(position(random)), static_cast<float>(position(random)), 1, 1, {}};
    for (float& d : r.descriptor) d = value(random);
    f.records.push_back(r);
  }
}

}  // namespace facetest
