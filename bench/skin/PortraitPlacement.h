// Where the skin benchmarks put the drawn portrait of the engine's tests.
#pragma once

#include "BenchSize.h"
#include "skin/tests/Portrait.h"

namespace skinbench {

// The drawn portrait's face (140 pixels wide) made 1500 wide (150 at the
// smoke size) in the middle of the benchmark picture.
inline portrait::Placement PortraitPlacement() {
  portrait::Placement at;
  at.width = retouchbench::PictureWidth();
  at.height = retouchbench::PictureHeight();
  at.scale = (retouchbench::FullSize() ? 1500.0f : 150.0f) / 140.0f;
  at.ox = float(at.width) / 2 - 200.0f * at.scale;
  at.oy = float(at.height) / 2 - 195.0f * at.scale;
  return at;
}

}  // namespace skinbench
