#include "photo/frame/MorphologyTool.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "photo/frame/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MorphologyTool::Open(uint8_t* data, int32_t stride, int32_t radius) {
  Erode(data, stride, radius);
  Dilate(data, stride, radius);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
