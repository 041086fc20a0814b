// A cascade described field by field and written in the stored forms word
// by word (or line by line) without any check, so that a description can
// also break what the loaders refuse: the models of the tests and of
// cade_write.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceClassifier.h"

namespace cadetools {

using Rect = engutil::HaarRect;

struct Weak {
  int32_t tilted = 0;
  Rect rects[3] = {{1, 1, 4, 3, -1.0f}, {1, 4, 4, 3, 1.0f}, {}};
  float minimum = -1.0f;
  float interval = 1.0f;
  int32_t bins = 2;
  std::vector<float> values;  // bins x subspaces, bin-major; zeros when short
};

struct Stage {
  int32_t id = 0;
  int32_t label = 2;
  std::vector<int32_t> children{-1};
  std::vector<float> thresholds{0.0f};
  std::vector<Weak> weaks;
};

struct Model {
  static constexpr int32_t kHeld = INT32_MIN;
  int32_t width = 20;
  int32_t height = 20;
  int32_t count = kHeld;  // the stage count written; kHeld: the number of stages
  std::vector<Stage> stages;

  int32_t Count() const { return count != kHeld ? count : static_cast<int32_t>(stages.size()); }
  // The binary form's words, stages in the order held.
  std::vector<int32_t> Words() const;
  bool WriteBinary(const std::string& path) const;
  bool WriteText(const std::string& path) const;
};

// Reads a description in JSON:
//   {"sample": [w, h], "stage count": n (optional),
//    "stages": [{"id": i, "pose label": p, "children": [...], "thresholds": [...],
//                "weaks": [{"tilted": t, "rects": [[x, y, w, h, weight], ...],
//                           "minimum bin value": m, "bin interval": d,
//                           "#bin": b, "values": [...]}]}]}
// Missing fields keep the defaults above. False with a message in `error`
// when the text is not such a description.
bool ParseDescription(const std::string& json, Model& model, std::string& error);

}  // namespace cadetools
