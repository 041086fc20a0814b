// Calls a transform-and-blend member taken from a tool's tables by mode on
// one block, as Process hands it a task record.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "layer/geometry/PixelInterpolator.h"
#include "layer/transform/TransformTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTransformToolTestAccess {
 public:
  static CTransformTool::Member Member(const CTransformTool& tool, bool sse4, int mode) {
    return (sse4 ? tool.m_fnMembersSSE4 : tool.m_fnMembers)[mode];
  }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

namespace transformtest {

inline void IdentityD(double* m) {
  for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0 : 0.0;
}

// Member `mode` of the portable (or SSE4.1) table on `block` of dst; the
// plain cubic table unless an interpolator is given.
inline void RunMember(bool sse4, int mode, const Dorvik::BufferData& src, Dorvik::BufferData& dst,
                      const Dorvik::Rect& block, const double* inverse, int opacity,
                      Dorvik::CInterpolator* interp = nullptr) {
  static Dorvik::CInterpolator plain;
  Dorvik::CTransformTool tool(nullptr);
  Dorvik::TransformTaskParam task;
  task.pTool = &tool;
  task.pBufSrc = &src;
  task.pBufDst = &dst;
  task.rectBlock = block;
  std::memcpy(task.InverseMatrix, inverse, sizeof task.InverseMatrix);
  task.nScaledOpacity = opacity;
  task.pInterpolator = interp ? interp : &plain;
  int result = -1;
  Dorvik::CTransformToolTestAccess::Member(tool, sse4, mode)(&task, &result);
  EXPECT_EQ(result, S_OK);
}

}  // namespace transformtest
