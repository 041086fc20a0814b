// The drawn portrait of the skin engine's tests placed for a benchmark: the
// drawing's face (140 pixels wide) made 1500 wide (150 at the smoke size) in
// the middle of the benchmark's picture.
#pragma once

#include "BenchSize.h"
#include "Portrait.h"

namespace skinbench {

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
