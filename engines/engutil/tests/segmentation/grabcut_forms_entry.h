// One grab-cut run on a fresh segmenter, compiled as each engine's code: a
// BGRA picture, its trimap rectangles, the budget and the run's arguments in;
// the answer and what the run left in the segmenter out.
#pragma once

#include <cstdint>
#include <vector>

namespace grabcut_forms {

// The trimap values of the segmenter.
enum Mark : int { kOutside = 0, kForeground = 1, kBackground = 2, kUnknown = 3 };

struct Rect {
  int x1, y1, x2, y2;  // inclusive
  Mark mark;
};

struct Scene {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // width x height x 4, the planes are the bytes / 255
  std::vector<Rect> trimap;
  int iterations = 3;
  bool coarseToFine = true;
  int mode = 0;         // the refinement switch
  int budgetMs = -1;    // none when negative
  bool seeded = false;  // the models built before the run (a second run)
};

struct Outcome {
  bool finished = false;
  bool modelReady = false;
  int coarseLevel = 0, blockSize = 0;
  std::vector<uint8_t> before, labels;  // the label plane, width x height
  std::vector<uint8_t> trimap;          // after the run (Mark values)
  std::vector<uint8_t> result;          // GetSegmentationResult
  int nodes = 0;         // graph nodes with any weight after the last cut
  int outsideNodes = 0;  // of them, nodes standing for outside pixels
  double ms = 0;         // the run's wall time
};

}  // namespace grabcut_forms

namespace grabcut_forms_entry {
namespace ambrel6 {
grabcut_forms::Outcome Run(const grabcut_forms::Scene& scene);
}
namespace ambrel5 {
grabcut_forms::Outcome Run(const grabcut_forms::Scene& scene);
}
namespace ambrel4 {
grabcut_forms::Outcome Run(const grabcut_forms::Scene& scene);
}
}  // namespace grabcut_forms_entry
